#pragma once
// The picture of an X display's whole screen, read from the X server by this process (no
// helper program started): what `import -window root` would save, at a small part of its
// cost (a screenshot tool starts, reads its configuration and compresses each shot; end-to-end
// tests take hundreds of them).
#include <QImage>
#include <QString>

namespace screengrab {

// The root window of `display` (e.g. ":12") as a 32-bit RGB image; a null image when the
// display cannot be opened or its pixel format is not a true-colour one.
QImage grabScreen(const QString& display);

// Saves a screenshot as PNG with light compression: about as small as the default level
// for screen contents, in a fraction of its time. False when it could not be written.
bool savePng(const QImage& image, const QString& path);

}  // namespace screengrab
