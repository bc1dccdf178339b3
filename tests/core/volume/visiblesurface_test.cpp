// The share of every face seen through a painted mask, on shapes whose answer is known by
// hand: a flat square under half a mask, a square half hidden by a nearer one, a wall seen
// edge-on in front of and behind a plate, the placeholder face and faces outside the view.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "core/measure/visiblesurface.h"

namespace {

// Parallel rays along -z over x, y in -1..1 (an eye at z = 5).
glm::mat4 orthoCamera() {
    return glm::ortho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 20.0f) *
           glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0));
}

struct Mesh {
    std::vector<glm::vec3> positions{glm::vec3(0.0f)};  // vertex 0: the placeholder
    std::vector<glm::ivec3> faces{glm::ivec3(0)};        // face 0: the placeholder
    // An n x n grid of the square [x0, x0 + size] x [y0, y0 + size] at height z, wound to
    // face +z; returns the index of its first face.
    int grid(float x0, float y0, float size, float z, int n) {
        const int base = int(positions.size()), first = int(faces.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) positions.emplace_back(x0 + size * i / n, y0 + size * j / n, z);
        auto id = [base, n](int i, int j) { return base + j * (n + 1) + i; };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                faces.emplace_back(id(i, j), id(i + 1, j), id(i + 1, j + 1));
                faces.emplace_back(id(i, j), id(i + 1, j + 1), id(i, j + 1));
            }
        return first;
    }
    int triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
        const int base = int(positions.size());
        positions.insert(positions.end(), {a, b, c});
        faces.emplace_back(base, base + 1, base + 2);
        return int(faces.size()) - 1;
    }
    double area(int f) const {
        const glm::dvec3 a(positions[size_t(faces[size_t(f)].x)]), b(positions[size_t(faces[size_t(f)].y)]),
            c(positions[size_t(faces[size_t(f)].z)]);
        return 0.5 * glm::length(glm::cross(b - a, c - a));
    }
};

// A width x height mask, 1 where inside(normalised x, normalised y) at the texel's centre.
template <class Inside>
ScreenMask makeMask(int width, int height, Inside inside) {
    ScreenMask m;
    m.width = width;
    m.height = height;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            m.values.push_back(inside((c + 0.5) / width * 2.0 - 1.0, (r + 0.5) / height * 2.0 - 1.0) ? 1.0f : 0.0f);
    return m;
}

double seenArea(const Mesh& mesh, const SeenThroughMask& seen, int from = 0, int to = -1) {
    double sum = 0.0;
    for (int f = from; f < (to < 0 ? int(mesh.faces.size()) : to); ++f) sum += mesh.area(f) * seen.shares[size_t(f)];
    return sum;
}

}  // namespace

// Half of a flat square under the mask (the left half of the view): faces left of the
// middle are seen whole, those right of it not at all; the two faces of each cell the
// border crosses share its area; the sum is half the square within the mask's bilinear
// border (a fraction of a texel of 1 / 64 of the view).
TEST(SeenThroughMask, FlatSquareUnderHalfAMask) {
    Mesh mesh;
    mesh.grid(-0.8f, -0.8f, 1.6f, 0.0f, 8);  // cells of 0.2
    const ScreenMask mask = makeMask(128, 128, [](double x, double) { return x < 0.1; });
    const SeenThroughMask seen = seenThroughMask(mesh.positions, mesh.faces, orthoCamera(), glm::mat4(1.0f), mask);
    ASSERT_EQ(seen.shares.size(), mesh.faces.size());
    EXPECT_EQ(seen.shares[0], 0.0f) << "the placeholder face";
    for (size_t f = 1; f < mesh.faces.size(); ++f) {
        float left = 1e9f, right = -1e9f;
        for (int k = 0; k < 3; ++k) {
            left = std::min(left, mesh.positions[size_t(mesh.faces[f][k])].x);
            right = std::max(right, mesh.positions[size_t(mesh.faces[f][k])].x);
        }
        if (right < 0.05f) EXPECT_FLOAT_EQ(seen.shares[f], 1.0f) << "face " << f;
        if (left > 0.15f) EXPECT_FLOAT_EQ(seen.shares[f], 0.0f) << "face " << f;
    }
    // The seen part: x from -0.8 to 0.1 over 1.6 in y; the border lies within a texel.
    const double texel = 2.0 / 128;
    EXPECT_NEAR(seenArea(mesh, seen), 0.9 * 1.6, 1.6 * texel);
    // An empty mask sees nothing.
    const SeenThroughMask none = seenThroughMask(mesh.positions, mesh.faces, orthoCamera(), glm::mat4(1.0f),
                                                 makeMask(128, 128, [](double, double) { return false; }));
    EXPECT_EQ(none.facesSeen, 0u);
    EXPECT_EQ(seenArea(mesh, none), 0.0);
}

