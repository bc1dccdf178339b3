#pragma once
// Text on OpenCV pictures, Chinese included: video captions, the client block of captures
// and the watermark labels.
//
// The text is drawn white on black into an off-screen coverage image (QPainter, FreeType,
// grey-scale anti-aliasing) with the chosen font, and that image is used as per-channel
// coverage to blend a colour into the picture:
//   value = (1 - a) * picture value + a * colour[n], a = coverage byte n / 255,
// truncated to an integer and clamped to 0..255 (n = the picture's channel; a 1-channel
// picture uses the first coverage byte).
//
// Layout: lines are separated by "\n"; empty lines are skipped. Every line is measured
// separately: W = the widest line, lineHeight = the font's line height (QFontMetrics), and
// line i is drawn with its top at i × lineHeight. `org` is the top-left corner of the block
// in picture pixels; the part of the block outside the picture is cut off.
//
// Fonts: a family that is not installed falls back to "Noto Sans CJK SC", which stands in
// for "PingFang SC Medium" and "Microsoft YaHei".
//
// Any thread (it runs on the render thread for video frames); needs a QGuiApplication for
// the font database.
#include <QString>

#include <opencv2/core.hpp>

// Draws `text` (local 8-bit encoding, UTF-8 here) into `dst` (8-bit, 1 or 3 channels,
// modified in place) at `org` with character height `fontSize` pixels.
// Returns false, with a log line and nothing drawn, for a picture without data or with a
// channel count other than 1 and 3, a null text, or when no GUI application exists; true
// otherwise (also when nothing falls inside the picture or the text has no non-empty line).
bool putTextZH(cv::Mat& dst, const char* text, cv::Point org, cv::Scalar color, int fontSize, const char* fontName,
               bool italic, bool underline);

// putTextZH with the font "PingFang SC Medium" (its stand-in here).
bool putTextZHWithDefaultFont(cv::Mat& dst, const char* text, cv::Point org, cv::Scalar color, int fontSize,
                              bool italic, bool underline);

// The family putTextZH draws with for `fontName`: the name itself when installed, else
// "Noto Sans CJK SC".
QString putTextFontFamily(const char* fontName);

// The text block putTextZH would draw: widest line, line height and number of non-empty
// lines, in pixels (all 0 without a GUI application or for an empty text).
struct PutTextBlock {
    int width = 0;
    int lineHeight = 0;
    int lines = 0;
};
PutTextBlock measurePutText(const char* text, int fontSize, const char* fontName, bool italic, bool underline);
