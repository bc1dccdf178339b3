#pragma once
// Asks a top-level X window to close as a window manager's close button does (a
// WM_DELETE_WINDOW client message). The X headers stay in windowclose.cpp.
#include <QString>

bool askWindowToClose(const QString& display, unsigned long window);
