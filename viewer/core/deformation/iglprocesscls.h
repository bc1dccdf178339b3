#pragma once
// Biharmonic deformation and harmonic disc parametrisation of a triangle mesh given as
// plain lists. Create one on the stack per operation; one thread uses it.
#include <QObject>

#include <Eigen/Core>
#include <glm/glm.hpp>

#include <vector>

class MeshOperationCls;

class IGLProcessCls : public QObject {
    Q_OBJECT
public:
    // vertices: positions (model units); faces: three vertex indices each, in 0..n-1.
    IGLProcessCls(const std::vector<glm::vec3>& vertices, const std::vector<glm::ivec3>& faces,
                  QObject* parent = nullptr);
    // From a model: every vertex position and the first three ints of every face (the
    // placeholder face 0 (0, 0, 0) adds nothing, so vertex 0 takes no part).
    explicit IGLProcessCls(const MeshOperationCls& mesh, QObject* parent = nullptr);

    // Vertices whose displacement is prescribed, and their displacements (model units,
    // element r for id r). A vertex listed twice takes its last displacement.
    void setBoundaryIds(const std::vector<int>& ids);
    void setBoundaryDisplacements(const std::vector<glm::vec3>& displacements);

    // Vertex 0 of a scan is its placeholder (it belongs to no real face): by default it never
    // moves. A mesh without a placeholder (a skull mesh) sets false, and its vertex 0 moves
    // like every other.
    void setPlaceholderVertexZero(bool placeholder) { placeholderVertexZero = placeholder; }

    // Spreads the prescribed displacements biharmonically (order 2) over the mesh; vertex 0
    // never moves while it counts as the placeholder (its prescribed displacement still
    // shapes the others). On success the
    // deformed positions (one per vertex) are ready in getDeformedVerts. False, with
    // "doHarmonicDeformation Error!" in the log, when an index is out of range, the lists
    // differ in length, a connected part of the mesh has no prescribed vertex, or the
    // system is singular; the previous result is then kept.
    bool doHarmonicDeformation();
    void getDeformedVerts(std::vector<glm::vec3>& out) const { out = deformedVerts; }

    // Harmonic map of the mesh onto the disc of radius `scale`: the longest boundary loop
    // goes onto the circle spaced by arc length (its lowest-index vertex at (scale, 0)),
    // every other vertex to the harmonic (cotangent-weighted) position inside; a vertex
    // that belongs to no face gets (0, 0). When cotangent weights (negative across obtuse
    // triangles) fold a triangle over, the map is solved again with every edge weight
    // raised to at least a tenth of the mean weight, which maps a disc one-to-one. On success getUV gives one (u, v) per vertex,
    // in vertex order. False (previous result kept) when the mesh has no boundary, an index
    // is out of range, or the solve fails.
    bool doParametrizationMesh(float scale);
    void getUV(std::vector<glm::vec2>& out) const { out = uvList; }

    // The parametrisation above as a function of plain lists (the flattening of the
    // texture-baking OBJ export): `flat` gets one (u, v) per vertex; false when it failed.
    static bool flattenOntoDisc(const std::vector<glm::vec3>& positions, const std::vector<glm::ivec3>& faces,
                                float scale, std::vector<glm::vec2>& flat);

private:
    Eigen::MatrixXd V;                  // n x 3 positions
    Eigen::MatrixXi F;                  // m x 3 vertex indices
    Eigen::MatrixXd UV;                 // n x 2 parametrisation before scaling
    std::vector<glm::vec2> uvList;      // scaled UV per vertex
    std::vector<glm::vec3> deformedVerts;
    Eigen::VectorXi b;                  // prescribed vertex ids
    Eigen::MatrixXd bc;                 // b.size() x 3 prescribed displacements
    bool placeholderVertexZero = true;  // vertex 0 stays where it is
};
