#pragma once
// The length of a path over the surface between two picked points (mode 13). The clip pass
// cuts the mesh by the plane through P0, P1 and the viewing direction between the two
// points; the cut segments, joined to P0 and P1 and reduced to the chain that starts at P0,
// give the length (a cut that captures nothing measures the straight segment). Lengths of
// consecutive line commands add up in one running total until a command made with the
// mark renderer's end flag set reports the total and starts the next one from 0. The same
// work in every state; reports the total (mesureValueChanged, not extra) and draws the
// line through the mark renderer. The running total is touched on the render thread only.
#include <vector>

#include <glm/glm.hpp>

#include "measurecommandbase.h"

class lineAreaCommand : public ClipMorphCommand, public streamAnalysic {
public:
    lineAreaCommand(const glm::vec3& p0, const glm::vec3& p1, int mode);

    std::vector<int> lineStrip;      // 31 vertex ids when set (no caller sets it)
    glm::vec3 endpoints[2];          // P0, P1 (model coordinates)
    std::vector<float> xs, ys, zs;   // the end points split (world coordinates), refilled per pass

    // The running total of the polyline being measured (render thread).
    static double runningTotal;
    // The path of the last run (render thread; tests read it).
    std::vector<glm::vec3> lastPath;

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void execute() override;
};
