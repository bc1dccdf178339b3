#pragma once
// A threaded Qt Quick window that shows a QML document holding the program's view item
// (Renderer, registerRendererType), for in-process tests that draw through it:
//
//   QQuickView window;
//   ASSERT_TRUE(viewwindow::show(window, kQml, QSize(480, 300)));
//
// The program's own view with its services installed is programview::window()
// (support/programview.h); tests that need a view of their own size or items use this.
#include <QByteArray>
#include <QFile>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include "render/scene/modelfborender.h"
#include "support/testsupport.h"

namespace viewwindow {

// Loads `qml` into `window` (resized with the window), resizes it to `size`, shows it and
// waits, `limitMs` at the most, until it is exposed and the view renderer exists. A failure
// (with the QML's first error) when the document does not load or the view did not come.
inline ::testing::AssertionResult show(QQuickView& window, const QByteArray& qml, QSize size, int limitMs = 60000) {
    QTemporaryDir dir;
    QFile file(dir.filePath("view.qml"));
    if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
        return ::testing::AssertionFailure() << "cannot write " << file.fileName().toStdString();
    file.close();
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl::fromLocalFile(file.fileName()));
    if (window.status() != QQuickView::Ready)
        return ::testing::AssertionFailure() << "the view's QML did not load: "
                                             << window.errors().value(0).toString().toStdString();
    window.resize(size);
    window.show();
    if (!testsupport::pumpEventsUntil([&] { return window.isExposed() && viewRenderer.load() != nullptr; }, limitMs))
        return ::testing::AssertionFailure() << "the view never rendered within " << limitMs << " ms";
    return ::testing::AssertionSuccess();
}

}  // namespace viewwindow
