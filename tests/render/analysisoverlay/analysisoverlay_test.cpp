// The facial-analysis overlays and their drawing routines on the offscreen context, each
// pass checked against a CPU projection of the lists it draws: the dashes of the analysis
// groups on the example head, the three-court planes, the angle marks, the plain line
// lists, the two-model halves, the contour lines the clip pass captured on a hemisphere
// with their colours from the colour bar, and the guarded faults (lists out of step,
// an overflowed capture, a dropped second model).
#include <QImage>
#include <QRectF>
#include <QOpenGLFunctions_4_5_Core>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "tests/render/clip/cliptestmeshes.h"
#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/faceanalysisdisplay.h"
#include "render/passes/isohypsedraw.h"
#include "render/overlays/markrender.h"
#include "tests/render/meshrender/renderfixture.h"
#include "tests/render/renderscene/glharness.h"
#include "render/passes/streamhubs.h"
#include "support/scopedbodytype.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

std::unique_ptr<MeshOperationCls> exampleHead(float scale) { return scaledExampleHead(scale); }

bool whiteAt(const QImage& image, glm::vec2 at, int radius = 1) { return whiteNear(image, at, radius); }

bool litAt(const QImage& image, glm::vec2 at, int radius = 1) {
    for (int y = int(at.y) - radius; y <= int(at.y) + radius; ++y)
        for (int x = int(at.x) - radius; x <= int(at.x) + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) continue;
            const QRgb p = image.pixel(x, y);
            if (qRed(p) + qGreen(p) + qBlue(p) > 60) return true;
        }
    return false;
}

int litPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            n += qRed(p) + qGreen(p) + qBlue(p) > 60;
        }
    return n;
}

// Midpoints of the drawn dash segments of groups [first, end) of a slot (model space).
std::vector<glm::vec3> dashMidpoints(const markRender& m, int slot, int first, int end) {
    std::vector<glm::vec3> out;
    const auto& R = m.dashRanges[size_t(slot)];
    const auto& I = m.dashIndices[size_t(slot)];
    const auto& P = m.dashPoints[size_t(slot)];
    for (int g = first; g < end && g < int(R.size()); ++g)
        for (int i = 0; i < (R[size_t(g)].y - R[size_t(g)].x) / 2; ++i) {
            const size_t e = size_t(R[size_t(g)].x + 2 * i);
            out.push_back(0.5f * (P[I[e]] + P[I[e + 1]]));
        }
    return out;
}

// The colour the contour shader takes for bar coordinate t: the colour bar image sampled
// linearly between rows (texture row 0 = image row 0), t clamped to [0.05, 0.99].
QColor barColour(float t) {
    static const QImage bar = QImage(":/images/colorBar.png").convertToFormat(QImage::Format_RGB32);
    t = std::min(0.99f, std::max(0.05f, t));
    const float row = t * float(bar.height()) - 0.5f;
    const int r0 = std::max(0, int(std::floor(row))), r1 = std::min(bar.height() - 1, r0 + 1);
    const float w = row - float(r0);
    const QColor a = bar.pixelColor(bar.width() / 2, r0), b = bar.pixelColor(bar.width() / 2, r1);
    return QColor(int(std::lround(a.red() * (1 - w) + b.red() * w)), int(std::lround(a.green() * (1 - w) + b.green() * w)),
                  int(std::lround(a.blue() * (1 - w) + b.blue() * w)));
}

// Some pixel within one pixel of `at` has the colour (each channel within `tolerance`).
bool colourAround(const QImage& image, glm::vec2 at, const QColor& want, int tolerance) {
    for (int y = int(at.y) - 1; y <= int(at.y) + 1; ++y)
        for (int x = int(at.x) - 1; x <= int(at.x) + 1; ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() &&
                colourNear(QColor::fromRgb(image.pixel(x, y)), want, tolerance))
                return true;
    return false;
}

QString artifact(const QString& name) { return testsupport::artifactsDir() + "/" + name; }

}  // namespace

// ------------------------------------------------------------------ level normalisation

