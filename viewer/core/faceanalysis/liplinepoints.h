#pragma once
// The lip line of a face scan: a closed chain of 16 points along the opening of the mouth,
// through the inner-lip landmarks 60 to 67 (68-point scheme) and two surface points in each
// of the gaps 60-61, 63-64, 64-65 and 67-60.
//
//   model    the face scan; its landmark vertices (fmi), stored landmark positions
//            (fmiCoords), vertices and face frame (model_csys) are read
//   returns  points in the model's own coordinates, in chain order:
//              0 L60, 1 and 2 in the gap 60-61, 3 L61, 4 L62, 5 L63, 6 and 7 in the gap
//              63-64, 8 L64, 9 and 10 in the gap 64-65, 11 L65, 12 L66, 13 L67, 14 and 15
//              in the gap 67-60 (L k the stored position of landmark k);
//            a gap (a, b) is filled by three surface searches: u near the middle of L a and
//            L b, the first point near the middle of a's vertex and u, the second near the
//            middle of b's vertex and the first (each the vertex nearest to the line where
//            the planes through the anchor with the frame's vertical and lateral axes as
//            normals cross, among vertices facing forwards; findVertByLandmarkMidpoint);
//            the gap points are vertex positions.
//   failure  ok false, no points, and the reason: a landmark 60..67 unset or outside the
//            lists, or a search that found no vertex.
#include <string>
#include <vector>

#include <glm/glm.hpp>

class MeshOperationCls;

struct LipLinePoints {
    bool ok = false;
    std::vector<glm::vec3> points;  // 16 when ok
    std::string error;
};

LipLinePoints buildLipLinePoints(const MeshOperationCls& model);
