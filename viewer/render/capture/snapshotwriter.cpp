/*
 * Runs one snapshot from start to end on the calling thread: folder, frame, watermark, guide
 * lines, PNG encoding, file write. A required step that fails logs its reason and returns false,
 * so nothing after it runs. Callbacks set in `sources` take precedence over the program's own
 * view, settings and camera. Watermark and lines are painted into one pixel buffer shared by Qt
 * and OpenCV, which is then encoded.
 */
#include "snapshotwriter.h"
#include "core/system/logpath.h"

#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <easylogging++.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <exception>
#include <tuple>
#include <vector>

#include "core/system/atomicfilewrite.h"
#include "core/system/languagessetting.h"
#include "render/scene/camera.h"
#include "render/scene/modelfborender.h"

QString snapshotWriter::fileNameAt(const QDateTime& time) {
    // Dashes separate the time parts because Windows forbids colons in file names; hh without an
    // AM/PM mark runs from 00 to 23.
    return QStringLiteral("image_") + time.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss")) + QStringLiteral(".png");
}

void snapshotWriter::drawGuideLines(cv::Mat& bgra, int mode, float w, float h) {
    if (mode != 1 && mode != 2) return;
    const int bottom = static_cast<int>(h);
    // x is truncated after scaling: w = 801 puts this line at 801 and the mode 2 line at
    // int(1201.5) = 1201. OpenCV clips whatever falls outside the picture.
    cv::line(bgra, cv::Point(static_cast<int>(w), 0), cv::Point(static_cast<int>(w), bottom),
             cv::Scalar(255, 0, 0, 255), 1, cv::LINE_8, 0);
    if (mode == 2)
        cv::line(bgra, cv::Point(static_cast<int>(w * 1.5f), 0), cv::Point(static_cast<int>(w * 1.5f), bottom),
                 cv::Scalar(80, 0, 0, 255), 1, cv::LINE_8, 0);
}

bool snapshotWriter::saveSnapshot(QString* path) {
    const QString folder = sources.folder
                               ? sources.folder()
                               : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                                     QStringLiteral("/Snapshot/");
    // Made before the frame is requested, so an unusable folder fails without the wait for a
    // frame.
    if (!makeOwnerOnlyPath(folder)) {
        LOG(ERROR) << "saveSnapshot: cannot create the folder " << logPathStr(folder);
        return false;
    }
    const QString file = QDir(folder).filePath(fileNameAt(QDateTime::currentDateTime()));

    QImage frame;
    if (sources.grabFrame) {
        frame = sources.grabFrame();
    } else if (ModelFboRender* view = viewRenderer.load()) {
        frame = view->getSnapshot();
    } else {
        // No return here: frame stays null and the check below ends the call.
        LOG(ERROR) << "saveSnapshot: there is no 3D view";
    }
    if (frame.isNull()) {
        LOG(ERROR) << "saveSnapshot: no frame of the view was received; nothing written";
        return false;
    }

    LanguagesSetting settings;
    const QString labels = sources.watermarkLabels ? sources.watermarkLabels() : settings.getWaterMarkLebels();
    if (sources.prepareWatermark) sources.prepareWatermark(frame.width(), frame.height(), labels);

    // B, G, R, A bytes in memory on a little-endian machine.
    QImage pixels = frame.convertToFormat(QImage::Format_ARGB32);
    // The Mat borrows the QImage's memory and row stride, so drawing on it changes pixels
    // directly; pixels must outlive mat.
    cv::Mat mat(pixels.height(), pixels.width(), CV_8UC4, pixels.bits(), static_cast<size_t>(pixels.bytesPerLine()));
    const bool watermark = sources.watermarkOn ? sources.watermarkOn() : settings.getWaterMarkFlag();
    if (watermark && sources.blendWatermark) sources.blendWatermark(mat);

    float w = 0.0f, h = 0.0f;
    if (sources.viewportSize) {
        std::tie(w, h) = sources.viewportSize();
    } else {
        w = getCamera()->width;
        h = getCamera()->height;
    }
    drawGuideLines(mat, lineMode, w, h);

    std::vector<uchar> encoded;
    try {
        // A false return and an exception both end as an empty vector, tested once below.
        if (!cv::imencode(".png", mat, encoded)) encoded.clear();
    } catch (const std::exception& e) {
        LOG(ERROR) << "saveSnapshot: PNG encoding failed: " << e.what();
        encoded.clear();
    }
    if (encoded.empty()) {
        LOG(ERROR) << "saveSnapshot: the picture could not be encoded as PNG; nothing written";
        return false;
    }
    QString error;
    if (!writeFileAtomically(file, QByteArray(reinterpret_cast<const char*>(encoded.data()),
                                              static_cast<int>(encoded.size())),
                             &error)) {
        LOG(ERROR) << "saveSnapshot: cannot write " << logPathStr(file) << ": " << error.toStdString();
        return false;
    }
    LOG(INFO) << "snapshot written: " << logPathStr(file);
    if (path) *path = file;
    return true;
}
