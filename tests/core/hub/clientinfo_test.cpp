// Client and scan information of the model hub: database rows to fields, the customer
// block of the side file, the ini record, the scan lists and the time-stamp rules.
#include "hubtestutil.h"

#include "core/system/bodypartchoosebackends.h"
#include "core/system/filepathfun.h"
#include "core/database/scanrecordqueries.h"
#include "core/database/scanrecordtable.h"
#include "core/records/jsondocumentcls.h"
#include "core/records/jsonhubs.h"
#include "support/testsupport.h"

#include <QFile>
#include <QSettings>

using hubtest::HubTest;

namespace {

// The customer id doubles as the phone number: it names the folder under ClientModel and comes
// back as "tel" in the side file.
const QString kCustomer = QStringLiteral("13700000007");

// Seeds one customer with three original scans: two of the face family (body types "1" and "0")
// and one chest scan ("2"). The expected lists below are worked out from these rows, so a row
// added here shifts indexes in several tests.
class ClientInfoTest : public HubTest {
protected:
    void SetUp() override {
        // The base fixture comes first: customerFolder and the table inserts need the private data
        // folder and database it sets up.
        HubTest::SetUp();
        // The body-part code is static and outlives a test, so it is set here and put back in
        // TearDown.
        BodyPartChooseBackends::setQelReconType(1);
        folder = customerFolder(kCustomer);
        QDir().mkpath(folder);
        addCustomer(kCustomer, "Wang", "", "N-7", "2000-02-02", "X1");
        // Duty "1" lets a staff member see the scans of all counselors, while duty "0" limits the
        // list to their own.
        addStaff("boss", "Boss", "1");
        addStaff("c1", "Ann", "0");
        addStaff("c2", "Cid", "0");
        addScan({"S_1_c_20240501090000", kCustomer, "c1", "boss", "D", "2024-05-01 09:00:00", "1", "0"});
        addScan({"S_1_c_20240502090000", kCustomer, "c2", "boss", "D", "2024-05-02 09:00:00", "0", "0"});
        addScan({"S_1_c_20240503090000", kCustomer, "c1", "boss", "D", "2024-05-03 09:00:00", "2", "0"});  // chest
    }
    void TearDown() override {
        BodyPartChooseBackends::setQelReconType(1);
        HubTest::TearDown();
    }
    // Only writes the ini entry, so the tests call it before prepareModelInfo, which takes the
    // user from there.
    void signIn(const QString& userId) { writeConfigIniValue("cms_state", "userId", userId); }

