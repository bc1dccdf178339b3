// The lip item of "Head Perimeter" on the installed program with the real head
// (head_scan.obj with its landmark file), against a cut of the mesh computed here.
//
// Item 4 is twice the surface line from the lip section's side point S to the lip landmark
// E, drawn with the model turned by 45 degrees towards H2 (face landmark 2). The truth: the
// plane through S and E that holds the item's horizontal viewing direction, cut with every
// triangle of the file; the closed loop round the head that holds S; the way along that
// loop from S to E over the face (the shorter one), doubled. S is found here from its
// definition: the front-facing vertex on H2's side nearest to the line where the lip plane
// (through E, normal vertical) meets the depth plane through H2.
//
// The closed lips put the lip landmark in a slit whose cut runs round the mouth cavity, so
// the line is checked to run over the face and its difference from the cut is written down.
// Writes perimeter4_err_pct= to build/test-artifacts/first-hour.txt (appended) and the view
// with the twelve lines to build/test-artifacts/head-perimeter.png.
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <vector>

#include <glm/glm.hpp>

#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

QPoint panelButton(int row) { return {440, 137 + 42 * row}; }
enum PanelRow { kPlace = 0, kMeasure = 1, kExport = 2 };

struct FileMesh {
    std::vector<glm::dvec3> v;
    std::vector<glm::ivec3> f;  // 0-based
};

FileMesh readObj(const QString& path) {
    FileMesh m;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return m;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList t = in.readLine().split(' ', Qt::SkipEmptyParts);
        if (t.size() >= 4 && t[0] == "v") m.v.emplace_back(t[1].toDouble(), t[2].toDouble(), t[3].toDouble());
        if (t.size() >= 4 && t[0] == "f")
            m.f.emplace_back(t[1].split('/')[0].toInt() - 1, t[2].split('/')[0].toInt() - 1, t[3].split('/')[0].toInt() - 1);
    }
    return m;
}

size_t nearestVertex(const FileMesh& m, const glm::dvec3& p) {
    size_t best = 0;
    for (size_t i = 1; i < m.v.size(); ++i)
        if (glm::distance(m.v[i], p) < glm::distance(m.v[best], p)) best = i;
    return best;
}

// The cut of the mesh by the plane (o, n): one segment per crossed triangle, its ends
// keyed by the crossed edge so that neighbouring triangles share them exactly.
struct Cut {
    std::vector<glm::dvec3> points;
    std::vector<std::vector<std::pair<size_t, double>>> next;  // point -> (point, length)
};

Cut cutMesh(const FileMesh& m, const glm::dvec3& o, const glm::dvec3& n) {
    Cut cut;
    std::map<std::pair<int, int>, size_t> onEdge;
    auto side = [&](int i) { return glm::dot(m.v[size_t(i)] - o, n); };
    auto point = [&](int a, int b) {
        const std::pair<int, int> key(std::min(a, b), std::max(a, b));
        const auto it = onEdge.find(key);
        if (it != onEdge.end()) return it->second;
        const double sa = side(a), sb = side(b);
        const glm::dvec3 p = m.v[size_t(a)] + (sa / (sa - sb)) * (m.v[size_t(b)] - m.v[size_t(a)]);
        cut.points.push_back(p);
        cut.next.emplace_back();
        onEdge[key] = cut.points.size() - 1;
        return cut.points.size() - 1;
    };
    for (const glm::ivec3& t : m.f) {
        std::vector<size_t> ends;
        for (int k = 0; k < 3; ++k) {
            const int a = t[k], b = t[(k + 1) % 3];
            if ((side(a) < 0.0) != (side(b) < 0.0)) ends.push_back(point(a, b));
        }
        if (ends.size() != 2) continue;
        const double len = glm::distance(cut.points[ends[0]], cut.points[ends[1]]);
        cut.next[ends[0]].emplace_back(ends[1], len);
        cut.next[ends[1]].emplace_back(ends[0], len);
    }
    return cut;
}

// Length of the shortest way along the cut between two of its points (infinite when they
// lie on different loops).
double wayAlong(const Cut& cut, size_t from, size_t to) {
    std::vector<double> d(cut.points.size(), std::numeric_limits<double>::infinity());
    using E = std::pair<double, size_t>;
    std::priority_queue<E, std::vector<E>, std::greater<E>> open;
    d[from] = 0.0;
    open.emplace(0.0, from);
    while (!open.empty()) {
        const auto [du, u] = open.top();
        open.pop();
        if (du > d[u]) continue;
        for (const auto& [v, len] : cut.next[u])
            if (du + len < d[v]) {
                d[v] = du + len;
                open.emplace(d[v], v);
            }
    }
    return d[to];
}

// Length of the loop of the cut that holds point `from` (each segment once).
double loopLength(const Cut& cut, size_t from) {
    std::vector<bool> seen(cut.points.size(), false);
    std::vector<size_t> open{from};
    seen[from] = true;
    double twice = 0.0;
    while (!open.empty()) {
        const size_t u = open.back();
        open.pop_back();
        for (const auto& [v, len] : cut.next[u]) {
            twice += len;
            if (!seen[v]) seen[v] = true, open.push_back(v);
        }
    }
    return twice / 2.0;
}

