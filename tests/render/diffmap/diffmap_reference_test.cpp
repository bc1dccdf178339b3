// The difference map against a CPU reference on the real head: per pixel centre the first
// hits of the viewing ray on both meshes (CGAL AABB tree), their distance along the ray in
// mm; the GPU map in mm (map × S × the depth range's length in model units) must agree on
// the pixels both meshes cover away from their silhouettes. The later mesh is the scan with a
// 4 mm Gaussian bump (sigma 10 mm) pushed out along the normals on the cheek. Also the
// colour contrast, its distance label at the bump's apex and the automatic mask. One line
// per case "<case> agree=<%> max_err=<mm>" goes to build/test-artifacts/diffmap_cpu_ref.txt.
#include <QFile>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <CGAL/AABB_traits.h>
#include <CGAL/AABB_tree.h>
#include <CGAL/AABB_triangle_primitive.h>
#include <CGAL/Simple_cartesian.h>

#include <glm/gtc/matrix_transform.hpp>

#include <opencv2/core.hpp>

#include <cmath>
#include <list>
#include <optional>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/views/depthdifference.h"
#include "tests/render/meshrender/meshfixtures.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/testsupport.h"
#include "core/comparison/depthdifference.h"

namespace {

using K = CGAL::Simple_cartesian<double>;
using Triangles = std::vector<K::Triangle_3>;
using Primitive = CGAL::AABB_triangle_primitive<K, Triangles::const_iterator>;
using Tree = CGAL::AABB_tree<CGAL::AABB_traits<K, Primitive>>;

// First hits of pixel-centre rays on a mesh (model space, mm).
class RayCaster {
public:
    explicit RayCaster(const MeshOperationCls& m) {
        for (size_t f = 1; f < m.faces.size(); ++f) {
            const FaceItem& face = m.faces[f];
            auto p = [&](int v) {
                const glm::vec3 q = m.verts[size_t(v)].vert;
                return K::Point_3(q.x, q.y, q.z);
            };
            if (face.a < 0 || face.b < 0 || face.c < 0) continue;
            triangles_.emplace_back(p(face.a), p(face.b), p(face.c));
            if (triangles_.back().is_degenerate()) triangles_.pop_back();
        }
        tree_.insert(triangles_.begin(), triangles_.end());
        tree_.build();
    }
    // Distance from `origin` along `dir` (unit) to the first hit.
    std::optional<double> hit(const glm::dvec3& origin, const glm::dvec3& dir) const {
        const K::Ray_3 ray(K::Point_3(origin.x, origin.y, origin.z), K::Vector_3(dir.x, dir.y, dir.z));
        const auto found = tree_.first_intersection(ray);
        if (!found) return std::nullopt;
        const K::Point_3* p = boost::get<K::Point_3>(&found->first);
        if (!p) return std::nullopt;
        return glm::length(glm::dvec3(p->x(), p->y(), p->z()) - origin);
    }

private:
    Triangles triangles_;
    Tree tree_;
};

// Appends one line to the artifacts' reference file.
void report(const std::string& name, double agree, double maxErr) {
    QFile f(testsupport::artifactsDir() + "/diffmap_cpu_ref.txt");
    if (!f.open(QIODevice::Append | QIODevice::Text)) return;
    f.write(QString("%1 agree=%2 max_err=%3\n").arg(QString::fromStdString(name)).arg(agree, 0, 'f', 2).arg(maxErr, 0, 'f', 4).toUtf8());
}

struct Agreement {
    double share = 0.0;   // % of compared pixels within the tolerance
    double maxErr = 0.0;  // mm, over the compared pixels
    int compared = 0;
    double worstOffBump = 0.0;  // mm, where the reference is 0
};

}  // namespace

