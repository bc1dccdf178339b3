// Mesh import: a mesh from another source (OBJ with its MTL file and texture, STL, PLY, and
// an optional landmark text file beside it) into the mesh object.
//
// The mesh is built in a fresh object and handed over only when every step has succeeded,
// so a failed import leaves this mesh exactly as it was. Like every mesh of the program, an
// imported mesh starts with the placeholder vertex 0 and face 0 (0, 0, 0, 0): file vertex i
// is mesh vertex i + 1 and file face j is mesh face j + 1.
#include "meshoperationcls.h"
#include "bodyframe.h"

#include "core/geometry/pointoctree.h"
#include "core/io/folderconfinedpath.h"
#include "core/io/meshgeometryreaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>

#include <easylogging++.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

namespace {

constexpr float kUVSlotTolerance = 0.001f;   // slot emptiness and equality, per coordinate
constexpr double kStlWeldTolerance = 1e-7;   // STL corners closer than this are one vertex
constexpr float kFrontScale = 0.006f;        // normalising model matrix of imported meshes
constexpr float kFrontHeight = 250.0f;       // ... mesh height shown as 250 * 0.006 = 1.5 units
constexpr float kFrontDrop = -0.1f;          // ... moved down by 0.1

// ---------------------------------------------------------------- weld and clean-up

struct GridCell {
    double x, y, z;
    bool operator==(const GridCell& o) const { return x == o.x && y == o.y && z == o.z; }
};
struct GridCellHash {
    std::size_t operator()(const GridCell& c) const {
        const std::hash<double> h;
        std::size_t s = h(c.x);
        s ^= h(c.y) + 0x9e3779b97f4a7c15ull + (s << 6) + (s >> 2);
        s ^= h(c.z) + 0x9e3779b97f4a7c15ull + (s << 6) + (s >> 2);
        return s;
    }
};

// Merges the vertices whose coordinates round to the same multiples of `tolerance`; the
// first vertex of each group keeps its position, and the vertex order follows the first
// vertex of each group.
void weldVertices(ImportedGeometry& g, double tolerance) {
    std::unordered_map<GridCell, int32_t, GridCellHash> cells;
    cells.reserve(g.positions.size());
    std::vector<int32_t> remap(g.positions.size());
    std::vector<glm::vec3> kept;
    kept.reserve(g.positions.size());
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        const glm::vec3& p = g.positions[i];
        // + 0.0 turns -0.0 into 0.0, so that both land in one cell.
        const GridCell cell{std::nearbyint(p.x / tolerance) + 0.0, std::nearbyint(p.y / tolerance) + 0.0,
                            std::nearbyint(p.z / tolerance) + 0.0};
        const auto it = cells.emplace(cell, static_cast<int32_t>(kept.size())).first;
        if (it->second == static_cast<int32_t>(kept.size())) kept.push_back(p);
        remap[i] = it->second;
    }
    for (auto& t : g.triangles)
        for (int32_t& v : t) v = remap[static_cast<std::size_t>(v)];
    g.positions = std::move(kept);
}

// Leaves out the faces whose three corners are one vertex (they have no surface; an
// exported placeholder face is one) and the vertices that no face uses (an exported
// placeholder vertex is one). Returns the numbers left out.
std::pair<std::size_t, std::size_t> dropPointFacesAndUnusedVertices(ImportedGeometry& g) {
    const bool textured = !g.triangleTexcoords.empty();
    std::size_t keptFaces = 0;
    for (std::size_t f = 0; f < g.triangles.size(); ++f) {
        const auto& t = g.triangles[f];
        if (t[0] == t[1] && t[1] == t[2]) continue;
        g.triangles[keptFaces] = t;
        if (textured) g.triangleTexcoords[keptFaces] = g.triangleTexcoords[f];
        ++keptFaces;
    }
    const std::size_t droppedFaces = g.triangles.size() - keptFaces;
    g.triangles.resize(keptFaces);
    if (textured) g.triangleTexcoords.resize(keptFaces);

    std::vector<int32_t> remap(g.positions.size(), -1);
    for (const auto& t : g.triangles)
        for (int32_t v : t) remap[static_cast<std::size_t>(v)] = 0;
    std::size_t keptVerts = 0;
    for (std::size_t i = 0; i < g.positions.size(); ++i) {
        if (remap[i] < 0) continue;
        remap[i] = static_cast<int32_t>(keptVerts);
        g.positions[keptVerts++] = g.positions[i];
    }
    const std::size_t droppedVerts = g.positions.size() - keptVerts;
    g.positions.resize(keptVerts);
    for (auto& t : g.triangles)
        for (int32_t& v : t) v = remap[static_cast<std::size_t>(v)];
    return {droppedFaces, droppedVerts};
}

