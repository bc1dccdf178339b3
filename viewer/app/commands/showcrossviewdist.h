#pragma once
// The signed distance between the current and the second model along the ray line of
// `Links::rayLine` (ray mode 14 of the clip pass): A and B are the hits of each model nearest to
// the ray's origin, the point measured at (smallest |t|: the ray's direction is the same for
// both; a closed scan is also hit on its far side). A line through a corner or along an edge
// of the registered second scan meets the faces around it (the pass reaches a little past
// each face's edges), so the near hit is never lost to rounding. The distance is |A - B|,
// negative when A lies farther along the ray than B. Model coordinates (the second model's
// registered frame), millimetres.
//
// A preview (state 2) hands the result to `Links::preview` (the comparison's current line);
// an apply (state 0) appends it to the kept lines (`Links::keep`), and, with writeText, appends the distance with
// two decimals to the nose-line text file; an undo (state 1) removes the line this command
// appended (nothing when it appended none). A ray that misses either model switches the
// ray off, logs which scan the line missed, and records nothing. `done` is set after every
// run (render thread); `item.state` is 2 when this run measured.
#include <atomic>
#include <functional>
#include <vector>

#include <glm/glm.hpp>

#include "clipmorphcommand.h"
#include "core/measure/cliplinerecord.h"

class clipRender;
class MeshOperationCls;

class showCrossViewDist : public ClipMorphCommand {
public:
    // The ray line to measure along (model space of the current model).
    struct RayLine {
        glm::vec3 point{0.0f};
        glm::vec3 dir{0.0f};
        bool active = true;
    };
    // What the command reads and where its lines go, filled by the handler that makes it.
    struct Links {
        std::function<RayLine()> rayLine;                          // the ray line now
        std::function<void(bool active)> setRayLineActive;         // false: nothing measured
        std::function<void(const ClipLineRecord&)> preview;        // the line being previewed
        std::function<void(const ClipLineRecord&)> keep;           // appended to the kept lines
        std::function<void()> dropLast;                            // the last kept line removed
    };
    showCrossViewDist(int writeText, Links links);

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
    Links links_;
    bool appended_ = false;  // the kept lines hold this command's item
};
