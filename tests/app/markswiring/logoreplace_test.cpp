// The report logo is replaced in one step through the settings panel's route (the comparison
// backend's copyImgFile2LocalForWaterMark): the folder never sees the old logo deleted, only
// the new one renamed onto it, so a kill at any moment leaves a logo.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <unistd.h>

#include "core/system/execontrol.h"
#include "core/records/jsonhubs.h"
#include "app/comparison/contrastanalysis.h"
#include "app/main/singletons.h"
#include "support/testsupport.h"

namespace {

// The events of inotify descriptor `fd` so far: (mask, file name).
std::vector<std::pair<std::uint32_t, std::string>> folderEvents(int fd) {
    std::vector<std::pair<std::uint32_t, std::string>> events;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            events.emplace_back(e->mask, e->len ? std::string(e->name) : std::string());
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
    return events;
}

}  // namespace

TEST(LogoReplace, TheOldLogoStaysUntilTheNewOneTakesItsPlace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    testsupport::clearSettings();
    ExeControl::writeAppSettingValue("dataStorageDirectory", dir.path() + "/data");
    const QString target = jsonHubs::getInstance()->getLogoWatermarkPath();
    const QString name = QFileInfo(target).fileName();
    QImage red(8, 8, QImage::Format_RGB32), blue(16, 16, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QString first = dir.path() + "/first.png", second = dir.path() + "/second logo.png";
    ASSERT_TRUE(red.save(first) && blue.save(second));

    getContrastAnalysis()->copyImgFile2LocalForWaterMark(first);
    ASSERT_EQ(QImage(target).size(), QSize(8, 8));

    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                                  IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE),
              0);
    getContrastAnalysis()->copyImgFile2LocalForWaterMark(QUrl::fromLocalFile(second).toString());
    const auto events = folderEvents(fd);
    ::close(fd);
    bool replaced = false;
    for (const auto& [mask, file] : events) {
        if (file != name.toStdString()) continue;
        EXPECT_FALSE(mask & (IN_DELETE | IN_MOVED_FROM)) << "the old logo went before the new one was in place";
        if (mask & IN_MOVED_TO) replaced = true;
    }
    EXPECT_TRUE(replaced) << "the new logo was not renamed onto the old one";
    EXPECT_EQ(QImage(target).size(), QSize(16, 16));

    // A file that is no picture changes nothing.
    QFile notAPicture(dir.path() + "/notes.png");
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("not a picture");
    notAPicture.close();
    getContrastAnalysis()->copyImgFile2LocalForWaterMark(notAPicture.fileName());
    EXPECT_EQ(QImage(target).size(), QSize(16, 16));
    testsupport::clearSettings();
}
