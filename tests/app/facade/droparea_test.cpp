// The view's drop area opens a model file dropped on it (exactly one URL).
#include <QMimeData>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include "facadetestutil.h"
#include "app/scan/commonbackends.h"
#include "app/main/registerqmltypes.h"
#include "core/io/examplemodel.h"

namespace {
// Fixture for a model that openFile leaves in the hub. It never goes through setCurrent, so the
// base class does not own it and TearDown has to delete it.
class DropArea3D : public facadetest::HubModels {
protected:
    void TearDown() override {
        // Taking the pointer out first keeps the hub from pointing at a freed model. This must
        // come before the base TearDown, which just stores null and would lose the pointer. With
        // nothing opened, it deletes null, which does nothing.
        delete hub()->JSM.exchange(nullptr);
        HubModels::TearDown();
    }
};

// Drags `urls` over the window's centre and drops them there.
void dropUrls(QQuickView& view, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    const QPoint at(view.width() / 2, view.height() / 2);
    // The events follow the order of a real drag. sendEvent delivers each one before it returns,
    // so the events and the mime data on the stack outlive their handling.
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &drop);
}
}  // namespace

TEST_F(DropArea3D, OneDroppedModelFileIsOpened) {
    // A static initialiser runs once per process, so a repeated test does not register the types
    // again. It comes before setSource, which loads the QML.
    static const bool registered = [] {
        registerQmlTypes();
        return true;
    }();
    ASSERT_TRUE(registered);
    QTemporaryDir folder;
    ASSERT_TRUE(writeExampleModel(folder.path()));
    const QUrl model = QUrl::fromLocalFile(folder.path() + "/example.kiq");

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 300);
    view.setSource(QUrl("qrc:/MainView3D.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    QObject* mouseArea = view.rootObject()->findChild<QObject*>("GLMouseAreaObject");
    EXPECT_NE(mouseArea, nullptr);

    // The spy covers both drops: the count is still 0 after the pair, so the one signal expected
    // later comes from the single file.
    QSignalSpy opened(getBackends(), &backends::modelOpened);
    dropUrls(view, {model, model});  // two files: nothing is opened
    EXPECT_EQ(opened.count(), 0);
    dropUrls(view, {model});
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].toString(), model.toLocalFile());
    EXPECT_NE(hub()->JSM.load(), nullptr);
}
