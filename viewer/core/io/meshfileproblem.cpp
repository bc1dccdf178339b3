/*
 * Tests a path in a fixed order, where the first failed test picks the message key, then looks up
 * that key's text.
 */
#include "meshfileproblem.h"

#include <QFile>
#include <QFileInfo>

#include "core/system/languagessetting.h"

QString meshFileProblemText(const QString& path) {
    const QFileInfo info(path);
    // Kept when every test below passes, which leaves the content as the cause.
    const char* key = "模型文件格式错误";
    if (path.isEmpty() || !info.exists()) {
        key = "模型文件不存在";
    } else if (info.isDir()) {
        key = "模型路径是文件夹";
    } else if (const QString suffix = info.suffix().toLower();
               suffix != QLatin1String("obj") && suffix != QLatin1String("stl") && suffix != QLatin1String("ply")) {
        key = "不支持的模型文件类型";
    } else if (QFile file(path); !file.open(QIODevice::ReadOnly)) {
        key = "没有读取权限";
    } else if (info.size() == 0) {
        key = "文件是空的";
    }
    return userMessageText(key);
}
