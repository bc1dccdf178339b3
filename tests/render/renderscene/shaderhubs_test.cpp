// The shader library on this machine's driver: every program of the table links, the GPU
// vertex record matches the CPU one byte for byte, failures are reported, and the mesh and
// pick programs draw what they promise.
#include <cstddef>

#include <QDir>
#include <QFile>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "glharness.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/shaderhubs.h"
#include "support/testsupport.h"

namespace {

// Runs its tests against one shader library, built once for the suite because linking the whole
// table per test would be repeated work. Tests of the table's own programs read that library;
// tests of failures, includes and subroutines write small sources to a temporary folder and pass
// them to the static functions of shaderHubs. The folder is a member of the fixture, so each test
// starts with an empty one. GL calls need the shared context, which SetUp() makes current before
// each test.
class ShaderLibrary : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(glharness::makeCurrent()) << "no 4.5 core context (run under xvfb-run with QT_QPA_PLATFORM=xcb)";
        library = new shaderHubs();
        // Kept for the link test, because a second initShaders() on the same context reports 0
        // linked programs and could not tell how the build went.
        result = library->initShaders();
    }
    static void TearDownTestSuite() {
        // Deleting GL programs needs their context current, so this comes before the release.
        glharness::makeCurrent();
        library->releaseShaders();
        delete library;
        library = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(glharness::makeCurrent()); }
    QOpenGLFunctions_4_5_Core* gl() { return glharness::gl(); }

    // Writes `text` to `name` in a temporary folder; returns the folder (with a slash).
    std::string writeShader(const QString& name, const QByteArray& text) {
        // The file is closed, and so flushed, when this function returns, before the caller can
        // load it. A name with a subfolder needs that folder made beforehand, since opening a file
        // creates no directories.
        QFile file(tmp.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return (tmp.path() + "/").toStdString();
    }

    static shaderHubs* library;
    static shaderHubs::InitResult result;
    QTemporaryDir tmp;
};
shaderHubs* ShaderLibrary::library = nullptr;
shaderHubs::InitResult ShaderLibrary::result;

// A vertex array with face records (ivec4, attribute 0) and a storage buffer of vertices
// at binding 0, as the mesh passes set them up.
struct MeshBuffers {
    QOpenGLFunctions_4_5_Core* f;
    GLuint vao = 0, faceBuffer = 0, vertBuffer = 0;
    GLsizei faceCount = 0;
    MeshBuffers(QOpenGLFunctions_4_5_Core* gl, const std::vector<VertItem>& verts, const std::vector<FaceItem>& faces)
        : f(gl), faceCount(static_cast<GLsizei>(faces.size())) {
        f->glGenVertexArrays(1, &vao);
        f->glBindVertexArray(vao);
        f->glGenBuffers(1, &faceBuffer);
        f->glBindBuffer(GL_ARRAY_BUFFER, faceBuffer);
        f->glBufferData(GL_ARRAY_BUFFER, faces.size() * sizeof(FaceItem), faces.data(), GL_STATIC_DRAW);
        f->glVertexAttribIPointer(0, 4, GL_INT, sizeof(FaceItem), nullptr);
        f->glEnableVertexAttribArray(0);
        f->glBindVertexArray(0);
        f->glGenBuffers(1, &vertBuffer);
        f->glBindBuffer(GL_SHADER_STORAGE_BUFFER, vertBuffer);
        f->glBufferData(GL_SHADER_STORAGE_BUFFER, verts.size() * sizeof(VertItem), verts.data(), GL_DYNAMIC_COPY);
        // This binding point is context state and not part of the vertex array. draw() does not
        // set it again, so the MeshBuffers made last supplies the vertices.
        f->glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, vertBuffer);
    }
    void draw() {
        f->glBindVertexArray(vao);
        // Sends one point per face record, so two faces make two points. The program bound by the
        // caller turns each point into a triangle by looking up its corners in the storage buffer.
        f->glDrawArrays(GL_POINTS, 0, faceCount);
        f->glBindVertexArray(0);
    }
    ~MeshBuffers() {
        f->glDeleteVertexArrays(1, &vao);
        f->glDeleteBuffers(1, &faceBuffer);
        f->glDeleteBuffers(1, &vertBuffer);
    }
};

