// The cross-section panel's draws on the real head scanned twice (support/scanpair.h): the
// "after" scan registered onto "before" by T^-1. The line comparison's section segments of
// both scans lie on the plane through landmark 30 and equal a section cut here on the CPU;
// magenta for the earlier scan, green for the later, whichever is current; lines only when
// the meshes are off; a zero normal cuts nothing. The point comparison draws both scans
// into the five views. The plane's option table and the drag step as plain functions.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/crosssectiondraws.h"
#include "tests/render/meshpasses/passfixture.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "render/passes/streamhubs.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace {

QString artifact(const QString& name) { return testsupport::artifactsDir() + "/" + name; }

bool isMagenta(QRgb p) { return qRed(p) > 200 && qBlue(p) > 200 && qGreen(p) < 60; }
bool isGreen(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }
bool lit(QRgb p) { return qRed(p) + qGreen(p) + qBlue(p) > 60; }
bool litOther(QRgb p) { return lit(p) && !isMagenta(p) && !isGreen(p); }
bool beyondOneLayer(QRgb p) { return std::max({qRed(p), qGreen(p), qBlue(p)}) > 140; }

// The section of a triangle list by the plane (n, q), cut here: per face whose vertices
// (moved by `m`) lie on both sides, the two crossing points of its edges.
std::vector<glm::dvec3> cpuSection(const MeshOperationCls& model, const glm::mat4& m, glm::dvec3 n, glm::dvec3 q) {
    std::vector<glm::dvec3> out;
    for (const auto& face : model.faces) {
        glm::dvec3 p[3];
        double d[3];
        for (int k = 0; k < 3; ++k) {
            const size_t v = size_t(std::abs(face[k]));
            p[k] = glm::dvec3(m * glm::vec4(model.verts[v].vert, 1.0f));
            d[k] = glm::dot(n, p[k] - q);
        }
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            if ((d[k] < 0.0) != (d[j] < 0.0)) out.push_back(p[k] + (d[k] / (d[k] - d[j])) * (p[j] - p[k]));
        }
    }
    return out;
}

// Share of the points of `a` with a point of `b` within `tolerance` (a sort along x bounds
// the search).
double coveredShare(const std::vector<glm::dvec3>& a, std::vector<glm::dvec3> b, double tolerance) {
    if (a.empty()) return 0.0;
    std::sort(b.begin(), b.end(), [](const glm::dvec3& u, const glm::dvec3& v) { return u.x < v.x; });
    size_t covered = 0;
    for (const glm::dvec3& p : a) {
        auto it = std::lower_bound(b.begin(), b.end(), p.x - tolerance,
                                   [](const glm::dvec3& u, double x) { return u.x < x; });
        for (; it != b.end() && it->x <= p.x + tolerance; ++it)
            if (glm::length(*it - p) <= tolerance) {
                ++covered;
                break;
            }
    }
    return double(covered) / double(a.size());
}

}  // namespace

class CrossSection : public RenderFixture {
protected:
    void SetUp() override {
        W = 200;
        H = 200;
        RenderFixture::SetUp();
        ORVEX_REQUIRE_SHARED_DATA();
        auto before = std::make_unique<MeshOperationCls>();
        auto after = std::make_unique<MeshOperationCls>();
        QString error;
        ASSERT_TRUE(scanpair::build({}, *before, *after, truth, &error)) << error.toStdString();
        target = std::make_unique<glharness::Target>(2 * W, H);
        getCamera()->setViewport(float(W), float(H), 2);
        beforeScan = keep(std::move(before));
        afterScan = keep(std::move(after));
        afterScan->rtModel = glm::mat4(truth.Tinverse);
        for (MeshOperationCls* m : {beforeScan, afterScan}) {
            mesh->genModelBuffers(*m);
            meshRender::createGlTexture(*m);
            mesh->bindModel(m);  // the vertex upload, as the hub's GPU step does
        }
        use(beforeScan, afterScan);
    }
    void TearDown() override {
        getCamera()->setViewport(float(W), float(H), 0);
        RenderFixture::TearDown();
    }
    void use(MeshOperationCls* cur, MeshOperationCls* sec) {
        current = cur;
        second = sec;
        mesh->bindModel(cur);
        clip->bindModel(cur);
    }
    glm::vec4 view(int i) const { return passes::layoutViewport(i, float(W), float(H)); }
    int inViews(const QImage& image, bool (*pred)(QRgb)) const {
        int n = 0;
        for (int i = 0; i < 5; ++i) n += countPixels(image, view(i), pred);
        return n;
    }
    std::vector<glm::dvec3> section() {
        std::vector<glm::vec3> out(size_t(getStreamHubs()->writtenCounts[2]));
        EXPECT_TRUE(getStreamHubs()->readStream(2, out.size() * sizeof(glm::vec3), out.data()));
        return std::vector<glm::dvec3>(out.begin(), out.end());
    }
    multiview::Plane planeOf(unsigned option) const {
        multiview::Plane plane;
        plane.vert = beforeScan->verts[size_t(beforeScan->fmi[30])].vert;
        EXPECT_TRUE(multiview::crossPlaneNormal(*beforeScan, option, plane.norm));
        return plane;
    }

