#pragma once
// The mark renderer: everything drawn over the model apart from the mesh itself. Landmark
// points and key points as coloured point sprites, the display planes of the head frame,
// measurement lines with their value labels, label textures, and the facial-analysis
// overlays. It is mostly a data store with one installed drawing routine,
// `currentOverlay`, which the render scene's frame calls after the mesh has been drawn;
// showing an overlay replaces the one before.
//
// Model slots: slot 0 belongs to the scene's current model, slot 1 to any other model (the
// second model of a comparison). A per-slot list is an array of two lists indexed by slot.
//
// Drawing matrix of a model: the matrix its mesh pass draws it with in the same frame, that
// is its view-transition matrix while a transition step is being drawn, else its model
// matrix.
//
// Coordinates. Landmark positions, key points, measure points and label anchors are model
// space (the model's own coordinates, mm for scans). Window coordinates (the select
// operations, screen-label messages) are device pixels of the view, x from the left edge,
// y from the top edge, which is framebuffer row y (the view shows row 0 at its top).
//
// Threads. Every GL call runs on the render thread. The select and show operations are
// called from the GUI thread; they change the lists under the renderer's lock, which
// `draw` also holds while the overlay runs, then request a redraw. Overlays never keep a
// model alive: they hold the model pointer only to compare it with the scene's current and
// second model at draw time, and draw nothing (logged once) when it is neither.
#include <QColor>
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <glm/glm.hpp>

#include "render/scene/glslrender.h"
#include "markkeypoint.h"
#include "render/views/multiviewdraws.h"
#include "render/passes/pickfbo.h"
#include "render/scene/rendersingletons.h"

class Camera;
class SceneRenderer;
class clipRender;
class renderHubs;
class shaderHubs;
class streamHubs;
struct DrawHubs;
class QImage;
class QOpenGLFunctions_4_5_Core;
class FaceAnalysisPrimitives;
struct AnalysisLineRecord;

// The screen labels the mark renderer asks the QML label layer for (the label delegate's
// signals, installed by the application layer). Any member may be empty (then nothing is
// shown). Window coordinates in device pixels.
struct MarkLabelSignals {
    std::function<void(unsigned x, unsigned y, const QString& text)> labelConstruction;
    std::function<void(unsigned x, unsigned y, const QString& text)> labelLSTXTConstruction;
    std::function<void(unsigned x, unsigned y)> labelMovement;
    std::function<void(const QString& positionsAndTexts)> multiLableConstruction;
    std::function<void(const QString& positions)> multiLableMove;
};
MarkLabelSignals& markLabelSignals();

// The overlay of chest scans (built by the chest tools); the renderer only creates, stores
// and updates it.
class MarkChestOverlay {
public:
    virtual ~MarkChestOverlay() = default;
    virtual void update(MeshOperationCls* /*current*/) {}
};

// The text image behind every label texture: width × height premultiplied ARGB, transparent
// white, the text centred with word wrap in the given font and colour.
QImage renderLabelTextImage(int width, int height, const QString& text, const QString& family = "Microsoft YaHei",
                            int pixelSize = 25, const QColor& colour = QColor(255, 255, 255, 255));

class markRender : public glslRender {
public:
    static constexpr int kNothingSelected = -100;

    struct IndexRange {
        int first = 0;  // inclusive
        int last = 0;   // inclusive
    };
    struct AnalysisLabel {
        glm::vec3 position{0.0f};  // model space of the slot's model
        QString text;
    };
    // Textured label quads of one kind (per slot).
    struct LabelQuadSet {
        std::vector<uint32_t> textures;
        std::vector<glm::vec3> corners;
        std::vector<glm::vec2> uvs;
        std::vector<uint32_t> indices;
    };
    template <class T>
    using PerSlot = std::array<std::vector<T>, 2>;
    using Overlay = std::function<void()>;
    // The GPU pick of screen points (GUI thread, blocking with a time limit).
    using PickFunction = std::function<PickResult(const std::vector<PickPoint>&)>;

    // Render thread, GL context current: the initial state, the vertex arrays and buffers.
    markRender(renderHubs& scene, const DrawHubs& hubs);
    ~markRender() override;  // deletes the GL objects the renderer made

