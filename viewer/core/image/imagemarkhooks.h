#pragma once
// The image marks that pictures leaving the program get (eye blur, watermark, client
// block), as the comparison backend provides them. Its owner installs the members once at
// start-up; an empty member means the mark is not available and is skipped by every
// producer (snapshots, captures, recordings).
//
// Pictures are 8-bit BGRA cv::Mats whose rows are the view's rows from the top (as read
// back from a framebuffer shown with row 0 at the top); the client blocks turn a picture
// into three channels (BGR).
#include "core/hooks/hooktable.h"
#include <functional>

#include <QString>

namespace cv {
class Mat;
}
class MeshOperationCls;

struct ImageMarkHooks {
    // Blurs the rectangles around the eyes of `model` as it is projected now (split
    // pictures: the later scan's rectangles lie in the right half).
    std::function<void(cv::Mat& picture, MeshOperationCls* model)> setMosaicOnEyes;
    // Makes the watermark picture of width × height (BGRA) with the user's labels.
    std::function<void(cv::Mat& watermark, int width, int height, const QString& labels)> preapareWaterMark;
    // picture := 0.9 × picture + 0.1 × watermark (same size and type).
    std::function<void(const cv::Mat& watermark, cv::Mat& picture)> setWaterMarkWeighted;
    // Converts the picture to BGR and writes the client block of the current scan at (8, 8)
    // / the blocks of the earlier (left) and the later (right) scan.
    std::function<void(cv::Mat& picture)> paintClientInfo;
    std::function<void(cv::Mat& picture)> paintTwoClientsInfo;
};

// The members by name (start-up reports the empty ones).
HOOK_TABLE(ImageMarkHooks,
    HOOK_PROVIDED(setMosaicOnEyes), HOOK_PROVIDED(preapareWaterMark), HOOK_PROVIDED(setWaterMarkWeighted),
    HOOK_PROVIDED(paintClientInfo), HOOK_PROVIDED(paintTwoClientsInfo));

ImageMarkHooks& imageMarkHooks();
