#pragma once
// Conversion of a finished screen recording into the smaller film the user keeps:
// ffmpeg re-encodes "<name>.mp4" into "<name>_Short.mp4" beside it, and the recording is
// removed afterwards.
//
// ffmpeg is the installation's own (installation root + "/bin/ffmpeg/ffmpeg") or else the
// `ffmpeg` on PATH. It gets the argument list "-i", input, output and no standard input
// (an existing output file makes it ask on stdin: with stdin closed it gives up at once
// instead of waiting for ever). The recording is removed only when ffmpeg exited with 0 and
// the output file exists and is not empty; otherwise it stays, the only copy of the film.
#include <QString>
#include <QThread>

#include <mutex>
#include <string>

// input up to the first ".mp4" (case-sensitive; the whole input when absent) + "_Short.mp4".
QString shortFilmPath(const QString& input);

// The ffmpeg the conversion runs: installation root + "/bin/ffmpeg/ffmpeg" when that is an
// executable file, else `ffmpeg` found on PATH; empty when there is none.
QString ffmpegProgram();

struct Mp4ConversionResult {
    QString output;            // the film written (shortFilmPath of the input)
    bool started = false;      // ffmpeg could be started
    bool finished = false;     // it ended within the time limit (else it was killed)
    int exitCode = -1;
    bool outputWritten = false;  // output exists and is not empty
    bool inputRemoved = false;   // the recording was removed
    bool ok() const { return finished && exitCode == 0 && outputWritten; }
};

// Runs `program` "-i" input output and waits at most `limitMs`; removes input on success.
// Logs "cur_file:\t" + input first and "f.remove():\t" + 1 / 0 when ffmpeg finished.
Mp4ConversionResult convertRecordingToMp4(const QString& input, const QString& program,
                                          int limitMs = 30 * 60 * 1000);

// The conversion as a job of its own (started by videoWriter::convertToMp4; deletes itself
// when finished there). `program` empty: ffmpegProgram().
class avi2mp4Thread : public QThread {
    Q_OBJECT
public:
    explicit avi2mp4Thread(std::string path, QString program = QString(), QObject* parent = nullptr);
    // The result once the job has finished.
    Mp4ConversionResult result() const;

protected:
    void run() override;

private:
    std::string path_;
    QString program_;
    mutable std::mutex resultMutex_;
    Mp4ConversionResult result_;
};
