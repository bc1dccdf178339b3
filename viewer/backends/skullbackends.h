#pragma once
// Skull and jaw alignment: the QML facade ("SkullPlugIn") of the skull view. It holds up to
// three skull meshes beside the scan, draws them through the view render "skullRender",
// lets the user turn, move, colour and fade them, shows the active mesh's box with the
// scene axes (overlay "showCBBox") and the scan's lip line.
//
// Slots: 0 the bone (no loader yet: loadMesh refuses it), 1 the upper jaw or template, 2 the
// lower jaw or target. Indices outside 0..2 are refused and logged.
//
// Threads. Invokables run on the GUI thread; the view render, the box overlay and the posted
// tasks (GL set-up after a load, release of replaced and deleted meshes, lip-line release)
// on the render thread. A slot or a mesh matrix changes only while the drawing is held off
// (renderHubs::holdDrawing, at most `holdLimit`): a change that cannot get the hold in time
// is dropped and logged. GL objects of a mesh are freed on the render thread before the
// mesh is deleted there.
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include <glm/glm.hpp>

class ClipMorphCommand;
class LipLinePointsTool;
class MeshOperationCls;
class SkullMesh;

class SkullBackends : public QObject {
    Q_OBJECT
public:
    explicit SkullBackends(QObject* parent = nullptr);
    ~SkullBackends() override;

    // Pick handshake word: 0 requests a pick, the pick draw writes 2 (no pick at start).
    int32_t pickState = 2;
    // Mesh slots: 0 the bone, 1 the upper jaw or template, 2 the lower jaw or target; null
    // when empty. The backend owns the meshes.
    std::vector<SkullMesh*> meshSlots = std::vector<SkullMesh*>(3, nullptr);
    std::vector<double> alphas = std::vector<double>(3, 0.5);  // opacity per slot
    std::vector<glm::vec3> colours{glm::vec3(0.8f), glm::vec3(1.0f), glm::vec3(1.0f)};
    double currentModelAlpha = 0.5;                // the scan's opacity in the skull views
    std::vector<glm::vec3> autoMatchingPoints;
    ClipMorphCommand* pendingCommand = nullptr;    // the matching-point command being built
    int32_t activeSlot = 0;                        // rotateMesh, moveMesh and the box act on it
    int32_t pickSlot = 0;
    glm::vec3 currentModelPickPoint{0.0f};
    LipLinePointsTool* lipLineTool = nullptr;
    int32_t lastRegisteredSlot = 1;
    // Longest wait for a frame's drawing to end before a change is dropped.
    std::chrono::milliseconds holdLimit{5000};

    Q_INVOKABLE void clear();
    // Loads a jaw (slot 1 or 2) from a local file URL (OBJ, STL, PLY); the slot's previous
    // mesh is replaced (and freed on the render thread). False, the slot unchanged, for an
    // empty or non-local URL, slot 0 or one outside 0..2, or a file that cannot be read.
    Q_INVOKABLE bool loadMesh(int index, const QUrl& url);
    // Drags in screen pixels (see tools/chestprosthesisgestures.h for the arithmetic):
    // rotate turns every mesh about the scene axes, rotateMesh turns the active mesh about
    // its own origin, moveMesh moves it in the scene. False when the active slot is empty
    // (rotateMesh, moveMesh) or the drawing could not be held off.
    Q_INVOKABLE bool rotate(int difx, int dify);
    Q_INVOKABLE bool rotateMesh(int difx, int dify);
    Q_INVOKABLE bool moveMesh(int difx, int dify);
    // Shows (overlay "showCBBox") or hides the active mesh's box with the scene axes. False
    // when the active slot is empty.
    Q_INVOKABLE bool showBBox(bool isShow = false);
    Q_INVOKABLE bool setTransparent(int index, float val);
    Q_INVOKABLE void setTransparentJSM(float val);
    Q_INVOKABLE void setCurrentActiveMeshIndex(int index);
    // The next slot holding a mesh (wrapping); unchanged when no mesh is loaded.
    Q_INVOKABLE void changeCurrentActiveMeshIndex();
    Q_INVOKABLE bool loadDicomForZip(const QString& zipFile);
    // Installs the combined view "skullRender" (removing the split pick view): the meshes
    // when skullRender is true, then the scan at currentModelAlpha (the NICP variant draws
    // no scan).
    Q_INVOKABLE void startSkullRender(bool skullRender = false);
    Q_INVOKABLE void startSkullRender_NICP(bool skullRender = false);
    // The scan's lip line (object/liplinepointstool.h).
    Q_INVOKABLE void doExtractLipLine();
    Q_INVOKABLE bool spPtSelect(uint x, uint y, bool changed = false);
    Q_INVOKABLE bool releaseActivePt();
    // One stroke of the mask canvas: [0, 1, true, true, 0, "white", the 16 points on the
    // screen (QPoint, y from the bottom), the first point again]; empty without a lip line.
    Q_INVOKABLE QVariantList get2DPtsfromLipLine();
    Q_INVOKABLE void finishExtractLipLine();
    Q_INVOKABLE void setMeshColors();

    // Render thread: draws every loaded mesh at its slot's alpha and colour, with its match
    // points and labels when the alpha is above 0.5. Returns the number of point lists drawn.
    int renderSkulls();
    static bool showsMatchPoints(double alpha) { return alpha > 0.5; }

    // ---- the main view's hooks (GUI thread)
    // The scan went to view `viewId` from the model matrix `scanBefore`: every mesh keeps its
    // pose relative to the scan and follows the animation when `animated`.
    void viewChange(int viewId, bool animated, const MeshOperationCls& scan, const glm::mat4& scanBefore);
    void setTurntable(bool on);
    // Empties the three slots; the meshes are freed on the render thread.
    void deleteMeshes();

signals:
    // After every run of the matching-point commands: the panel re-counts the points.
    void checkMatchingPtsNum();
    void checkMatchingPtsNum_NICP();

private:
    SkullMesh* meshAt(int index) const;
    bool validSlot(int index, const char* what) const;
    // Frees the mesh's GL objects and the mesh itself on the render thread.
    void retire(SkullMesh* mesh);
    std::unique_lock<std::recursive_timed_mutex> holdMeshes(const char* what) const;
    void installCombinedView(bool drawMeshes, bool drawScan);
    // The active mesh's model matrix through `change`, under the drawing hold; false when
    // the active slot is empty or the hold ran out.
    bool changeActiveMesh(const char* what, const std::function<glm::mat4(const glm::mat4&)>& change);
};

// The program-wide instance (never freed).
SkullBackends* getSkullBackends();
