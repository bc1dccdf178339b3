#pragma once
// The skull panel's job that reads a zip file of CT slices and builds its bone surface
// (core/skull/dicomzip.h); the surface goes into the bone slot on the GUI thread
// (SkullBackends::finishDicomLoad), unless the job was cancelled meanwhile.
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