TEST(ContourLevels, NormaliseToTheBarWithOneColourForEqualLevels) {
    struct Case {
        std::vector<float> in, out;
    };
    const Case cases[] = {
        {{0, 5, 10}, {0, 0.5f, 1}},
        {{10, 0, 5, 5}, {1, 0, 0.5f, 0.5f}},
        {{-2, 2}, {0, 1}},
        {{3, 3, 3}, {0.5f, 0.5f, 0.5f}},  // every level the same: the middle colour, no division by zero
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<glm::vec3> values;
        for (float v : c.in) values.emplace_back(v, 0.0f, 0.0f);
        const std::vector<glm::vec3> got = normaliseContourLevels(values);
        ASSERT_EQ(got.size(), c.out.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.out[i]);
            EXPECT_EQ(got[i].y, 0.0f);
        }
    }
}

// ------------------------------------------------------------------ on the context

class AnalysisOverlay : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
        marks->faceAnalysisCalculation = markFaceAnalysisCalculation;
        marks->currentIsEarlier = [this] { return currentEarlier; };
    }
    void TearDown() override {
        marks.reset();
        RenderFixture::TearDown();
    }
    // The example head bound as the current model (its analysis in slot 0).
    MeshOperationCls* boundHead() {
        MeshOperationCls* head = keep(exampleHead(1.0f));
        current = head;
        loadToGpu(*head);
        marks->bindModel(head);
        return head;
    }
    // The overlay alone on black (depth cleared), into `into` (default: the fixture target).
    QImage overlayFrame(glharness::Target* into = nullptr, int width = 0) {
        glharness::Target* t = into ? into : target.get();
        t->bind();
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        f->glViewportIndexedf(0, 0, 0, float(width ? width : W), float(H));
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        f->glEnable(GL_DEPTH_TEST);
        marks->draw();
        EXPECT_EQ(f->glGetError(), GLenum(GL_NO_ERROR));
        return t->image();
    }
    std::unique_ptr<markRender> marks;
    ScopedBodyType faceScan{0};
    ScopedTable<MarkLabelSignals> labels{markLabelSignals(), ScopedTable<MarkLabelSignals>::kClear};
    bool currentEarlier = true;
};

TEST_F(AnalysisOverlay, OptionsOneToFiveDrawWhiteOnTheirDashes) {
    resizeView(400, 400);
    MeshOperationCls* head = boundHead();
    struct Option {
        void (markRender::*show)(MeshOperationCls*);
        std::vector<std::pair<int, int>> groups;
        const char* name;
    };
    const Option options[] = {
        {&markRender::showFiveEyes, {{0, 5}}, "five eyes"},
        {&markRender::showFaceShapeAnalysis, {{5, 10}}, "face shape"},
        {&markRender::showBrowEyeAnalysis, {{10, 20}}, "brows and eyes"},
        {&markRender::showNoseAnalysis, {{20, 25}, {2, 3}}, "nose"},
        {&markRender::showMouthAnalysis, {{25, 29}}, "mouth"},
    };
    for (const Option& o : options) {
        (marks.get()->*o.show)(head);
        const QImage image = overlayFrame();
        const glm::mat4 M = markRender::drawingMatrix(*head);
        int total = 0, white = 0;
        for (const auto& g : o.groups)
            for (const glm::vec3& p : dashMidpoints(*marks, 0, g.first, g.second)) {
                const glm::vec2 px = windowPointOf(M, p, W, H);
                if (px.x < 1 || px.y < 1 || px.x >= W - 1 || px.y >= H - 1) continue;
                ++total;
                white += whiteAt(image, px);
            }
        ASSERT_GT(total, 3) << o.name;
        EXPECT_GE(white, 0.9 * total) << o.name << ": " << white << " of " << total << " dash midpoints white";
        image.save(artifact(QString("analysisoverlay-%1.png").arg(o.name).replace(' ', '-')));
    }
}