    // ================================================================ data (see header)
    PerSlot<AnalysisLabel> analysisLabels;
    PerSlot<glm::vec3> eLinePoints;
    std::vector<double> rickettsValues;
    glm::vec3 horizontalPlaneCorners[2][4]{};
    glm::vec3 sagittalPlaneCorners[2][4]{};
    glm::vec3 coronalPlaneCorners[4]{};
    glm::vec3 frameDepth{0.0f}, frameLateral{0.0f}, frameVertical{0.0f};
    glm::vec3 headCentre[2]{};
    glm::vec3 noseBridgePoint[2]{};
    float headDepth[2]{};
    bool clearAnalysisData = true;

    uint32_t pointOverlayVao = 0, pointOverlayVbo = 0;
    uint32_t markVao = 0, markVbo = 0;
    uint32_t analysisVao[2]{}, analysisVbo[2]{};
    uint32_t measureLineVao = 0, measureLineVbo = 0, measureLineEbo = 0;
    uint32_t selectionVao = 0, selectionVbo = 0, selectionEbo = 0;
    uint32_t spareVao[4]{}, spareVbo[4]{};        // chest overlay and analysis computations

    // Label quads (textures, corners, texture coordinates, indices) per slot.
    std::array<LabelQuadSet, 2> lineLabels, angleLabels, courtLabels;
    PerSlot<uint32_t> elineQuadTextures, freeQuadTextures;
    PerSlot<glm::vec3> elineQuadPositions, freeQuadPositions;
    PerSlot<glm::vec2> elineQuadUVs, freeQuadUVs;
    PerSlot<uint32_t> elineQuadIndices, freeQuadIndices;
    PerSlot<glm::vec4> analysisMeasures;
    // Analysis geometry per slot.
    PerSlot<glm::vec3> dashPoints, arrowPoints, extensionPoints;
    PerSlot<uint32_t> dashIndices, arrowIndices;
    PerSlot<glm::ivec2> dashRanges;
    std::vector<glm::vec3> labelQuadTemplate;      // (0,10,10) (0,-10,10) (0,10,-10) (0,-10,-10)
    std::vector<glm::vec2> labelUVTemplate;        // (1,0) (1,1) (0,0) (0,1)
    PerSlot<glm::vec3> freeDashPoints, freeArrowPoints, freeExtensionPoints;
    PerSlot<uint32_t> freeDashIndices, freeArrowIndices;
    PerSlot<glm::ivec2> freeDashRanges;
    PerSlot<bool> freeLabelFlags;
    PerSlot<glm::vec4> freeLabelColours;
    PerSlot<glm::vec3> angleLegs, angleArcs;
    PerSlot<uint32_t> angleIndices;

    std::vector<glm::vec3> measurePoints;          // pairs (distances) or triples (angles)
    std::vector<glm::vec3> measureArcPoints;       // 101 points per angle arc
    int32_t lineOrientation = 0, labelOffsetMode = 0;
    std::vector<std::vector<glm::vec3>> surfaceLines;
    std::vector<glm::vec3> committedLinePoints;
    std::vector<glm::vec3> keyPointPositions;      // model space
    glm::vec3 crossLinePoints[2]{};
    Overlay currentOverlay;
    std::vector<double> courtValues, fiveEyeValues, angleValues;
    int32_t kWDMarkCount = 8;
    std::vector<int32_t> faceMarkGroup;
    std::unique_ptr<MarkChestOverlay> chestOverlay;
    float pickedFaceId = -1.0f;
    double surfaceLineLength = 0.0;
    bool markDragging = false, lineDistanceMode = false, surfaceLineFinished = false;
    // Completion flags of the E-line task (overlay ready) and of the chin task: set by the
    // render thread, polled and cleared by the thread that waits for the task.
    std::atomic<bool> profileAnalysisShown{false}, chinPointReady{false};
    glm::vec3 chinFrontPoint{0.0f};
    int32_t chinSide = 0;  // +1 / -1: side of the reference vertex; 0 when it could not be told
    QString labelFontFamily = QStringLiteral("Microsoft YaHei");
    int32_t labelFontPixelSize = 25;
    QColor labelPenColor = QColor(255, 255, 255, 255);