VertItem vertexAt(float x, float y, float z) {
    VertItem v;
    v.vert = glm::vec3(x, y, z);
    v.norm = glm::vec3(0.f, 0.f, 1.f);
    // The same UV in each slot keeps the sampled position independent of which slot the face's
    // weights choose.
    for (glm::vec2& uv : v.uvs) uv = glm::vec2(0.5f);
    return v;
}

// The first three values are positions in the vertex list, and index is the id that the pick
// program writes. A negative index marks a removed face.
FaceItem face(int a, int b, int c, int index) {
    FaceItem r;
    r.a = a;
    r.b = b;
    r.c = c;
    r.index = index;
    return r;
}

}  // namespace

TEST_F(ShaderLibrary, EveryProgramOfTheTableLinks) {
    EXPECT_TRUE(result.ok()) << result.failed.size() << " programs failed, first " << (result.failed.empty() ? -1 : result.failed[0]);
    EXPECT_EQ(result.linked, static_cast<int>(shaderHubs::programTable().size()));
    std::vector<int> built;
    for (const ShaderProgramSource& s : shaderHubs::programTable()) {
        EXPECT_TRUE(library->isLinked(s.index)) << s.index << " " << s.name;
        built.push_back(s.index);
    }
    // Checks the whole slot range, not just the table: a slot that no table entry uses must still
    // hold a program object, but an unlinked one. One past the last slot must give null.
    for (int i = 0; i < shaderHubs::kProgramCount; ++i) {
        ASSERT_NE(library->program(i), nullptr) << "slot " << i;
        if (std::find(built.begin(), built.end(), i) == built.end()) EXPECT_FALSE(library->isLinked(i)) << i;
    }
    EXPECT_EQ(library->program(shaderHubs::kProgramCount), nullptr);

    // A second call on the same context builds nothing.
    EXPECT_EQ(library->initShaders().linked, 0);
}

// Asks the linked programs themselves how many values transform feedback captures and in which
// mode. Interleaved means that the captured values of a vertex lie together in one buffer, so a
// different count would change the record size.
TEST_F(ShaderLibrary, ClipProgramsDeclareTheirStreamsAndModes) {
    struct Clip {
        int index;
        GLint varyings;
        std::vector<std::string> routines;
    };
    const Clip clips[] = {
        {shaderHubs::ClipTriangle,
         7,
         {"none", "clipfc_rect", "clipfc_line", "clipfc_isohypse", "clipfc_sphere", "clipfc_ellipse",
          "clipfc_line_triangle", "clipfc_polygon", "clipfc_free", "clipfc_tube", "clipfc_cross", "clipfc_line_ray",
          "clipfc_project_segment"}},
        {shaderHubs::ClipLine,
         7,
         {"none", "clipfc_rect", "clipfc_line", "clipfc_isohypse", "clipfc_sphere", "clipfc_ellipse",
          "clipfc_line_triangle", "clipfc_polygon", "clipfc_free", "clipfc_tube", "clipfc_cross", "clipfc_line_ray",
          "clipfc_project_segment"}},
        {shaderHubs::ClipVertex, 2, {"none", "sphere", "tube", "clipfc_ptray_line"}},
    };
    for (const Clip& c : clips) {
        QOpenGLShaderProgram* p = library->program(c.index);
        ASSERT_TRUE(library->isLinked(c.index));
        GLint count = 0, mode = 0;
        gl()->glGetProgramiv(p->programId(), GL_TRANSFORM_FEEDBACK_VARYINGS, &count);
        gl()->glGetProgramiv(p->programId(), GL_TRANSFORM_FEEDBACK_BUFFER_MODE, &mode);
        EXPECT_EQ(count, c.varyings) << c.index;
        EXPECT_EQ(mode, GL_INTERLEAVED_ATTRIBS) << c.index;
        for (const std::string& r : c.routines)
            EXPECT_GE(shaderHubs::subroutineIndex(*p, GL_GEOMETRY_SHADER, r), 0) << c.index << " " << r;
        // Subroutine choices apply to the program in use, so it is bound before selecting. An
        // empty list of choices must be accepted too.
        ASSERT_TRUE(p->bind());
        EXPECT_TRUE(shaderHubs::selectSubroutines(*p, GL_GEOMETRY_SHADER, {}));
        p->release();
    }
}

