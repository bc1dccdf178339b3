#pragma once
// Retouching of a scan's colour texture: whitening / darkening along a logarithmic curve,
// skin smoothing of rectangles, spot removal by inpainting, and the writing of an image
// received as a data URL. Plain functions on OpenCV matrices; the view facade
// (app/scan/commonbackends_cosmetology.cpp) reads the texture, calls them and uploads the result.
//
// Images: 8-bit matrices in memory order B, G, R (three channels) or B, G, R, A (four
// channels), row 0 at the top of the texture. Rectangles and points are texture pixels.
#include <array>
#include <cstdint>
#include <vector>

#include <QString>

#include <opencv2/core.hpp>

class TextureCosmetology {
public:
    // The value the tool view passes to end a series of whitening calls, or to mean "click"
    // to the spot tool.
    static constexpr int kEndOfSeries = -10000;

    // ------------------------------------------------------------ whitening
    // Colour value table of strength `val`:
    //   val > 0: out = 255 * ln(1 + val * x) / ln(1 + val), x = in / 255 (float);
    //   val < 0: with k = -val and L the table of k: out = in - sat(L(in) - in);
    //   val = 0: the identity.
    // Rounded to nearest, saturated to 0..255 (10: 128 -> 191; -10: 128 -> 65).
    static std::array<uint8_t, 256> whiteningTable(int val);
    // The whitened copy of a four-channel base texture: the table applied to B, G and R,
    // alpha 255 everywhere (the texture stays opaque at every strength). A matrix that is
    // not 8-bit four-channel gives an empty matrix.
    static cv::Mat whiten(const cv::Mat& baseBgra, int val);

    // ------------------------------------------------------------ skin smoothing
    struct BuffingParams {
        int buffingDegree = 3;  // bilateral filter diameter 5 * degree (>= 1)
        int detailDegree = 1;   // sigmas 12.5 * degree, blur kernel 2 * degree - 1 (>= 1)
    };
    // Smooths each rectangle of a three-channel image in place. Each rectangle's x, y,
    // width and height are rounded to nearest (halves to even) and clipped to the image; an
    // empty one is skipped. Per rectangle (roi):
    //   bf = bilateral(roi, 5 * b, 12.5 * d, 12.5 * d), reflect-101 border;
    //   hp = sat(bf - roi + 128);  g = gaussian(hp, (2d - 1) square, sigma from the size);
    //   t = sat(roi + 2 g - 255);  roi = sat((roi + t) / 2) (rounded to nearest, even).
    // Degrees below 1 are refused (false, logged, image unchanged); so is an image that is
    // not 8-bit three-channel. Returns the number of rectangles smoothed through `count`.
    static bool skinBuffing(cv::Mat& bgr, const std::vector<cv::Rect2f>& rects, const BuffingParams& params,
                            int* count = nullptr);

    // ------------------------------------------------------------ spot removal
    // Square of half size r around the texture position (cx, cy) = (trunc(u * W),
    // trunc(v * H)): x = cx - r, y = cy - r, side 2r.
    static cv::Rect spotSquare(float u, float v, int width, int height, int radius);
    // Inpaints (Telea, radius 3) a disc of radius r inside the square of each centre, in
    // place on a three-channel image. The disc mask is 2r x 2r with the disc centred at
    // (r, r); a square reaching past the image is clipped together with its mask. A centre
    // (u, v) = (0, 0) names an empty texture slot and is skipped. Radius below 1 (or an
    // image that is not 8-bit three-channel): false, logged, nothing changed. Returns the
    // number of squares inpainted through `count`.
    static bool removeSpots(cv::Mat& bgr, const std::vector<cv::Point2f>& uvs, int radius, int* count = nullptr);

    // ------------------------------------------------------------ data URL
    // The image bytes of a data URL: the base64 text after the last "64," (from the third
    // character when there is none), decoded.
    static QByteArray dataUrlBytes(const QString& url);
    // Decodes the image of a data URL and writes it to `path` (format from the suffix)
    // through a temporary file renamed into place. False, logged, when the text is no image
    // or the file cannot be written (an older file then stays as it was).
    static bool writeDataUrlImage(const QString& url, const QString& path);
};
