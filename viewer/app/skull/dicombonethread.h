#pragma once
// The skull panel's job that reads a zip file of CT slices and builds its bone surface
// (core/skull/dicomzip.h); the surface goes into the bone slot on the GUI thread
// (SkullBackends::finishDicomLoad), unless the job was cancelled meanwhile. The reading asks
// for the cancel between entries and slices, the surface between layers of cells, so the
// panel's close (which cancels the skull panel's jobs and waits for them) ends the job at
// once. The surface is bounded before it is built (BoneSurfaceParams): the job needs no
// allocation to fail to end.
#include <QString>
#include <QThread>

class SkullBackends;

class dicomBoneThread : public QThread {
    Q_OBJECT
public:
    dicomBoneThread(SkullBackends* skull, QString zipPath) : skull_(skull), path_(std::move(zipPath)) {}

protected:
    void run() override;

private:
    SkullBackends* skull_;
    QString path_;
};
