#pragma once
// Everything the program installs into the hook tables and presenters of its parts before
// the window loads: the blocking user message (app/main/mymessageboxinotherthread.h), the
// model hub's mesh hooks, and the view's services (app/wiring/viewwiring.h: render layer,
// mark renderer, facade, tear-downs, chest tools, labels) and what the skin and skull
// tools provide to them (app/wiring/panelservices.h). Then it logs, once, the members
// each hook table still has empty (app/wiring/hooktablereport.h).
//
// Called once by start-up on the GUI thread, after the QApplication exists and before the
// QML engine loads the window; the wiring test calls it on empty tables to check what the
// program fills. Members set before are kept; later calls change nothing.
void installProgramServices();
