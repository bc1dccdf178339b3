#pragma once
// Arithmetic of the injection mode: the inject radius steps, the view zoom factor the panels
// scale their cursor with, and the strength that makes a selection sweep a wanted volume.
//
// Shared inputs:
//   verts    the model's vertex list (p(i)), model coordinates (mm); vertex 0 a placeholder
//   faces    the model's face list (corners may be negated; |corner| names the vertex)
//   moves    one entry per moved vertex: (vertex index as float, dx, dy, dz), mm per unit
//            of strength (the backend's selection)
//   faceIds  indices into `faces` of the faces that touch a moved vertex
// Strength e moves vertex i to p(i) + e x D(i); the swept volume V(e) is the sum over faceIds
// of prismVolume(face before, face after), mm^3. Volumes at the interface are millilitres.
#include <vector>

#include <glm/glm.hpp>

struct VertItem;
struct FaceItem;

namespace injectvolume {

constexpr float kInjectRadiusStart = 20.0f;  // mm
constexpr float kInjectRadiusMin = 10.0f;
constexpr float kInjectRadiusMax = 60.0f;
constexpr float kInjectRadiusFactor = 1.1f;

// One wheel step: radius x 1.1 for scale > 0, else / 1.1; then clamped to [10, 60] mm.
float nextInjectRadius(float radius, double scale);

// The radius after a pick that asks for `value`: `value`, except that a value of 10000 or more
// that is not above the current radius keeps the current one.
float pickedInjectRadius(float current, unsigned value);

// The zoom factor of the view for a model zoom scale s (1 after a view reset): 1 / s with the
// orthographic camera, 1.1^(1 - s) with the perspective one. s <= 0 (orthographic) gives 1.
double modelScale(bool orthographic, double zoomScale);

// V(e) in mm^3. `work` (same size as verts, any content at the moved entries) is written at the
// moved vertices only; pass the same list again to avoid a copy per call. Entries naming no
// vertex and faces naming no vertex are skipped.
double sweptVolume(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                   const std::vector<glm::vec4>& moves, const std::vector<int>& faceIds, double strength,
                   std::vector<VertItem>& work);

struct StrengthSearchParams {
    double maxStrength = 1000.0;  // upper end of the search
    int maxRounds = 50;           // bisection rounds
    double toleranceMm3 = 0.005;  // |V(e) - target| that ends the search; also the smallest target
};

struct StrengthSearchResult {
    enum Status {
        Reached,         // |V(e) - target| <= tolerance
        TooSmall,        // |target| x 1000 <= tolerance (or not a number): strength 0
        EmptySelection,  // no moved vertex or no face: strength 0
        NotReached,      // V(maxStrength) is below the target: strength 0
        NotConverged,    // rounds ran out: the best strength seen, `volumeMm3` says how close
    };
    double strength = 0.0;   // signed like the target
    double volumeMm3 = 0.0;  // V(|strength|)
    int rounds = 0;          // volume evaluations of the bisection
    Status status = TooSmall;
};

// The strength whose swept volume is |targetMl| x 1000 mm^3, by bisection on
// [0, maxStrength]; negative for a negative target (the same magnitude). Every outcome but
// Reached is logged (WARNING) with its reason.
StrengthSearchResult strengthForVolume(const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces,
                                       const std::vector<glm::vec4>& moves, const std::vector<int>& faceIds,
                                       double targetMl, const StrengthSearchParams& params = {});

}  // namespace injectvolume