// ---------------------------------------------------------------- material and texture

// The material files an OBJ may use, in the order they are tried: the file its "mtllib"
// line names (the whole rest of the line, then each of its fields), taken inside the OBJ's
// folder only; then the file beside the OBJ, the path with its last suffix replaced by
// ".mtl", else the full path with ".mtl" appended (the second also when neither exists).
QStringList materialFileCandidates(const QString& objPath, const std::string& library) {
    const QFileInfo info(objPath);
    const QString folder = info.absolutePath();
    QStringList candidates;
    const QString named = QString::fromStdString(library);
    QStringList names{named};
    names += named.split(QRegularExpression(QStringLiteral("[ \\t]+")), Qt::SkipEmptyParts);
    for (const QString& name : names) {
        const QString inside = fileInsideFolder(folder, name);
        if (inside.isEmpty()) {
            if (!name.isEmpty())
                LOG(ERROR) << "loadMeshFromDisc: material file \"" << name.toStdString() << "\" named by "
                           << objPath.toStdString() << " lies outside its folder; not read";
            continue;
        }
        if (QFileInfo(inside).isFile() && !candidates.contains(inside)) candidates << inside;
    }
    const QString replaced = info.path() + '/' + info.completeBaseName() + ".mtl";
    const QString besideRule = QFileInfo::exists(replaced) ? replaced : objPath + ".mtl";
    if (!candidates.contains(besideRule)) candidates << besideRule;
    return candidates;
}

// The texture of the material `material` in the material file `mtlPath` (the first material
// of the file when empty): the image named by the last "map_Kd" line after its "newmtl"
// line, taken inside the OBJ's folder and flipped vertically. A null image when there is
// none; `opened` tells whether the material file could be read.
QImage readTextureOfMaterialFile(const QString& mtlPath, const QString& objPath, const std::string& material,
                                 bool& opened) {
    QFile file(mtlPath);
    opened = file.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!opened) {
        LOG(ERROR) << mtlPath.toStdString() << " mtlFile open err!";
        return QImage();
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    const QString folder = QFileInfo(objPath).absolutePath();
    const QString wanted = QString::fromStdString(material);
    bool reading = false;
    QImage texture;
    while (!in.atEnd()) {
        QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        line.replace('\t', ' ');
        const QStringList fields = line.split(' ');
        if (fields.size() < 2) continue;
        if (fields[0] == "newmtl" && !reading) {
            reading = wanted.isEmpty() || fields[1] == wanted;
        } else if (reading && fields[0] == "map_Kd") {
            const QString imagePath = fileInsideFolder(folder, fields[1]);
            if (imagePath.isEmpty()) {
                LOG(ERROR) << "loadMeshFromDisc: texture \"" << fields[1].toStdString() << "\" in "
                           << mtlPath.toStdString() << " lies outside the folder of the OBJ file; not loaded";
                continue;
            }
            QImage image(imagePath);
            if (image.isNull())
                LOG(ERROR) << "loadMeshFromDisc: texture image " << imagePath.toStdString() << " cannot be read";
            texture = image.isNull() ? QImage() : image.mirrored(false, true);
        }
    }
    return texture;
}

// The texture of the OBJ's first material: from the first material file of
// materialFileCandidates that yields an image. A null image when none does.
QImage readMaterialTexture(const QString& objPath, const std::string& material, const std::string& library) {
    for (const QString& mtlPath : materialFileCandidates(objPath, library)) {
        bool opened = false;
        QImage texture = readTextureOfMaterialFile(mtlPath, objPath, material, opened);
        if (!texture.isNull()) return texture;
    }
    return QImage();
}

// ---------------------------------------------------------------- texture coordinates

bool uvSlotFits(const glm::vec2& slot, const glm::vec2& uv) {
    const bool empty = std::abs(slot.x) <= kUVSlotTolerance && std::abs(slot.y) <= kUVSlotTolerance;
    return empty || (std::abs(slot.x - uv.x) <= kUVSlotTolerance && std::abs(slot.y - uv.y) <= kUVSlotTolerance);
}

