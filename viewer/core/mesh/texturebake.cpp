/*
 * Exports a mesh as OBJ with a newly painted texture. exportObjWithBakedTexture gathers the live
 * faces, has the caller's callback flatten them, lets bakedCoordinates turn the flat layout into
 * UVs and an image size, and lets paintBakedImage fill that image from the mesh's own texture. The
 * JPG is written before the OBJ that uses it. A mesh that cannot be flattened or has no texture
 * takes the plain export instead, while a failed JPG write ends the export with `ok` false. Faces
 * are filtered by the same liveFace test in collecting and painting, so both work on the same set.
 */
#include "texturebake.h"
#include "core/system/logpath.h"

#include <QFile>
#include <QSaveFile>

#include "core/system/atomicfilewrite.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <easylogging++.h>

#include "meshoperationcls.h"
#include "core/io/objwriter.h"

namespace TextureBake {

namespace {

// True for a face the export writes (not the placeholder, not removed, corners in range).
bool liveFace(const MeshOperationCls& m, std::size_t k) {
    if (k == 0 || k >= m.faces.size()) return false;
    const FaceItem& f = m.faces[k];
    if (f.index < 0) return false;
    // Corner indices may carry a sign, so only their magnitude addresses a vertex; this file takes
    // the absolute value wherever it reads a corner.
    for (int c = 0; c < 3; ++c)
        if (std::abs(f[c]) >= int(m.verts.size())) return false;
    // A face that names one vertex twice has no area and would add misleading edges to the
    // boundary count.
    return std::abs(f.a) != std::abs(f.b) && std::abs(f.b) != std::abs(f.c) && std::abs(f.a) != std::abs(f.c);
}

// Texel under `st`, without a vertical flip because the source holds row 0 at v = 0. With a width
// of 4, u = 0.6 gives column 2; u = 1.0 would give column 4 and is clamped to 3. Coordinates
// outside 0..1 take the border texel and do not repeat.
QRgb sampleNearest(const QImage& image, glm::vec2 st) {
    const int x = std::clamp(int(std::floor(st.x * image.width())), 0, image.width() - 1);
    const int y = std::clamp(int(std::floor(st.y * image.height())), 0, image.height() - 1);
    return image.pixel(x, y);
}

}  // namespace

bool bakedCoordinates(const std::vector<glm::vec2>& flat, const std::vector<bool>& used, int size,
                      std::vector<glm::vec2>& uv, int& width, int& height) {
    glm::vec2 lo(1e30f), hi(-1e30f);
    for (std::size_t i = 0; i < flat.size(); ++i) {
        // A vertex beyond the end of `used` counts as used.
        if (i < used.size() && !used[i]) continue;
        lo = glm::min(lo, flat[i]);
        hi = glm::max(hi, flat[i]);
    }
    const glm::vec2 extent = hi - lo;
    // With no used vertex the bounds stay inverted and the extent is negative, so this also
    // refuses an empty layout. The negated comparison refuses NaN too.
    if (!(extent.x > 0.0f) || !(extent.y > 0.0f)) return false;
    const float longer = std::max(extent.x, extent.y);
    // Extents of 2 by 1 with size 2048 give 2048 by 1024 pixels.
    width = int(std::lround(size * extent.x / longer));
    height = int(std::lround(size * extent.y / longer));
    if (width < 2 || height < 2) return false;
    uv.resize(flat.size());
    // Each axis is stretched to the full 0..1 range on its own; the image proportions above make
    // up for it. Unused vertices are mapped as well and may fall outside 0..1, but no live face
    // refers to them.
    for (std::size_t i = 0; i < flat.size(); ++i) uv[i] = (flat[i] - lo) / extent;
    return true;
}

QImage paintBakedImage(const MeshOperationCls& mesh, const std::vector<glm::vec2>& uv, int width, int height) {
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::black);
    if (mesh.texture.isNull()) return out;
    const QImage source = mesh.texture.convertToFormat(QImage::Format_RGB32);
    for (std::size_t k = 1; k < mesh.faces.size(); ++k) {
        if (!liveFace(mesh, k)) continue;
        const FaceItem& f = mesh.faces[k];
        // The UV slot is chosen per face, so neighbouring faces can read different coordinates
        // from a vertex they share.
        const int slot = objExportUVSlot(mesh.uvSelectors, k);
        glm::vec2 p[3], st[3];
        for (int c = 0; c < 3; ++c) {
            const std::size_t v = std::size_t(std::abs(f[c]));
            if (v >= uv.size()) return out;
            p[c] = glm::vec2(uv[v].x * width, (1.0f - uv[v].y) * height);  // image row 0 at v = 1
            st[c] = mesh.verts[v].uvs[slot];
        }
        // Twice the signed area. Its sign follows the winding, and dividing by it below makes the
        // weights positive inside the face for either winding. Near zero the division would blow
        // up, hence the skip.
        const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-12f) continue;
        // The pixel box around the face, clipped to the image so that scanLine and row[x] stay in
        // range.
        const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(width - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(height - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        const float eps = -1e-3f;  // pixel centres on a shared edge belong to both faces
        for (int y = y0; y <= y1; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = x0; x <= x1; ++x) {
                const glm::vec2 q(x + 0.5f, y + 0.5f);
                // Barycentric weights of the pixel centre. For corners (0,0), (4,0), (0,4) and
                // centre (1.5, 0.5) the area term is 16, giving w0 = 0.5, w1 = 0.375 and w2 =
                // 0.125.
                const float w0 = ((p[1].x - q.x) * (p[2].y - q.y) - (p[2].x - q.x) * (p[1].y - q.y)) / area;
                const float w1 = ((p[2].x - q.x) * (p[0].y - q.y) - (p[0].x - q.x) * (p[2].y - q.y)) / area;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < eps || w1 < eps || w2 < eps) continue;
                // Where two faces both cover a pixel, the one later in the face list wins.
                row[x] = sampleNearest(source, w0 * st[0] + w1 * st[1] + w2 * st[2]);
            }
        }
    }
    return out;
}

