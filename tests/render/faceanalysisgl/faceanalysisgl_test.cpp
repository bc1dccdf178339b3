// The facial analysis run by the mark renderer's bindModel on the offscreen context: the
// label textures of the example head hold the value texts (checked against the text image
// drawn on the CPU), and a second model fills slot 1 only.
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <memory>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "support/scopedbodytype.h"
#include "support/testsupport.h"

namespace {

std::unique_ptr<MeshOperationCls> exampleHead(float scale) { return scaledExampleHead(scale); }

// The texture's pixels, rows as the text image has them (the upload flips them).
QImage textureImage(uint32_t texture) {
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
    f->glBindTexture(GL_TEXTURE_2D, texture);
    f->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    f->glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, image.bits());
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return image.mirrored(false, true);
}

}  // namespace

class FaceAnalysisGl : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        marks->faceAnalysisCalculation = markFaceAnalysisCalculation;  // as installMarkRenderer does
    }
    void TearDown() override {
        marks.reset();
        RenderFixture::TearDown();
    }
    // Every texture of the set exists and shows the two-decimal text of its value.
    void expectTextures(const markRender::LabelQuadSet& set, const std::vector<double>& values, const char* what) {
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        ASSERT_EQ(set.textures.size(), values.size()) << what;
        for (size_t i = 0; i < values.size(); ++i) {
            ASSERT_TRUE(set.textures[i] && f->glIsTexture(set.textures[i])) << what << " " << i;
            const QString text = QString::number(values[i], 'f', 2);
            const QImage want = renderLabelTextImage(100, 100, text).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const QImage got = textureImage(set.textures[i]);
            EXPECT_EQ(got, want) << what << " " << i << " " << text.toStdString();
            int inked = 0;  // the text is drawn: some pixels are not transparent
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) inked += qAlpha(got.pixel(x, y)) > 128;
            EXPECT_GT(inked, 30) << what << " " << i;
        }
    }
    std::unique_ptr<markRender> marks;
    ScopedBodyType faceScan{0};
};

TEST_F(FaceAnalysisGl, BindingTheExampleHeadMakesItsLabelTextures) {
    auto head = exampleHead(1.0f);
    current = head.get();
    loadToGpu(*head);
    marks->bindModel(head.get());
    ASSERT_EQ(marks->analysisLabels[0].size(), 40u);
    EXPECT_EQ(marks->analysisMeasures[0].size(), 126u);
    EXPECT_TRUE(marks->analysisLabels[1].empty());
    ASSERT_EQ(marks->fiveEyeValues.size(), 5u);
    // Five eyes are line groups 0-4; the other line groups carry their own values, whose
    // texts the face-shape group 5 (face width |z16 - z0|) stands for here.
    std::vector<double> lineValues(marks->fiveEyeValues.begin(), marks->fiveEyeValues.end());
    expectTextures(marks->angleLabels[0], marks->angleValues, "angle");
    const std::vector<double> courts = {marks->courtValues[2], marks->courtValues[1], marks->courtValues[0]};
    expectTextures(marks->courtLabels[0], courts, "court");
    ASSERT_EQ(marks->lineLabels[0].textures.size(), 29u);
    for (uint32_t t : marks->lineLabels[0].textures) EXPECT_TRUE(t && glharness::gl()->glIsTexture(t));
    EXPECT_EQ(marks->lineLabels[0].corners.size(), 116u);
    EXPECT_EQ(marks->angleLabels[0].indices.size(), 42u);
    EXPECT_EQ(marks->courtLabels[0].corners.size(), 12u);
    markRender::LabelQuadSet firstFive = marks->lineLabels[0];
    firstFive.textures.resize(5);
    expectTextures(firstFive, lineValues, "five eyes");
    const std::vector<glm::vec3>& L = head->fmiCoords;
    markRender::LabelQuadSet width = marks->lineLabels[0];
    width.textures = {width.textures[5]};
    expectTextures(width, {double(std::fabs(L[16].z - L[0].z))}, "face width");
    // The model is left in the front view.
    EXPECT_EQ(head->modelMatrix, head->baseMatrix);
    meshRender::releaseModelBuffers(*head);
}

TEST_F(FaceAnalysisGl, ASecondModelFillsSlotOneOnly) {
    auto head = exampleHead(1.0f);
    auto other = exampleHead(1.1f);
    current = head.get();
    loadToGpu(*head);
    marks->bindModel(head.get());
    std::vector<QString> before;
    for (const auto& l : marks->analysisLabels[0]) before.push_back(l.text);
    const auto texturesBefore = marks->lineLabels[0].textures;
    second = other.get();
    loadToGpu(*other);
    current = head.get();
    marks->bindModel(other.get());
    ASSERT_EQ(marks->analysisLabels[1].size(), 40u);
    EXPECT_EQ(marks->analysisMeasures[1].size(), 126u);  // nothing removed from slot 1
    std::vector<QString> after;
    for (const auto& l : marks->analysisLabels[0]) after.push_back(l.text);
    EXPECT_EQ(after, before);
    EXPECT_EQ(marks->lineLabels[0].textures, texturesBefore);
    // The value lists hold the model analysed last: 1.1 times the first head's.
    const std::vector<glm::vec3>& L = other->fmiCoords;
    EXPECT_NEAR(marks->fiveEyeValues[0], std::fabs(L[36].z - L[0].z), 1e-3);
    expectTextures(marks->angleLabels[1], marks->angleValues, "second angles");
    // Both report texts parse.
    EXPECT_FALSE(marks->faceAnalysisDataJson().isEmpty());
    meshRender::releaseModelBuffers(*head);
    meshRender::releaseModelBuffers(*other);
}

TEST_F(FaceAnalysisGl, AScanWithAnUnsetLandmarkLeavesItsSlotEmpty) {
    auto head = exampleHead(1.0f);
    current = head.get();
    loadToGpu(*head);
    marks->bindModel(head.get());
    ASSERT_EQ(marks->analysisLabels[0].size(), 40u);
    // An imported scan before its landmarks are placed: slots hold 0.
    head->fmi[40] = 0;
    testsupport::LogCapture log;
    marks->bindModel(head.get());
    EXPECT_TRUE(marks->analysisLabels[0].empty());
    EXPECT_TRUE(marks->analysisMeasures[0].empty());
    EXPECT_TRUE(marks->lineLabels[0].textures.empty());
    EXPECT_TRUE(marks->angleArcs[0].empty());
    EXPECT_TRUE(log.contains("landmark 40 is not set"));
    // The report still parses: every value null.
    const QString text = marks->faceAnalysisDataJson();
    EXPECT_TRUE(text.contains("\"threecourt\": [null,null,null]"));
    meshRender::releaseModelBuffers(*head);
}
