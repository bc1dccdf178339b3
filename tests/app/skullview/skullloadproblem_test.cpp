// The skull panel's "导入文件有误" says why: a jaw file the loader refuses is explained in the
// user's language (SkullPlugIn.loadProblem, which the panel shows under the message).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include "app/skull/skullbackends.h"
#include "core/system/languagessetting.h"
#include "app/main/singletons.h"

namespace {

// Offers the skull backend one unusable jaw file per case and expects loadMesh to return false and
// loadProblem to give the matching reason for the same URL. Both are invoked by name through Qt's
// meta-object system, so they must stay invokable with these signatures. The expected reasons pass
// through userMessageText, which keeps the comparison valid in whichever language is set.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(SkullLoadProblem, ARefusedJawFileIsExplained) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    writeFile(dir.path() + "/empty.obj", "");
    writeFile(dir.path() + "/notes.txt", "v 0 0 0\n");
    writeFile(dir.path() + "/garbage.stl", "solid x\nthis is no facet\n");
    writeFile(dir.path() + "/locked.ply", "ply\n");
    // An empty permission set takes read access from the owner too. The file has content, so being
    // empty cannot be the reason reported.
    QFile::setPermissions(dir.path() + "/locked.ply", QFileDevice::Permissions());
    QDir(dir.path()).mkdir("folder.obj");
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"missing.obj", "模型文件不存在"},     {"folder.obj", "模型路径是文件夹"},
        {"notes.txt", "不支持的模型文件类型"}, {"empty.obj", "文件是空的"},
        {"garbage.stl", "模型文件格式错误"},   {"locked.ply", "没有读取权限"},
    };
    SkullBackends* skull = getSkullBackends();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (QByteArray(c.file) == "locked.ply" && ::geteuid() == 0) continue;  // root reads any file
        const QUrl url = QUrl::fromLocalFile(dir.path() + "/" + c.file);
        // Starts as true so that a result that was never written back fails the check below.
        bool loaded = true;
        ASSERT_TRUE(QMetaObject::invokeMethod(skull, "loadMesh", Q_RETURN_ARG(bool, loaded), Q_ARG(int, 1), Q_ARG(QUrl, url)));
        EXPECT_FALSE(loaded);
        QString told;
        ASSERT_TRUE(QMetaObject::invokeMethod(skull, "loadProblem", Q_RETURN_ARG(QString, told), Q_ARG(QUrl, url)));
        EXPECT_EQ(told, userMessageText(c.reason));
        EXPECT_FALSE(told.isEmpty());
    }
}
