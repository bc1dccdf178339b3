// Texture make-up of the procedure simulation: eyebrow, double-eyelid and nose-highlight
// pictures warped into the current model's texture (the image work is in tools/makeup*).
#include "analogueplastic.h"

#include <QFile>

#include <easylogging++.h>

#include "core/records/modelgpusteps.h"
#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/simulation/deformtool.h"
#include "core/simulation/makeupcompose.h"
#include "core/simulation/makeuptables.h"
#include "app/landmarks/facekeypointsdisplay.h"

namespace {
// The same numbers are stored in makeupSavedKind_, which tells later calls which overlay the saved
// region patches belong to.
constexpr int kEyebrow = 1, kDoubleEyelid = 2, kNose = 3;

makeup::Overlay overlayOf(int kind) {
    // Values other than the first two fall through to the nose, so a new kind needs its own branch
    // here, in nameOf and in composeOverlayNow.
    return kind == kEyebrow ? makeup::Overlay::Eyebrow
                            : kind == kDoubleEyelid ? makeup::Overlay::DoubleEyelid : makeup::Overlay::Nose;
}
const char* nameOf(int kind) {
    return kind == kEyebrow ? "eyebrow" : kind == kDoubleEyelid ? "double eyelid" : "nose highlight";
}

cv::Mat bgraCopy(const QImage& image) { return ImgProcessCls::bgraCopy(image); }

// A picture file as a 4-channel image; null (logged) when missing.
QImage loadPicture(const QString& path) {
    QImage image(path);
    // A null image is handed back unconverted, so callers can test isNull() and refuse before they
    // change anything.
    if (image.isNull()) LOG(ERROR) << "make-up: the picture " << path.toStdString() << " cannot be read";
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32);
}

// Texture coordinates of each key point in the four slots.
std::vector<std::vector<glm::vec2>> keyPointUVs(const MeshOperationCls& model, const std::vector<int>& vertices) {
    // The outer list keeps one entry per key point. A vertex index outside the model adds an empty
    // entry instead of being skipped, so entry i still belongs to vertices[i].
    std::vector<std::vector<glm::vec2>> out;
    for (int v : vertices) {
        std::vector<glm::vec2> perSlot;
        if (v >= 0 && static_cast<size_t>(v) < model.verts.size())
            for (int s = 0; s < 4; ++s) perSlot.push_back(model.verts[static_cast<size_t>(v)].uvs[s]);
        out.push_back(perSlot);
    }
    return out;
}

