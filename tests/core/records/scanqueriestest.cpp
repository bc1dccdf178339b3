// The scan lists of the user interface: visibility, body-part family, collections.
#include <QDateTime>

#include "core/system/bodypartchoosebackends.h"
#include "core/database/counselortable.h"
#include "core/database/scanrecordqueries.h"
#include "recordstestutil.h"

using recordstest::DatabaseTest;
using recordstest::rawExec;

namespace {

// Newest-first dates with the given gaps (seconds between neighbours).
QVector<QDateTime> datesWithGaps(const std::vector<int>& gaps) {
    QDateTime t = QDateTime::fromString("2024-05-01 12:00:00", "yyyy-MM-dd hh:mm:ss");
    QVector<QDateTime> dates{t};
    // The assignment inside the stream keeps t running, so a gap counts from the previous date and
    // not from the first: gaps {60, 60} give 12:00, 11:59 and 11:58. A list of n gaps gives n + 1
    // dates, and a negative gap makes the next date later.
    for (int g : gaps) dates << (t = t.addSecs(-g));
    return dates;
}

// Wraps ints as QVariants so that expected positions compare directly with what the collection
// functions return. The comparison is ordered, so the direction of the walk is tested too.
QVariantList ints(std::initializer_list<int> v) {
    QVariantList list;
    for (int i : v) list << i;
    return list;
}

// One row of the table below. The expected list starts with the current position, goes on to the
// older scans in rising order and then to the newer ones in falling order.
struct CollectionCase {
    const char* name;
    std::vector<int> gaps;  // n - 1 gaps for n scans
    int current;
    QVariantList expected;
};

}  // namespace

