#pragma once
// Mask images of the free-area tools, without GL.
//
// A mask is an image of the view's size whose red channel is 255 inside the painted region
// (the clip pass counts a texel with red above 0.1 as inside). Rows are the view's rows as
// shown: row 0 at the top, which is framebuffer row 0 of the 3D view.
//
// keepDrawnHalf: a mask painted on one half of a split view becomes the half that holds the
// drawing (the left half when any of its pixels has red 255, else the right half).
//
// Agreement mask: where two registered scans, drawn in the same view, lie on each other.
// Inputs are two full-viewport read-backs of the pick pass, one per model, in read-back
// order (row 0 first): window depths (0 near .. 1 far, exactly 1 on the background) and
// heights in model units (the pick pass's second channel). A pixel takes part when neither
// model is background there and the two heights differ by at most `maxModelGap` model
// units; its window-depth difference is collected. T is the difference at index
// floor(0.4 × count) of the sorted list; a pixel whose difference is at most T is inside
// (at most, not below: scans that lie exactly on each other over 40 % of the pixels give
// T = 0, and those pixels agree best).
// The inside is dilated (11 × 11) then eroded (17 × 17), and the quadrilateral of four
// projected landmarks (window pixels, in order) is cleared. No pixel taking part gives an
// all-zero mask (logged).
#include <array>
#include <vector>

#include <QImage>
#include <glm/vec2.hpp>
#include <opencv2/core.hpp>

// The half of `mask` that holds the drawing (see above). A null image stays null.
QImage keepDrawnHalf(const QImage& mask);

struct AgreementMaskParams {
    float maxModelGap = 50.0f;     // model units (mm for scans)
    double quantile = 0.4;
    int dilateSize = 11;
    int erodeSize = 17;
};

struct AgreementMaskResult {
    cv::Mat mask;                  // CV_8UC3, rows x cols = height x width; channel 2 (red) 255 inside
    std::size_t collected = 0;     // pixels that took part
    float threshold = 0.0f;        // T (0 when nothing took part)
};

// depthA/depthB/heightA/heightB: width × height values each (shorter lists: an all-zero
// mask, logged). `quad`: the four corners to clear, window pixels (x column, y row);
// `clearQuad` false leaves the mask as it is there.
AgreementMaskResult buildAgreementMask(int width, int height, const std::vector<float>& depthA,
                                       const std::vector<float>& depthB, const std::vector<float>& heightA,
                                       const std::vector<float>& heightB, const std::array<glm::vec2, 4>& quad,
                                       bool clearQuad, const AgreementMaskParams& params = {});
