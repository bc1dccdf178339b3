// Texts the program makes in its own code and shows through a panel's language table: the
// twelve head-perimeter item names and the chest key-point prompts are in every language
// (English without Chinese characters, Traditional Chinese differing from Simplified).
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
    const Case cases[] = {{"3-6", names}, {"C1-1-1", prompts}};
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
