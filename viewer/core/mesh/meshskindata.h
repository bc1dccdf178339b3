#pragma once
// Working data of the skin and texture analysis kept with each mesh (MeshOperationCls::
// skinData). Empty by default; released with the mesh.
//
// Threads: the skin detection (GUI thread) and the blemish removal (render thread) both use
// the masks. Writers build new matrices and assign them under `mutex`; readers on another
// thread copy the matrix headers under it (a copy shares the pixels and keeps them alive).
// Nothing changes the pixels of a matrix once it is assigned here.
#include <opencv2/core.hpp>

#include <mutex>
#include <vector>

struct MeshSkinData {
    cv::Mat skinColorMat;   // CV_8UC1, texture size: 255 where the texture has skin colour
    cv::Mat textureBgrMat;  // CV_8UC3 copy of the texture
    cv::Mat skinRegionMat;  // CV_8UC1, texture size: the skin region mask
    std::vector<cv::Point2f> noseBridgePts;   // one per texture slot
    std::vector<cv::RotatedRect> faceEllipses; // one per texture slot (20-byte records)
    int blemishRemovals = 0;  // blemish removals counted on this model (M-face types)
    mutable std::mutex mutex;  // guards the members above across threads (see the header)
};
