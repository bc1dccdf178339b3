#pragma once
// What a renderer draws with besides its render scene: the camera (view matrix, viewports),
// the shader programs and the transform-feedback streams. Renderers take it when they are
// made and keep the references; the objects must outlive them.
class Camera;
class shaderHubs;
class streamHubs;

struct DrawHubs {
    Camera& camera;
    shaderHubs& shaders;
    streamHubs& streams;
};

// The program's own camera, shader programs and streams (they live until the process ends).
DrawHubs programDrawHubs();
