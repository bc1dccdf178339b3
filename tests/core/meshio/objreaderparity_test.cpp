// The OBJ geometry reader against tinyobjloader's own parse of the same text: positions,
// texture coordinates and triangles (polygons split into fans) must be the same bits, for
// plain files, for every number and corner form, for relative indices, for line endings,
// and for the lines the reader hands over to the full parser (lines, points, weights).
#include <gtest/gtest.h>

#include <tiny_obj_loader.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "core/io/meshgeometryreaders.h"
#include "support/testsupport.h"

#include <QFile>

namespace {

// tinyobjloader's parse turned into the reader's result (fans (0, k, k+1), texture corners
// -1 where absent, no texture corners when the file has none).
ImportedGeometry reference(const std::string& text) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    std::istringstream in(text);
    // A null material reader means mtllib lines load nothing, and the first false keeps polygons
    // whole so the loop below does the fan split itself. EXPECT is used because the fatal ASSERT
    // macros cannot be used in a function that returns a value.
    EXPECT_TRUE(tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, nullptr, false, false)) << err;
    ImportedGeometry g;
    for (std::size_t i = 0; i + 2 < attrib.vertices.size(); i += 3)
        g.positions.emplace_back(attrib.vertices[i], attrib.vertices[i + 1], attrib.vertices[i + 2]);
    for (std::size_t i = 0; i + 1 < attrib.texcoords.size(); i += 2)
        g.texcoords.emplace_back(attrib.texcoords[i], attrib.texcoords[i + 1]);
    bool any = false;
    for (const auto& s : shapes) {
        // Start of the current face in the shape's flat index list. It restarts at 0 for each
        // shape because every shape carries its own list.
        std::size_t offset = 0;
        for (const unsigned int n : s.mesh.num_face_vertices) {
            const auto& idx = s.mesh.indices;
            // Corner 0 is shared by all triangles of the face: a quad (n = 4) runs k = 1, 2 and
            // gives (0, 1, 2) and (0, 2, 3), while n below 3 gives none.
            for (unsigned int k = 1; k + 1 < n; ++k) {
                g.triangles.push_back({idx[offset].vertex_index, idx[offset + k].vertex_index,
                                       idx[offset + k + 1].vertex_index});
                // Pushed together with the vertex triple, so entry t of both lists describes the
                // same triangle.
                g.triangleTexcoords.push_back({idx[offset].texcoord_index, idx[offset + k].texcoord_index,
                                               idx[offset + k + 1].texcoord_index});
            }
            for (unsigned int k = 0; k < n; ++k) any = any || idx[offset + k].texcoord_index >= 0;
            offset += n;
        }
    }
    // Decided over the whole file: one textured corner anywhere keeps the full list, with -1 at
    // untextured corners, and without one the list must be empty to match the reader.
    if (!any) g.triangleTexcoords.clear();
    return g;
}

void expectSameBits(const ImportedGeometry& got, const ImportedGeometry& want, const std::string& what) {
    // Sizes are compared fatally first, since the loops below index `want` by the size of `got`.
    ASSERT_EQ(got.positions.size(), want.positions.size()) << what;
    ASSERT_EQ(got.texcoords.size(), want.texcoords.size()) << what;
    ASSERT_EQ(got.triangles, want.triangles) << what;
    ASSERT_EQ(got.triangleTexcoords, want.triangleTexcoords) << what;
    // Bytes are compared instead of values because == treats 0.0 and -0.0 as equal and would hide
    // a lost sign.
    for (std::size_t i = 0; i < got.positions.size(); ++i)
        ASSERT_EQ(std::memcmp(&got.positions[i], &want.positions[i], sizeof(glm::vec3)), 0)
            << what << ": vertex " << i << " " << got.positions[i].x << " " << want.positions[i].x;
    for (std::size_t i = 0; i < got.texcoords.size(); ++i)
        ASSERT_EQ(std::memcmp(&got.texcoords[i], &want.texcoords[i], sizeof(glm::vec2)), 0) << what << ": vt " << i;
}

void expectParity(const std::string& text, const std::string& what) {
    ImportedGeometry got;
    std::string error;
    ASSERT_TRUE(parseObjGeometry(text, got, error)) << what << ": " << error;
    expectSameBits(got, reference(text), what);
}

}  // namespace