    // Outside services (set by the render layer; tests set their own).
    PickFunction pickFunction;                      // GPU pick; empty: selects return -100
    std::function<bool()> isFaceScan;               // body-part flags; default true
    std::function<bool()> isChestScan;              // default false
    std::function<bool()> markIndexForAll;          // setting isMarkIndexforAllActive; default false
    std::function<std::vector<MarkKeyPoint>()> keyPointRecords;  // key-point display's list
    // A key point dragged to `position` (model space) on face `face`: the key-point
    // display's record follows (called on the GUI thread, with the renderer's lock held).
    std::function<void(int index, const glm::vec3& position, int face)> keyPointMoved;
    // The facial-analysis computation of a model (installed by its owner); run by bindModel
    // for face scans.
    std::function<void(markRender&, MeshOperationCls*)> faceAnalysisCalculation;
    // The clip renderer the analyses cut their sections with on the GPU (set by the render
    // layer; empty or null: sections are cut on the CPU).
    std::function<clipRender*()> sectionClip;

    // The cross plane of the cross-section panel's line comparison (point and normal in the
    // current model's coordinates; zero until the panel sets it). Written on the GUI thread,
    // read by the draws on the render thread: every access copies it under
    // multiview::crossPlaneLock (render/views/crosssectiondraws.h).
    multiview::Plane crossPlane() const;
    void setCrossPlane(const multiview::Plane& plane);
    // A read-modify-write of the plane under its lock (a drag moving the point).
    void changeCrossPlane(const std::function<void(multiview::Plane&)>& change);

    // The active landmark (-1: none) and the landmarks' colour codes (0 hidden, 1 green,
    // 2 blue, 3+ pink). Any thread: each takes the lock.
    int activeMarkIndex() const;
    void setActiveMarkIndex(int index);
    std::vector<int32_t> markColors() const;
    void setMarkColors(std::vector<int32_t> colours);
    // The colour code of landmark `index`; nothing changes when there is no such landmark.
    void setMarkColor(int index, int32_t colour);

    // The lock of the lists an overlay reads (held by draw while the overlay runs).
    std::recursive_mutex& mutex() const { return mutex_; }
    // Runs `change` with the renderer under its lock, so that several lists read or written
    // together stay consistent with the render thread (any thread).
    void withMarks(const std::function<void(markRender&)>& change);
    // Runs `work` under the renderer's lock (data of helpers guarded by the same lock).
    void withLock(const std::function<void()>& work) const;
    int modelSlot(const MeshOperationCls* model) const;
    // The scene's current model (null without one).
    MeshOperationCls* sceneCurrentModel() const { return current(); }
    // The model's drawing matrix (see the header comment).
    static glm::mat4 drawingMatrix(const MeshOperationCls& model);

    // ================================================================ renderer
    // Calls currentOverlay when set (under the lock); first deletes retired label textures.
    void draw() override;
    // Head frame and plane corners of the current model, facial analysis (face scans),
    // analysis measures of slot 0, then updateMarkBuffers and the chest overlay.
    void bindModel(MeshOperationCls* model) override;
    void clearDrawLinesData();
    void clearDrawLinesFreeData();
    void clearSlotData(int slot);
    void updateMarkBuffers();
    void initChestOverlay();
    // Installs / empties the overlay (any thread; takes the lock).
    void setOverlay(Overlay overlay);
    // Runs `rebuild` on this thread so that the list changes it makes request no further
    // frame: an overlay that rebuilds its lines at every frame draws them in the same frame
    // (otherwise the view would never settle).
    void withoutRedrawRequests(const std::function<void()>& rebuild);
    void clearOverlay() { setOverlay({}); }
    // Empties the overlay only when `mine` says it is the caller's (under the lock); true
    // when it was emptied.
    bool clearOverlayIf(const std::function<bool(const Overlay&)>& mine);
    bool hasOverlay() const;

    // ================================================================ landmarks and key points
    // Colour codes of a show operation over N points: ranges add 1 to each point they cover,
    // the highlight becomes 3. Ranges are clamped to the points (entries outside are
    // skipped with a log line) and a highlight outside is ignored.
    static std::vector<int32_t> colourCodes(int N, const std::vector<IndexRange>& ranges, int highlight);
    // Display groups of the 70 landmarks (full table or the reduced 28-landmark table), or
    // the five chest marks.
    static std::vector<int32_t> groupTable(bool full, bool chest);