TEST_F(AnalysisOverlay, ThreeCourtPlanesLieAtTheHeightsOfTheirEndPoints) {
    resizeView(400, 400);
    MeshOperationCls* head = boundHead();
    // The head turned 25 degrees about the lateral axis, so that the planes across the
    // vertical axis are seen from above as quads (edge on they would have no area).
    head->modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(1, 0, 0)) * head->baseMatrix;
    head->transitionFrame = 0;
    const glm::mat4 M = markRender::drawingMatrix(*head);
    const glm::vec3 Y = head->getCsysY();
    const auto& measures = marks->analysisMeasures[0];
    ASSERT_GE(measures.size(), 12u);
    for (int i = 0; i < 3; ++i) {
        marks->setOverlay([&, i] { marks->drawAnalysisPlanes(i, i + 1, 2, head, glm::vec4(1.0f)); });
        const QImage image = overlayFrame();
        image.save(artifact(QString("analysisoverlay-court-plane-%1.png").arg(i)));
        // The quad of each end point P: corners (Y·P) Y + corner offset k; its projected
        // centre is covered, and nothing is drawn outside the two projected quads' boxes.
        std::vector<QRectF> boxes;
        for (int k = 0; k < 2; ++k) {
            const glm::vec3 c = glm::dot(Y, glm::vec3(measures[size_t(3 * i + k)])) * Y;
            glm::vec2 lo(1e9f), hi(-1e9f), centre(0.0f);
            for (const glm::vec3& v : marks->horizontalPlaneCorners[0]) {
                const glm::vec2 px = windowPointOf(M, c + v, W, H);
                lo = glm::min(lo, px);
                hi = glm::max(hi, px);
            }
            for (const glm::vec3& v : marks->horizontalPlaneCorners[0]) centre += windowPointOf(M, c + v, W, H) / 4.0f;
            EXPECT_TRUE(whiteAt(image, centre, 1)) << "measure " << i << " end " << k;
            boxes.emplace_back(QPointF(lo.x - 2, lo.y - 2), QPointF(hi.x + 2, hi.y + 2));
        }
        int outside = 0, inside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (!whiteAt(image, glm::vec2(x, y), 0)) continue;
                const bool in = boxes[0].contains(x + 0.5, y + 0.5) || boxes[1].contains(x + 0.5, y + 0.5);
                (in ? inside : outside) += 1;
            }
        EXPECT_GT(inside, 100) << "measure " << i;
        EXPECT_EQ(outside, 0) << "measure " << i;
    }
}

// The three-court and five-eye planes are grey (0.6) at half cover: over black one plane
// gives 0.6 x 0.5 x 255 = 76.5 in each channel; the commonest non-black grey is that value.
TEST_F(AnalysisOverlay, CourtAndEyePlanesCoverHalfInGrey) {
    resizeView(400, 400);
    MeshOperationCls* head = boundHead();
    const struct {
        void (markRender::*show)(MeshOperationCls*);
        const char* name;
    } overlays[] = {{&markRender::showThreeCourts, "three courts"}, {&markRender::showFiveEyes, "five eyes"}};
    for (const auto& o : overlays) {
        (marks.get()->*o.show)(head);
        // Turned about the lateral axis, so that the planes across the vertical axis have area.
        head->modelMatrix = glm::rotate(glm::mat4(1.0f), glm::radians(25.0f), glm::vec3(1, 0, 0)) * head->baseMatrix;
        head->transitionFrame = 0;
        const QImage image = overlayFrame();
        image.save(artifact(QString("analysisoverlay-plane-alpha-%1.png").arg(o.name).replace(' ', '-')));
        std::array<int, 256> count{};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 15 && qRed(p) < 200) ++count[size_t(qRed(p))];
            }
        const int mode = int(std::max_element(count.begin(), count.end()) - count.begin());
        EXPECT_GT(count[size_t(mode)], 500) << o.name << ": planes drawn";
        EXPECT_NEAR(mode, 76.5, 3.0) << o.name;
    }
}

