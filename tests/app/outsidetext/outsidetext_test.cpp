// Texts that come from outside the program (a client's name, a scan's note, the labels of a
// side file, model names, message texts) shown through the program's own QML: markup in them
// is shown as it stands and loads nothing. A local HTTP server stands for the address an
// <img> of such a text names; it must receive no request.
// Writes build/test-artifacts/markup-requests.txt: "requests=<n>" (the requests the markup
// caused), "texts=<n>" (the Text items that showed a case).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QNetworkProxy>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/skin/skinanalysisbackendscls.h"
#include "app/wiring/labeldelegate.h"
#include "app/main/singletons.h"
#include "app/main/registerqmltypes.h"
#include "support/testsupport.h"

namespace {

// Counts the HTTP requests it receives, by path; answers each with 404.
class RequestCounter {
public:
    RequestCounter() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    buffer_[s] += s->readAll();
                    const int end = buffer_[s].indexOf("\r\n");
                    if (end < 0) return;
                    const QList<QByteArray> parts = buffer_[s].left(end).split(' ');
                    paths_ << QString::fromLatin1(parts.value(1));
                    buffer_.remove(s);
                    s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    bool ok() const { return server_.isListening(); }
    QString url(const QString& path) const { return QString("http://127.0.0.1:%1/%2").arg(server_.serverPort()).arg(path); }
    const QStringList& paths() const { return paths_; }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffer_;
    QStringList paths_;
};

// An outside text: the markup a client's or a file's text may hold, with a marker that finds
// the items showing it.
QString markup(const RequestCounter& server, const QString& marker) {
    return QString("<b>%1</b><img src=\"%2\"><a href=\"%2\">&amp;x</a>").arg(marker, server.url(marker + ".png"));
}

// One outside text: the component that shows it (host QML, relative to the resources, or the
// address of a view) and how the program hands it the text.
struct OutsideTextCase {
    const char* what;
    const char* host;
    std::function<void(QObject* root, const QString& text)> feed;
};

QVariantMap scanRow(const QString& text) {
    return {{"ind", 1}, {"Id", "K1_DEV1_C1_20260101120000"}, {"Note", text}, {"Tags", text}, {"Labels", text}};
}

const OutsideTextCase kCases[] = {
    {"client name (title bar)", "TitleBar { width: 1920 }",
     [](QObject* root, const QString& t) { root->setProperty("customerName", t); }},
    {"scan note (scan table)", "ScanTable { width: 600; height: 400; notes: true }",
     [](QObject* root, const QString& t) { root->setProperty("rows", QVariantList{scanRow(t)}); }},
    {"scan tags and labels (scan table)", "ScanTable { width: 600; height: 400; notes: false }",
     [](QObject* root, const QString& t) { root->setProperty("rows", QVariantList{scanRow(t)}); }},
    {"labels of the side file (view labels)", "LabelLayer { width: 800; height: 600 }",
     [](QObject*, const QString& t) {
         emit getLabelDelegate()->multiLableConstruction("40;40;" + t + ";");
         emit getLabelDelegate()->labelConstruction(80, 200, t);
     }},
    {"teaching labels of the side file (skin analysis)", "qrc:/toolViews/5-4.qml",
     [](QObject*, const QString& t) { emit getSkinAnalysis()->multiTxtLabelFreereConstruction("10;10;60;60;" + t + ";"); }},
    {"comment of the scoring service (beauty score)", "qrc:/toolViews/5-5.qml",
     [](QObject* root, const QString& t) { root->setProperty("message", t); }},
    {"model names (view overlay)", "ModelNamesOverlay { width: 800; height: 600 }",
     [](QObject* root, const QString& t) { root->setProperty("single", t); }},
    {"message with a file name (message box)", "MessageBox { width: 800; height: 600 }",
     [](QObject* root, const QString& t) {
         QMetaObject::invokeMethod(root, "inform", Q_ARG(QVariant, t), Q_ARG(QVariant, t), Q_ARG(QVariant, QVariant()));
     }},
};

// The Text and TextEdit items under `item` whose text holds `marker`.
void collectShowing(QQuickItem* item, const QString& marker, std::vector<QQuickItem*>& out) {
    if ((item->inherits("QQuickText") || item->inherits("QQuickTextEdit")) && item->property("text").toString().contains(marker))
        out.push_back(item);
    for (QQuickItem* child : item->childItems()) collectShowing(child, marker, out);
}

}  // namespace

