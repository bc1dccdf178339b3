#pragma once
// The scan preview of the comparison panel: another scan of the client flashed for about a
// second in a quarter-size inset at the left of the view, without touching the pair being
// compared; and the serial-frames job of the scanning panels.
//
// meshPreviewThread (one job per preview; ContrastAnalysis::meshPreview starts it):
//   1. preivewModelFinishedStatus(false);
//   2. refused (status true, nothing loaded) while a several-models view shows: those views
//      own the hub's extra-model list that the preview slots live in;
//   3. the scan at list position `index` is read into preview slot `slot`
//      (jsonHubs::loadPreviewModel; the slot's earlier model, if any, is released after the
//      frames that may draw it); an unreadable scan: status(true), the slot left empty;
//   4. the inset is drawn as the overlay render "meshPreview<slot>" (each job adds and
//      removes only its own); status(true); it stays for `shownMs`;
//   5. the overlay is removed (waiting, within the scene's limit, for a frame being drawn)
//      and the slot emptied (its model released by a render task after the frames that may
//      draw it); the list shrinks to nothing when every slot is empty.
// Inset: viewport 0 = (0, 0.25 h, 0.25 w, 0.25 h) of the camera's sub-view w × h (rows from
// the view's top as the view shows them), the slot's model drawn with meshRender::drawMesh
// (opacity 1); the camera's viewports are put back after it.
//
// getSerialFramesThread: for face scans, the offscreen analysis picture
// (backends::initAnaRickettsOffScreen) and then the serial-frame request
// (ContrastAnalysis::getRTImageFrame); nothing for other body types.
#include <QThread>

#include <string>

#include <glm/glm.hpp>

class meshPreviewThread : public QThread {
    Q_OBJECT
public:
    meshPreviewThread(int index, int slot, QObject* parent = nullptr)
        : QThread(parent), index(index), slot(slot) {}

    int index = -1;       // scan list position
    int slot = 0;         // preview slot
    int shownMs = 1000;   // how long the inset stays

    // The slot after `last` for `count` slots: 0 after count - 1 (and after -1).
    static int nextSlot(int last, int count);
    // The inset's viewport (x, y, width, height) for a view of w × h pixels.
    static glm::vec4 insetViewport(float w, float h);
    // The overlay name of a slot.
    static std::string overlayName(int slot);

protected:
    void run() override;
};

class getSerialFramesThread : public QThread {
    Q_OBJECT
public:
    explicit getSerialFramesThread(QObject* parent = nullptr) : QThread(parent) {}

protected:
    void run() override;
};
