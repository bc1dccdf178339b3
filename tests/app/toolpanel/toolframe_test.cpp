// The QML tool frame on its own: categories, one panel at a time, the tear-down call on
// close, unsafe or missing views never loaded, and the Custom add/remove confirmations.
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

#include "core/system/execontrol.h"
#include "core/system/languagessetting.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/toolpanelframe.h"
#include "app/main/qelimagecls.h"
#include "support/testsupport.h"

namespace {

// QML console messages of the test (console.log goes to Qt's message handler).
QStringList& qmlMessages() {
    // Built on the first use and shared by the whole test process, so SetUp empties it before each
    // frame test.
    static QStringList messages;
    return messages;
}
// Qt takes a plain function pointer as message handler, so nothing can be captured and the text
// goes through the static list. While this is installed, messages are collected here in place of
// Qt's default output.
void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text) { qmlMessages() << text; }

// Stands in for the tear-down singleton: records the calls it gets.
class FakeTearDowns : public QObject {
    Q_OBJECT
public:
    // Calls in the order they came, with the flags as digits: destructionForQml2_2(true) is
    // recorded as "2_2(1,0)".
    QStringList calls;
    // Q_INVOKABLE puts the method into the meta-object, which is how QML finds it by name.
    Q_INVOKABLE void destructionForQml0_1() { calls << "0_1"; }
    Q_INVOKABLE void destructionForQml2_2(bool a = false, bool b = false) {
        calls << QString("2_2(%1,%2)").arg(a).arg(b);
    }
};

FakeTearDowns* fakeTearDowns() {
    // Deliberately has no parent and is not deleted here: the engines of several tests get this
    // same object one after the other.
    static FakeTearDowns* fake = new FakeTearDowns;
    return fake;
}

void registerFrameTypes() {
    static bool done = false;
    // Type registration is process-wide, while the frame fixture and the tool bar test both come
    // through here, so later calls do nothing.
    if (done) return;
    done = true;
    // By default an engine owns the object a singleton provider returns and deletes it when it
    // goes down. Each test builds its own engine, so without CppOwnership the next test would be
    // handed a deleted object.
    const auto keep = [](QObject* o) {
        QQmlEngine::setObjectOwnership(o, QQmlEngine::CppOwnership);
        return o;
    };
    qmlRegisterSingletonType<backends>("UIBackend", 1, 0, "UIBackend",
                                       [keep](QQmlEngine*, QJSEngine*) { return keep(getBackends()); });
    qmlRegisterSingletonType<LanguagesSetting>("UIBackend", 1, 0, "LanguagesSetting",
                                               [keep](QQmlEngine*, QJSEngine*) { return keep(getLanguagesSetting()); });
    qmlRegisterSingletonType<ToolPanelFrame>("UIBackend", 1, 0, "ToolPanels",
                                             [keep](QQmlEngine*, QJSEngine*) { return keep(getToolPanelFrame()); });
    qmlRegisterSingletonType<QELImageCls>("QelImg", 1, 0, "QelImg",
                                          [keep](QQmlEngine*, QJSEngine*) { return keep(getQELImage()); });
    // The QML side knows the tear-down object by the name LeftToolPlugIn, so the close of a panel
    // ends up in the recorder.
    qmlRegisterSingletonType<FakeTearDowns>("UIBackend", 1, 0, "LeftToolPlugIn",
                                            [keep](QQmlEngine*, QJSEngine*) { return keep(fakeTearDowns()); });
}

// Four entries for the Custom category: an ordinary view, a view name that does not exist, a file
// outside the embedded views (%1 takes its path) and the settings panel. The last three have a
// Chinese name only.
const char* kCustomList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<channel>\n"
    "    <item><name-cn>测量点</name-cn><name-hk>測量點</name-hk><name-us>Measuring Point</name-us>"
    "<icon>m</icon><view>toolViews/1-1.qml</view></item>\n"
    "    <item><name-cn>未做</name-cn><icon>n</icon><view>toolViews/no-such-view.qml</view></item>\n"
    "    <item><name-cn>外部视图</name-cn><icon>x</icon><view>file:///%1</view></item>\n"
    "    <item><name-cn>设置</name-cn><icon>s</icon><view>toolViews/0-1.qml</view></item>\n"
    "</channel>\n";