TEST_F(AnalysisOverlay, SevenAngleMarksGiveSevenLegsArcsAndLabels) {
    resizeView(400, 400);
    MeshOperationCls* head = boundHead();
    ASSERT_EQ(marks->angleLegs[0].size(), 21u);
    ASSERT_EQ(marks->angleArcs[0].size(), 7u * 101u);
    ASSERT_EQ(marks->angleLabels[0].textures.size(), 7u);
    marks->showAngleAnalysis(head);
    const QImage image = overlayFrame();
    image.save(artifact("analysisoverlay-angles.png"));
    const glm::mat4 M = markRender::drawingMatrix(*head);
    const auto& L = marks->angleLegs[0];
    const auto& A = marks->angleArcs[0];
    for (int k = 0; k < 7; ++k) {
        // Legs: arm - vertex - arm; a point on each leg a third of the way from the vertex.
        const glm::vec3 v = L[size_t(3 * k + 1)];
        for (int arm : {0, 2}) {
            const glm::vec3 p = v + (L[size_t(3 * k + arm)] - v) / 3.0f;
            EXPECT_TRUE(whiteAt(image, windowPointOf(M, p, W, H), 2)) << "angle " << k << " arm " << arm;
        }
        // Arc: its middle point.
        EXPECT_TRUE(whiteAt(image, windowPointOf(M, A[size_t(101 * k + 50)], W, H), 2)) << "angle " << k << " arc";
    }
    // The seven labels, seen from the front (the quads face the front view): text pixels
    // inside each projected quad.
    head->modelMatrix = head->baseMatrix;
    head->transitionFrame = 0;
    marks->setOverlay([&] { marks->drawAnalysisAngles(head); });
    const QImage front = overlayFrame();
    front.save(artifact("analysisoverlay-angle-labels.png"));
    const glm::mat4 F = markRender::drawingMatrix(*head);
    const auto& Q = marks->angleLabels[0];
    for (int k = 0; k < 7; ++k) {
        glm::vec2 lo(1e9f), hi(-1e9f);
        for (int e = 0; e < 6; ++e) {
            const glm::vec2 px = windowPointOf(F, Q.corners[Q.indices[size_t(6 * k + e)]], W, H);
            lo = glm::min(lo, px);
            hi = glm::max(hi, px);
        }
        int lit = 0;
        for (int y = int(lo.y); y <= int(hi.y); ++y)
            for (int x = int(lo.x); x <= int(hi.x); ++x) lit += litAt(front, glm::vec2(x, y), 0);
        EXPECT_GT(lit, 8) << "angle label " << k;
    }
}

TEST_F(AnalysisOverlay, PlainLinesDrawPairsAndIgnoreALastUnpairedPoint) {
    MeshOperationCls* grid = keep(cliptest::makeGrid(4, 1.0f, {-2, -2}));
    current = grid;
    grid->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    grid->transitionFrame = 0;
    const glm::mat4 M = grid->modelMatrix;
    struct Case {
        std::vector<glm::vec3> points;
        int drawn;  // segments drawn
    };
    const Case cases[] = {
        {{}, 0},
        {{{-40, 0, 0}}, 0},
        {{{-40, -20, 0}, {40, -20, 0}}, 1},
        {{{-40, -20, 0}, {40, -20, 0}, {-40, 20, 0}}, 1},  // odd count: the last point is not drawn
        {{{-40, -20, 0}, {40, -20, 0}, {-40, 20, 0}, {40, 20, 0}}, 2},
    };
    for (const Case& c : cases) {
        marks->setOverlay([&] { marks->drawLines(c.points, grid, glm::vec4(1.0f), true); });
        const QImage image = overlayFrame();
        const glm::vec2 bottom = windowPointOf(M, {0, -20, 0}, W, H), top = windowPointOf(M, {0, 20, 0}, W, H);
        EXPECT_EQ(whiteAt(image, bottom), c.drawn >= 1) << c.points.size() << " points";
        EXPECT_EQ(whiteAt(image, top), c.drawn >= 2) << c.points.size() << " points";
        if (c.drawn == 0) EXPECT_EQ(litPixels(image), 0);
    }
}

