#pragma once
// Which cursor a cursor name stands for: a standard shape, or a picture of the resource
// folder ":/images/cur/" (the name followed by ".cur") with a hot spot.
#include <QCursor>
#include <QString>

struct CursorChoice {
    bool standard = true;               // a standard shape, no file
    Qt::CursorShape shape = Qt::ArrowCursor;
    QString resource;                   // ":/images/cur/<name>.cur" when not standard
    int hotX = -1;                      // hot spot in picture pixels; -1, -1: the centre
    int hotY = -1;
    QCursor cursor() const;             // loads the picture when needed
};

// The cursor of an item (exact, case-sensitive names): "default" arrow, "选点" pointing
// hand, "选点ing" closed hand, "WaitCursor" wait, "SizeVerCursor" vertical resize,
// "BlankCursor" blank; any other name the resource picture with hot spot (hotX, hotY).
CursorChoice itemCursorFor(const QString& name, int hotX, int hotY);

// The program-wide cursor of the focused window: "ArrowCursor" arrow, "WaitCursor" wait,
// any other name the resource picture with hot spot (hotX, hotY).
CursorChoice windowCursorFor(const QString& name, int hotX, int hotY);

// The names of the cursor pictures held in the resources.
const QStringList& cursorPictureNames();
