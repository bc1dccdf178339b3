// The texture track through the program's own wiring (installProgramServices): the feature
// match hook builds the simulation's match on the render thread from two flat scans whose
// textures differ by a small turn, uploads its arrows and writes its data file; the
// tear-down hook deletes it on the render thread; the animation grows the arrows and stops
// when the match goes away.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>
#include <array>
#include <cmath>
#include <random>

#include "core/records/jsonhubs.h"
#include "app/simulation/analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/labeldelegate.h"
#include "render/scene/camera.h"
#include "app/wiring/teardownservices.h"
#include "app/simulation/texturecommandmakers.h"
#include "app/comparison/texturefeatureanimationthread.h"
#include "core/image/imgprocesscls.h"
#include "core/comparison/texturefeaturematch.h"
#include "app/main/programwiring.h"
#include "render/passes/organmesh.h"
#include "render/scene/shaderhubs.h"
#include "support/meshfixtures.h"
#include "support/scenemodeltest.h"
#include "support/scopedtable.h"
#include "support/testsupport.h"

namespace {

constexpr int kTexels = 512;
constexpr int kCells = 50;  // mm

cv::Mat blobTexture() {
    cv::Mat t(kTexels, kTexels, CV_8UC4, cv::Scalar(150, 170, 200, 255));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pos(0.0, kTexels), radius(1.5, 4.0), shade(0.0, 140.0);
    for (int k = 0; k < 3000; ++k) {
        const double s = shade(rng);
        cv::circle(t, cv::Point(int(pos(rng) * 16), int(pos(rng) * 16)), int(radius(rng) * 16),
                   cv::Scalar(s, s * 0.8, s * 0.6, 255), cv::FILLED, cv::LINE_AA, 4);
    }
    cv::GaussianBlur(t, t, cv::Size(0, 0), 0.8);
    return t;
}

void texturedPlane(MeshOperationCls& m, const cv::Mat& bgra) {
    meshfix::fillGrid(m, kCells, kCells);
    for (VertItem& v : m.verts) v.uvs[0] = glm::vec2(v.vert.x, v.vert.y) / float(kCells);
    m.uvSelectors.assign(m.faces.size(), UVSelector(1.0f, 0.0f, 0.0f, 0.0f));
    m.texture = ImgProcessCls::cvMat2QImage(bgra);
}

FeatureMatchRegion wholeTexture(const cv::Mat& bgra) {
    FeatureMatchRegion r;
    r.found = true;
    r.image = bgra;
    r.mask = cv::Mat(bgra.size(), CV_8UC1, cv::Scalar(255));
    r.rect = cv::Rect(0, 0, bgra.cols, bgra.rows);
    return r;
}

class TextureTrack : public SceneModelTest {
protected:
    void SetUp() override {
        installProgramServices();
        earlierTexture = blobTexture();
        cv::warpAffine(earlierTexture, laterTexture,
                       cv::getRotationMatrix2D(cv::Point2f(kTexels / 2.0f, kTexels / 2.0f), 3.0, 1.01),
                       earlierTexture.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
        texturedPlane(model, earlierTexture);
        texturedPlane(second, laterTexture);
        ASSERT_TRUE(dir.isValid());
        meshHooks().desktopFolder = [this] { return dir.path(); };
        ASSERT_TRUE(startScene());
        scene->setModelSource({[this] { return &model; }, [this] { return &second; }, {}});
        request.a = wholeTexture(earlierTexture);
        request.b = wholeTexture(laterTexture);
        request.side = 1;
    }
    void TearDown() override {
        tearDownServices().deleteTextureFeatureMatch();
        settle();
        SceneModelTest::TearDown();
    }
    // The program's feature match hook, run on the render thread as the command runs it.
    bool build() {
        bool ok = false;
        EXPECT_TRUE(runOnRender([&](QOpenGLFunctions_4_5_Core&) { ok = textureCommandMakers().textureFeatureMatch(request); }));
        return ok;
    }
    int arrows() {
        AnaloguePlastic* p = getAnaloguePlastic();
        std::lock_guard<std::mutex> lock(p->featureMatchMutex);
        return p->featureMatch ? p->featureMatch->size() : -1;
    }

    MeshOperationCls second;
    cv::Mat earlierTexture, laterTexture;
    QTemporaryDir dir;
    TextureFeatureMatchRequest request;
    ScopedTable<MeshHooks> savedHooks{meshHooks()};
};

}  // namespace

TEST_F(TextureTrack, WiringBuildsUploadsWritesAndTearsDownTheMatch) {
    ASSERT_TRUE(textureCommandMakers().textureFeatureMatch);
    ASSERT_TRUE(tearDownServices().deleteTextureFeatureMatch);
    ASSERT_TRUE(build());
    const int n = arrows();
    EXPECT_GT(n, 30);
    EXPECT_EQ(arrow3DOverlay().uploadedCount(), n);
    const QStringList files = QDir(dir.filePath("ORVEX")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith("_1.txt")) << files[0].toStdString();

    // A second run replaces the match (the matcher's trees are randomised: about as many arrows).
    const TextureFeatureMatch* first = getAnaloguePlastic()->featureMatch;
    ASSERT_TRUE(build());
    EXPECT_NE(getAnaloguePlastic()->featureMatch, first);
    EXPECT_NEAR(arrows(), n, 0.05 * n);
    EXPECT_EQ(arrow3DOverlay().uploadedCount(), arrows());

    tearDownServices().deleteTextureFeatureMatch();
    settle();
    EXPECT_EQ(arrows(), -1);
    EXPECT_EQ(arrow3DOverlay().uploadedCount(), 0);
}

TEST_F(TextureTrack, AnimationGrowsTheArrowsAndStopsWhenTheMatchIsDeleted) {
    ASSERT_TRUE(build());
    {
        TextureFeatureAnimationThread job;
        job.start();
        ASSERT_TRUE(job.wait(30000));
        EXPECT_NEAR(job.steps(), 100, 1);
        std::lock_guard<std::mutex> lock(getAnaloguePlastic()->featureMatchMutex);
        EXPECT_FLOAT_EQ(getAnaloguePlastic()->featureMatch->animationValue.load(), 1.0f);
    }
    TextureFeatureAnimationThread job;
    job.start();
    // Polls the job's own step count: it is deleted while it runs, once it has taken a few
    // steps (or ended, on a slow machine), within a minute.
    QElapsedTimer waited;
    waited.start();
    while (job.steps() < 5 && !job.isFinished() && waited.elapsed() < 60000) QThread::msleep(1);  // polls the job's step count
    tearDownServices().deleteTextureFeatureMatch();
    settle();
    ASSERT_TRUE(job.wait(5000));
    EXPECT_LT(job.steps(), 100);
    EXPECT_EQ(arrows(), -1);
}

TEST_F(TextureTrack, NoSecondScanNoMatch) {
    scene->setModelSource({[this] { return &model; }, [] { return nullptr; }, {}});
    EXPECT_FALSE(build());
    EXPECT_EQ(arrows(), -1);
}

// The probe: a surface point 2.0 mm from an arrow's start shows its length with two decimals
// and "mm" at (x + 25, y) and picks it; 2.01 mm hides the label and picks nothing.
TEST_F(TextureTrack, ProbeShowsTheLengthWithinTwoMillimetres) {
    ASSERT_TRUE(build());
    AnaloguePlastic* plastic = getAnaloguePlastic();
    const int k = arrows() / 2;
    glm::vec3 start;
    float length = 0.0f;
    {
        std::lock_guard<std::mutex> lock(plastic->featureMatchMutex);
        start = plastic->featureMatch->startPoints[size_t(k)];
        length = plastic->featureMatch->arrowParams[size_t(k)].y;
    }
    Camera* camera = getCamera();
    const float oldWidth = camera->width, oldHeight = camera->height;
    camera->width = 800.0f;
    camera->height = 600.0f;
    // The pick answers for the hub's current model.
    MeshOperationCls* const oldCurrent = jsonHubs::getInstance()->JSM.exchange(&model);
    FacadeServices& services = facadeServices();
    const auto realPick = services.pickPoints;
    glm::vec3 surface(0.0f);
    services.pickPoints = [&surface](const std::vector<glm::ivec2>&) {
        FacadePickAnswer a;
        a.answered = true;
        a.ids = {1.0f};
        a.points = {surface};
        return a;
    };
    struct Label { uint x, y; QString text; };
    std::vector<Label> labels;
    const auto connection = QObject::connect(getLabelDelegate(), &labelDelegate::labelConstruction,
                                             [&labels](uint x, uint y, QString t) { labels.push_back({x, y, t}); });
    struct Case { float offset; bool shown; };
    for (const Case c : {Case{2.0f, true}, Case{2.01f, false}, Case{0.0f, true}}) {
        // Off the plane along z: every other start lies further away.
        surface = start + glm::vec3(0.0f, 0.0f, c.offset);
        labels.clear();
        const float got = plastic->getNearestMatchVal(300, 200);
        ASSERT_EQ(labels.size(), 1u) << c.offset;
        if (c.shown) {
            EXPECT_FLOAT_EQ(got, length);
            EXPECT_EQ(labels[0].x, 325u);
            EXPECT_EQ(labels[0].y, 200u);
            EXPECT_EQ(labels[0].text, QString::number(double(length), 'f', 2) + "mm");
            EXPECT_EQ(plastic->featureMatch->chosenIndex.load(), k);
        } else {
            EXPECT_EQ(got, 0.0f);
            EXPECT_EQ(labels[0].text, QStringLiteral(" "));
            EXPECT_EQ(labels[0].x, 0u);
            EXPECT_EQ(plastic->featureMatch->chosenIndex.load(), -1);
        }
    }
    // No match: 0 and no label.
    tearDownServices().deleteTextureFeatureMatch();
    settle();
    labels.clear();
    EXPECT_EQ(plastic->getNearestMatchVal(300, 200), 0.0f);
    EXPECT_TRUE(labels.empty());
    QObject::disconnect(connection);
    services.pickPoints = realPick;
    jsonHubs::getInstance()->JSM = oldCurrent;
    camera->width = oldWidth;
    camera->height = oldHeight;
}

// The arrows' depth rule, in pixels: an arrow behind the surface (the depth buffer cleared
// to the nearest depth, so that every fragment fails the test) is drawn with the depth test
// off while the scan's view direction and the match's recorded one agree (cosine above
// 0.65), and hidden outside that cone; in front of everything it is drawn in any case.
TEST_F(TextureTrack, ArrowBehindTheSurfaceShowsOnlyNearTheMatchView) {
    constexpr int kSize = 160;
    Camera* camera = getCamera();
    const Camera savedCamera = *camera;
    // The default camera (earlier tests of the fixture move and size it).
    *camera = Camera();
    camera->width = float(kSize);
    camera->height = float(kSize);
    std::array<glm::vec4, 256> red{};
    red.fill(glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    const glm::vec3 view = glm::normalize(model.getViewZDir());
    // A unit vector across the view direction.
    const glm::vec3 across = glm::normalize(glm::cross(view, std::abs(view.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0)));
    struct Case { float cosine; float clearDepth; bool drawn; };
    const Case cases[] = {
        {1.0f, 0.0f, true}, {0.70f, 0.0f, true}, {0.66f, 0.0f, true}, {0.64f, 0.0f, false},
        {0.0f, 0.0f, false}, {-1.0f, 0.0f, false},
        {0.0f, 1.0f, true},  // nothing in front: drawn through the depth test
    };
    for (const Case& c : cases) {
        const glm::vec3 recorded = c.cosine * view + std::sqrt(std::max(0.0f, 1.0f - c.cosine * c.cosine)) * across;
        int lit = -1;
        ASSERT_TRUE(runOnRender([&](QOpenGLFunctions_4_5_Core& f) {
            ASSERT_TRUE(getShaderHubs()->initShaders().ok());
            GLuint fbo = 0, colour = 0, depth = 0;
            f.glGenFramebuffers(1, &fbo);
            f.glGenRenderbuffers(1, &colour);
            f.glGenRenderbuffers(1, &depth);
            f.glBindRenderbuffer(GL_RENDERBUFFER, colour);
            f.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
            f.glBindRenderbuffer(GL_RENDERBUFFER, depth);
            f.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kSize, kSize);
            f.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
            f.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
            ASSERT_EQ(f.glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
            f.glViewport(0, 0, kSize, kSize);
            f.glDisable(GL_SCISSOR_TEST);
            f.glDisable(GL_BLEND);
            f.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            f.glDepthMask(GL_TRUE);
            f.glClearColor(0, 0, 0, 1);
            f.glClearDepth(c.clearDepth);
            f.glEnable(GL_DEPTH_TEST);
            f.glDepthFunc(GL_LESS);
            f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            f.glClearDepth(1.0);
            // The overlay's GL names may come from the render thread of an earlier test (the
            // program has one for its whole life): fresh ones in this context.
            arrow3DOverlay().releaseGl();
            // One arrow at the model's origin, across the view, 0.8 long and 0.2 wide.
            ASSERT_TRUE(uploadArrow3D({glm::vec3(0.0f)}, {across}, {glm::vec3(0.2f, 0.8f, 128.0f)}));
            renderArrow3D(1, 1.0f, red, recorded, -1, model);
            std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
            f.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            lit = 0;
            for (size_t i = 0; i < pixels.size(); i += 4) lit += pixels[i] > 128 && pixels[i + 1] < 64;
            EXPECT_TRUE(f.glIsEnabled(GL_DEPTH_TEST)) << "the draw restores the depth test";
            f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            f.glDeleteFramebuffers(1, &fbo);
            f.glDeleteRenderbuffers(1, &colour);
            f.glDeleteRenderbuffers(1, &depth);
            uploadArrow3D({}, {}, {});
        }));
        if (c.drawn)
            EXPECT_GT(lit, 50) << "cosine " << c.cosine << ", depth cleared to " << c.clearDepth;
        else
            EXPECT_EQ(lit, 0) << "cosine " << c.cosine << ", depth cleared to " << c.clearDepth;
    }
    *camera = savedCamera;
}
