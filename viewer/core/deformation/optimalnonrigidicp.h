#pragma once
// One step of the optimal-step non-rigid ICP: every source vertex gets its own affine
// transform (4 x 3), and all of them are found together by one sparse least-squares solve
// that balances stiffness over the mesh edges against the pull of each vertex to its nearest
// target vertex (and, when given, of landmark vertices to their target points).
//
// Use, once per step:
//   OptimalNonrigidICP nicp(sourceFaces, targetVertices);
//   nicp.edgesInit();
//   nicp.vertices = <source vertex positions>;
//   nicp.correspondencesInit();
//   nicp.weightsInit();
//   NicpStepResult r = nicp.compute(alpha, gamma);   // moves nicp.vertices when r.solved
//   <copy nicp.vertices back into the source, recompute its normals>
//
// Positions are in the mesh's model coordinates (mm); the vertex count and order never change.
#include <array>
#include <vector>

#include <glm/vec3.hpp>

// A source vertex pulled to a target point.
struct NicpLandmark {
    int vertex = -1;        // index into the working vertices
    glm::vec3 target{0.0f}; // where it should go
};

struct NicpSolverParams {
    int maxIterations = 0;  // conjugate-gradient iterations per column; 0 = twice the
                            // number of unknowns (8 per vertex)
    double tolerance = 0.0; // relative residual; 0 = the float epsilon, 2^-23
};

struct NicpStepResult {
    bool solved = false;              // the solver converged and the vertices were moved
    int cgIterations = 0;             // the most iterations any of the three columns used
    double cgError = 0.0;             // the largest relative residual of the three columns
    double meanDistanceBefore = 0.0;  // mean |vertex - correspondence| over weighted vertices
    double meanDistanceAfter = 0.0;   // the same after the step (before when not solved)
    int rows = 0;                     // 4 x edge pairs + vertices (+ landmarks)
    int cols = 0;                     // 4 x vertices
};

class OptimalNonrigidICP {
public:
    // sourceFaces     the source triangles (three vertex indices each); not owned
    // targetVertices  the target positions; not owned
    // Both must outlive the object and stay unchanged during a step.
    OptimalNonrigidICP(const std::vector<std::array<int, 3>>& sourceFaces,
                       const std::vector<glm::vec3>& targetVertices);

    // Working copy of the source positions: filled by the caller, moved by compute().
    std::vector<glm::vec3> vertices;
    // Nearest target vertex of each working vertex (correspondencesInit).
    std::vector<glm::vec3> correspondences;
    // Data weight of each vertex: 1.0, or 0 for a vertex that found no target point.
    std::vector<float> weights;

    // Edge pairs (a, b), (b, c), (c, a) of every face, in face order; an edge shared by two
    // faces is listed twice. Built once (later calls keep the list).
    void edgesInit();
    const std::vector<std::array<int, 2>>& edges() const { return m_edges; }

    // The nearest target vertex of every working vertex (point octree over a copy of the
    // target positions, built for this call). A vertex without one (empty target)
    // keeps its previous correspondence, logs "findNeighbor Err!" and gets weight 0 in
    // weightsInit. Returns the number of such vertices.
    int correspondencesInit();
    // weights = 1.0 per vertex (0 where no correspondence was found).
    void weightsInit();

    // Landmark pulls added to the data term of every following step, each row weighted by
    // beta (larger beta: landmarks land closer to their targets). Empty: none.
    void setLandmarks(std::vector<NicpLandmark> landmarks, float beta);
    void setSolverParams(const NicpSolverParams& params) { m_solver = params; }

    // Solves one step with stiffness alpha (> 0) and translation weight gamma and moves the
    // working vertices. When the system cannot be set up (no vertices, faces naming missing
    // vertices, sizes that do not match, no weighted vertex and no landmark) or the solver
    // does not converge, nothing moves,
    // "Decomposition failed" (set-up) or the non-convergence is logged, and solved is false.
    NicpStepResult compute(float alpha, float gamma);

private:
    const std::vector<std::array<int, 3>>& m_faces;
    const std::vector<glm::vec3>& m_target;
    std::vector<std::array<int, 2>> m_edges;
    bool m_edgesBuilt = false;
    std::vector<char> m_found;  // per vertex: a correspondence was found
    std::vector<NicpLandmark> m_landmarks;
    float m_beta = 1.0f;
    NicpSolverParams m_solver;
};