TEST_F(AnalysisOverlay, LinesWithLabelsLeaveTheDepthTestOnAndFirstAtEndDrawsNothing) {
    MeshOperationCls* head = boundHead();
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    target->bind();
    for (bool depthOff : {false, true}) {
        f->glDisable(GL_DEPTH_TEST);
        marks->drawLinesWithLabels({{0, 0, 0}, {10, 0, 0}}, head, glm::vec4(1.0f), depthOff);
        EXPECT_TRUE(f->glIsEnabled(GL_DEPTH_TEST)) << "depth flag " << depthOff;
    }
    // first >= end: no group drawn, the slot's dash points still uploaded.
    for (auto range : {std::pair<int, int>{5, 5}, {7, 3}}) {
        marks->setOverlay([&] { marks->drawAnalysisLines(range.first, range.second, head); });
        EXPECT_EQ(litPixels(overlayFrame()), 0);
        GLint bytes = 0;
        f->glGetNamedBufferParameteriv(marks->measureLineVbo, GL_BUFFER_SIZE, &bytes);
        EXPECT_EQ(size_t(bytes), 12 * marks->dashPoints[0].size());
    }
}

TEST_F(AnalysisOverlay, ListsOutOfStepAreBoundedAndEmptyListsDrawNothing) {
    resizeView(400, 400);
    MeshOperationCls* head = boundHead();
    const glm::mat4 M = markRender::drawingMatrix(*head);
    // Dash ranges that reach past the indices, a group beyond the ranges, arrow and
    // extension lists shorter than the groups, label textures without quads.
    const auto goodMidpoints = dashMidpoints(*marks, 0, 0, 1);
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        marks->dashRanges[0][1] = glm::ivec2(0, int(marks->dashIndices[0].size()) + 40);
        marks->arrowIndices[0].resize(12);
        marks->extensionPoints[0].resize(4);
        marks->lineLabels[0].indices.resize(6);
        marks->freeQuadTextures[0] = {marks->lineLabels[0].textures[0], marks->lineLabels[0].textures[1]};
        marks->freeQuadPositions[0] = marks->lineLabels[0].corners;
        marks->freeQuadUVs[0] = marks->lineLabels[0].uvs;
        marks->freeQuadIndices[0] = {0, 1, 2, 1, 3, 2};  // one quad for two textures
        marks->freeLabelFlags[0] = {true, true};
        marks->freeDashRanges[0] = {glm::ivec2(4, 2), glm::ivec2(0, 1000)};
    }
    testsupport::LogCapture log;
    marks->setOverlay([&] {
        marks->drawAnalysisLines(0, 50, head);
        marks->drawMeasureLines(head);
    });
    const QImage image = overlayFrame();
    int white = 0;
    for (const glm::vec3& p : goodMidpoints) white += whiteAt(image, windowPointOf(M, p, W, H));
    EXPECT_GE(white, 0.9 * goodMidpoints.size()) << "group 0 still drawn";
    EXPECT_TRUE(log.contains("dash range 1 lies outside the dash indices"));
    // Empty lists: nothing drawn.
    marks->clearSlotData(0);
    marks->setOverlay([&] {
        marks->drawAnalysisLines(0, 50, head);
        marks->drawMeasureLines(head);
        marks->drawAnalysisAngles(head);
        marks->drawTextLabels(head);
    });
    EXPECT_EQ(litPixels(overlayFrame()), 0);
}

TEST_F(AnalysisOverlay, ScreenLabelTextGivesXYAndTextOfEachLabel) {
    MeshOperationCls* head = boundHead();
    QString got;
    markLabelSignals().multiLableConstruction = [&got](const QString& s) { got = s; };
    {
        std::lock_guard<std::recursive_mutex> lock(marks->mutex());
        marks->analysisLabels[0] = {{glm::vec3(0, 0, 0), "a"}, {glm::vec3(10, 20, 0), "b c"}};
    }
    getCamera()->getMatrix();
    marks->placeLabelsOnScreen(head, 0, 2);
    const QStringList parts = got.split(';');
    ASSERT_EQ(parts.size(), 7) << got.toStdString();  // "X;Y;text;" twice and the empty tail
    EXPECT_EQ(parts[2], "a");
    EXPECT_EQ(parts[5], "b c");
    marks->placeLabelsOnScreen(head, 1, 1);
    EXPECT_TRUE(got.isEmpty());
}