    void showKeyPoints(const std::vector<IndexRange>& ranges, int highlight);
    void showAnaloguePlasticMarks(const std::vector<IndexRange>& ranges, int highlight);
    void showFaceKeyPoints(const std::vector<IndexRange>& ranges, int highlight);
    void showChestMarks(const std::vector<IndexRange>& ranges, int highlight);
    void showKWDMarkPlane(const std::vector<IndexRange>& ranges, int highlight);
    void kWDactiveMark();
    void computeHeadFrame(MeshOperationCls* model);
    void computePlaneCorners(MeshOperationCls* model);
    void uploadMarkIndices(const std::vector<int32_t>& indices);
    void uploadKeyPointPositions();

    // ---- placement on the main view (GUI thread)
    void doActiveMark(int option);
    void postFaceMarkRender();
    std::vector<int>* faceMarkListByType(int type);
    int doFaceMarkCoordSelect(unsigned x, unsigned y, bool changed);
    int doFaceMarkCoordSetSelect(unsigned x, unsigned y, bool changed);
    int doFaceMarkSelect1(unsigned type, unsigned x, unsigned y, bool changed);
    int doFaceMarkSelect(unsigned type, unsigned x, unsigned y, bool changed);
    // Radii of the selects (model units): a click selects the nearest shown landmark closer
    // than this.
    static constexpr float kCoordSelectRadius = 15.0f;
    static constexpr float kKeyPointSelectRadius = 10.0f;

    // ================================================================ measurements
    void appendLinePoints(const std::vector<glm::vec3>& P, bool clear);
    void appendDistancePoints(std::vector<glm::vec3>& P);
    void calDistanceLabel(glm::vec3& p1, glm::vec3& p2, const glm::vec3& n, glm::vec3& p3, double value, int kind);
    void uploadDistanceLines(MeshOperationCls* model, bool isDistance);
    void commitLinePoints(int option);
    void uploadLineAreaLines(MeshOperationCls* model);
    void drawSelectionTriangles(std::vector<uint32_t>* faces, MeshOperationCls* model, const glm::vec4& colour);

    // ---- free measure lines (appended to the model's slot until clearDrawLinesFreeData)
    // The record a measure line is drawn from: label placement settings, how the two ends
    // are levelled (0: both get their mean z, 1: their mean x, other: left), the value on
    // the label, the extension offsets o1..o4 and where between them the line lies.
    struct MeasureLineRecord {
        int32_t lineOrientation = 6;
        int32_t labelOffsetMode = 0;
        int32_t equalizeAxis = 2;
        double value = 0.0;
        float offset1 = 0.0f, offset2 = 0.0f, offset3 = 0.0f, offset4 = 0.0f;
        double fraction = 0.0;
    };
    // A dashed line P-Q (one-unit dashes) with extension lines by the offsets, a large
    // arrowhead at each end and a white label quad; P and Q move to where the line lies.
    // Any thread (takes the lock); no GL.
    void addFreeDashedMeasureLine(glm::vec3& P, glm::vec3& Q, double o1, double o2, double o3, double o4,
                                  double fraction, MeshOperationCls* model);
    // Settings from the record, the ends levelled, the dashed line, then the value's label
    // texture (render thread: it makes a texture).
    void addMeasureLine(glm::vec3& P, glm::vec3& Q, const MeasureLineRecord& record, MeshOperationCls* model);
    // A solid measure line with one small arrowhead from the record (analysis items, the
    // distances between two scans), then its value's label texture in the current label
    // pen colour (render thread: it makes a texture).
    void addAnalysisMeasureLine(const AnalysisLineRecord& record, MeshOperationCls* model);

