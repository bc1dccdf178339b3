#pragma once
// The current view drawn offscreen for face detection: the model as the view shows it
// (same camera, same model matrix, the camera's sub-view size), read back as a colour
// picture and a coverage mask whose row y is window row y, as the pick requests read the
// view (image row 0 = the view's top edge).
//
// Render thread, GL context current. The camera's size and layout and the bound
// framebuffers are kept.
#include <QString>

#include <opencv2/core.hpp>

class meshRender;
class MeshOperationCls;

struct DetectionViewImages {
    bool ok = false;
    int scale = 1;     // colour pixels per view pixel along each axis
    cv::Mat colour;    // CV_8UC3, BGR, (scale x camera width) x (scale x camera height); background
                       // black; colour pixel (c, r) shows window point (c / scale, r / scale)
    cv::Mat coverage;  // CV_8UC1, camera width x height, 255 where the model was drawn, else 0
    QString error;     // why not ok
};

// Draws `model` with `mesh` (drawMesh, opaque; texture and lighting, no wireframe,
// whatever the view's options are) into a framebuffer of the camera's
// sub-view size times `scale` (1 to 8; finer detail for the detector, the same view) and
// reads it back. The coverage is taken at the view's own pixel centres.
DetectionViewImages renderViewForDetection(meshRender& mesh, MeshOperationCls* model, int scale = 1);
// The scale that keeps the larger side of a w x h view within `maxSide` pixels, at most 4.
int detectionViewScale(int w, int h, int maxSide = 4096);