TEST_F(AnalysisOverlay, TwoModelsPutTheEarlierScanLeftAndRestoreTheViewport) {
    MeshOperationCls* head = boundHead();
    MeshOperationCls* other = keep(exampleHead(1.1f));
    second = other;
    loadToGpu(*other);
    current = head;
    marks->bindModel(other);
    ASSERT_FALSE(marks->dashRanges[1].empty());
    glharness::Target wide(2 * W, H);
    QOpenGLFunctions_4_5_Core* f = glharness::gl();
    for (bool earlier : {true, false}) {
        currentEarlier = earlier;
        marks->showFiveEyes(other);
        std::array<float, 4> before{};
        wide.bind();
        f->glViewportIndexedf(0, 0, 0, float(2 * W), float(H));
        const QImage image = overlayFrame(&wide, 2 * W);
        std::array<float, 4> after{};
        f->glGetFloati_v(GL_VIEWPORT, 0, after.data());
        before = {0, 0, float(2 * W), float(H)};
        EXPECT_EQ(after, before) << "viewport 0 restored";
        MeshOperationCls* left = earlier ? head : other;
        MeshOperationCls* right = earlier ? other : head;
        for (auto [m, shift] : {std::pair<MeshOperationCls*, float>{left, 0.0f}, {right, float(W)}}) {
            const auto mids = dashMidpoints(*marks, m == head ? 0 : 1, 0, 5);
            int white = 0, total = 0;
            for (const glm::vec3& p : mids) {
                const glm::vec2 px = windowPointOf(markRender::drawingMatrix(*m), p, W, H) + glm::vec2(shift, 0.0f);
                if (px.x < shift + 1 || px.x >= shift + W - 1) continue;
                ++total;
                white += whiteAt(image, px);
            }
            ASSERT_GT(total, 3);
            EXPECT_GE(white, 0.9 * total) << (m == head ? "current" : "second") << " at " << shift << ", earlier "
                                          << earlier;
        }
        image.save(artifact(QString("analysisoverlay-two-models-%1.png").arg(earlier)));
    }
    // The second model is dropped: the overlay draws the current model alone, full width.
    second = nullptr;
    const QImage alone = overlayFrame();
    int white = 0;
    const auto mids = dashMidpoints(*marks, 0, 0, 5);
    for (const glm::vec3& p : mids) white += whiteAt(alone, windowPointOf(markRender::drawingMatrix(*head), p, W, H));
    EXPECT_GE(white, 0.9 * mids.size());
    // A creator handed the current model while a second model is loaded: one model only.
    second = other;
    marks->showFiveEyes(head);
    std::array<float, 4> vp{};
    overlayFrame();
    f->glGetFloati_v(GL_VIEWPORT, 0, vp.data());
    EXPECT_EQ(vp[2], float(W));
}

