// Hole filling and closed-surface volume.
//
// FillHole300: the rim of a sphere cap (radius 100 mm, height 30 mm, 300 rim vertices) is
// closed by HoleFillingMesh (triangulation, refinement, thin-plate fairing) and, on the
// same mesh, by CGAL's triangulate_refine_and_fair_hole; the CGAL benchmark reports the
// time ratio CGAL / ours ("cgal_over_ours") and both patch sizes.
// ClosedVolume500k: the closed volume of a cap region of 501,126 faces, from the selected
// face records to the volume (cut, component choice, filling, sum).
// ClosedVolumeWholeVsBand/0 and /1: the same cap region (planar rim), and one of 500k faces
// whose rim waves out of any plane, closed on the whole region (the earlier way) and on
// the faces around its loops, alternately in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iterator>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>
#include <CGAL/Surface_mesh.h>

#include "core/volume/calculatehalfballvolumecls.h"
#include "core/volume/closedregionvolume.h"
#include "core/volume/holefillingmesh.h"
// The analytic caps of the volume tests (one translation unit: the bench folder builds one
// executable per file).
#include "../tests/core/volume/volumefixtures.cpp"

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using CgalMesh = CGAL::Surface_mesh<Kernel::Point_3>;

struct Surface {
    std::vector<glm::dvec3> verts;
    std::vector<HoleFillingMesh::Triangle> faces;
};

// 50 rings: 6 * 50 = 300 rim vertices, 15,000 faces.
const Surface& capWith300Rim() {
    static const Surface s = [] {
        const volumefixtures::ModelLists cap = volumefixtures::makeSphereCap(100.0, 30.0, 50);
        Surface out;
        for (size_t i = 1; i < cap.verts.size(); ++i) out.verts.emplace_back(cap.verts[i].vert);
        for (size_t f = 1; f < cap.faces.size(); ++f)
            out.faces.push_back({cap.faces[f].a - 1, cap.faces[f].b - 1, cap.faces[f].c - 1});
        return out;
    }();
    return s;
}

double fillOurs(const Surface& s, size_t* patchFaces) {
    const auto t0 = std::chrono::steady_clock::now();
    HoleFillingMesh m;
    m.build(s.verts, s.faces);
    m.fillAllHoles();
    const auto t1 = std::chrono::steady_clock::now();
    if (patchFaces) *patchFaces = m.faces.size() - s.faces.size();
    return std::chrono::duration<double>(t1 - t0).count();
}

double fillCgal(const Surface& s, size_t* patchFaces) {
    const auto t0 = std::chrono::steady_clock::now();
    CgalMesh mesh;
    std::vector<CgalMesh::Vertex_index> ids;
    ids.reserve(s.verts.size());
    for (const glm::dvec3& p : s.verts) ids.push_back(mesh.add_vertex(Kernel::Point_3(p.x, p.y, p.z)));
    for (const auto& f : s.faces) mesh.add_face(ids[size_t(f[0])], ids[size_t(f[1])], ids[size_t(f[2])]);
    CgalMesh::Halfedge_index border;
    for (CgalMesh::Halfedge_index h : mesh.halfedges())
        if (mesh.is_border(h)) {
            border = h;
            break;
        }
    std::vector<CgalMesh::Face_index> faces;
    std::vector<CgalMesh::Vertex_index> vertices;
    CGAL::Polygon_mesh_processing::triangulate_refine_and_fair_hole(
        mesh, border, std::back_inserter(faces), std::back_inserter(vertices));
    const auto t1 = std::chrono::steady_clock::now();
    if (patchFaces) *patchFaces = faces.size();
    return std::chrono::duration<double>(t1 - t0).count();
}

void FillHole300_Ours(benchmark::State& state) {
    size_t patch = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fillOurs(capWith300Rim(), &patch));
    state.counters["patch_faces"] = double(patch);
}
BENCHMARK(FillHole300_Ours)->Unit(benchmark::kMillisecond);

