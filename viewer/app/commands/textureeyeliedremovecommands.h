#pragma once
// A marker on the undo stack for one stroke of the double-eyelid brush (view pixels); its
// steps change nothing.
#include "clipmorphcommand.h"

class textureEyeliedRemoveCommands : public ClipMorphCommand {
public:
    textureEyeliedRemoveCommands(int x, int y, int radius) : x(x), y(y), radius(radius) {}
    void setClipUniforms(QOpenGLShaderProgram&) override {}

    const int x;
    const int y;
    const int radius;
};