// The old brows of the eyebrow regions, in texture pixels: region i of side 1 or 2 is that
// side's brow in slot i; with side 0 the first half of the regions are the right brow
// (slot i), the second half the left brow (slot i - n/2), as the point pairs take them.
std::vector<makeup::BrowOutline> browOutlines(const MeshOperationCls& model, size_t regionCount, int side,
                                              const cv::Size& texture) {
    // These numbers index model.fmi, which in turn gives the vertex. A brow outline is five brow
    // points followed by two points of the eyelid below it.
    static const int rightBrow[5] = {17, 18, 19, 20, 21}, leftBrow[5] = {22, 23, 24, 25, 26};
    static const int rightLid[2] = {37, 38}, leftLid[2] = {43, 44};
    std::vector<makeup::BrowOutline> out(regionCount);
    // With side 0 and four regions, regions 0 and 1 take the right brow in slots 0 and 1, and
    // regions 2 and 3 take the left brow in slots 0 and 1. With side 2 and two regions, both take
    // the left brow in slots 0 and 1.
    for (size_t i = 0; i < regionCount; ++i) {
        bool right = side == 1;
        size_t slot = i;
        if (side == 0) {
            right = i < regionCount / 2;
            if (!right) slot = i - regionCount / 2;
        }
        // A vertex is read in four texture slots, so a region beyond them keeps its empty outline
        // instead of reading past uvs.
        if (slot >= 4) continue;
        const auto at = [&](int landmark, cv::Point2f& p) {
            if (landmark < 0 || static_cast<size_t>(landmark) >= model.fmi.size()) return false;
            const int v = model.fmi[static_cast<size_t>(landmark)];
            // Vertex 0 counts as an unset landmark here, which is why the test is v <= 0 and not v
            // < 0.
            if (v <= 0 || static_cast<size_t>(v) >= model.verts.size()) return false;
            const glm::vec2 uv = model.verts[static_cast<size_t>(v)].uvs[slot];
            // Coordinates that are both practically zero mean that the vertex has no place in this
            // slot. Using them would pull the outline to the corner of the texture.
            if (uv.x < 1e-5f && uv.y < 1e-5f) return false;
            p = cv::Point2f(uv.x * float(texture.width), uv.y * float(texture.height));
            return true;
        };
        makeup::BrowOutline o;
        bool complete = true;
        for (int k : right ? rightBrow : leftBrow) {
            cv::Point2f p;
            // After the first failure the && no longer calls at(), and p is pushed as (0, 0). That
            // does no harm, because an incomplete outline is dropped below.
            complete = complete && at(k, p);
            o.brow.push_back(p);
        }
        for (int k : right ? rightLid : leftLid) {
            cv::Point2f p;
            complete = complete && at(k, p);
            o.lid.push_back(p);
        }
        // An outline is taken whole or not at all. A region with one missing point keeps an empty
        // BrowOutline, and its index still matches the region's.
        if (complete) out[i] = o;
    }
    return out;
}
}  // namespace

// ---------------------------------------------------------------- small operations

void AnaloguePlastic::setEyeBrowAlpha(float alpha) { eyebrowAlpha = alpha; }
float AnaloguePlastic::getEyebrowAlpha() { return eyebrowAlpha; }
void AnaloguePlastic::setDoubleEyelidAlpha(float alpha) { doubleEyelidAlpha = alpha; }
float AnaloguePlastic::getDoubleEyelidAlpha() { return doubleEyelidAlpha; }
// The flag goes into the point pairs and the composition, whereas the side argument of
// prepareOverlay picks the key points, regions and brow outlines. It therefore has to be set
// before the preparation is called.
void AnaloguePlastic::setEyeLeftOrRightFlag(int isEyeLeftOrRight) { eyeSide = isEyeLeftOrRight; }

// Copies the index of the active mark, which the process calls later use as the key point to move.
// With -1 they compose the picture again without moving a target.
void AnaloguePlastic::setActiveIdForTexture() {
    markRender* marks = getMarkRender();
    if (!marks) {
        activeKeyPoint = -1;
        return;
    }
    activeKeyPoint = marks->activeMarkIndex();
}

// Empties the control-point tables, so the next preparation loads them again, and sets
// overlayFirstPass, so it also saves the regions anew. The patches already saved and makeupShown_
// stay as they are.
void AnaloguePlastic::clearEyelidOrEyebrowPoint() {
    eyebrowPointsRight.clear();
    eyebrowPointsLeft.clear();
    doubleEyelidPointsRight.clear();
    doubleEyelidPointsLeft.clear();
    nosePicturePoints.clear();
    keyPointsActive = false;
    overlayFirstPass = true;
}

// ---------------------------------------------------------------- texture hand-over

QImage AnaloguePlastic::makeupSource(MeshOperationCls* model) const {
    // While a posted upload is still waiting, model->texture can lag behind the newest composed
    // picture. Starting from it would lose the step just made, for example a drag that follows a
    // preparation at once, so the last posted image is used as long as it belongs to the same
    // model.
    if (makeupPending_.load() > 0 && model == makeupModel_ && !makeupTexture_.isNull()) return makeupTexture_;
    return model->texture;
}

