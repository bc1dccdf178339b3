// The eye-region crops of the double-eyelid view: deep copies of one size, also at the
// texture's edge; an eye no texture slot covers gives an empty crop.
#include <QImage>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "core/image/imgprocesscls.h"
#include "support/meshfixtures.h"
#include "core/faceanalysis/eyeareaimages.h"

namespace {
constexpr int W = 400, H = 300;

// A texture whose pixels tell where they are: B = x mod 256, G = y, R = x / 256 * 100.
cv::Mat positionTexture() {
    cv::Mat t(H, W, CV_8UC3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) t.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x % 256), uchar(y), uchar(x / 256 * 100));
    return t;
}

// 68 landmark vertices (fmi[i] = vertex i + 1); every landmark on slot 0 at (0.2, 0.5); the
// eye of 36..41 around (0.2, 0.5), the eye of 42..47 around (0.3, 0.5) on slot 0 and, when
// `secondSlotU` > 0, also around (secondSlotU, 0.5) on slot 1.
std::unique_ptr<MeshOperationCls> eyes(float secondSlotU) {
    std::vector<glm::vec3> p(68, glm::vec3(0.0f));
    auto m = meshfix::makeMesh(p, {glm::ivec3(0, 1, 2)});
    m->texture = QImage(W, H, QImage::Format_RGB888);
    m->fmi.resize(68);
    for (int i = 0; i < 68; ++i) {
        m->fmi[std::size_t(i)] = i + 1;
        VertItem& v = m->verts[std::size_t(i + 1)];
        for (glm::vec2& uv : v.uvs) uv = glm::vec2(0.0f);
        v.uvs[0] = glm::vec2(0.2f, 0.5f);
    }
    // Quad corners: eye corners left and right, brow above, lower lid below.
    const glm::vec2 offsets[4] = {{-0.05f, 0.0f}, {0.05f, 0.0f}, {0.0f, -0.1f}, {0.0f, 0.05f}};
    const int first[4] = {36, 39, 20, 41}, second[4] = {42, 45, 23, 47};
    for (int k = 0; k < 4; ++k) {
        m->verts[std::size_t(first[k] + 1)].uvs[0] = glm::vec2(0.2f, 0.5f) + offsets[k];
        m->verts[std::size_t(second[k] + 1)].uvs[0] = glm::vec2(0.3f, 0.5f) + offsets[k] * 0.5f;
        if (secondSlotU > 0.0f) m->verts[std::size_t(second[k] + 1)].uvs[1] = glm::vec2(secondSlotU, 0.5f) + offsets[k] * 0.5f;
    }
    return m;
}

void expectCropOf(const cv::Mat& texture, const cv::Mat& crop, const cv::Rect2f& rect) {
    ASSERT_FALSE(crop.empty());
    const cv::Point origin(int(std::lround(rect.x)), int(std::lround(rect.y)));
    EXPECT_EQ(cv::norm(crop, texture(cv::Rect(origin, crop.size())), cv::NORM_INF), 0.0);
}
}  // namespace

TEST(EyeAreaImages, CropsOfOneSizeAlsoAtTheTextureEdge) {
    for (float u : {0.6f, 0.97f}) {  // inside, then reaching past the right edge
        SCOPED_TRACE(u);
        auto mesh = eyes(u);
        cv::Mat texture = positionTexture();
        const EyeAreaImages e = EyeAreaImages::build(*mesh, texture);
        ASSERT_FALSE(e.images[0].empty());
        ASSERT_FALSE(e.images[1].empty());
        EXPECT_EQ(e.images[0].size(), e.images[1].size());
        EXPECT_LE(e.rects[1].x + e.rects[1].width, float(W) + 1e-3f);
        EXPECT_GT(e.rects[1].x, 0.4f * W) << "the second slot's rectangle, not the first's";
        expectCropOf(texture, e.images[0], e.rects[0]);
        expectCropOf(texture, e.images[1], e.rects[1]);
        // Deep copies: a later change of the texture leaves them as they were.
        const cv::Mat before = e.images[1].clone();
        texture.setTo(cv::Scalar::all(7));
        EXPECT_EQ(cv::norm(before, e.images[1], cv::NORM_INF), 0.0);
    }
}

TEST(EyeAreaImages, AnEyeNoSlotCoversGivesAnEmptyCrop) {
    auto mesh = eyes(0.0f);  // the second eye lies on slot 0 only
    const EyeAreaImages e = EyeAreaImages::build(*mesh, positionTexture());
    EXPECT_FALSE(e.images[0].empty());
    EXPECT_TRUE(e.images[1].empty());
    EXPECT_EQ(e.rects[1].area(), 0.0f);
    mesh->fmi.clear();  // no landmarks at all
    const EyeAreaImages none = EyeAreaImages::build(*mesh, positionTexture());
    EXPECT_TRUE(none.images[0].empty() && none.images[1].empty());
}

TEST(EyeAreaImages, RoundedCropsKeepOneSize) {
    const cv::Mat texture = positionTexture();
    struct Case {
        cv::Rect2f a, b;
        cv::Size size;
    };
    const Case cases[] = {
        {{10.4f, 20.6f, 50.0f, 30.0f}, {100.6f, 20.4f, 50.0f, 30.0f}, {50, 30}},
        {{10.0f, 20.0f, 50.0f, 30.0f}, {350.6f, 270.6f, 49.4f, 29.4f}, {49, 29}},  // rounded past the edge
        {{-5.0f, -5.0f, 20.0f, 20.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {15, 15}},         // cut; no second crop
    };
    for (const Case& c : cases) {
        const std::array<cv::Mat, 2> crops = EyeAreaImages::crops(texture, {c.a, c.b});
        EXPECT_EQ(crops[0].size(), c.size);
        if (c.b.area() > 0.0f) EXPECT_EQ(crops[1].size(), c.size);
        else EXPECT_TRUE(crops[1].empty());
    }
}
