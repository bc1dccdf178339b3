#pragma once
// The side-view profile tasks of the mark renderer: the E-line and the chin front point
// from an offscreen render of a model in the side view (view code 0, the face looking
// left), read back as a grey image (core/faceanalysis/sideprofileimage.h).
//
// E-line task (for a model): its slot's eLinePoints, analysisLabels 40..43, rickettsValues
// (when empty) and four profile label quads, as the profile measures write them
// (render/overlays/profilemeasures.h), the model's analysis vertex array re-uploaded; then
// profileAnalysisShown. Chin task (for the current model): chinFrontPoint (model
// coordinates) and chinSide (+1 when the reference vertex lies at or right of the chin
// front point's column in the side view, -1 left of it, 0 when the reference is not a
// vertex of the model or the chin could not be found); then chinPointReady.
//
// A task that cannot measure (a landmark outside the view, no tangent, an empty band)
// writes no results (logged) and still sets its completion flag. Both tasks leave the model
// in the front view (code 1) and put the framebuffer binding and viewport 0 back as they
// found them.
//
// Render thread, GL context current.
#include <functional>

class markRender;
class MeshOperationCls;

struct SideProfileServices {
    markRender* marks = nullptr;
    std::function<void(MeshOperationCls*)> drawMesh;  // main mesh pass of a model
};

void runRickettsLineTask(const SideProfileServices& services, MeshOperationCls* model);
void runChinFrontPtTask(const SideProfileServices& services, MeshOperationCls* current, int referenceVertex);
