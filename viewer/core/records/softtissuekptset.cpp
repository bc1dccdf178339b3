/*
 * Holds the soft-tissue landmarks of one scan: for each a position, the face it lies on, its
 * weights u and v on that face and a screen position. Construction reads them from the side file
 * or, failing that, makes default points, and pointTable() labels them by index. placePoint()
 * updates position, face and weights together; remapFaces() later uses those weights to follow a
 * changed mesh, and save() refuses points on faces outside the model. One mutex guards the points,
 * the position cache and the loaded flag.
 */
#include "softtissuekptset.h"
#include "core/system/atomicfilewrite.h"

#include <QDir>
#include <QFileInfo>

#include "core/geometry/geometryhelpers.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "jsoneditformodel.h"
#include "jsonhubs.h"
#include "core/mesh/meshoperationcls.h"

#include <easylogging++.h>

namespace {

const QString kKey = QStringLiteral("SoftTissue");

// With 10 faces, 0 to 9 pass while -1 and 10 do not; a model without faces accepts no index.
bool faceInside(int face, std::size_t faceCount) { return face >= 0 && static_cast<std::size_t>(face) < faceCount; }

// Weights of `p` on `face`; (0, 0) for a degenerate face or one outside the model.
glm::vec2 weightsOf(int face, const glm::vec3& p, const MeshOperationCls& model) {
    glm::vec2 w(0.0f);
    barycentricInFace(face, p, w, model);  // left at (0, 0) when it cannot solve
    return w;
}

}  // namespace

// The row order is the contract. fill() sets name and midline by index, whatever was read, so
// point 16 is "Pn" for each scan; moving a row would relabel the landmarks of side files already
// saved. The names ending in _r or _l are the two sides of a pair and have midline false.
const std::array<SoftTissueKptSet::TableRow, SoftTissueKptSet::kPointCount>& SoftTissueKptSet::pointTable() {
    static const std::array<TableRow, kPointCount> table = {{
        {"Tri", true},    {"G", true},      {"N'", true},    {"Bn", true},    {"En_r", false}, {"En_l", false},
        {"Ex_r", false},  {"Ex_l", false},  {"Or_r", false}, {"Or_l", false}, {"Zp_r", false}, {"Zp_l", false},
        {"Zy_r", false},  {"Zy_l", false},  {"T_r", false},  {"T_l", false},  {"Pn", true},    {"Al_r", false},
        {"Al_l", false},  {"Sn", true},     {"Sls", true},   {"Ls", true},    {"St", true},    {"C_r", false},
        {"C_l", false},   {"Li", true},     {"Ils", true},   {"Pg'", true},   {"Gn'", true},   {"Me'", true},
        {"Trg_r", false}, {"Trg_l", false},
    }};
    return table;
}

SoftTissueKptSet::SoftTissueKptSet(bool readFromSideFile) {
    // A null model or an empty path is allowed here: fill() then makes default points and loaded()
    // returns false.
    if (readFromSideFile)
        fill(jsonHubs::getInstance()->getJsonPath(), jsonHubs::getInstance()->JSM.load());
    else
        fill(QString(), nullptr);
}

SoftTissueKptSet::SoftTissueKptSet(const QString& jsonPath, const MeshOperationCls* model) { fill(jsonPath, model); }

SoftTissueKptSet::~SoftTissueKptSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    clearPoints();
}

// The caller must hold mutex_. The set owns its points, so the pointers are deleted here and not
// just dropped.
void SoftTissueKptSet::clearPoints() {
    for (SoftTissueKpt* p : points_) delete p;
    points_.clear();
}

// Leaves kPointCount points whether or not the read works. A read counts only when it succeeds
// with exactly that many; with one point too few the whole list is rejected and default points
// take its place.
void SoftTissueKptSet::fill(const QString& jsonPath, const MeshOperationCls* model) {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = false;
    if (!jsonPath.isEmpty() && model) {
        std::vector<SoftTissueKpt*> read;
        loaded_ = JsonEditforModel(kKey, jsonPath, model).readPoints(read);
        if (loaded_ && read.size() == static_cast<std::size_t>(kPointCount)) {
            points_ = std::move(read);
        } else {
            loaded_ = false;
            for (SoftTissueKpt* p : read) delete p;  // what a failed read left
        }
    }
    if (!loaded_) {
        clearPoints();
        for (int i = 0; i < kPointCount; ++i) points_.push_back(new SoftTissueKpt);
    }
    // An empty cache makes the next getPositions() collect the positions from the new points.
    positions_.clear();
    for (int i = 0; i < kPointCount; ++i) {
        points_[static_cast<std::size_t>(i)]->name = QString::fromUtf8(pointTable()[static_cast<std::size_t>(i)].name);
        points_[static_cast<std::size_t>(i)]->midline = pointTable()[static_cast<std::size_t>(i)].midline;
    }
}

bool SoftTissueKptSet::loaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loaded_;
}

int SoftTissueKptSet::size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(points_.size());
}

std::vector<SoftTissueKpt> SoftTissueKptSet::points() const {
    // Copies the points by value under the lock, so the caller can use them while another thread
    // moves the originals.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<SoftTissueKpt> out;
    out.reserve(points_.size());
    for (const SoftTissueKpt* p : points_) out.push_back(*p);
    return out;
}

