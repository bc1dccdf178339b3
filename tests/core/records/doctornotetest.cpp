// The size limit of the doctor's note: what fits, and where a longer note is cut.
#include <QString>

#include <gtest/gtest.h>

#include "core/records/doctornote.h"

namespace {

TEST(DoctorNoteLimit, FitsUpToTheLimitInUtf8Bytes) {
    const struct {
        QString note;
        bool fits;
    } cases[] = {
        {QString(), true},
        {QString(kDoctorNoteMaxBytes, QChar('a')), true},
        {QString(kDoctorNoteMaxBytes + 1, QChar('a')), false},
        // 备 takes 3 bytes: 21845 of them are 65535 bytes, one more 65538.
        {QString(21845, QChar(0x5907)), true},
        {QString(21846, QChar(0x5907)), false},
        // 2 MB of text.
        {QString(2 * 1024 * 1024, QChar('x')), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(doctorNoteFits(c.note), c.fits) << c.note.size();
        EXPECT_EQ(c.note.toUtf8().size() <= kDoctorNoteMaxBytes, c.fits);  // the independent count
    }
}

TEST(DoctorNoteLimit, ALongNoteIsCutAtAWholeCharacter) {
    // ASCII: exactly the limit.
    BoundedDoctorNote ascii = boundDoctorNote(QString(2 * 1024 * 1024, QChar('x')));
    EXPECT_TRUE(ascii.cut);
    EXPECT_EQ(ascii.text.size(), kDoctorNoteMaxBytes);
    EXPECT_EQ(ascii.storedBytes, 2 * 1024 * 1024);

    // Three-byte characters: 21845 whole ones (65535 bytes); none split.
    BoundedDoctorNote chinese = boundDoctorNote(QString(30000, QChar(0x5907)));
    EXPECT_TRUE(chinese.cut);
    EXPECT_EQ(chinese.text.size(), 21845);
    EXPECT_EQ(chinese.storedBytes, 90000);

    // A four-byte character (a surrogate pair) that would pass the limit is left out whole.
    const QString pair = QString::fromUcs4(U"\U0001F600");
    QString mixed(kDoctorNoteMaxBytes - 2, QChar('a'));
    mixed += pair;
    BoundedDoctorNote emoji = boundDoctorNote(mixed);
    EXPECT_TRUE(emoji.cut);
    EXPECT_EQ(emoji.text, QString(kDoctorNoteMaxBytes - 2, QChar('a')));
    EXPECT_FALSE(emoji.text.at(emoji.text.size() - 1).isHighSurrogate());
    EXPECT_LE(emoji.text.toUtf8().size(), kDoctorNoteMaxBytes);

    // A note within the limit stays as it is.
    const QString note = QStringLiteral("左侧鼻唇沟注射 1ml") + pair;
    BoundedDoctorNote kept = boundDoctorNote(note);
    EXPECT_FALSE(kept.cut);
    EXPECT_EQ(kept.text, note);
    EXPECT_EQ(kept.storedBytes, note.toUtf8().size());
}

}  // namespace