    scanpair::Truth truth;
    MeshOperationCls* beforeScan = nullptr;
    MeshOperationCls* afterScan = nullptr;
};

TEST_F(CrossSection, SectionsOfBothScansLieOnThePlaneAndEqualACpuSection) {
    ASSERT_GT(beforeScan->fmi.size(), 30u);
    const glm::vec3 axes[3] = {beforeScan->getCsysX(), beforeScan->getCsysY(), beforeScan->getCsysZ()};
    for (unsigned option = 0; option < 3; ++option) {
        SCOPED_TRACE(option);
        const multiview::Plane plane = planeOf(option);
        EXPECT_EQ(plane.norm, axes[option]);
        EXPECT_EQ(multiview::crossPlaneViewMode(option), option == 2 ? 2 : 1);
        std::vector<glm::dvec3> gpu[2];
        clearTarget();
        ASSERT_TRUE(multiview::drawCrossLines({mesh.get(), clip.get(), nullptr}, current, second, plane,
                                              multiview::sectionColours(true), true,
                                              [&](int k) { gpu[k] = section(); }));
        const QImage image = target->image();
        image.mirrored().save(artifact(QString("crosssection-option%1.png").arg(option)));
        const glm::dvec3 n = glm::normalize(glm::dvec3(plane.norm)), q(plane.vert);
        const glm::mat4 moves[2] = {glm::mat4(1.0f), afterScan->rtModel};
        const MeshOperationCls* scans[2] = {beforeScan, afterScan};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const std::vector<glm::dvec3> cpu = cpuSection(*scans[k], moves[k], n, q);
            // The coronal plane through the nose tip touches the tip vertex: the second scan,
            // registered onto it within rounding, is cut there in a few triangles or none,
            // depending on the last bits. Only a real section is compared.
            if (option == 2 && cpu.size() < 16) {
                EXPECT_LT(gpu[k].size(), 16u) << cpu.size() << " points on the CPU";
                continue;
            }
            ASSERT_GT(gpu[k].size(), 40u) << "a section through the head";
            // The pass writes a scan's segments in its own coordinates: the second scan's are
            // moved by its registration into the current model's.
            for (glm::dvec3& p : gpu[k]) p = glm::dvec3(glm::dmat4(moves[k]) * glm::dvec4(p, 1.0));
            EXPECT_EQ(gpu[k].size() % 2, 0u) << "segments: two points each";
            double worst = 0.0;
            for (const glm::dvec3& p : gpu[k]) worst = std::max(worst, std::abs(glm::dot(n, p - q)));
            EXPECT_LT(worst, 1e-4 * std::max(1.0, glm::length(q))) << "off the plane";
            EXPECT_GE(coveredShare(gpu[k], cpu, 1e-3), 0.999) << "GPU points on the CPU section";
            EXPECT_GE(coveredShare(cpu, gpu[k], 1e-3), 0.999) << "CPU points in the GPU section";
        }
        if (option < 2) {  // the coronal cuts at the tip are a few pixels at most
            EXPECT_GT(inViews(image, isMagenta), 30) << "the earlier scan's section";
            EXPECT_GT(inViews(image, isGreen), 30) << "the later scan's section";
        }
        for (int i = 0; i < 5; ++i) EXPECT_GT(countPixels(image, view(i), lit), 100) << "the scans in view " << i;
    }
}

