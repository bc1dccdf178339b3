#pragma once
// Mirroring half of a scan across a plane, with the backup that undoes it.
//
// The half on the kept side of the plane stays, a reflected copy of it is added, triangles
// that cross the plane are cut at the plane (cut vertices are shared by the triangles on
// both sides of the cut edge and interpolate the edge's texture coordinates), the other half
// is removed, and landmarks on the removed half move to the mirror images of their
// symmetric partners.
//
// States: unmirrored (no backup held) and mirrored to one side. Mirroring from unmirrored
// saves the seven mesh lists; mirroring to the same side again restores them exactly;
// mirroring to the other side restores them and mirrors the restored lists.
//
// The backup belongs to the mesh it was taken from (`owner`, the mesh object; null for lists
// that are not a mesh object's): restoring another mesh changes nothing, mirroring another
// mesh starts that mesh's own backup (the earlier one is dropped), and the scan change drops
// the backup of the replaced scan (forget, GUI thread).
//
// One program-wide instance (instance()), used on the GUI thread; it has no lock, so one
// mirroring runs at a time.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>

#include "meshoperationcls.h"

class MirrorOps {
public:
    // The seven lists of a mesh that mirroring changes (and that the backup holds).
    struct Lists {
        std::vector<VertItem> verts;
        std::vector<UVSelector> uvSelectors;
        std::vector<FaceItem> faces;
        std::vector<int> fmi;
        std::vector<int> fmiFace;
        std::vector<glm::vec2> fmiUV;
        std::vector<glm::vec3> fmiCoords;
    };

    // The program-wide instance, created on first use and never destroyed.
    static MirrorOps& instance();

    // Mirrors the lists across the plane through `planePoint` with normal `planeNormal` (any
    // non-zero length, model space). toLeft keeps the side opposite the normal, otherwise the
    // side the normal points to. chestScan: only landmark slots 0..4 move (partners 0-0, 1-2,
    // 3-4); otherwise every slot with the 68-point face scheme's left-right partners (68 and
    // 69 map to themselves). Logs "mirrors_to_left" with toLeft. A zero normal changes
    // nothing (error logged).
    // After the call: face 0 is (0, 0, 0, 0), vertex 0 is the old vertex 0, faces and
    // selectors have the same length, every face index is its position, every landmark is
    // a valid vertex index (0 stays 0, "not set"). fmiFace, fmiUV and fmiCoords are not
    // recomputed here (the mesh object clears them and rebuilds).
    void mirror(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                std::vector<FaceItem>& faces, std::vector<int>& fmi, std::vector<int>& fmiFace,
                std::vector<glm::vec2>& fmiUV, std::vector<glm::vec3>& fmiCoords,
                const glm::vec3& planePoint, glm::vec3 planeNormal, bool toLeft, bool chestScan,
                const void* owner = nullptr);

    // Un-mirror: in a mirrored state of `owner`, copies the backup back into the lists and
    // returns to unmirrored (true). In the unmirrored state, or when the backup belongs to
    // another owner, nothing changes (false, logged for another owner), so a stale backup
    // from an earlier mirroring or another mesh never overwrites later edits.
    bool restore(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                 std::vector<FaceItem>& faces, std::vector<int>& fmi, std::vector<int>& fmiFace,
                 std::vector<glm::vec2>& fmiUV, std::vector<glm::vec3>& fmiCoords, const void* owner = nullptr);
    // Drops the backup when it belongs to `owner` (a mesh that is replaced).
    void forget(const void* owner);
    // Whether the backup held belongs to `owner`.
    bool holdsBackupOf(const void* owner) const { return hasBackup_ && owner_ == owner; }

    bool hasBackup() const { return hasBackup_; }
    bool mirroredToLeft() const { return mirroredToLeft_; }
    bool mirroredToRight() const { return mirroredToRight_; }

    // Left-right partner of landmark slot i (the face scheme, or the chest marks); -1 for a
    // slot the scheme does not move.
    static int landmarkPartner(int slot, bool chestScan);

private:
    // Step 1 of mirror: from unmirrored, saves the lists; mirrored to the same side, restores
    // them (false: done); mirrored to the other side, restores them. False also for an empty
    // backup (dropped). True: the lists are to be mirrored to `toLeft`'s side.
    bool switchBackup(std::vector<VertItem>& verts, std::vector<UVSelector>& uvSelectors,
                      std::vector<FaceItem>& faces, std::vector<int>& fmi, std::vector<int>& fmiFace,
                      std::vector<glm::vec2>& fmiUV, std::vector<glm::vec3>& fmiCoords, bool toLeft,
                      const void* owner);

    std::unordered_map<uint64_t, int> edgeVertexCache_;  // cut edge -> vertex made on it
    bool hasBackup_ = false;
    bool mirroredToLeft_ = false;
    bool mirroredToRight_ = false;
    const void* owner_ = nullptr;  // the mesh the backup was taken from
    Lists backup_;
};
