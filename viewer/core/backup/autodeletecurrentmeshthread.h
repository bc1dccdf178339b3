#pragma once
// The crash backup's end at a normal exit: removes the crash record "<folder>/.dat" so that
// a start with "Crash" opens nothing. The copies of the model and texture stay. The caller
// stops the backup job first (a later cycle would bring the record back).
#include <QString>
#include <QThread>

class autoDeleteCurrentMeshThread : public QThread {
    Q_OBJECT
public:
    explicit autoDeleteCurrentMeshThread(QString folder) : folder_(std::move(folder)) {}

protected:
    void run() override;

private:
    QString folder_;
};
