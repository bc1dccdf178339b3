/*
 * Walks the faces once, measures each corner's signed distance to the plane, and turns every face
 * with corners on both sides into two interpolated points, computed in doubles and stored as
 * floats.
 */
#include "meshplanesection.h"

#include <cmath>
#include <cstdlib>

std::vector<glm::vec3> sliceMeshByPlane(const float* positions, size_t vertexCount, size_t stride,
                                        const int32_t* corners, size_t faceCount, size_t faceStride,
                                        const glm::vec3& origin, const glm::vec3& normal, bool skipFirstFace) {
    std::vector<glm::vec3> out;
    const double len = glm::length(glm::dvec3(normal));
    // Written as a negated test so that a NaN length is turned away along with zero.
    if (!positions || !corners || !(len > 0.0) || !std::isfinite(len)) return out;
    const glm::dvec3 n = glm::dvec3(normal) / len;
    const double d0 = glm::dot(n, glm::dvec3(origin));
    for (size_t f = skipFirstFace ? 1 : 0; f < faceCount; ++f) {
        const int32_t* c = corners + f * faceStride;
        if (faceStride >= 4 && c[3] < 0) continue;
        glm::dvec3 p[3];
        double s[3];
        bool bad = false;
        for (int k = 0; k < 3; ++k) {
            // Widened to 64 bits first, since the absolute value of the lowest 32-bit integer does
            // not fit in 32 bits.
            const size_t v = size_t(std::abs(int64_t(c[k])));
            if (v >= vertexCount) {
                bad = true;
                break;
            }
            const float* q = positions + v * stride;
            p[k] = glm::dvec3(q[0], q[1], q[2]);
            s[k] = glm::dot(n, p[k]) - d0;
        }
        if (bad) continue;
        // Corners on the plane count as above it, so every crossing is found once per
        // face and an edge lying in the plane is taken by one of its two faces only.
        glm::dvec3 hits[2];
        int count = 0;
        for (int k = 0; k < 3 && count < 2; ++k) {
            const int j = (k + 1) % 3;
            const bool ak = s[k] >= 0.0, aj = s[j] >= 0.0;
            if (ak == aj) continue;
            // The two distances lie on different sides, so the divisor is not zero: 3 and -1 give
            // t = 3 / 4.
            const double t = s[k] / (s[k] - s[j]);
            hits[count++] = p[k] + t * (p[j] - p[k]);
        }
        if (count == 2) {
            out.emplace_back(hits[0]);
            out.emplace_back(hits[1]);
        }
    }
    return out;
}
