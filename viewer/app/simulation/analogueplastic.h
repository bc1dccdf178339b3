#pragma once
// Face-part reshaping, injections, make-up and before/after view.
#include <QImage>
#include <QObject>
#include <QVariantMap>
#include <QPoint>
#include <QString>
#include <QVariantList>

#include <opencv2/core.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "render/scene/rendersingletons.h"
#include "core/skin/injecttexture.h"

class TextureFeatureMatch;
struct TextureFeatureMatchRequest;

class ClipMorphCommand;
class faceCommand;
class DeformTool;
class MeshOperationCls;

class AnaloguePlastic : public QObject {
    Q_OBJECT
public:
    explicit AnaloguePlastic(QObject* parent = nullptr) : QObject(parent) {}
    ~AnaloguePlastic() override;

    // ---- face-part reshaping state (analogueplastic.cpp, analogueplastic_builders.cpp)
    // GUI thread only. The tools are built by the face-part builders (and the injection and
    // free-hand modes) on the current model; `moves` and `faces` are their selection.
    ClipMorphCommand* currentCommand = nullptr;  // the command of the drag in progress
    std::vector<DeformTool*> tools;              // owned
    std::vector<float> toolValues;               // base value per tool for the side choice; may be empty
    std::vector<glm::vec4> moves;                // (vertex index as float, dx, dy, dz) per unit of value
    std::vector<int> faces;                      // faces touching a moved vertex
    float injectRadius = 20.0f;                  // injection and magic-hand radius

    // Builds the simulation marks (tool seeds), `moves` (mode 5: by distance, 4: by band), the
    // colour weights and `faces` from `tools`, then posts the upload of the vertex records.
    void prepareToolsSelection(int mode);
    // The drag of the panel's slider: the first call creates the face command (styles 0, 1
    // and 3; any other style without a command does nothing); every call sets its value;
    // is_end false previews it, true pushes it on the undo stack and ends the drag.
    Q_INVOKABLE void deformateAction(float value = 0.0f, bool is_end = false, uint morphStyle = 0);
    // Side choice of symmetric tool sets: 0 both, 1 first half of the tool list, 2 second half.
    Q_INVOKABLE void isLeftOrRightOperate(int LRIdx = 0);
    // Re-seeds every tool at the simulation mark of its position (after a mark was moved).
    Q_INVOKABLE void upDateFaceDeformateMode();
    // -1 removes the tint and the overlays, 0 shows the simulation marks; every option blanks
    // the value label.
    Q_INVOKABLE void activeMark(int option);
    Q_INVOKABLE void processAPFmi() { keyPointsActive = true; }
    // Gradient type of the selection tint (0 green).
    Q_INVOKABLE void setSelectedColor(int i = 0);
    // Hover preview of a free-hand region: the faces of `xradius` neighbour rings around the
    // picked face, drawn as the mark renderer's overlay.
    Q_INVOKABLE void setMorphSelectionColor(uint x, uint y, uint xradius);
    // Deletes every tool; empties the simulation marks and the stored values.
    Q_INVOKABLE void clear();
    // Another scan became the current one (GUI thread, called by the scan-change reset):
    // everything built on the previous scan goes: the tools and their values, `moves`,
    // `faces`, the smoothing/free-hand region and the painted selection, the drag in
    // progress (disposed, never pushed), the injection texture record, the make-up control
    // points and kept regions, the eyelid erase's saved texture and the retouch source.
    // No render task is waited for.
    void dropScanState();
    Q_INVOKABLE void clearPoint();
    Q_INVOKABLE void restetCnt() { overlayFirstPass = true; }
    // Makes the last applied face command's surface the model's own vertex records.
    Q_INVOKABLE void vertsSynchronization();
    // The face edit the model shows now (the undo stack's last applied command when it is a
    // face command): {"value": its strength, "volume": the volume it swept in ml, "measured":
    // whether it has swept it yet (a command just pushed reports its volume itself), "style"};
    // an empty map when none is applied. The panels show these after an undo or redo.
    Q_INVOKABLE QVariantMap shownFaceEdit() const;

