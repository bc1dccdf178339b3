// The client's QR code: the scrambler against hand-computed code strings, the checks of the
// key and alphabet settings, and the QR picture found and read back by OpenCV.
#include <QImage>

#include <gtest/gtest.h>

#include "core/system/execontrol.h"
#include "support/qrdecode.h"
#include "support/testsupport.h"
#include "core/report/clientqrcode.h"

using namespace clientqrcode;

namespace {

const QByteArray kKey = "ABCDE12345678";
const QByteArray kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

struct ScrambleCase {
    QByteArray text, key, code;
};
// Worked by hand: "T1JWRVhf" is the Base64 form of "ORVEX_"; 'T' (45) + 'A' (26) = 71 -> 8 'i'.
// Key "AAAAA00000000": 'A' is at 26, '0' at 52. Key "aaaaa..." is invalid (not capitals).
const ScrambleCase kScrambleCases[] = {
    {"ORVEX_", kKey, "iraokL98"},
    {"ORVEX_13800138000", kKey, "iraokL98FNH0J31Ze37nEwu="},
    {"", kKey, ""},
    // ">>>?" encodes as "Pj4+Pw==": P(41)+A(26) -> 'e', j(9)+B(27) -> 'K', 4(56)+C(28) -> 'v',
    // '+' stays, P(41)+E(30) -> 'i', w(22)+1(53) -> 'm', "==" stay.
    {">>>?", kKey, "eKv+im=="},
};

}  // namespace

TEST(ClientQRCode, ScramblesTheBase64FormWithTheKeyAndAlphabet) {
    for (const auto& c : kScrambleCases) {
        const auto code = scramble(c.text, c.key, kAlphabet);
        ASSERT_TRUE(code.has_value()) << c.text.toStdString();
        EXPECT_EQ(*code, c.code) << c.text.toStdString();
        EXPECT_EQ(code->size(), c.text.toBase64().size());
    }
}

TEST(ClientQRCode, AKeyCharacterAtAlphabetPositionZeroChangesNothing) {
    // An alphabet with 'A' first: where the key stream holds 'A' the Base64 character stays,
    // everywhere else (but "=") it moves.
    QByteArray alphabet = "A" + QByteArray(kAlphabet).replace("A", "");
    ASSERT_EQ(alphabet.size(), 63);
    const QByteArray text = "ORVEX_13800138000";
    const QByteArray base64 = text.toBase64();
    const auto code = scramble(text, kKey, alphabet);
    ASSERT_TRUE(code.has_value());
    for (int i = 0; i < base64.size(); ++i) {
        if (kKey[i % 13] == 'A') EXPECT_EQ((*code)[i], base64[i]) << i;
        else if (base64[i] != '=') EXPECT_NE((*code)[i], base64[i]) << i;
    }
    // The symbols outside the alphabet keep their places whatever the key.
    const QByteArray symbols = QByteArray::fromHex("fbff").toBase64();  // "+/8="
    ASSERT_EQ(symbols, "+/8=");
    const auto kept = scramble(QByteArray::fromHex("fbff"), kKey, kAlphabet);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->left(2), "+/");
    EXPECT_EQ(kept->at(3), '=');
}

TEST(ClientQRCode, RefusesMalformedKeysAndAlphabets) {
    struct Case {
        QByteArray key, alphabet;
        bool ok;
    };
    QByteArray repeated = kAlphabet;
    repeated[0] = 'b';  // 'b' twice, 'a' missing
    QByteArray withPlus = kAlphabet;
    withPlus[62] = '+';
    const Case cases[] = {
        {kKey, kAlphabet, true},
        {"ZZZZZ00000000", QByteArray(kAlphabet).right(10) + QByteArray(kAlphabet).left(53), true},
        {"", kAlphabet, false},
        {"ABCDE1234567", kAlphabet, false},     // 12 characters
        {"ABCDE123456789", kAlphabet, false},   // 14
        {"ABCDe12345678", kAlphabet, false},    // a small letter
        {"ABCD012345678", kAlphabet, false},    // a digit among the letters
        {"ABCDE1234567X", kAlphabet, false},    // a letter among the digits
        {kKey, "", false},
        {kKey, QByteArray(kAlphabet).left(62), false},
        {kKey, repeated, false},
        {kKey, withPlus, false},
    };
    for (const auto& c : cases) {
        const bool ok = keyProblem(c.key).isEmpty() && alphabetProblem(c.alphabet).isEmpty();
        EXPECT_EQ(ok, c.ok) << c.key.toStdString() << " / " << c.alphabet.toStdString();
        EXPECT_EQ(scramble("ORVEX_1", c.key, c.alphabet).has_value(), c.ok) << c.key.toStdString();
    }
}

