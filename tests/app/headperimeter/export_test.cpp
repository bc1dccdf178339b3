// The head-perimeter values as the QML hands them back and their text export: the file
// block written from fixed values, by hand; the clearing value; the item names.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/simulation/morphbackends.h"
#include "core/faceanalysis/headperimeter.h"

namespace {

// The expected labels in item order, shared by the dash, short-list and name tests, so the text
// export and the list from toXmlModel are held to the same strings. The first export test spells
// the labels out again in its literal, so a changed label has to be changed in both places.
const char* const kNames[12] = {
    "1.经过A点两侧耳轮脚点平面周径", "2.经过B点两侧耳屏点平面周径", "3.经过C点两侧耳垂点平面周径",
    "4.经过E点口唇平面周径",         "5.经过D点A'C'距离",           "6.经过D点A'B'距离",
    "7.经过F点A'C'距离",             "8.经过F点A'B'距离",           "9.经过G点A'C'距离",
    "10.经过G点A'B'距离",            "11.经过H点A'C'距离",          "12.经过H点A'B'距离",
};

// A file that cannot be opened gives a null string, which never equals the non-empty block the
// append test compares with.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace

TEST(HeadPerimeterExport, TwelveValuesWithTheFirstFourDoubled) {
    // The values cover the number format as well as the doubling: 50.5 becomes 101 and 61.25
    // becomes 122.5, while item 5 stays 12.5. Zero is printed as 0mm, and 1234567 shows the six
    // significant digits as 1.23457e+06. The time 7:5:9 carries no leading zeros.
    const std::vector<float> values = {50.5f, 61.25f, 70.0f, 0.0f, 12.5f, 13.0f, 14.125f, 15.0f, 123.456f, 1234567.0f, 0.001f, 9.75f};
    const QString text = headperimeter::exportBlock(values, QTime(7, 5, 9));
    const QString expected = QString::fromUtf8(
        "--------Create Time:7:5:9--------\n\n"
        "1.经过A点两侧耳轮脚点平面周径     101mm\n\n"
        "2.经过B点两侧耳屏点平面周径     122.5mm\n\n"
        "3.经过C点两侧耳垂点平面周径     140mm\n\n"
        "4.经过E点口唇平面周径     0mm\n\n"
        "5.经过D点A'C'距离     12.5mm\n\n"
        "6.经过D点A'B'距离     13mm\n\n"
        "7.经过F点A'C'距离     14.125mm\n\n"
        "8.经过F点A'B'距离     15mm\n\n"
        "9.经过G点A'C'距离     123.456mm\n\n"
        "10.经过G点A'B'距离     1.23457e+06mm\n\n"
        "11.经过H点A'C'距离     0.001mm\n\n"
        "12.经过H点A'B'距离     9.75mm\n\n"
        "-----------------------------------\n");
    EXPECT_EQ(text, expected);
}

TEST(HeadPerimeterExport, EmptyListWritesTheHeaderOnly) {
    // With no values the closing dash line is left out too.
    EXPECT_EQ(headperimeter::exportBlock({}, QTime(23, 59, 1)), QString("--------Create Time:23:59:1--------\n\n"));
}

TEST(HeadPerimeterExport, AValueThatCouldNotBeMeasuredIsADashAndTheOthersKeepTheirNames) {
    std::vector<float> values(12, 10.0f);
    values[1] = std::numeric_limits<float>::quiet_NaN();
    values[5] = std::numeric_limits<float>::quiet_NaN();
    // Skipping the empty parts drops the blank lines between items: header, twelve items and
    // closing line make 14, so item i stands at lines[i + 1].
    const QStringList lines = headperimeter::exportBlock(values, QTime(1, 2, 3)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14);
    for (int i = 0; i < 12; ++i) {
        // One NaN lies among the doubled items and one among the plain ones; both give a bare dash
        // without the unit.
        const QString value = (i == 1 || i == 5) ? "-" : (i < 4 ? "20mm" : "10mm");
        EXPECT_EQ(lines[i + 1], QString::fromUtf8(kNames[i]) + "     " + value) << "item " << i + 1;
    }
}

TEST(HeadPerimeterExport, FewerThanTwelveValuesWriteThosePresentAndMoreWriteTwelve) {
    const QStringList three = headperimeter::exportBlock({1.0f, 2.0f, 3.0f}, QTime(1, 2, 3)).split('\n', Qt::SkipEmptyParts);
    // Header, three items and the closing line; the third value, 3, is doubled to 6.
    ASSERT_EQ(three.size(), 5);
    EXPECT_EQ(three[3], QString::fromUtf8(kNames[2]) + "     6mm");
    EXPECT_EQ(three[4], QString(35, '-'));
    const QStringList many = headperimeter::exportBlock(std::vector<float>(15, 1.0f), QTime(1, 2, 3)).split('\n', Qt::SkipEmptyParts);
    // Still 14 lines for 15 values: the last three are dropped.
    EXPECT_EQ(many.size(), 14);
}

TEST(HeadPerimeterExport, TwoExportsAppendTheSameNumbersTwice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/kWD_Data.txt";
    const std::vector<float> values = {1.5f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(headperimeter::appendExport(path, values, QTime(10, 0, 0)));
    // The second call must add to the file; truncating it would leave one block instead of two.
    ASSERT_TRUE(headperimeter::appendExport(path, values, QTime(10, 0, 0)));
    const QString block = headperimeter::exportBlock(values, QTime(10, 0, 0));
    EXPECT_EQ(readAll(path), block + block);
    // The folder does not exist, so the export has to report failure.
    EXPECT_FALSE(headperimeter::appendExport(dir.path() + "/missing/kWD_Data.txt", values, QTime(10, 0, 0)));
}

TEST(HeadPerimeterValues, ClearingValueEmptiesAndEveryOtherValueIsStored) {
    morphBackends mb;
    // -9999 lies just above the clearing value -10000 and must be stored like the other negatives.
    for (double v : {3.5, 0.0, -2.0, -9999.0}) mb.kWDGetCrossDistance(v);
    EXPECT_EQ(mb.crossDistances, (std::vector<float>{3.5f, 0.0f, -2.0f, -9999.0f}));
    mb.kWDGetCrossDistance(-10000.0);
    EXPECT_TRUE(mb.crossDistances.empty());
    // Zero after a clear is stored as the first entry of a new list.
    mb.kWDGetCrossDistance(0.0);
    EXPECT_EQ(mb.crossDistances, std::vector<float>{0.0f});
}

TEST(HeadPerimeterValues, NamesInItemOrder) {
    morphBackends mb;
    // The names come from a fresh object, so they do not depend on measured values.
    const QStringList names = mb.toXmlModel();
    ASSERT_EQ(names.size(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(names[i], QString::fromUtf8(kNames[i])) << i;
}