    // ---- the face-part builders (analogueplastic_builders.cpp): each replaces the tools by
    // its entry of the tool table, turns the view and builds the selection.
    // Builds the tools of the table entry `name`; false (logged, marks cleared, no tools)
    // when there is no model, no such entry or a seed is missing.
    bool runFaceBuilder(const char* name);
    Q_INVOKABLE void chinDeformateReady();
    Q_INVOKABLE void eliminateDoubleChinDeformateReady();
    Q_INVOKABLE void foreheadDeformateReady();
    Q_INVOKABLE void faceTempleDeformateReady();
    Q_INVOKABLE void lacrimalGrooveDeformateReady();
    Q_INVOKABLE void appleMuscleDeformateReady();
    Q_INVOKABLE void plumpingAppleMuscleDeformateReady();
    Q_INVOKABLE void leanFaceDeformateReady();
    Q_INVOKABLE void leanFullFaceDeformateReady();
    Q_INVOKABLE void externalCanthusDeformateReady();
    Q_INVOKABLE void innerCanthusDeformateReady();
    Q_INVOKABLE void liftCanthiDeformateReady();
    Q_INVOKABLE void enlargeEyesDeformateReady();
    Q_INVOKABLE void modifiedEyeHeight();
    Q_INVOKABLE void modifiedEyeDistance();
    Q_INVOKABLE void slantingEyes();
    Q_INVOKABLE void modifiedMidEyesball();
    Q_INVOKABLE void modifiedNoseApex();
    Q_INVOKABLE void modifiedNoseBridge();
    Q_INVOKABLE void modifiedNosewing();
    Q_INVOKABLE void modifiedNoseSize();
    Q_INVOKABLE void modifiedNoseBase();
    Q_INVOKABLE void modifiedNosePosition();
    Q_INVOKABLE void pullLips();
    Q_INVOKABLE void sunkenFlews();
    Q_INVOKABLE void fixedPhiltrum();
    Q_INVOKABLE void liftCornersofMouth();
    Q_INVOKABLE void adjustFlewsThickness();
    Q_INVOKABLE void modifiedLabialLine();
    Q_INVOKABLE void modifiedMouthHeight();
    Q_INVOKABLE void modifiedMouthPosition();
    Q_INVOKABLE void modifiedMouthWidth();
    Q_INVOKABLE void modifiedTeethProtrusion();
    Q_INVOKABLE void modifiedUnderbite();
    Q_INVOKABLE void enhanceLipsDeformateReady();

    // The region of the smoothing and free-hand tools: vertex ids of the current model
    // (GUI thread writes, the smoothing command reads on the render thread after a post).
    std::vector<int> selectionVertexIds;

    // A bump of `amount` model units around the nose-tip landmark (30) of the scene's current
    // model (regionmorphs::noseBump); the vertex records change, nothing is uploaded.
    Q_INVOKABLE void testFunc(int amount);

    // ---- mouse selection (analogueplastic_selection.cpp)
    // The faces a painted mask selected (x, y, z vertex ids, w face index), as the trimming
    // preview captures them (render thread). Any thread.
    void setSelectionFaces(std::vector<glm::ivec4> faces);
    std::vector<glm::ivec4> selectionFaces() const;

