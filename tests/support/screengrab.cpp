#include "support/screengrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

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

// Copies `image` into `out` (RGB32 of the same size).
void convert(XImage* image, QImage& out) {
    const bool native = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0x00ff00 &&
                        image->blue_mask == 0x0000ff &&
                        image->byte_order == (QSysInfo::ByteOrder == QSysInfo::LittleEndian ? LSBFirst : MSBFirst);
    if (native) {
        // The server's layout is QImage's 0xffRRGGBB already (the pad byte set below).
        for (int y = 0; y < image->height; ++y) {
            auto* line = reinterpret_cast<quint32*>(out.scanLine(y));
            std::memcpy(line, image->data + std::size_t(y) * image->bytes_per_line, std::size_t(image->width) * 4);
            for (int i = 0; i < image->width; ++i) line[i] |= 0xff000000u;
        }
        return;
    }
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

// An X error while the segment is attached: the default handler would end the process.
int attachError = 0;
int recordError(Display*, XErrorEvent* e) {
    attachError = e->error_code;
    return 0;
}

}  // namespace

struct ScreenGrabber::State {
    Display* x = nullptr;
    Window root = 0;
    XWindowAttributes attributes{};
    bool trueColour = false;
    XShmSegmentInfo segment{};
    XImage* shared = nullptr;  // the shared-memory image, when the server offers it
    // The last two shots: a waiting loop keeps the previous shot beside the new one, and a
    // buffer no caller holds any more is written again instead of new memory.
    QImage buffers[2];
    int oldest = 0;

    void openShared() {
        if (!XShmQueryExtension(x)) return;
        segment.shmid = -1;
        shared = XShmCreateImage(x, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr, &segment,
                                 unsigned(attributes.width), unsigned(attributes.height));
        if (!shared) return;
        segment.shmid = shmget(IPC_PRIVATE, std::size_t(shared->bytes_per_line) * shared->height, IPC_CREAT | 0600);
        if (segment.shmid < 0) return closeShared(false);
        void* at = shmat(segment.shmid, nullptr, 0);
        // Marked for removal now: the segment goes when both sides have detached, also when
        // this process ends without its destructor.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (at == reinterpret_cast<void*>(-1)) return closeShared(false);
        segment.shmaddr = shared->data = static_cast<char*>(at);
        segment.readOnly = False;
        attachError = 0;
        XErrorHandler previous = XSetErrorHandler(recordError);
        const Status attached = XShmAttach(x, &segment);
        XSync(x, False);
        XSetErrorHandler(previous);
        if (!attached || attachError) closeShared(false);
    }
    void closeShared(bool attached = true) {
        if (!shared) return;
        if (attached) {
            XShmDetach(x, &segment);
            XSync(x, False);
        }
        if (segment.shmaddr) shmdt(segment.shmaddr);
        shared->data = nullptr;
        XDestroyImage(shared);
        shared = nullptr;
        segment = XShmSegmentInfo{};
    }
    // The buffer to write the next shot into: one of the last two that no caller holds any
    // more (writing into a held one would copy it first), else a new one in place of the older.
    QImage& target(int width, int height) {
        for (QImage& b : buffers)
            if (b.width() == width && b.height() == height && b.isDetached()) return b;
        QImage& b = buffers[oldest];
        oldest = 1 - oldest;
        b = QImage(width, height, QImage::Format_RGB32);
        return b;
    }
};

ScreenGrabber::ScreenGrabber(const QString& display) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.x = XOpenDisplay(display.toLocal8Bit().constData());
    if (!s.x) return;
    s.root = DefaultRootWindow(s.x);
    s.trueColour = XGetWindowAttributes(s.x, s.root, &s.attributes) && s.attributes.visual &&
                   (s.attributes.visual->c_class == TrueColor || s.attributes.visual->c_class == DirectColor);
    if (s.trueColour) s.openShared();
}

ScreenGrabber::~ScreenGrabber() {
    State& s = *state_;
    if (!s.x) return;
    s.closeShared();
    XCloseDisplay(s.x);
}

bool ScreenGrabber::sharedMemory() const { return state_->shared != nullptr; }

QImage ScreenGrabber::grab() {
    State& s = *state_;
    if (!s.x || !s.trueColour) return QImage();
    if (s.shared) {
        if (!XShmGetImage(s.x, s.root, s.shared, 0, 0, AllPlanes)) return QImage();
        QImage& out = s.target(s.shared->width, s.shared->height);
        convert(s.shared, out);
        return out;
    }
    XImage* image = XGetImage(s.x, s.root, 0, 0, unsigned(s.attributes.width), unsigned(s.attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return QImage();
    QImage& out = s.target(image->width, image->height);
    convert(image, out);
    XDestroyImage(image);
    return out;
}

QImage grabScreen(const QString& display) {
    ScreenGrabber grabber(display);
    return grabber.grab();
}

bool savePng(const QImage& image, const QString& path) {
    // Quality 80: zlib level 1.
    return !image.isNull() && image.save(path, "PNG", 80);
}

}  // namespace screengrab