// Compares the layout the driver chose for the shader's vertex array with the C++ struct. The
// buffer is filled by a plain copy of VertItem records, so a difference in offset or stride would
// make the shader read the wrong bytes.
TEST_F(ShaderLibrary, VertexRecordOffsetsReportedByTheDriverMatchTheCpuRecord) {
    const GLuint program = library->program(shaderHubs::Mesh)->programId();
    struct Member {
        const char* name;
        std::size_t offset;
    };
    const Member members[] = {
        {"verts[0].vert", offsetof(VertItem, vert)},
        {"verts[0].v_id", offsetof(VertItem, v_id)},
        {"verts[0].norm", offsetof(VertItem, norm)},
        {"verts[0].color_weight", offsetof(VertItem, color_weight)},
        {"verts[0].uvs[0]", offsetof(VertItem, uvs)},
    };
    for (const Member& m : members) {
        const GLuint index = gl()->glGetProgramResourceIndex(program, GL_BUFFER_VARIABLE, m.name);
        ASSERT_NE(index, GL_INVALID_INDEX) << m.name;
        // The order here fixes the order of the results: values[0] is the offset, values[1] the
        // distance from verts[0] to verts[1], values[2] the distance between elements of the
        // member itself.
        const GLenum props[] = {GL_OFFSET, GL_TOP_LEVEL_ARRAY_STRIDE, GL_ARRAY_STRIDE};
        GLint values[3] = {-1, -1, -1};
        gl()->glGetProgramResourceiv(program, GL_BUFFER_VARIABLE, index, 3, props, 3, nullptr, values);
        EXPECT_EQ(values[0], static_cast<GLint>(m.offset)) << m.name;
        EXPECT_EQ(values[1], static_cast<GLint>(sizeof(VertItem))) << m.name;
        // Only uvs is an array, so only it has an element stride to check. Tightly packed vec2
        // elements are 8 bytes apart, whereas std140 rules would round that up to 16.
        if (std::string(m.name).find("uvs") != std::string::npos) {
            EXPECT_EQ(values[2], static_cast<GLint>(sizeof(glm::vec2)));
        }
    }
    const GLuint block = gl()->glGetProgramResourceIndex(program, GL_SHADER_STORAGE_BLOCK, "BufferVerts");
    ASSERT_NE(block, GL_INVALID_INDEX);
    const GLenum binding = GL_BUFFER_BINDING;
    GLint value = -1;
    // Binding 0 is the point where MeshBuffers attaches its vertices.
    gl()->glGetProgramResourceiv(program, GL_SHADER_STORAGE_BLOCK, block, 1, &binding, 1, nullptr, &value);
    EXPECT_EQ(value, 0);
}