    // ---- injection and free-hand modes (analogueplastic_inject.cpp). GUI thread; they use
    // the tool list, `moves`, `faces` and `currentCommand` of the face-part core above.
    // Clears the tools and selection; one tool at vertex 1 with the inject radius, value 20,
    // the region's mean normal; selection by distance.
    Q_INVOKABLE void oneKeyDeformationToolReady();
    // Picks the surface at (x, y) (device pixels of the view). A miss returns false and leaves
    // the tool. A hit stores the picked triangle's first vertex as the first simulation mark,
    // takes `value` as the radius (a value of 10000 or more that is not above the radius
    // keeps it), re-seeds tool 0 there and rebuilds the selection; true.
    Q_INVOKABLE bool upDateInjectDeformateMode(uint x, uint y, uint value);
    // The same for the magic hand (no injection texture).
    Q_INVOKABLE bool upDateMagicDeformateMode(uint x, uint y, uint value);
    // Wheel step of the inject radius: x 1.1 (scale > 0) or / 1.1, kept within 10..60 mm.
    Q_INVOKABLE void setInjectRadius(double scale);
    Q_INVOKABLE double getInjectRadius() const { return double(injectRadius); }
    // The strength whose selection sweeps `targetVolumeValue` ml (negative: the same
    // strength, negated). 0, logged, when the target is at most 0.005 mm^3, the selection is
    // empty or strength 1000 does not reach it.
    Q_INVOKABLE double volumeDichotomies(double targetVolumeValue);
    // One step of a free-hand drag: each selected vertex moves by |D| / 100 x (dx x the view's
    // x direction + dy x its y direction, in model coordinates); the steps of a drag add up and
    // is_end pushes the drag as one undoable edit. Pixels of mouse movement in, mm out.
    Q_INVOKABLE void magicHandAction(int dx, int dy, bool is_end = false);
    // The painted region (selection faces) and 15 rings around it become the one tool's
    // bands; selection by band.
    Q_INVOKABLE void personalityHandInit();
    Q_INVOKABLE void personalityHandAction(int dx, int dy, bool is_end = false);
    // Zoom factor of the view: 1 / s (orthographic) or 1.1^(1 - s), s the current model's zoom.
    Q_INVOKABLE double getModelScale();

signals:
    // Volume in millilitres between the surface before and after a region deformation, a
    // face morph or an injection, for display; `edit` is the measured command's tag
    // (undoBackends::editTag). Emitted on the render thread.
    void calculatePreVolumeforUI(float volumeVal, qulonglong edit);
    // The mask selection captured at least one face (true) or none: the panel shows its slider.
    void isSliderVisiable(bool flag);
    // Screen point of a snapped vertex (the magic-hand panel re-picks its tool there).
    void sendPt2Qml(uint x, uint y);
    // The before/after switch shows the multi-view (true) or single-view icon.
    void setMultiViewSwitchStatus(bool isMulti);

public:
    // ================================================================ texture track
    // (analogueplastic_featurematch.cpp) Skin features matched between the two loaded
    // scans' textures, shown as arrows over the earlier scan. `featureMatch` is built,
    // replaced and deleted only on the render thread, under featureMatchMutex; the arrow
    // step reads it there, the probe and the animation job under the lock.
    TextureFeatureMatch* featureMatch = nullptr;
    mutable std::mutex featureMatchMutex;
    // Render thread: builds the match from the feature-match command's regions, replaces
    // `featureMatch`, uploads its arrows and writes its data file. False when the scans are
    // gone or no arrow survived.
    bool buildFeatureMatch(const TextureFeatureMatchRequest& request);
    // Render thread: replaces `featureMatch` (null deletes it).
    void replaceFeatureMatch(TextureFeatureMatch* match);
    // Any thread: the deletion of `featureMatch` as a render task.
    void deleteTextureFeatureMatch();
    // The client's scan at mesh_id beside the current one in the split view (the front
    // view); -1 ends the split view when it is shown. True in both cases.
    Q_INVOKABLE bool bindDiffMeshTextureFeatureMatching(int mesh_id);
    // Arrows on: the arrow draw step over the earlier scan.
    Q_INVOKABLE void drawFeatureMatchPts();
    // The left (side 1) or right (side 0) cheek matched between the two scans: the previous
    // match is deleted, the cheek mask made in the turned view.
    Q_INVOKABLE void textureFeatureLeftInit();
    Q_INVOKABLE void textureFeatureRightInit();
    // Painted region ("freemask.bmp") matched between the two scans.
    Q_INVOKABLE void textureFeatureMatch();
    // Length (mm) of the arrow whose start is within 2 mm of the surface point under (x, y);
    // shows it as a label at (x + 25, y). 0 (label hidden) when there is none.
    Q_INVOKABLE float getNearestMatchVal(int x, int y);
    // The arrows grow from nothing to full length (about 100 steps of 20 ms).
    Q_INVOKABLE void textureFeatureAnimation();

private:
    void cheekFeatureMatch(int side, const char* what);
    bool pickInjectSeed(uint x, uint y, uint value, const char* what);
    void freeHandStep(int dx, int dy, bool is_end, int style);

    mutable std::mutex selectionMutex_;
    std::vector<glm::ivec4> selectionFaces_;

