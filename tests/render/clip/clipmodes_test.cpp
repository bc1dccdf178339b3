// Every face clip mode on the GPU against the CPU reference (clipreference.h) on a 1 mm
// grid, a hemisphere of radius 50 and the example head: the same kept and selected faces
// in the same order, contour points and measures within 1e-4 (relative above 1). Vertices
// within 1e-4 of a shape's boundary are moved off it first (both copies), so the
// comparison never hinges on float rounding. One line per mode and mesh goes to
// build/test-artifacts/clip_modes.txt.
#include <QFile>
#include <QImage>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QPainter>
#include <QTextStream>
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cmath>
#include <set>
#include <sstream>

#include "clipreference.h"
#include "cliptestmeshes.h"
#include "render/scene/camera.h"
#include "render/passes/streamhubs.h"
#include "tests/render/meshrender/renderfixture.h"
#include "support/testsupport.h"

namespace {

using cliptest::TestMesh;

// The shape uniforms of program 19 from the reference's uniforms.
class UniformOwner : public ClipPassOwner {
public:
    UniformOwner(const cref::Uniforms& u, int mode) : u_(u), mode_(mode) {}
    // glUniform calls write to the program currently in use, not to the one passed in, so this has
    // to run while p is bound. Only the locations come from p. The reference works in doubles, and
    // every value is narrowed to float here.
    void setClipUniforms(QOpenGLShaderProgram& p) override {
        QOpenGLFunctions_4_5_Core* f = glharness::gl();
        auto loc = [&](const char* n) { return p.uniformLocation(n); };
        f->glUniform1i(loc("isAreaFlag"), u_.isAreaFlag);
        // The reference keeps its planes as double vectors. glUniform4fv reads 16 floats in a row
        // from the first one, hence the contiguous float copy.
        glm::vec4 planes[4];
        for (int i = 0; i < 4; ++i) planes[i] = glm::vec4(u_.rectPlane[i]);
        f->glUniform4fv(loc("rectPlane"), 4, glm::value_ptr(planes[0]));
        // The full array length goes up however short the shape is. shapes() fills the unused tail
        // with the last vertex index, so no entry is left stale.
        f->glUniform1iv(loc("line_strip"), 31, u_.line_strip);
        f->glUniform2f(loc("sphere"), float(u_.sphere.x), float(u_.sphere.y));
        f->glUniform4f(loc("ellipse"), float(u_.ellipse.x), float(u_.ellipse.y), float(u_.ellipse.z), float(u_.ellipse.w));
        f->glUniform2f(loc("line_pts_x"), float(u_.line_pts_x.x), float(u_.line_pts_x.y));
        f->glUniform2f(loc("line_pts_y"), float(u_.line_pts_y.x), float(u_.line_pts_y.y));
        f->glUniform2f(loc("line_pts_z"), float(u_.line_pts_z.x), float(u_.line_pts_z.y));
        f->glUniform1iv(loc("polygons_strip"), 16, u_.polygons_strip);
        f->glUniform1f(loc("tube_radius"), float(u_.tube_radius));
    }
    int clipMode() const override { return mode_; }

private:
    // Held by reference, so the uniforms must outlive the clip pass that calls back into this
    // object.
    const cref::Uniforms& u_;
    int mode_;
};

glm::dmat4 toD(const glm::mat4& m) { return glm::dmat4(m); }

// Widens the float positions to double without changing them and keeps the face's own index in the
// fourth component, which is what compare() prints as the face. It copies all of m.verts, so the
// anchors have to be appended before the call.
cref::Mesh refMesh(const MeshOperationCls& m) {
    cref::Mesh r;
    for (const VertItem& v : m.verts) r.p.emplace_back(v.vert);
    for (const FaceItem& f : m.faces) r.faces.emplace_back(f.a, f.b, f.c, f.index);
    return r;
}

// Tolerance 1e-4, relative for magnitudes above 1.
bool near(double gpu, double ref) { return std::abs(gpu - ref) <= 1e-4 * std::max(1.0, std::abs(ref)); }

// The members follow the capture streams 0 to 3. A face takes 16 bytes (four ints) and a point 12
// bytes (three floats), the element sizes readStreams() asks for.
struct Captured {
    std::vector<glm::ivec4> kept, selected;
    std::vector<glm::vec3> contour, measures;
};

Captured readStreams() {
    // The vectors are sized from the counts of the last pass, so this has to be called after that
    // pass and before the next one.
    streamHubs* s = getStreamHubs();
    Captured c;
    c.kept.resize(static_cast<std::size_t>(s->writtenCounts[0]));
    c.selected.resize(static_cast<std::size_t>(s->writtenCounts[1]));
    c.contour.resize(static_cast<std::size_t>(s->writtenCounts[2]));
    c.measures.resize(static_cast<std::size_t>(s->writtenCounts[3]));
    EXPECT_TRUE(s->readStream(0, c.kept.size() * 16, c.kept.data()));
    EXPECT_TRUE(s->readStream(1, c.selected.size() * 16, c.selected.data()));
    EXPECT_TRUE(s->readStream(2, c.contour.size() * 12, c.contour.data()));
    EXPECT_TRUE(s->readStream(3, c.measures.size() * 12, c.measures.data()));
    // Transform feedback goes on counting generated primitives when a buffer is full but stops
    // writing them. Unequal counts therefore mean lost output, which would otherwise show up as a
    // puzzling size difference.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->generatedCounts[i], s->writtenCounts[i]) << "stream " << i << " overflowed";
    return c;
}

// First difference between the GPU capture and the reference, or empty.
std::string compare(const Captured& g, const cref::Streams& r) {
    std::ostringstream out;
    // Faces are integers and are compared exactly, order included. The streams are checked one
    // after the other and the first that differs ends the comparison, so a wrong kept list hides
    // what the later streams would say.
    if (g.kept != r.kept) {
        out << "kept differ: gpu " << g.kept.size() << " ref " << r.kept.size();
        // If one list is merely the beginning of the other, the loop finds no differing entry and
        // the message holds the two counts alone.
        for (std::size_t i = 0; i < std::min(g.kept.size(), r.kept.size()); ++i)
            if (g.kept[i] != r.kept[i]) {
                out << " first at " << i << " (face " << g.kept[i].w << " vs " << r.kept[i].w << ")";
                break;
            }
        return out.str();
    }
    if (g.selected != r.selected) {
        out << "selected differ: gpu " << g.selected.size() << " ref " << r.selected.size();
        for (std::size_t i = 0; i < std::min(g.selected.size(), r.selected.size()); ++i)
            if (g.selected[i] != r.selected[i]) {
                out << " first at " << i << " (face " << g.selected[i].w << " vs " << r.selected[i].w << ")";
                break;
            }
        return out.str();
    }
    if (g.contour.size() != r.contour.size()) {
        out << "contour sizes: gpu " << g.contour.size() << " ref " << r.contour.size();
        return out.str();
    }
    // Points within 1e-4 (a crossing of an edge nearly parallel to its plane: within the
    // float rounding the reference gives for it).
    for (std::size_t i = 0; i < g.contour.size(); ++i) {
        bool ok = false;
        const double tol = r.contourWalks[i].tolerance;
        // A point passes when it lies within the tolerance of any candidate the reference lists
        // for it, not just of r.contour[i]. The size check above makes the index valid for both
        // lists.
        for (const glm::dvec3& c : r.contourWalks[i].candidates) ok = ok || glm::length(glm::dvec3(g.contour[i]) - c) <= tol;
        if (!ok) {
            const glm::dvec3& c = r.contour[i];
            out << "contour point " << i << ": gpu (" << g.contour[i].x << ", " << g.contour[i].y << ", "
                << g.contour[i].z << ") ref (" << c.x << ", " << c.y << ", " << c.z << ")";
            return out.str();
        }
    }
    if (g.measures.size() != r.measures.size()) {
        out << "measure sizes: gpu " << g.measures.size() << " ref " << r.measures.size();
        return out.str();
    }
    for (std::size_t i = 0; i < g.measures.size(); ++i) {
        const glm::dvec3& m = r.measures[i];
        // A NaN in the reference's y means that component is not compared. A NaN from the GPU
        // still fails, since near() is false for it. For a reference value of 250 the allowance is
        // 1e-4 * 250 = 0.025.
        const bool ok = near(g.measures[i].x, m.x) && (std::isnan(m.y) || near(g.measures[i].y, m.y)) &&
                        near(g.measures[i].z, m.z);
        if (!ok) {
            out << "measure " << i << ": gpu (" << g.measures[i].x << ", " << g.measures[i].y << ", "
                << g.measures[i].z << ") ref (" << m.x << ", " << m.y << ", " << m.z << ")";
            return out.str();
        }
    }
    return {};
}

// The report is only a record: when the file cannot be opened the line is dropped and the test
// result stays the same.
void appendLine(const std::string& line) {
    QFile file(testsupport::artifactsDir() + "/clip_modes.txt");
    if (!file.open(QIODevice::Append | QIODevice::Text)) return;
    QTextStream(&file) << QString::fromStdString(line) << "\n";
}

// The mask of mode 9 as the clip program samples it: bilinear (magnification linear, level
// 0), wrap repeat, texture row 0 = the image's row 0 (framebuffer row 0).
double sampleMask(const QImage& img, double s, double t) {
    const int w = img.width(), h = img.height();
    auto texel = [&](int i, int j) {
        // The remainder keeps the sign of the left side in C++, so one modulo is not enough: for i
        // = -1 and w = 240 it gives -1, then 239 after adding w, and the second modulo brings
        // non-negative inputs back into range.
        i = ((i % w) + w) % w;
        j = ((j % h) + h) % h;
        return qRed(img.pixel(i, j)) / 255.0;
    };
    // Texel centres lie at half positions: s = 0.5 / w gives x = 0, which is texel 0 alone with no
    // blending.
    const double x = s * w - 0.5, y = t * h - 0.5;
    // floor, not truncation, because x can be negative near the left edge: x = -0.3 gives i0 = -1
    // and fx = 0.7, so 30 % comes from the wrapped last column and 70 % from column 0.
    const int i0 = static_cast<int>(std::floor(x)), j0 = static_cast<int>(std::floor(y));
    const double fx = x - i0, fy = y - j0;
    return (1 - fx) * (1 - fy) * texel(i0, j0) + fx * (1 - fy) * texel(i0 + 1, j0) + (1 - fx) * fy * texel(i0, j0 + 1) +
           fx * fy * texel(i0 + 1, j0 + 1);
}

}  // namespace

