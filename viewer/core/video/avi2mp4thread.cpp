/*
 * Turns a finished recording into a smaller film with an external ffmpeg process and deletes the
 * recording once the film is there. On its own thread, run() picks the program, lets
 * convertRecordingToMp4 block until ffmpeg ends, and stores the outcome under resultMutex_, from
 * where result() hands out copies. An early return leaves the recording in place and the later
 * fields of the result at their defaults, so the result shows how far the job came.
 */
#include "avi2mp4thread.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <easylogging++.h>

#include "core/system/filepathfun.h"

QString shortFilmPath(const QString& input) {
    // "/m/a.mp4" becomes "/m/a_Short.mp4", while "/m/a.avi" becomes "/m/a.avi_Short.mp4".
    const int at = input.indexOf(QStringLiteral(".mp4"));
    return (at < 0 ? input : input.left(at)) + QStringLiteral("_Short.mp4");
}

QString ffmpegProgram() {
    const QString own = getAppRootDirPath() + QStringLiteral("/bin/ffmpeg/ffmpeg");
    const QFileInfo info(own);
    if (info.isFile() && info.isExecutable()) return own;
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

Mp4ConversionResult convertRecordingToMp4(const QString& input, const QString& program, int limitMs) {
    LOG(INFO) << "cur_file:\t" << input.toStdString();
    Mp4ConversionResult result;
    result.output = shortFilmPath(input);
    if (program.isEmpty()) {
        LOG(ERROR) << "convertRecordingToMp4: no ffmpeg found (installation bin/ffmpeg/ffmpeg or PATH); "
                   << "the recording stays at " << input.toStdString();
        return result;
    }
    QProcess ffmpeg;
    ffmpeg.setProgram(program);
    ffmpeg.setArguments({QStringLiteral("-i"), input, result.output});
    ffmpeg.setStandardInputFile(QProcess::nullDevice());
    // ffmpeg writes its messages to standard error; merged, they come back from readAll() below
    // for the error log.
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QIODevice::ReadOnly);
    result.started = ffmpeg.waitForStarted(30000);
    if (!result.started) {
        LOG(ERROR) << "convertRecordingToMp4: cannot start " << program.toStdString() << ": "
                   << ffmpeg.errorString().toStdString() << "; the recording stays";
        return result;
    }
    result.finished = ffmpeg.waitForFinished(limitMs);
    if (!result.finished) {
        LOG(ERROR) << "convertRecordingToMp4: ffmpeg did not end within " << limitMs
                   << " ms; stopped, the recording stays at " << input.toStdString();
        ffmpeg.kill();
        // Gives the killed process up to 5 s to end, so that the destructor of QProcess does not
        // find it still running.
        ffmpeg.waitForFinished(5000);
        return result;
    }
    // A crashed process has no usable exit code; -1 keeps ok() false and with it the recording.
    result.exitCode = ffmpeg.exitStatus() == QProcess::NormalExit ? ffmpeg.exitCode() : -1;
    const QFileInfo out(result.output);
    result.outputWritten = out.isFile() && out.size() > 0;
    if (result.ok()) {
        result.inputRemoved = QFile::remove(input);
    } else {
        const QByteArray tail = ffmpeg.readAll().right(600);
        LOG(ERROR) << "convertRecordingToMp4: ffmpeg exit code " << result.exitCode
                   << (result.outputWritten ? "" : ", no film written") << "; the recording stays at "
                   << input.toStdString() << "; ffmpeg said: " << tail.toStdString();
    }
    LOG(INFO) << "f.remove():\t" << (result.inputRemoved ? 1 : 0);
    return result;
}

avi2mp4Thread::avi2mp4Thread(std::string path, QString program, QObject* parent)
    : QThread(parent), path_(std::move(path)), program_(std::move(program)) {}

Mp4ConversionResult avi2mp4Thread::result() const {
    std::lock_guard<std::mutex> lock(resultMutex_);
    return result_;
}

void avi2mp4Thread::run() {
    const QString program = program_.isEmpty() ? ffmpegProgram() : program_;
    const Mp4ConversionResult r = convertRecordingToMp4(QString::fromLocal8Bit(path_.c_str()), program);
    // Locked only for the copy: held during the conversion, it would block result() for up to half
    // an hour.
    std::lock_guard<std::mutex> lock(resultMutex_);
    result_ = r;
}
