// What QML hands to the open route becomes a local model path, or is refused.
#include <gtest/gtest.h>

#include "core/records/modelpathrules.h"
#include "app/scan/openfilerules.h"

// Pins down, as tables of input and expected answer, the string rules for opening a model: which
// QML texts become a local path, which extensions are accepted, and which texture path belongs to
// a model. The rules are called on plain strings, and the listed files need not exist.
TEST(OpenRules, UrlsBecomeLocalPaths) {
    struct Case {
        const char* text;
        const char* path;  // nullptr: refused
    };
    const Case cases[] = {
        {"file:///home/scans/a.kiq", "/home/scans/a.kiq"},
        {"file:///home/scans/a%20b.kiq", "/home/scans/a b.kiq"},
        {"file:///home/scans/%E5%AE%A2%E6%88%B7.kiq", "/home/scans/客户.kiq"},
        {"file:///home/file:///x.kiq", "/home/file:///x.kiq"},
        {"/home/scans/a.kiq", "/home/scans/a.kiq"},
        {"/home/file:///a.kiq", "/home/file:///a.kiq"},
        {"scans/a.kiq", "scans/a.kiq"},
        {"D:/scans/a.kiq", "D:/scans/a.kiq"},
        {"http://example.com/a.kiq", nullptr},
        {"https://example.com/a.kiq", nullptr},
        {"qrc:/a.kiq", nullptr},
        {"file://server/share/a.kiq", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QmlFilePath p = localPathFromQml(QString::fromUtf8(c.text));
        if (!c.path) {
            EXPECT_FALSE(p.ok());
            // A refusal also leaves the path empty.
            EXPECT_TRUE(p.path.isEmpty());
            continue;
        }
        EXPECT_TRUE(p.ok()) << p.refusal.toStdString();
        EXPECT_EQ(p.path, QString::fromUtf8(c.path));
    }
}

TEST(OpenRules, OnlyTheModelExtensionOpens) {
    // The match is case-sensitive and looks at the end of the whole text: a folder named "x.kiq"
    // does not count, and a trailing space refuses.
    const std::pair<const char*, bool> cases[] = {
        {"/scans/a.kiq", true},      {"/scans/a.KIQ", false},     {"/scans/a.obj", false},
        {"/scans/a", false},         {"kiq", false},               {"/x.kiq/a.kiq", true},
        {"/x.kiq/a", false},         {"/scans/a.kiq.bak", false},  {".kiq", true},
        {"/scans/a.kiq ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasModelExtension(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST(OpenRules, TheImportedMeshFormatsOpenInAnyCase) {
    // Unlike the model extension, case is ignored here; "obj" without its dot is refused.
    const std::pair<const char*, bool> cases[] = {
        {"/scans/a.obj", true},  {"/scans/a.OBJ", true},     {"/scans/a.Stl", true},
        {"/scans/a.ply", true},  {"/scans/a.kiq", false},    {"/scans/a.obj.bak", false},
        {"/scans/a", false},     {"/x.obj/a.jpg", false},    {"obj", false},
    };
    for (const auto& c : cases) EXPECT_EQ(hasMeshExtension(QString::fromUtf8(c.first)), c.second) << c.first;
}

TEST(OpenRules, TextureBesideTheModel) {
    // The expected path is cut at the first ".kiq", even inside a folder name: "/x.kiq/a.kiq"
    // gives "/x.jpg". Without a lower-case ".kiq", ".jpg" is appended.
    const std::pair<const char*, const char*> cases[] = {
        {"/scans/a_b_c.kiq", "/scans/a_b_c.jpg"},
        {"/x.kiq/a.kiq", "/x.jpg"},
        {"/scans/a.KIQ", "/scans/a.KIQ.jpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(hubTexturePath(c.first), QString(c.second)) << c.first;
}
