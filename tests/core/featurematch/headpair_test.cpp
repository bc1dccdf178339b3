// The texture feature match on the real head scanned twice (support/scanpair.h): the later
// scan has the same texture and texture coordinates, is moved by T and carries a 4 mm
// Gaussian bump on the right cheek. With the registration T^-1 a feature at texel p lies at
// the same barycentric place on both meshes, so its arrow is exactly the bump's push there:
// every kept arrow starts on the bump and is as long as the bump's displacement at its
// start; without the bump nothing moved and no arrow is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <QDir>

#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "core/comparison/texturefeaturematch.h"
#include "core/mesh/meshoperationcls.h"
#include "support/scanpair.h"
#include "support/testsupport.h"

namespace {

struct HeadPair {
    MeshOperationCls before, after;
    scanpair::Truth truth;
};

// Texture pixel of texture coordinates (u, v): (u W, v H), row 0 at v = 0.
cv::Point2f texel(const glm::vec2& uv, const cv::Size& size) {
    return {uv.x * float(size.width), uv.y * float(size.height)};
}

// The texture crop of the faces the bump touches (a corner pushed out by more than
// `minimum` mm), with its mask: those faces' triangles in the texture.
struct Region {
    cv::Mat image, mask;
    cv::Point offset;
    int slot = 0;
};

Region bumpRegion(const MeshOperationCls& mesh, const std::vector<float>& displacement, const cv::Mat& texture,
                  float minimum) {
    cv::Mat full = cv::Mat::zeros(texture.size(), CV_8UC1);
    Region r;
    for (size_t f = 1; f < mesh.faces.size(); ++f) {
        const FaceItem& face = mesh.faces[f];
        if (std::max({displacement[size_t(face.a)], displacement[size_t(face.b)], displacement[size_t(face.c)]}) <= minimum)
            continue;
        r.slot = selectedUVSlot(mesh.uvSelectors[f]);
        std::vector<cv::Point> corners;
        for (int k = 0; k < 3; ++k) {
            const cv::Point2f p = texel(mesh.verts[size_t(face[k])].uvs[r.slot], texture.size());
            corners.emplace_back(int(std::lround(p.x)), int(std::lround(p.y)));
        }
        cv::fillConvexPoly(full, corners, cv::Scalar(255));
    }
    const cv::Rect box = cv::boundingRect(full);
    r.offset = box.tl();
    r.image = texture(box).clone();
    r.mask = full(box).clone();
    return r;
}

// The bump's push at a point of the earlier surface: the displacements of the corners of the
// nearest face, interpolated at the point's barycentric weights.
float displacementAt(const MeshOperationCls& mesh, const std::vector<float>& displacement, const glm::vec3& p) {
    float best = 1e30f, value = 0.0f;
    for (size_t f = 1; f < mesh.faces.size(); ++f) {
        const FaceItem& face = mesh.faces[f];
        const glm::vec3 a = mesh.verts[size_t(face.a)].vert, b = mesh.verts[size_t(face.b)].vert,
                        c = mesh.verts[size_t(face.c)].vert;
        if (glm::distance(a, p) > 10.0f) continue;
        // Barycentric weights of p's projection onto the plane of the face, clamped to it.
        const glm::vec3 ab = b - a, ac = c - a, ap = p - a;
        const float d00 = glm::dot(ab, ab), d01 = glm::dot(ab, ac), d11 = glm::dot(ac, ac);
        const float d20 = glm::dot(ap, ab), d21 = glm::dot(ap, ac), den = d00 * d11 - d01 * d01;
        if (!(den > 0.0f)) continue;
        float v = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
        v = std::clamp(v, 0.0f, 1.0f);
        w = std::clamp(w, 0.0f, 1.0f - v);
        const glm::vec3 q = a + v * ab + w * ac;
        if (const float d = glm::distance(p, q); d < best) {
            best = d;
            value = (1.0f - v - w) * displacement[size_t(face.a)] + v * displacement[size_t(face.b)] +
                    w * displacement[size_t(face.c)];
        }
    }
    return value;
}

TextureFeatureMatchScan scanOf(const Region& region, const MeshOperationCls& mesh, const cv::Size& textureSize) {
    TextureFeatureMatchScan s;
    s.image = region.image;
    s.mask = region.mask;
    s.offset = region.offset;
    s.slot = region.slot;
    s.textureSize = textureSize;
    s.mesh = &mesh;
    return s;
}

}  // namespace

TEST(TextureFeatureMatchHeadPair, ArrowsStartOnTheBumpAndMeasureItsPush) {
    ORVEX_REQUIRE_SHARED_DATA();
    HeadPair bumped, flat;
    QString error;
    ASSERT_TRUE(scanpair::build({}, bumped.before, bumped.after, bumped.truth, &error)) << error.toStdString();
    scanpair::Options noBump;
    noBump.bump = false;
    ASSERT_TRUE(scanpair::build(noBump, flat.before, flat.after, flat.truth, &error)) << error.toStdString();
    // The picture the matrix views stays alive as long as the matrix.
    const QImage picture = bumped.before.texture.convertToFormat(QImage::Format_ARGB32);
    const cv::Mat texture = ImgProcessCls::QImage2cvMat(picture);
    ASSERT_FALSE(texture.empty());

    // The same crop (the whole bump) on both scans of both pairs.
    const Region region = bumpRegion(bumped.before, bumped.truth.displacement, texture, 0.0f);
    ASSERT_GT(cv::countNonZero(region.mask), 0);
    TextureFeatureMatchContext context;
    context.laterRegistration = glm::mat4(bumped.truth.Tinverse);
    TextureFeatureMatch match(scanOf(region, bumped.before, texture.size()), scanOf(region, bumped.after, texture.size()),
                              context);
    const int n = match.size();
    float worst = 0.0f, longest = 0.0f;
    for (int i = 0; i < n; ++i) {
        const glm::vec3 start = match.startPoints[size_t(i)];
        const float length = match.arrowParams[size_t(i)].y;
        const float push = displacementAt(bumped.before, bumped.truth.displacement, start);
        EXPECT_GT(push, 0.0f) << "arrow " << i << " starts off the bump";
        EXPECT_NEAR(length, push, 0.1f) << "arrow " << i;
        worst = std::max(worst, std::abs(length - push));
        longest = std::max(longest, length);
    }

    // Nothing moved but the scan as a whole: no arrow.
    context.laterRegistration = glm::mat4(flat.truth.Tinverse);
    const TextureFeatureMatch still(scanOf(region, flat.before, texture.size()), scanOf(region, flat.after, texture.size()),
                                    context);
    EXPECT_TRUE(still.empty()) << still.size() << " arrows without a bump";

    std::ofstream(testsupport::artifactsDir().toStdString() + "/featurematch-headpair.txt")
        << "kept=" << n << " longest_mm=" << longest << " max_err_mm=" << worst << " kept_without_bump=" << still.size()
        << "\n";
}
