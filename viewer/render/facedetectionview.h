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
    cv::Mat colour;    // CV_8UC3, BGR, camera width x height; background black
    cv::Mat coverage;  // CV_8UC1, 255 where the model was drawn, else 0
    QString error;     // why not ok
};

// Draws `model` with `mesh` (drawMesh, opaque) into a framebuffer of the camera's
// sub-view size and reads it back.
DetectionViewImages renderViewForDetection(meshRender& mesh, MeshOperationCls* model);
