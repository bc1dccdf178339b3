#pragma once
// Reads QR symbols back from a picture for the tests: OpenCV's QRCodeDetector finds the
// symbol; Debian's OpenCV is built without the decoder QRCodeDetector uses (quirc), so the
// zxing-based decoder of the contrib module wechat_qrcode reads it (without its optional
// CNN models).
#include <QImage>
#include <QString>

namespace testsupport {

// Whether QRCodeDetector finds a symbol (its four corners) in `picture`.
bool detectQRCode(const QImage& picture);
// The text of the one symbol in `picture`; empty when none is read.
QString decodeQRCode(const QImage& picture);

}  // namespace testsupport
