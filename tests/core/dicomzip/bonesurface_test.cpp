// The bone surface is known before it is built: the count of its triangles against the
// surface itself, on small volumes whose coarser samples are copied out by hand (the truth:
// a surface of the copy); the step chosen when the full surface is over its limit; and the
// cancel question, which ends the counting, the building and the bone surface between two
// layers of cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/geometry/isosurface.h"
#include "core/io/skullmeshfile.h"
#include "core/skull/dicomzip.h"

namespace {

struct Grid {
    std::string name;
    int nx, ny, nz;
    std::vector<float> values;
    float level;
};

Grid makeGrid(const std::string& name, int nx, int ny, int nz, float level, const std::function<float(int, int, int)>& f) {
    Grid g{name, nx, ny, nz, std::vector<float>(size_t(nx) * size_t(ny) * size_t(nz)), level};
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) g.values[size_t(x) + size_t(nx) * (size_t(y) + size_t(ny) * size_t(z))] = f(x, y, z);
    return g;
}

// Every step-th sample of the grid, copied into a grid of its own.
Grid subsampled(const Grid& g, int step) {
    const int cx = (g.nx - 1) / step + 1, cy = (g.ny - 1) / step + 1, cz = (g.nz - 1) / step + 1;
    return makeGrid(g.name, cx, cy, cz, g.level, [&g, step](int x, int y, int z) {
        return g.values[size_t(x * step) + size_t(g.nx) * (size_t(y * step) + size_t(g.ny) * size_t(z * step))];
    });
}

std::vector<Grid> smallGrids() {
    uint32_t state = 7;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    return {
        makeGrid("sphere", 17, 15, 13, 0.0f,
                 [](int x, int y, int z) { return 5.5f - std::sqrt(float((x - 8) * (x - 8) + (y - 7) * (y - 7) + (z - 6) * (z - 6))); }),
        // Whole numbers around the level: many samples lie at it, and the triangles that
        // would have two corners at one sample are left out of both.
        makeGrid("on_the_level", 11, 10, 9, 1.0f, [&next](int, int, int) { return float(next() % 3); }),
        makeGrid("noise", 13, 12, 11, 0.3f, [&next](int, int, int) { return float(next() % 1000) / 1000.0f; }),
        makeGrid("checkerboard", 10, 9, 8, 0.0f, [](int x, int y, int z) { return (x + y + z) % 2 ? 1.0f : -1.0f; }),
    };
}

// Triangles of the six tetrahedra of every cell (split around the main diagonal) by the
// corners inside alone: one where one corner is apart from the other three, two where two
// and two; none left out where two of a triangle's corners are one vertex.
int64_t trianglesBeforeMerging(const Grid& g) {
    static const int kTetrahedra[6][4] = {{0, 1, 3, 7}, {0, 3, 2, 7}, {0, 2, 6, 7}, {0, 6, 4, 7}, {0, 4, 5, 7}, {0, 5, 1, 7}};
    int64_t n = 0;
    for (int z = 0; z + 1 < g.nz; ++z)
        for (int y = 0; y + 1 < g.ny; ++y)
            for (int x = 0; x + 1 < g.nx; ++x)
                for (const auto& t : kTetrahedra) {
                    int inside = 0;
                    for (int c : t) {
                        const int cx = x + (c & 1), cy = y + ((c >> 1) & 1), cz = z + ((c >> 2) & 1);
                        inside += g.values[size_t(cx) + size_t(g.nx) * (size_t(cy) + size_t(g.ny) * size_t(cz))] >= g.level;
                    }
                    n += inside == 2 ? 2 : (inside == 1 || inside == 3) ? 1 : 0;
                }
    return n;
}

TEST(IsoSurfaceCount, EqualsTheTrianglesOfTheSurfaceAtEveryStep) {
    // The grid with samples at the level does leave triangles out (the count must see it).
    const Grid level = smallGrids()[1];
    EXPECT_LT(countIsoSurface(level.values.data(), level.nx, level.ny, level.nz, level.level).triangles,
              trianglesBeforeMerging(level));
    const Grid board = smallGrids()[3];
    EXPECT_EQ(countIsoSurface(board.values.data(), board.nx, board.ny, board.nz, board.level).triangles,
              trianglesBeforeMerging(board));

    for (const Grid& g : smallGrids())
        for (int step = 1; step <= 3; ++step) {
            SCOPED_TRACE(g.name + " step " + std::to_string(step));
            IsoSurfaceLimits limits;
            limits.step = step;
            const IsoSurfaceCount count = countIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits);
            const Grid copy = subsampled(g, step);
            const IsoSurface truth = extractIsoSurface(copy.values.data(), copy.nx, copy.ny, copy.nz, copy.level);
            EXPECT_FALSE(count.overLimit || count.cancelled);
            EXPECT_EQ(count.triangles, int64_t(truth.triangles.size()));
            EXPECT_GE(count.crossingEdges, int64_t(truth.vertices.size()));
            // The strided surface is the copy's, in the grid's own sample units.
            const IsoSurface strided = extractIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits, count.triangles);
            ASSERT_EQ(strided.triangles, truth.triangles);
            ASSERT_EQ(strided.vertices.size(), truth.vertices.size());
            for (size_t i = 0; i < truth.vertices.size(); ++i)
                EXPECT_EQ(strided.vertices[i], truth.vertices[i] * float(step)) << i;
        }
}

