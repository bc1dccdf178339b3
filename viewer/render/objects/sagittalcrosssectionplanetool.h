#pragma once
// The sagittal section print: the current face scan cut on the GPU by the mid-sagittal
// plane through the nose tip, the profile between forehead and chin closed by two corners
// behind it, triangulated into a flat cap, made a closed slab of the chosen thickness and
// written as an ASCII STL into Desktop/3dPrinter (geometry: core/faceanalysis/sagittalsection.h).
//
// Threads: a worker thread runs exportSection; the GPU capture is one render-scene task
// that the worker waits for (60 ms polls, with a time limit). The capture task keeps its
// results in a shared state, so a task that runs after the wait gave up writes nowhere, and
// it cuts the model only while that is still the current model. Run as an owned job,
// exportSection stops between its steps once the job is cancelled (jobCancelled) and then
// writes no file.
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

class SagittalCrossSectionPlaneTool : public QObject {
    Q_OBJECT
public:
    explicit SagittalCrossSectionPlaneTool(QObject* parent = nullptr);

    void setModel(MeshOperationCls* m) { model = m; }
    void setThickness(float t) { thickness = t; }
    // low = min(a, b), high = max(a, b); axis 1: y, 2: z.
    void setRange(double a, double b, int axis);
    // Stores the normalised normal and the point; the capture makes it the clip renderer's
    // cross plane (clip mode 11) on the render thread for the time of the capture.
    void setPlane(const glm::vec3& normal, const glm::vec3& point);

    // All steps; false (logged, `failure` and `failureKey` say why, no file) when a step
    // cannot go on or the job was cancelled.
    bool exportSection();

    // The steps (worker thread; captureSection waits for the render thread).
    bool captureSection();
    void filterByRange();
    bool weldSegments();
    bool addTwoCornerPts();
    bool triangulateProfile();
    void extrudeSlab();
    // Empty path: Desktop/3dPrinter/<clientName>_<yyyyMMddhhmmss>.stl (folder created).
    bool saveStl(const std::string& path);

    QString writtenPath;   // the file written by saveStl
    QString failure;       // why exportSection stopped (log text)
    const char* failureKey = "";  // ... as a key of the "msg" language table
    int captureLimitMs = 60000;
    // The face frame's depth axis of the model (where the corner points go) and the names
    // of the file, copied from the scan before the run.
    glm::vec3 depthAxis{1.0f, 0.0f, 0.0f};
    QString clientName;
    QString modelId;

    double low = 0.0, high = 0.0;
    glm::vec3 planeNormal{1.0f, 0.0f, 0.0f};
    glm::vec3 planePoint{0.0f};
    MeshOperationCls* model = nullptr;
    std::vector<glm::vec3> sectionPoints;
    std::vector<int32_t> edges;
    float cornerDepth = 20.0f;
    int rangeAxis = 1;
    int capturing = 0;
    float thickness = -5.0f;
    std::vector<glm::vec3> capVertices;
    std::vector<std::array<int32_t, 3>> capFaces;
};
