// The face-part builders: each reads its entry of the simulation tool table
// (core/simulation/simulationtooltable.h) through runFaceBuilder.
#include <easylogging++.h>

#include "analogueplastic.h"
#include "app/scan/commonbackends.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/simulationtooltable.h"

// Every face-part entry point below ends in one shared routine, which drops the present tools,
// finds the spec of the given name and builds a new tool set on the current model. A successful
// build switches the view and moves the tools and their values into the members, and
// prepareToolsSelection then works on that state. When a tool has no seed, the marks, moves, faces
// and tint are emptied as well, so no region of an earlier builder stays on the model.
bool AnaloguePlastic::runFaceBuilder(const char* name) {
    clear();
    // The lookup gives null for an unknown name. Both pointers are tested together below, and when
    // both are null the log names the builder, not the model.
    const SimulationBuilderSpec* spec = findSimulationBuilder(name);
    MeshOperationCls* m = getRenderHubs()->currentModel();
    if (!spec || !m) {
        LOG(ERROR) << name << ": " << (spec ? "no current model" : "no such builder") << "; no tools built";
        return false;
    }
    SimulationBuildResult r = buildSimulationTools(*spec, *m);
    if (!r.ok) {
        // A missing seed builds nothing: no tools, no marks, no tint left from before.
        LOG(ERROR) << name << ": tool " << r.failedTool << " found no seed vertex; nothing to reshape";
        // These lists and the tint belong together: clearing only some of them would leave marks
        // or a coloured region with no tool behind it. prepareToolsSelection comes last, so it
        // runs on the emptied state.
        m->simFmi.clear();
        moves.clear();
        faces.clear();
        for (VertItem& v : m->verts) v.color_weight = 0.0f;
        prepareToolsSelection(5);
        return false;
    }
    // The view changes only after a successful build, so a failed one leaves the user's view as it
    // was.
    getBackends()->setViewMode(uint(spec->view));
    // Both lists must be in the members before the next call, because prepareToolsSelection is
    // handed no tools as arguments.
    tools = std::move(r.tools);
    toolValues = std::move(r.toolValues);
    prepareToolsSelection(5);
    LOG(INFO) << name << ": " << tools.size() << " tools ready, view " << spec->view;
    return true;
}

// Each wrapper passes its own method name as the table key, and the same string heads the log
// lines. A key that is misspelt or renamed on one side still compiles and shows up only as "no
// such builder". The result is dropped here, so a caller learns of a failure from the log alone.
void AnaloguePlastic::chinDeformateReady() { runFaceBuilder("chinDeformateReady"); }
void AnaloguePlastic::eliminateDoubleChinDeformateReady() { runFaceBuilder("eliminateDoubleChinDeformateReady"); }
void AnaloguePlastic::foreheadDeformateReady() { runFaceBuilder("foreheadDeformateReady"); }
void AnaloguePlastic::faceTempleDeformateReady() { runFaceBuilder("faceTempleDeformateReady"); }
void AnaloguePlastic::lacrimalGrooveDeformateReady() { runFaceBuilder("lacrimalGrooveDeformateReady"); }
void AnaloguePlastic::appleMuscleDeformateReady() { runFaceBuilder("appleMuscleDeformateReady"); }
void AnaloguePlastic::plumpingAppleMuscleDeformateReady() { runFaceBuilder("plumpingAppleMuscleDeformateReady"); }
void AnaloguePlastic::leanFaceDeformateReady() { runFaceBuilder("leanFaceDeformateReady"); }
void AnaloguePlastic::leanFullFaceDeformateReady() { runFaceBuilder("leanFullFaceDeformateReady"); }
void AnaloguePlastic::externalCanthusDeformateReady() { runFaceBuilder("externalCanthusDeformateReady"); }
void AnaloguePlastic::innerCanthusDeformateReady() { runFaceBuilder("innerCanthusDeformateReady"); }
void AnaloguePlastic::liftCanthiDeformateReady() { runFaceBuilder("liftCanthiDeformateReady"); }
void AnaloguePlastic::enlargeEyesDeformateReady() { runFaceBuilder("enlargeEyesDeformateReady"); }
void AnaloguePlastic::modifiedEyeHeight() { runFaceBuilder("modifiedEyeHeight"); }
void AnaloguePlastic::modifiedEyeDistance() { runFaceBuilder("modifiedEyeDistance"); }
void AnaloguePlastic::slantingEyes() { runFaceBuilder("slantingEyes"); }
void AnaloguePlastic::modifiedMidEyesball() { runFaceBuilder("modifiedMidEyesball"); }
void AnaloguePlastic::modifiedNoseApex() { runFaceBuilder("modifiedNoseApex"); }
void AnaloguePlastic::modifiedNoseBridge() { runFaceBuilder("modifiedNoseBridge"); }
void AnaloguePlastic::modifiedNosewing() { runFaceBuilder("modifiedNosewing"); }
void AnaloguePlastic::modifiedNoseSize() { runFaceBuilder("modifiedNoseSize"); }
void AnaloguePlastic::modifiedNoseBase() { runFaceBuilder("modifiedNoseBase"); }
void AnaloguePlastic::modifiedNosePosition() { runFaceBuilder("modifiedNosePosition"); }
void AnaloguePlastic::pullLips() { runFaceBuilder("pullLips"); }
void AnaloguePlastic::sunkenFlews() { runFaceBuilder("sunkenFlews"); }
void AnaloguePlastic::fixedPhiltrum() { runFaceBuilder("fixedPhiltrum"); }
void AnaloguePlastic::liftCornersofMouth() { runFaceBuilder("liftCornersofMouth"); }
void AnaloguePlastic::adjustFlewsThickness() { runFaceBuilder("adjustFlewsThickness"); }
void AnaloguePlastic::modifiedLabialLine() { runFaceBuilder("modifiedLabialLine"); }
void AnaloguePlastic::modifiedMouthHeight() { runFaceBuilder("modifiedMouthHeight"); }
void AnaloguePlastic::modifiedMouthPosition() { runFaceBuilder("modifiedMouthPosition"); }
void AnaloguePlastic::modifiedMouthWidth() { runFaceBuilder("modifiedMouthWidth"); }
void AnaloguePlastic::modifiedTeethProtrusion() { runFaceBuilder("modifiedTeethProtrusion"); }
void AnaloguePlastic::modifiedUnderbite() { runFaceBuilder("modifiedUnderbite"); }
void AnaloguePlastic::enhanceLipsDeformateReady() { runFaceBuilder("enhanceLipsDeformateReady"); }
