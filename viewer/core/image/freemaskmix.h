#pragma once
// Adding a second painted stroke to the region mask of the view, or cutting it out.
//
// "freemask.bmp" carries the region in its red channel (2 of B, G, R); an adding
// "secondFreemask.bmp" carries its stroke in red, a cutting one in green (the canvas paints
// a cut stroke green). Both are 8-bit 3-channel pictures of the view's size.
#include <QString>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include <vector>

namespace freemaskmix {

// The mixed mask: channel 2 of `first` plus (isAdd) channel 2 of `second`, or minus
// channel 1 of `second`, saturating at 0 and 255; channels 0 and 1 of `first` kept. Empty
// when the pictures are not 3-channel 8-bit pictures of one size.
cv::Mat mix(const cv::Mat& first, const cv::Mat& second, bool isAdd);

// Mixes "<folder>/secondFreemask.bmp" into "<folder>/freemask.bmp" (a missing first mask
// becomes the second, or all black when cutting). False (logged, the first mask unchanged)
// when the second mask is missing or undecodable, the first exists but is undecodable, the
// sizes differ, or the write fails. The mask is replaced atomically (written beside it,
// then renamed).
bool mixFiles(const QString& folder, bool isAdd);

// The outline of the region of a mask (every non-zero pixel of channel 2 of a 3-channel
// picture): each contour (list retrieval, simple chain approximation) with its first point
// repeated at its end, the contours one after another. Pixels, x right, y down. Empty when
// the region is empty or the picture is not 3-channel 8-bit.
std::vector<cv::Point> outline(const cv::Mat& mask);

// The outline of "<folder>/freemask.bmp"; empty (logged) when the file is missing or
// cannot be read.
std::vector<cv::Point> outlineFile(const QString& folder);

// Writes `picture` as a BMP to `path` atomically. False (logged) on failure.
bool writeBmpAtomically(const cv::Mat& picture, const QString& path);

}  // namespace freemaskmix