    // ================================================================ labels
    // Label textures (render thread). Indexed variants need the destination entry to exist
    // (false and a log line otherwise).
    bool createTexture(double value, int index, MeshOperationCls* model);
    bool createTexture2(double value, int index, MeshOperationCls* model);
    bool createTexture3(double value, MeshOperationCls* model);
    bool createTexture4(double value, int index, MeshOperationCls* model);
    bool createTexture(double value, MeshOperationCls* model, bool flag);
    bool createTexture(const QString& text, MeshOperationCls* model);
    // Screen positions of labels [first, last) of the slot-0 (and, for the second model,
    // slot-1) labels, sent as multiLableMove.
    void moveLabelsOnScreen(MeshOperationCls* model, int first, int last);
    // Creates the screen labels of slot-0 labels [first, last): multiLableConstruction.
    void placeLabelsOnScreen(MeshOperationCls* model, int first, int last);
    // "x;y;" of one point: window position of a model point under `matrix` (device pixels).
    static glm::vec2 screenPosition(const glm::vec3& p, const glm::mat4& matrix, const Camera& camera);
    static QString numberText(double value);  // two decimals, fixed

    // ================================================================ drawing helpers
    void postDrawPoints(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour);
    void drawPoints(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour);
    void drawPointList(const std::vector<glm::vec3>& points, const glm::mat4& matrix, const glm::vec4& colour);
    void drawSimplePlane(MeshOperationCls* model, const glm::vec4& colour);
    void uploadVec4Buffer(MeshOperationCls* model);
    void uploadVec3Buffer(const glm::vec3& planePoint, const glm::vec3& planeNormal, MeshOperationCls* model);

    // ================================================================ analysis line, angle and text drawing
    // Render thread, inside a frame. Every routine draws the per-slot lists of the model's
    // slot (modelSlot) with the camera's matrix and the model's drawing matrix, and bounds
    // each pass by the lists it reads: an entry whose indices, points, quads or textures are
    // missing is skipped (logged once per list state), empty lists draw nothing. A pass that
    // turns the depth test off turns it on again afterwards.
    //   first, end   group / measure range [first, end); first >= end draws no group
    void drawAnalysisLines(int first, int end, MeshOperationCls* model);  // dashes, arrows, labels, extensions
    void drawMeasureLines(MeshOperationCls* model);                       // the free measure lines
    void drawAnalysisAngles(MeshOperationCls* model);                     // legs, 101-point arcs, labels
    void drawTextLabels(MeshOperationCls* model);                         // three-court label quads
    // Point pairs (0,1), (2,3) ... as lines (a last unpaired point is not drawn); depthOff
    // turns the depth test off for the lines.
    void drawLines(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour,
                   bool depthOff);
    // The same under an explicit drawing matrix; `width` in pixels (lines wider than 1 are
    // drawn as screen-space quads: the core profile rasterises no wider line).
    void drawLines2(const std::vector<glm::vec3>& points, const glm::mat4& modelMatrix, const glm::vec4& colour,
                    bool depthOff, int width = 1);
    // drawLines, then the slot's profile label quads (depth test off); depth test on after.
    void drawLinesWithLabels(const std::vector<glm::vec3>& points, MeshOperationCls* model, const glm::vec4& colour,
                             bool depthOff);
    // One line record of the skin analysis, with a small depth offset ("deepth").
    struct DepthLineRecord {
        std::vector<glm::vec3> points;  // model space
        glm::vec4 colour{1.0f};
        int width = 1;                  // pixels
    };
    // The record's points as one strip (asList: as separate segments 0-1, 2-3, ...), `width`
    // pixels across (below 1 counts as 1).
    void drawDepthLines(const DepthLineRecord& record, bool asList, MeshOperationCls* model);
    // One pair of planes per analysis measure i in [first, end) (the measure's first two
    // records): axis 1 = across the lateral axis (sagittal corners), 2 = across the vertical
    // axis (horizontal corners).
    void drawAnalysisPlanes(int first, int end, int axis, MeshOperationCls* model, const glm::vec4& colour);

