// Numbers typed into the program's number fields: what the facades take and refuse
// (readTypedNumber), the field validator QML uses (NumberFieldValidator, the same answers),
// and the refusal's text in every language.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "app/wiring/numberfieldvalidator.h"
#include "core/system/languagessetting.h"
#include "core/system/typednumber.h"

namespace {

struct TypedCase {
    const char* text;
    bool taken;
    double value;
};

// The print thickness: any finite number above 0 makes the shell (1 to 10 mm is only the
// usual range: a value outside it is logged and used); text that is no number, and 0 or
// less, cannot.
const TypedCase kThicknessCases[] = {
    {"5", true, 5.0},       {" 2.5 ", true, 2.5},  {"1", true, 1.0},       {"10", true, 10.0},
    {"0.5", true, 0.5},     {"12", true, 12.0},    {"0.999", true, 0.999}, {"10.5", true, 10.5},
    {"5mm", false, 0.0},    {"", false, 0.0},      {"inf", false, 0.0},    {"-inf", false, 0.0},
    {"nan", false, 0.0},    {"-1", false, 0.0},    {"0", false, 0.0},      {"-0", false, 0.0},
    {"1e39", false, 0.0},   {"5,5", false, 0.0},   {"5 5", false, 0.0},    {"0x5", false, 0.0},
};

// The NICP weights: any finite number above 0.
const TypedCase kNicpWeightCases[] = {
    {"10.0", true, 10.0},  {"0.0005", true, 0.0005}, {"2000", true, 2000.0}, {"1e30", true, 1e30},
    {"5mm", false, 0.0},   {"0", false, 0.0},        {"-1", false, 0.0},     {"nan", false, 0.0},
    {"", false, 0.0},      {"1e39", false, 0.0},
};

}  // namespace

TEST(TypedNumbers, OnlyFiniteNumbersInTheRangeAreTaken) {
    const struct {
        const char* field;
        const TypedNumberRange& range;
        const TypedCase* begin;
        const TypedCase* end;
    } fields[] = {{"printThickness", numberfields::kPrintThickness, std::begin(kThicknessCases), std::end(kThicknessCases)},
                  {"nicpWeight", numberfields::kNicpWeight, std::begin(kNicpWeightCases), std::end(kNicpWeightCases)}};
    for (const auto& f : fields) {
        for (const TypedCase* c = f.begin; c != f.end; ++c) {
            SCOPED_TRACE(std::string(f.field) + " \"" + c->text + "\"");
            const TypedNumber n = readTypedNumber(QString::fromUtf8(c->text), f.range);
            EXPECT_EQ(n.ok, c->taken);
            if (c->taken) {
                EXPECT_DOUBLE_EQ(n.value, c->value);
                EXPECT_TRUE(n.reason.isEmpty());
            } else {
                // "Please type a number above 0".
                EXPECT_EQ(n.reason, userMessageText("请输入大于%1的数字").arg("0")) << n.reason.toStdString();
                EXPECT_FALSE(n.logReason.empty());
            }
            // A number already read (QML's parse of the same text) gets the same answer.
            bool read = false;
            const double parsed = QString::fromUtf8(c->text).trimmed().toDouble(&read);
            if (read) EXPECT_EQ(checkTypedNumber(parsed, f.range).ok, c->taken);
        }
    }
    // The usual thickness: 1 to 10 mm; 0.5 and 12 lie outside it (logged, not refused).
    for (const auto& [value, usual] : {std::pair{1.0, true}, {10.0, true}, {5.0, true}, {0.5, false}, {12.0, false}})
        EXPECT_EQ(typedNumberInRange(value, numberfields::kPrintThicknessUsual), usual) << value;
    EXPECT_FALSE(checkTypedNumber(std::nan(""), numberfields::kInjectVolume).ok);
    EXPECT_TRUE(checkTypedNumber(-0.5, numberfields::kInjectVolume).ok);
    EXPECT_FALSE(checkTypedNumber(1000.0, numberfields::kInjectVolume).ok);
    EXPECT_TRUE(checkTypedNumber(1000.0, numberfields::kInjectVolume).reason.contains("100"));
    EXPECT_FALSE(checkTypedNumber(0.0, numberfields::kNicpWeight).ok);
}

TEST(TypedNumbers, TheFieldValidatorKeepsTheTextAndAnswersAsTheFacade) {
    const struct {
        const char* field;
        const TypedCase* begin;
        const TypedCase* end;
    } fields[] = {{"printThickness", std::begin(kThicknessCases), std::end(kThicknessCases)},
                  {"nicpWeight", std::begin(kNicpWeightCases), std::end(kNicpWeightCases)}};
    for (const auto& f : fields) {
        NumberFieldValidator validator;
        validator.setField(f.field);
        for (const TypedCase* c = f.begin; c != f.end; ++c) {
            SCOPED_TRACE(std::string(f.field) + " \"" + c->text + "\"");
            QString text = QString::fromUtf8(c->text);
            int pos = text.size();
            // Never Invalid: the field keeps what was typed, and a refused text says why.
            EXPECT_EQ(validator.validate(text, pos), c->taken ? QValidator::Acceptable : QValidator::Intermediate);
            EXPECT_EQ(validator.reasonFor(text).isEmpty(), c->taken);
        }
    }
    for (const char* field : {"printThickness", "injectVolume", "nicpWeight"})
        EXPECT_NE(numberFieldRange(field), nullptr) << field;
    EXPECT_EQ(numberFieldRange("noSuchField"), nullptr);
}

TEST(TypedNumbers, RefusalsAndSectionFailuresInEveryLanguage) {
    const QStringList keys = {QString::fromUtf8("请输入%1到%2之间的数字"), QString::fromUtf8("请输入大于%1的数字"),
                              QString::fromUtf8("矢状面打印需要带标记点的面部模型"),
                              QString::fromUtf8("无法截取矢状面"), QString::fromUtf8("矢状面无法生成打印模型"),
                              QString::fromUtf8("已打开其他模型，导出已取消")};
    auto msg = [](const char* language) {
        QFile file(LanguagesSetting::languageTablePath(language));
        if (!file.open(QIODevice::ReadOnly)) return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object().value("msg").toObject();
    };
    const QJsonObject cn = msg("zh-CN"), hk = msg("zh-HK"), en = msg("en-US");
    const QRegularExpression han("[\\x{4e00}-\\x{9fff}]");
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(cn.value(key).toString(), key);
        EXPECT_FALSE(hk.value(key).toString().isEmpty());
        EXPECT_NE(hk.value(key).toString(), key);
        const QString english = en.value(key).toString();
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(english.contains(han)) << english.toStdString();
        if (key.contains("%1")) EXPECT_TRUE(english.contains("%1"));
        if (key.contains("%2")) EXPECT_TRUE(english.contains("%2"));
    }
}
