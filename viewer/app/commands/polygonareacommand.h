#pragma once
// Area inside a polygon (or rectangle) of picked vertices (mode 8). The strip holds up to
// 16 vertex ids; the caller closes the polygon by repeating its first vertex. The clip pass
// selects the triangles on the inner side of every edge plane (an edge and the viewing
// direction) and captures their areas; the value is the connected patch nearest the viewer.
// Previews highlight; applying (state 0) also reports the area (mesureValueChanged).
#include <vector>

#include "measurecommandbase.h"

class polygonAreaCommand : public ClipMorphCommand, public streamAnalysic {
public:
    static constexpr int kStripSize = 16;
    explicit polygonAreaCommand(int measureKind);
    // Copies up to 16 ids in order and fills the rest with the last one (GUI thread).
    void setStrip(const std::vector<unsigned>& ids);

    int polygonStrip[kStripSize] = {};

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void execute() override;
};