// Each case must be accepted by both parsers. An ASSERT that fails inside the helper returns only
// from the helper, so the remaining cases still run.
TEST(ObjReaderParity, FormsOfNumbersCornersAndLines) {
    // Four vertices and no face. The final newline matters, as the cases append their own lines
    // directly.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    // Relative indices count back from the vertices read so far: with four read, -4 -3 -2 means 1
    // 2 3, and after "v 5 5 5" the corners -1 -2 -3 mean 5 4 3. In "normal corners" a face uses
    // texture coordinate 1 before its vt line, so such a range can only be judged once the whole
    // text is read.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"plain triangles", tri + "f 1 2 3\nf 2 4 3\n"},
        {"signs, leading dots, trailing dots", "v -.5 +1. 0.\nv +.25 -0 -0.0\nv 1 2 3\nf 1 2 3\n"},
        {"long fractions", "v 0.123456789012345 1.00000000000000011 -7.9999999999999999\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"exponents", "v 1e5 -2.5E-3 3e+0\nv 1.7e38 4e-45 1e-320\nv .5e1 -.5e-1 12345678901234567890\nf 1 2 3\n"},
        {"many integer digits", "v 98765432109876543210 0.1 0.2\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
        {"vertex colours and w", "v 0 0 0 1 0.5 0.25\nv 1 0 0 1\nv 0 1 0 x\nf 1 2 3\n"},
        {"tabs and spaces", "v\t0  0\t 0\n  v 1 0 0 \n\tv 0 1 0\nf\t1 \t2  3 \n"},
        {"CRLF", "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nf 1 2 3\r\n"},
        {"lone CR", "v 0 0 0\rv 1 0 0\rv 0 1 0\rf 1 2 3"},
        {"no final newline", tri + "f 1 2 3"},
        {"quads and polygons", tri + "v 2 2 0\nf 1 2 4 3\nf 1 2 5 4 3\n"},
        {"relative indices", tri + "f -4 -3 -2\nv 5 5 5\nf -1 -2 -3\n"},
        {"texture corners", tri + "vt 0 0\nvt 1 0\nvt 0 1\nvt 0.5\nvt 0.25 #\nf 1/1 2/2 3/3\nf 2/-1 4/-2 3/4\n"},
        {"normal corners", tri + "vn 0 0 1\nf 1//1 2//1 3//1\nf 1/1/1 2/1/1 3/1/1\nvt 0.5 0.5\nf 2/1/-1 4/1/1 3/1/1\n"},
        {"mixed textured and untextured faces", tri + "vt 0 0\nf 1 2 3\nf 2/1 4/1 3/1\n"},
        {"comments, groups, materials, smoothing", "# head\nmtllib a.mtl\no body\ng part\nusemtl skin\ns off\n" + tri +
                                                       "s 1\nf 1 2 3\ng other\nusemtl other\nf 2 4 3\n#end\n"},
        {"unknown lines", tri + "vp 0.5\ncstype bezier\nf 1 2 3\n"},
        {"blank lines and one-letter lines", "\n\nv\nf\n" + tri + "\n \t\nf 1 2 3\n"},
        // Handed over to the full parser.
        {"line element", tri + "l 1 2\nf 1 2 3\n"},
        {"point element", tri + "p 1\nf 1 2 3\n"},
        {"skin weights", tri + "vw 0 0 0.5 1 0.5\nf 1 2 3\n"},
    };
    for (const auto& c : cases) expectParity(c.text, c.name);
}

// Random numbers of every form the check lets through, many times over.
TEST(ObjReaderParity, RandomNumbers) {
    // The fixed seed makes a failure repeatable with the same build. The order in which function
    // arguments draw from the generator is left to the compiler, so another one may produce
    // different text.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> digits(0, 12), kind(0, 5), expo(-30, 30);
    std::uniform_real_distribution<double> value(-1000.0, 1000.0);
    auto number = [&] {
        char buf[64];
        switch (kind(rng)) {
            case 0: std::snprintf(buf, sizeof buf, "%.*f", digits(rng), value(rng)); break;
            case 1: std::snprintf(buf, sizeof buf, "%.*e", digits(rng), value(rng)); break;
            // The magnitude stays below 1000 * 10^30 = 1e33, well inside float range; an overflow
            // to infinity would make the reader refuse the whole text.
            case 2: std::snprintf(buf, sizeof buf, "%.17g", value(rng) * std::pow(10.0, expo(rng))); break;
            case 3: std::snprintf(buf, sizeof buf, "%.9f", value(rng) / 1000.0); break;
            // The cast truncates toward zero, giving integers without a point or exponent.
            case 4: std::snprintf(buf, sizeof buf, "%d", int(value(rng))); break;
            default: std::snprintf(buf, sizeof buf, "%.6f", value(rng)); break;
        }
        return std::string(buf);
    };
    std::string text;
    // Shared by the v and vt counts, so one index range 1..n is valid for both.
    const int n = 20000;
    for (int i = 0; i < n; ++i) text += "v " + number() + ' ' + number() + ' ' + number() + '\n';
    for (int i = 0; i < n; ++i) text += "vt " + number() + ' ' + number() + '\n';
    // Faces come after all vertices, so a negated draw is valid too: -20000 is vertex 1 and -1 the
    // last texture coordinate. Corners are drawn independently, so a face may repeat a vertex.
    std::uniform_int_distribution<int> vi(1, n);
    for (int i = 0; i < n; ++i)
        text += "f " + std::to_string(vi(rng)) + '/' + std::to_string(vi(rng)) + ' ' + std::to_string(vi(rng)) + '/' +
                std::to_string(vi(rng)) + ' ' + std::to_string(-vi(rng)) + "/-1\n";
    expectParity(text, "random numbers");
}

// The real head scan, read from its file (mapped) and parsed from its text by tinyobjloader.
TEST(ObjReaderParity, RealHeadScan) {
    ORVEX_REQUIRE_SHARED_DATA();
    for (const char* name : {"head_scan.obj", "head_mm.obj"}) {
        const QString path = testsupport::sharedDataDir() + "/head/" + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        ImportedGeometry got;
        std::string error;
        ASSERT_TRUE(readObjGeometry(path, got, error)) << error;
        // Fixed counts catch a changed data file, which parity alone would not notice. Both scans
        // must have the same counts.
        EXPECT_EQ(got.positions.size(), 8844u);
        EXPECT_EQ(got.texcoords.size(), 9279u);
        EXPECT_EQ(got.triangles.size(), 17684u);
        // Checked here because expectSameBits does not compare the material name.
        EXPECT_EQ(got.firstMaterial, "head");
        expectSameBits(got, reference(bytes.toStdString()), name);
    }
}

// Faults are refused by both routes with the same reason.
TEST(ObjReaderParity, RefusalsKeepTheirReasons) {
    // Only three vertices, so index 4 is the first past the end and -4 resolves to one place
    // before the first.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    const struct {
        const char* name;
        std::string text;
        // Matched as a substring of the error, so a leading part is enough. For the infinite
        // vertex (1e39 exceeds the float maximum of about 3.4e38) the expected reason names the
        // vertex although the bad face stands earlier in the text.
        const char* reason;
    } cases[] = {
        {"vertex past the end", tri + "f 1 2 4\n", "face 1 names a vertex past the end of the 3 vertices"},
        {"relative vertex before the start", tri + "f 1 2 -4\n", "face 1 names a vertex before the first"},
        {"texture past the end", tri + "vt 0 0\nf 1 2 3\nf 1/1 2/1 3/2\n", "face 2 names a texture coordinate past"},
        {"infinite vertex before a bad face", tri + "f 1 2 9\nv 1e39 0 0\n", "vertex 4 is not a finite position"},
        {"index 0", tri + "f 0 1 2\n", "the OBJ reader failed"},
        {"texture index 0", tri + "vt 0 0\nf 1/0 2/1 3/1\n", "the OBJ reader failed"},
        {"comment inside a face", tri + "f 1 2 3 # c\n", "the OBJ reader failed"},
    };
    for (const auto& c : cases) {
        // Fresh objects per case, so neither an old message nor old geometry can affect the next
        // check.
        ImportedGeometry g;
        std::string error;
        EXPECT_FALSE(parseObjGeometry(c.text, g, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        // A refused parse must not leave partial positions or triangles in the result.
        EXPECT_TRUE(g.positions.empty() && g.triangles.empty()) << c.name;
    }
}
