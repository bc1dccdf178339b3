// The twelve items of "Head Perimeter" on the installed program with the real head
// (head_scan.obj with its landmark file), each against a cut of the mesh computed here.
//
// Each item is a surface line between two vertices, cut by the plane through them that holds
// the viewing direction of the item's view (front: the depth axis; side: the lateral axis;
// turned by 45 degrees towards H2, the camera in front of H2's cheek: halfway between the
// two). The truth: that plane cut with every triangle of the file; the shortest way along
// the cut from the start to the cut's point nearest the end, and the straight step from
// there to the end; doubled for the half sections, items 1 to 4. The ends are found here
// from their definitions (front-facing vertices nearest to the crossing lines of planes
// through the head landmarks H0..H7 = face landmarks 0, 1, 2, 5, 62, 39, 36, 30; item 4's
// start on H2's side of the lip landmark).
//
// Items 1 to 4 run from the face round the side of the head to H0..H2 (the jaw's end
// points, which a person moves to the ear) and to the mouth; items 5 to 12 are the heights
// between the sections at D, F, G and H, short upright lines on the face. E (H4) is an
// inner-lip point: the closed lips put it in the slit between them, on a small loop of the
// cut apart from the skin's loop, so item 4 ends where the skin comes nearest E and steps
// across to it.
// Writes perimeter4_err_pct= into build/test-artifacts/first-hour.txt, the view with
// the twelve lines to build/test-artifacts/head-perimeter.png and, turned towards H2, to
// head-perimeter-turned.png.
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <queue>
#include <vector>

#include <glm/glm.hpp>

#include "perimeterpanel.h"
#include "support/headscan.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using namespace programdriver::toolframe;

namespace {

// The view bar's "right 45" button (ViewToolBar.qml: the row of view buttons ends 12 pixels
// left of the save button while a tool panel narrows the view).
const QPoint kRight45Button(1240, 1029);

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

// Lengths of the shortest ways along the cut from one of its points to every point
// (infinite for the points on other loops).
std::vector<double> waysFrom(const Cut& cut, size_t from) {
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
    return d;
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

// The truth of one item (see the top of this file): the line from vertex `from` to vertex
// `to` in the plane that holds them and the axis `viewing`.
struct ItemTruth {
    double length = 0.0;
    double step = 0.0;  // the straight step from the cut to the end
    double loop = 0.0;  // the whole loop of the cut through the start
};

ItemTruth cutLine(const FileMesh& mesh, const glm::dvec3& from, const glm::dvec3& to, const glm::dvec3& viewing) {
    ItemTruth t;
    const glm::dvec3 normal = glm::normalize(glm::cross(to - from, viewing));
    const Cut cut = cutMesh(mesh, from, normal);
    if (cut.points.empty()) return t;
    const size_t start = nearestCutPoint(cut, from);
    const std::vector<double> ways = waysFrom(cut, start);
    size_t nearest = start;
    for (size_t i = 0; i < cut.points.size(); ++i)
        if (std::isfinite(ways[i]) && glm::distance(cut.points[i], to) < glm::distance(cut.points[nearest], to)) nearest = i;
    t.step = glm::distance(to, cut.points[nearest]);
    t.length = glm::distance(from, cut.points[start]) + ways[nearest] + t.step;
    t.loop = loopLength(cut, start);
    return t;
}

TEST(HeadPerimeterPanel, ItemsFollowTheCutsOfTheMesh) {
    ORVEX_REQUIRE_PROGRAM_AND_SCAN();
    const FileMesh mesh = readObj(headscan::folder() + "head_scan.obj");
    ASSERT_GT(mesh.f.size(), 1000u);
    headscan::ImportedHeadRun run;
    ASSERT_TRUE(run.start());
    Screen& screen = run.screen;
    Program& program = run.program;

    // The truth, in file axes (x depth forward, y towards the chin, z lateral).
    std::vector<glm::dvec3> normals(mesh.v.size(), glm::dvec3(0.0));
    for (const glm::ivec3& t : mesh.f) {
        const glm::dvec3 a = mesh.v[size_t(t[0])], b = mesh.v[size_t(t[1])], c = mesh.v[size_t(t[2])];
        const glm::dvec3 fn = glm::cross(b - a, c - a);
        for (int k = 0; k < 3; ++k) normals[size_t(t[k])] += fn;
    }
    std::vector<glm::dvec3> H;
    for (int k : {0, 1, 2, 5, 62, 39, 36, 30}) H.push_back(mesh.v[nearestVertex(mesh, glm::dvec3(run.head.file[size_t(k)]))]);
    const glm::dvec3 X(0, 0, 1), Y(0, 1, 0), Z(1, 0, 0);
    const double h2Side = H[2].z - H[4].z;
    // The front-facing vertex nearest to the crossing of the plane through Ha normal Y and
    // the plane through Hb normal n (the two normals are perpendicular). A depth plane (n =
    // Z) meets both cheeks; the side view looks at H2's side, where the line is drawn.
    auto section = [&](int a, int b, const glm::dvec3& n) {
        size_t best = 0;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < mesh.v.size(); ++i) {
            if (normals[i].x < 0.0) continue;
            if (n == Z && (mesh.v[i].z - H[4].z) * h2Side <= 0.0) continue;
            const double d = std::hypot(glm::dot(mesh.v[i] - H[size_t(a)], Y), glm::dot(mesh.v[i] - H[size_t(b)], n));
            if (d < bestDistance) bestDistance = d, best = i;
        }
        return mesh.v[best];
    };
    // Item 4's start: the same for the lip plane and the depth plane through H2, on H2's side.
    const glm::dvec3 e = H[4];
    glm::dvec3 sp = e;
    double best = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < mesh.v.size(); ++i) {
        const glm::dvec3& p = mesh.v[i];
        if (normals[i].x < 0.0 || (p.z - e.z) * h2Side <= 0.0) continue;
        const double d = std::hypot(p.y - e.y, p.x - H[2].x);
        if (d < best) best = d, sp = p;
    }
    // The camera of the turned view stands in front of the face on H2's side and looks back
    // across the head: along the axis (1, 0, side of H2).
    const glm::dvec3 turned = glm::normalize(glm::dvec3(1.0, 0.0, h2Side > 0 ? 1.0 : -1.0));
    struct Plan {
        glm::dvec3 from, to, viewing;
    };
    const std::vector<Plan> plans = {
        {section(0, 7, X), H[0], turned},        {section(1, 7, X), H[1], turned},
        {section(2, 7, X), H[2], turned},        {sp, e, turned},
        {section(0, 3, Z), section(2, 3, Z), X}, {section(0, 3, Z), section(1, 3, Z), X},
        {section(0, 6, X), section(2, 6, X), Z}, {section(0, 6, X), section(1, 6, X), Z},
        {section(0, 5, X), section(2, 5, X), Z}, {section(0, 5, X), section(1, 5, X), Z},
        {section(0, 7, X), section(2, 7, X), Z}, {section(0, 7, X), section(1, 7, X), Z},
    };
    std::vector<ItemTruth> truths;
    for (size_t i = 0; i < plans.size(); ++i) {
        ItemTruth t = cutLine(mesh, plans[i].from, plans[i].to, plans[i].viewing);
        if (i < 4) t.length *= 2.0;
        truths.push_back(t);
    }
    EXPECT_LT(truths[3].step, 20.0) << "the skin's loop of the lip section passes by the lips";

