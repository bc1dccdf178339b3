// The twelve head items on the real head (head_mm.obj): kWDDataAna turns the model into each
// item's view, projects the item's two ends and measures the surface line through the line
// gesture, whose command cuts the mesh on a render thread. The pick is answered here by a
// ray cast through the pixel's centre; each value is compared with the length of the path,
// over the mesh's own cut by the plane through the two picked points along the viewing
// direction, between the same two points (a shortest path over the cut segments).
#include <QCoreApplication>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_access.hpp>

#include <cmath>
#include <map>
#include <mutex>
#include <queue>

#include "app/headperimeter/headscene.h"
#include "app/scan/commonbackends.h"
#include "app/simulation/morphbackends.h"
#include "core/faceanalysis/headperimeter.h"

using namespace std::chrono_literals;

namespace {

using headscene::PickedLine;

// The length of the shortest path from p0 to p1 over the cut of the mesh by the plane
// through p0 and p1 that holds `view` (model space), keeping the cut segments whose middle
// lies between the two points along p0-p1; p0 and p1 join the cut at its nearest points.
double cutPathLength(const MeshOperationCls& m, const glm::dvec3& p0, const glm::dvec3& p1, const glm::dvec3& view) {
    const glm::dvec3 n = glm::normalize(glm::cross(p1 - p0, view));
    const glm::dvec3 ab = p1 - p0;
    std::vector<double> d(m.verts.size());
    for (size_t v = 0; v < m.verts.size(); ++v) d[v] = glm::dot(n, glm::dvec3(m.verts[v].vert) - p0);
    std::map<std::pair<int, int>, int> nodeOf;
    std::vector<glm::dvec3> nodes = {p0, p1};
    std::vector<std::vector<std::pair<int, double>>> adj(2);
    auto crossing = [&](int a, int b) {
        const std::pair<int, int> key(std::min(a, b), std::max(a, b));
        auto it = nodeOf.find(key);
        if (it != nodeOf.end()) return it->second;
        const glm::dvec3 pa(m.verts[size_t(a)].vert), pb(m.verts[size_t(b)].vert);
        const double s = d[size_t(a)] / (d[size_t(a)] - d[size_t(b)]);
        nodes.push_back(pa + s * (pb - pa));
        adj.emplace_back();
        return nodeOf[key] = int(nodes.size()) - 1;
    };
    auto link = [&](int i, int j) {
        const double w = glm::distance(nodes[size_t(i)], nodes[size_t(j)]);
        adj[size_t(i)].push_back({j, w});
        adj[size_t(j)].push_back({i, w});
    };
    for (size_t f = 1; f < m.faces.size(); ++f) {
        const int c[3] = {m.faces[f].a, m.faces[f].b, m.faces[f].c};
        std::vector<int> hits;
        for (int e = 0; e < 3; ++e) {
            const int a = c[e], b = c[(e + 1) % 3];
            if ((d[size_t(a)] >= 0) != (d[size_t(b)] >= 0)) hits.push_back(crossing(a, b));
        }
        if (hits.size() != 2) continue;
        const glm::dvec3 mid = 0.5 * (nodes[size_t(hits[0])] + nodes[size_t(hits[1])]);
        const double s = glm::dot(mid - p0, ab) / glm::dot(ab, ab);
        if (s >= 0 && s <= 1) link(hits[0], hits[1]);
    }
    // The ends join the nearest cut point that a kept segment uses.
    for (int end : {0, 1}) {
        int best = -1;
        double bestD = 1e300;
        for (size_t i = 2; i < nodes.size(); ++i)
            if (!adj[i].empty() && glm::distance(nodes[i], nodes[size_t(end)]) < bestD) {
                bestD = glm::distance(nodes[i], nodes[size_t(end)]);
                best = int(i);
            }
        if (best < 0) return glm::distance(p0, p1);
        link(end, best);
    }
    std::vector<double> dist(nodes.size(), 1e300);
    using Entry = std::pair<double, int>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> q;
    dist[0] = 0;
    q.push({0, 0});
    while (!q.empty()) {
        const auto [du, u] = q.top();
        q.pop();
        if (du > dist[size_t(u)]) continue;
        for (const auto& [v, w] : adj[size_t(u)])
            if (du + w < dist[size_t(v)]) {
                dist[size_t(v)] = du + w;
                q.push({dist[size_t(v)], v});
            }
    }
    return dist[1];
}

class HeadItems : public ::testing::Test {
protected:
    void SetUp() override {
        if (!headscene::haveHead()) GTEST_SKIP() << "real scan not found in " << testsupport::sharedDataDir().toStdString();
        previousBodyType = meshHooks().bodyType;
        meshHooks().bodyType = [] { return 1; };
        model = headscene::loadHead();
        ASSERT_NE(model, nullptr);
        // H0..H7: three points down the right side of the face by the ear, one of them
        // again as the depth plane of the side items, the upper lip, the outer eye corners as
        // lateral planes and the nasion as midline.
        for (int landmark : {0, 1, 2, 1, 51, 36, 45, 27}) model->kWDFmi.push_back(model->fmi[size_t(landmark)]);
        model->setViewMode(1);
        scene = std::make_unique<headscene::Scene>(model.get(), nullptr);
        ASSERT_TRUE(scene->ready());
        pick = std::make_unique<headscene::CpuPick>(*model);
        mb.pickPointsService = [this](const std::vector<PickPoint>& p) { return (*pick)(p); };
        QObject::connect(getBackends(), &backends::mesureValueChanged, &receiver,
                         [this](float v, bool) { values.push_back(v); });
    }
    void TearDown() override {
        if (!model) return;
        QObject::disconnect(getBackends(), nullptr, &receiver, nullptr);
        mb.clearPickxy();
        scene.reset();
        meshHooks().bodyType = previousBodyType;
    }
    // Waits (60 s at most) for `n` reported values, taking the queued reports.
    bool waitForValues(size_t n) {
        return waitFor([&] {
            QCoreApplication::processEvents();
            return values.size() >= n;
        });
    }
    // The CPU length of each measured line.
    std::vector<double> references() const {
        std::vector<double> out;
        const glm::dvec3 z(getCamera()->getWorldCsys()[2]);
        for (const PickedLine& l : pick->lines) {
            const glm::dvec3 view = glm::normalize(glm::inverse(glm::dmat3(glm::mat3(l.model))) * z);
            out.push_back(cutPathLength(*model, glm::dvec3(l.p0), glm::dvec3(l.p1), view));
        }
        return out;
    }

