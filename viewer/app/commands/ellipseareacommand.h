#pragma once
// Area inside an ellipse drawn around a picked vertex (mode 5). The clip pass selects the
// triangles whose three vertices lie inside the ellipse seen in the camera's axes (semi-axes
// xradius/100 across and yradius/100 up, in world units after the model matrix) and
// captures their areas (or prism volumes with measureKind 2); the value is the connected
// patch nearest the viewer. Previews highlight; applying (state 0) also reports the area
// (mesureValueChanged, not extra).
#include "measurecommandbase.h"

class ellipseAreaCommand : public ClipMorphCommand, public streamAnalysic {
public:
    ellipseAreaCommand(unsigned centreVertex, int measureKind);
    // ratio = xradius / yradius, third value 1, semi-axis = xradius / 100. GUI thread.
    void setRadii(float xradius, float yradius);

    glm::vec4 ellipse{0.0f};  // centre vertex (as float), axis ratio, 1, semi-axis

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void execute() override;
};
