#pragma once
// The marks that pictures leaving the program get, as plain image work: the watermark, the
// eye blur, the client blocks, the crop rectangle of a model and the squaring of a crop.
//
// Pictures are 8-bit cv::Mats in blue, green, red (, alpha) order whose rows are the view's
// rows from the top; window coordinates of projected points (glm::project with the
// viewport (x0, 0, width, height)) index their rows and columns directly.
//
// Any thread. The text functions need a QGuiApplication (fonts, see puttext.h); the
// resource loader needs the program's embedded images.
#include <QString>
#include <QStringList>

#include <array>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>

namespace imagemarks {

// ---- watermark

// Geometry of the watermark pattern (pixels of the 4096 × 2160 pattern).
struct WaterMarkLayout {
    int patternWidth = 4096;
    int patternHeight = 2160;
    int cellWidth = 583;          // lattice column step
    int textRows[2] = {290, 1370};  // top of the label text
    int logoRows[2] = {760, 1840};  // top of the logo squares
    int logoLeft = 241;           // left of the first logo square
    int logoSide = 100;           // logo squares are logoSide × logoSide
    int columns = 7;              // copies per row
    int textHeight = 60;          // label character height
};

// Left edge of the label text in the first lattice column for a label of `length` UTF-16
// units: int(291 − (⌊length / 2⌋ + 0.5) × 42).
int waterMarkTextLeft(int length);

// The watermark picture.
//   pattern  the lattice pattern, 8-bit, 4 channels (any other channel count is
//            converted); its size is the layout's pattern size
//   logo     the logo, 8-bit, 1, 3 or 4 channels; with 4 channels a pixel is pasted only
//            where its alpha is not zero, otherwise every pixel is pasted (opaque)
//   labels   the user's text; empty: the bare lattice, no text and no logos
//   out      := the marked pattern resized (bilinear) to width × height, CV_8UC4
// Returns false (out released, logged) for an empty pattern or a size below 1.
bool preapareWaterMark(cv::Mat& out, int width, int height, const QString& labels, const cv::Mat& pattern,
                       const cv::Mat& logo, const WaterMarkLayout& layout = {});

// picture := 0.9f × picture + 0.1f × watermark per channel, rounded and saturated. False
// (picture unchanged) when the sizes or types differ or either is empty.
bool setWaterMarkWeighted(const cv::Mat& watermark, cv::Mat& picture);

// The pictures the watermark is made of: the pattern ":/images/waterMark.png" and the logo,
// which is the user's logo file when it exists and is readable, else
// ":/images/waterMarkEduLogo.png" (education edition) or ":/images/waterMarkLogo.png".
// Both are 8-bit; the pattern BGRA. Empty matrices when a resource is missing (logged).
struct WaterMarkImages {
    cv::Mat pattern;
    cv::Mat logo;
    bool userLogo = false;  // the logo came from the user's file
};
WaterMarkImages loadWaterMarkImages(const QString& userLogoPath, bool education);

// ---- eye blur

// Blur kernel of the eye rectangles.
struct EyeBlurParams {
    int kernelWidth = 100;
    int kernelHeight = 300;
    cv::Point anchor{50, 50};
    int margin = 10;  // pixels added around the landmark span on every side
};

// The two eye rectangles of a model, clipped to a picture of `pictureSize`.
//   eyePoints   model coordinates of the eye landmarks 36 to 41 (right eye), then 42 to 47
//               (left eye): the corners and the lids all round each eye
//   model       the model matrix; projView the camera's projection × view
//   viewport    (offset x, 0, view width, view height) in picture pixels
// Rectangle of an eye: the bounding box of its six projected landmarks (x and y truncated,
// the far edges rounded up), grown by margin on every side, then clipped (may come out
// empty). It covers the whole outline of the eye, whatever the eye's tilt.
std::array<cv::Rect, 2> eyeBlurRects(const std::array<glm::vec3, 12>& eyePoints, const glm::mat4& model,
                                     const glm::mat4& projView, const glm::vec4& viewport, cv::Size pictureSize,
                                     const EyeBlurParams& params = {});

// Blurs `rect` of the picture in place with the box filter of `params` (border reflect-101
// at the picture's edges); the pixels around the rectangle are read, only the rectangle
// changes. An empty or outside rectangle changes nothing.
void blurRect(cv::Mat& picture, const cv::Rect& rect, const EyeBlurParams& params = {});

// ---- client blocks

// The block of one scan: number ("1" or "2"), client name, the last 14 characters of the
// scan id, the doctor's note and the customer number, joined by line feeds.
QString clientBlockText(int number, const QString& clientName, const QString& scanId, const QString& note,
                        const QString& projectNum);

// Converts the picture to three channels (BGR) and writes blocks[0] at (8, 8) and blocks[1]
// (when given) at (int(columns × 0.5 + 8), 8), white, character height 30, the program's
// font. False (logged) when the text could not be drawn; the picture is BGR in any case
// when it had 3 or 4 channels.
bool paintClientBlocks(cv::Mat& picture, const QStringList& blocks);

// ---- crop

// The crop rectangle of a model as projected now.
//   corners   the model's eight bounding-box corners (c0..c7, see MeshOperationCls)
//   option    0: c4, c6; 1: c3, c5; 2: c0, c2; 5: c0, c5; anything else: empty rectangle
//   viewport  (0, 0, view width, view height)
// Both corners are projected and clamped to the view; x = int(P.x), y = int(P.y),
// width = |int(Q.x − P.x)|, height = |int(Q.y − P.y)|. Empty (width or height 0) when the
// option is unknown or the model lies off the view.
cv::Rect getCaptureRect(const std::array<glm::vec3, 8>& corners, const glm::mat4& model, const glm::mat4& projView,
                        int viewWidth, int viewHeight, int option);

// A square BGRA picture of side max(rows, cols), opaque black (0, 0, 0, 255), with the
// picture centred at (⌊(s − cols) / 2⌋, ⌊(s − rows) / 2⌋), copied per channel where the
// channel is not 0 (fully transparent pixels come out opaque black). 1- and 3-channel
// pictures are converted to BGRA first; an empty picture gives an empty result.
cv::Mat getSquareImage(cv::Mat picture);

// ---- logo files

// The local path of what a file dialog gives: a "file:" URL (QUrl::toLocalFile) or a plain
// path; empty for an empty text or a URL that is not a local file.
QString localPathOfChosenFile(const QString& chosen);

// Installs the picture `source` as the logo file `target`: only a readable picture is
// taken; it is copied to a temporary name beside `target` and then renamed over it, so
// that a failed copy keeps the old logo. False, with the reason in `error`, otherwise.
bool installLogoFile(const QString& source, const QString& target, QString* error = nullptr);

}  // namespace imagemarks