// The collection grows from the current scan, first towards older dates and then towards newer
// ones, and each walk ends at the first gap outside the limits.
TEST(ScanCollections, SplitsOnGapsOutsideThreeToHundredEightySeconds) {
    const std::vector<int> minute(9, 60);
    // Copies the base list before changing it, so one row's gaps do not leak into the next. Key k
    // is the gap between positions k and k + 1: {2, 181} parts 2 from 3, so the newer walk from 4
    // takes 3 and stops.
    auto with = [&](std::vector<std::pair<int, int>> changes) {
        std::vector<int> g = minute;
        for (auto [k, v] : changes) g[k] = v;
        return g;
    };
    // The limits are inclusive: 3 s and 180 s keep the walk going, 2 s and 181 s end it. List
    // length matters as well, since nine evenly spaced scans give nothing where ten give all of
    // them. A current position of 10 is one past the last index.
    const CollectionCase cases[] = {
        {"ten scans a minute apart", minute, 4, ints({4, 5, 6, 7, 8, 9, 3, 2, 1, 0})},
        {"nine scans a minute apart", std::vector<int>(8, 60), 4, {}},
        {"nine scans a second apart", std::vector<int>(8, 1), 4, {}},
        {"2 s gap after current", with({{4, 2}}), 4, ints({4, 3, 2, 1, 0})},
        {"181 s gap after current", with({{4, 181}}), 4, ints({4, 3, 2, 1, 0})},
        {"3 s and 180 s gaps", with({{4, 3}, {3, 180}}), 4, ints({4, 5, 6, 7, 8, 9, 3, 2, 1, 0})},
        {"181 s gap ends the newer walk", with({{2, 181}}), 4, ints({4, 5, 6, 7, 8, 9, 3})},
        {"a long gap ends the walk even if later pairs qualify", with({{6, 600}}), 4, ints({4, 5, 6, 3, 2, 1, 0})},
        {"current is the newest", minute, 0, ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {"current is the oldest", minute, 9, ints({9, 8, 7, 6, 5, 4, 3, 2, 1, 0})},
        {"current outside the list", minute, 10, {}},
        {"ascending order gives negative gaps", std::vector<int>(9, -60), 4, ints({4})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collectScanPositions(datesWithGaps(c.gaps), c.current), c.expected) << c.name;

    QVector<QDateTime> dates = datesWithGaps(minute);
    dates[6] = QDateTime();  // invalid date: gap 0 on both sides
    // The older walk takes 5 and stops at the pair 5 and 6, because 0 s is below the lower limit.
    // The newer walk does not touch position 6 and runs to 0.
    EXPECT_EQ(collectScanPositions(dates, 4), ints({4, 5, 3, 2, 1, 0}));
}

// Codes 0, 1, 5 and 7 belong to the face family and 2 to the chest. Codes 3, 4 and 8 belong to
// neither, while -1 and non-numeric text such as "abc" fall back to face.
TEST(ScanCollections, BodyFamilies) {
    const struct {
        const char* code;
        bool face, chest;
    } cases[] = {{"0", true, false}, {"1", true, false}, {"2", false, true}, {"3", false, false},
                 {"4", false, false}, {"5", true, false}, {"7", true, false}, {"8", false, false},
                 {"-1", true, false}, {"abc", true, false}, {"", true, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(scanBelongsToBodyFamily(c.code, true, false), c.face) << c.code;
        EXPECT_EQ(scanBelongsToBodyFamily(c.code, false, true), c.chest) << c.code;
        EXPECT_FALSE(scanBelongsToBodyFamily(c.code, false, false)) << c.code;  // hip
    }
}

class ScanListTest : public DatabaseTest {
protected:
    // The raw insert comes last because SQL refuses it unless the `dog` table already exists. The
    // two rows differ in their third column, '1' for boss and '0' for c1; the tests expect boss to
    // see other counselors' scans and c1 only their own.
    void SetUp() override {
        DatabaseTest::SetUp();
        CounselorTableOps::instance();
        ASSERT_TRUE(rawExec(dbFile, "insert into dog values('boss','Boss','1',''),('c1','Ann','0','')"));
    }
    // The ASSERT leaves only this helper on failure, not the calling test, though the test is
    // still marked as failed. The customer is fixed, so a context has to use "cust" to find these
    // scans.
    void addScan(const QString& id, const QString& counselor, const QString& date, const QString& body = "1") {
        ScanRecordTable scan;
        scan.setValue("id", id);
        scan.setValue("customerid", "cust");
        scan.setValue("counselorid", counselor);
        scan.setValue("createdate", date);
        scan.setValue("bodytype", body);
        scan.setValue("parent", "0");
        ASSERT_TRUE(ScanRecordTableOps::instance().insertRecord(scan));
    }
};

TEST_F(ScanListTest, VisibilityAndFamily) {
    addScan("s1", "c1", "2024-01-01 10:00:00", "1");
    addScan("s2", "c2", "2024-01-02 10:00:00", "0");
    addScan("s3", "c1", "2024-01-03 10:00:00", "2");
    addScan("s4", "c1", "2024-01-04 10:00:00", "4");
    ScanListContext context;
    context.customerId = "cust";

    context.userId = "boss";
    // The family flags are still at their defaults here, which select face: s1 (code 1) and s2
    // (code 0) pass, s3 (2) and s4 (4) do not. The last argument sets the order, true putting the
    // older scan first.
    EXPECT_EQ(listCustomerScanRecordValues(context, "id", true), (QStringList{"s1", "s2"}));
    EXPECT_EQ(listCustomerScanRecordValues(context, "id", false), (QStringList{"s2", "s1"}));
    context.userId = "c1";
    // Three of the scans belong to c1, but s3 and s4 fail the face filter, so both conditions must
    // hold at once.
    EXPECT_EQ(listCustomerScanRecordValues(context, "id", true), QStringList{"s1"});
    context.userId = "C1";  // case-sensitive, and no `dog` row: own scans only (none)
    EXPECT_TRUE(listCustomerScanRecordValues(context, "id", true).isEmpty());

    context.userId = "boss";
    context.isFaceType = false;
    context.isChestType = true;
    EXPECT_EQ(listCustomerScanRecordValues(context, "id", true), QStringList{"s3"});
    context.isChestType = false;  // hip
    EXPECT_TRUE(listCustomerScanRecordValues(context, "id", true).isEmpty());

    context.isFaceType = true;
    // An unknown column does not shorten the list: the two matching scans each yield a blank
    // value.
    EXPECT_EQ(listCustomerScanRecordValues(context, "no such column", true), (QStringList{"", ""}));
}

TEST_F(ScanListTest, CollectionOfTheOpenScan) {
    QDateTime t = QDateTime::fromString("2024-05-01 12:00:00", "yyyy-MM-dd hh:mm:ss");
    // Dates rise with i, so the oldest scan is inserted first. The full collection expected below
    // needs the list newest first; ascending dates would give negative gaps and leave position 4
    // alone.
    for (int i = 0; i < 10; ++i)
        addScan(QString("a_b_c_%1").arg(i), "c1", t.addSecs(60 * i).toString("yyyy-MM-dd hh:mm:ss"));
    ScanListContext context;
    context.customerId = "cust";
    context.userId = "boss";
    context.currentPosition = "4";
    EXPECT_EQ(getCurrentCustomerCollections(context, false), ints({4, 5, 6, 7, 8, 9, 3, 2, 1, 0}));
    context.currentPosition = "";
    EXPECT_EQ(getCurrentCustomerCollections(context, false), ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // This user has neither scans nor a `dog` row, so there is nothing to build a collection from.
    context.userId = "c2";  // sees none of them
    EXPECT_TRUE(getCurrentCustomerCollections(context, false).isEmpty());
}

TEST(ScanCollections, ContextTakesTheCurrentBodyPart) {
    // The reconstruction type is static state shared by the whole process, so it is put back at
    // the end. The checks are EXPECT and not ASSERT, so a failed one still lets the run reach the
    // restoring call.
    const int saved = BodyPartChooseBackends::qelReconType();
    BodyPartChooseBackends::setQelReconType(2);
    const ScanListContext chest = makeScanListContext("c", "u", "3");
    EXPECT_FALSE(chest.isFaceType);
    EXPECT_TRUE(chest.isChestType);
    EXPECT_EQ(chest.currentPosition, "3");
    BodyPartChooseBackends::setQelReconType(5);
    EXPECT_TRUE(makeScanListContext("c", "u", "").isFaceType);
    BodyPartChooseBackends::setQelReconType(saved);
}