    // ================================================================ facial-analysis overlays
    // GUI thread. Each turns the models to the view of its overlay and installs its closure
    // as currentOverlay. Handed the scene's second model, the closure draws both models side
    // by side (the earlier scan on the left) and restores viewport 0 afterwards; the models
    // are taken from the scene on every frame, so a dropped model is never drawn.
    void showThreeCourts(MeshOperationCls* model);
    void showFiveEyes(MeshOperationCls* model);
    void showFaceShapeAnalysis(MeshOperationCls* model);
    void showBrowEyeAnalysis(MeshOperationCls* model);
    void showNoseAnalysis(MeshOperationCls* model);
    void showMouthAnalysis(MeshOperationCls* model);
    void showAngleAnalysis(MeshOperationCls* model);
    void showAestheticPlane(MeshOperationCls* model);
    void showProfileMeasures(MeshOperationCls* model);
    // Whether the current model is the earlier scan of the two (empty: the model hub's
    // jsonHubs::isJSMEarlierThanDiffMesh, false without a hub).
    std::function<bool()> currentIsEarlier;
    // The profile cross-section results of a model (owned by the profile measures; empty:
    // nothing to draw): point pairs (model space) and the labels' draw routine.
    std::function<std::vector<glm::vec3>(MeshOperationCls*)> profileMeasurePoints;
    std::function<void(MeshOperationCls*)> renderProfileMeasureLabels;

    // ================================================================ side-view profile tasks
    // Any thread: post the E-line task for `model` / the chin task for a reference vertex
    // of the current model (render/overlays/sideprofileanalysis.h) and return at once.
    void initAnaRickettsLine(MeshOperationCls* model);
    void chinFrontPtCalculation(int referenceVertex);
    // Draws a model with the main mesh pass (set by the render layer; the side-view tasks
    // need it).
    std::function<void(MeshOperationCls*)> drawModelMesh;

    // Number of label textures waiting to be deleted on the render thread.
    size_t retiredTextureCount() const;

    // ================================================================ facial-analysis report
    // The report JSON of the current model (slot 0 labels, client fields with the date as
    // "yyyy-MM-dd hh:mm:ss", plan texts); GUI thread. Missing or non-finite values are null.
    QString faceAnalysisDataJson() const;
    // The comparison report: plain keys for the earlier scan, "-com" keys for the later one
    // (jsonHubs::isJSMEarlierThanDiffMesh), date as stored.
    QString diffModelsDataJson() const;

private:
    // Runs `build` on a copy of the model's free-line lists and stores the result (locked).
    void buildFreeLine(MeshOperationCls* model, const std::function<void(FaceAnalysisPrimitives&)>& build);
    MeshOperationCls* current() const;
    MeshOperationCls* second() const;
    // The model when it is still the scene's current or second model, else null (logged
    // once per overlay).
    MeshOperationCls* live(MeshOperationCls* model, bool* reported) const;
    void requestRedraw();
    // Label quads pass: program 13, depth test off, texture i and elements [6i, 6i + 6) for
    // every i < textures (skipped when `shown` says no); returns with the depth test on.
    void drawLabelQuads(const std::vector<glm::vec3>& corners, const std::vector<glm::vec2>& uvs,
                        const std::vector<uint32_t>& indices, const std::vector<uint32_t>& textures,
                        const glm::mat4& matrix, const std::function<bool(size_t)>& shown, const char* what);
    bool earlierIsCurrent() const;
    // Runs `row` for one model or, for a two-model overlay, for left and right halves.
    void analysisHalves(MeshOperationCls* captured, bool currentEarlier,
                        const std::function<void(MeshOperationCls*)>& row);
    void installAnalysisOverlay(MeshOperationCls* model, int viewCode, const char* name,
                                std::function<void(MeshOperationCls*)> row);
    void pointPass(int program, const glm::mat4& matrix, int count, MeshOperationCls* storageModel);
    void pointDraw(const std::vector<glm::vec3>& points, const glm::mat4& matrix, const glm::vec4& colour);
    void uploadLines(const std::vector<glm::vec3>& vertices);
    // Binds the line program for `width` pixels (the plain lines at 1 or less, the wide-line
    // quads above) with the camera, `modelMatrix`, colour and depth offset set. Returns the
    // slot bound (release it after drawing), -1 when it could not be bound.
    int bindLineProgram(int width, const glm::mat4& modelMatrix, const glm::vec4& colour, float depth);
    // The white measure lines of `model` from measureLineVao over the model: binds the line
    // program (false when it cannot), uploads its matrices and turns the depth test off;
    // the end pass unbinds and turns the depth test on again.
    bool beginMeasureLinePass(QOpenGLFunctions_4_5_Core& f, const MeshOperationCls& model);
    void endMeasureLinePass(QOpenGLFunctions_4_5_Core& f);
    // The marks at the vertices `marks` of the current model (simulation landmarks, chest
    // marks) coloured by `ranges` and `highlight`, drawn with the transition's matrix while
    // one runs when `transitionMatrix`, else with the model matrix; `name` heads log lines.
    void showVertexMarks(std::vector<int> MeshOperationCls::*marks, bool transitionMatrix,
                         const std::vector<IndexRange>& ranges, int highlight, const char* name);
    // The dashes of groups [first, end) of `ranges` (each a range of `indices` into
    // `points`): every other segment, in the group's colour, over the depth; `name` ("dash",
    // "free dash") starts the log line of a skipped range or of indices past the points.
    void drawDashes(const std::vector<glm::vec3>& points, const std::vector<uint32_t>& indices,
                    const std::vector<glm::ivec2>& ranges, size_t first, size_t end, const glm::mat4& camera,
                    const glm::mat4& matrix, const std::function<glm::vec4(size_t)>& colourOf, const std::string& name);
    void landmarkOverlay();
    // What a slot pass of `model` draws with: its slot (modelSlot), its drawing matrix and
    // the camera's matrix.
    struct SlotPass {
        size_t slot = 0;
        glm::mat4 model{1.0f};
        glm::mat4 camera{1.0f};
    };
    SlotPass slotPass(const MeshOperationCls& model) const;
    // The first key points `ranges` asks for as point sprites (and with their name quads
    // when `withNames`) as the overlay; `who` heads the log lines.
    void showKeyPointOverlay(const char* who, const std::vector<IndexRange>& ranges, int highlight, bool withNames);
    void drawNameQuads(MeshOperationCls& model, const glm::mat4& matrix);
    uint32_t makeLabelTexture(const QString& text);
    // Entry `index` of a sized label-texture list gets the text of `value` (the texture it
    // held is retired); false, logged as `what`, when the list has no such entry.
    bool replaceLabelTexture(std::vector<uint32_t>& list, int index, double value, const char* what);
    void fillLabelTexture(uint32_t texture, const QString& text);
    void retire(std::vector<uint32_t>& textures);
    // Retires the slot's free-line (E-line) label textures and empties their quads (locked).
    void clearFreeLabels(size_t slot);
    void clearElineLabels(size_t slot);
    void deleteRetired();
    void uploadMeasures(int slot);
    PickResult pickOne(unsigned x, unsigned y);
    bool insideView(unsigned x, unsigned y) const;
    void emitLabel(unsigned x, unsigned y, const QString& text);
    // The nearest shown mark `j` of a select (-1: none) becomes the active one, highlighted
    // and labelled at (x, y), when `closeEnough`; false (no mark active) otherwise.
    bool activateNearestMark(int j, bool closeEnough, unsigned x, unsigned y);
    // The active landmark when it is one of the `n` entries of the list of `type`; -1 otherwise
    // (logged, headed `who`, when it lies past the list).
    int activeIndexIn(int n, unsigned type, const char* who) const;
    int groupResult() const;

