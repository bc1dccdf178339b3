#pragma once
// A bone, jaw, template or target mesh of the skull alignment view. This holds what the
// matching-point commands use: the points picked on the mesh for matching with their
// numbered labels, and the fixed handles of the non-rigid registration. Loading and
// drawing come with the skull view.
#include <QObject>

#include <vector>

#include <glm/glm.hpp>

class Label3D;

class SkullMesh : public QObject {
    Q_OBJECT
public:
    SkullMesh() : QObject(nullptr) {}

    std::vector<glm::vec3> matchPoints;    // picked for matching (moving handles, non-rigid)
    std::vector<Label3D*> matchLabels;     // one numbered label per match point; not owned here
    std::vector<glm::vec3> staticHandles;  // fixed handles of the non-rigid registration
};