// Distributes the faces' texture coordinates over the four UV slots of their corners: each
// face takes the first slot that is empty or equal at all three corners. Returns the number
// of faces for which no slot fitted (they keep slot 0 and write nothing) and, through
// `untextured`, the faces without texture coordinates.
std::size_t assignUVSlots(MeshOperationCls& m, const ImportedGeometry& g, std::size_t& untextured) {
    for (VertItem& v : m.verts)
        for (glm::vec2& uv : v.uvs) uv = glm::vec2(0.0f);
    std::size_t unfitted = 0;
    untextured = 0;
    for (std::size_t f = 1; f < m.faces.size(); ++f) {
        const auto& tc = g.triangleTexcoords[f - 1];
        if (tc[0] < 0 || tc[1] < 0 || tc[2] < 0) {
            ++untextured;
            continue;
        }
        const FaceItem& face = m.faces[f];
        const glm::vec2 uv[3] = {g.texcoords[tc[0]], g.texcoords[tc[1]], g.texcoords[tc[2]]};
        int slot = -1;
        for (int k = 0; k < 4 && slot < 0; ++k) {
            if (uvSlotFits(m.verts[face.a].uvs[k], uv[0]) && uvSlotFits(m.verts[face.b].uvs[k], uv[1]) &&
                uvSlotFits(m.verts[face.c].uvs[k], uv[2]))
                slot = k;
        }
        if (slot < 0) {
            ++unfitted;
            continue;
        }
        for (int corner = 0; corner < 3; ++corner) m.verts[face[corner]].uvs[slot] = uv[corner];
        m.uvSelectors[f] = makeUVSelector(slot);
    }
    return unfitted;
}

// ---------------------------------------------------------------- landmarks

// The landmark file of an imported mesh: the text file beside the mesh ("<name up to the
// first dot>.txt"); when there is none, the key-points file that storing the landmarks of
// this mesh writes ("<desktop>/ORVEX/<file name>_kpts.txt", the model id of an imported mesh
// being its file name), so that landmarks placed and stored once come back at the next
// opening. Empty when neither exists.
QString landmarkFileOf(const QString& meshPath) {
    const QFileInfo info(meshPath);
    const QString beside = info.absolutePath() + '/' + info.baseName() + ".txt";
    if (QFileInfo::exists(beside)) return beside;
    LOG(INFO) << beside.toStdString() << "=== Pts File do not exists!";
    const MeshHooks& hooks = meshHooks();
    const QString desktop = hooks.desktopFolder ? hooks.desktopFolder()
                                                : QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString stored = desktop + "/ORVEX/" + info.fileName() + "_kpts.txt";
    if (desktop.isEmpty() || !QFileInfo::exists(stored)) return QString();
    LOG(INFO) << "landmarks of " << meshPath.toStdString() << " from the stored key points " << stored.toStdString();
    return stored;
}

// The landmark points of the landmark file (landmarkFileOf): one point per line that is
// not empty and does not start with "#"; a line "-" is a slot without landmark (as storing
// writes it), a line without three numbers an unset point with a log line (its slot stays
// 0). Empty when there is no file.
std::vector<std::optional<glm::vec3>> readLandmarkPoints(const QString& meshPath) {
    const QString path = landmarkFileOf(meshPath);
    std::vector<std::optional<glm::vec3>> points;
    if (path.isEmpty()) return points;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        LOG(INFO) << path.toStdString() << " open err!";
        return points;
    }
    QTextStream in(&file);
    int lineNo = 0;
    while (!in.atEnd()) {
        QString line = in.readLine();
        ++lineNo;
        line.replace('\t', ' ');
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        if (line == QLatin1String("-")) {
            points.push_back(std::nullopt);
            continue;
        }
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        bool ok = fields.size() >= 3;
        glm::vec3 p(0.0f);
        for (int k = 0; ok && k < 3; ++k) {
            p[k] = fields[k].toFloat(&ok);
            ok = ok && std::isfinite(p[k]);
        }
        if (!ok) LOG(ERROR) << path.toStdString() << " line " << lineNo << " is not three numbers; landmark "
                            << points.size() << " not set";
        points.push_back(ok ? std::optional<glm::vec3>(p) : std::nullopt);
    }
    return points;
}

// fmi[i] = the mesh vertex nearest to point i (the placeholder vertex 0 never), compared in
// the file's coordinates.
void snapLandmarks(MeshOperationCls& m, const std::vector<std::optional<glm::vec3>>& points) {
    if (points.empty()) return;
    if (points.size() > static_cast<std::size_t>(kFmiCount)) {
        LOG(ERROR) << "pts.size() Err:\t" << points.size();
        return;
    }
    pointOctree<StridedPointView> tree;
    tree.initialize(StridedPointView{&m.verts[1].vert.x, m.verts.size() - 1, sizeof(VertItem)});
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!points[i]) continue;
        const int32_t nearest = tree.findNeighbor(*points[i], -1.0f);
        m.fmi[i] = nearest >= 0 ? nearest + 1 : 0;
    }
    tree.clear();
}

