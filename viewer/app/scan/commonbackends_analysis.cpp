// The display-aid and facial-analysis invokables of the view facade: thin calls into the
// render layer's display aids, its analysis display and the mark renderer's two switches.
#include "commonbackends.h"

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "render/overlays/faceanalysisdisplay.h"
#include "render/overlays/markrender.h"
#include "render/overlays/profilemeasures.h"

// Passes view commands on to the render layer and reports back where there is an outcome. The
// display aids and the analysis display get a newly fetched set of program services on each call,
// while the two mark switches are changed inside withMarks and only when a mark renderer exists.
void backends::showBBox() { displayAids_.showBBox(programDisplayAidsServices()); }

void backends::closeBBox() { displayAids_.closeBBox(programDisplayAidsServices()); }

void backends::displayOutline(bool showFlag) { displayAids_.displayOutline(programDisplayAidsServices(), showFlag); }

bool backends::faceAnalysis(uint analysis_option) {
    FaceAnalysisDisplayServices services = programFaceAnalysisServices();
    // The wait limit and poll interval come from the facade's own limits, in milliseconds, and
    // replace those in the fetched services.
    services.waitLimit = std::chrono::milliseconds(limits_.transitionMs);
    services.poll = std::chrono::milliseconds(limits_.pollMs);
    const FaceAnalysisOutcome outcome = FaceAnalysisDisplay(services).show(int(analysis_option));
    // Cleared counts as success too, so a call that takes the analysis away also returns true.
    return outcome == FaceAnalysisOutcome::Shown || outcome == FaceAnalysisOutcome::Cleared;
}

void backends::initAnaRickettsOffScreen() {
    LOG(INFO) << "initAnaRickettsOffScreen: posting the profile measures";
    postProfileMeasureTask();
}

void backends::setFaceAnalysisFlag(bool faceAnalysisFlag) {
    // Without a mark renderer the flag is dropped, not kept for later.
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([&](markRender& m) { m.profileAnalysisShown = faceAnalysisFlag; });
    }
}

void backends::isClearAnalysisData(bool flag) {
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([&](markRender& m) { m.clearAnalysisData = flag; });
    }
}

QString backends::getModelGender() {
    jsonHubs* hub = jsonHubs::getInstance();
    return hub ? hub->getModelGender() : QStringLiteral("女");
}
