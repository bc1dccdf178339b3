// The names of the two scans over the comparison views: a scan's date stamp when its id ends
// in one, else its whole id (an imported mesh's id is its file name, whose last 14
// characters would read as a mangled date).
#include <gtest/gtest.h>

#include "app/comparison/comparisonjobs.h"

TEST(ComparisonScanNames, StampOrWholeId) {
    const struct {
        const char* id;
        const char* name;
    } cases[] = {
        {"K1_DEV1_C1_20240301100000", "20240301100000"},
        {"head_scan2_20261217130000", "20261217130000"},
        {"20240301100000", "20240301100000"},
        {"head_scan2.obj", "head_scan2.obj"},
        {"scan.obj", "scan.obj"},
        {"K1_DEV1_C1_2024030110000x", "K1_DEV1_C1_2024030110000x"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(scanNameOf(QString::fromUtf8(c.id)), QString::fromUtf8(c.name)) << c.id;
    // Earlier scan first.
    EXPECT_EQ(pairNames("K1_20240302100000", "head_scan2.obj", false),
              (QVariantList{QStringLiteral("head_scan2.obj"), QStringLiteral("20240302100000")}));
    EXPECT_EQ(pairNames("K1_20240302100000", "K1_20240301100000", true),
              (QVariantList{QStringLiteral("20240302100000"), QStringLiteral("20240301100000")}));
}
