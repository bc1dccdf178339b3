/*
 * Paints a small table picture: coloured bands first, then white text on top of them. draw sizes
 * the image from the row count, asks captionsOf for the texts of the language, and places each
 * text through drawTitle or drawCell, which turn a centre point into the baseline that Qt expects.
 * The numbers do not depend on the captions, so a language without captions still gets its values
 * and references. Nothing is kept between calls.
 */
#include "referencetable.h"

#include "core/image/puttext.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <numeric>

namespace referencetable {

namespace {

constexpr int kWidth = 270;
constexpr int kRow = 40;
constexpr const char* kFont = "PingFang SC Medium";

struct Captions {
    QString title, first, real, reference;
    QStringList rows;
};

// The captions of a table in a language; nullopt-like empty title for another language.
bool captionsOf(Kind kind, const QString& language, Captions& c) {
    // The match is exact and case-sensitive, so "en-GB" or "zh" gives -1. Otherwise the index
    // picks the same column in each caption array below, which must therefore keep the order
    // zh-CN, zh-HK, en-US.
    const int lang = language == QLatin1String("zh-CN") ? 0 : language == QLatin1String("zh-HK") ? 1
                     : language == QLatin1String("en-US") ? 2 : -1;
    if (lang < 0) return false;
    const char* const title[] = {"数值参考", "數值參考", "Reference"};
    const char* const real[] = {"真实值", "真實值", "Real"};
    const char* const reference[] = {"参考值", "參考值", "Reference"};
    c.title = QString::fromUtf8(title[lang]);
    c.real = QString::fromUtf8(real[lang]);
    c.reference = QString::fromUtf8(reference[lang]);
    switch (kind) {
    case Kind::ThreeCourts: {
        const char* const first[] = {"三庭", "三庭", "3 Courts"};
        c.first = QString::fromUtf8(first[lang]);
        c.rows = lang == 2 ? QStringList{"UC", "MC", "DC"}
                           : QStringList{QString::fromUtf8("上庭"), QString::fromUtf8("中庭"), QString::fromUtf8("下庭")};
        break;
    }
    case Kind::FiveEyes: {
        const char* const first[] = {"五眼", "五眼", "5 Eyes"};
        c.first = QString::fromUtf8(first[lang]);
        c.rows = QStringList{"1", "2", "3", "4", "5"};
        break;
    }
    case Kind::Angles: {
        const char* const first[] = {"角度", "角度", "Angle"};
        c.first = QString::fromUtf8(first[lang]);
        const char* const rows[3][7] = {
            {"鼻额角", "鼻尖角", "鼻唇角", "右眼外眦角", "右眼内眦角", "左眼内眦角", "左眼外眦角"},
            {"鼻額角", "鼻尖角", "鼻唇角", "右眼外眥角", "右眼內眥角", "左眼內眥角", "左眼外眥角"},
            {"Nasofrontal", "Nasorostral", "Nasolabial", "ROC", "RIC", "LIC", "LOC"}};
        for (const char* r : rows[lang]) c.rows << QString::fromUtf8(r);
        break;
    }
    }
    return true;
}

QColor orBlack(const QColor& c) { return c.isValid() ? c : QColor(Qt::black); }

QString number(double v) { return QString::number(v, 'f', 2); }

// Title style: left edge at x, the box (ascent + descent) centred on y.
void drawTitle(QPainter& p, const QFont& font, const QString& text, int x, int y) {
    p.setFont(font);
    const QFontMetrics m(font);
    // drawText takes the baseline, not the top. With ascent 19, descent 5 and y 20, the box is 24
    // high, top is 8 and the baseline 27.
    const int top = y - (m.ascent() + m.descent()) / 2;
    p.drawText(x, top + m.ascent(), text);
}

// Cell style: the box (advance wide, ascent + descent high) centred on (x, y).
void drawCell(QPainter& p, const QFont& font, const QString& text, int x, int y) {
    // An empty text is normal here: the mean stays empty when there are no values.
    if (text.isEmpty()) return;
    p.setFont(font);
    const QFontMetrics m(font);
    const int left = x - m.horizontalAdvance(text) / 2;
    const int top = y - (m.ascent() + m.descent()) / 2;
    p.drawText(left, top + m.ascent(), text);
}

}  // namespace

// Must agree with the row captions in captionsOf and, for the seven angles, with angleReferences
// in draw, which is indexed up to this count.
int rowCount(Kind kind) { return kind == Kind::ThreeCourts ? 3 : kind == Kind::FiveEyes ? 5 : 7; }

// The title row, the header row, the value rows and one clear row below them.
int height(Kind kind) { return (rowCount(kind) + 3) * kRow; }

QImage draw(Kind kind, const std::vector<double>& values, const QString& language, const Colours& colours) {
    const int rows = rowCount(kind);
    QImage image(kWidth, height(kind), QImage::Format_ARGB32);
    image.fill(qRgba(74, 76, 90, 0));
    QPainter p(&image);
    p.fillRect(0, kRow, kWidth, kRow, orBlack(colours.title));
    // Shades every second value row. Three rows give a height of 240, so the bands start at 80 and
    // 160. As the row counts are odd, the last value row is shaded and the clear row below is not.
    // Bands go before the texts, which they would otherwise cover.
    for (int y = 2 * kRow; y < image.height(); y += 2 * kRow) p.fillRect(0, y, kWidth, kRow, orBlack(colours.item));

    const QString family = putTextFontFamily(kFont);
    QFont titleFont(family);
    titleFont.setPixelSize(20);
    titleFont.setWeight(QFont::Medium);
    QFont cellFont(family);
    cellFont.setPixelSize(16);
    cellFont.setWeight(QFont::Normal);
    p.setPen(Qt::white);

    Captions captions;
    if (captionsOf(kind, language, captions)) {
        drawTitle(p, titleFont, captions.title, 5, 20);
        drawCell(p, cellFont, captions.first, 45, 60);
        drawCell(p, cellFont, captions.real, 135, 60);
        drawCell(p, cellFont, captions.reference, 225, 60);
        for (int i = 0; i < rows && i < captions.rows.size(); ++i) drawCell(p, cellFont, captions.rows[i], 45, 100 + kRow * i);
    }

    // Bounds both the value cells and the mean: five rows with values 60, 62 and 64 give shown = 3
    // and the mean 62.00. With no values the division is skipped.
    const int shown = std::min<int>(rows, static_cast<int>(values.size()));
    QString mean;
    if (kind != Kind::Angles && shown > 0)
        mean = number(std::accumulate(values.begin(), values.begin() + shown, 0.0) / shown);
    // Entry i belongs to angle caption i in captionsOf, so both lists must be reordered together.
    const char* const angleReferences[] = {"120°-130°", "85°-90°", "~90°", "~60°", "48°-55°", "48°-55°", "~60°"};
    for (int i = 0; i < rows; ++i) {
        // Two 40 px rows lie above, and half a row reaches the centre: row 2 spans 160 to 199 and
        // is centred on 180.
        const int y = 100 + kRow * i;
        if (i < shown) drawCell(p, cellFont, number(values[static_cast<size_t>(i)]), 135, y);
        drawCell(p, cellFont, kind == Kind::Angles ? QString::fromUtf8(angleReferences[i]) : mean, 225, y);
    }
    // Painting ends before the image is returned, so no painter is still active on it.
    p.end();
    return image;
}

}  // namespace referencetable