TEST(IsoSurfaceCount, LimitsStopTheCountAndTheSurface) {
    const Grid g = smallGrids()[0];
    const IsoSurfaceCount full = countIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level);
    ASSERT_GT(full.triangles, 100);
    IsoSurfaceLimits limits;
    limits.maxTriangles = full.triangles - 1;
    EXPECT_TRUE(countIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits).overLimit);
    const IsoSurface over = extractIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits);
    EXPECT_TRUE(over.overLimit);
    EXPECT_TRUE(over.triangles.empty() && over.vertices.empty());
    limits.maxTriangles = full.triangles;
    limits.maxVertices = 10;
    EXPECT_TRUE(countIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits).overLimit);
    EXPECT_TRUE(extractIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits).overLimit);
    limits.maxVertices = full.crossingEdges;
    EXPECT_FALSE(countIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits).overLimit) << "the limits hold";
    EXPECT_EQ(int64_t(extractIsoSurface(g.values.data(), g.nx, g.ny, g.nz, g.level, limits).triangles.size()), full.triangles);
}

// A volume of 1 mm samples whose bone is a ball of `radius` mm (HU falling linearly across
// its rim, 300 on the sphere).
DicomVolume ballVolume(int n, double radius) {
    DicomVolume v;
    v.nx = v.ny = v.nz = n;
    v.values.resize(size_t(n) * size_t(n) * size_t(n));
    const double c = (n - 1) / 2.0 + 0.3;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                v.values[size_t(x) + size_t(n) * (size_t(y) + size_t(n) * size_t(z))] =
                    float(300.0 + 200.0 * (radius - std::sqrt((x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c))));
    return v;
}

// The triangles of the volume's bone surface at `step`, counted on a copy of its samples.
int64_t trianglesAtStep(const DicomVolume& v, int step) {
    Grid g{"v", v.nx, v.ny, v.nz, v.values, 300.0f};
    const Grid copy = subsampled(g, step);
    return int64_t(extractIsoSurface(copy.values.data(), copy.nx, copy.ny, copy.nz, 300.0f).triangles.size());
}

