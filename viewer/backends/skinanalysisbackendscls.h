#pragma once
// Skin and texture analysis (QML singleton "SkinAnalysis").
//
// The vertical measure: the distance from the measured landmark to the line through two
// others on the current model, shown in the 3D view while the point-to-line switch of the
// "Length" panel is on. Window coordinates of spPtSelect are device pixels of the view.
#include <QObject>

class DistancePt2LineTool;

class SkinAnalysisBackendsCls : public QObject {
    Q_OBJECT
public:
    explicit SkinAnalysisBackendsCls(QObject* parent = nullptr) : QObject(parent) {}
    ~SkinAnalysisBackendsCls() override;

    // Creates the point-to-line tool for the current model and shows it. An earlier tool is
    // replaced (and deleted on the render thread once the new overlay is installed).
    Q_INVOKABLE void showVerticalMeasure();
    // Clears the tool pointer, then posts the task that empties the mark renderer's overlay
    // and deletes the tool. Without a tool: nothing.
    Q_INVOKABLE void unShowVerticalMeasure();
    // Press (changed false) or drag (changed true) at (x, y); false without a tool.
    Q_INVOKABLE bool spPtSelect(uint x, uint y, bool changed = false);
    // Ends the selection; false without a tool.
    Q_INVOKABLE bool releaseActivePt();
    // The shown distance (mm for scans), -1 without a tool.
    Q_INVOKABLE double verticalMeasureDistance() const;

    DistancePt2LineTool* verticalMeasureTool() const { return verticalMeasureTool_; }
    // Render thread, inside a task while the GUI thread waits (the tool-panel tear-down):
    // empties the mark renderer's overlay, deletes the tool at once and nulls the pointer.
    // Without a tool: nothing.
    void deleteVerticalMeasureTool();

private:
    DistancePt2LineTool* verticalMeasureTool_ = nullptr;
};

// The program-wide instance (never freed).
SkinAnalysisBackendsCls* getSkinAnalysis();
