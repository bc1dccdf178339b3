// The facial proportion rules with injected measures, the score squash and its texts, and
// the measures of the synthetic face whose courts and eye widths are known by construction.
#include "core/faceanalysis/faceanalysisgeometry.h"
#include "core/faceanalysis/faceproportionrules.h"

#include "support/syntheticface.h"
#include "support/testsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace {

// NaN is unequal to itself, so results are tested with isnan and not compared with this constant.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// Measures in every range: courts 60:60:60, eye widths 30 each (r = 0.2), eye corner angles
// 60/50/50/60, nose ratio 0.625 with angles 128/87/92, lips 6 and 11, mouth width 40.
std::vector<double> goodMeasures() {
    // Positions not set below stay 0. Tests copy this list and change single values, so a finding
    // can be traced to the change.
    std::vector<double> m(size_t(kProportionMeasureCount), 0.0);
    m[0] = m[1] = m[2] = 60;
    for (int i = 5; i <= 9; ++i) m[size_t(i)] = 30;
    // Position 29 over position 26 is the nose ratio, 25 / 40 = 0.625, just under the limit of
    // 0.63 used in the cases below.
    m[26] = 40, m[29] = 25;
    m[30] = 40, m[31] = 6, m[32] = 11;
    m[34] = 128, m[35] = 87, m[36] = 92;
    m[37] = 60, m[38] = 50, m[39] = 50, m[40] = 60;
    return m;
}

// E-line distances that give no mouth finding, so that mouth tests on the other measures see those
// alone.
const std::vector<double> kQuietELine = {2.0, 1.0};

}  // namespace

// Each row gives three shape ratios with the expected text and deviation. The deviation is
// relative to the limit that was crossed: 0.80 against 0.75 gives about 0.067, and 0.60 against
// 0.7 gives about -0.143. In the "wide" row the second ratio counts although it is within its
// limit: 0.82 / 0.85 - 1 is about -0.035, which leaves a sum of about 0.031.
TEST(FaceProportionRules, FacialShapeCases) {
    struct Case {
        double i1, i2, i3;
        const char* text;
        double deviation;
    };
    const Case cases[] = {
        {0.72, 0.82, 0.72, "脸型：脸型较好", 0.0},
        {0.80, 0.90, 0.95, "脸型：脸型较方", 0.95 / 0.75 - 1},
        {0.80, 0.90, 0.80, "脸型：脸型较圆", 0.80 / 0.75 - 1},
        {0.80, 0.82, 0.72, "脸型：脸型较宽", (0.82 / 0.85 - 1) + (0.80 / 0.75 - 1)},
        {0.60, 0.82, 0.72, "脸型：脸型较长", 0.6 / 0.7 - 1},
        {0.72, 0.82, 0.80, "脸型：下巴较圆", 0.80 / 0.75 - 1},
        // No case applies: no text (a run never shows the text of an earlier one).
        {0.72, 0.90, 0.72, "", 0.9 / 0.85 - 1},
    };
    for (const Case& c : cases) {
        const PartFinding f = facialShapeRule({c.i1, c.i2, c.i3});
        EXPECT_EQ(f.suggestion, u(c.text)) << c.i1 << " " << c.i2 << " " << c.i3;
        EXPECT_NEAR(f.deviation, c.deviation, 1e-12) << c.i1 << " " << c.i2 << " " << c.i3;
    }
    // No deviation must give the full score of 1.
    EXPECT_FLOAT_EQ(slotScore(facialShapeRule({0.72, 0.82, 0.72}).deviation), 1.0f);
}

TEST(FaceProportionRules, ForeheadCases) {
    struct Case {
        ForeheadAngles angles;
        const char* text;
        double deviation;
    };
    // The long literals are the float values of 0.6 and 0.85 widened to double. Plain double
    // constants would differ by about 2e-8, far more than the tolerance of 1e-12. For a middle
    // angle of 30 the products are about 18 and 25.5, so the third row expects 18 / 40 - 1 =
    // -0.55.
    const double Y40 = 0.6000000238418579 * 30, Z30 = 0.8500000238418579 * 30;
    const Case cases[] = {
        {{20, 45, 30}, "额头：额型较好", 0.0},  // hairline too high, then good: no deviation
        {{15, 30, 20}, "额头：额型较好", 0.0},
        {{40, 30, 20}, "额头：不够丰满", Y40 / 40 - 1},
        {{10, 30, 30}, "额头：较为前突", 30 / Z30 - 1},
        {{40, 45, 20}, "额头：发际线太高", 0.6000000238418579 * 45 / 40 - 1},
    };
    for (const Case& c : cases) {
        const PartFinding f = foreheadRule(c.angles);
        EXPECT_EQ(f.suggestion, u(c.text)) << c.angles.a << " " << c.angles.b << " " << c.angles.c;
        EXPECT_NEAR(f.deviation, c.deviation, 1e-12);
    }
}

