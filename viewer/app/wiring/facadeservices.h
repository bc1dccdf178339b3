#pragma once
// What the view facade (UIBackend) needs of parts of the program that are built beside it:
// the landmark renderer and its placement, the screen label of the active landmark, the
// skull meshes and the chest prostheses that turn together with the scan.
//
// Each owner installs its members once at start-up (facadeServices() = ...). An empty
// member means that the part is absent: the facade then does what it can without it (a
// landmark selection returns -100, no skull or prosthesis is turned) and logs it where a
// user would miss something.
#include <functional>
#include <mutex>
#include <vector>

#include <QString>

#include <glm/glm.hpp>
#include <opencv2/core/mat.hpp>

class ChestProsthesisMesh;
class MeshOperationCls;

// The answer of the GPU pick for a list of screen points (view pixels, y down).
struct FacadePickAnswer {
    bool answered = false;           // false when the render thread did not answer in time
    std::vector<float> ids;          // per point: the face id hit, negative off the model
    std::vector<glm::vec3> points;   // per point: the unprojected point, model space
};

struct FacadeServices {
    // ---- GPU picking (GUI thread; waits for the render thread with a time limit)
    std::function<FacadePickAnswer(const std::vector<glm::ivec2>& points)> pickPoints;

    // ---- mark renderer and landmark placement (GUI thread)
    std::function<int()> activeMarkIndex;              // -1 when no landmark is active
    std::function<void(int)> setActiveMarkIndex;
    std::function<void(int index, int colour)> setMarkColor;  // colour codes: 0 hidden, 1 green, 2 blue, 3+ selected
    std::function<void(int option)> doActiveMark;      // landmark mode
    // Selections: screen point in view pixels (y down), `changed` false on press, true while
    // dragging; -100 when nothing was selected or moved, else the group code or key point.
    std::function<int(unsigned type, unsigned x, unsigned y, bool changed)> doFaceMarkSelect;
    std::function<int(unsigned type, unsigned x, unsigned y, bool changed)> doFaceMarkSelect1;
    std::function<int(unsigned x, unsigned y, bool changed)> doFaceMarkCoordSelect;
    std::function<int(unsigned x, unsigned y, bool changed)> doFaceMarkCoordSetSelect;
    // Head-perimeter landmarks: fill the current model's list, show the plane with the
    // colour ranges ([first, last] pairs, inclusive) and the active landmark, hide it.
    std::function<void()> kWDactiveMark;
    std::function<void(const std::vector<glm::ivec2>& ranges, int active)> showKWDMarkPlane;
    std::function<void()> clearOverlay;
    // The mark renderer's flag "profile analysis shown".
    std::function<bool()> profileAnalysisShown;
    std::function<void(bool)> setProfileAnalysisShown;

    // ---- clip renderer lines (render thread work posted by the owner): the polyline through
    // the first vertex of each picked face (angle), the surface line extended by a picked
    // face (the clip renderer's line-changed flag is set by the owner).
    std::function<void(const std::vector<float>& faceIds)> setAngleLine;
    std::function<void(const std::vector<float>& faceIds)> setSurfaceLine;

    // ---- the morph backend's plane (point, normal) and ray line (point, direction), which
    // the drags of the clip and mirror tools change (GUI thread; the drag holds the drawing
    // off meanwhile). Null pointers when the backend is absent.
    struct DragRecord {
        glm::vec3* point = nullptr;
        glm::vec3* vector = nullptr;
        std::mutex* guard = nullptr;  // held while the drag writes (null: none)
    };
    std::function<DragRecord()> planeRecord;
    std::function<DragRecord()> rayLineRecord;

    // ---- records that name faces of the current model, carried over when clipped faces are
    // removed for good (GUI thread, after the model's lists were replaced). `newFace` gives a
    // record's face in the new numbering from its old face and its position (model space);
    // a face outside the old range comes back unchanged. Owners: the skin backend (both
    // teaching-line lists), the facial-analysis key-point display (soft-tissue key points).
    using FaceRemap = std::function<int(int oldFace, const glm::vec3& point)>;
    std::function<void(const FaceRemap& newFace)> remapTeachingLineFaces;
    std::function<void(const FaceRemap& newFace)> remapSoftTissueKptFaces;
    // The open scan was saved as a new scan (GUI thread, after the save): records held for
    // the side file `from` now belong to the new scan's side file `to` (the same model).
    // Owner: the facial-analysis key-point display (the soft-tissue set).
    std::function<void(const QString& from, const QString& to)> softTissueFollowsSavedScan;
    // Whether the teaching lines of a type ("lines") are held in memory for the open scan
    // (their panel shows them); lines only in the side file are not written over. Owner: the
    // skin backend.
    std::function<bool(const QString& type)> teachingLinesHeld;

    // ---- meshes that turn with the scan
    // Skull meshes: apply a view id (animated: with the current model's transition data);
    // `currentBefore` is the current model's model matrix before the change, so that each
    // mesh keeps its pose relative to the current model.
    std::function<void(int viewId, bool animated, const MeshOperationCls& current, const glm::mat4& currentBefore)>
        skullViewChange;
    std::function<void(bool on)> skullTurntable;

    // ---- the skin tools (SkinAnalysis), for the facades beside them
    // The face skin mask of the current scan's texture, the left or right cheek side (empty
    // when there is none).
    std::function<cv::Mat(bool right)> faceSkinMask;
    // Drops the skin tools' state of the previous scan (on a scan change, GUI thread).
    std::function<void()> dropSkinScanState;
    // The chest prostheses present (left, right), none when the chest tools are closed.
    std::function<std::vector<ChestProsthesisMesh*>()> prostheses;
};

FacadeServices& facadeServices();
