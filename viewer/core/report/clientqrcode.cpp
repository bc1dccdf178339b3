/*
 * Turns a client's code text into a scrambled string and draws that string as a QR picture. The
 * key and alphabet come from the application settings, and scramble runs both checks itself, so a
 * caller gets nullopt rather than a string built on a bad setting. The scrambled bytes then go to
 * picture, which reports failure as a null image. No state is kept between calls.
 */
#include "clientqrcode.h"

#include "core/system/execontrol.h"

#include <QCryptographicHash>

#include <qrencode.h>

#include <array>
#include <memory>

namespace clientqrcode {

namespace {

constexpr int kQuietZone = 4;  // modules of white around the symbol

bool isCapital(char c) { return c >= 'A' && c <= 'Z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlphabetCharacter(char c) { return (c >= 'a' && c <= 'z') || isCapital(c) || isDigit(c) || c == ' '; }

}  // namespace

Settings readSettings() {
    Settings s;
    s.key = ExeControl::readAppSettingValue(QStringLiteral("QRCodeKey"), QString()).toString().toLatin1();
    s.alphabet = ExeControl::readAppSettingValue(QStringLiteral("QRCodeAlphabet"), QString()).toString().toLatin1();
    return s;
}

// The length test comes first because the loop reads kKeyLength characters. A key that passes
// holds only capitals and digits, so each of its characters has a place in a valid alphabet.
QString keyProblem(const QByteArray& key) {
    if (key.isEmpty()) return QStringLiteral("the key (setting \"QRCodeKey\") is not set");
    if (key.size() != kKeyLength)
        return QStringLiteral("the key (setting \"QRCodeKey\") has %1 characters, not %2").arg(key.size()).arg(kKeyLength);
    for (int i = 0; i < kKeyLength; ++i) {
        const bool ok = i < 5 ? isCapital(key[i]) : isDigit(key[i]);
        if (!ok)
            return QStringLiteral("the key (setting \"QRCodeKey\") is not five capital letters followed by eight digits");
    }
    return QString();
}

QString alphabetProblem(const QByteArray& alphabet) {
    if (alphabet.isEmpty()) return QStringLiteral("the alphabet (setting \"QRCodeAlphabet\") is not set");
    if (alphabet.size() != kAlphabetLength)
        return QStringLiteral("the alphabet (setting \"QRCodeAlphabet\") has %1 characters, not %2")
            .arg(alphabet.size())
            .arg(kAlphabetLength);
    // With exactly 63 characters, all from a set of 63 and none repeated, the text must be a full
    // permutation. No separate search for missing characters is needed.
    std::array<bool, 256> seen{};
    for (char c : alphabet) {
        // A plain char may be signed, so it is converted before it indexes the table.
        const auto u = static_cast<unsigned char>(c);
        if (!isAlphabetCharacter(c) || seen[u])
            return QStringLiteral("the alphabet (setting \"QRCodeAlphabet\") is not an order of a-z, A-Z, 0-9 and space");
        seen[u] = true;
    }
    return QString();
}

QByteArray codeText(const QString& customerId) { return QByteArray("ORVEX_") + customerId.toLocal8Bit(); }

std::optional<QByteArray> scramble(const QByteArray& text, const QByteArray& key, const QByteArray& alphabet) {
    if (!keyProblem(key).isEmpty() || !alphabetProblem(alphabet).isEmpty()) return std::nullopt;
    // Inverse of the alphabet: character to index, which avoids a search for each letter.
    std::array<int, 256> position{};
    for (int i = 0; i < kAlphabetLength; ++i) position[static_cast<unsigned char>(alphabet[i])] = i;
    QByteArray code = text.toBase64();
    for (int i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (!isAlphabetCharacter(c)) continue;  // "+", "/" and "=" keep their places
        // The key index follows i, which also counts the skipped characters, so a reader must do
        // the same to stay in step. With the order a-z, A-Z, 0-9, space, 'T' (45) under key
        // character '0' (52) gives 97, and 97 mod 63 = 34, which is 'I'.
        const int p = position[static_cast<unsigned char>(c)] + position[static_cast<unsigned char>(key[i % kKeyLength])];
        code[i] = alphabet[p % kAlphabetLength];
    }
    return code;
}

QString logDigest(const QByteArray& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(8));
}

QImage picture(const QByteArray& code) {
    std::unique_ptr<QRcode, void (*)(QRcode*)> symbol(
        QRcode_encodeData(code.size(), reinterpret_cast<const unsigned char*>(code.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!symbol) return QImage();
    const int modules = symbol->width + 2 * kQuietZone;
    // Integer division keeps modules whole pixels. A 21-module symbol needs 29 with its border,
    // and 220 / 29 gives 7 pixels each.
    const int scale = kPictureSide / modules;
    if (scale < 1) return QImage();
    QImage image(kPictureSide, kPictureSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Half of the unused pixels, then the quiet zone: for 29 modules at 7 pixels, (220 - 203) / 2
    // + 28 = 36.
    const int origin = (kPictureSide - modules * scale) / 2 + kQuietZone * scale;
    const QRgb black = qRgb(0, 0, 0);
    for (int my = 0; my < symbol->width; ++my)
        for (int mx = 0; mx < symbol->width; ++mx) {
            // Only the lowest bit of a module byte tells black from white; the other bits carry
            // symbol-layout information.
            if (!(symbol->data[my * symbol->width + mx] & 1)) continue;
            for (int y = 0; y < scale; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(origin + my * scale + y));
                for (int x = 0; x < scale; ++x) row[origin + mx * scale + x] = black;
            }
        }
    return image;
}

}  // namespace clientqrcode
