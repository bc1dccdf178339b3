// The mark renderer's measure line: levelled ends, one-unit dashes, arrowheads at both
// ends, a white label quad and the value's label texture, appended per line.
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include "measurefixture.h"
#include "render/overlays/markrender.h"
#include "tests/render/renderscene/glharness.h"

using namespace measuretest;

namespace {

class MeasureLine : public MeasureScene {};

TEST_F(MeasureLine, LevelledDashedLineWithArrowheadsAndLabel) {
    MeshOperationCls* m = show(makeGrid(4, 1.0f, glm::vec2(-2.0f, -2.0f)));
    markRender* mr = marks();
    mr->clearDrawLinesFreeData();

    struct Case {
        glm::vec3 p, q;
        int equalizeAxis;
        glm::vec3 expectedP, expectedQ;
        size_t dashPoints;  // samples at 0, 1, ... below the length, then Q
    };
    const Case cases[] = {
        {{0, 0, 1}, {3.2f, 0, 3}, 0, {0, 0, 2}, {3.2f, 0, 2}, 5},     // mean z; length 3.2
        {{1, 0, 0}, {3, 3, 0}, 1, {2, 0, 0}, {2, 3, 0}, 4},           // mean x; length exactly 3
        {{0, 0, 0}, {0, 0, 2.5f}, 2, {0, 0, 0}, {0, 0, 2.5f}, 4},     // left as given
    };
    size_t points = 0, quads = 0;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        markRender::MeasureLineRecord record;
        record.lineOrientation = 6;
        record.labelOffsetMode = 1;
        record.equalizeAxis = c.equalizeAxis;
        record.value = 12.346;
        glm::vec3 p = c.p, q = c.q;
        mr->addMeasureLine(p, q, record, m);
        EXPECT_EQ(p, c.expectedP) << "case " << i;
        EXPECT_EQ(q, c.expectedQ) << "case " << i;
        EXPECT_EQ(mr->lineOrientation, 6);
        EXPECT_EQ(mr->labelOffsetMode, 1);

        ASSERT_EQ(mr->freeDashRanges[0].size(), i + 1);
        const glm::ivec2 range = mr->freeDashRanges[0].back();
        EXPECT_EQ(range, glm::ivec2(int(points), int(points + c.dashPoints))) << "case " << i;
        ASSERT_EQ(mr->freeDashPoints[0].size(), points + c.dashPoints);
        const glm::vec3 u = glm::normalize(q - p);
        for (size_t j = 0; j + 1 < c.dashPoints; ++j)
            EXPECT_NEAR(glm::length(mr->freeDashPoints[0][points + j] - (p + float(j) * u)), 0.0f, 1e-5f);
        EXPECT_EQ(mr->freeDashPoints[0].back(), q);
        points += c.dashPoints;

        // Large arrowheads: 12 points, tips at both ends.
        ASSERT_EQ(mr->freeArrowPoints[0].size(), 12u * (i + 1));
        EXPECT_EQ(mr->freeArrowPoints[0][12 * i], p);
        EXPECT_EQ(mr->freeArrowPoints[0][12 * i + 6], q);
        EXPECT_EQ(mr->freeExtensionPoints[0].size(), 4u * (i + 1));

        // The label quad and its indices, offset by the corners before it.
        ASSERT_EQ(mr->freeQuadPositions[0].size(), 4 * (quads + 1));
        const std::vector<uint32_t> idx(mr->freeQuadIndices[0].end() - 6, mr->freeQuadIndices[0].end());
        const uint32_t k = uint32_t(4 * quads);
        EXPECT_EQ(idx, (std::vector<uint32_t>{k, k + 1, k + 2, k + 1, k + 2, k + 3}));
        EXPECT_EQ(mr->freeLabelColours[0].back(), glm::vec4(1.0f));
        ++quads;
    }

    // One label texture per line, holding the value's text (visible pixels).
    ASSERT_EQ(mr->freeQuadTextures[0].size(), quads);
    ASSERT_EQ(mr->freeLabelFlags[0], (std::vector<bool>(quads, true)));
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    for (uint32_t t : mr->freeQuadTextures[0]) {
        ASSERT_TRUE(f->glIsTexture(t));
        std::vector<uint8_t> rgba(100 * 100 * 4);
        f->glBindTexture(GL_TEXTURE_2D, t);
        f->glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        f->glBindTexture(GL_TEXTURE_2D, 0);
        int opaque = 0;
        for (size_t i = 3; i < rgba.size(); i += 4) opaque += rgba[i] > 128 ? 1 : 0;
        EXPECT_GT(opaque, 20) << "the label shows its text";
    }

    mr->clearDrawLinesFreeData();
    EXPECT_TRUE(mr->freeDashPoints[0].empty());
    EXPECT_TRUE(mr->freeQuadPositions[0].empty());
}

}  // namespace
