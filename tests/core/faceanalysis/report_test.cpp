// The report text parses as JSON, holds the lists in label order and escapes text fields.
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceanalysisreport.h"

#include "support/syntheticface.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Label i carries the number base + i, so a value found in the report tells which label it came
// from: with base 100, "123.00" is label 23.
std::vector<AnalysisLabel> numberedLabels(int count, double base) {
    std::vector<AnalysisLabel> labels;
    for (int i = 0; i < count; ++i) labels.push_back({{}, QString::number(base + i, 'f', 2)});
    return labels;
}

// A parse error is recorded with the full text but does not stop the test. The object is then
// empty, so the lookups that follow fail as well.
QJsonObject parse(const QString& text) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    EXPECT_EQ(err.error, QJsonParseError::NoError) << err.errorString().toStdString() << "\n" << text.toStdString();
    return doc.object();
}

// The label positions behind each report list. They are not all contiguous: the eyes and the nose
// take extra labels from 32 to 38. Together the lists use labels 0 to 38 once each.
const std::pair<const char*, std::vector<int>> kLists[] = {
    {"threecourt", {0, 1, 2}},
    {"fivepart", {3, 4, 5, 6, 7}},
    {"eyebrow", {8, 9, 10, 11, 12}},
    {"lefteye", {13, 14, 15, 16, 17, 35, 36}},
    {"righteye", {18, 19, 20, 21, 22, 37, 38}},
    {"nose", {23, 24, 25, 26, 27, 32, 33, 34}},
    {"mouth", {28, 29, 30, 31}},
};
}  // namespace

TEST(FaceAnalysisReport, ListsInLabelOrderWithNullForMissingValues) {
    std::vector<AnalysisLabel> labels = numberedLabels(44, 100.0);
    // One bad value goes into an ordinary list (label 5 in "fivepart") and one into the E-line
    // list (label 41), since JSON has no way to write either as a number.
    labels[5].text = "nan";
    labels[41].text = "inf";
    const QString text = faceAnalysisReportText(labels, {}, {});
    const QJsonObject o = parse(text);
    for (const auto& [key, indices] : kLists) {
        const QJsonArray a = o.value(key).toArray();
        ASSERT_EQ(a.size(), int(indices.size())) << key;
        for (size_t i = 0; i < indices.size(); ++i) {
            if (indices[i] == 5) EXPECT_TRUE(a[int(i)].isNull());
            else EXPECT_DOUBLE_EQ(a[int(i)].toDouble(), 100.0 + indices[i]) << key;
        }
    }
    const QJsonArray e = o.value("Eline").toArray();
    ASSERT_EQ(e.size(), 6);
    // The default of -1 tells a real 0 in the report from a null or missing entry, which would
    // also read as 0 without it.
    EXPECT_EQ(e[0].toDouble(-1), 0.0);
    // Entries 1 to 4 are labels 40 to 43, framed by a fixed 0 at each end: 0, 140, null, 142, 143,
    // 0.
    EXPECT_EQ(e[1].toDouble(), 140.0);
    EXPECT_TRUE(e[2].isNull());
    EXPECT_EQ(e[4].toDouble(), 143.0);
    EXPECT_EQ(e[5].toDouble(-1), 0.0);
    // The default "x" would show up if the key were missing, so this proves that the field is
    // present and empty.
    EXPECT_EQ(o.value("doctorSuggest").toString("x"), "");
    // Lists never end with a comma: "fivepart" has exactly four commas inside.
    const int open = text.indexOf("\"fivepart\": [");
    // 13 is the length of the searched text, quotes, colon, blank and bracket included, so inner
    // holds just what stands between the brackets.
    const QString inner = text.mid(open + 13, text.indexOf(']', open) - open - 13);
    EXPECT_EQ(inner.count(','), 4);
    EXPECT_TRUE(text.endsWith("\"\n}"));
}

