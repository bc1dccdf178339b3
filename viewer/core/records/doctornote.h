#pragma once
// The size limit of a scan's doctor's note ("DoctorNote" of its side file).
//
// A note is text a person types; above kDoctorNoteMaxBytes (its UTF-8 bytes, as the side file
// stores it) it is refused on save, and a longer one found in a side file (written by another
// program) is shown cut to the limit, so that the note editor never lays out megabytes.
#include <QString>

inline constexpr int kDoctorNoteMaxBytes = 64 * 1024;

// True when `note` may be stored: at most kDoctorNoteMaxBytes UTF-8 bytes.
bool doctorNoteFits(const QString& note);

// A note as read for the editor.
struct BoundedDoctorNote {
    QString text;            // the note, or its longest start of at most kDoctorNoteMaxBytes bytes
    bool cut = false;        // true when `text` is only the start of the note
    qint64 storedBytes = 0;  // the UTF-8 bytes of the note as stored
};

// `note` cut at the limit: whole characters only (never half a surrogate pair), so the cut
// text is valid and its UTF-8 form is at most kDoctorNoteMaxBytes bytes.
BoundedDoctorNote boundDoctorNote(const QString& note);