    QString folder;
    jsonHubs hub;
};

// Form 0 returns the stored text and form 1 the database form. "2024-05-01 09:08:07" is stored as
// the 14 digits 20240501090807 and turned back on request. Text that is no date is stored
// unchanged and has an empty form 1.
TEST_F(ClientInfoTest, CreateDateIsStoredAsTimeStamp) {
    struct Case {
        QString in, stored, dbForm;
    };
    const Case cases[] = {
        {"2024-05-01 09:08:07", "20240501090807", "2024-05-01 09:08:07"},
        {"20240501090807", "20240501090807", "2024-05-01 09:08:07"},
        {"", "", ""},
        {"2024-13-45 99:99:99", "2024-13-45 99:99:99", ""},  // 19 characters but no date: kept, no other form
    };
    for (const Case& c : cases) {
        hub.setCreateDate(c.in);
        EXPECT_EQ(hub.getCreateDate(0), c.stored) << c.in.toStdString();
        EXPECT_EQ(hub.getCreateDate(1), c.dbForm) << c.in.toStdString();
        // A form number the getter does not know gives an empty text, even with a date set.
        EXPECT_EQ(hub.getCreateDate(7), "");
    }
}

// The customer row has an empty gender. Preparing the scan must fill the hub's field and the
// ClientInfo block of the side file with the same value, so both are read.
TEST_F(ClientInfoTest, EmptyGenderIsWrittenAsFemale) {
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240501090000"));
    EXPECT_EQ(hub.getModelGender(), QStringLiteral("女"));
    EXPECT_EQ(JsonDocumentCls::instance().getSubValue(hub.getJsonPath(), "ClientInfo", "gender").toString(),
              QStringLiteral("女"));
    EXPECT_EQ(JsonDocumentCls::instance().getSubValue(hub.getJsonPath(), "ClientInfo", "tel").toString(), kCustomer);
    EXPECT_TRUE(hub.isMeshOriginal());
    // The name is looked up from the scan's doctorid "boss"; the counselor of this scan is Ann.
    EXPECT_EQ(hub.getDoctorName(), "Boss");
}

// White space goes from inside the text as well as from its ends: " a b\tc \n" becomes "abc".
TEST_F(ClientInfoTest, CmsStateLeavesWhiteSpaceOut) {
    hub.saveCmsState("cust", "arch", " a b\tc \n");
    QSettings ini(configIniFilePath(), QSettings::IniFormat);
    EXPECT_EQ(ini.value("cms_state/customerId").toString(), "cust");
    EXPECT_EQ(ini.value("cms_state/archiveId").toString(), "arch");
    EXPECT_EQ(ini.value("cms_state/selectStr").toString(), "abc");
    EXPECT_TRUE(configIniFilePath().endsWith("/orvexConfig.ini"));
}

TEST_F(ClientInfoTest, ScanListFollowsTheSignedInUser) {
    addScan({"S_1_c_20240504090000", kCustomer, "", "boss", "D", "2024-05-04 09:00:00", "1", "0"});  // no counselor
    struct Case {
        const char* user;
        QJsonArray expected;  // face family, newest first
    };
    // The chest scan of 05-03 is missing from each list. It belongs to c1, so c1 is left with
    // 05-01 only, and the scan without a counselor is not shown to c1 either.
    const Case cases[] = {
        {"", {"S_1_c_20240504090000"}},  // nobody: the empty id sees only scans without a counselor
        {"boss", {"S_1_c_20240504090000", "S_1_c_20240502090000", "S_1_c_20240501090000"}},  // duty "1": all
        {"c1", {"S_1_c_20240501090000"}},  // a counselor: own scans
    };
    for (const Case& c : cases) {
        signIn(c.user);
        // Prepared again for each user, so that the list is built for the one just signed in.
        ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240501090000"));
        EXPECT_EQ(hub.getUserId(), c.user);
        EXPECT_EQ(hub.getModelIdList(), c.expected) << c.user;
        // The positions the scan collections compute index the same list.
        QJsonArray listed;
        // With false as the last argument the ids come newest first, the order the hub's list has
        // here.
        for (const QString& id : listCustomerScanRecordValues(makeScanListContext(kCustomer, c.user, QString()),
                                                              QStringLiteral("id"), false))
            listed.append(id);
        EXPECT_EQ(hub.getModelIdList(), listed) << c.user;
        EXPECT_EQ(hub.getUserDuty(), QString(c.user) == "boss" ? "1" : (QString(c.user).isEmpty() ? "" : "0"));
        // The doctor of the opened scan is "boss" in each case, yet the result changes with the
        // user: this duty is that of the signed-in person, not of the scan's doctor.
        EXPECT_EQ(hub.getDoctorDuty(), hub.getUserDuty());
    }
    signIn("boss");
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240501090000"));
    // True turns the list to oldest first. The open scan of 05-01 moves from index 2 to index 0,
    // and the current index has to follow.
    hub.updateModelIdList(true);
    EXPECT_EQ(hub.getModelIdList(),
              (QJsonArray{"S_1_c_20240501090000", "S_1_c_20240502090000", "S_1_c_20240504090000"}));
    EXPECT_EQ(hub.getCurrentModelIndex(), "0");
}

TEST_F(ClientInfoTest, ListTextsWithTagsAndNotes) {
    addTag("t1", "Nose & <lip>");
    // A tag with an empty name must leave no gap: three tags are linked, but the text reads "Nose
    // & <lip>, Chin" with a single separator.
    addTag("t2", "");
    addTag("t3", "Chin");
    linkTag("S_1_c_20240502090000", "t1");
    linkTag("S_1_c_20240502090000", "t2");
    linkTag("S_1_c_20240502090000", "t3");
    JsonDocumentCls::instance().setValue(folder + "S_1_c_20240502090000.json", "DoctorNote", "a < b & c");
    signIn("boss");
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240502090000"));
    EXPECT_EQ(hub.getCurrentModelIndex(), "0");
    // The ind values count from 1, while getCurrentModelIndex counts from 0. Id is the last field
    // of the scan id, and names are escaped for XML.
    EXPECT_EQ(hub.getMeshListXml(),
              "<channel>\n"
              "<item>\n<ind>1</ind>\n<Id>20240502090000</Id>\n<Tags>Nose &amp; &lt;lip&gt;, Chin</Tags>\n</item>\n"
              "<item>\n<ind>2</ind>\n<Id>20240501090000</Id>\n<Tags></Tags>\n</item>\n"
              "</channel>\n");
    EXPECT_EQ(hub.getNotePageListXml(),
              "<channel>\n"
              "<item>\n<ind>1</ind>\n<Note>a &lt; b &amp; c</Note>\n</item>\n"
              "<item>\n<ind>2</ind>\n<Note></Note>\n</item>\n"
              "</channel>\n");
    // The plain getter returns the note unescaped; only the XML list escapes it.
    EXPECT_EQ(hub.getDoctorNote(), "a < b & c");
    EXPECT_EQ(hub.getDoctorNoteById("S_1_c_20240501090000"), "");
}

// The setter writes text, but the getter must also accept a JSON number, and it falls back to 0
// for text that is no number.
TEST_F(ClientInfoTest, FrontViewValueIsStoredAsText) {
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240501090000"));
    hub.setFrontViewXAxis(1.25f);
    const QVariant stored = JsonDocumentCls::instance().getVariant(hub.getJsonPath(), "FrontViewXAxis");
    EXPECT_EQ(stored.type(), QVariant::String);
    EXPECT_EQ(stored.toString(), "1.25");
    hub.setFrontViewXAxis(1e-7f);
    EXPECT_EQ(JsonDocumentCls::instance().getVariant(hub.getJsonPath(), "FrontViewXAxis").toString(), "1e-07");
    JsonDocumentCls::instance().setValue(hub.getJsonPath(), "FrontViewXAxis", 2.5);
    EXPECT_FLOAT_EQ(hub.getFrontViewXAxis(), 2.5f);
    JsonDocumentCls::instance().setValue(hub.getJsonPath(), "FrontViewXAxis", "tilted");
    EXPECT_FLOAT_EQ(hub.getFrontViewXAxis(), 0.0f);
}

// The scan of 05-04 is the newest, but its parent is another scan, so it is passed over. The
// result is the chest scan of 05-03 although the body-part code is 1: the face family does not
// narrow this search.
TEST_F(ClientInfoTest, OriginalScanForRealTimeComparison) {
    addScan({"S_1_c_20240504090000", kCustomer, "c1", "boss", "D", "2024-05-04 09:00:00", "1", "S_1_c_20240501090000"});
    QString customer = kCustomer;
    ScanRecordTable found;
    ASSERT_TRUE(hub.prepareModelInfoByPhoneNumforRT(customer, found));
    EXPECT_EQ(found.value("id"), "S_1_c_20240503090000");  // newest with parent "0"
    QString nobody = "10000000000";
    testsupport::LogCapture log;
    EXPECT_FALSE(hub.prepareModelInfoByPhoneNumforRT(nobody, found));
    EXPECT_TRUE(log.contains("no original Mesh!"));
}

TEST_F(ClientInfoTest, PathsAndAgeTests) {
    signIn("boss");
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240501090000"));
    EXPECT_EQ(hub.getKIQpathbyIndex(0), folder + "S_1_c_20240502090000.kiq");
    EXPECT_EQ(hub.getKIQpathbyId("S_1_c_20240501090000"), folder + "S_1_c_20240501090000.kiq");
    // The list for "boss" has two entries, so index 5 lies past its end and gives an empty path.
    EXPECT_EQ(hub.getKIQpathbyIndex(5), "");
    EXPECT_EQ(hub.getAgencyLogoPath(), dataDir() + "/AgencyLogo.png");
    EXPECT_EQ(hub.getLogoWatermarkPath(), dataDir() + "/logowatermark.png");

    testsupport::LogCapture log;
    EXPECT_FALSE(hub.isJSMEarlierThanIndexModel("0"));  // no file yet
    EXPECT_TRUE(log.contains("is not a file"));
    addModelFiles(folder, "S_1_c_20240502090000");
    // Index 0 is the scan of 05-02 and the open one is of 05-01. Only the indexed scan has been
    // given its files so far, so the answer does not need those of the open scan.
    EXPECT_TRUE(hub.isJSMEarlierThanIndexModel("0"));
    addModelFiles(folder, "S_1_c_20240501090000");
    EXPECT_FALSE(hub.isJSMEarlierThanIndexModel("1"));  // the same scan is not earlier
}

}  // namespace

