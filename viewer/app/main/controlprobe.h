#pragma once
// Where the window's named controls are, for the program's end-to-end tests: when the
// environment variable ORVEX_CONTROL_PROBE names a local socket (a path), the program
// listens there and answers each request line with the place of a control of the main
// window found by its objectName, so a test clicks a control by name rather than at a pixel
// position it copied from the QML.
//
//   request  "<objectName>\n" or "<objectName> <k>\n"  (k: the k-th visible match, from 0)
//   answer   "<x> <y> <width> <height> <count>\n"       screen pixels of the k-th visible
//                                                       item with that name (its top-left on
//                                                       the screen, its size), count = how
//                                                       many visible items carry the name;
//            "none <count>\n"                          when there is no k-th visible one
//
// Items are searched in the item tree of the main window (Loader views and popups included),
// depth first, then in the other shown Qt Quick windows of the program (the report preview,
// the note editor). Runs on the GUI thread: an answer comes once the GUI
// thread handles events, so a test waits for it with a time limit.
// Without the variable nothing listens and nothing changes.
class QQuickWindow;

// Starts the listener for `window` when ORVEX_CONTROL_PROBE is set; logs where it listens
// ("control probe listening: <path>") or why it could not. The listener lives as long as
// the window.
void installControlProbe(QQuickWindow* window);