    ASSERT_TRUE(openToolPanel(screen, program, "3-6"));
    ASSERT_TRUE(program.waitForText("head perimeter: landmarks placed", kWaitLimitMs));
    int from = program.mark();
    const int measureStart = from;
    ASSERT_TRUE(clickUntil(screen, program, perimeterpanel::button(perimeterpanel::kMeasure), "head perimeter: measuring", 8000, 15));
    ASSERT_TRUE(program.waitForText("head perimeter values: 12", kWaitLimitMs * 2, from)) << program.output().mid(from).toStdString();
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, perimeterpanel::button(perimeterpanel::kExport), "head perimeter: exported", 4000, 15));
    const QString path = program.folder() + "/data/kWD_Data.txt";
    ASSERT_TRUE(program.waitForText("values written to " + path, kWaitLimitMs, from));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 13);
    double errPct4 = 0.0;
    for (int i = 1; i <= 12; ++i) {
        SCOPED_TRACE(testing::Message() << "item " << i);
        const QString& line = lines[i];
        ASSERT_TRUE(line.startsWith(QString::number(i) + ".")) << line.toStdString();
        ASSERT_TRUE(line.endsWith("mm")) << "measured: " << line.toStdString();
        const double value = line.section(' ', -1).chopped(2).toDouble();
        const ItemTruth& t = truths[size_t(i - 1)];
        const double errPct = 100.0 * (value - t.length) / t.length;
        if (i == 4) errPct4 = errPct;
        std::printf("[ item %2d ] %8.2f mm, cut of the mesh %8.2f mm (%+.2f %%; step to the end %.2f mm, loop %.1f mm)\n",
                    i, value, t.length, errPct, t.step, t.loop);
        // Picking a pixel moves an end by up to about 0.6 mm: the short heights get 2 mm.
        EXPECT_LE(std::fabs(value - t.length), std::max(0.05 * t.length, 2.0))
            << value << " mm against the cut's " << t.length << " mm";
    }
    testsupport::updateReport(testsupport::artifactsDir() + "/first-hour.txt",
                              "perimeter4_err_pct=" + QString::number(errPct4, 'f', 2) + "\n");

    // The twelve lines as the view shows them after the last item (front view).
    ASSERT_TRUE(program.waitForSettled(measureStart));
    EXPECT_FALSE(screen.screenshot("head-perimeter.png").isNull());
    // Turned towards H2 (the bar's "right 45" view): items 1 to 4 run round the cheek.
    from = program.mark();
    ASSERT_TRUE(clickUntil(screen, program, kRight45Button, "view id: 5", 8000, 5));
    ASSERT_TRUE(program.waitForSettled(from));
    EXPECT_FALSE(screen.screenshot("head-perimeter-turned.png").isNull());
}