namespace {
// True when some edge belongs to one face only.
bool hasBoundaryEdge(const std::vector<glm::ivec3>& faces) {
    std::unordered_map<std::uint64_t, int> uses;
    uses.reserve(faces.size() * 3);
    for (const glm::ivec3& f : faces)
        for (int c = 0; c < 3; ++c) {
            // The smaller index goes into the high half of the key, so 3 to 7 and 7 to 3, as two
            // neighbouring faces walk their common edge, count as one edge.
            const std::uint32_t a = std::uint32_t(f[c]), b = std::uint32_t(f[(c + 1) % 3]);
            ++uses[(std::uint64_t(std::min(a, b)) << 32) | std::max(a, b)];
        }
    for (const auto& edge : uses)
        if (edge.second == 1) return true;
    return false;
}
}  // namespace

ObjBakeResult exportObjWithBakedTexture(const MeshOperationCls& mesh, const QString& base,
                                        const DiscFlattening& flatten, int size) {
    ObjBakeResult result;
    // The fallback shared by the early exits: original vertices, coordinates and texture.
    const auto plain = [&]() {
        result.baked = false;
        result.ok = writeObjWithMtl(base, mesh.verts, mesh.faces, mesh.uvSelectors, mesh.texture, true);
        return result;
    };
    std::vector<bool> used(mesh.verts.size(), false);
    std::vector<glm::ivec3> faces;
    for (std::size_t k = 1; k < mesh.faces.size(); ++k) {
        if (!liveFace(mesh, k)) continue;
        const FaceItem& f = mesh.faces[k];
        faces.emplace_back(std::abs(f.a), std::abs(f.b), std::abs(f.c));
        for (int c = 0; c < 3; ++c) used[std::size_t(std::abs(f[c]))] = true;
    }
    std::vector<glm::vec3> positions;
    positions.reserve(mesh.verts.size());
    // All vertices are passed on, used or not, so that the face indices stay valid and `flat`
    // lines up with mesh.verts.
    for (const VertItem& v : mesh.verts) positions.push_back(v.vert);
    float height = std::abs(mesh.bboxCorners[2].y - mesh.bboxCorners[3].y);
    // A zero or NaN height would give the flattening no usable disc size.
    if (!(height > 0.0f)) height = 1.0f;

    // A closed surface (a whole head) has no boundary to lay onto the disc: the plain
    // export is the expected road, not a failure of the flattening.
    if (!faces.empty() && !hasBoundaryEdge(faces)) {
        LOG(INFO) << "parametrization Failed!";
        LOG(INFO) << "texture bake: the mesh is closed (no boundary); plain export with its own texture";
        return plain();
    }
    std::vector<glm::vec2> flat, uv;
    // The order matters: the flattening runs only when there are faces, a texture and a callable
    // function.
    if (faces.empty() || mesh.texture.isNull() || !flatten || !flatten(positions, faces, height, flat)) {
        LOG(INFO) << "parametrization Failed!";
        return plain();
    }
    LOG(INFO) << "parametrization Success!";
    int width = 0, imageHeight = 0;
    // The size check comes first because `flat` is indexed in step with `used` and the vertices.
    if (flat.size() != mesh.verts.size() || !bakedCoordinates(flat, used, size, uv, width, imageHeight)) {
        LOG(INFO) << "texture bake: the flattened mesh has no extent; plain export";
        return plain();
    }
    const QImage baked = paintBakedImage(mesh, uv, width, imageHeight);

    // A copy of the vertex records: every UV slot holds the baked coordinates.
    std::vector<VertItem> verts = mesh.verts;
    for (std::size_t i = 0; i < verts.size(); ++i)
        for (glm::vec2& slot : verts[i].uvs) slot = uv[i];
    QSaveFile jpg(base + ".jpg");
    const bool opened = jpg.open(QIODevice::WriteOnly);
    // Permissions are set after opening and before any image bytes are written.
    if (opened) keepOrOwnerOnlyPermissions(jpg, base + ".jpg");
    if (!opened || !baked.save(&jpg, "JPG") || !jpg.commit()) {
        LOG(ERROR) << "texture bake: cannot write " << logPathStr(base + ".jpg") << " ("
                   << writeFailureText(jpg, base + ".jpg") << ")";
        jpg.cancelWriting();
        return result;
    }
    result.baked = true;
    // The faces keep their UV selectors; since all slots of a vertex now hold the same
    // coordinates, any selector leads to the baked ones. The image argument is null because the
    // JPG is already on disk.
    result.ok = writeObjWithMtl(base, verts, mesh.faces, mesh.uvSelectors, QImage(), false);
    if (!result.ok) QFile::remove(base + ".jpg");  // no texture without its OBJ
    return result;
}

}  // namespace TextureBake