TEST_F(AnalysisOverlay, ContourLinesLieOnTheCapturedSegmentsInTheBarColours) {
    resizeView(600, 600);
    auto dome = cliptest::makeHemisphere(50.0f, 60, 120);
    MeshOperationCls* m = keep(std::move(dome));
    m->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.015f));
    current = m;
    loadToGpu(*m);
    const float top = 49.737f;
    clip->setIsohypsePlane({0, 0, 1}, {0, 0, top});
    ASSERT_TRUE(clip->clipPass(nullptr, 3, m));
    streamHubs* streams = getStreamHubs();
    const int n = streams->writtenCounts[2];
    ASSERT_GT(n, 100);
    std::vector<glm::vec3> points(static_cast<size_t>(n)), levels(static_cast<size_t>(n));
    ASSERT_TRUE(streams->readStream(2, points.size() * 12, points.data()));
    ASSERT_TRUE(streams->readStream(3, levels.size() * 12, levels.data()));
    float lo = 1e9f, hi = -1e9f;
    for (const glm::vec3& v : levels) {
        lo = std::min(lo, v.x);
        hi = std::max(hi, v.x);
    }
    IsohypseDrawResult result;
    marks->setOverlay([&] { result = drawIsohypse(m); });
    const QImage image = overlayFrame();
    image.save(artifact("analysisoverlay-contours.png"));
    EXPECT_EQ(result.segments, n / 2);
    int checked = 0, matching = 0, lowest = 0, highest = 0, lowestOk = 0, highestOk = 0;
    for (int s = 0; s + 1 < n; s += 2) {
        const glm::vec3 mid = 0.5f * (points[size_t(s)] + points[size_t(s + 1)]);
        const glm::vec2 px = windowPointOf(m->modelMatrix, mid, W, H);
        const float t = (levels[size_t(s)].x - lo) / (hi - lo);
        const bool ok = colourAround(image, px, barColour(t), 20);
        // The end levels: the top ring and the outermost ring, whatever their height.
        if (levels[size_t(s)].x == lo) lowest++, lowestOk += ok;
        if (levels[size_t(s)].x == hi) highest++, highestOk += ok;
        // Near the rim the rings crowd together on the screen (less than 3 px apart below
        // 20 mm height); the other levels are checked above that.
        if (mid.z < 20.0f) continue;
        ++checked;
        matching += ok;
    }
    ASSERT_GT(checked, 50);
    EXPECT_GE(matching, 0.85 * checked) << matching << " of " << checked;
    // The end levels take the colours at 0.05 and 0.99 of the bar.
    ASSERT_GT(lowest, 0);
    ASSERT_GT(highest, 0);
    EXPECT_GE(lowestOk, 0.8 * lowest);
    EXPECT_GE(highestOk, 0.8 * highest);
    EXPECT_NE(barColour(0.0f), barColour(1.0f));

    // An overflowed capture is not drawn as complete.
    streams->generatedCounts[2] = streams->writtenCounts[2] + 2;
    testsupport::LogCapture log;
    marks->setOverlay([&] { result = drawIsohypse(m); });
    EXPECT_EQ(litPixels(overlayFrame()), 0);
    EXPECT_TRUE(result.overflowed);
    EXPECT_TRUE(log.contains("the capture overflowed"));
    streams->generatedCounts[2] = streams->writtenCounts[2];
}

TEST_F(AnalysisOverlay, GivenLevelsZeroFiveTenDrawTheBarEndsAndMiddle) {
    MeshOperationCls* grid = keep(cliptest::makeGrid(4, 1.0f, {-2, -2}));
    current = grid;
    grid->modelMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    const std::vector<glm::vec3> points = {{-40, -30, 0}, {40, -30, 0}, {-40, 0, 0}, {40, 0, 0}, {-40, 30, 0}, {40, 30, 0}};
    // Segments in a shuffled level order: 10, 0, 5.
    const std::vector<glm::vec3> raw = {{10, 0, 0}, {10, 0, 0}, {0, 0, 0}, {0, 0, 0}, {5, 0, 0}, {5, 0, 0}};
    const std::vector<glm::vec3> values = normaliseContourLevels(raw);
    marks->setOverlay([&] { drawIsohypseLines(points, values, grid); });
    const QImage image = overlayFrame();
    const float expected[] = {0.99f, 0.05f, 0.5f};
    for (int s = 0; s < 3; ++s) {
        const glm::vec2 px = windowPointOf(grid->modelMatrix, 0.5f * (points[size_t(2 * s)] + points[size_t(2 * s + 1)]), W, H);
        EXPECT_TRUE(colourAround(image, px, barColour(expected[s]), 12)) << "segment " << s;
    }
}

TEST_F(AnalysisOverlay, DispatchClearsAndInstallsByOption) {
    FaceAnalysisDisplayServices services;
    services.scene = &scene;
    services.marks = marks.get();
    services.clip = clip.get();
    services.waitLimit = std::chrono::milliseconds(2000);
    EXPECT_EQ(FaceAnalysisDisplay(services).show(1), FaceAnalysisOutcome::NoModel);  // no scan: logged, no wait
    MeshOperationCls* head = boundHead();
    (void)head;
    FaceAnalysisDisplay display(services);
    for (int option : {0, 1, 2, 3, 4, 5, 6, 9, 10}) {
        marks->clearOverlay();
        EXPECT_EQ(display.show(option), FaceAnalysisOutcome::Shown) << option;
        EXPECT_TRUE(marks->hasOverlay()) << option;
    }
    for (int option : {7, 11, -100}) {
        EXPECT_EQ(display.show(option), FaceAnalysisOutcome::Cleared) << option;
        EXPECT_FALSE(marks->hasOverlay()) << option;
    }
}
