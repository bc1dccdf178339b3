#pragma once
// The matching points of the skull registration: each command adds one point picked on a
// skull mesh (or, with no bone mesh loaded, on the face scan) and takes it away on undo.
//
// Both find the skull meshes through `SkullSlots` (the skull tools give theirs) and call its
// `changed` after every run.
//
// skullMatchPtsCommand (meshIndex, point): apply appends `point` to the match points of
// the skull mesh in slot `meshIndex` with a numbered label (text: the
// new number of points, "1", "2", ...); with slot 0 empty, or with the slot
// kSkullScanSlot, it does so on the current face model's skull match points (the scan's
// side of a pairing, also while a bone is loaded). Revert removes the last point and deletes its label (nothing
// when there is no label). Preview does nothing. (The skull tools' `changed`:
// checkMatchingPtsNum.)
//
// skullMatchPts_NICPCommand (meshIndex, point, listKind): the same on the mesh in the slot
// with two lists: listKind 0 the match points with numbered labels, any other value the
// mesh's static handles without label. (The skull tools' `changed`: checkMatchingPtsNum_NICP.)
//
// A slot index outside the slot list changes nothing (logged). Labels are made and deleted
// in execute, on the render thread (Label3D mode 0: its GL objects at once).
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "clipmorphcommand.h"

class SkullMesh;

// The slot number of the face scan in skullMatchPtsCommand: its points go to the current
// face model whatever slot 0 holds (the bone matched to the scan).
constexpr int kSkullScanSlot = -1;

// The skull mesh slots (null: an empty slot) as the commands read them on the render thread,
// and what runs after each execute. Empty `meshes`: no slot at all.
struct SkullSlots {
    std::function<const std::vector<SkullMesh*>&()> meshes;
    std::function<void()> changed;
};

class skullMatchPtsCommand : public ClipMorphCommand {
public:
    skullMatchPtsCommand(int meshIndex, const glm::vec3& point, SkullSlots where);
    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;

    const int meshIndex;
    const glm::vec3 point;

private:
    SkullSlots slots_;
};

class skullMatchPts_NICPCommand : public ClipMorphCommand {
public:
    skullMatchPts_NICPCommand(int meshIndex, const glm::vec3& point, int listKind, SkullSlots where);
    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void execute() override;

    const int meshIndex;
    const int listKind;
    const glm::vec3 point;

private:
    SkullSlots slots_;
};