TEST_F(ShaderLibrary, CompileAndLinkFailuresAreReportedWithTheDriverLog) {
    testsupport::LogCapture capture;
    // The statement lacks its semicolon, which is the syntax error expected in the log.
    const std::string folder = writeShader("broken_v.glsl", "#version 450 core\nvoid main() { gl_Position = vec4(1.0) }\n");
    // Starts as true, so that false afterwards proves buildProgram() wrote the result.
    bool linked = true;
    std::unique_ptr<QOpenGLShaderProgram> p(
        shaderHubs::buildProgram({99, "broken", "broken_v.glsl", "", ""}, folder, &linked));
    EXPECT_FALSE(linked);
    // Cacheable stages compile when the program links: the driver's message is in the log.
    EXPECT_TRUE(capture.contains("syntax error"));

    writeShader("ok_v.glsl", "#version 450 core\nvoid main() { gl_Position = vec4(0.0); }\n");
    writeShader("needs_f.glsl",
                "#version 450 core\nin vec4 neverWritten;\nout vec4 c;\nvoid main() { c = neverWritten; }\n");
    // Both stages are valid alone. The fragment shader reads an input that the vertex shader does
    // not write, so the error can only appear when they are linked.
    p.reset(shaderHubs::buildProgram({98, "mismatch", "ok_v.glsl", "", "needs_f.glsl"}, folder, &linked));
    EXPECT_FALSE(linked);
    EXPECT_TRUE(capture.contains("failed to link"));

    writeShader("uses_missing_v.glsl", "#version 450 core\n#include \"common/absent.glsl\"\nvoid main() {}\n");
    p.reset(shaderHubs::buildProgram({95, "missing include", "uses_missing_v.glsl", "", ""}, folder, &linked));
    EXPECT_FALSE(linked);
    EXPECT_TRUE(capture.contains("common/absent.glsl not found"));

    p.reset(shaderHubs::buildProgram({97, "missing", "absent_v.glsl", "", ""}, folder, &linked));
    EXPECT_FALSE(linked);
    EXPECT_TRUE(capture.contains("not found"));
    // A failed build still returns an object, which p owns, but that object cannot be bound.
    EXPECT_FALSE(p->bind());
}

TEST_F(ShaderLibrary, IncludesAreExpandedInPlace) {
    // The folder must exist before writeShader() can create files in it.
    QDir(tmp.path()).mkpath("common");
    writeShader("common/inner.glsl", "float inner() { return 2.0; }");
    writeShader("common/outer.glsl", "#include \"common/inner.glsl\"\nfloat outer() { return inner(); }");
    const std::string folder = writeShader("top_v.glsl", "#version 450 core\n#include \"common/outer.glsl\"\nvoid main() {}\n");
    QByteArray text;
    std::string error;
    ASSERT_TRUE(shaderHubs::loadSource(folder, "top_v.glsl", &text, &error)) << error;
    EXPECT_EQ(text.toStdString(),
              "#version 450 core\n#line 1 1\n#line 1 2\nfloat inner() { return 2.0; }\n#line 2 1\n"
              "float outer() { return inner(); }\n#line 3 0\nvoid main() {}\n");
}

TEST_F(ShaderLibrary, SubroutinesAreSelectedAfterBinding) {
    // Makes one triangle that covers the target without any vertex data: ids 0, 1 and 2 give the
    // corners (-1, -1), (3, -1) and (-1, 3).
    const std::string folder = writeShader(
        "full_v.glsl",
        "#version 450 core\nvoid main() {\n"
        "  vec2 p = vec2((gl_VertexID & 1) * 4.0 - 1.0, (gl_VertexID & 2) * 2.0 - 1.0);\n"
        "  gl_Position = vec4(p, 0.0, 1.0);\n}\n");
    writeShader("paint_f.glsl",
                "#version 450 core\nsubroutine vec4 Paint();\n"
                "subroutine(Paint) vec4 paintRed() { return vec4(1.0, 0.0, 0.0, 1.0); }\n"
                "subroutine(Paint) vec4 paintGreen() { return vec4(0.0, 1.0, 0.0, 1.0); }\n"
                "subroutine uniform Paint paint;\nout vec4 c;\nvoid main() { c = paint(); }\n");
    bool linked = false;
    std::unique_ptr<QOpenGLShaderProgram> p(
        shaderHubs::buildProgram({96, "paint", "full_v.glsl", "", "paint_f.glsl"}, folder, &linked));
    ASSERT_TRUE(linked);
    EXPECT_GE(shaderHubs::subroutineIndex(*p, GL_FRAGMENT_SHADER, "paintGreen"), 0);

    glharness::Target target(8, 8);
    GLuint vao = 0;
    gl()->glGenVertexArrays(1, &vao);  // core profile: a vertex array even without attributes
    gl()->glBindVertexArray(vao);
    // The context is shared between tests, so an earlier one may have left the depth test on, and
    // this target's depth is not cleared.
    gl()->glDisable(GL_DEPTH_TEST);
    // OpenGL drops the subroutine choice whenever a program is made current, so each round binds
    // first and selects second. Going back to green after red shows that the earlier choice does
    // not stick.
    for (const char* routine : {"paintGreen", "paintRed", "paintGreen"}) {
        ASSERT_TRUE(p->bind());
        ASSERT_TRUE(shaderHubs::selectSubroutines(*p, GL_FRAGMENT_SHADER, {{"paint", routine}}));
        gl()->glDrawArrays(GL_TRIANGLES, 0, 3);
        p->release();
        const QColor expected = std::string(routine) == "paintRed" ? QColor(255, 0, 0) : QColor(0, 255, 0);
        EXPECT_EQ(target.pixel(4, 4), expected) << routine;
    }
    testsupport::LogCapture capture;
    ASSERT_TRUE(p->bind());
    // No routine has this name, so the selection must fail and the log must name it.
    EXPECT_FALSE(shaderHubs::selectSubroutines(*p, GL_FRAGMENT_SHADER, {{"paint", "paintBlue"}}));
    EXPECT_TRUE(capture.contains("paintBlue"));
    p->release();
    gl()->glBindVertexArray(0);
    gl()->glDeleteVertexArrays(1, &vao);
}

