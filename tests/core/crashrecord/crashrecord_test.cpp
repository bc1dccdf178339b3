#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/backup/crashrecord.h"

TEST(CrashRecord, LayoutAndRoundTrip) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/.dat").toStdString();
    ASSERT_TRUE(writeCrashRecordFile(path, "D:/d/ClientModel/C001/", "a_b_c_20230101090000"));
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    ASSERT_EQ(bytes.size(), 12 + 22 + 5 + 20);
    const unsigned char expectedHeader[12] = {22, 0, 0, 0, 5, 0, 0, 0, 20, 0, 0, 0};
    EXPECT_EQ(bytes.left(12), QByteArray(reinterpret_cast<const char*>(expectedHeader), 12));
    EXPECT_EQ(bytes.mid(34, 5), QByteArray("orvex"));

    std::string folder, id;
    ASSERT_TRUE(readCrashRecordFile(path, folder, id));
    EXPECT_EQ(folder, "D:/d/ClientModel/C001/");
    EXPECT_EQ(id, "a_b_c_20230101090000");
}

TEST(CrashRecord, BadFilesLeaveOutputsUnchanged) {
    QTemporaryDir dir;
    std::string folder = "keep", id = "keep";
    EXPECT_FALSE(readCrashRecordFile((dir.path() + "/missing").toStdString(), folder, id));

    // A header length above a field's limit (folder 4095, marker and id 255 bytes) makes the
    // record invalid instead of overrunning.
    const unsigned char headers[][12] = {{0, 0x10, 0, 0, 5, 0, 0, 0, 3, 0, 0, 0},
                                         {3, 0, 0, 0, 0, 1, 0, 0, 3, 0, 0, 0},
                                         {3, 0, 0, 0, 5, 0, 0, 0, 0, 1, 0, 0},
                                         {0xff, 0xff, 0xff, 0xff, 5, 0, 0, 0, 3, 0, 0, 0}};
    for (const auto& header : headers) {
        const QString bad = dir.path() + "/bad";
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char*>(header), 12);
        f.write(QByteArray(5000, 'x'));
        f.close();
        EXPECT_FALSE(readCrashRecordFile(bad.toStdString(), folder, id));
        EXPECT_EQ(folder, "keep");
        EXPECT_EQ(id, "keep");
    }
}

// A record of an earlier version (folders of at most 255 bytes), byte for byte, reads back.
TEST(CrashRecord, RecordsOfEarlierVersionsAreRead) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/.dat";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string oldFolder = "/home/u/Documents/ORVEX/ClientModel/C001/" + std::string(200, 'q') + "/";
    const unsigned char header[12] = {static_cast<unsigned char>(oldFolder.size()), 0, 0, 0, 5, 0, 0, 0, 20, 0, 0, 0};
    f.write(reinterpret_cast<const char*>(header), 12);
    f.write(oldFolder.data(), qint64(oldFolder.size()));
    f.write("orvex");
    f.write("a_b_c_20230101090000");
    f.close();
    ASSERT_LE(oldFolder.size(), 255u);
    std::string folder, id;
    ASSERT_TRUE(readCrashRecordFile(path.toStdString(), folder, id));
    EXPECT_EQ(folder, oldFolder);
    EXPECT_EQ(id, "a_b_c_20230101090000");
}

TEST(CrashRecord, TruncatedBodyYieldsWhatWasRead) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/short";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const unsigned char header[12] = {10, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0, 0};
    f.write(reinterpret_cast<const char*>(header), 12);
    f.write("abc");
    f.close();
    std::string folder, id = "x";
    ASSERT_TRUE(readCrashRecordFile(path.toStdString(), folder, id));
    EXPECT_EQ(folder, "abc");
    EXPECT_EQ(id, "");
}

// The writer refuses what the reader would refuse: a record is written only when its folder
// and id fit, so that every record on disk can be read back. A folder holds any path the
// system can open (4095 bytes), an id any file name (255 bytes).
TEST(CrashRecord, FieldsTooLongForTheReaderAreRefusedAtWriteTime) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/.dat").toStdString();
    const std::string longest(255, 'f');
    const struct {
        std::string folder, id;
        bool written;
    } cases[] = {
        {longest, "a_b_c_20230101090000", true},
        {"/d/", std::string(255, 'i'), true},
        {"/data/" + std::string(294, 'x') + "/", "a_b_c_20230101090000", true},  // a 300-byte folder
        {"/" + std::string(4093, 'x') + "/", "a_b_c_20230101090000", true},      // 4095 bytes
        {"/" + std::string(4094, 'x') + "/", "a_b_c_20230101090000", false},     // 4096 bytes
        {"/d/", std::string(256, 'i'), false},
        {std::string(300, 'x').replace(100, 1, 1, '\0'), "id", true},  // cut at the zero byte: 100 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.size());
        QFile::remove(QString::fromStdString(path));
        EXPECT_EQ(crashRecordFieldsFit(c.folder, c.id), c.written);
        EXPECT_EQ(writeCrashRecordFile(path, c.folder, c.id), c.written);
        std::string folder, id;
        EXPECT_EQ(readCrashRecordFile(path, folder, id), c.written);  // refused: no file at all
        if (c.written) {
            EXPECT_EQ(folder, c.folder.c_str());
            EXPECT_EQ(id, c.id);
        }
    }
}
