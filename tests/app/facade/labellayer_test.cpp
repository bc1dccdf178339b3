// The label layer over the 3D view: the status text the program sends through LabelDelegate
// reaches the status label, and the handler raises no script error.
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickView>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/wiring/labeldelegate.h"
#include "app/main/registerqmltypes.h"
#include "support/testsupport.h"

// Loads the label layer's QML in a real view, sends texts through the delegate's signal and reads
// them back from the status label's text property, while a list gathers the engine's warnings for
// the final check.
TEST(LabelLayer, StatusTextArrivesWithoutAScriptError) {
    // A static initialiser runs once per process, so repeating the test does not register the
    // types again.
    static const bool registered = [] {
        registerQmlTypes();
        return true;
    }();
    ASSERT_TRUE(registered);
    QQuickView view;
    QList<QQmlError> warnings;
    // Connected before setSource, so warnings raised while the QML loads are gathered too.
    QObject::connect(view.engine(), &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& w) { warnings += w; });
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(400, 300);
    view.setSource(QUrl("qrc:/LabelLayer.qml"));
    ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
    QObject* status = view.rootObject()->findChild<QObject*>("GStateLabelObject");
    ASSERT_NE(status, nullptr);

    // The empty text follows a non-empty one, so it passes only if the label is really cleared.
    const struct {
        QString sent, shown;
    } cases[] = {{QString::fromUtf8("正在保存"), QString::fromUtf8("正在保存")}, {"", ""}, {"Ready", "Ready"}};
    for (const auto& c : cases) {
        emit getLabelDelegate()->sendStatesLable(c.sent);
        testsupport::pumpEventsUntil([&] { return status->property("text").toString() == c.shown; }, 2000);
        EXPECT_EQ(status->property("text").toString(), c.shown) << c.sent.toStdString();
    }
    for (const QQmlError& e : warnings) ADD_FAILURE() << e.toString().toStdString();
}