class DiffMapReference : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        if (HasFatalFailure()) return;
        ORVEX_REQUIRE_SHARED_DATA();
    }
    // The head as the depth tests load it, in front view without a transition to run.
    MeshOperationCls* loadHead() {
        MeshOperationCls* head = keep(std::make_unique<MeshOperationCls>());
        if (!head->loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_scan.obj")) return nullptr;
        head->updateMeshData(true);
        head->setViewMode(1);
        if (head->transitionPending) {
            head->modelMatrix = head->targetMatrix;
            head->transitionPending = 0;
        }
        return head;
    }
    // Orthographic camera from (0, 0, 10), sub-view w × h, layout.
    static void orthographic(int w, int h, int layout) {
        Camera* c = getCamera();
        c->isOrth = true;
        c->eye = c->panEye = glm::vec3(0, 0, 10);
        c->setViewport(float(w), float(h), layout);
    }
    // Per pixel of a w × h view: ray origin and direction in model space (mm) and the depth
    // range's length (model units); the reference difference laterHit - earlierHit along the
    // ray (NaN where a mesh is missed).
    struct Reference {
        std::vector<double> diff;  // mm
        std::vector<double> tEarlier;
        double depthRange = 0.0;   // model units per unit of window depth
    };
    static Reference reference(const RayCaster& later, const RayCaster& earlier, const glm::mat4& model, int w, int h) {
        Reference ref;
        const glm::dmat4 inv = glm::inverse(glm::dmat4(getCamera()->getMatrix()) * glm::dmat4(model));
        ref.diff.assign(size_t(w) * size_t(h), std::nan(""));
        ref.tEarlier.assign(size_t(w) * size_t(h), std::nan(""));
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const double x = (c + 0.5) / w * 2.0 - 1.0, y = (r + 0.5) / h * 2.0 - 1.0;
                const glm::dvec4 n = inv * glm::dvec4(x, y, -1.0, 1.0), f = inv * glm::dvec4(x, y, 1.0, 1.0);
                const glm::dvec3 o = glm::dvec3(n) / n.w, e = glm::dvec3(f) / f.w;
                ref.depthRange = glm::length(e - o);  // NDC z -1..1 is window depth 0..1
                const glm::dvec3 dir = glm::normalize(e - o);
                const std::optional<double> a = later.hit(o, dir), b = earlier.hit(o, dir);
                if (!a || !b) continue;
                ref.diff[size_t(r * w + c)] = *a - *b;
                ref.tEarlier[size_t(r * w + c)] = *b;
            }
        return ref;
    }
    // The GPU map (scaled) against the reference in mm on pixels whose 3 × 3 neighbourhood
    // both meshes cover.
    static Agreement agree(const std::vector<float>& map, const Reference& ref, int w, int h, double tolerance) {
        Agreement out;
        const double toMm = 3e-4 * ref.depthRange;
        int good = 0;
        for (int r = 1; r + 1 < h; ++r)
            for (int c = 1; c + 1 < w; ++c) {
                bool inside = true;
                for (int dr = -1; dr <= 1 && inside; ++dr)
                    for (int dc = -1; dc <= 1 && inside; ++dc) inside = !std::isnan(ref.diff[size_t((r + dr) * w + c + dc)]);
                if (!inside) continue;
                const double truth = ref.diff[size_t(r * w + c)];
                const double err = std::abs(double(map[size_t(r * w + c)]) * toMm - truth);
                ++out.compared;
                if (err <= tolerance) ++good;
                out.maxErr = std::max(out.maxErr, err);
                if (truth == 0.0) out.worstOffBump = std::max(out.worstOffBump, err);
            }
        out.share = out.compared ? 100.0 * good / out.compared : 0.0;
        return out;
    }
    // Pushes the later head out along the normals around vertex `centre` (4 mm, sigma 10 mm,
    // cut at 3 sigma).
    static void addBump(MeshOperationCls& m, int centre) {
        const glm::vec3 c = m.verts[size_t(centre)].vert;
        std::vector<glm::vec3> moved(m.verts.size());
        for (size_t i = 1; i < m.verts.size(); ++i) {
            const float d = glm::distance(m.verts[i].vert, c);
            moved[i] = m.verts[i].vert;
            if (d < 30.0f) moved[i] += glm::normalize(m.verts[i].norm) * 4.0f * std::exp(-d * d / 200.0f);
        }
        for (size_t i = 1; i < m.verts.size(); ++i) m.verts[i].vert = moved[i];
    }
};

TEST_F(DiffMapReference, PlaneQuadsOrthographic) {
    // Two model-space planes 0.6 mm apart (model matrix: 1 mm = 0.01 view units).
    const int w = W, h = H;
    orthographic(w, h, 0);
    const glm::mat4 model = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    MeshOperationCls* later = keep(fixtures::makeQuad(80.0f));
    MeshOperationCls* earlier = keep(fixtures::makeQuad(80.0f));
    for (VertItem& v : later->verts) v.vert.z -= 0.6f;
    later->modelMatrix = earlier->modelMatrix = model;
    loadToGpu(*later);
    loadToGpu(*earlier);
    current = earlier;
    second = later;
    target->bind();
    DepthDifferenceFrame frame;
    ASSERT_TRUE(drawDiffViewFrame(*mesh, *clip, *pick, {later, earlier, 50.0f, {}}, &frame));
    const Reference ref = reference(RayCaster(*later), RayCaster(*earlier), model, w, h);
    const Agreement a = agree(frame.map, ref, w, h, 0.02);
    report("plane_ortho", a.share, a.maxErr);
    EXPECT_GT(a.compared, w * h / 3);
    EXPECT_GE(a.share, 99.0);
}

