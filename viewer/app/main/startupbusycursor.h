#pragma once
// The wait cursor over the main window while the model named on the command line is read
// on a worker and uploaded: the window shows at once, with the wait cursor, and gets its
// normal cursor back when the opening has ended (the model's GPU step has run, or the file
// could not be opened).
//
// Threads: `openingEnded` may be called on any thread (the hub calls it on the render or GUI
// thread); `setWindow` and everything it changes run on the GUI thread.
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>

class StartupBusyCursor {
public:
    StartupBusyCursor();
    // The callback for jsonHubs::beginWorkerReads: hands the end of the opening to the GUI
    // thread, which restores the cursor and logs "start-up model opening ended".
    std::function<void(bool opened)> openingEnded() const;
    // The main window exists: it gets the wait cursor unless the opening has already ended.
    void setWindow(QWindow* window);

private:
    struct State {
        QPointer<QWindow> window;
        bool ended = false;
    };
    std::shared_ptr<State> state_;
};
