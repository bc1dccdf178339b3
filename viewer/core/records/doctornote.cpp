#include "doctornote.h"

namespace {
// UTF-8 bytes of the UTF-16 unit at i (a surrogate pair counts 4 at its first unit, 0 at its second).
int utf8Bytes(const QString& s, int i) {
    const ushort u = s.at(i).unicode();
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (QChar::isHighSurrogate(u)) return (i + 1 < s.size() && QChar::isLowSurrogate(s.at(i + 1).unicode())) ? 4 : 3;
    if (QChar::isLowSurrogate(u)) return (i > 0 && QChar::isHighSurrogate(s.at(i - 1).unicode())) ? 0 : 3;
    return 3;
}
}  // namespace

bool doctorNoteFits(const QString& note) {
    // Three bytes at most per UTF-16 unit: short notes need no count.
    if (qint64(note.size()) * 3 <= kDoctorNoteMaxBytes) return true;
    return note.toUtf8().size() <= kDoctorNoteMaxBytes;
}

BoundedDoctorNote boundDoctorNote(const QString& note) {
    BoundedDoctorNote out;
    qint64 bytes = 0;
    int keep = -1;  // the units kept once the limit is passed
    for (int i = 0; i < note.size(); ++i) {
        const int b = utf8Bytes(note, i);
        if (keep < 0 && bytes + b > kDoctorNoteMaxBytes) keep = i;
        bytes += b;
    }
    out.storedBytes = bytes;
    if (keep < 0) {
        out.text = note;
        return out;
    }
    out.text = note.left(keep);
    out.cut = true;
    return out;
}
