/*
 * Shows a wait cursor until the opening ends; the window and the ending may come in either order,
 * as both are recorded in one shared state.
 */
#include "startupbusycursor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <easylogging++.h>

StartupBusyCursor::StartupBusyCursor() : state_(std::make_shared<State>()) {}

std::function<void(bool)> StartupBusyCursor::openingEnded() const {
    // Captured by value, so the callback stays usable after this object is gone.
    std::shared_ptr<State> state = state_;
    return [state](bool opened) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [state, opened] {
                state->ended = true;
                // A cursor of another shape set meanwhile is kept.
                if (state->window && state->window->cursor().shape() == Qt::WaitCursor) state->window->unsetCursor();
                LOG(INFO) << "start-up model opening ended (" << (opened ? "opened" : "nothing opened") << ")";
            },
            Qt::QueuedConnection);
    };
}

void StartupBusyCursor::setWindow(QWindow* window) {
    state_->window = window;
    if (window && !state_->ended) window->setCursor(Qt::WaitCursor);
}
