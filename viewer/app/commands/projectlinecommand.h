#pragma once
// The projected line between two picked surface points (previewed only, never pushed): the
// surface is cut by the plane through both points that contains the viewing direction,
// limited to the part between them, on the GPU (clip mode 16). Each step adds the cut as a
// white teaching line, each point with the face it was cut from (to the "lines" of the
// links' store, saved) and reports the length of
// that path (stray pieces of the cut elsewhere are left out) through the links. A cut that does
// not chain into one path from the first point to the second adds and reports nothing.
// Points are model coordinates of the current model; only the first two are used.
#include <vector>

#include <glm/glm.hpp>

#include "clipmorphcommand.h"
#include "teachinglinelinks.h"
#include "core/skin/teachinglinestore.h"

class projectLineCommand : public ClipMorphCommand {
public:
    projectLineCommand(std::vector<glm::vec3> points, TeachingLineLinks links);
    ~projectLineCommand() override;

    void execute() override;
    void setClipUniforms(QOpenGLShaderProgram&) override {}

    const std::vector<glm::vec3> points;
    // The result of the last step (render thread writes, read after it ran).
    float lastLength() const { return lastLength_.load(); }
    bool lastAccepted() const { return lastAccepted_.load(); }

private:
    TeachingLineLinks links_;
    std::vector<TeachingLineStore::Record> added_;  // the lines this command added
    std::atomic<float> lastLength_{0.0f};
    std::atomic<bool> lastAccepted_{false};
};