TEST(FaceProportionRules, PartCodesAndDeviations) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, double>> changes;  // measure position, value
        char part;                                     // e eyes, n nose, m mouth
        const char* code;
        double deviation;
    };
    // Each row changes a few of the good measures and names the code and deviation expected. Wide
    // spacing: a middle width of 40 makes the sum 160 and the share 0.25, against a limit of 0.22.
    // Wide nose: 28 / 40 = 0.7 against 0.63, about 0.111. Thick lower lip: 15 against 13, about
    // 0.154.
    const Case cases[] = {
        {"eyes, no finding", {}, 'e', "16", 0.0},
        {"eyes, wide spacing and unequal sizes", {{7, 40}, {37, 40}, {38, 40}, {39, 55}, {40, 60}}, 'e', "15", 0.7},
        {"eyes, wide spacing only", {{7, 40}}, 'e', "11", 0.25 / 0.22 - 1},
        {"eyes, small", {{37, 50}, {40, 50}, {38, 40}, {39, 40}}, 'e', "13", 2 * (40.0 / 43 - 1)},
        {"nose in range", {}, 'n', "32", 0.0},
        {"nose wide", {{29, 28}}, 'n', "25", 28.0 / 40 / 0.63 - 1},
        {"nose, shallow nasofrontal angle last", {{29, 20}, {34, 140}}, 'n', "26", 140.0 / 135 - 1},
        {"mouth in range", {}, 'm', "17", 0.0},
        {"mouth, thin lips", {{31, 4}, {32, 9}}, 'm', "18", -0.3},
        // Upper lip in range, lower lip thick: the lower-lip finding counts alone.
        {"mouth, thick lower lip", {{31, 6}, {32, 15}}, 'm', "19", 15.0 / 13 - 1},
        {"mouth, wide", {{30, 60}}, 'm', "22", 60.0 / 50 - 1},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the changes of one case out of the next.
        std::vector<double> m = goodMeasures();
        for (const auto& [i, v] : c.changes) m[size_t(i)] = v;
        // Any part letter other than e or n runs the mouth rule, so a new part needs its own
        // branch here.
        const PartFinding f =
            c.part == 'e' ? eyeRule(m) : c.part == 'n' ? noseRule(m) : mouthRule(m, kQuietELine);
        EXPECT_EQ(f.suggestion.toStdString(), c.code) << c.what;
        EXPECT_NEAR(f.deviation, c.deviation, 1e-9) << c.what;
    }
}

TEST(FaceProportionRules, MouthELineFindings) {
    struct Case {
        double r1, r2;
        const char* code;
        double deviation;
    };
    // The expected deviations are written as the formula of the branch they test. For distances 5
    // and 3 it gives 0.5 * (1.5 + 1.25 - 2) = 0.375, for 8 and 3 it gives 0.5 * (1 + 1.6 - 2) =
    // 0.3, and for -1 and 1 it gives 1.125. The row 20, 20 expects the fixed value 0.55.
    const Case cases[] = {
        {5, 3, "20", 0.5 * (0.5 * 3 + 0.25 * 5 - 2)},
        {8, 3, "20", 0.5 * (3.0 / 3 + 8.0 / 5 - 2)},
        {20, 20, "20", 0.55},
        {-1, 1, "21", 0.5 * (0.5 * 1 - 0.25 + 2)},
        {2, 1, "17", 0.0},
    };
    for (const Case& c : cases) {
        // Lips and mouth width stay in range, so any finding comes from the two distances.
        const PartFinding f = mouthRule(goodMeasures(), {c.r1, c.r2});
        EXPECT_EQ(f.suggestion.toStdString(), c.code) << c.r1 << " " << c.r2;
        EXPECT_NEAR(f.deviation, c.deviation, 1e-12) << c.r1 << " " << c.r2;
    }
    testsupport::LogCapture log;
    // With no distances at all the rule still answers with the code for no finding, and reports
    // the gap in the log.
    EXPECT_EQ(mouthRule(goodMeasures(), {}).suggestion, "17");
    EXPECT_TRUE(log.contains("no E-line distances"));
}

