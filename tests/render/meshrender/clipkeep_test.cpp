// The clip pass of mode none over a model without removed faces goes through the
// vertex-only program 29: it must capture exactly what the clip program 19 captures (the
// same four counts, the same stream-0 records, the same stream display), and every pass
// that is not a plain mode-none pass (a removed face, a stored shape whose mode wins, an
// owner that reads the streams) must still give program 19's answer.
#include <QImage>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderscenehooks.h"
#include "render/passes/streamhubs.h"
#include "renderfixture.h"
#include "support/testsupport.h"

namespace {

struct Capture {
    std::array<int, 4> counts{};
    std::vector<char> stream0;
    QImage picture;
};

// An owner of a mode-none pass that reads the kept faces when the pass is done.
struct ReadingOwner : ClipPassOwner {
    std::vector<char> kept;
    std::size_t bytes = 0;
    void setClipUniforms(QOpenGLShaderProgram&) override {}
    void afterClipPass() override {
        kept.resize(bytes);
        getStreamHubs()->readStream(0, bytes, kept.data());
    }
    int clipMode() const override { return 0; }
};

}  // namespace

class ClipKeepPass : public RenderFixture {
protected:
    void TearDown() override {
        if (clip) clip->keepByCopy = true;
        RenderFixture::TearDown();
    }
    // One pass over `m` (the vertex-only pass allowed or not) and what it captured.
    Capture capture(MeshOperationCls& m, bool copy, const std::function<bool()>& pass) {
        Capture c;
        clip->keepByCopy = copy;
        EXPECT_TRUE(pass());
        clip->keepByCopy = true;
        streamHubs* streams = getStreamHubs();
        c.counts = streams->writtenCounts;
        c.stream0.resize(static_cast<std::size_t>(c.counts[0]) * streamHubs::kIntRecordBytes);
        if (!c.stream0.empty()) EXPECT_TRUE(streams->readStream(0, c.stream0.size(), c.stream0.data()));
        c.picture = drawFrame();
        (void)m;
        return c;
    }
    void expectSame(const Capture& a, const Capture& b, const char* what) {
        EXPECT_EQ(a.counts, b.counts) << what;
        EXPECT_TRUE(a.stream0 == b.stream0) << what << ": stream 0 records differ";
        EXPECT_TRUE(a.picture == b.picture) << what << ": stream displays differ";
    }
};

TEST_F(ClipKeepPass, CapturesWhatTheClipProgramCaptures) {
    MeshOperationCls& m = *keep(scaledExampleHead(1.0f));
    current = &m;
    loadToGpu(m);
    ASSERT_EQ(m.removedFaceCount, 0u);
    const int faces = static_cast<int>(m.faces.size());
    auto plain = [&] { return clip->clipPass(nullptr, 0, &m); };

    const Capture copied = capture(m, true, plain);
    const Capture program19 = capture(m, false, plain);
    expectSame(copied, program19, "mode none");
    EXPECT_EQ(program19.counts[0], faces);
    EXPECT_EQ(program19.counts[1] + program19.counts[2] + program19.counts[3], 0);
    int lit = 0;
    for (int y = 0; y < copied.picture.height(); ++y)
        for (int x = 0; x < copied.picture.width(); ++x) lit += (copied.picture.pixel(x, y) & 0xffffff) != 0;
    EXPECT_GT(lit, W * H / 20) << "the display shows the captured head";
    copied.picture.mirrored().save(testsupport::artifactsDir() + "/clipkeep_example_head.png");

    // The owner reads the records of its own pass (program 19, the owner may set uniforms).
    ReadingOwner owner;
    owner.bytes = static_cast<std::size_t>(faces) * streamHubs::kIntRecordBytes;
    const Capture owned = capture(m, true, [&] { return clip->clipPass(&owner, 0, &m); });
    expectSame(owned, program19, "mode none with an owner");
    EXPECT_TRUE(owner.kept == program19.stream0);

    // A stored isohypse plane wins over the pass's mode none: contour points on stream 2.
    clip->setIsohypsePlane(glm::vec3(0, 1, 0), glm::vec3(0.0f));
    const Capture planeCopy = capture(m, true, plain);
    const Capture plane19 = capture(m, false, plain);
    clip->clearClip();
    expectSame(planeCopy, plane19, "stored isohypse plane");
    EXPECT_GT(plane19.counts[2], 0);

    // Removed faces: program 19 skips them, so the pass goes through it.
    for (int i = 0; i < faces; i += 7) m.faces[static_cast<std::size_t>(i)][3] = -1 - m.faces[static_cast<std::size_t>(i)][3];
    mesh->uploadFaces(m);
    EXPECT_EQ(m.removedFaceCount, static_cast<std::size_t>((faces + 6) / 7));
    const Capture removedCopy = capture(m, true, plain);
    const Capture removed19 = capture(m, false, plain);
    expectSame(removedCopy, removed19, "removed faces");
    EXPECT_EQ(removed19.counts[0], faces - static_cast<int>(m.removedFaceCount));
}

TEST_F(ClipKeepPass, RealHeadCapturesWhatTheClipProgramCaptures) {
    ORVEX_REQUIRE_SHARED_DATA();
    MeshOperationCls& m = *keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(m.loadMeshFromDisc(testsupport::sharedDataDir() + "/head/head_scan.obj"));
    m.setViewMode(1);
    current = &m;
    loadToGpu(m);
    auto plain = [&] { return clip->clipPass(nullptr, 0, &m); };
    const Capture copied = capture(m, true, plain);
    const Capture program19 = capture(m, false, plain);
    expectSame(copied, program19, "real head, mode none");
    EXPECT_EQ(program19.counts[0], static_cast<int>(m.faces.size()) - static_cast<int>(m.removedFaceCount));
}
