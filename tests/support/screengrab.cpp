#include "support/screengrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>

namespace screengrab {

namespace {

// Position and width of the bits of a channel mask (e.g. 0xff0000: shift 16, 8 bits).
void maskShape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    if (!mask) return;
    while (!(mask & 1ul)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1ul) {
        mask >>= 1;
        ++bits;
    }
}

int channel(unsigned long pixel, int shift, int bits) {
    if (bits <= 0) return 0;
    const unsigned long v = (pixel >> shift) & ((1ul << bits) - 1);
    return bits >= 8 ? int(v >> (bits - 8)) : int(v * 255 / ((1ul << bits) - 1));
}

}  // namespace

QImage grabScreen(const QString& display) {
    Display* x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!x) return QImage();
    const Window root = DefaultRootWindow(x);
    XWindowAttributes attributes;
    QImage out;
    if (XGetWindowAttributes(x, root, &attributes) && attributes.visual &&
        (attributes.visual->c_class == TrueColor || attributes.visual->c_class == DirectColor)) {
        XImage* image = XGetImage(x, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes, ZPixmap);
        if (image) {
            out = QImage(image->width, image->height, QImage::Format_RGB32);
            const bool native = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                                image->green_mask == 0x00ff00 && image->blue_mask == 0x0000ff &&
                                image->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
            if (native) {
                // The server's layout is QImage's 0xffRRGGBB already (the pad byte set below).
                for (int y = 0; y < image->height; ++y) {
                    auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
                    std::memcpy(line, image->data + std::size_t(y) * image->bytes_per_line, std::size_t(image->width) * 4);
                    for (int i = 0; i < image->width; ++i) line[i] |= 0xff000000u;
                }
            } else {
                int rs, rb, gs, gb, bs, bb;
                maskShape(image->red_mask, rs, rb);
                maskShape(image->green_mask, gs, gb);
                maskShape(image->blue_mask, bs, bb);
                for (int y = 0; y < image->height; ++y) {
                    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
                    for (int i = 0; i < image->width; ++i) {
                        const unsigned long p = XGetPixel(image, i, y);
                        line[i] = qRgb(channel(p, rs, rb), channel(p, gs, gb), channel(p, bs, bb));
                    }
                }
            }
            XDestroyImage(image);
        }
    }
    XCloseDisplay(x);
    return out;
}

bool savePng(const QImage& image, const QString& path) {
    // Quality 80: zlib level 1.
    return !image.isNull() && image.save(path, "PNG", 80);
}

}  // namespace screengrab