TEST(FaceProportionRules, CandidateChoiceKeepsTheFirstOfEqualDeviations) {
    // Without candidates there is no choice, and the result must be tested before it is
    // dereferenced.
    EXPECT_FALSE(chooseCandidate({}));
    EXPECT_EQ(chooseCandidate({{"11", 0.2}, {"15", 0.7}})->code, "15");
    // A lead of 1e-7 counts as equal, so the earlier entry stays. Rounding noise therefore cannot
    // change the chosen text, and the order of the candidates matters.
    EXPECT_EQ(chooseCandidate({{"11", 0.2}, {"15", 0.2 + 1e-7}})->code, "11");
    // Size is compared without the sign: -0.2 beats the two entries of 0.1.
    EXPECT_EQ(chooseCandidate({{"24", 0.1}, {"28", 0.1}, {"30", -0.2}})->code, "30");
}

TEST(FaceProportionRules, StructureAndChin) {
    EXPECT_NEAR(structureRule(goodMeasures()), 0.0, 1e-12);
    EXPECT_FLOAT_EQ(slotScore(structureRule(goodMeasures())), 1.0f);
    std::vector<double> m = goodMeasures();
    // The courts now add up to 210 and the eye widths to 180. The deviation sums the distance of
    // each share from a third or a fifth: about 0.095 + 0.095 + 0.133 + 0.133 = 0.457.
    m[0] = 90, m[5] = 60;  // courts 90:60:60, eyes 60:30:30:30:30
    EXPECT_NEAR(structureRule(m), (90.0 / 210 - 1.0 / 3) + 2 * (1.0 / 3 - 60.0 / 210) + (60.0 / 180 - 0.2) +
                                      4 * (0.2 - 30.0 / 180),
                1e-12);

    // chinRule edits the shape finding it is given, so it has to run after the shape rule has
    // filled it. With side +1 both the text and the deviation stay as they were.
    PartFinding shape{u("脸型：脸型较好"), 0.0};
    chinRule({+1, 10, 3}, shape);
    EXPECT_EQ(shape.suggestion, u("脸型：脸型较好"));
    testsupport::LogCapture log;
    // Side -1 replaces the good shape text and sets the deviation. The two distances appear in the
    // log with a minus sign, as -10 and -3.
    chinRule({-1, 10, 3}, shape);
    EXPECT_EQ(shape.suggestion, u("脸型：下巴较短"));
    EXPECT_NEAR(shape.deviation, -0.9, 1e-12);
    EXPECT_TRUE(log.contains("dis1 = -10"));
    EXPECT_TRUE(log.contains("dis2 = -3"));
}

TEST(FaceProportionRules, SlotScoreIsOneLessTheDeviationNeverBelowZero) {
    // The sign of the deviation is dropped: -0.3 scores 0.7 just as 0.3 would. From a size of 1
    // upwards the score stays at 0.
    const std::pair<double, float> cases[] = {{0.0, 1.0f}, {0.2, 0.8f}, {-0.3, 0.7f}, {1.8, 0.0f}, {-1.0, 0.0f}};
    for (const auto& [d, s] : cases) EXPECT_FLOAT_EQ(slotScore(d), s) << d;
    EXPECT_TRUE(std::isnan(slotScore(kNaN)));
    // An infinite deviation gives NaN and not 0, so an unusable measure stays distinguishable from
    // a very poor one.
    EXPECT_TRUE(std::isnan(slotScore(INFINITY)));
}

TEST(FaceProportionScores, SquashAndDisplay) {
    testsupport::LogCapture log;
    // One value for each step of the curve, plus a NaN in slot 4. The curve is steep near the
    // bottom and flat near the top: 0.2 already shows 4.10, while 0.5 and 1 show 4.86 and 4.93.
    const std::array<float, 6> shown = squashSlotScores({1.0f, 0.5f, 0.2f, 0.0f, float(kNaN), 1.0f});
    const char* texts[] = {"4.93", "4.86", "4.10", "3.00", "3.00", "4.93"};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(displayScore(shown[i]).toStdString(), texts[i]) << i;
    EXPECT_NEAR(shown[0], 4.928, 1e-3);
    EXPECT_NEAR(shown[1], 4.858, 1e-3);
    // The squashed score itself remains 0; the 3.00 shown for it comes from displayScore.
    EXPECT_EQ(shown[3], 0.0f);
    int scoreLines = 0;
    // Each matching line adds 1, so the sum counts one log line for each of the six slots, the NaN
    // slot included.
    for (const QString& l : log.lines()) scoreLines += l.contains("faceAnalysisScore[");
    EXPECT_EQ(scoreLines, 6);
    EXPECT_TRUE(log.contains("a0 = 5"));
    EXPECT_TRUE(log.contains("faceAnalysisScore[3] = 0"));
    // Values that cannot be a score, above 5, negative or infinite, fall back to 3.00. 4.994 is an
    // ordinary value and is only rounded.
    EXPECT_EQ(displayScore(5.01f), "3.00");
    EXPECT_EQ(displayScore(-2.0f), "3.00");
    EXPECT_EQ(displayScore(INFINITY), "3.00");
    EXPECT_EQ(displayScore(4.994f), "4.99");
}