    std::function<int()> previousBodyType;
    std::unique_ptr<MeshOperationCls> model;
    std::unique_ptr<headscene::Scene> scene;
    std::unique_ptr<headscene::CpuPick> pick;
    morphBackends mb;
    QObject receiver;
    std::vector<float> values;
};

TEST_F(HeadItems, TwelveValuesEachWithinOnePercentOfTheCpuCut) {
    testsupport::LogCapture log;
    mb.kWDDataAna();
    ASSERT_TRUE(waitForValues(12)) << values.size() << " values";
    ASSERT_EQ(pick->lines.size(), 12u) << log.lines().filter("kWDDataAna").join('\n').toStdString();
    const std::vector<double> ref = references();
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_GT(ref[i], 5.0) << "item " << i + 1;
        EXPECT_NEAR(values[i], ref[i], 0.01 * ref[i]) << "item " << i + 1;
    }
    for (size_t i = 0; i < 12; ++i) mb.kWDGetCrossDistance(values[i]);
    const QStringList lines = headperimeter::exportBlock(mb.crossDistances, QTime(1, 1, 1)).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines.size(), 14);
}

TEST_F(HeadItems, AnItemWhoseEndMissesIsADashAndTheOthersKeepTheirNames) {
    pick->missAtCall = 12;  // the end of item 6
    mb.kWDDataAna();
    ASSERT_TRUE(waitForValues(12)) << values.size() << " values";
    ASSERT_EQ(values.size(), 12u);
    ASSERT_EQ(pick->lines.size(), 11u);
    const std::vector<double> ref = references();
    size_t line = 0;
    for (size_t i = 0; i < 12; ++i) {
        if (i == 5) {
            EXPECT_TRUE(std::isnan(values[i])) << "item 6";
            continue;
        }
        EXPECT_NEAR(values[i], ref[line], 0.01 * ref[line]) << "item " << i + 1;
        ++line;
    }
    mb.kWDGetCrossDistance(-10000);
    for (float v : values) mb.kWDGetCrossDistance(v);
    const QStringList lines = headperimeter::exportBlock(mb.crossDistances, QTime(1, 1, 1)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[6], headperimeter::itemNames()[5] + "     -");
    EXPECT_TRUE(lines[7].startsWith(headperimeter::itemNames()[6] + "     ")) << lines[7].toStdString();
    EXPECT_TRUE(lines[7].endsWith("mm"));
}

// The depth plane through H2 (item 4) or H3 (items 5, 6) meets both cheeks; the turned and
// side views show H2's side, so every such section end lies there (a point on the far cheek
// would be picked on whatever lies in front of it).
TEST_F(HeadItems, SectionEndsOfTheTurnedViewsLieOnTheSideShown) {
    const std::vector<headperimeter::Item> items = headperimeter::planItems(*model, model->kWDFmi);
    ASSERT_EQ(items.size(), 12u);
    const glm::vec3 X = model->getCsysX();
    auto H = [&](int k) { return model->verts[size_t(model->kWDFmi[size_t(k)])].vert; };
    const float side = glm::dot(H(2) - H(4), X);
    ASSERT_NE(side, 0.0f);
    for (const auto& [item, vertex] : std::vector<std::pair<int, int>>{
             {4, items[3].start}, {5, items[4].start}, {5, items[4].end}, {6, items[5].start}, {6, items[5].end}}) {
        ASSERT_GT(vertex, 0) << "item " << item;
        EXPECT_GT(glm::dot(model->verts[size_t(vertex)].vert - H(4), X) * side, 0.0f) << "item " << item;
    }
    EXPECT_EQ(items[4].view, 2);
    EXPECT_EQ(items[3].view, 5);
}

TEST_F(HeadItems, FewerThanEightLandmarksMeasureNothing) {
    model->kWDFmi.resize(7);
    testsupport::LogCapture log;
    mb.kWDDataAna();
    QCoreApplication::processEvents();
    EXPECT_TRUE(values.empty());
    EXPECT_TRUE(pick->lines.empty());
    EXPECT_EQ(log.lines().filter("nothing measured").size(), 1);
}

}  // namespace
