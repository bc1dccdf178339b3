#pragma once
// The picture of an X display's whole screen, read from the X server by this process (no
// helper program started): what `import -window root` would save, at a small part of its
// cost (a screenshot tool starts, reads its configuration and compresses each shot; end-to-end
// tests take hundreds of them).
#include <QImage>
#include <QString>

#include <memory>

namespace screengrab {

// Reads the root window of one display, shot after shot, over one connection. Where the
// server offers shared memory (MIT-SHM, as Xvfb does), the server writes each shot into a
// segment kept for the grabber's life instead of sending it through the socket, and the
// picture goes into one of two buffers, reused while no caller holds them any more:
// a full-HD shot then costs two copies of 8 MB, not a connection, a socket transfer and
// fresh memory for both (which the sanitizer build maps anew each time).
// Destroy it before its X server ends.
class ScreenGrabber {
public:
    explicit ScreenGrabber(const QString& display);
    ~ScreenGrabber();
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    // The root window as a 32-bit RGB image; null when the display cannot be opened or its
    // pixel format is not a true-colour one.
    QImage grab();
    // True when shots come through shared memory.
    bool sharedMemory() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One shot of `display` (e.g. ":12") over a connection of its own: see ScreenGrabber.
QImage grabScreen(const QString& display);

// Saves a screenshot as PNG with light compression: about as small as the default level
// for screen contents, in a fraction of its time. False when it could not be written.
bool savePng(const QImage& image, const QString& path);

}  // namespace screengrab