TEST(FaceProportionScores, DisplayedDeviations) {
    testsupport::LogCapture log;
    // -1 is still accepted; the next smaller value below is not, and is replaced by 0.1 with a log
    // line.
    EXPECT_EQ(displayDeviation(-1.0, "wrong value eyeData"), -1.0);
    EXPECT_EQ(displayDeviation(0.5, "wrong value eyeData"), 0.5);
    // This has to stand before the calls with bad values, because those write the very words it
    // must not find.
    EXPECT_FALSE(log.contains("wrong value"));
    EXPECT_EQ(displayDeviation(-1.0000001, "wrong value noseData"), 0.1);
    EXPECT_TRUE(log.contains("wrong value noseData"));
    EXPECT_EQ(displayDeviation(kNaN, "wrong value mouthData"), 0.1);
    EXPECT_TRUE(log.contains("wrong value mouthData"));
}

TEST(FaceProportionScores, TextsOfCodes) {
    // 33 texts mean that the codes run from 0 to 32. Code 33 is therefore one past the end and,
    // like an empty or non-numeric code, gives an empty text.
    EXPECT_EQ(proportionTexts().size(), 33u);
    EXPECT_EQ(proportionCodeText("16"), u("眼睛：眼睛较好"));
    EXPECT_EQ(proportionCodeText("32"), u("鼻型：鼻型较好"));
    EXPECT_EQ(proportionCodeText(""), QString());
    EXPECT_EQ(proportionCodeText("abc"), QString());
    EXPECT_EQ(proportionCodeText("33"), QString());
}

// The two given axes are the ones left out, and the rest of the vector between the points is
// measured. From p to q that vector is (-5, 8, 5).
TEST(FaceProportionMeasures, CalDisOrAngleOnOrthonormalAxes) {
    const glm::vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1), level(3, 7, -2);
    const glm::vec3 p(1, 2, 3), q(-4, 10, 8);
    // Mode 0: the extent along the third axis, whatever the other two components.
    EXPECT_NEAR(calDisOrAngle(p, q, X, Y, level, 0, 0), 5.0, 1e-5);   // along z
    EXPECT_NEAR(calDisOrAngle(p, q, Z, X, level, 0, 0), 8.0, 1e-5);   // along y
    // x falls from 1 to -4, yet the result is +5: the extent has no sign.
    EXPECT_NEAR(calDisOrAngle(p, q, Y, Z, level, 2, 0), 5.0, 1e-5);   // along x
    // Mode 1: the apex 50 above p1 along d; p2 straight ahead of the apex.
    const glm::vec3 apex(0, 0, 0), up = apex - glm::vec3(0, 50, 0), ahead(10, 0, 4);
    // The z part of 4 is dropped along Z, which leaves (10, 0) against (0, -50), a right angle.
    // Compared as text with two decimals, it allows for rounding.
    EXPECT_EQ(QString::number(calDisOrAngle(up, ahead, Z, glm::vec3(0, 50, 0), level, 0, 1), 'f', 2), "90.00");
    EXPECT_NEAR(calDisOrAngle(up, glm::vec3(10, -10, 0), Z, glm::vec3(0, 50, 0), level, 0, 1), 45.0, 1e-3);
    EXPECT_NEAR(calDisOrAngle(up, glm::vec3(10, 10, 0), Z, glm::vec3(0, 50, 0), level, 0, 1), 135.0, 1e-3);
}