TEST(FaceAnalysisReport, WithoutTheELineRunEveryLineEntryIsNull) {
    // Forty labels end at index 39, so none of the four E-line labels exists.
    const QJsonObject o = parse(faceAnalysisReportText(numberedLabels(40, 1.0), {}, {}));
    const QJsonArray e = o.value("Eline").toArray();
    ASSERT_EQ(e.size(), 6);
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(e[i].isNull());
    // No analysis at all: every list still parses, all null.
    const QJsonObject empty = parse(faceAnalysisReportText({}, {}, {}));
    // The list keeps its length of eight without any label, so a reader can rely on fixed
    // positions.
    EXPECT_EQ(empty.value("nose").toArray().size(), 8);
    EXPECT_TRUE(empty.value("nose").toArray()[0].isNull());
}

TEST(FaceAnalysisReport, TextFieldsAreEscaped) {
    struct Case {
        QString text;
    };
    // One text for each kind of escape: quotes, backslashes, a line break, and a tab with a
    // control character. The last text is not ASCII and checks that the UTF-8 round trip keeps it.
    for (const QString& t : {QString("say \"hi\""), QString("C:\\scans\\a"), QString("line one\nline two"),
                             QString("tab\tand \x01 control"), QString::fromUtf8("张三 / 王医生")}) {
        ReportClientFields c;
        c.clientName = t;
        c.doctor = t;
        ReportPlanTexts p;
        p.nose = t;
        p.eye = t;
        const QJsonObject o = parse(faceAnalysisReportText(numberedLabels(40, 1.0), c, p));
        EXPECT_EQ(o.value("clientname").toString(), t);
        EXPECT_EQ(o.value("doctor").toString(), t);
        EXPECT_EQ(o.value("NoseSurgery").toString(), t);
        EXPECT_EQ(o.value("EyeSurgery").toString(), t);
    }
}

// The bases 10 and 500 show which model a list came from. The plain keys belong to the earlier
// scan and the "-com" keys to the later one, whichever of the two is passed first.
TEST(FaceAnalysisReport, ComparisonKeysFollowScanTime) {
    const std::vector<AnalysisLabel> current = numberedLabels(44, 10.0), second = numberedLabels(44, 500.0);
    for (bool currentEarlier : {true, false}) {
        ReportClientFields c;
        c.modelDate = "20240102030405";
        const QJsonObject o = parse(diffModelsReportText(current, second, currentEarlier, c, {}));
        const double plain = o.value("threecourt").toArray()[0].toDouble();
        const double com = o.value("threecourt-com").toArray()[0].toDouble();
        EXPECT_EQ(plain, currentEarlier ? 10.0 : 500.0);
        EXPECT_EQ(com, currentEarlier ? 500.0 : 10.0);
        for (const auto& [key, indices] : kLists)
            EXPECT_EQ(o.value(QString(key) + "-com").toArray().size(), int(indices.size())) << key;
        EXPECT_EQ(o.value("Eline-com").toArray().size(), 6);
        // The model date passes through unchanged, whichever model is the earlier.
        EXPECT_EQ(o.value("modeldate").toString(), "20240102030405");
    }
}

TEST(FaceAnalysisReport, ReportOfTheSyntheticFaceAnalysis) {
    FaceAnalysisInput in;
    in.landmarks = syntheticFace();
    AnalysisSlotData slot;
    ASSERT_TRUE(runFaceAnalysis(in, slot).ok);
    const QJsonObject o = parse(faceAnalysisReportText(slot.labels, {}, {}));
    const QJsonArray five = o.value("fivepart").toArray();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i].toDouble(), 30.0);
    // Position 5 of "lefteye" is label 35, the angle at landmark 36. Without x its legs are (-5,
    // -5) and (5, 5) apart from sign, at right angles in the y-z plane, while the full 3D angle is
    // not 90.
    EXPECT_EQ(o.value("lefteye").toArray()[5].toDouble(), 90.0);
}