// Remembers the image for makeupSource and queues its upload as a render task. A chain of posts
// passes finish = false until its last one, so setImageFinish(true) is emitted once, when the
// final texture has been handled.
void AnaloguePlastic::postMakeupTexture(MeshOperationCls* model, const QImage& image, bool finish, const char* what) {
    makeupModel_ = model;
    makeupTexture_ = image;
    // The task runs after this call has returned, so it captures its own copy of the text and not
    // the caller's pointer.
    const std::string name = what;
    // Counted before the task is queued. If the task could run first, its decrement would take the
    // counter below zero and makeupSource would miss a pending upload.
    ++makeupPending_;
    getRenderHubs()->addTask([this, model, image, finish, name] {
        if (!finish) emit setImageFinish(false);
        // The user may have changed the model between posting and running. The pointer is compared
        // before it is dereferenced, so an image made for one model does not land on another.
        if (getRenderHubs()->currentModel() != model) {
            LOG(WARNING) << "make-up " << name << ": the model is no longer current; upload skipped";
        } else {
            uploadModelTexture(*model, image);
            LOG(INFO) << "make-up " << name << ": texture uploaded";
            // The crash backup writes the new texture in its next cycle (the flag belongs to
            // the GUI thread, where the backup copies the model).
            QMetaObject::invokeMethod(
                this,
                [model] {
                    // The check is repeated because this lambda is queued once more and the
                    // current model may have changed since the upload.
                    if (getRenderHubs()->currentModel() == model) model->dirty = 1;
                },
                Qt::QueuedConnection);
        }
        // Skipped uploads are counted down too. Otherwise makeupSource would go on returning the
        // remembered image long after the queue is empty.
        --makeupPending_;
        if (finish) emit setImageFinish(true);
        getRenderHubs()->markPosted();
    });
}

// The entry points emit setImageFinish(false) before their checks, so a refusal has to emit true
// or the receiver would wait for an image that does not come.
void AnaloguePlastic::refuseMakeup(const char* what, const std::string& why) {
    LOG(ERROR) << "make-up " << what << ": " << why << "; nothing changed";
    emit setImageFinish(true);
}

// ---------------------------------------------------------------- preparation

void AnaloguePlastic::eyebrowDeformateReady(int index, int isLeftOrRight) { prepareOverlay(kEyebrow, index, isLeftOrRight); }
void AnaloguePlastic::doubleEyelidDeformateReady(int index, int isLeftOrRight) {
    prepareOverlay(kDoubleEyelid, index, isLeftOrRight);
}
// The highlight has one picture and no left or right variant, so side is fixed at 0.
void AnaloguePlastic::noseHighlightsReady(int index) { prepareOverlay(kNose, index, 0); }