TEST(ClientQRCode, ReadsTheKeyAndAlphabetFromTheApplicationSettings) {
    testsupport::clearSettings();
    Settings none = readSettings();
    EXPECT_TRUE(none.key.isEmpty());
    EXPECT_FALSE(keyProblem(none.key).isEmpty());
    ExeControl::writeAppSettingValue("QRCodeKey", QString::fromLatin1(kKey));
    ExeControl::writeAppSettingValue("QRCodeAlphabet", QString::fromLatin1(kAlphabet));
    const Settings s = readSettings();
    EXPECT_EQ(s.key, kKey);
    EXPECT_EQ(s.alphabet, kAlphabet);
    testsupport::clearSettings();
}

TEST(ClientQRCode, TheLogDigestIsShortAndHidesThePhoneNumber) {
    const QString d = logDigest("ORVEX_13800138000");
    EXPECT_EQ(d.size(), 8);
    EXPECT_FALSE(d.contains("13800138000"));
    EXPECT_NE(d, logDigest("ORVEX_13800138001"));
    EXPECT_EQ(codeText("13800138000"), "ORVEX_13800138000");
    EXPECT_EQ(codeText(QString()), "ORVEX_");
}

TEST(ClientQRCode, PictureDecodesToTheCodeWithWholePixelModulesAndAQuietZone) {
    for (const QByteArray code : {QByteArray("iraokL98"), QByteArray("iraokL98FNH0J31Ze37nEwu="),
                                  QByteArray(120, 'x')}) {
        const QImage pic = picture(code);
        ASSERT_FALSE(pic.isNull());
        EXPECT_EQ(pic.size(), QSize(220, 220));
        EXPECT_TRUE(testsupport::detectQRCode(pic));
        EXPECT_EQ(testsupport::decodeQRCode(pic).toLatin1(), code);
        // Only black and white.
        int left = 220, top = 220, right = -1, bottom = -1;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 220; ++x) {
                const QRgb p = pic.pixel(x, y) & 0xffffff;
                ASSERT_TRUE(p == 0 || p == 0xffffff) << x << "," << y;
                if (p == 0) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                            bottom = std::max(bottom, y);
            }
        // The top-left finder pattern's first row is a run of 7 dark modules: the module size.
        int run = 0;
        while (pic.pixel(left + run, top) == qRgb(0, 0, 0)) ++run;
        ASSERT_EQ(run % 7, 0);
        const int module = run / 7;
        ASSERT_GE(module, 1);
        const int side = right - left + 1;
        EXPECT_EQ(side, bottom - top + 1);
        EXPECT_EQ(side % module, 0);
        const int versionSide = side / module;
        EXPECT_EQ((versionSide - 17) % 4, 0);  // 21, 25, 29, ... modules
        // As large as fits: one pixel more per module would not fit 220 with the quiet zone.
        EXPECT_LE((versionSide + 8) * module, 220);
        EXPECT_GT((versionSide + 8) * (module + 1), 220);
        for (int margin : {left, top, 219 - right, 219 - bottom}) EXPECT_GE(margin, 4 * module);
    }
}

TEST(ClientQRCode, ACodeTooLongForAnySymbolGivesNoPicture) {
    EXPECT_TRUE(picture(QByteArray(4000, 'x')).isNull());
}
