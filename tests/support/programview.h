#pragma once
// The program's own view for in-process tests that draw through it: its renderer in a
// threaded Qt Quick window of 600 x 400 (the view renderer is the program's one), with the
// program's view services installed. Made once for the whole run and kept.
#include <QQuickView>

#include "app/wiring/panelservices.h"
#include "app/wiring/viewwiring.h"
#include "render/scene/fborenderer.h"
#include "support/viewwindow.h"

namespace programview {

// The window (made on the first call); waits, 20 s at the most, until it is exposed and the
// view renderer exists: a test checks viewRenderer before it relies on it.
inline QQuickView* window() {
    static QQuickView* view = nullptr;
    if (view) return view;
    if (qEnvironmentVariableIsEmpty("QSG_RENDER_LOOP")) qputenv("QSG_RENDER_LOOP", "threaded");
    registerRendererType();
    installViewServices();
    installSkinAndSkullServices();
    view = new QQuickView();
    (void)viewwindow::show(*view,
                           "import QtQuick 2.15\nimport SceneGraphRendering 1.0\n"
                           "Rectangle { width: 600; height: 400; color: \"black\"; Renderer { anchors.fill: parent } }\n",
                           QSize(600, 400), 20000);
    return view;
}

}  // namespace programview