// Every test gets a fresh temporary folder, engine and window, while the backend objects behind
// them are shared by the process. The tests call the frame's QML functions directly; no mouse
// events are involved.
class ToolFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerFrameTypes();
        previous_ = QDir::currentPath();
        // The custom list is looked up in the working folder, so the switch and the list file
        // below come before anything asks the frame for its tools.
        QDir::setCurrent(work_.path());
        // A QML file outside the embedded views that announces itself when it is ever created.
        outside_ = work_.path() + "/x.qml";
        QFile q(outside_);
        ASSERT_TRUE(q.open(QIODevice::WriteOnly));
        q.write("import QtQuick 2.15\nItem { Component.onCompleted: console.log(\"OUTSIDE VIEW LOADED\") }\n");
        q.close();
        QFile list(work_.path() + "/ToolPanelModelMain.xml");
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(QString::fromUtf8(kCustomList).arg(outside_.mid(1)).toUtf8());
        list.close();
        getToolPanelFrame()->setLanguage("zh-CN");
        // Both recorders outlive a single test, so what an earlier one left would otherwise count
        // here.
        fakeTearDowns()->calls.clear();
        qmlMessages().clear();
        // Installed before the component is created, so that console output from loading is
        // collected too. The returned handler is kept for TearDown.
        previousHandler_ = qInstallMessageHandler(collectMessage);

        QQmlComponent component(&engine_);
        // The text has no import for ToolFrame and MessageBox. They are found because the URL
        // given below lies in qrc:/, and QML looks for types in the folder of the document's own
        // URL.
        component.setData(
            "import QtQuick 2.15\n"
            "Item { width: 1400; height: 900\n"
            "  ToolFrame { objectName: \"frame\"; height: 900; messageBox: box }\n"
            "  MessageBox { id: box }\n"
            "}\n",
            QUrl("qrc:/toolframe_test_window.qml"));
        // create() gives null when the text does not compile or a type is missing; errorString()
        // then holds the reason.
        root_.reset(component.create());
        ASSERT_TRUE(root_) << component.errorString().toStdString();
        // Both pointers belong to the tree under root_ and are valid only as long as it lives.
        frame_ = root_->findChild<QObject*>("frame");
        box_ = root_->findChild<QObject*>("messageBox");
        ASSERT_TRUE(frame_ && box_);
    }
    void TearDown() override {
        // The window goes first, while its engine still exists and the collecting handler is still
        // installed. The old working folder is set again before work_ deletes the temporary one.
        root_.reset();
        qInstallMessageHandler(previousHandler_);
        QDir::setCurrent(previous_);
    }

    // Functions written in QML without types take and return QVariant, hence the QVariant on both
    // sides. An invalid argument selects the call without parameters, so an undefined value cannot
    // be passed on through this helper.
    QVariant call(const char* method, const QVariant& a = QVariant()) {
        QVariant result;
        if (a.isValid()) QMetaObject::invokeMethod(frame_, method, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
        else QMetaObject::invokeMethod(frame_, method, Q_RETURN_ARG(QVariant, result));
        return result;
    }
    QVariantList tools() const { return frame_->property("currentTools").toList(); }
    // Matches a part of the view path, so "2-3.qml" finds "toolViews/2-3.qml" and "x.qml" finds
    // the file URL. The first match wins; an empty map means that the list has no such tool.
    QVariantMap toolWithView(const QString& view) const {
        for (const QVariant& t : tools())
            if (t.toMap().value("view").toString().contains(view)) return t.toMap();
        return {};
    }
    // Null both when there is no loader and when the loader holds no item, which is the state
    // after a panel was closed.
    QObject* loadedView() const {
        QObject* loader = frame_->findChild<QObject*>("toolViewLoader");
        return loader ? loader->property("item").value<QObject*>() : nullptr;
    }
    // Ends the open question as its buttons would: true for OK, false for Cancel. The visible
    // check makes a test fail when the expected question never came up.
    void answerBox(bool ok) {
        ASSERT_TRUE(box_->property("visible").toBool()) << "no question was asked";
        QMetaObject::invokeMethod(box_, "finish", Q_ARG(QVariant, ok));
    }

    QTemporaryDir work_;
    QString previous_, outside_;
    QQmlEngine engine_;
    // Declared after engine_ and therefore destroyed before it; QML objects must not outlive their
    // engine.
    std::unique_ptr<QObject> root_;
    QObject* frame_ = nullptr;
    QObject* box_ = nullptr;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(ToolFrameTest, SettingsPanelOpensAndItsCloseCallsTheTearDown) {
    call("openSettings");
    EXPECT_EQ(frame_->property("openId").toString(), QString("0-1"));
    ASSERT_TRUE(loadedView());
    EXPECT_EQ(loadedView()->objectName(), QString("toolView0-1"));
    call("closePanel");
    EXPECT_EQ(frame_->property("openId").toString(), QString());
    EXPECT_EQ(loadedView(), nullptr);
    // Exactly one call, and the one that belongs to panel 0-1.
    EXPECT_EQ(fakeTearDowns()->calls, QStringList{"0_1"});
    // Closing again does nothing.
    call("closePanel");
    EXPECT_EQ(fakeTearDowns()->calls.size(), 1);
}

TEST_F(ToolFrameTest, CustomListShowsUnsafeAndMissingViewsDisabledAndNeverLoadsThem) {
    testsupport::LogCapture log;
    call("chooseCategory", QString::fromUtf8("自定义"));
    // Unusable entries stay in the list as disabled tools, so all four items of kCustomList are
    // counted.
    ASSERT_EQ(tools().size(), 4);
    const QVariantMap outside = toolWithView("x.qml");
    const QVariantMap missing = toolWithView("no-such-view.qml");
    const QVariantMap settings = toolWithView("0-1.qml");
    EXPECT_FALSE(outside.value("enabled").toBool());
    EXPECT_FALSE(missing.value("enabled").toBool());
    EXPECT_TRUE(settings.value("enabled").toBool());
    EXPECT_TRUE(log.contains("is no embedded tool view name"));

    // Called directly, so the refusal has to come from openTool itself and not from a greyed-out
    // button.
    call("openTool", outside);
    call("openTool", missing);
    EXPECT_EQ(frame_->property("openId").toString(), QString());
    EXPECT_EQ(loadedView(), nullptr);
    // The counter-check: the same call with an enabled entry does open its panel, so the empty
    // openId above is due to the entries.
    call("openTool", settings);
    EXPECT_EQ(frame_->property("openId").toString(), QString("0-1"));
    EXPECT_FALSE(qmlMessages().join('\n').contains("OUTSIDE VIEW LOADED"));
}

TEST_F(ToolFrameTest, AddAndRemoveGoThroughTheConfirmation) {
    // SetUp gives the frame its language, whereas the main-page list works with the stored
    // Language Mode. Both have to be zh-CN for the added tool to come back under its Chinese
    // label.
    ExeControl::writeDeviceSettingValue("Language Mode", "zh-CN");
    call("chooseCategory", QString::fromUtf8("模拟整形"));
    // Taken from the simulation category and kept, since tools() changes once another category is
    // chosen.
    const QVariantMap nose = toolWithView("2-3.qml");
    ASSERT_FALSE(nose.isEmpty());

    // Cancel leaves the list as it is; OK adds the tool and Custom shows it.
    call("addToCustom", nose);
    answerBox(false);
    call("addToCustom", nose);
    answerBox(true);
    call("chooseCategory", QString::fromUtf8("自定义"));
    // The four items of kCustomList and the nose tool.
    EXPECT_EQ(tools().size(), 5);
    EXPECT_EQ(toolWithView("2-3.qml").value("label").toString(), QString::fromUtf8("鼻部"));

    // The same tool again is refused with a notice.
    call("addToCustom", nose);
    // The notice is a message box as well, so answerBox also proves that the refusal was shown.
    answerBox(true);
    EXPECT_EQ(tools().size(), 5);

    // The entry is looked up afresh because the removal starts from the item in the Custom list,
    // not from the one in the simulation category.
    call("removeFromCustom", toolWithView("2-3.qml"));
    answerBox(true);
    EXPECT_EQ(tools().size(), 4);
    EXPECT_TRUE(toolWithView("2-3.qml").isEmpty());
    // Language Mode is a stored setting and would carry over into later tests.
    testsupport::clearSettings();
}

}  // namespace

