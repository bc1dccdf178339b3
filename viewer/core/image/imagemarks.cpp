/*
 * Produces the marks put on pictures: a labelled watermark blended over them, blurred eye
 * rectangles and text blocks, along with crop, squaring and logo file helpers. For a watermark,
 * loadWaterMarkImages supplies the pattern and logo, preapareWaterMark draws labels and logo into
 * a copy of the pattern and scales it, and setWaterMarkWeighted blends the result in. For the
 * eyes, eyeBlurRects turns 3D points into pixel rectangles that blurRect then filters in place.
 * Most pictures pass through to8Bit first, whose result may share pixels with its input.
 */
#include "imagemarks.h"
#include "core/system/atomicfilewrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <easylogging++.h>
#include <glm/gtc/matrix_transform.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "imgprocesscls.h"
#include "puttext.h"

namespace imagemarks {

namespace {

constexpr const char* kMarkFont = "PingFang SC Medium";

// 8-bit with `channels` channels (1, 3 or 4 in; 16-bit input scaled down).
cv::Mat to8Bit(const cv::Mat& in, int channels) {
    if (in.empty()) return {};
    cv::Mat m = in;
    // 65535 / 257 = 255 maps the full 16-bit range onto 8 bits; other depths are only rounded and
    // saturated.
    if (m.depth() != CV_8U) m.convertTo(m, CV_8U, m.depth() == CV_16U ? 1.0 / 257.0 : 1.0);
    // For 8-bit input this is a header over the caller's pixels, not a copy, so callers that draw
    // into it must clone first.
    if (m.channels() == channels) return m;
    cv::Mat out;
    const int c = m.channels();
    if (channels == 4) {
        if (c == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGRA);
        else if (c == 3) cv::cvtColor(m, out, cv::COLOR_BGR2BGRA);
    } else if (channels == 3) {
        if (c == 1) cv::cvtColor(m, out, cv::COLOR_GRAY2BGR);
        else if (c == 4) cv::cvtColor(m, out, cv::COLOR_BGRA2BGR);
    }
    // A channel count with no conversion above, such as 2, leaves this empty, and callers test for
    // that.
    return out;
}

cv::Mat resourceImage(const QString& path) {
    const QImage image(path);  // the program's embedded pictures
    if (image.isNull()) {
        LOG(ERROR) << "image marks: the picture " << path.toStdString() << " is missing";
        return {};
    }
    return to8Bit(ImgProcessCls::bgraCopy(image), 4).clone();
}

glm::vec3 projectPoint(const glm::vec3& p, const glm::mat4& model, const glm::mat4& projView, const glm::vec4& viewport) {
    return glm::project(p, model, projView, viewport);
}

}  // namespace

int waterMarkTextLeft(int length) {
    // Length 4 gives 291 - 2.5 * 42 = 186, and length 5 the same because the half is floored. From
    // length 13 on the result is negative, so the text starts left of its cell.
    return static_cast<int>(291.0 - (std::floor(length / 2.0) + 0.5) * 42.0);
}

bool preapareWaterMark(cv::Mat& out, int width, int height, const QString& labels, const cv::Mat& pattern,
                       const cv::Mat& logo, const WaterMarkLayout& layout) {
    LOG(INFO) << "preapareWaterMark:\t" << labels.toStdString();
    if (pattern.empty() || width < 1 || height < 1) {
        LOG(ERROR) << "preapareWaterMark: no pattern or no size (" << width << " x " << height << ")";
        out.release();
        return false;
    }
    cv::Mat p = to8Bit(pattern, 4);
    if (!labels.isEmpty()) {
        if (p.data == pattern.data) p = p.clone();  // the caller's pattern stays as it is
        std::vector<cv::Mat> planes;
        cv::split(p, planes);
        const QByteArray text = labels.toLocal8Bit();
        // The length is counted in QString characters, not in the bytes of the encoded text, which
        // can be several per character.
        const int x0 = waterMarkTextLeft(labels.size());
        for (int row : layout.textRows)
            for (int i = 0; i < layout.columns; ++i)
                putTextZH(planes[0], text.constData(), cv::Point(x0 + layout.cellWidth * i, row), cv::Scalar(255),
                          layout.textHeight, kMarkFont, false, false);
        // The text was drawn in plane 0 only; copying that plane over the other two makes the
        // labelled pattern grey with white text. Plane 3, the alpha, stays as it was.
        planes[1] = planes[0].clone();
        planes[2] = planes[0].clone();
        cv::merge(planes, p);

        // An empty logo reports one channel and comes back empty from to8Bit, which leads to the
        // branch without a logo.
        cv::Mat l = to8Bit(logo, logo.channels() == 4 ? 4 : 3);
        if (!l.empty()) {
            cv::resize(l, l, cv::Size(layout.logoSide, layout.logoSide), 0, 0, cv::INTER_LINEAR);
            cv::Mat colour, mask;
            if (l.channels() == 4) {
                colour = l;
                cv::extractChannel(l, mask, 3);
            } else {
                // No alpha: the logo is pasted opaque.
                cv::cvtColor(l, colour, cv::COLOR_BGR2BGRA);
                mask = cv::Mat(l.size(), CV_8UC1, cv::Scalar(255));
            }
            const cv::Rect inside(0, 0, p.cols, p.rows);
            for (int row : layout.logoRows)
                for (int i = 0; i < layout.columns; ++i) {
                    const cv::Rect at(layout.logoLeft + layout.cellWidth * i, row, layout.logoSide, layout.logoSide);
                    const cv::Rect cut = at & inside;
                    if (cut.empty()) continue;
                    // The source is shifted by as much as was clipped: a logo placed at x = -10 is
                    // read from its column 10 on. Without this the visible part would show the
                    // wrong section.
                    const cv::Rect src(cut.x - at.x, cut.y - at.y, cut.width, cut.height);
                    // The mask only decides whether a pixel is copied, so alpha 1 counts like
                    // alpha 255 and nothing is blended. The logo's own alpha is copied along with
                    // its colour.
                    colour(src).copyTo(p(cut), mask(src));
                }
        } else {
            LOG(INFO) << "preapareWaterMark: no logo; the labels go without it";
        }
    }
    // When no labels were drawn, p may still be the caller's pattern; cloning keeps later changes
    // to the result out of it.
    if (p.cols == width && p.rows == height)
        out = p.data == pattern.data ? p.clone() : p;
    else
        cv::resize(p, out, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return true;
}

bool setWaterMarkWeighted(const cv::Mat& watermark, cv::Mat& picture) {
    // addWeighted throws on operands of different size or channel count, so a misfit is refused
    // here and the picture stays unmarked.
    if (watermark.empty() || picture.empty() || watermark.size() != picture.size() ||
        watermark.type() != picture.type()) {
        LOG(ERROR) << "setWaterMarkWeighted: the watermark does not fit the picture; left out";
        return false;
    }
    const float kPicture = 0.9f, kWatermark = 0.1f;
    // A picture value of 200 under a watermark value of 100 becomes 180 + 10 = 190; the alpha
    // channel is mixed the same way.
    cv::addWeighted(picture, kPicture, watermark, kWatermark, 0.0, picture);
    return true;
}

WaterMarkImages loadWaterMarkImages(const QString& userLogoPath, bool education) {
    WaterMarkImages images;
    images.pattern = resourceImage(QStringLiteral(":/images/waterMark.png"));
    if (!userLogoPath.isEmpty() && QFileInfo(userLogoPath).isFile()) {
        try {
            // As stored; a logo without alpha gets alpha 255 and so is pasted opaque.
            images.logo = to8Bit(cv::imread(userLogoPath.toStdString(), cv::IMREAD_UNCHANGED), 4);
        } catch (const cv::Exception& e) {
            // A throwing decoder and one that returns an empty picture end alike: the logo is
            // empty and the built-in one is loaded below.
            LOG(ERROR) << "watermark logo: " << e.what();
            images.logo.release();
        }
        if (images.logo.empty())
            LOG(ERROR) << "watermark logo: " << userLogoPath.toStdString() << " is not a readable picture; the built-in logo is used";
        else
            images.userLogo = true;
    }
    if (images.logo.empty())
        images.logo = resourceImage(education ? QStringLiteral(":/images/waterMarkEduLogo.png")
                                              : QStringLiteral(":/images/waterMarkLogo.png"));
    return images;
}

std::array<cv::Rect, 2> eyeBlurRects(const std::array<glm::vec3, 12>& eyePoints, const glm::mat4& model,
                                     const glm::mat4& projView, const glm::vec4& viewport, cv::Size pictureSize,
                                     const EyeBlurParams& params) {
    std::array<cv::Rect, 2> rects;
    const cv::Rect inside(0, 0, pictureSize.width, pictureSize.height);
    for (int eye = 0; eye < 2; ++eye) {
        float x0 = 0.f, x1 = 0.f, y0 = 0.f, y1 = 0.f;
        for (int k = 0; k < 6; ++k) {
            const glm::vec3 w = projectPoint(eyePoints[static_cast<size_t>(eye * 6 + k)], model, projView, viewport);
            // The first point sets the bounds, as starting from the zeros above would stretch
            // every rectangle to the origin.
            x0 = k == 0 ? w.x : std::min(x0, w.x);
            x1 = k == 0 ? w.x : std::max(x1, w.x);
            y0 = k == 0 ? w.y : std::min(y0, w.y);
            y1 = k == 0 ? w.y : std::max(y1, w.y);
        }
        // This eye's rectangle stays empty, since converting a non-finite value to int is
        // undefined.
        if (!std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1)) continue;
        const int left = static_cast<int>(std::floor(x0)) - params.margin;
        const int top = static_cast<int>(std::floor(y0)) - params.margin;
        const int right = static_cast<int>(std::ceil(x1)) + params.margin;
        const int bottom = static_cast<int>(std::ceil(y1)) + params.margin;
        // Both end pixels belong to the rectangle, hence the + 1: x from 10.2 to 19.5 with a
        // margin of 5 gives 5 to 25, which is 21 columns. A rectangle wholly outside the picture
        // becomes empty.
        rects[static_cast<size_t>(eye)] = cv::Rect(left, top, right - left + 1, bottom - top + 1) & inside;
    }
    return rects;
}

void blurRect(cv::Mat& picture, const cv::Rect& rect, const EyeBlurParams& params) {
    const cv::Rect r = rect & cv::Rect(0, 0, picture.cols, picture.rows);
    if (r.empty()) return;
    // The rectangle with the kernel's reach around it, gathered from the whole picture with
    // reflect-101 past the picture's edges; filtering that and keeping the inside gives
    // exactly the rectangle of a whole-picture blur.
    const int top = params.anchor.y, left = params.anchor.x;
    // A rectangle 20 wide with a kernel 5 wide needs 24 columns: the anchor's share before it and
    // the rest after it.
    const int rows = r.height + params.kernelHeight - 1, cols = r.width + params.kernelWidth - 1;
    std::vector<int> srcCol(static_cast<size_t>(cols));
    // The column mapping is the same for every row, so it is worked out once. Reflect-101 does not
    // repeat the edge pixel: column -1 reads column 1.
    for (int c = 0; c < cols; ++c)
        srcCol[static_cast<size_t>(c)] = cv::borderInterpolate(r.x - left + c, picture.cols, cv::BORDER_REFLECT_101);
    const size_t pixelBytes = picture.elemSize();
    cv::Mat padded(rows, cols, picture.type());
    for (int y = 0; y < rows; ++y) {
        const uchar* src = picture.ptr(cv::borderInterpolate(r.y - top + y, picture.rows, cv::BORDER_REFLECT_101));
        uchar* dst = padded.ptr(y);
        for (int c = 0; c < cols; ++c)
            std::memcpy(dst + c * pixelBytes, src + static_cast<size_t>(srcCol[static_cast<size_t>(c)]) * pixelBytes,
                        pixelBytes);
    }
    cv::Mat blurred;
    // The border mode only affects pixels near the edge of padded, which the crop below discards.
    cv::blur(padded, blurred, cv::Size(params.kernelWidth, params.kernelHeight), params.anchor, cv::BORDER_REFLECT_101);
    blurred(cv::Rect(left, top, r.width, r.height)).copyTo(picture(r));
}

QString clientBlockText(int number, const QString& clientName, const QString& scanId, const QString& note,
                        const QString& projectNum) {
    // An empty field still takes up its line, so each field keeps its row; a scan id shorter than
    // 14 characters is used whole.
    return QStringList{QString::number(number), clientName, scanId.right(14), note, projectNum}.join(QLatin1Char('\n'));
}

bool paintClientBlocks(cv::Mat& picture, const QStringList& blocks) {
    if (picture.empty()) return false;
    if (picture.channels() != 3) {
        cv::Mat bgr = to8Bit(picture, 3);
        if (bgr.empty()) return false;
        // The caller's Mat now refers to a new buffer; other headers on the old pixels will not
        // show the text.
        picture = bgr;
    }
    bool ok = true;
    const cv::Scalar white(255, 255, 255);
    for (int i = 0; i < blocks.size() && i < 2; ++i) {
        // The second block starts 8 pixels into the right half: a width of 1001 gives 508.5, cut
        // to 508.
        const cv::Point at = i == 0 ? cv::Point(8, 8) : cv::Point(static_cast<int>(picture.cols * 0.5 + 8), 8);
        // putTextZH stands before && ok so that the second block is painted even when the first
        // one failed.
        ok = putTextZH(picture, blocks[i].toLocal8Bit().constData(), at, white, 30, kMarkFont, false, false) && ok;
    }
    return ok;
}

cv::Rect getCaptureRect(const std::array<glm::vec3, 8>& corners, const glm::mat4& model, const glm::mat4& projView,
                        int viewWidth, int viewHeight, int option) {
    int pi = 0, qi = 0;
    switch (option) {
    case 0: pi = 4; qi = 6; break;
    case 1: pi = 3; qi = 5; break;
    case 2: pi = 0; qi = 2; break;
    case 5: pi = 0; qi = 5; break;
    default:
        LOG(ERROR) << "getCaptureRect: no crop for option " << option;
        return {};
    }
    const glm::vec4 viewport(0.f, 0.f, float(viewWidth), float(viewHeight));
    auto clamped = [&](int i) {
        glm::vec3 w = projectPoint(corners[static_cast<size_t>(i)], model, projView, viewport);
        // A corner without a finite projection counts as the view's origin, because clamping NaN
        // would return NaN.
        if (!std::isfinite(w.x) || !std::isfinite(w.y)) return glm::vec3(0.f);
        w.x = std::clamp(w.x, 0.f, float(viewWidth));
        w.y = std::clamp(w.y, 0.f, float(viewHeight));
        return w;
    };
    const glm::vec3 p = clamped(pi), q = clamped(qi);
    // p is taken as the upper left corner and q only sets the size: (100, 50) and (400, 350) give
    // 300 x 300 at (100, 50).
    const cv::Rect rect(static_cast<int>(p.x), static_cast<int>(p.y), std::abs(static_cast<int>(q.x - p.x)),
                        std::abs(static_cast<int>(q.y - p.y)));
    return rect & cv::Rect(0, 0, viewWidth, viewHeight);
}

cv::Mat getSquareImage(cv::Mat picture) {
    if (picture.empty()) return {};
    cv::Mat in = to8Bit(picture, 4);
    if (in.empty()) return {};
    const int s = std::max(in.rows, in.cols);
    cv::Mat canvas(s, s, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    // A 300 x 200 picture gets a canvas of 300 and starts at row 50; an odd difference leaves the
    // extra row or column at the bottom or right.
    const cv::Rect at((s - in.cols) / 2, (s - in.rows) / 2, in.cols, in.rows);
    cv::Mat target = canvas(at);
    // The picture is its own mask, applied channel by channel: a zero value is not copied. Zero
    // colour leaves the canvas black anyway, while zero alpha leaves 255, so the result is opaque
    // wherever the picture had alpha 0.
    in.copyTo(target, in);
    return canvas;
}

QString localPathOfChosenFile(const QString& chosen) {
    const QString text = chosen.trimmed();
    if (text.isEmpty()) return {};
    // toLocalFile also decodes percent escapes such as %20; a plain path is returned as typed
    // apart from the trimming.
    if (text.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) return QUrl(text).toLocalFile();
    return text;
}

bool installLogoFile(const QString& source, const QString& target, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        LOG(ERROR) << "logo: " << why.toStdString();
        return false;
    };
    if (source.isEmpty() || !QFileInfo(source).isFile()) return fail(QStringLiteral("no such file: %1").arg(source));
    QImageReader reader(source);
    // The picture is decoded in full, since canRead alone can succeed on a file whose image data
    // is damaged. The target's folder is not touched until this has passed.
    if (!reader.canRead() || reader.read().isNull())
        return fail(QStringLiteral("%1 is not a readable picture").arg(source));
    const QFileInfo targetInfo(target);
    if (!makeOwnerOnlyPath(targetInfo.absolutePath())) return fail(QStringLiteral("cannot make %1").arg(targetInfo.absolutePath()));
    // The new logo replaces the old one in one step (a temporary file renamed onto it): a
    // kill or a full disk at any moment leaves the old logo or the new one, never none.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read %1: %2").arg(source, in.errorString()));
    // The bytes are stored unchanged, so the logo keeps its original format whatever the target is
    // called.
    const QByteArray bytes = in.readAll();
    QString why;
    if (!writeFileAtomically(target, bytes, &why)) return fail(QStringLiteral("cannot replace %1: %2").arg(target, why));
    return true;
}

}  // namespace imagemarks