// A mesh file saved as a scan: its row keeps the file name as parent and its id has fewer
// fields than a scan of the device. The list shows its date, and the file names the newest
// scan it was saved as.
TEST_F(ClientInfoTest, SavedImportsShowTheirDateAndAreFoundByTheirFile) {
    // Both rows have no counselor and share one parent file, so they differ only in their date.
    addScan({"head_scan2_20240505090000", kCustomer, "", "boss", "000000000000", "2024-05-05 09:00:00", "1",
             "head_scan2.obj"});
    addScan({"head_scan2_20240506090000", kCustomer, "", "boss", "000000000000", "2024-05-06 09:00:00", "1",
             "head_scan2.obj"});
    signIn("boss");
    ASSERT_TRUE(hub.prepareModelInfo(folder, "S_1_c_20240502090000"));
    const QString xml = hub.getMeshListXml();
    for (const char* date : {"<Id>20240506090000</Id>", "<Id>20240505090000</Id>", "<Id>20240502090000</Id>"})
        EXPECT_TRUE(xml.contains(date)) << date << " in\n" << xml.toStdString();
    EXPECT_EQ(hub.openScanRowId(), "S_1_c_20240502090000") << "a scan is its own row";
    const ScanListContext context = makeScanListContext(kCustomer, "boss", QString());
    // Two rows match the file name, and the later one, of 05-06, wins.
    EXPECT_EQ(savedScanOfImport(context, "head_scan2.obj"), "head_scan2_20240506090000") << "the newest save";
    EXPECT_EQ(savedScanOfImport(context, "head_scan3.obj"), "");
    // An empty file name matches no row, rather than some scan at random.
    EXPECT_EQ(savedScanOfImport(context, ""), "");
    signIn("c1");  // a counselor does not see scans of others
    EXPECT_EQ(savedScanOfImport(makeScanListContext(kCustomer, "c1", QString()), "head_scan2.obj"), "");
}