    // ================================================================ texture make-up
    // (analogueplastic_makeup.cpp) Eyebrow (pictures 1-20), double-eyelid (1-6) and
    // nose-highlight (1-2) pictures warped into the current model's texture so that their
    // control points land on key points of the face, shown as draggable points on the view.
    // Sides: 0 both, 1 right (brow 17-21, eye 36-41), 2 left (brow 22-26, eye 42-47). The
    // image work runs on the GUI thread; the changed texture is uploaded by a render-scene
    // task, which emits setImageFinish(true). Bad input (picture number, side, a key point or
    // corner not found, a missing picture, no model or texture) changes nothing, is logged
    // and still ends with setImageFinish(true).
public:
    Q_INVOKABLE void eyebrowDeformateReady(int index, int isLeftOrRight);
    Q_INVOKABLE void doubleEyelidDeformateReady(int index, int isLeftOrRight);
    Q_INVOKABLE void noseHighlightsReady(int index);
    // After a key-point drag or an alpha change: the dragged key point's targets, recomposed.
    // Nothing (no signal) while the key-point overlay's last pick missed the model.
    Q_INVOKABLE void eyebrowProcess();
    Q_INVOKABLE void doubleEyelidProcess();
    Q_INVOKABLE void noseHighlightsProcess();
    // Keep (true) or drop (false) the shown picture; dropping returns the texture byte for
    // byte to what it was before the first picture of this use of the panel.
    Q_INVOKABLE void isSaveEyebrowImg(bool isSaveFlag);
    Q_INVOKABLE void isSaveDoubleEyelidImg(bool isSaveFlag);
    Q_INVOKABLE void setEyeBrowAlpha(float alpha = 0.5f);
    Q_INVOKABLE float getEyebrowAlpha();
    Q_INVOKABLE void setDoubleEyelidAlpha(float alpha = 0.5f);
    Q_INVOKABLE float getDoubleEyelidAlpha();
    Q_INVOKABLE void setEyeLeftOrRightFlag(int isEyeLeftOrRight);
    // activeKeyPoint := the key-point overlay's selected point (-1 when none).
    Q_INVOKABLE void setActiveIdForTexture();
    // Empties the control-point tables and clears keyPointsActive; the next preparation
    // reloads the tables and saves fresh copies of the unchanged regions.
    Q_INVOKABLE void clearEyelidOrEyebrowPoint();

signals:
    // false while a texture change is being prepared, true when it has been uploaded (or the
    // user keeps the result, or the request was refused).
    void setImageFinish(bool isfinish);

public:
    std::vector<std::vector<cv::Point2f>> nosePicturePoints;        // 4 per picture
    std::vector<std::vector<cv::Point2f>> doubleEyelidPointsRight;  // 3 per picture
    std::vector<std::vector<cv::Point2f>> doubleEyelidPointsLeft;
    std::vector<std::vector<cv::Point2f>> eyebrowPointsRight;
    std::vector<std::vector<cv::Point2f>> eyebrowPointsLeft;
    std::vector<cv::Rect2f> overlayRegions;  // texture pixels, one per texture slot and side
    std::vector<cv::Mat> regionPatches;      // eyebrow: skin beside the brow; else the unchanged region
    std::vector<cv::Mat> regionBackups;      // eyebrow: the unchanged region
    std::vector<cv::Mat> workPatches;        // the patches with the picture blended in
    QImage nosePicture;
    QImage doubleEyelidPictureRight;
    QImage doubleEyelidPictureLeft;
    QImage eyebrowPictureRight;
    QImage eyebrowPictureLeft;
    int pictureIndex = 1;
    bool overlayFirstPass = false;           // the next preparation saves the unchanged regions
    bool keyPointsActive = false;
    int eyeSide = 0;
    std::vector<std::vector<cv::Point2f>> overlaySourcePoints;  // per region, padded picture pixels
    std::vector<std::vector<cv::Point2f>> overlayTargetPoints;  // per region, region pixels
    int activeKeyPoint = -1;
    float doubleEyelidAlpha = 0.5f;
    float eyebrowAlpha = 0.5f;
    // Eyebrow: the texture around every region (wider than any rectangle the cloning
    // writes) as it was at the first pass; dropping restores it.
    std::vector<cv::Rect> overlaySurroundRects;
    std::vector<cv::Mat> overlaySurroundings;

    // Overlay codes of the make-up operations below.
    static constexpr int kMakeupEyebrow = 1, kMakeupDoubleEyelid = 2, kMakeupNose = 3;
    // The key-point overlay's state after its last pick: on the model at all, the picked
    // face, whether the pick moved the active key point, and that key point's position
    // (model coordinates).
    struct KeyPointPick {
        bool onModel = false;
        int face = -1;
        bool moved = false;
        glm::vec3 position{0.0f};
    };
    // The drag step of eyebrowProcess / doubleEyelidProcess / noseHighlightsProcess with the
    // overlay's state given (those read it from the view's key-point overlay).
    void processOverlay(int overlay, const KeyPointPick& pick);