// Checks and lookups come first and can refuse. After them the steps replace tools, marks,
// pictures and regions, erase the brows or save the regions, build the point pairs and compose.
// The stored regions, patches and pairs are what processOverlay and keepOrDropOverlay work on
// later.
void AnaloguePlastic::prepareOverlay(int kind, int index, int side) {
    const char* what = nameOf(kind);
    const makeup::Overlay overlay = overlayOf(kind);
    LOG(INFO) << "make-up " << what << ": picture " << index << ", side " << side;
    emit setImageFinish(false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return refuseMakeup(what, "no current model");
    // Picture numbers start at 1. The control-point row is index - 1, so picture 3 uses row 2, and
    // an index of 0 would wrap to a huge row number.
    if (index < 1 || index > makeup::pictureCount(overlay))
        return refuseMakeup(what, "picture " + std::to_string(index) + " does not exist");
    // Side 1 is the right, 2 the left and 0 both.
    if (side < 0 || side > 2) return refuseMakeup(what, "side " + std::to_string(side) + " does not exist");
    const QImage source = makeupSource(model);
    if (source.isNull()) return refuseMakeup(what, "the model has no texture");

    // Everything that can fail is looked up before anything changes.
    std::vector<int> vertices;
    const std::vector<makeup::KeyPointSpec> specs = makeup::keyPointSpecs(overlay, side);
    for (const makeup::KeyPointSpec& k : specs) {
        const int v = makeup::resolveKeyPoint(*model, k);
        if (v < 0) return refuseMakeup(what, "key point at landmark " + std::to_string(k.a) + " not found");
        // One vertex is pushed per spec, or the whole call is refused, so vertices[i] and specs[i]
        // can be paired when the tools are made.
        vertices.push_back(v);
    }
    QImage right, left;
    if (kind == kNose) {
        right = loadPicture(makeup::picturePath(overlay, 0, index));
        if (right.isNull()) return refuseMakeup(what, "missing picture");
    } else {
        right = loadPicture(makeup::picturePath(overlay, 1, index));
        left = loadPicture(makeup::picturePath(overlay, 2, index));
        // Both pictures are required even when one side is requested, because both are stored and
        // both go into the composition.
        if (right.isNull() || left.isNull()) return refuseMakeup(what, "missing picture");
    }
    std::vector<cv::Rect2f> regions;
    if (!makeup::overlayRegions(*model, overlay, side, regions))
        return refuseMakeup(what, "a corner of the texture region was not found");

    // 1. Key points: the previous tools make way for one marking tool per key point (tool
    // list order = key-point order); the simulation marks hold their seeds, which the point
    // pairs below read, and the key-point overlay shows them.
    clear();
    for (size_t i = 0; i < vertices.size(); ++i)
        tools.push_back(new DeformTool(static_cast<uint32_t>(vertices[i]), specs[i].radius, 1.0f, glm::vec3(1.0f),
                                       DeformTool::kPickRegion, model));
    // The point pairs read these vertices back through keyPointUVs, so simFmi has to be replaced
    // before step 9.
    model->simFmi = vertices;
    getFaceKeyPointsDisplay()->setKeyPoints(keyPointsAtVertices(*model, vertices));
    if (markRender* marks = getMarkRender()) {
        // Positions are replaced inside withMarks and in the order of vertices, because
        // overlayPick reads them there by the active key-point index.
        marks->withMarks([&](markRender& m) {
            m.keyPointPositions.clear();
            for (int v : vertices) m.keyPointPositions.push_back(model->verts[static_cast<size_t>(v)].vert);
        });
        // Index of the last key point, since the ranges are inclusive: six points give 0 to 5.
        const int last = static_cast<int>(vertices.size()) - 1;
        marks->showKeyPoints({{0, last}, {0, last}}, -1);
    }
    getRenderHubs()->markPosted();

    // 2. Pictures, 3. regions, 4. the texture.
    if (kind == kNose) {
        nosePicture = right;
    } else if (kind == kEyebrow) {
        eyebrowPictureRight = right;
        eyebrowPictureLeft = left;
    } else {
        doubleEyelidPictureRight = right;
        doubleEyelidPictureLeft = left;
    }
    // Kept as a member because drags, opacity changes and dropping must work on exactly the
    // rectangles the patches were saved for.
    overlayRegions = regions;
    // Working image for the rest of the call: the brow erasure changes it and the composition
    // continues on the result.
    cv::Mat T = bgraCopy(source);

    // 5. The unchanged regions, at the first pass of a use of the panel. Saved patches that
    // do not fit these regions (none yet, another side or another overlay) count as none.
    const bool saved = makeupSavedKind_ == kind && regionPatches.size() == regions.size() &&
                       (kind != kEyebrow || regionBackups.size() == regions.size());
    // Choosing another picture in the same use of the panel skips this block when the kind and
    // counts fit. By then the texture already carries make-up, and saving again would take that
    // make-up for the unchanged skin. Four patches against two regions do not fit and are saved
    // anew.
    if (overlayFirstPass || !saved) {
        if (!overlayFirstPass) LOG(INFO) << "make-up " << what << ": no saved regions for these regions; saving them now";
        if (kind == kEyebrow) {
            // The erasure yields two sets. The patches feed the composition, while the backups,
            // together with the surroundings, are what dropping the eyebrow puts back.
            makeup::BrowErasure erased =
                makeup::eraseBrows(T, regions, browOutlines(*model, regions.size(), side, cv::Size(T.cols, T.rows)));
            regionPatches = std::move(erased.patches);
            regionBackups = std::move(erased.backups);
            overlaySurroundRects.clear();
            overlaySurroundings.clear();
            // Rectangles and pixels go into two parallel lists, so entry i of one belongs to entry
            // i of the other when they are restored.
            for (const makeup::SavedBlock& b : erased.surroundings) {
                overlaySurroundRects.push_back(b.rect);
                overlaySurroundings.push_back(b.pixels);
            }
        } else {
            // Without an erasure one set of patches is enough: it feeds the composition and is
            // also what dropping restores. The eyebrow backups are emptied so that they cannot be
            // mistaken for this overlay's.
            regionPatches = makeup::copyRegions(T, regions);
            regionBackups.clear();
            overlaySurroundRects.clear();
            overlaySurroundings.clear();
        }
        makeupSavedKind_ = kind;
        overlayFirstPass = false;
    }
    // 6. The erased brows go to the texture first; the composition below works on the same
    // image, so it does not wait for that upload.
    if (kind == kEyebrow) postMakeupTexture(model, ImgProcessCls::cvMat2QImage(T), false, "eyebrow erasure");

    // 7. Control-point tables, 8. the picture number.
    if (kind == kEyebrow && (eyebrowPointsRight.empty() || eyebrowPointsLeft.empty())) {
        eyebrowPointsRight = makeup::eyebrowPicturePoints(true);
        eyebrowPointsLeft = makeup::eyebrowPicturePoints(false);
    }
    if (kind == kDoubleEyelid && (doubleEyelidPointsRight.empty() || doubleEyelidPointsLeft.empty())) {
        doubleEyelidPointsRight = makeup::doubleEyelidPicturePoints(true);
        doubleEyelidPointsLeft = makeup::doubleEyelidPicturePoints(false);
    }
    if (kind == kNose && nosePicturePoints.empty()) nosePicturePoints = makeup::nosePicturePoints();
    pictureIndex = index;

    // 9. Point pairs and composition.
    const cv::Size size(T.cols, T.rows);
    const std::vector<std::vector<glm::vec2>> uvs = keyPointUVs(*model, model->simFmi);
    const size_t row = static_cast<size_t>(index - 1);
    makeup::PointPairs pairs;
    if (kind == kNose) {
        pairs = makeup::buildNosePointPairs(regions, uvs, size, nosePicturePoints[row]);
    } else {
        // The eyebrow tables when filled, else the double-eyelid tables.
        const bool brows = !eyebrowPointsRight.empty() && !eyebrowPointsLeft.empty();
        const auto& rightRows = brows ? eyebrowPointsRight : doubleEyelidPointsRight;
        const auto& leftRows = brows ? eyebrowPointsLeft : doubleEyelidPointsLeft;
        pairs = makeup::buildOverlayPointPairs(regions, uvs, size, eyeSide, rightRows[row], leftRows[row]);
    }
    // Both lists are kept so that a drag can shift the targets while the source points in the
    // picture stay fixed.
    overlaySourcePoints = pairs.source;
    overlayTargetPoints = pairs.target;
    // From here on processOverlay accepts calls for this kind and keepOrDropOverlay has something
    // to drop.
    makeupShown_ = true;
    composeOverlayNow(kind, model, T);
}

// ---------------------------------------------------------------- composition

void AnaloguePlastic::composeOverlayNow(int kind, MeshOperationCls* model, cv::Mat T) {
    keyPointsActive = true;
    makeup::ComposeInput input;
    input.overlay = overlayOf(kind);
    input.eyeSide = eyeSide;
    if (kind == kEyebrow) {
        input.alpha = eyebrowAlpha;
        input.rightPicture = bgraCopy(eyebrowPictureRight);
        input.leftPicture = bgraCopy(eyebrowPictureLeft);
    } else if (kind == kDoubleEyelid) {
        input.alpha = doubleEyelidAlpha;
        input.rightPicture = bgraCopy(doubleEyelidPictureRight);
        input.leftPicture = bgraCopy(doubleEyelidPictureLeft);
    } else {
        // The nose highlight shares the double-eyelid opacity, so setDoubleEyelidAlpha changes
        // both overlays. There is no left picture to pass.
        input.alpha = doubleEyelidAlpha;
        input.rightPicture = bgraCopy(nosePicture);
    }
    makeup::PointPairs pairs{overlaySourcePoints, overlayTargetPoints};
    // The result may be lower than the number of regions, which is why the log shows both.
    const int written = makeup::composeOverlay(T, overlayRegions, regionPatches, pairs, input, workPatches);
    LOG(INFO) << "make-up " << nameOf(kind) << ": " << written << " of " << overlayRegions.size()
              << " regions composed, alpha " << input.alpha;
    postMakeupTexture(model, ImgProcessCls::cvMat2QImage(T), true, nameOf(kind));
}

// ---------------------------------------------------------------- key-point drag

namespace {
AnaloguePlastic::KeyPointPick overlayPick(int activeKeyPoint) {
    AnaloguePlastic::KeyPointPick pick;
    markRender* marks = getMarkRender();
    if (!marks) return pick;
    // All pick values are read in one withMarks call, so face, drag flag and position belong to
    // the same state of the marks.
    marks->withMarks([&](markRender& m) {
        // The face id is held as a float and a negative value means no hit. Face 0 is a valid
        // pick.
        pick.onModel = m.pickedFaceId >= 0.0f;
        pick.face = static_cast<int>(m.pickedFaceId);
        pick.moved = m.markDragging;
        // Without a valid active key point there is no position to use, so moved is forced to
        // false and processOverlay just composes again.
        if (activeKeyPoint >= 0 && static_cast<size_t>(activeKeyPoint) < m.keyPointPositions.size())
            pick.position = m.keyPointPositions[static_cast<size_t>(activeKeyPoint)];
        else
            pick.moved = false;
    });
    return pick;
}
}  // namespace

void AnaloguePlastic::eyebrowProcess() { processOverlay(kEyebrow, overlayPick(activeKeyPoint)); }
void AnaloguePlastic::doubleEyelidProcess() { processOverlay(kDoubleEyelid, overlayPick(activeKeyPoint)); }
void AnaloguePlastic::noseHighlightsProcess() { processOverlay(kNose, overlayPick(activeKeyPoint)); }

// If a key point was dragged, its new position is turned into texture coordinates and the target
// points are shifted. In every accepted call the overlay is then composed from the stored regions
// and patches.
void AnaloguePlastic::processOverlay(int kind, const KeyPointPick& pick) {
    // A key point moves only with a pick on the model; without one (an opacity button before
    // any drag, a pick that missed) the picture is composed again where it is, with the
    // current opacity.
    const int face = pick.face;
    const bool moved = pick.onModel && pick.moved;
    const glm::vec3 position = pick.position;
    const char* what = nameOf(kind);
    emit setImageFinish(false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) return refuseMakeup(what, "no current model");
    // Needs a preceding preparation of the same kind. After keeping or dropping, makeupShown_ is
    // false and a further drag or opacity change is refused.
    if (!makeupShown_ || makeupSavedKind_ != kind) return refuseMakeup(what, "no picture is shown");
    const QImage source = makeupSource(model);
    if (source.isNull()) return refuseMakeup(what, "the model has no texture");
    cv::Mat T = bgraCopy(source);
    if (activeKeyPoint >= 0 && moved) {
        // A bad face number does not end the call: the picture is still composed with the old
        // targets, and the closing setImageFinish(true) still follows.
        if (face < 0 || static_cast<size_t>(face) >= model->faces.size()) {
            LOG(ERROR) << "make-up " << what << ": picked face " << face << " does not exist; targets kept";
        } else {
            const FaceItem& f = model->faces[static_cast<size_t>(face)];
            const size_t n = overlayRegions.size();
            // Three texture slots are converted for a double eyelid with three or six regions.
            // Other cases use two, for example an eyelid with four regions or an eyebrow with six.
            const int slotCount = kind == kDoubleEyelid && (n == 3 || n == 6) ? 3 : 2;
            const std::vector<glm::vec2> uv = ImgProcessCls::convertUVPtsByTriangle(*model, f.a, f.b, f.c, position, slotCount);
            // pairs is a copy of the members, so the shifted targets have to be written back
            // below. The sources are not, as a drag leaves them alone.
            makeup::PointPairs pairs{overlaySourcePoints, overlayTargetPoints};
            makeup::moveKeyPointTargets(pairs, overlayRegions, cv::Size(T.cols, T.rows), overlayOf(kind), activeKeyPoint,
                                        uv);
            overlayTargetPoints = pairs.target;
        }
    }
    composeOverlayNow(kind, model, T);
}

// ---------------------------------------------------------------- keep or drop

void AnaloguePlastic::isSaveEyebrowImg(bool isSaveFlag) { keepOrDropOverlay(isSaveFlag, true); }
void AnaloguePlastic::isSaveDoubleEyelidImg(bool isSaveFlag) { keepOrDropOverlay(isSaveFlag, false); }

void AnaloguePlastic::keepOrDropOverlay(bool keep, bool eyebrow) {
    const char* what = eyebrow ? "eyebrow" : "double eyelid / nose highlight";
    emit setImageFinish(false);
    // The texture already contains the make-up, so keeping it uploads nothing and just ends the
    // current use.
    if (keep) {
        LOG(INFO) << "make-up " << what << ": kept";
        makeupShown_ = false;
        // The next preparation saves the regions with the kept make-up in them, so a later drop
        // returns to that state and not to the bare texture.
        overlayFirstPass = true;  // the saved regions are history now
        emit setImageFinish(true);
        return;
    }
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Each of the two save slots drops its own overlays: the eyebrow slot ignores a shown eyelid,
    // and the other slot covers eyelid and nose.
    const bool ours = eyebrow ? makeupSavedKind_ == kEyebrow : (makeupSavedKind_ == kDoubleEyelid || makeupSavedKind_ == kNose);
    if (!makeupShown_ || !model || !ours) {
        LOG(INFO) << "make-up " << what << ": nothing shown to drop";
        emit setImageFinish(true);
        return;
    }
    const QImage source = makeupSource(model);
    // makeupShown_ is still true at this point, so the drop can be tried again after the refusal.
    if (source.isNull()) return refuseMakeup(what, "the model has no texture");
    cv::Mat T = bgraCopy(source);
    if (eyebrow) {
        // The eyebrow goes back to the backups, not to regionPatches, because those come from the
        // erasure and are the composition's input.
        makeup::restoreRegions(T, overlayRegions, regionBackups, true);
        // The widened rectangles the erasure and the cloning wrote, as they were.
        for (size_t i = 0; i < overlaySurroundRects.size() && i < overlaySurroundings.size(); ++i)
            makeup::restoreBlock(T, makeup::SavedBlock{overlaySurroundRects[i], overlaySurroundings[i]});
    } else {
        makeup::restoreRegions(T, overlayRegions, regionPatches, false);
    }
    // Cleared before the upload is queued, so a second drop finds nothing to restore.
    makeupShown_ = false;
    overlayFirstPass = true;
    LOG(INFO) << "make-up " << what << ": dropped, " << overlayRegions.size() << " regions restored";
    postMakeupTexture(model, ImgProcessCls::cvMat2QImage(T), true, "restore");
}
