// Texts the program makes in its own code and shows through a panel's language table: the
// twelve head-perimeter item names, the chest key-point prompts and the messages of the
// comparison alerts, the skull's automatic matching and the refused save as are in every
// language (English without Chinese characters, Traditional Chinese differing from
// Simplified).
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "core/system/languagessetting.h"
#include "core/chest/chestlandmarks.h"
#include "core/faceanalysis/headperimeter.h"

namespace {

QJsonObject zone(const char* language, const char* name) {
    QFile file(LanguagesSetting::languageTablePath(language));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(name).toObject();
}

}  // namespace

TEST(LanguageTexts, HeadPerimeterNamesAndChestPromptsInEveryLanguage) {
    struct Case {
        const char* zoneName;
        QStringList keys;
    };
    QStringList prompts;
    for (int n = 1; n <= 5; ++n) prompts << chestPlacementPrompt(n);
    QStringList names;
    for (const QString& n : headperimeter::itemNames()) names << n;
    // The "msg" keys the code passes to userMessageText / comparisonMessage.
    const QStringList messages = {
        QString::fromUtf8("数据正在加载，请稍后。。。"),
        QString::fromUtf8("此模型未定点，请先定点或者选择其他模型"),
        QString::fromUtf8("自动匹配失败，颅骨位置未改变"),
        QString::fromUtf8("自动匹配未收敛（误差 %1 mm），颅骨位置未改变"),
        QString::fromUtf8("自动匹配误差过大（%1 mm），颅骨位置未改变"),
        QString::fromUtf8("示例模型属于程序的安装目录，不能另存为；请打开客户的模型后再另存为"),
        QString::fromUtf8("此模型不属于任何客户，不能另存为"),
        QString::fromUtf8("没有打开的模型，不能另存为"),
        QString::fromUtf8("模型记录无法写入数据库"),
    };
    const Case cases[] = {{"3-6", names}, {"C1-1-1", prompts}, {"msg", messages}};
    const QRegularExpression han("[\\x{4e00}-\\x{9fff}]");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zoneName);
        ASSERT_FALSE(c.keys.isEmpty());
        const QJsonObject cn = zone("zh-CN", c.zoneName), hk = zone("zh-HK", c.zoneName), en = zone("en-US", c.zoneName);
        for (const QString& key : c.keys) {
            EXPECT_EQ(cn.value(key).toString(), key) << key.toStdString();
            const QString traditional = hk.value(key).toString(), english = en.value(key).toString();
            EXPECT_FALSE(traditional.isEmpty()) << key.toStdString();
            EXPECT_NE(traditional, key) << key.toStdString();
            EXPECT_FALSE(english.isEmpty()) << key.toStdString();
            EXPECT_FALSE(english.contains(han)) << english.toStdString();
        }
    }
}
