// The injection texture record of the procedure simulation and the texture retouch actions
// (freckle, magic sticker, whole-texture beauty, wrinkles) that build texture commands.
#include <easylogging++.h>

#include <algorithm>
#include <set>

#include "app/commands/clipmorphcommand.h"
#include "app/commands/undobackends.h"
#include "core/geometry/regiontopology.h"
#include "core/mesh/meshregiontopology.h"
#include "analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "texturecommandmakers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "core/simulation/deformtool.h"

namespace {

MeshOperationCls* textureModel() { return getRenderHubs()->currentModel(); }

}  // namespace

// ---------------------------------------------------------------- record

void AnaloguePlastic::initTextureImgOriInject() {
    MeshOperationCls* m = textureModel();
    // The new record is built before the lock is taken, so other callers do not wait while the
    // texture is read.
    auto record = std::make_unique<TextureImgOriInject>();
    const bool made = m && record->create(m->texture);
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    // The old record goes even when the new one could not be made, so a record of an earlier
    // texture is not used with the present model.
    textureImgOriInject.reset();
    if (!made) {
        LOG(WARNING) << "initTextureImgOriInject: " << (m ? "the texture could not be read" : "no model")
                     << "; no injection texture record";
        return;
    }
    textureImgOriInject = std::move(record);
    LOG(INFO) << "injection texture record: " << textureImgOriInject->baseTexture.cols << " x "
              << textureImgOriInject->baseTexture.rows;
}

void AnaloguePlastic::deleteTextureImgOriInject() {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    if (textureImgOriInject) LOG(INFO) << "injection texture record deleted";
    textureImgOriInject.reset();
}

bool AnaloguePlastic::hasTextureImgOriInject() const {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    return bool(textureImgOriInject);
}

void AnaloguePlastic::setBeautyIntensity(float val) {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    // Without a record the value is dropped, and getBeautyIntensity goes on returning the default.
    if (textureImgOriInject) textureImgOriInject->intensity = val;
}

float AnaloguePlastic::getBeautyIntensity() const {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    return textureImgOriInject ? textureImgOriInject->intensity : TextureImgOriInject::kDefaultIntensity;
}

cv::Mat AnaloguePlastic::getTextureImgOriInject() const {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    // Copying a cv::Mat shares its pixels, so clone() is needed to give the caller a map that can
    // be changed without the lock.
    return textureImgOriInject ? textureImgOriInject->weightMap.clone() : cv::Mat();
}

bool AnaloguePlastic::setTextureImgOriInject(const cv::Mat& weights) {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    if (!textureImgOriInject) return false;
    // This assignment shares the pixels with the caller's matrix: writing into that matrix
    // afterwards also changes the record. Size and type are not checked here but in
    // getTextureImgInject.
    textureImgOriInject->weightMap = weights;
    return true;
}

// Turns the recorded vertices into faces, the faces into an outline and the outline into feathered
// weights, then blends the images with them. Without a model or a region the existing weight map
// is used as it is.
bool AnaloguePlastic::getTextureImgInject(QImage& out) {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    if (!textureImgOriInject) return false;
    TextureImgOriInject& rec = *textureImgOriInject;
    MeshOperationCls* m = textureModel();
    if (m && !rec.injectRegionVertices.empty()) {
        std::vector<int> regionFaces, outline;
        m->getRegionNeighbors(rec.injectRegionVertices, regionFaces);
        buildRegionOutline(regionFaces, outline, *m);
        // The map must have one float per texture pixel before weights are written into it. A 512
        // x 512 map on a 1024 x 1024 texture is replaced by zeros of the larger size.
        if (rec.weightMap.size() != rec.baseTexture.size() || rec.weightMap.type() != CV_32FC1) {
            LOG(WARNING) << "getTextureImgInject: the weight map does not fit the texture; started again from zero";
            rec.weightMap = cv::Mat::zeros(rec.baseTexture.rows, rec.baseTexture.cols, CV_32FC1);
        }
        buildFeatheredRegionWeights(outline, rec.weightMap, rec.intensity, *m);
    }
    out = rec.blendedImage();
    return true;
}

void AnaloguePlastic::collectInjectRegion(const DeformTool& tool, uint32_t seed, int radius) {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    if (!textureImgOriInject) return;
    MeshOperationCls* m = textureModel();
    std::vector<int> pickedFaces;
    tool.pickInjectFaces(seed, radius, pickedFaces);
    // Neighbouring faces share corners; the set keeps each vertex once and in ascending order.
    std::set<int> verts;
    if (m)
        for (int f : pickedFaces) {
            if (f < 0 || size_t(f) >= m->faces.size()) continue;
            const FaceItem& face = m->faces[size_t(f)];
            // Face corners can carry a negative sign, so the absolute value is the vertex number:
            // (-5, 7, 9) gives 5, 7 and 9.
            verts.insert({std::abs(face.a), std::abs(face.b), std::abs(face.c)});
        }
    // Replaces the previous region. With no model or no picked faces the region becomes empty, and
    // getTextureImgInject then leaves the weights alone.
    textureImgOriInject->injectRegionVertices.assign(verts.begin(), verts.end());
}

void AnaloguePlastic::recordInjectRegion() {
    // The lock is not held across this function, because the calls below take the same std::mutex
    // themselves and it cannot be locked twice by one thread.
    if (!hasTextureImgOriInject()) return;
    MeshOperationCls* m = textureModel();
    if (!m || m->simFmi.empty() || tools.empty() || !tools[0]) {
        LOG(WARNING) << "recordInjectRegion: no model, seed or tool; the injection region is unchanged";
        return;
    }
    // Uses the first tool and the first seed; further tools or seeds do not contribute to the
    // region.
    collectInjectRegion(*tools[0], uint32_t(m->simFmi[0]), int(injectRadius));
    LOG(INFO) << "injection texture region: " << injectRegionVertices().size() << " vertices around " << m->simFmi[0];
}