// checkAllModes() uploads a mesh and runs checkMode() for each mode. That builds the shape with
// shapes(), runs the reference, moves vertices until none is near a boundary, runs the GPU pass on
// the same vertices and compares the streams.
class ClipModes : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        // Static, so the old report is removed once per process and the lines of all tests in the
        // run collect in one file.
        static bool truncated = false;
        if (!truncated) {
            QFile(testsupport::artifactsDir() + "/clip_modes.txt").remove();
            truncated = true;
        }
    }

    // Shapes of every mode around the mesh's centre; anchors are appended to the mesh.
    cref::Uniforms shapes(TestMesh& t, int mode) {
        MeshOperationCls& m = *t.model;
        const glm::dvec3 pc(t.centre);
        const double R = t.size;
        // The squared length of the matrix's first column. Its root is the model's scale, provided
        // the matrix scales all axes alike.
        const double s = t.matrix[0][0] * t.matrix[0][0] + t.matrix[0][1] * t.matrix[0][1] + t.matrix[0][2] * t.matrix[0][2];
        const double scale = std::sqrt(s);
        cref::Uniforms u;
        u.camera = toD(getCamera()->getMatrix());
        u.model = toD(t.matrix);
        u.rt = toD(rt_);
        u.world_csys = glm::dmat3(getCamera()->getWorldCsys());
        u.model_csys = glm::dmat3(m.model_csys);
        // dx and dy are fractions of the mesh size, measured from its centre. The result is the
        // index of the appended vertex, which is how the shapes refer to their points.
        auto anchorAt = [&](double dx, double dy) {
            return cliptest::addAnchor(m, t.surface(float(pc.x + dx * R), float(pc.y + dy * R)));
        };
        // The mesh centre after the rt transform, the space in which the shapes of modes 1, 11 and
        // 14 are placed.
        const glm::dvec3 q = glm::dvec3(u.rt * glm::dvec4(pc, 1.0));
        switch (mode) {
        case 1: {
            const glm::dvec3 n0 = glm::normalize(glm::dvec3(1, 0.1, 0.05)), n2 = glm::normalize(glm::dvec3(-0.08, 1, 0.03));
            const glm::dvec3 ns[4] = {n0, -n0, n2, -n2};
            const double hs[4] = {0.31 * R, 0.29 * R, 0.23 * R, 0.21 * R};
            // Each plane's value is -h at the centre and reaches zero at distance h along its
            // normal. The opposed pairs thus enclose bands 0.31 R + 0.29 R = 0.60 R and 0.44 R
            // wide.
            for (int i = 0; i < 4; ++i) u.rectPlane[i] = glm::dvec4(ns[i], -glm::dot(ns[i], q) - hs[i]);
            break;
        }
        case 2: {
            if (zigzag_) {
                // Six segments back and forth over the same faces near the centre: each of them
                // is crossed by every segment (two points each, 14 points with the measure and
                // the kept face); the strip ends there (a repeated point).
                const double half = 0.7 / R, step = 0.043 / R, dx = 0.37 / R, dy = 0.29 / R;
                int ids[7];
                // anchorAt() multiplies by R, so the divisions above make these fixed mesh units:
                // x alternates between 0.33 below and 1.07 above the centre while y climbs by
                // 0.043 per point.
                for (int i = 0; i < 7; ++i) ids[i] = anchorAt(dx + (i % 2 ? half : -half), dy + step * i);
                for (int i = 0; i < 31; ++i) u.line_strip[i] = ids[std::min(i, 6)];
                break;
            }
            const int ids[4] = {anchorAt(-0.5, -0.3), anchorAt(-0.1, 0.2), anchorAt(0.4, 0.1), anchorAt(0.45, -0.35)};
            for (int i = 0; i < 31; ++i) u.line_strip[i] = ids[std::min(i, 3)];
            break;
        }
        case 4:
            // The first component is a vertex index, not a coordinate. It reaches the shader as a
            // float, which holds whole numbers exactly up to 16777216.
            u.sphere = glm::dvec2(cliptest::addAnchor(m, glm::vec3(pc)), 0.2713 * R);
            break;
        case 5:
            // The size includes the matrix scale here, unlike the sphere's radius in mode 4, which
            // is in the mesh's own units.
            u.ellipse = glm::dvec4(cliptest::addAnchor(m, glm::vec3(pc)), 1.3, 0.8, 0.2317 * R * scale);
            break;
        case 7:
        case 13: {
            const glm::dvec3 w = glm::dvec3(u.model * glm::dvec4(pc, 1.0));
            // The end points are given in world space, so the offsets carry the model's scale to
            // keep the same proportion to the mesh.
            const glm::dvec3 a = w + scale * R * glm::dvec3(-0.41, -0.27, 0.0), b = w + scale * R * glm::dvec3(0.37, 0.19, 0.0);
            u.line_pts_x = {a.x, b.x};
            u.line_pts_y = {a.y, b.y};
            u.line_pts_z = {a.z, b.z};
            break;
        }
        case 8: {
            int ids[5];
            for (int i = 0; i < 5; ++i) {
                const double th = glm::radians(10.0 + 72.0 * i);
                ids[i] = anchorAt(0.3 * std::cos(th), 0.3 * std::sin(th));
            }
            for (int i = 0; i < 16; ++i) u.polygons_strip[i] = ids[std::min(i, 4)];
            break;
        }
        case 10: {
            const int ids[3] = {anchorAt(-0.3, -0.1), anchorAt(0.05, 0.12), anchorAt(0.3, -0.05)};
            for (int i = 0; i < 31; ++i) u.line_strip[i] = ids[std::min(i, 2)];
            u.tube_radius = 0.0917 * R;
            break;
        }
        case 3: {
            const glm::dvec3 n = glm::normalize(glm::dvec3(0.1, -0.2, 1.0));
            const glm::dvec3 p = pc + glm::dvec3(0, 0, 0.0123 * R);
            clip->setIsohypsePlane(glm::vec3(n), glm::vec3(p));
            // The plane is read back from the clip object rather than computed again, so the
            // reference uses the very floats the GPU gets. Modes 11, 14 and 16 do the same.
            u.isohypse_norm = glm::dvec4(clip->shape().clipPlane);
            break;
        }
        case 11: {
            const glm::dvec3 n = glm::normalize(glm::dvec3(0.3, 1.0, 0.2));
            clip->setCrossPlane(glm::vec3(n), glm::vec3(q + glm::dvec3(0.011 * R, 0, 0)));
            u.isohypse_norm = glm::dvec4(clip->shape().clipPlane);
            break;
        }
        case 14: {
            clip->setRayLine(glm::vec3(q + glm::dvec3(0.013 * R, -0.021 * R, 2 * R)),
                             glm::vec3(glm::normalize(glm::dvec3(0.01, -0.02, -1.0))));
            const ClipShape sh = clip->shape();
            u.rayLine_pts[0] = glm::dvec3(sh.rayPoints[0]);
            u.rayLine_pts[1] = glm::dvec3(sh.rayPoints[1]);
            break;
        }
        case 16: {
            clip->setSegmentProject(glm::vec3(glm::normalize(glm::dvec3(1, 0.2, 0.1))),
                                    glm::vec3(pc + R * glm::dvec3(0.01, -0.3, 0)),
                                    glm::vec3(pc + R * glm::dvec3(0.02, 0.35, 0.05)));
            const ClipShape sh = clip->shape();
            for (int i = 0; i < 3; ++i) u.segmentProject_pts[i] = glm::dvec3(sh.linePoints[static_cast<std::size_t>(i)]);
            break;
        }
        default:
            break;
        }
        // The clip object lives through all modes of a test, so a shape set by an earlier mode
        // would still be there. The four modes excluded here have just set their own, and clearing
        // would wipe it.
        if (mode != 3 && mode != 11 && mode != 14 && mode != 16) clip->clearClip();
        return u;
    }

    // One mode on one mesh: reference, GPU pass, comparison, report line.
    void checkMode(TestMesh& t, int mode) {
        MeshOperationCls& m = *t.model;
        const std::vector<VertItem> original = m.verts;
        // Taken before shapes() appends the anchors: an index below this count belongs to the
        // mesh, one at or above it is an anchor and must not be moved, as that would change the
        // shape itself.
        const std::size_t faceVertices = m.verts.size();
        cref::Uniforms u = shapes(t, mode);
        QImage mask;
        if (mode == 9) {
            const glm::vec4 c = getCamera()->getMatrix() * t.matrix * glm::vec4(t.centre, 1.0f);
            // Maps -1..1 to pixels, so 0.5 lands at 0.75 W. y is not flipped, because row 0 of the
            // mask is framebuffer row 0.
            const QPointF centre((c.x / c.w * 0.5 + 0.5) * W, (c.y / c.w * 0.5 + 0.5) * H);
            mask = QImage(W, H, QImage::Format_RGB32);
            mask.fill(Qt::black);
            QPainter painter(&mask);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            painter.drawEllipse(centre, 0.21 * W, 0.16 * H);
            painter.end();
            u.mask = [mask](double s, double tt) { return sampleMask(mask, s, tt); };
        }
        // Move vertices off the shape boundaries (anchors stay).
        cref::Mesh rm = refMesh(m);
        cref::Streams ref;
        int moves = 0;
        // Moving a vertex off one boundary can bring it near another, so the reference runs again
        // after each round of moves until no mesh vertex is near.
        for (int round = 0; round < 12; ++round) {
            ref = cref::run(mode, rm, u);
            std::vector<int> movable;
            for (int v : ref.nearVertices)
                if (static_cast<std::size_t>(v) < faceVertices && v > 0) movable.push_back(v);
            if (movable.empty()) break;
            // The step grows with the round: 0.002, 0.004, 0.006 and so on, ten times that for the
            // mask. The direction below changes too, so a vertex that slid along a boundary in one
            // round can leave it in the next.
            const double step = (mode == 9 ? 2e-2 : 2e-3) * (round + 1);
            for (int v : movable) {
                glm::dvec3& p = rm.p[static_cast<std::size_t>(v)];
                p += step * glm::normalize(glm::dvec3(std::cos(1.3 * round + 0.2), std::sin(1.7 * round + 0.5),
                                                      std::cos(0.9 * round + 1.1)));
                m.verts[static_cast<std::size_t>(v)].vert = glm::vec3(p);
                p = glm::dvec3(m.verts[static_cast<std::size_t>(v)].vert);  // the float the GPU gets
                ++moves;
            }
        }
        // If all twelve rounds were used up, ref dates from before the last moves. Its near list
        // is then not empty and the check fails, so past this point ref always belongs to the
        // vertices as they now are.
        bool clear = true;
        for (int v : ref.nearVertices) clear = clear && !(static_cast<std::size_t>(v) < faceVertices && v > 0);
        ASSERT_TRUE(clear) << t.name << " mode " << mode << ": vertices stay near a shape boundary";

        // GPU: upload the (moved) vertices and anchors, run the pass.
        m.modelMatrix = t.matrix;
        m.rtModel = rt_;
        // Bound anew for each mode, because each has its own anchors and moved vertices.
        mesh->bindModel(&m);
        clip->bindModel(&m);
        // The mask mode takes its shape from a texture and has its own pass. The others get theirs
        // through the uniforms, and both leave their output in the same four streams.
        if (mode == 9)
            ASSERT_TRUE(getStreamHubs()->runTexturePassByFeedback(mask, &m));
        else {
            UniformOwner owner(u, mode);
            ASSERT_TRUE(clip->clipPass(&owner, mode, &m));
        }
        const Captured g = readStreams();
        const std::string diff = compare(g, ref);
        std::ostringstream line;
        line << "mode " << mode << " match=" << (diff.empty() ? 1 : 0) << " kept=" << g.kept.size()
             << " selected=" << g.selected.size() << " contour=" << g.contour.size() << " measures=" << g.measures.size()
             << " mesh=" << t.name << " moved=" << moves;
        // Written before the expectations, so a mode that fails has its line in the report too.
        appendLine(line.str());
        EXPECT_TRUE(diff.empty()) << t.name << " mode " << mode << ": " << diff;
        // Each mode must do something on each mesh, or the comparison proves little.
        if (mode != 0)
            EXPECT_GT(g.selected.size() + g.contour.size() + g.measures.size(), 0u) << t.name << " mode " << mode;
        // The next mode then appends its anchors from the same index again and starts from unmoved
        // vertices.
        m.verts = original;  // anchors and moves removed
    }

    void checkAllModes(TestMesh t, std::initializer_list<int> modes = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 16}) {
        current = t.model.get();
        mesh->genModelBuffers(*t.model);
        for (int mode : modes) checkMode(t, mode);
        meshRender::releaseModelBuffers(*t.model);
        // The mesh was passed by value and its model ends with this call, so the fixture must not
        // keep pointing at it. The GPU buffers are released first, while the model still exists.
        current = nullptr;
    }

    bool zigzag_ = false;  // mode 2: a strip that crosses the same faces with all its segments

    // The rotation applies first and the shift second: (10, 0, 0) turns to about (9.99, 0.52, 0)
    // and ends at (11.49, -1.73, 0.75).
    glm::mat4 rt_ = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1.5f, -2.25f, 0.75f)), glm::radians(3.0f),
                                glm::vec3(0, 0, 1));
};

TEST_F(ClipModes, GridMatchesTheReference) { checkAllModes(cliptest::gridMesh()); }
TEST_F(ClipModes, HemisphereMatchesTheReference) { checkAllModes(cliptest::hemisphereMesh()); }
TEST_F(ClipModes, ExampleHeadMatchesTheReference) { checkAllModes(cliptest::exampleHeadMesh()); }

// A face of the line cut can emit two points for each of the strip's segments (up to 30),
// more than a face of any other mode: none of them may be lost.
TEST_F(ClipModes, ALineStripThatCrossesTheSameFacesSixTimesMatchesTheReference) {
    // Has to be set before the check, since shapes() reads it. Each test gets a fresh fixture
    // object, so the other tests keep the plain strip.
    zigzag_ = true;
    checkAllModes(cliptest::gridMesh(), {2});
}
