#pragma once
// Worker job of the sagittal section print (render/objects/sagittalcrosssectionplanetool.h): one
// run per request, created without a parent and deleted when it ends.
#include <QString>
#include <QThread>

class printe3DVerticalSectionThread : public QThread {
    Q_OBJECT
public:
    explicit printe3DVerticalSectionThread(const QString& thickness, QObject* parent = nullptr)
        : QThread(parent), thickness_(thickness) {}

    // Thickness text to the signed slab thickness: -(number), 0 for text that is no number.
    static float signedThickness(const QString& text);

signals:
    // false when the run starts, true when it ends (whatever happened).
    void isThreadFinished(bool finished);
    // The outcome: the file written, or ok false and the reason (log text).
    void sectionExported(bool ok, QString pathOrReason);

protected:
    void run() override;

private:
    QString thickness_;
};