void FillHole300_Cgal(benchmark::State& state) {
    size_t patch = 0, ours = 0;
    double cgalTime = 0.0;
    int runs = 0;
    for (auto _ : state) {
        cgalTime += fillCgal(capWith300Rim(), &patch);
        ++runs;
    }
    // Our time on the same hole, measured here so the ratio comes from one process.
    double oursTime = 0.0;
    for (int i = 0; i < 3; ++i) oursTime += fillOurs(capWith300Rim(), &ours) / 3.0;
    state.counters["patch_faces"] = double(patch);
    state.counters["ours_patch_faces"] = double(ours);
    state.counters["cgal_over_ours"] = runs > 0 && oursTime > 0.0 ? (cgalTime / runs) / oursTime : 0.0;
}
BENCHMARK(FillHole300_Cgal)->Unit(benchmark::kMillisecond);

void ClosedVolume500k(benchmark::State& state) {
    static const volumefixtures::ModelLists cap = volumefixtures::makeSphereCap(100.0, 30.0, 289);
    static const auto model = volumefixtures::toModel(cap);
    static const std::vector<glm::vec3> picks = volumefixtures::allFaces(cap);
    double volume = 0.0;
    for (auto _ : state) {
        CalculateHalfBallVolumeCls c(*model, picks);
        volume = c.calculateVolume();
        benchmark::DoNotOptimize(volume);
    }
    state.counters["faces"] = double(picks.size());
    state.counters["relative_error"] = volume / volumefixtures::capVolume(100.0, 30.0) - 1.0;
}
BENCHMARK(ClosedVolume500k)->Unit(benchmark::kMillisecond)->Iterations(2);

// The region of a 500k-face cap after the cut and the component choice, for the two ways
// of closing it. wavy: the rim waves 4 mm up and down (no plane holds it).
const Surface& region500k(bool wavy) {
    static Surface flat, waved;
    Surface& s = wavy ? waved : flat;
    if (s.faces.empty()) {
        const double r = 100.0, h = 30.0;
        const volumefixtures::ModelLists cap = volumefixtures::makeSphereCap(r, wavy ? 45.0 : h, wavy ? 354 : 289);
        for (size_t i = 1; i < cap.verts.size(); ++i) s.verts.emplace_back(cap.verts[i].vert);
        for (size_t f = 1; f < cap.faces.size(); ++f) {
            const HoleFillingMesh::Triangle t = {cap.faces[f].a - 1, cap.faces[f].b - 1, cap.faces[f].c - 1};
            const glm::dvec3 c = (s.verts[size_t(t[0])] + s.verts[size_t(t[1])] + s.verts[size_t(t[2])]) / 3.0;
            if (!wavy || c.z > r - h + 4.0 * std::sin(5.0 * std::atan2(c.y, c.x))) s.faces.push_back(t);
        }
    }
    return s;
}

double secondsOf(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The closed volume of the region, filled on the whole region (as before) and on the faces
// around its loops (now), alternately five times each: minimum and median times of both,
// their ratios and the relative difference of the two volumes.
void ClosedVolumeWholeVsBand(benchmark::State& state) {
    const Surface& s = region500k(state.range(0) != 0);
    const HoleFillingParams params = CalculateHalfBallVolumeCls::capFillingParams();
    std::vector<double> whole, band;
    double vWhole = 0.0, vBand = 0.0;
    for (auto _ : state)
        for (int i = 0; i < 5; ++i) {
            whole.push_back(secondsOf([&] { vWhole = closedRegionVolumeWholeMesh(s.verts, s.faces, params); }));
            band.push_back(secondsOf([&] { vBand = closedRegionVolume(s.verts, s.faces, params); }));
        }
    std::sort(whole.begin(), whole.end());
    std::sort(band.begin(), band.end());
    state.counters["faces"] = double(s.faces.size());
    state.counters["whole_min_s"] = whole.front();
    state.counters["whole_median_s"] = whole[whole.size() / 2];
    state.counters["band_min_s"] = band.front();
    state.counters["band_median_s"] = band[band.size() / 2];
    state.counters["min_ratio"] = band.front() / whole.front();
    state.counters["median_ratio"] = band[band.size() / 2] / whole[whole.size() / 2];
    state.counters["relative_difference"] = std::abs(vBand - vWhole) / std::abs(vWhole);
}
BENCHMARK(ClosedVolumeWholeVsBand)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
