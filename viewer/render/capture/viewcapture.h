#pragma once
// The high-resolution capture of the 3D view: a 4096 × 2160 picture drawn offscreen (one
// scan, or the two scans of the split view side by side, the earlier on the left), with
// the eye blur and the watermark when those options are on, the customer's data, and a
// white separator line between the halves; written as a numbered PNG into the capture
// folder.
//
// File names: prefix = the customer's name reduced to one safe file-name component +
// the scan date (characters 1..8 of the last 14 of the scan id, "yyyyMMdd"); with n ≥ 1
// files of that prefix ("png") in the folder, "_" + n is appended, stepped on while that
// name is taken; then ".png". The PNG is written atomically (temporary file, rename).
//
// Render thread, GL context current (the task the view facade posts). The camera's
// viewport is set to the capture size for the drawing and restored (kept size and layout)
// on every path, and the framebuffer bound before is bound again.
#include <QString>

#include <memory>

#include <opencv2/core.hpp>

class QOpenGLFramebufferObject;
class meshRender;
class MeshOperationCls;

struct ViewCaptureParams {
    int width = 4096;   // whole picture, pixels
    int height = 2160;
    // The separator of a split picture, blue, green, red, alpha (the comparison captures
    // pass blue: 255, 0, 0, 0).
    cv::Scalar separator{255, 255, 255, 255};
};

// What the capture draws and marks (read on the GUI thread when it was asked for).
struct ViewCaptureRequest {
    QString folder;         // the capture folder (exists)
    QString prefix;         // file-name prefix (captureFilePrefix)
    QString path;           // not empty: the exact file to write (folder and prefix unused)
    bool mosaic = false;    // setting "isMosaic"
    bool watermark = false; // setting "isWaterMark"
    QString labels;         // setting "waterMarkLebels"
};

// The models and the renderer of the capture.
struct ViewCaptureScene {
    meshRender* mesh = nullptr;
    MeshOperationCls* current = nullptr;
    MeshOperationCls* second = nullptr;  // null: single capture even when split
    bool split = false;                  // the split view is shown
    bool currentEarlier = false;         // the current scan is the earlier one
};

struct ViewCaptureResult {
    bool ok = false;
    bool split = false;  // drawn as two halves
    QString path;        // the file written (when ok)
    QString error;       // why not (when not ok)
};

// The offscreen framebuffer of a series of captures (the six views): kept from one capture
// to the next of the same size instead of made for each picture. Render thread; destroyed
// there with the GL context current.
struct ViewCaptureTarget {
    ViewCaptureTarget();
    ~ViewCaptureTarget();
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
};

// Draws, marks and writes the capture. `picture` (optional) receives the written picture
// (BGR after the client block hooks or the plain conversion). `target` (optional): the
// framebuffer to draw into, kept there for the next capture; null: one made for this one.
ViewCaptureResult renderViewCapture(const ViewCaptureScene& scene, const ViewCaptureRequest& request,
                                    const ViewCaptureParams& params = {}, cv::Mat* picture = nullptr,
                                    ViewCaptureTarget* target = nullptr);

// The customer's name as one file-name component: path separators, control characters
// and characters Windows forbids (<>:"|?*) removed, leading dots and surrounding spaces
// dropped, at most 64 characters; "capture" when nothing is left.
QString safeFileNameComponent(const QString& name);
// The comparison captures: folder + "/Image_" + yyyyMMddhhmmss + ".png" for one split
// picture; for six, the folder folder + "/" + yyyyMMddhhmmss, or, when that exists already,
// the first free of that name + "_1", "_2", ... (made here; empty when it cannot be made),
// whose files are "Image_" + n + ".png".
QString splitCaptureFilePath(const QString& folder, const QString& stamp);
QString makeSixViewCaptureFolder(const QString& folder, const QString& stamp);
// safeFileNameComponent(clientName) + scanId.right(14).left(8).
QString captureFilePrefix(const QString& clientName, const QString& scanId);
// The first free name in `folder` for `prefix` (see above), as a full path.
QString nextCaptureFilePath(const QString& folder, const QString& prefix);