TEST_F(DiffMapReference, HeadMapContrastLabelAndMask) {
    const int w = 240, h = 240;
    resizeView(2 * w, h);
    orthographic(w, h, 0);
    MeshOperationCls* earlier = loadHead();
    MeshOperationCls* later = loadHead();
    ASSERT_TRUE(earlier && later);
    later->modelMatrix = earlier->modelMatrix;
    const glm::mat4 model = earlier->modelMatrix;
    // The bump's centre: the later head's vertex nearest the ray through (0.56 w, 0.5 h).
    {
        const RayCaster plain(*earlier);
        const glm::dmat4 inv = glm::inverse(glm::dmat4(getCamera()->getMatrix()) * glm::dmat4(model));
        const double x = (0.56 * w + 0.5) / w * 2 - 1, y = 0.0;
        const glm::dvec4 n = inv * glm::dvec4(x, y, -1, 1), f = inv * glm::dvec4(x, y, 1, 1);
        const glm::dvec3 o = glm::dvec3(n) / n.w, dir = glm::normalize(glm::dvec3(f) / f.w - o);
        const std::optional<double> t = plain.hit(o, dir);
        ASSERT_TRUE(t.has_value()) << "the cheek ray misses the head";
        const glm::vec3 p = glm::vec3(o + dir * *t);
        int best = 1;
        for (size_t i = 1; i < later->verts.size(); ++i)
            if (glm::distance(later->verts[i].vert, p) < glm::distance(later->verts[size_t(best)].vert, p)) best = int(i);
        addBump(*later, best);
    }
    loadToGpu(*earlier);
    loadToGpu(*later);
    current = earlier;
    second = later;
    const Reference ref = reference(RayCaster(*later), RayCaster(*earlier), model, w, h);

    // The difference view: later - earlier.
    target->bind();
    DepthDifferenceFrame frame;
    ASSERT_TRUE(drawDiffViewFrame(*mesh, *clip, *pick, {later, earlier, 50.0f, {}}, &frame));
    const Agreement map = agree(frame.map, ref, w, h, 0.02);
    report("head_map", map.share, map.maxErr);
    EXPECT_GT(map.compared, w * h / 10);
    EXPECT_GE(map.share, 99.0);
    EXPECT_LE(map.worstOffBump, 0.05);

    // The automatic mask lies in the bump and covers most of its pixels above the threshold.
    const cv::Mat mask = autoDifferenceMask(w, h, frame.map, autoMaskThreshold(true));
    const double threshold = 0.1 * 3e-4 * ref.depthRange;  // mm
    int maskPixels = 0, maskOnBump = 0, refAbove = 0, refCovered = 0, maskOnBackground = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double d = ref.diff[size_t(r * w + c)];
            const bool in = mask.at<cv::Vec3b>(r, c)[2] == 255;
            if (in) ++maskPixels, maskOnBump += (!std::isnan(d) && std::abs(d) > 1e-6), maskOnBackground += std::isnan(d);
            if (!std::isnan(d) && std::abs(d) > threshold) ++refAbove, refCovered += in;
        }
    ASSERT_GT(refAbove, 0);
    EXPECT_EQ(maskOnBump, maskPixels) << "mask pixels off the bump (" << maskOnBackground << " of them where a ray misses a head)";
    EXPECT_GE(double(refCovered) / refAbove, 0.9);

    // The colour contrast: earlier left, later right, map later - earlier.
    orthographic(w, h, 1);
    const Reference refContrast = reference(RayCaster(*later), RayCaster(*earlier), model, w, h);
    target->bind();
    DepthDifferenceFrame contrast;
    ASSERT_TRUE(drawColorContrastFrame(*mesh, *clip, *pick, earlier, later, &contrast));
    const Agreement split = agree(contrast.map, refContrast, w, h, 0.02);
    report("head_contrast", split.share, split.maxErr);
    EXPECT_GE(split.share, 99.0);
    EXPECT_LE(split.worstOffBump, 0.05);

    // The label at the bump's apex (largest reference gap): the ray-cast gap, positive as
    // the earlier surface lies farther there.
    size_t apex = 0;
    for (size_t i = 0; i < refContrast.diff.size(); ++i)
        if (!std::isnan(refContrast.diff[i]) && (std::isnan(refContrast.diff[apex]) || std::abs(refContrast.diff[i]) > std::abs(refContrast.diff[apex])))
            apex = i;
    const std::optional<float> gap = splitDepthGap(contrast.splitDepths, w, h, int(apex % size_t(w)), int(apex / size_t(w)),
                                                   getCamera()->getMatrix() * model);
    ASSERT_TRUE(gap.has_value());
    EXPECT_NEAR(*gap, -refContrast.diff[apex], 0.05) << "apex gap, mm";
    EXPECT_GT(*gap, 2.0f);
}