    // ================================================================ eyelid borders and erase
    // (analogueplastic_eyelid.cpp) The double-eyelid panel's erase mode: border polylines of
    // both eyes in texture pixels, one erase command per brush stroke, the texture saved on
    // entering the mode and restored on Cancel; the mask segment of a brush step and the
    // snapping of a pressed point to the model's outline. GUI thread unless said otherwise.
public:
    // The border of one side from a drawn stroke (QML canvas list: entries 0..5 paint
    // settings, from 6 on the stroke points in view pixels). Replaces both sides' borders;
    // a stroke with one entry or none, or with no point on the model, changes nothing.
    Q_INVOKABLE void getEyelidBorder(QVariantList data);
    // Both sides from the saved "eyelidBorder" lines of the side file (front view first):
    // each side holds the last saved line of that side.
    Q_INVOKABLE void setEyelidBorder();
    // One erase command from the saved mask file and the border of the stroke's side, pushed
    // on the undo stack. A face drag still pending is pushed first.
    Q_INVOKABLE void eraseDoubleEyelids(QString maskFile, QVariantList data);
    // savedTexture := the model's texture, then the restore below.
    Q_INVOKABLE void saveTexture();
    // Puts savedTexture back (render task; setImageFinish false, then true). Nothing (logged)
    // before any saveTexture.
    Q_INVOKABLE void cancelEraseEyelids();
    // strokeMaskImage := one thick red segment on black (1540 x 960).
    Q_INVOKABLE void freemaskOperate(QPoint pre_pt, QPoint cur_pt, int width);
    // Render task: draws the model offscreen, snaps (x, y) (view pixels) to a model pixel
    // next to the background within 9 pixels, sets the gradient type 2 when both
    // coordinates moved, emits sendPt2Qml.
    Q_INVOKABLE void autoAdsorptVert(uint x, uint y);
    // The task's work (render thread, GL context current): returns the snapped point after
    // emitting it; lastAdsorptMask keeps the grey capture it searched.
    QPoint adsorbToOutline(uint x, uint y);
    cv::Mat lastAdsorptMask;

    QImage strokeMaskImage;
    EyelidBorders eyelidBorders;
    QImage savedTexture;

    // The texture slots of a border for the open scan's body type.
    static int eyelidSlots();

    // ================================================================ injection texture record
    // and retouch actions (analogueplastic_texture.cpp)
    // The record (null until initTextureImgOriInject) is guarded by one lock: the GUI thread
    // creates, frees and changes it, the face command's render step reads and blends it.
    Q_INVOKABLE void initTextureImgOriInject();
    Q_INVOKABLE void deleteTextureImgOriInject();
    Q_INVOKABLE bool hasTextureImgOriInject() const;
    // intensity := val (nothing without a record).
    Q_INVOKABLE void setBeautyIntensity(float val);
    // The intensity held (the default without a record); read by the checks, not by QML.
    float getBeautyIntensity() const;
    // The weight map before an injection (a deep copy; empty without a record), its
    // replacement (false without a record) and the blended texture of the current injection
    // (false, `out` untouched, without a record). Called by the face command's render step.
    // A face command with this program's links: volumes to calculatePreVolumeforUI, the
    // injection weights and texture of getAnaloguePlastic(). The caller owns it.
    static faceCommand* newFaceCommand(const std::vector<glm::vec4>& moves, const std::vector<int>& faces,
                                       float value, int style);
    cv::Mat getTextureImgOriInject() const;
    bool setTextureImgOriInject(const cv::Mat& weights);
    bool getTextureImgInject(QImage& out);
    // The injection re-pick: the vertices of the faces the tool collects around `seed`
    // (half of `radius`) become the record's region. Nothing without a record.
    void collectInjectRegion(const DeformTool& tool, uint32_t seed, int radius);
    // The same for the inject tool after a pick (tool 0, the seed in the first simulation
    // mark, the inject radius); nothing without a record or a tool.
    void recordInjectRegion();
    std::vector<int> injectRegionVertices() const;