// A nearer square covers a quarter of a farther one; a mask over everything sees the whole
// nearer square and the three other quarters of the farther one, whichever is drawn first.
TEST(SeenThroughMask, NearerSquareHidesWhatLiesBehindIt) {
    for (const bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "nearer square drawn first" : "farther square drawn first");
        Mesh mesh;
        int nearStart, farStart;
        if (nearFirst) {
            nearStart = mesh.grid(-0.8f, -0.4f, 0.8f, 1.0f, 4);
            farStart = mesh.grid(-0.8f, -0.8f, 1.6f, 0.0f, 8);
        } else {
            farStart = mesh.grid(-0.8f, -0.8f, 1.6f, 0.0f, 8);
            nearStart = mesh.grid(-0.8f, -0.4f, 0.8f, 1.0f, 4);
        }
        const int nearEnd = nearStart + 32, farEnd = farStart + 128;
        const ScreenMask all = makeMask(100, 100, [](double, double) { return true; });
        const SeenThroughMask seen = seenThroughMask(mesh.positions, mesh.faces, orthoCamera(), glm::mat4(1.0f), all);
        EXPECT_NEAR(seenArea(mesh, seen, nearStart, nearEnd), 0.8 * 0.8, 1e-6);
        EXPECT_NEAR(seenArea(mesh, seen, farStart, farEnd), 1.6 * 1.6 - 0.8 * 0.8, 1e-6);
        for (int f = farStart; f < farEnd; ++f) {
            glm::vec3 centre(0.0f);
            for (int k = 0; k < 3; ++k) centre += mesh.positions[size_t(mesh.faces[size_t(f)][k])] / 3.0f;
            const bool under = centre.x < 0.0f && std::abs(centre.y) < 0.4f;
            EXPECT_EQ(seen.shares[size_t(f)], under ? 0.0f : 1.0f) << "face " << f;
        }
    }
}

// A wall seen exactly edge-on holds no sample: in front of a plate it is seen whole, behind
// a nearer plate it is hidden, outside the mask it is not counted.
TEST(SeenThroughMask, WallSeenEdgeOnInFrontOfOrBehindAPlate) {
    struct Case {
        float plateZ;       // the plate's height; the wall stands from z 0.2 to 0.6
        bool maskOverWall;
        float expected;
        const char* what;
    };
    const Case cases[] = {{0.0f, true, 1.0f, "plate behind the wall"},
                          {1.0f, true, 0.0f, "plate before the wall"},
                          {0.0f, false, 0.0f, "wall outside the mask"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mesh mesh;
        mesh.grid(-0.9f, -0.9f, 1.8f, c.plateZ, 6);
        // The wall: in the plane x = 0.013 (between sample columns), y from -0.5 to 0.5.
        const int wall = mesh.triangle({0.013f, -0.5f, 0.2f}, {0.013f, 0.5f, 0.2f}, {0.013f, 0.0f, 0.6f});
        const ScreenMask mask = makeMask(64, 64, [&c](double x, double) { return c.maskOverWall ? true : x < -0.3; });
        const SeenThroughMask seen = seenThroughMask(mesh.positions, mesh.faces, orthoCamera(), glm::mat4(1.0f), mask);
        EXPECT_FLOAT_EQ(seen.shares[size_t(wall)], c.expected);
    }
}

// Faces with a corner outside the inner viewport or behind the eye are not counted; one
// reaching out of the view still hides what lies behind it, one behind the eye does not.
TEST(SeenThroughMask, FacesOutsideTheViewOrBehindTheEyeCountNothing) {
    Mesh mesh;
    const int across = mesh.triangle({-0.5f, -0.5f, 0.0f}, {1.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f});  // reaches x 1.5
    const int behindEye = mesh.triangle({-0.5f, -0.5f, 6.0f}, {1.0f, 0.4f, 6.0f}, {0.4f, 1.0f, 6.0f});
    const int under = mesh.triangle({-0.4f, -0.4f, -1.0f}, {0.4f, -0.4f, -1.0f}, {-0.4f, 0.2f, -1.0f});
    const int beside = mesh.triangle({0.5f, 0.5f, -1.0f}, {0.9f, 0.5f, -1.0f}, {0.5f, 0.9f, -1.0f});
    const ScreenMask all = makeMask(80, 80, [](double, double) { return true; });
    const SeenThroughMask seen = seenThroughMask(mesh.positions, mesh.faces, orthoCamera(), glm::mat4(1.0f), all);
    EXPECT_EQ(seen.shares[size_t(across)], 0.0f);
    EXPECT_EQ(seen.shares[size_t(behindEye)], 0.0f);
    // Under the one reaching out (x + 2 y <= 0.5 there): hidden. Beside it, only the one
    // behind the eye lies before it: seen whole.
    EXPECT_EQ(seen.shares[size_t(under)], 0.0f);
    EXPECT_EQ(seen.shares[size_t(beside)], 1.0f);
    EXPECT_EQ(seen.facesSeen, 1u);
}

// Bilinear sampling between texel centres, wrapping at the borders, inside above 0.1.
TEST(SeenThroughMask, MaskSamplesBilinearlyAndWraps) {
    ScreenMask m;
    m.width = 4;
    m.height = 2;
    m.values = {0, 1, 0, 0,  //
                0, 1, 0, 0};
    EXPECT_FLOAT_EQ(m.sample(1.5, 0.5), 1.0f);
    EXPECT_FLOAT_EQ(m.sample(2.0, 0.5), 0.5f);
    EXPECT_NEAR(m.sample(2.45, 1.0), 0.05f, 1e-6f);
    EXPECT_FALSE(m.inside(2.45, 1.0));
    EXPECT_TRUE(m.inside(2.35, 1.0));
    EXPECT_FLOAT_EQ(m.sample(0.0, 0.5), 0.0f);  // between texel 3 (wrapped) and texel 0
    m.values = {1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_FLOAT_EQ(m.sample(0.0, 0.5), 0.5f);  // texel 3 wraps to texel 0's left
    EXPECT_TRUE(ScreenMask{}.empty());
}
