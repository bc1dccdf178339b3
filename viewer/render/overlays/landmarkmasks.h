#pragma once
// Region masks from the projected landmarks of a model (core/landmarks/landmarkmaskpolygons.h): the
// current model is put into the mask's view (the camera reset with it), the landmarks of
// `model` are projected with its model matrix and the camera, and the polygons filled into a
// W × H image (the camera's viewport size). The current model stays in that view.
//
// Landmark k: vertex fmi[k] of the current model, its position taken from `model`.
// The view and camera change under the render scene's drawing hold, so a frame never draws
// half of it. Callable from the GUI thread or a worker thread (no GL call). An empty matrix
// (logged) without a model, landmarks or view size, or when the hold times out. A worker
// that chose `model` under the drawing hold calls this before it lets the hold go (the hold is
// recursive), so that the model cannot be closed in between.
#include <opencv2/core.hpp>

#include "core/landmarks/landmarkmaskpolygons.h"

class MeshOperationCls;
class renderHubs;

// The mask of `kind` with the current model and drawing hold of `scene`.
cv::Mat landmarkMaskOf(LandmarkMask kind, MeshOperationCls* model, renderHubs* scene, const char* name = "landmark mask");

cv::Mat eyesMaskFromLandmarks(MeshOperationCls* model);
cv::Mat faceDiffMaskFromLandmarks(MeshOperationCls* model);
cv::Mat sideProfileMaskFromLandmarks(MeshOperationCls* model);
cv::Mat noseMaskFromLandmarks(MeshOperationCls* model);