// ---------------------------------------------------------------- building the mesh

// Fills the fresh mesh `m` from checked geometry, which is released as soon as it has been
// taken over (before the adjacency is built, the largest part); false (reason in `error`)
// when the result cannot be shown.
bool buildImportedMesh(MeshOperationCls& m, ImportedGeometry&& g, QImage texture, const QString& path,
                       std::string& error) {
    const std::size_t nV = g.positions.size() + 1;
    const std::size_t nF = g.triangles.size() + 1;
    m.thirdParty = 1;

    // Vertices and faces after the placeholders. The placeholder vertex sits at the mean of
    // the vertices, so it lies inside the bounding box and at the origin after centring.
    glm::dvec3 sum(0.0);
    for (const glm::vec3& p : g.positions) sum += glm::dvec3(p);
    const glm::vec3 mean(sum / static_cast<double>(g.positions.size()));
    m.verts.assign(nV, VertItem());
    for (std::size_t i = 0; i < nV; ++i) {
        VertItem& v = m.verts[i];
        v.vert = i == 0 ? mean : g.positions[i - 1];
        for (glm::vec2& uv : v.uvs) uv = glm::vec2(kNoTextureUV);
    }
    m.faces.resize(nF);
    m.faces[0] = FaceItem{0, 0, 0, 0};
    for (std::size_t f = 1; f < nF; ++f) {
        const auto& t = g.triangles[f - 1];
        m.faces[f] = FaceItem{t[0] + 1, t[1] + 1, t[2] + 1, static_cast<int32_t>(f)};
    }
    m.uvSelectors.assign(nF, makeUVSelector(0));

    if (!g.triangleTexcoords.empty() && !g.texcoords.empty() && !texture.isNull()) {
        LOG(INFO) << "has fts|vts|texture_img";
        std::size_t untextured = 0;
        const std::size_t unfitted = assignUVSlots(m, g, untextured);
        if (unfitted > 0)
            LOG(ERROR) << "loadMeshFromDisc: " << unfitted
                       << " faces meet more than four texture charts at a corner; they keep UV slot 0";
        if (untextured > 0)
            LOG(ERROR) << "loadMeshFromDisc: " << untextured << " faces have no texture coordinates";
    }
    m.texture = std::move(texture);
    g = ImportedGeometry();

    m.fmiStreamOffset = 16 * static_cast<int64_t>(m.faces.size() + m.uvSelectors.size() + 4 * m.verts.size() + 1);
    m.streamLoaded = 1;

    m.fmi.assign(kFmiCount, 0);
    snapLandmarks(m, readLandmarkPoints(path));

    m.originalVerts = m.verts;
    for (VertItem& v : m.verts) v.vert -= mean;

    // The neighbour sets touch nothing the other steps read or write: built alongside.
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        {
            m.buildVertFaces();
            m.syncFmiAndUV(false);
            m.calBoundingBox();
            m.updateVertNormals();
        }
#pragma omp section
        { m.buildVertNeighbors(); }
    }

    const float height = glm::distance(m.bboxCorners[2], m.bboxCorners[3]);
    const float scale = kFrontHeight / height;
    if (!(height > 0.0f) || !std::isfinite(height) || !std::isfinite(scale)) {
        error = "the mesh has no height (" + std::to_string(height) + ")";
        return false;
    }
    // The normalising matrix: x and z exchanged, scaled by 0.006 and moved down by 0.1, after
    // scaling to 250 high. Files in the scanning convention (x forward, y towards the chin,
    // z to the subject's left), the program's own OBJ and STL exports among them, are
    // thereby shown upright and facing the viewer, and an export re-opens as it was.
    const glm::mat4 front(glm::vec4(0.0f, 0.0f, kFrontScale, 0.0f), glm::vec4(0.0f, kFrontScale, 0.0f, 0.0f),
                          glm::vec4(kFrontScale, 0.0f, 0.0f, 0.0f), glm::vec4(0.0f, kFrontDrop, 0.0f, 1.0f));
    m.modelMatrix = front * glm::scale(glm::mat4(1.0f), glm::vec3(scale));
    m.baseMatrix = m.modelMatrix;
    // The body frame is the one that front view shows: lateral z, vertical y, depth x (the
    // frame a scan of the program's own has after its rebuild). The identity would make the
    // lateral axis the depth axis, so the contour planes, depth picks and volumes that read
    // column 2 would cut the face side to side.
    m.model_csys = defaultBodyFrame();

    m.fmiBackup = m.fmi;
    m.fmiUVBackup = m.fmiUV;
    m.fmiFaceBackup = m.fmiFace;
    return true;
}

