#pragma once
// Access to the OpenGL 4.5 core functions of the context current on the calling thread,
// and a watch on the lifetime of a context.
//
// The function tables of Qt's versioned wrappers belong to one context and die with it, so
// render code that may outlive a context (the view's context is recreated when the window
// is re-exposed; tests make several contexts) asks for the table of the current context
// instead of keeping one.
#include <atomic>
#include <cstdint>
#include <memory>

class QOpenGLFunctions_4_5_Core;

// The 4.5 core functions of the current context, initialised; nullptr (with one error in
// the log per context) when no context is current or it is not a 4.5 core context.
QOpenGLFunctions_4_5_Core* currentGl45();

// True when `texture` (a texture name, 0: none) has a level 0 of w × h texels.
bool textureHasSize(QOpenGLFunctions_4_5_Core& f, uint32_t texture, int w, int h);

// Remembers one context and notices its destruction.
struct GlContextWatch {
    const void* context = nullptr;               // the QOpenGLContext watched (null: none)
    std::shared_ptr<std::atomic<bool>> alive;    // cleared when that context is destroyed
    bool isAlive() const { return alive && alive->load(); }
    // True when the watched context is alive and current on the calling thread.
    bool isCurrent() const;
};

// A watch on the context current on the calling thread (an empty watch when none is).
GlContextWatch watchCurrentContext();