#include "toolframe_test.moc"

// The bottom bar beside it: the row of view buttons stays clear of the save button at the
// widths the window gives the bar (full, with a tool panel open, narrower still), and is
// centred on the bar while that leaves it clear.
TEST(ViewToolBar, ViewButtonsStayLeftOfTheSaveButton) {
    // Needed here too, as this test does not use the fixture and may be run alone.
    registerFrameTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\nViewToolBar { width: 1920 }\n", QUrl("qrc:/viewtoolbar_test.qml"));
    std::unique_ptr<QObject> bar(component.create());
    ASSERT_TRUE(bar) << component.errorString().toStdString();
    auto* row = bar->findChild<QQuickItem*>("viewButtons");
    auto* save = bar->findChild<QQuickItem*>("saveAsButton");
    ASSERT_TRUE(row && save);
    // A row that laid out no buttons would have almost no width and pass all the position checks
    // below.
    ASSERT_GT(row->width(), 500.0) << "the open button, five views and four switches";
    // The row must end 12 pixels before the save button, with half a pixel allowed for rounding.
    // For example, a row of 600 in a bar of 1920 is centred at 660 and ends at 1260; if the save
    // button starts at 1272 or later, the row has to sit at 660. Otherwise it may move off centre,
    // but not past the left edge.
    for (const int width : {1920, 1240, 1100}) {
        bar->setProperty("width", width);
        EXPECT_LE(row->x() + row->width() + 12.0, save->x() + 0.5) << "bar width " << width;
        EXPECT_GE(row->x(), 0.0) << "bar width " << width;
        const double centred = (width - row->width()) / 2.0;
        if (centred + row->width() + 12.0 <= save->x()) EXPECT_NEAR(row->x(), centred, 0.5) << "bar width " << width;
    }
}