TEST_F(ShaderLibrary, PickProgramWritesFaceIdAndHeight) {
    // Two faces: face 5 covers the centre; a removed face (index -7) covers the top-left
    // corner and must leave the background there.
    const std::vector<VertItem> verts = {vertexAt(0, 0, 0),        vertexAt(-0.6f, -0.6f, 0.25f),
                                         vertexAt(0.6f, -0.6f, 0.25f), vertexAt(0.f, 0.6f, 0.25f),
                                         vertexAt(-1.f, 1.f, 0.f),  vertexAt(-0.8f, 1.f, 0.f),
                                         vertexAt(-1.f, 0.8f, 0.f)};
    // The faces refer to vertices 1 to 6; the first entry of the list belongs to no face.
    const std::vector<FaceItem> faces = {face(1, 2, 3, 5), face(4, 5, 6, -7)};
    MeshBuffers mesh(gl(), verts, faces);

    // A float format keeps ids and heights exactly as written, including negative values, which an
    // 8-bit colour would clamp to the range 0 to 1.
    QOpenGLFramebufferObject target(16, 16, QOpenGLFramebufferObject::Depth, GL_TEXTURE_2D, GL_RG32F);
    target.bind();
    gl()->glViewport(0, 0, 16, 16);
    gl()->glEnable(GL_DEPTH_TEST);
    // Red is the id channel, so -1 stands for "no face here" in the checks below.
    gl()->glClearColor(-1.f, 0.f, 0.f, 1.f);
    gl()->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    QOpenGLShaderProgram* p = library->program(shaderHubs::Pick);
    ASSERT_TRUE(p->bind());
    p->setUniformValue("camera", QMatrix4x4());
    p->setUniformValue("model", QMatrix4x4());
    p->setUniformValue("model_csys", QMatrix3x3());
    // The faces' height is measured from this point: the triangle lies at z = 0.25, and 0.25 -
    // 0.05 gives the 0.2 expected below.
    p->setUniformValue("center", QVector3D(0.f, 0.f, 0.05f));
    mesh.draw();
    p->release();

    auto read = [&](int x, int y) {
        float rg[2] = {0.f, 0.f};
        gl()->glReadPixels(x, y, 1, 1, GL_RG, GL_FLOAT, rg);
        return std::make_pair(rg[0], rg[1]);
    };
    // The centre of pixel (8, 7) is at (0.0625, -0.0625) in clip space, well inside face 5.
    const auto centre = read(8, 7);
    EXPECT_FLOAT_EQ(centre.first, 5.f);
    EXPECT_NEAR(centre.second, 0.2f, 1e-5f) << "height along the model's z axis from the centre point";
    // This pixel's centre, (-0.9375, 0.9375), lies inside the removed triangle, so it would show
    // -7 if that face were drawn. Pixel (15, 15) is outside both faces.
    EXPECT_FLOAT_EQ(read(0, 15).first, -1.f) << "removed face drawn";
    EXPECT_FLOAT_EQ(read(15, 15).first, -1.f);
    target.release();
}

