#pragma once
// Signal-only object through which program code creates, moves and removes screen labels
// over the 3D view, shows fading alerts, sets the status line and draws the split-view
// separator lines in QML (singleton "LabelDelegate" of module "UIBackend" 1.0).
//
// Window coordinates are device pixels of the 3D view (QML divides by the pixel ratio).
// Multi-label texts: per label "x;y;text;"; multi-label positions: per label "x;y;", numbers
// with six significant digits. Signals may be emitted from any thread; the QML handlers run
// on the GUI thread (queued).
#include <QObject>
#include <QString>

#include "render/scene/rendersingletons.h"

class labelDelegate : public QObject {
    Q_OBJECT
public:
    explicit labelDelegate(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    // Replaces the single label by one at (x, y); " " or "" at (0, 0) hides it.
    void labelConstruction(uint x, uint y, QString qtext);
    // The same; the text shown is the language table's entry for qtext.
    void labelLSTXTConstruction(uint x, uint y, QString qtext);
    void labelMovement(uint x, uint y);
    // Replaces every multi label ("x;y;text;" per label; " " or "" clears them).
    void multiLableConstruction(QString qMyListPosAndQtext);
    // Moves the i-th multi label to the i-th "x;y;" pair.
    void multiLableMove(QString qMyListPos);
    void labelAlert(QString qtext, double fadeTime = 3000);
    void undoOccur2Slider(int value);
    void sendStatesLable(QString qtext);
    // Separator lines: 0 none, 1 a vertical line at the centre, 2 the comparison layout.
    void drawLinesAndLebels(int type);
    void sendImformation2qmlforbeautyPrescriptionFace(QString qPosAndQtext);
    void sendImformation2qmlforbeautyPrescriptionNose(QString qPosAndQtext);
    void sendImformation2qmlforbeautyPrescriptionEye(QString qPosAndQtext);
    void sendImformation2qmlforbeautyPrescriptionMouth(QString qPosAndQtext);
};

// The program's one instance (app/main/singletons.cpp).
labelDelegate* getLabelDelegate();
