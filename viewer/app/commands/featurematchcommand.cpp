/*
 * Turns a painted mask into two texture regions, one cut from each loaded scan, and hands them to
 * the match builder held by the texture command makers. The constructors only prepare the mask
 * image; the rest waits for an apply, which sorts the scans by age, outlines the mask on them and
 * cuts the regions. The newer scan is tried only after the older one gave a region. An apply
 * stores its outcome on every way out, while undo and preview leave the last outcome standing.
 */
#include "featurematchcommand.h"

#include <easylogging++.h>

#include "core/records/jsonhubs.h"
#include "texturecommandtable.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "core/volume/freeareamasks.h"

namespace {
const char* kWhat = "featureMatchCommand";

QImage maskImageOf(const cv::Mat& mask) {
    if (mask.empty() || mask.type() != CV_8UC1) {
        LOG(ERROR) << kWhat << ": the mask is not an 8-bit one-channel image; no region is selected";
        return QImage();
    }
    // The comparison yields 255 for any non-zero texel, so a mask holding 0 and 1 becomes 0 and
    // 255 and a faint value counts as fully inside.
    return ImgProcessCls::cvMat2QImage(mask > 0);
}
}  // namespace

featureMatchCommand::featureMatchCommand(const cv::Mat& mask, int s) : TextureMaskCommand(maskImageOf(mask), kWhat), side(s) {}

featureMatchCommand::featureMatchCommand(const QString& maskFile, int s) : TextureMaskCommand(maskFile, kWhat), side(s) {
    maskImage = keepDrawnHalf(maskImage);
}

void featureMatchCommand::execute() {
    if (state.load() != CommandApply) {
        texturecommand::clipReset();
        return;
    }
    renderHubs* scene = getRenderHubs();
    MeshOperationCls* current = scene->currentModel();
    MeshOperationCls* second = scene->secondModel();
    if (!current || !second) {
        LOG(WARNING) << kWhat << ": the feature match needs two loaded scans; nothing done";
        outcome_ = Outcome::NoSecondModel;
        return;
    }
    // Region a must come from the older scan whichever of the two is current, so the pair is
    // sorted here and the code below uses only first and later.
    const bool currentFirst = jsonHubs::getInstance()->isJSMEarlierThanDiffMesh();
    MeshOperationCls* first = currentFirst ? current : second;
    MeshOperationCls* later = currentFirst ? second : current;
    TextureFeatureMatchRequest request;
    std::vector<int> outline;
    if (maskOutline(first, *first, outline))
        request.a = extractFeatureMatchRegion(outline, first->verts, texturecommand::bgraOf(first->texture));
    if (request.a.found && maskOutline(later, *later, outline))
        request.b = extractFeatureMatchRegion(outline, later->verts, texturecommand::bgraOf(later->texture));
    if (!request.a.found || !request.b.found) {
        LOG(INFO) << kWhat << ": no region inside the mask on " << (request.a.found ? "the newer" : "the older")
                  << " scan; the feature match is left as it was";
        outcome_ = Outcome::RegionMissing;
        texturecommand::clipReset();
        return;
    }
    LOG(INFO) << kWhat << ": regions " << request.a.rect.width << "x" << request.a.rect.height << " ("
              << cv::countNonZero(request.a.mask) << " texels) and " << request.b.rect.width << "x"
              << request.b.rect.height << " (" << cv::countNonZero(request.b.mask) << " texels)";
    request.viewZDir = first->getViewZDir();
    request.side = side;
    const auto& build = textureCommandMakers().textureFeatureMatch;
    // The hook may be unset; the clip is still reset at the end in that case.
    if (!build) {
        LOG(WARNING) << kWhat << ": texture feature match not available";
        outcome_ = Outcome::NotAvailable;
    } else {
        const bool ok = build(request);
        outcome_ = ok ? Outcome::Matched : Outcome::MatchFailed;
        LOG(INFO) << kWhat << (ok ? ": texture feature match built" : ": the texture feature match failed");
    }
    texturecommand::clipReset();
}