    renderHubs& scene_;
    Camera& camera_;
    shaderHubs& shaders_;
    streamHubs& streams_;  // handed on to the chest overlay
    mutable std::recursive_mutex mutex_;
    int activeMarkIndex_ = -1;
    std::vector<int32_t> markColors_;
    multiview::Plane crossPlane_;
    std::atomic<std::thread::id> quietThread_{};  // see withoutRedrawRequests
    std::vector<uint32_t> retiredTextures_;
};

// Installs the mark renderer's maker and its second-model update in the render layer
// (render/scene/renderlayer.h) and the program's services (pick, body-part flags, settings).
// `configure` (may be empty) sets the outside services of each mark renderer made.
void installMarkRenderer(std::function<void(markRender&)> configure = nullptr);
// The mark renderer inside a scene renderer made by the render layer's mark-renderer maker
// (null for any other renderer).
markRender* markRendererIn(SceneRenderer* renderer);
// The facial analysis of a bound face scan (installed as markRender::faceAnalysisCalculation):
// recomputes the model's slot (0 for the current model, 1 otherwise): measures, labels, line
// groups, angle marks, label quads and their textures, and the value lists. A model without
// 70 set landmarks leaves its slot empty (logged). Leaves the model in the front view.
void markFaceAnalysisCalculation(markRender& marks, MeshOperationCls* model);
