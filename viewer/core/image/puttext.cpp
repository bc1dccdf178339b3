/*
 * Draws lines of text into an OpenCV picture by way of a temporary Qt image: the text is painted
 * white on black there, and its bytes then weight the blend of the colour into the picture.
 * Measuring and drawing build their font and split their lines through the same helpers, so a
 * measured block has the size that is later drawn. A QGuiApplication must exist before either is
 * called.
 */
#include "puttext.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <easylogging++.h>

#include <algorithm>
#include <cmath>

namespace {

const char* const kDefaultFont = "PingFang SC Medium";
const char* const kFallbackFont = "Noto Sans CJK SC";

bool haveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont makeFont(int fontSize, const char* fontName, bool italic, bool underline) {
    QFont font(putTextFontFamily(fontName));
    font.setPixelSize(std::max(1, fontSize));
    font.setItalic(italic);
    font.setUnderline(underline);
    font.setWeight(QFont::Normal);
    // Grey-scale coverage: the same byte in every channel, as the blend expects.
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QStringList nonEmptyLines(const char* text) {
    return QString::fromLocal8Bit(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

QString putTextFontFamily(const char* fontName) {
    const QString wanted = QString::fromLocal8Bit(fontName ? fontName : "");
    // The application check comes first because QFontDatabase needs a QGuiApplication. A null or
    // empty name goes straight to the fallback, whose own presence is not checked.
    if (!wanted.isEmpty() && haveGuiApplication() && QFontDatabase().families().contains(wanted, Qt::CaseInsensitive))
        return wanted;
    return QString::fromLatin1(kFallbackFont);
}

PutTextBlock measurePutText(const char* text, int fontSize, const char* fontName, bool italic, bool underline) {
    PutTextBlock block;
    if (!text || !haveGuiApplication()) return block;
    const QStringList lines = nonEmptyLines(text);
    if (lines.isEmpty()) return block;
    const QFontMetrics metrics(makeFont(fontSize, fontName, italic, underline));
    for (const QString& line : lines) block.width = std::max(block.width, metrics.horizontalAdvance(line));
    block.lineHeight = metrics.height();
    block.lines = lines.size();
    return block;
}

bool putTextZH(cv::Mat& dst, const char* text, cv::Point org, cv::Scalar color, int fontSize, const char* fontName,
               bool italic, bool underline) {
    if (!dst.data || (dst.channels() != 1 && dst.channels() != 3) || dst.depth() != CV_8U) {
        LOG(ERROR) << "putTextZH: the picture needs data and 1 or 3 channels of 8-bit values (channels "
                   << dst.channels() << ", depth " << dst.depth() << "); nothing drawn";
        return false;
    }
    if (!text) {
        LOG(ERROR) << "putTextZH: no text; nothing drawn";
        return false;
    }
    if (!haveGuiApplication()) {
        LOG(ERROR) << "putTextZH: no GUI application, so no fonts; nothing drawn";
        return false;
    }
    if (org.x > dst.cols || org.y > dst.rows) return true;

    // Columns and rows of the block that lie left of and above the picture; with org.x = -10 the
    // copy starts at block column 10.
    const int sx = org.x < 0 ? -org.x : 0;
    const int sy = org.y < 0 ? -org.y : 0;

    const QStringList lines = nonEmptyLines(text);
    if (lines.isEmpty()) return true;
    const QFont font = makeFont(fontSize, fontName, italic, underline);
    const QFontMetrics metrics(font);
    int W = 0;
    for (const QString& line : lines) W = std::max(W, metrics.horizontalAdvance(line));
    const int lineHeight = metrics.height();
    const int H = lineHeight * lines.size();
    // A zero-sized QImage is null and would be reported below as lack of memory, so text without
    // width ends here as success.
    if (W <= 0 || H <= 0) return true;
    if (org.x + W < 0 || org.y + H < 0) return true;

    // Last block column and row to copy, inclusive. They need the original org, so clamping it to
    // 0 comes after: in a picture 100 wide, org.x = -10 and W = 200 give r = 109, and block
    // columns 10..109 land on picture columns 0..99.
    const int r = org.x + W > dst.cols ? dst.cols - org.x - 1 : W - 1;
    const int b = org.y + H > dst.rows ? dst.rows - org.y - 1 : H - 1;
    org.x = std::max(org.x, 0);
    org.y = std::max(org.y, 0);

    // White on black; bytes B, G, R, X per pixel (little-endian RGB32).
    QImage coverage(W, H, QImage::Format_RGB32);
    if (coverage.isNull()) {
        LOG(ERROR) << "putTextZH: no memory for a " << W << " x " << H << " text image; nothing drawn";
        return false;
    }
    coverage.fill(Qt::black);
    {
        QPainter painter(&coverage);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        // drawText places the baseline, so the ascent is added to each line's top: with line
        // height 30 and ascent 24 the baselines are 24 and 54.
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(QPointF(0.0, double(i * lineHeight + metrics.ascent())), lines[i]);
    }

    const int channels = dst.channels();
    for (int y = sy; y <= b; ++y) {
        const uchar* cov = coverage.constScanLine(y);
        uchar* row = dst.ptr<uchar>(org.y + y - sy);
        for (int x = sx; x <= r; ++x) {
            uchar* px = row + (org.x + x - sx) * channels;
            const uchar* c = cov + x * 4;
            for (int n = 0; n < channels; ++n) {
                const double a = c[n] / 255.0;
                // Coverage 128 over picture value 100 with colour 200 gives 150.2, stored as 150.
                // The clamp keeps colour components outside 0..255 from wrapping in the byte.
                const int v = static_cast<int>((1.0 - a) * px[n] + a * color[n]);
                px[n] = static_cast<uchar>(std::min(255, std::max(0, v)));
            }
        }
    }
    return true;
}

bool putTextZHWithDefaultFont(cv::Mat& dst, const char* text, cv::Point org, cv::Scalar color, int fontSize,
                              bool italic, bool underline) {
    return putTextZH(dst, text, org, color, fontSize, kDefaultFont, italic, underline);
}
