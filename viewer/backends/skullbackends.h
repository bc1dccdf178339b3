#pragma once
// Skull and jaw alignment.
#include <QObject>

#include <vector>

class SkullMesh;

class SkullBackends : public QObject {
    Q_OBJECT
public:
    explicit SkullBackends(QObject* parent = nullptr) : QObject(parent) {}

    // Mesh slots: 0 the bone, 1 the upper jaw or template, 2 the lower jaw or target; null
    // when empty. The backend owns the meshes.
    std::vector<SkullMesh*> meshSlots = std::vector<SkullMesh*>(3, nullptr);

signals:
    // After every run of the matching-point commands: the panel re-counts the points.
    void checkMatchingPtsNum();
    void checkMatchingPtsNum_NICP();
};

// The program-wide instance (never freed).
SkullBackends* getSkullBackends();