size_t nearestCutPoint(const Cut& cut, const glm::dvec3& p) {
    size_t best = 0;
    for (size_t i = 1; i < cut.points.size(); ++i)
        if (glm::distance(cut.points[i], p) < glm::distance(cut.points[best], p)) best = i;
    return best;
}

}  // namespace

TEST(HeadPerimeterPanel, LipItemFollowsTheCutOfTheMeshRoundTheFace) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    const FileMesh mesh = readObj(headscan::folder() + "head_scan.obj");
    ASSERT_GT(mesh.f.size(), 1000u);
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    // The truth, in file axes (x depth forward, y down, z lateral).
    std::vector<glm::dvec3> normals(mesh.v.size(), glm::dvec3(0.0));
    for (const glm::ivec3& t : mesh.f) {
        const glm::dvec3 a = mesh.v[size_t(t[0])], b = mesh.v[size_t(t[1])], c = mesh.v[size_t(t[2])];
        const glm::dvec3 fn = glm::cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) normals[size_t(t[k])] += fn;
    }
    const glm::dvec3 e = mesh.v[nearestVertex(mesh, glm::dvec3(run.head.file[62]))];
    const glm::dvec3 h2 = mesh.v[nearestVertex(mesh, glm::dvec3(run.head.file[2]))];
    const double h2Side = h2.z - e.z;
    size_t s = 0;
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < mesh.v.size(); ++i) {
        const glm::dvec3& p = mesh.v[i];
        if (normals[i].x < 0.0 || (p.z - e.z) * h2Side <= 0.0) continue;
        // The lip plane (y = e.y) meets the depth plane (x = h2.x) in a line along z.
        const double d = std::hypot(p.y - e.y, p.x - h2.x);
        if (d < best) best = d, s = i;
    }
    const glm::dvec3 sp = mesh.v[s];
    // The model turned by 45 degrees about the vertical towards H2's side: the view looks
    // along a horizontal direction halfway between the depth axis and the lateral axis.
    const glm::dvec3 viewing = glm::normalize(glm::dvec3(1.0, 0.0, h2Side > 0 ? -1.0 : 1.0));
    const glm::dvec3 normal = glm::normalize(glm::cross(e - sp, viewing));
    const Cut cut = cutMesh(mesh, sp, normal);
    ASSERT_GT(cut.points.size(), 50u);
    const double half = wayAlong(cut, nearestCutPoint(cut, sp), nearestCutPoint(cut, e));
    ASSERT_TRUE(std::isfinite(half)) << "S and E on one loop of the cut";
    const double truth = 2.0 * (half + glm::distance(sp, cut.points[nearestCutPoint(cut, sp)]) +
                                glm::distance(e, cut.points[nearestCutPoint(cut, e)]));

    ASSERT_TRUE(openToolPanel(screen, program, "3-6"));
    ASSERT_TRUE(program.waitForText("head perimeter: landmarks placed", kWaitLimitMs));
    int from = program.mark();
    const int measureStart = from;
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kMeasure), "head perimeter: measuring", 8000, 15));
    ASSERT_TRUE(program.waitForText("head perimeter values: 12", kWaitLimitMs * 2, from)) << program.output().mid(from).toStdString();
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, panelButton(kExport), "head perimeter: exported", 4000, 15));
    const QString path = program.folder() + "/data/kWD_Data.txt";
    ASSERT_TRUE(program.waitForText("values written to " + path, kWaitLimitMs, from));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 5);
    ASSERT_TRUE(lines[4].startsWith("4.")) << lines[4].toStdString();
    ASSERT_TRUE(lines[4].endsWith("mm")) << "item 4 measured: " << lines[4].toStdString();
    const double item4 = lines[4].section(' ', -1).chopped(2).toDouble();
    const double errPct = 100.0 * (item4 - truth) / truth;
    std::printf("[ lip ] item 4 %.2f mm, cut of the mesh %.2f mm (S %zu at %.1f %.1f %.1f), %.2f %%; the whole loop "
                "through S %.2f mm\n",
                item4, truth, s + 1, sp.x, sp.y, sp.z, errPct, loopLength(cut, nearestCutPoint(cut, sp)));
    // The line runs over the face from the cheek to the mouth (twice the chord at least),
    // not a few millimetres by the mouth, and stays within the cut's loop.
    EXPECT_GT(item4, 2.0 * glm::distance(sp, e)) << "item 4 " << item4 << " mm";
    EXPECT_LT(item4, 2.0 * truth) << "item 4 " << item4 << " mm against the cut's " << truth << " mm";
    QFile report(testsupport::artifactsDir() + "/first-hour.txt");
    if (report.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Append))
        report.write(("perimeter4_err_pct=" + QString::number(errPct, 'f', 2) + "\n").toUtf8());

    // The twelve lines as the view shows them after the last item (front view).
    ASSERT_TRUE(program.waitForSettled(measureStart));
    EXPECT_FALSE(screen.screenshot("head-perimeter.png").isNull());
}
