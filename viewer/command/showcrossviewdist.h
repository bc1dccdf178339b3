#pragma once
// The signed distance between the current and the second model along the morph backend's
// ray line (ray mode 14 of the clip pass): A and B are the hits of each model nearest to
// the ray's origin (smallest |t|; a closed scan is also hit on its far side), the distance
// is |A - B|, negative when A lies farther along the ray than B. Model coordinates (the
// second model's registered frame), millimetres.
//
// A preview (state 2) puts the result in the comparison backend's current line; an apply
// (state 0) appends it to the kept lines, and, with writeText, appends the distance with
// two decimals to the nose-line text file; an undo (state 1) removes the line this command
// appended (nothing when it appended none). A ray that misses either model switches the
// ray off and records nothing. `done` is set after every run (render thread).
#include <atomic>
#include <vector>

#include <glm/glm.hpp>

#include "command/clipmorphcommand.h"
#include "tools/cliplinerecord.h"

class clipRender;
class morphBackends;
class MeshOperationCls;

class showCrossViewDist : public ClipMorphCommand {
public:
    // `backend`: the morph backend whose ray line is measured (null: the program's).
    explicit showCrossViewDist(int writeText, morphBackends* backend = nullptr);

    std::atomic<bool> done{false};
    const int writeText;
    ClipLineRecord item;

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void execute() override;

    // Ray parameters of the faces the ray (origin, dir) meets on `model` (null: the current
    // model), from one mode-14 clip pass with `owner` (may be null). Render thread.
    static std::vector<float> rayHits(clipRender& clip, MeshOperationCls* model, const glm::vec3& origin,
                                      const glm::vec3& dir, ClipPassOwner* owner);
    // The hit of smallest |t| (the first of equals); false when there is none.
    static bool nearestHit(const std::vector<float>& ts, float& t);

private:
    morphBackends* backend_;
    bool appended_ = false;  // the kept lines hold this command's item
};