    // Retouch actions: each picks the vertex under (x, y) (view pixels), builds one texture
    // command through textureCommandMakers() and pushes it; a face drag still pending is
    // pushed instead. Misses, unknown codes and commands not built do nothing.
    Q_INVOKABLE void textureFreckleRemoveAction(uint x, uint y);
    // Radius 0 remembers the source vertex; a radius copies from the remembered source (a
    // source 0 is none). Every hit ends with clear().
    Q_INVOKABLE void textureMagicAction(QString mask, uint x, uint y, int radius);
    Q_INVOKABLE void textureProcessAction(uint enumType = 0);
    Q_INVOKABLE void wrinklesRemoveAction(QString maskFile, uint textureBeautyStyle = 0, double intensity = 0.8);
    int magicSourceVertex() const { return magicSourceVertex_; }

private:
    mutable std::mutex injectTextureMutex_;
    std::unique_ptr<TextureImgOriInject> textureImgOriInject;
    int magicSourceVertex_ = 0;
    // The first vertex of the face under (x, y); -1 on a miss (or no model, no pick).
    int pickVertexAt(uint x, uint y, const char* what) const;
    // The pending-command slot's protocol: push a pending drag, else build with `make` and
    // push. False when nothing of the caller's was pushed.
    bool pushTextureCommand(const std::function<ClipMorphCommand*()>& make, bool available, const char* what);

private:
    // Which overlay the saved regions belong to (0 none, 1 eyebrow, 2 double eyelid, 3 nose),
    // and whether a picture is on the texture since the last keep or drop.
    int makeupSavedKind_ = 0;
    bool makeupShown_ = false;
    // The texture the last make-up upload carries and its model: the source of the next
    // step while make-up uploads are still waiting for the render thread.
    MeshOperationCls* makeupModel_ = nullptr;
    QImage makeupTexture_;
    std::atomic<int> makeupPending_{0};

    void prepareOverlay(int overlay, int index, int side);
    void keepOrDropOverlay(bool keep, bool eyebrow);
    void composeOverlayNow(int overlay, MeshOperationCls* model, cv::Mat texture);
    QImage makeupSource(MeshOperationCls* model) const;
    void postMakeupTexture(MeshOperationCls* model, const QImage& image, bool finish, const char* what);
    void refuseMakeup(const char* what, const std::string& why);
    // ================================================================ before/after and landmark planes
    // (analogueplastic_multiview.cpp) GUI thread. The before/after view shows the edited
    // current model (large on the left and in the two left quarter views) beside the same
    // scan as stored on disk (the two right quarter views), in the camera's layout 2; the
    // landmark-plane view cuts the current model by a horizontal plane through key point 6
    // and a plane across the depth axis through key point 5 of the eight key points that
    // initLDKeyPts collects. Both draw callbacks take their models from the model hub at
    // every frame and draw nothing of a model that is missing.
public:
    // true: reads the current model's own file as the second model and shows the view
    // (once: nothing happens while it is shown). A model without a readable file (an
    // imported mesh) is refused: an alert in the user's language, nothing registered, the
    // single view kept and the switch told false. false: starts the job that ends the view
    // (it ends at once when the view is not shown).
    Q_INVOKABLE void morphView(bool isMultiView = false);
    // The eight key points (landmarks 0, 36, 39, the surface point found from the middle of
    // 40 and 41, 42, 45, the one found from 46 and 47, 16) as the current model's simulation marks and the
    // mark renderer's key points, shown with the ranges (0, 7) twice; sets keyPointsActive.
    // An unset landmark or a failed search shows no key points (logged) and leaves the
    // landmark-plane draw without its points.
    Q_INVOKABLE void initLDKeyPts();
    // Registers the landmark-plane draw as "adjustPlaineSplitView"; neither the viewport nor
    // the separators change (the plane view of the morph backend sets both).
    Q_INVOKABLE void viewPlanebyLDKeyPts();
    // The key points of the last initLDKeyPts (empty when it found no complete set).
    std::vector<int> landmarkKeyPoints() const;

private:
    mutable std::mutex multiViewMutex_;
    std::vector<int> landmarkKeyPoints_;           // eight vertex indices, or empty
    const MeshOperationCls* landmarkKeyModel_ = nullptr;  // the model they belong to
};

// The program's one instance (app/main/singletons.cpp).
AnaloguePlastic* getAnaloguePlastic();
