// The example head and the real head scan drawn textured in the front view: the pixels at
// the projected landmarks show the scan's own texels; picking a landmark's pixel returns
// that landmark.
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "core/io/examplemodel.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "renderfixture.h"
#include "support/testsupport.h"

using namespace std::chrono_literals;

namespace {

// A landmark as a point of a face: model-space position and texture coordinate.
struct SurfacePoint {
    glm::vec3 position{0.0f};
    glm::vec2 uv{0.0f};
};

// Blends the three corners with barycentric weights, which must add up to 1. The face number
// counts the placeholder at index 0, so numbers from a 0-based file need 1 added first.
SurfacePoint onFace(const MeshOperationCls& m, int face, const glm::vec3& weights) {
    const FaceItem& f = m.faces[static_cast<std::size_t>(face)];
    // Each face chooses which of its vertices' texture slots applies, so the slot must come from
    // the selector of this same face.
    const int slot = selectedUVSlot(m.uvSelectors[static_cast<std::size_t>(face)]);
    SurfacePoint s;
    for (int k = 0; k < 3; ++k) {
        // A corner number can be negative; its magnitude is the vertex index.
        const VertItem& v = m.verts[static_cast<std::size_t>(std::abs(f[k]))];
        s.position += weights[k] * v.vert;
        s.uv += weights[k] * v.uvs[slot];
    }
    return s;
}

// landmarks.csv: index,vertex,face,b0,b1,b2,x,y,z (0-based vertex and face in file order).
struct CsvLandmark {
    // Vertex and face stay 0-based as in the file; the code that uses them adds 1 to step over the
    // model's placeholder entries.
    int vertex = 0;
    int face = 0;
    glm::vec3 weights{0.0f};
};
// Returns an empty list when the file cannot be opened, which the caller catches by checking the
// row count.
std::vector<CsvLandmark> readLandmarkCsv(const QString& path) {
    std::vector<CsvLandmark> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return out;
    QTextStream in(&file);
    // The first line holds the column names.
    in.readLine();
    while (!in.atEnd()) {
        const QStringList f = in.readLine().split(',');
        // Passes over blank or short rows, so the field accesses below stay in range.
        if (f.size() < 9) continue;
        // The index column is not kept: a landmark's number is its position in the list, so the
        // rows have to be in landmark order.
        out.push_back({f[1].toInt(), f[2].toInt(), glm::vec3(f[3].toFloat(), f[4].toFloat(), f[5].toFloat())});
    }
    return out;
}

QPoint pixelOf(const MeshOperationCls& m, const glm::vec3& p, int w, int h) {
    return framebufferPixelOf(m.modelMatrix, p, w, h);
}

// The rendered colour lies within the range of the texels around uv (a few texels either
// way, for filtering and the pixel's footprint), give or take `slack`.
::testing::AssertionResult showsTexels(const QColor& pixel, const QImage& texture, const glm::vec2& uv, int radius,
                                       int slack) {
    // The v coordinate counts down from the top row of the image, so it is not flipped. On a 1000
    // × 800 image, uv (0.5, 0.25) with radius 4 covers columns 496..504 and rows 196..204.
    const int cx = static_cast<int>(uv.x * texture.width()), cy = static_cast<int>(uv.y * texture.height());
    // Starting from the inverted range lets the first texel set both ends. If the window misses
    // the image altogether, the range stays inverted and, with a small slack, every pixel fails.
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (int y = std::max(0, cy - radius); y <= std::min(texture.height() - 1, cy + radius); ++y)
        for (int x = std::max(0, cx - radius); x <= std::min(texture.width() - 1, cx + radius); ++x) {
            const QColor t = texture.pixelColor(x, y);
            const int c[3] = {t.red(), t.green(), t.blue()};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
    const int p[3] = {pixel.red(), pixel.green(), pixel.blue()};
    // Each channel is held to its own range, so the colour need not match any single texel.
    for (int k = 0; k < 3; ++k)
        if (p[k] < lo[k] - slack || p[k] > hi[k] + slack)
            return ::testing::AssertionFailure()
                   << "pixel (" << p[0] << ", " << p[1] << ", " << p[2] << ") outside the texels (" << lo[0] << ".."
                   << hi[0] << ", " << lo[1] << ".." << hi[1] << ", " << lo[2] << ".." << hi[2] << ") at uv (" << uv.x
                   << ", " << uv.y << ")";
    // Dark texels would let the black background pass the range check, so a nearly black pixel is
    // refused in any case.
    if (p[0] + p[1] + p[2] < 60) return ::testing::AssertionFailure() << "background-dark pixel";
    return ::testing::AssertionSuccess();
}

}  // namespace

class HeadScanView : public RenderFixture {
protected:
    // The size is set before the base set-up runs, so that the view is built at 800 × 800.
    void SetUp() override {
        W = 800;
        H = 800;
        RenderFixture::SetUp();
    }
    // Draws `model` in the front view (lighting off, texture on) and saves the picture.
    QImage drawFront(MeshOperationCls& model, const QString& name) {
        current = &model;
        loadToGpu(model);
        mesh->viewOptions = MeshViewOptions{};
        // The landmarks are projected later with this camera, so it must not change between
        // drawing the frame and checking it.
        resetCameraTo(W, H);
        const QImage frame = drawFrame();
        frame.mirrored().save(testsupport::artifactsDir() + "/" + name);
        return frame;
    }
    void expectLandmarksTextured(const QImage& frame, const MeshOperationCls& model,
                                 const std::vector<std::pair<int, SurfacePoint>>& landmarks) {
        for (const auto& [index, s] : landmarks) {
            const QPoint p = pixelOf(model, s.position, W, H);
            // Stops at the first landmark outside the frame, because reading its pixel would be
            // out of range.
            ASSERT_TRUE(p.x() >= 0 && p.x() < W && p.y() >= 0 && p.y() < H) << "landmark " << index << " off the view";
            EXPECT_TRUE(showsTexels(frame.pixelColor(p.x(), p.y()), model.texture, s.uv, 4, 12)) << "landmark " << index;
        }
        EXPECT_TRUE(colourNear(frame.pixelColor(2, 2), Qt::black, 0)) << "background";
    }
};

TEST_F(HeadScanView, ExampleHeadRendersTexturedInTheFrontView) {
    // The folder and its files are deleted when this goes out of scope, so the model and the
    // texture are read within the test.
    QTemporaryDir folder;
    QString error;
    ASSERT_TRUE(writeExampleModel(folder.path(), &error)) << error.toStdString();
    MeshOperationCls& head = *keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(head.loadDtStream(folder.filePath("example.kiq").toLocal8Bit().toStdString()));
    head.texture = QImage(folder.filePath("example.jpg"));
    ASSERT_FALSE(head.texture.isNull());
    head.setViewMode(1);

    const QImage frame = drawFront(head, "meshrender_example_head_front.png");
    std::vector<std::pair<int, SurfacePoint>> landmarks;
    for (int k : {36, 45, 30}) {
        // The stored pair belongs to the third and second corners, in that order, so the two are
        // swapped when the weights are built: u = 0.2, v = 0.3 gives (0.5, 0.3, 0.2).
        const glm::vec2 w = head.fmiUV[k];  // P0 + u (P2 - P0) + v (P1 - P0)
        landmarks.emplace_back(k, onFace(head, head.fmiFace[k], glm::vec3(1.0f - w.x - w.y, w.y, w.x)));
    }
    expectLandmarksTextured(frame, head, landmarks);
    meshRender::releaseModelBuffers(head);
}

TEST_F(HeadScanView, RealHeadScanRendersTexturedAndPicksItsNoseLandmark) {
    ORVEX_REQUIRE_SHARED_DATA();
    const QString dir = testsupport::sharedDataDir() + "/head/";
    const std::vector<CsvLandmark> csv = readLandmarkCsv(dir + "landmarks_scan.csv");
    // Checked before the rows are used, since the code below indexes them by landmark number.
    ASSERT_EQ(csv.size(), 70u);
    MeshOperationCls& head = *keep(std::make_unique<MeshOperationCls>());
    ASSERT_TRUE(head.loadMeshFromDisc(dir + "head_scan.obj"));
    ASSERT_FALSE(head.texture.isNull());
    // The scan's landmarks on their vertices, then the face frame and the front view.
    head.fmi.assign(kFmiCount, 0);
    // Vertex 0 of the file is vertex 1 of the model, behind the placeholder.
    for (int k = 0; k < kFmiCount; ++k) head.fmi[k] = csv[k].vertex + 1;
    // The face-based landmark data is emptied so that nothing from an earlier placement remains
    // beside the new vertex numbers when the mesh data is updated.
    head.fmiFace.clear();
    head.fmiUV.clear();
    head.fmiCoords.clear();
    head.updateMeshData(true);
    head.setViewMode(1);

    const QImage frame = drawFront(head, "meshrender_head_scan_front.png");
    std::vector<std::pair<int, SurfacePoint>> landmarks;
    // The same shift by one as for the vertices; the example head's own face numbers need none.
    for (int k : {36, 45, 30}) landmarks.emplace_back(k, onFace(head, csv[k].face + 1, csv[k].weights));
    expectLandmarksTextured(frame, head, landmarks);

    // Pick the pixel of landmark 30 in the mirrored view (y from the top).
    const SurfacePoint nose = landmarks[2].second;
    const QPoint p = pixelOf(head, nose.position, W, H);
    pick->setFlipY(true);
    // The projected row counts from the bottom and the flipped pick from the top, so with H = 800
    // row 0 becomes 799.
    const uint64_t ticket = pick->postRequest({{p.x(), H - 1 - p.y(), 1}});
    // The request only waits in the queue until servePick runs, and the target is bound first so
    // that the pick works on the frame just drawn.
    target->bind();
    pick->servePick();
    // No waiting time is needed, because the request has already been served on this same thread.
    const std::optional<PickResult> r = pick->takeAnswer(ticket, 0ms);
    ASSERT_TRUE(r && r->ok);
    // Id 0 is the placeholder, so a real hit starts at 1.
    EXPECT_GE(r->ids[0], 1.0f);
    EXPECT_LT(glm::distance(r->points[0], nose.position), 2.0f) << "mm from landmark 30";
    meshRender::releaseModelBuffers(head);
}
