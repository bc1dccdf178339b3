// The control probe of the end-to-end tests: with ORVEX_CONTROL_PROBE set, the program answers
// where a visible item of a given objectName is (screen pixels, how many carry the name);
// hidden items do not count; without the variable nothing listens.
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPoint>
#include <QQuickView>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

#include "app/main/controlprobe.h"
#include "support/testsupport.h"

namespace {

constexpr const char* kProbeQml =
    "import QtQuick 2.15\n"
    "Rectangle { width: 300; height: 200\n"
    "  Rectangle { objectName: \"box\"; x: 10; y: 20; width: 40; height: 30 }\n"
    "  Column { x: 100; y: 50\n"
    "    Rectangle { objectName: \"twin\"; width: 20; height: 10 }\n"
    "    Rectangle { objectName: \"twin\"; width: 20; height: 10 }\n"
    "    Rectangle { objectName: \"twin\"; width: 20; height: 10; visible: false }\n"
    "  }\n"
    "  Item { visible: false; Rectangle { objectName: \"inHidden\"; width: 5; height: 5 } }\n"
    "}\n";

// One request line to the probe at `path`, the answer line (empty when none came).
QByteArray askProbe(const QString& path, const QByteArray& request) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!testsupport::pumpEventsUntil([&] { return socket.state() == QLocalSocket::ConnectedState; }, 5000))
        return {};
    socket.write(request + "\n");
    if (!testsupport::pumpEventsUntil([&] { return socket.canReadLine(); }, 10000)) return {};
    return socket.readLine().trimmed();
}

QByteArray placeAnswer(QPoint topLeft, int w, int h, int count) {
    return QByteArray::number(topLeft.x()) + ' ' + QByteArray::number(topLeft.y()) + ' ' + QByteArray::number(w) + ' ' +
           QByteArray::number(h) + ' ' + QByteArray::number(count);
}

TEST(ControlProbe, AnswersWhereVisibleNamedItemsAre) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile qml(dir.filePath("probe.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(kProbeQml);
    qml.close();
    const QString path = dir.filePath("controls");
    qputenv("ORVEX_CONTROL_PROBE", path.toUtf8());
    QQuickView view;
    view.setSource(QUrl::fromLocalFile(qml.fileName()));
    view.show();
    installControlProbe(&view);
    qunsetenv("ORVEX_CONTROL_PROBE");
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return view.isExposed(); }, 20000));

    struct Case {
        QByteArray request, answer;
    };
    const Case cases[] = {
        {"box", placeAnswer(view.mapToGlobal(QPoint(10, 20)), 40, 30, 1)},
        {"box 0", placeAnswer(view.mapToGlobal(QPoint(10, 20)), 40, 30, 1)},
        {"twin 1", placeAnswer(view.mapToGlobal(QPoint(100, 60)), 20, 10, 2)},  // the hidden third not counted
        {"twin 2", "none 2"},
        {"inHidden", "none 0"},  // inside a hidden item
        {"missing", "none 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(askProbe(path, c.request), c.answer) << c.request.constData();
}

TEST(ControlProbe, NothingListensWithoutTheVariable) {
    qunsetenv("ORVEX_CONTROL_PROBE");
    QQuickView view;
    installControlProbe(&view);
    EXPECT_TRUE(view.findChildren<QLocalServer*>().isEmpty());
}

}  // namespace