TEST_F(CrossSection, ColoursFollowTheScansAgeAndMeshesOffLeaveOnlyTheLines) {
    const multiview::Plane plane = planeOf(1);
    // The later scan current: its section green, the earlier one's magenta, as before.
    use(afterScan, beforeScan);
    beforeScan->rtModel = glm::mat4(truth.T);
    const multiview::SectionColours swapped = multiview::sectionColours(false);
    EXPECT_EQ(swapped.current, multiview::kLaterScanSection);
    EXPECT_EQ(swapped.second, multiview::kEarlierScanSection);
    multiview::Plane afterPlane = plane;
    afterPlane.vert = afterScan->verts[size_t(afterScan->fmi[30])].vert;
    afterPlane.norm = afterScan->getCsysY();
    std::vector<glm::dvec3> gpu[2];
    clearTarget();
    ASSERT_TRUE(multiview::drawCrossLines({mesh.get(), clip.get(), nullptr}, current, second, afterPlane, swapped, false,
                                          [&](int k) { gpu[k] = section(); }));
    QImage image = target->image();
    image.mirrored().save(artifact("crosssection-lines-only.png"));
    EXPECT_GT(inViews(image, isMagenta), 30);
    EXPECT_GT(inViews(image, isGreen), 30);
    const int lines = inViews(image, isMagenta) + inViews(image, isGreen);
    EXPECT_LT(inViews(image, litOther), lines / 10 + 5) << "without the meshes only the two lines show";

    // The same plane with a zero normal: the meshes, no section.
    afterPlane.norm = glm::vec3(0.0f);
    EXPECT_FALSE(multiview::cutsAnything(afterPlane));
    clearTarget();
    ASSERT_TRUE(
        multiview::drawCrossLines({mesh.get(), clip.get(), nullptr}, current, second, afterPlane, swapped, true));
    image = target->image();
    EXPECT_EQ(inViews(image, isMagenta), 0);
    EXPECT_EQ(inViews(image, isGreen), 0);
    EXPECT_GT(inViews(image, lit), 500) << "the meshes are still drawn";
}

TEST_F(CrossSection, PointComparisonDrawsBothScansIntoTheFiveViews) {
    for (bool withSecond : {true, false}) {
        SCOPED_TRACE(withSecond);
        clearTarget();
        ASSERT_TRUE(multiview::drawCrossPoint({mesh.get(), clip.get(), nullptr}, current,
                                              withSecond ? second : nullptr, planeOf(0)));
        const QImage image = target->image();
        if (withSecond) image.mirrored().save(artifact("crosssection-point.png"));
        for (int i = 0; i < 5; ++i) EXPECT_GT(countPixels(image, view(i), lit), 100) << "view " << i;
        if (!withSecond) {
            // One scan adds one layer (half its shaded colour, at most 0.515 x 255 = 131 a
            // channel): its hidden surfaces (the eye and mouth cavities of the real head) do
            // not add up over the face into white.
            image.mirrored().save(artifact("crosssection-point-one-scan.png"));
            for (int i = 0; i < 5; ++i) EXPECT_EQ(countPixels(image, view(i), beyondOneLayer), 0) << "view " << i;
        }
    }
    EXPECT_EQ(mesh->gradientType, 1);
    EXPECT_FALSE(multiview::drawCrossPoint({mesh.get(), clip.get(), nullptr}, nullptr, second, planeOf(0)));
}

TEST(CrossPlaneSteps, OptionsAndDrags) {
    MeshOperationCls model;
    model.model_csys[0] = glm::vec3(1, 0, 0);
    model.model_csys[1] = glm::vec3(0, 1, 0);
    model.model_csys[2] = glm::vec3(0, 0, 1);
    glm::vec3 n(7, 8, 9);
    EXPECT_FALSE(multiview::crossPlaneNormal(model, 3, n));
    EXPECT_EQ(n, glm::vec3(7, 8, 9)) << "option 3 keeps the normal";
    EXPECT_EQ(multiview::crossPlaneViewMode(3), -1);
    const glm::vec3 p(1, 2, 3), x(1, 0, 0), y(0, 0, 2);
    const struct {
        int dx, dy;
        glm::vec3 expected;
    } drags[] = {{10, 3, p + 0.5f * x}, {3, 10, p + 0.5f * y}, {4, 4, p},          {-10, 3, p - 0.5f * x},
                 {0, -20, p - 1.0f * y}, {0, 0, p},            {1, 0, p + 0.05f * x}};
    for (const auto& d : drags) {
        const glm::vec3 got = multiview::draggedCrossPoint(p, d.dx, d.dy, x, y);
        EXPECT_NEAR(glm::length(got - d.expected), 0.0f, 1e-6f) << d.dx << ", " << d.dy;
    }
}