TEST(OutsideText, MarkupIsShownAsTextAndLoadsNothing) {
    static const bool registered = [] {
        registerQmlTypes();
        return true;
    }();
    ASSERT_TRUE(registered);
    // Straight to the local server, whatever proxy the environment names.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    RequestCounter server;
    ASSERT_TRUE(server.ok());

    QQuickView view;
    view.resize(1920, 1080);
    view.show();
    QQmlEngine& engine = *view.engine();

    std::vector<std::unique_ptr<QObject>> hosts;
    int texts = 0;
    int n = 0;
    for (const OutsideTextCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const QString marker = QString("outside%1").arg(n++);
        QQmlComponent component(&engine);
        if (QString(c.host).startsWith("qrc:"))
            component.loadUrl(QUrl(c.host));
        else
            component.setData(QString("import QtQuick 2.15\n%1\n").arg(c.host).toUtf8(), QUrl("qrc:/outside_text_host.qml"));
        std::unique_ptr<QObject> root(component.create());
        ASSERT_TRUE(root) << component.errorString().toStdString();
        auto* item = qobject_cast<QQuickItem*>(root.get());
        ASSERT_TRUE(item);
        item->setParentItem(view.contentItem());
        const QString text = markup(server, marker);
        c.feed(root.get(), text);
        std::vector<QQuickItem*> showing;
        ASSERT_TRUE(testsupport::pumpEventsUntil([&] {
            showing.clear();
            collectShowing(item, marker, showing);
            return !showing.empty();
        }, 10000)) << "no item shows the text";
        for (QQuickItem* t : showing) {
            ++texts;
            const QString shown = t->property("text").toString();
            EXPECT_EQ(t->property("textFormat").toInt(), 0) << "not plain text: " << shown.toStdString();
            // Shown as it stands: as wide as the text's characters (markup would show the bold
            // marker alone, an image and the link's "&x").
            const QFontMetricsF metrics(t->property("font").value<QFont>());
            const double literal = metrics.horizontalAdvance(text);
            const double width = t->property("contentWidth").toDouble();
            if (t->property("wrapMode").toInt() != 0) {
                // Wrapped: at least as many lines as the literal text fills at this width.
                const int lines = t->property("lineCount").toInt();
                EXPECT_GE(lines, int(literal / std::max(1.0, t->width())))
                    << lines << " lines of " << t->width() << " px for " << literal << " px: " << shown.toStdString();
            } else {
                const bool elided = t->property("elide").toInt() != 0;
                EXPECT_GT(width, (elided ? std::min(literal, t->width()) : literal) * 0.9)
                    << "shown " << width << " px wide, the literal text is " << literal << " px: " << shown.toStdString();
            }
        }
        hosts.push_back(std::move(root));
    }

    // A picture the window loads itself, after every text above was laid out: when it has
    // arrived, any load the texts started has arrived before it.
    QQmlComponent sentinel(&engine);
    sentinel.setData(QString("import QtQuick 2.15\nImage { source: \"%1\" }\n").arg(server.url("sentinel.png")).toUtf8(),
                     QUrl("qrc:/outside_text_sentinel.qml"));
    std::unique_ptr<QObject> picture(sentinel.create());
    ASSERT_TRUE(picture) << sentinel.errorString().toStdString();
    qobject_cast<QQuickItem*>(picture.get())->setParentItem(view.contentItem());
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return server.paths().contains("/sentinel.png"); }, 30000))
        << "the window's own picture never reached the local server";
    QStringList caused = server.paths();
    caused.removeAll("/sentinel.png");
    testsupport::updateReport(testsupport::artifactsDir() + "/markup-requests.txt",
                              QString("requests=%1\ntexts=%2\n").arg(caused.size()).arg(texts));
    EXPECT_TRUE(caused.isEmpty()) << "the markup loaded: " << caused.join(", ").toStdString();
    EXPECT_GE(texts, int(std::size(kCases)));
}

// Every Text and TextEdit of the program's QML says how it shows its text, so that a text a
// client or a file supplies never counts as markup by chance (the default guesses).
TEST(OutsideText, EveryTextOfTheProgramSaysItsFormat) {
    QStringList files;
    std::function<void(const QString&)> walk = [&](const QString& folder) {
        const QDir dir(folder);
        for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (f.isDir()) walk(f.filePath());
            else if (f.suffix() == "qml") files << f.filePath();
        }
    };
    walk(":/");
    ASSERT_GT(files.size(), 20) << "the program's QML files are not in the resources";
    static const QRegularExpression opening(R"((^|[^A-Za-z.])(Text|TextEdit)\s*\{)");
    int texts = 0;
    for (const QString& path : files) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (!opening.match(lines[i]).hasMatch() || lines[i].trimmed().startsWith("//")) continue;
            ++texts;
            // The format is the first property: on the opening line or the next one.
            const QString here = lines[i] + "\n" + lines.value(i + 1);
            EXPECT_TRUE(here.contains("textFormat:")) << path.toStdString() << ":" << i + 1 << ": " << lines[i].toStdString();
        }
    }
    EXPECT_GT(texts, 100);
}
