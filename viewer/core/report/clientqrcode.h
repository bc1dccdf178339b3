#pragma once
// The client's QR code: the code text that names the client, the scrambled code string
// that the QR symbol carries, and the symbol's picture.
//
// The scrambler must match whatever reads the code back, so its key and alphabet order are
// installation settings (application values "QRCodeKey" and "QRCodeAlphabet"), checked
// before use; a wrong value gives no code string at all.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace clientqrcode {

constexpr int kKeyLength = 13;       // five capital letters, then eight digits
constexpr int kAlphabetLength = 63;  // a-z, A-Z, 0-9 and the space, in the installation's order
constexpr int kPictureSide = 220;    // px, the side of the QR views' image

struct Settings {
    QByteArray key;       // "QRCodeKey"
    QByteArray alphabet;  // "QRCodeAlphabet"
};

// The installation's key and alphabet (application settings; empty when unset).
Settings readSettings();

// Why a key or an alphabet cannot be used (English, for the log); empty when it can.
//   key       exactly 13 characters: five capital letters A-Z, then eight digits 0-9
//   alphabet  exactly the 63 characters a-z, A-Z, 0-9 and space, each once, in any order
QString keyProblem(const QByteArray& key);
QString alphabetProblem(const QByteArray& alphabet);

// The code text of a client: "ORVEX_" followed by the customer id (the phone number), in
// the local 8-bit encoding.
QByteArray codeText(const QString& customerId);

// The code string of `text`: its Base64 form (RFC 4648 alphabet, "=" padding), each letter
// or digit c at position i replaced by alphabet[(p(c) + p(key[i mod 13])) mod 63] where p is
// the position in `alphabet`; "+", "/" and "=" stay. Same length as the Base64 form.
// nullopt when the key or the alphabet has a problem (see above).
std::optional<QByteArray> scramble(const QByteArray& text, const QByteArray& key, const QByteArray& alphabet);

// A short digest of a code text for the log (8 hex digits of its SHA-256): the text holds
// the client's phone number, which the log must not.
QString logDigest(const QByteArray& text);

// The QR symbol of `code` (byte mode, error correction level M, smallest version that
// holds it): black modules on white with a quiet zone of 4 modules, each module a square
// of whole pixels, as large as fits, centred in a white kPictureSide x kPictureSide RGB32
// picture (pixels, origin top-left). A null picture when the code does not fit.
QImage picture(const QByteArray& code);

}  // namespace clientqrcode