TEST_F(ShaderLibrary, MeshProgramShadesTheBackFaceWithTheFacesTextureSlot) {
    // Left triangle clockwise (back face, the visible side), right one counter-clockwise
    // (front face, black). Face weights pick UV slot 0 of a magenta texture, which the
    // shader finds through the primitive id.
    const std::vector<VertItem> verts = {vertexAt(0, 0, 0),         vertexAt(-0.9f, -0.8f, 0.f),
                                         vertexAt(-0.5f, 0.8f, 0.f), vertexAt(-0.1f, -0.8f, 0.f),
                                         vertexAt(0.1f, -0.8f, 0.f), vertexAt(0.9f, -0.8f, 0.f),
                                         vertexAt(0.5f, 0.8f, 0.f)};
    const std::vector<FaceItem> faces = {face(1, 2, 3, 0), face(4, 5, 6, 1)};
    MeshBuffers mesh(gl(), verts, faces);

    // One group of four weights per face, both with the full weight on slot 0. The shader reads
    // them as RGBA texels of a buffer texture, bound below to image unit 1.
    const float weights[] = {1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f};
    GLuint weightBuffer = 0, weightTexture = 0, colourTexture = 0;
    gl()->glGenBuffers(1, &weightBuffer);
    gl()->glBindBuffer(GL_TEXTURE_BUFFER, weightBuffer);
    gl()->glBufferData(GL_TEXTURE_BUFFER, sizeof(weights), weights, GL_STATIC_DRAW);
    gl()->glGenTextures(1, &weightTexture);
    gl()->glBindTexture(GL_TEXTURE_BUFFER, weightTexture);
    gl()->glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, weightBuffer);
    gl()->glBindImageTexture(1, weightTexture, 0, GL_FALSE, 0, GL_READ_ONLY, GL_RGBA32F);
    glharness::Target target(40, 20);  // before the texture: making it binds its own texture
    const unsigned char magenta[4] = {255, 0, 255, 255};
    gl()->glActiveTexture(GL_TEXTURE0);
    gl()->glGenTextures(1, &colourTexture);
    gl()->glBindTexture(GL_TEXTURE_2D, colourTexture);
    // With a single texel, whatever UV is sampled gives magenta, so the test depends on the
    // texture being used and not on exact coordinates.
    gl()->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, magenta);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl()->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    target.bind();
    gl()->glDisable(GL_DEPTH_TEST);
    // Blue differs from both the texture's magenta and the front face's black, so the three cases
    // cannot be confused.
    gl()->glClearColor(0.f, 0.f, 1.f, 1.f);
    gl()->glClear(GL_COLOR_BUFFER_BIT);
    QOpenGLShaderProgram* p = library->program(shaderHubs::Mesh);
    ASSERT_TRUE(p->bind());
    p->setUniformValue("camera", QMatrix4x4());
    p->setUniformValue("model", QMatrix4x4());
    p->setUniformValue("inverse", QMatrix4x4());
    mesh.draw();
    p->release();

    // On the 40 x 20 target, pixel (10, 8) is at about (-0.48, -0.15), inside the left triangle,
    // and (30, 8) at about (0.53, -0.15), inside the right one. Pixel (20, 18) is at y = 0.85,
    // above both, which end at 0.8.
    EXPECT_EQ(target.pixel(10, 8), QColor(255, 0, 255)) << "back face: texture through the face's UV slot";
    EXPECT_EQ(target.pixel(30, 8), QColor(0, 0, 0)) << "front face: black";
    EXPECT_EQ(target.pixel(20, 18), QColor(0, 0, 255)) << "background untouched";

    gl()->glDeleteTextures(1, &colourTexture);
    gl()->glDeleteTextures(1, &weightTexture);
    gl()->glDeleteBuffers(1, &weightBuffer);
}
