#pragma once
// Worker job of the sagittal section print (render/objects/sagittalcrosssectionplanetool.h):
// one run per request, started by the export panel's job owner as a job on the current scan
// (opening another scan cancels it; a cancelled run writes no file).
//
// Everything the run needs of the scan (the plane, the range, the frame's depth axis, the
// client's name and the scan id) is copied on the GUI thread before it starts (prepare), so
// the run reads no landmark, axis or record of a scan that may change meanwhile; the model
// itself is touched only by the render thread's capture task, while it is still current.
#include <QString>
#include <QThread>

#include <glm/glm.hpp>

class MeshOperationCls;

struct SectionPrintInput {
    MeshOperationCls* model = nullptr;  // the scan to cut (identity for the capture task)
    float thickness = -5.0f;            // signed slab thickness (mm): -(typed thickness)
    glm::vec3 planeNormal{1.0f, 0.0f, 0.0f};  // face frame's lateral axis (or the eye line)
    glm::vec3 planePoint{0.0f};               // nose tip (landmark 30) + 0.001 per axis
    glm::vec3 depthAxis{0.0f, 0.0f, 1.0f};    // face frame's depth axis (model_csys column 2)
    double rangeA = 0.0, rangeB = 0.0;        // the kept height range along y (either order)
    QString clientName;                       // names the file
    QString modelId;
};

class printe3DVerticalSectionThread : public QThread {
    Q_OBJECT
public:
    explicit printe3DVerticalSectionThread(const SectionPrintInput& input, QObject* parent = nullptr)
        : QThread(parent), input_(input) {}

    // GUI thread: the input for `model` (a face scan with its landmarks) and the signed
    // thickness; false when the model has no landmarks to place the section by.
    static bool prepare(MeshOperationCls& model, float signedThickness, const QString& clientName,
                        const QString& modelId, SectionPrintInput& input);

signals:
    // false when the run starts, true when it ends (whatever happened).
    void isThreadFinished(bool finished);
    // The outcome: ok and the file written, or not ok and the reason as a key of the "msg"
    // language table (translated by the receiver, on the GUI thread).
    void sectionExported(bool ok, QString pathOrReasonKey);

protected:
    void run() override;

private:
    SectionPrintInput input_;
};