// Hands the imported members of `from` to `to`.
void adoptImportedMesh(MeshOperationCls& to, MeshOperationCls& from) {
    to.verts = std::move(from.verts);
    to.originalVerts = std::move(from.originalVerts);
    to.faces = std::move(from.faces);
    to.uvSelectors = std::move(from.uvSelectors);
    to.fmi = std::move(from.fmi);
    to.fmiUV = std::move(from.fmiUV);
    to.fmiCoords = std::move(from.fmiCoords);
    to.fmiFace = std::move(from.fmiFace);
    to.fmiBackup = std::move(from.fmiBackup);
    to.fmiUVBackup = std::move(from.fmiUVBackup);
    to.fmiFaceBackup = std::move(from.fmiFaceBackup);
    to.vertFaces = std::move(from.vertFaces);
    to.vertNeighbors = std::move(from.vertNeighbors);
    to.nextVerts = std::move(from.nextVerts);
    to.bboxCorners = from.bboxCorners;
    to.modelMatrix = from.modelMatrix;
    to.baseMatrix = from.baseMatrix;
    to.model_csys = from.model_csys;
    to.texture = std::move(from.texture);
    to.fmiStreamOffset = from.fmiStreamOffset;
    to.streamLoaded = from.streamLoaded;
    to.thirdParty = from.thirdParty;
}

}  // namespace

bool MeshOperationCls::loadMeshFromDisc(const QString& path) {
    const std::string where = "loadMeshFromDisc " + path.toStdString() + ": ";
    importProblem = ImportProblem::Malformed;
    importError.clear();
    auto refuse = [&](ImportProblem problem, const std::string& why) {
        importProblem = problem;
        importError = why;
        LOG(ERROR) << where << why;
        return false;
    };
    const MeshFileType type = meshFileType(path);
    if (type == MeshFileType::Unknown) return refuse(ImportProblem::UnknownType, "not an OBJ, STL or PLY file");
    const QFileInfo info(path);
    if (info.isDir()) return refuse(ImportProblem::IsFolder, "a folder, not a mesh file");
    if (!info.isFile()) return refuse(ImportProblem::NotFound, "file not found");

    ImportedGeometry g;
    std::string error;
    bool read = false;
    switch (type) {
        case MeshFileType::Obj: read = readObjGeometry(path, g, error); break;
        case MeshFileType::Stl: read = readStlGeometry(path, g, error); break;
        case MeshFileType::Ply: read = readPlyGeometry(path, g, error); break;
        case MeshFileType::Unknown: break;
    }
    if (!read)
        return refuse(error.rfind("the file needs about", 0) == 0 ? ImportProblem::TooLarge : ImportProblem::Malformed,
                      error);
    if (type == MeshFileType::Stl) weldVertices(g, kStlWeldTolerance);
    const auto dropped = dropPointFacesAndUnusedVertices(g);
    if (dropped.first > 0 || dropped.second > 0)
        LOG(INFO) << where << "left out " << dropped.first << " point faces and " << dropped.second
                  << " vertices without faces";
    if (g.positions.empty() || g.triangles.empty()) {
        importError = "no vertices or no faces";
        LOG(ERROR) << "load obj check Err!\n[" << "verts.size()=" << g.positions.size() << "]\n["
                   << "normals.size()=" << g.positions.size() << "]\n[" << "faces.size()=" << g.triangles.size()
                   << "]";
        return false;
    }

    QImage image;
    if (type == MeshFileType::Obj) image = readMaterialTexture(path, g.firstMaterial, g.materialLibrary);
    if (type == MeshFileType::Obj && image.isNull() && !g.texcoords.empty())
        LOG(ERROR) << where << "the file has texture coordinates but no texture image could be loaded";

    MeshOperationCls fresh;
    if (!buildImportedMesh(fresh, std::move(g), std::move(image), path, error)) return refuse(ImportProblem::Malformed, error);
    adoptImportedMesh(*this, fresh);
    importProblem = ImportProblem::None;
    LOG(INFO) << where << verts.size() << " vertices, " << faces.size() << " faces"
              << (texture.isNull() ? "" : ", textured");
    return true;
}
