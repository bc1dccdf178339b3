#pragma once
// The snapshot of the 3D view: what the view shows, at its framebuffer size, as a PNG file
// "image_<yyyy-MM-dd hh-mm-ss>.png" in the "Snapshot" folder on the Desktop, with the
// watermark when that option is on and with the separator lines the QML overlay shows over
// a multi-view layout (guide-line mode).
//
// The frame comes from the view renderer (ModelFboRender::getSnapshot), which waits, within
// a time limit, until a frame drawn after the request has been copied. A snapshot that got
// no frame, or whose file could not be written, is reported as a failure and no file is
// left behind: success means the file is on disk.
//
// GUI thread (it blocks while it waits for the frame).
#include <QImage>
#include <QString>

#include <functional>
#include <utility>

class QDateTime;

namespace cv {
class Mat;
}

// What the writer needs of the view, the settings and the comparison backend. Empty
// members fall back to the defaults given.
struct SnapshotSources {
    // The frame (default: the view renderer's getSnapshot; null image when none answered).
    std::function<QImage()> grabFrame;
    // The camera's sub-view width and height in pixels (default: the camera's).
    std::function<std::pair<float, float>()> viewportSize;
    // Watermark option "isWaterMark" and its labels "waterMarkLebels" (default: settings).
    std::function<bool()> watermarkOn;
    std::function<QString()> watermarkLabels;
    // Prepares the watermark image for pictures of width × height with the labels, and
    // blends it into a BGRA picture (picture × 0.9 + watermark × 0.1). Default: none (the
    // comparison backend installs them).
    std::function<void(int width, int height, const QString& labels)> prepareWatermark;
    std::function<void(cv::Mat& bgra)> blendWatermark;
    // The folder the file goes to (default: the Desktop location + "/Snapshot/").
    std::function<QString()> folder;
};

class snapshotWriter {
public:
    QImage image;      // kept with the writer; not otherwise used
    int lineMode = 0;  // 0 none, 1 separator line, 2 separator and right-half centre line

    SnapshotSources sources;

    void setImageLine(int mode) { lineMode = mode; }

    // Writes the snapshot file. True only when the whole file was written; then `path`
    // (optional) receives its path. False, with the reason in the log, when no frame came
    // within the time limit, the folder cannot be made or the file cannot be written.
    bool saveSnapshot(QString* path = nullptr);

    // The file name for a time: "image_yyyy-MM-dd hh-mm-ss.png".
    static QString fileNameAt(const QDateTime& time);
    // Draws the guide lines of `mode` into a BGRA picture, x = int(w) (and int(1.5 w) for
    // mode 2) from row 0 to row int(h), one pixel wide: blue for the separator, dark blue
    // for the centre line, both opaque.
    static void drawGuideLines(cv::Mat& bgra, int mode, float w, float h);
};