TEST(BoneSurfaceStep, TheFirstStepThatFitsIsChosenAndBuilt) {
    const DicomVolume ball = ballVolume(40, 15.0);
    const int64_t t1 = trianglesAtStep(ball, 1), t2 = trianglesAtStep(ball, 2), t3 = trianglesAtStep(ball, 3),
                  t4 = trianglesAtStep(ball, 4);
    ASSERT_GT(t1, t2);
    ASSERT_GT(t2, t3);
    ASSERT_GT(t3, t4);
    ASSERT_GT(t4, 0);
    struct Case {
        int64_t maxTriangles;
        int step;  // 0: refused as too large
    };
    const Case cases[] = {{t1, 1}, {t1 - 1, 2}, {t2, 2}, {t2 - 1, 3}, {t3 - 1, 4}, {t4 - 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("at most " + std::to_string(c.maxTriangles) + " triangles");
        BoneSurfaceParams params;
        params.maxTriangles = c.maxTriangles;
        const BoneSurfaceChoice choice = chooseBoneSurfaceStep(ball, params);
        EXPECT_EQ(choice.step, c.step);
        EXPECT_EQ(choice.tooLarge, c.step == 0);
        // Every finer step was counted and found over the limit.
        ASSERT_EQ(choice.tried.size(), size_t(c.step == 0 ? 4 : c.step));
        for (size_t i = 0; i + 1 < choice.tried.size(); ++i) EXPECT_TRUE(choice.tried[i].second.overLimit) << i;
        SkullMeshLists bone;
        BoneSurfaceReport report;
        const bool built = boneSurface(ball, bone, report, params);
        EXPECT_EQ(built, c.step > 0) << report.problem.toStdString();
        if (c.step == 0) {
            EXPECT_EQ(report.refusal, DicomZipRefusal::SurfaceTooLarge);
            EXPECT_TRUE(bone.vertices.empty());
            continue;
        }
        EXPECT_EQ(report.step, c.step);
        const int64_t expected[] = {0, t1, t2, t3, t4};
        EXPECT_EQ(int64_t(bone.faces.size()), expected[c.step]);
        EXPECT_LE(int64_t(bone.faces.size()), c.maxTriangles);
        // Coarser, but the same ball: its vertices in mm lie on the sphere within a sample.
        const double centre = (40 - 1) / 2.0 + 0.3;
        for (size_t i = 0; i < bone.vertices.size(); i += 17)
            EXPECT_NEAR(glm::length(glm::dvec3(bone.vertices[i]) - glm::dvec3(centre)), 15.0, 0.5 * c.step);
    }
}

// A checkerboard of bone and air from sample to sample: every 2nd sample is air (the bone
// vanishes between the samples kept), so that step is passed over for the next.
TEST(BoneSurfaceStep, AStepWhereTheBoneVanishesIsPassedOver) {
    DicomVolume board;
    board.nx = 13;
    board.ny = 12;
    board.nz = 11;
    board.values.resize(size_t(board.nx) * size_t(board.ny) * size_t(board.nz));
    for (int z = 0; z < board.nz; ++z)
        for (int y = 0; y < board.ny; ++y)
            for (int x = 0; x < board.nx; ++x)
                board.values[size_t(x) + size_t(board.nx) * (size_t(y) + size_t(board.ny) * size_t(z))] =
                    (x + y + z) % 2 ? 1000.0f : -1000.0f;
    ASSERT_EQ(trianglesAtStep(board, 2), 0);
    const int64_t t3 = trianglesAtStep(board, 3);
    ASSERT_GT(t3, 0);
    BoneSurfaceParams params;
    params.maxTriangles = t3;
    const BoneSurfaceChoice choice = chooseBoneSurfaceStep(board, params);
    EXPECT_EQ(choice.step, 3);
    ASSERT_EQ(choice.tried.size(), 3u);
    EXPECT_TRUE(choice.tried[0].second.overLimit);
    EXPECT_EQ(choice.tried[1].second.triangles, 0);
    EXPECT_EQ(choice.tried[2].second.triangles, t3);
    // Air alone: no surface at any step, and no step is called too large.
    DicomVolume air = board;
    std::fill(air.values.begin(), air.values.end(), -1000.0f);
    const BoneSurfaceChoice none = chooseBoneSurfaceStep(air, params);
    EXPECT_EQ(none.step, 0);
    EXPECT_FALSE(none.tooLarge);
    SkullMeshLists bone;
    BoneSurfaceReport report;
    EXPECT_FALSE(boneSurface(air, bone, report, params));
    EXPECT_EQ(report.refusal, DicomZipRefusal::Unreadable);
}

// The cancel question is asked once per layer of cells: the n-th answer "yes" ends the walk
// there, with nothing kept.
TEST(BoneSurfaceCancel, TheCountTheSurfaceAndTheBoneEndAtTheLayerCancelled) {
    const DicomVolume ball = ballVolume(30, 10.0);
    for (int at : {1, 5, 20}) {
        SCOPED_TRACE("cancelled at question " + std::to_string(at));
        int asked = 0;
        IsoSurfaceLimits limits;
        limits.cancelled = [&asked, at] { return ++asked >= at; };
        const IsoSurfaceCount count = countIsoSurface(ball.values.data(), 30, 30, 30, 300.0f, limits);
        EXPECT_TRUE(count.cancelled);
        EXPECT_EQ(asked, at);
        asked = 0;
        const IsoSurface surface = extractIsoSurface(ball.values.data(), 30, 30, 30, 300.0f, limits);
        EXPECT_TRUE(surface.cancelled);
        EXPECT_TRUE(surface.triangles.empty() && surface.vertices.empty());
        EXPECT_EQ(asked, at);
    }
    // The bone surface: cancelled while counting (the first question) and while building
    // (the count takes 30 questions: one per layer of samples).
    for (int at : {1, 31, 40}) {
        SCOPED_TRACE("bone cancelled at question " + std::to_string(at));
        int asked = 0;
        BoneSurfaceParams params;
        params.cancelled = [&asked, at] { return ++asked >= at; };
        SkullMeshLists bone;
        BoneSurfaceReport report;
        EXPECT_FALSE(boneSurface(ball, bone, report, params));
        EXPECT_TRUE(report.cancelled);
        EXPECT_EQ(report.problem, QString("cancelled"));
        EXPECT_TRUE(bone.vertices.empty() && bone.faces.empty());
        EXPECT_EQ(asked, at);
    }
    // From another thread, as the panel's close does: the surface of a large volume ends.
    const DicomVolume large = ballVolume(200, 90.0);
    std::atomic<bool> stop{false}, ended{false};
    std::atomic<int> asked{0};
    BoneSurfaceParams params;
    params.cancelled = [&stop, &asked] {
        ++asked;
        return stop.load();
    };
    std::thread closer([&stop, &ended, &asked] {
        while (asked.load() < 3 && !ended.load()) std::this_thread::yield();
        stop = true;
    });
    SkullMeshLists bone;
    BoneSurfaceReport report;
    EXPECT_FALSE(boneSurface(large, bone, report, params));
    ended = true;
    closer.join();
    EXPECT_TRUE(report.cancelled);
    EXPECT_TRUE(bone.faces.empty());
}

}  // namespace