TEST(FaceProportionMeasures, MeasureTableValues) {
    // Three entries make one measure: two points with a factor in w, then a direction by which the
    // factor shifts the point. Six entries are two measures.
    std::vector<glm::vec4> table(6, glm::vec4(0.0f));
    table[0] = {0, 0, 0, 0};  // measure 0: A, a = 0
    table[1] = {3, 4, 0, 0};  // B, b = 0
    table[2] = {1, 0, 0, 0};  // D
    table[3] = {0, 0, 0, 1};  // measure 1: P = A + D = (0, 1, 0)
    table[4] = {1, 1, 0, 0};
    table[5] = {0, 1, 0, 0};
    // Both factors are 0, so the direction plays no part and the length is that of (3, 4), which
    // is 5.
    EXPECT_NEAR(getMeasureValue(table, 0, false), 5.0, 1e-6);
    // From P = (0, 1, 0) to the second point (1, 1, 0) the vector is (1, 0, 0), at right angles to
    // the direction (0, 1, 0).
    EXPECT_NEAR(getMeasureValue(table, 1, true), 90.0, 1e-4);
    // Measure 2 would need entries 6 to 8, past the end of the table, and gives NaN.
    EXPECT_TRUE(std::isnan(getMeasureValue(table, 2, false)));
    // A table that is too short gives no measures at all rather than a partly filled list, so
    // callers can test for empty.
    EXPECT_TRUE(proportionMeasures(table).empty());
}

// The measure table of the synthetic face: three courts of 60 and five eye widths of 30 make
// the structure deviation 0 and slot 5 full.
TEST(FaceProportionMeasures, SyntheticFaceStructure) {
    FaceAnalysisInput in;
    in.landmarks = syntheticFace();
    in.landmarkVertices.assign(70, 1);
    AnalysisSlotData slot;
    ASSERT_TRUE(runFaceAnalysis(in, slot).ok);
    // The measures are read from the slot that runFaceAnalysis has just filled, so the run must
    // have succeeded first.
    const std::vector<double> m = proportionMeasures(slot.measures);
    ASSERT_EQ(m.size(), size_t(kProportionMeasureCount));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[size_t(i)], 60.0, 1e-3) << i;
    for (int i = 5; i < 10; ++i) EXPECT_NEAR(m[size_t(i)], 30.0, 1e-3) << i;
    // Only the shape and structure results are checked below. They do not depend on this angle,
    // which differs from the 60 in the good measures.
    EXPECT_NEAR(m[37], 90.0, 1e-3);  // legs of landmark 36 at right angles
    FaceProportionInputs inputs;
    inputs.shape = {0.72, 0.82, 0.72};
    inputs.forehead = {15, 30, 20};
    inputs.measures = m;
    // The distances are given by hand because this run has no profile section to take them from.
    inputs.ricketts = kQuietELine;
    const FaceProportionResults r = runFaceProportionRules(inputs);
    EXPECT_NEAR(r.structureDeviation, 0.0, 1e-5);
    EXPECT_NEAR(r.slotValues[5], 1.0f, 1e-5);
    EXPECT_EQ(r.shape.suggestion, u("脸型：脸型较好"));
    EXPECT_EQ(r.slotValues[0], 1.0f);
}

// The texts are the keys of the "faceConstructionAnalysis" table of each language (zh-CN
// repeats them), and the radar chart's six labels those of the "beautyScore" table.
TEST(FaceProportionScores, LanguageTablesHoldEveryText) {
    for (const char* language : {"zh-CN", "zh-HK", "en-US"}) {
        QFile f(testsupport::sourceDir() + "/resources/languages/" + language + "/languages.json");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << language;
        QByteArray bytes = f.readAll();
        // A UTF-8 byte order mark is three bytes ahead of the JSON text. Removing it lets files
        // with and without one be read alike.
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        const QJsonObject root = QJsonDocument::fromJson(bytes).object();
        const QJsonObject table = root.value("faceConstructionAnalysis").toObject();
        // The exact size catches keys that no code uses any more, while the loop below catches
        // missing or empty ones.
        EXPECT_EQ(table.size(), 33) << language;
        for (const ProportionText& t : proportionTexts()) {
            const QString key = QString::fromUtf8(t.key), value = table.value(key).toString();
            EXPECT_FALSE(value.isEmpty()) << language << " " << t.key;
            if (QString(language) == "zh-CN") EXPECT_EQ(value, key);
            // UTF-8 and Latin-1 bytes agree only for pure ASCII, so a text left in Chinese fails
            // here, and so would an accented letter.
            if (QString(language) == "en-US") EXPECT_EQ(value.toUtf8(), value.toLatin1()) << t.key;
        }
        // A missing table reads as an empty object, so each of the six labels then fails with its
        // own message instead of stopping the test.
        const QJsonObject scores = root.value("beautyScore").toObject();
        for (const char* label : {"脸型", "额头", "眼睛", "鼻子", "嘴巴", "结构"})
            EXPECT_FALSE(scores.value(QString::fromUtf8(label)).toString().isEmpty()) << language << " " << label;
    }
}
