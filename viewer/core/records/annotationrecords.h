#pragma once
// Records of the annotations that a scan's side file stores (JsonEditforModel converts
// them to and from their JSON form). The features that draw and edit them (soft-tissue
// landmarks, teaching lines, free text labels) own the lists; these are the records they
// hold. Positions are in model space of the current model.
#include <QString>

#include <glm/glm.hpp>

#include <vector>

// One soft-tissue landmark: a point on a face of the mesh.
struct SoftTissueKpt {
    float u = 0.0f;              // barycentric weight of the face's third corner
    float v = 0.0f;              // barycentric weight of the face's second corner
    glm::vec3 position{0.0f};    // A + u * (C - A) + v * (B - A), A, B, C the face's corners
    int face = 0;                // face index in the mesh
    glm::vec2 screen{0.0f};      // window position while the automatic placement picks it
    QString name;                // short anthropometric name ("Tri", "G", ...)
    QString note;                // unused second text
    bool midline = false;        // lies on the face's midline
};

// One teaching line (also an eyelid border or a signature stroke).
struct TeachingLine {
    std::vector<glm::vec3> pts;      // model-space points; signature strokes: (x, y, 0) screen points
    std::vector<glm::vec2> baryPts;  // per point (u, v) within faceIds[i]; may be empty
    glm::vec4 color{0.0f};           // r, g, b, a in 0..1
    int width = 1;                   // pixels
    std::vector<int> faceIds;        // per point, the face under it; may be empty
};

// One free text label: a surface point tied to a text box on the screen.
struct TxtLabelFree {
    glm::vec3 ptBegin{0.0f};  // model-space anchor on the surface
    glm::vec2 ptEnd{0.0f};    // text box position (QML scaled screen units)
    QString text;
};