std::vector<int> AnaloguePlastic::injectRegionVertices() const {
    std::lock_guard<std::mutex> lock(injectTextureMutex_);
    return textureImgOriInject ? textureImgOriInject->injectRegionVertices : std::vector<int>();
}

// ---------------------------------------------------------------- retouch actions

int AnaloguePlastic::pickVertexAt(uint x, uint y, const char* what) const {
    MeshOperationCls* m = textureModel();
    const FacadeServices& s = facadeServices();
    if (!m || !s.pickPoints) {
        LOG(WARNING) << what << ": no model or no pick; nothing done";
        return -1;
    }
    const FacadePickAnswer a = s.pickPoints({glm::ivec2(int(x), int(y))});
    // The negated comparison also rejects NaN, which id < 0 would let through to the cast.
    if (!a.answered || a.ids.empty() || !(a.ids[0] >= 0.0f) || size_t(a.ids[0]) >= m->faces.size()) {
        LOG(INFO) << what << ": (" << x << ", " << y << ") is off the model";
        return -1;
    }
    // The first corner of the hit face stands for the click; it need not be the corner nearest to
    // it. Callers treat a negative result as no hit.
    return std::abs(m->faces[size_t(a.ids[0])].a);
}

// Pushes a waiting face drag, builds the requested command and pushes that too, so undo takes the
// two back in reverse order. The result is true when the requested command was pushed.
bool AnaloguePlastic::pushTextureCommand(const std::function<ClipMorphCommand*()>& make, bool available,
                                         const char* what) {
    if (currentCommand) {
        // The face drag in progress goes on the stack first, then the user's request.
        ClipMorphCommand* drag = currentCommand;
        // The member is emptied before the push, so it no longer refers to a command that has been
        // handed to the undo stack.
        currentCommand = nullptr;
        LOG(INFO) << what << ": the pending face drag is pushed first";
        getUndoBackends()->push(drag);
    }
    // Tested after the drag was pushed, so the drag reaches the stack even when the requested
    // command cannot be made.
    if (!available) {
        LOG(WARNING) << what << ": texture command not available";
        return false;
    }
    currentCommand = make();
    // A maker may return null; nothing is pushed then and currentCommand stays empty.
    if (!currentCommand) {
        LOG(WARNING) << what << ": the texture command was not built";
        return false;
    }
    ClipMorphCommand* command = currentCommand;
    currentCommand = nullptr;
    const bool pushed = getUndoBackends()->push(command);
    LOG(INFO) << what << (pushed ? ": pushed" : ": not applied");
    return pushed;
}

void AnaloguePlastic::textureFreckleRemoveAction(uint x, uint y) {
    const int v = pickVertexAt(x, y, "textureFreckleRemoveAction");
    if (v < 0) return;
    const auto& make = textureCommandMakers().skinFreckleRemove;
    // bool(make) tells whether a maker is installed. The lambda that calls it runs inside
    // pushTextureCommand, after that test, and returns before v and make go out of scope.
    pushTextureCommand([&] { return make(v); }, bool(make), "textureFreckleRemoveAction");
}

void AnaloguePlastic::textureMagicAction(QString mask, uint x, uint y, int radius) {
    const int v = pickVertexAt(x, y, "textureMagicAction");
    if (v < 0) return;
    // Two clicks make one copy: radius 0 marks the source, and a later click with another radius
    // copies from it to the new vertex. The source is kept, so several targets can follow.
    if (radius == 0) {
        magicSourceVertex_ = v;
        LOG(INFO) << "textureMagicAction: source vertex " << v;
    } else if (magicSourceVertex_ == 0) {
        // 0 stands for no source, so a source click that resolves to vertex 0 is treated as if
        // none had been made.
        LOG(INFO) << "textureMagicAction: no source picked yet; nothing copied";
    } else {
        const auto& make = textureCommandMakers().textureMagicSticker;
        const int source = magicSourceVertex_;
        pushTextureCommand([&] { return make(mask, source, v, radius); }, bool(make), "textureMagicAction");
    }
    // Runs after a source click as well as after a copy, but not when the click missed the model,
    // because that returns earlier.
    clear();
}

void AnaloguePlastic::textureProcessAction(uint enumType) {
    // Types 0, 1 and 2 pass. The argument is unsigned, so a negative number from a caller arrives
    // as a large one and is refused too.
    if (enumType > 2) {
        LOG(INFO) << "textureProcessAction: type " << enumType << " is not known; nothing done";
        return;
    }
    const auto& make = textureCommandMakers().white;
    pushTextureCommand([&] { return make(int(enumType)); }, bool(make), "textureProcessAction");
}

void AnaloguePlastic::wrinklesRemoveAction(QString maskFile, uint textureBeautyStyle, double intensity) {
    if (textureBeautyStyle > 1) {
        LOG(INFO) << "wrinklesRemoveAction: style " << textureBeautyStyle << " is not known; nothing done";
        return;
    }
    // The maker counts its styles from 1, so 0 becomes 1 and 1 becomes 2; larger values were
    // refused above.
    const int style = textureBeautyStyle == 0 ? 1 : 2;
    const auto& make = textureCommandMakers().wrinklesRemove;
    pushTextureCommand([&] { return make(maskFile, style, intensity); }, bool(make), "wrinklesRemoveAction");
}