std::vector<QString> SoftTissueKptSet::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<QString> out;
    for (const SoftTissueKpt* p : points_) out.push_back(p->name);
    return out;
}

// With `refresh` false an earlier cache is returned as it is. placePoint() and copyValuesFrom() do
// not clear it, so a caller who wants to see their moves passes true.
std::vector<glm::vec3> SoftTissueKptSet::getPositions(bool refresh) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refresh || positions_.empty()) {
        positions_.resize(points_.size());
        for (std::size_t i = 0; i < points_.size(); ++i) positions_[i] = points_[i]->position;
    }
    return positions_;
}

// Deletes what `target` held, so those points must come from new and belong to the caller, as the
// new copies then do. Only position and face are copied; the other fields keep their defaults.
void SoftTissueKptSet::copyPointsTo(std::vector<SoftTissueKpt*>& target) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (SoftTissueKpt* p : target) delete p;
    target.clear();
    for (const SoftTissueKpt* p : points_) {
        auto* copy = new SoftTissueKpt;
        copy->position = p->position;
        copy->face = p->face;
        target.push_back(copy);
    }
}

// Values are matched by index: a source of 3 changes points 0 to 2 and leaves the rest, and a null
// entry leaves its point alone. The weights are worked out again only when a model is given.
void SoftTissueKptSet::copyValuesFrom(const std::vector<SoftTissueKpt*>& source, const MeshOperationCls* model) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (source.size() > points_.size())
        LOG(ERROR) << "soft-tissue landmarks: " << source.size() << " values for " << points_.size()
                   << " points; the extra ones are ignored";
    for (std::size_t i = 0; i < source.size() && i < points_.size(); ++i) {
        if (!source[i]) continue;
        SoftTissueKpt& p = *points_[i];
        p.position = source[i]->position;
        p.face = source[i]->face;
        if (model) {
            const glm::vec2 w = weightsOf(p.face, p.position, *model);
            p.u = w.x;
            p.v = w.y;
        }
    }
}

// Both checks come before the first write, so a refused move leaves the point as it was. The face
// check needs no lock, since it reads only the arguments.
bool SoftTissueKptSet::placePoint(int index, const glm::vec3& position, int face, const MeshOperationCls& model) {
    if (!faceInside(face, model.faces.size())) {
        LOG(ERROR) << "soft-tissue landmark " << index << ": face " << face << " is not a face of the model ("
                   << model.faces.size() << " faces); not moved";
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) {
        LOG(ERROR) << "soft-tissue landmark " << index << " does not exist; not moved";
        return false;
    }
    SoftTissueKpt& p = *points_[static_cast<std::size_t>(index)];
    p.position = position;
    p.face = face;
    const glm::vec2 w = weightsOf(face, position, model);
    p.u = w.x;
    p.v = w.y;
    return true;
}

bool SoftTissueKptSet::setScreenPosition(int index, const glm::vec2& screen) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= points_.size()) return false;
    points_[static_cast<std::size_t>(index)]->screen = screen;
    return true;
}

// Gives each point the face that `newFace` returns for its old face and position, then puts it at
// the same weights on that face. When no position can be computed from them, the old one stays.
// `newFace` runs with the mutex held, so it must not call methods of this set that lock it.
void SoftTissueKptSet::remapFaces(const std::function<int(int, const glm::vec3&)>& newFace,
                                  const MeshOperationCls& model) {
    if (!newFace) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (SoftTissueKpt* p : points_) {
        p->face = newFace(p->face, p->position);
        glm::vec3 moved(0.0f);
        if (pointFromBarycentric(p->face, glm::vec2(p->u, p->v), moved, model)) p->position = moved;
    }
    // The cached positions date from before the remap, so they are dropped.
    positions_.clear();
}

// Returns the lowest index: with points 4 and 7 outside the result is 4, and with none outside it
// is -1.
int SoftTissueKptSet::firstFaceOutside(std::size_t faceCount) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t i = 0; i < points_.size(); ++i)
        if (!faceInside(points_[i]->face, faceCount)) return static_cast<int>(i);
    return -1;
}

bool SoftTissueKptSet::save(const QString& jsonPath, const MeshOperationCls* model, bool isUVType) const {
    if (jsonPath.isEmpty() || !model) {
        LOG(ERROR) << "soft-tissue landmarks not saved: no scan is open";
        return false;
    }
    // Has to run before the lock below: firstFaceOutside() takes mutex_ itself, and a std::mutex
    // must not be locked twice by one thread.
    const int outside = firstFaceOutside(model->faces.size());
    if (outside >= 0) {
        LOG(ERROR) << "soft-tissue landmarks not saved: point " << outside << " lies on a face outside the model ("
                   << model->faces.size() << " faces)";
        return false;
    }
    // A scan imported from another format and not yet saved as a record has no folder for
    // its side file: made here, as saving the record would make it.
    const QString folder = QFileInfo(jsonPath).absolutePath();
    // A failure here is only logged; whether the save succeeded is decided by the write below.
    if (!makeOwnerOnlyPath(folder)) LOG(ERROR) << "soft-tissue landmarks: cannot make the folder " << folder.toStdString();
    // Held during the write, so that no other thread moves a point while the file is being made.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!JsonEditforModel(kKey, jsonPath, model).saveSoftTissuePts(points_, kKey, isUVType)) {
        LOG(ERROR) << "soft-tissue landmarks not saved: the side file could not be written";
        return false;
    }
    return true;
}
