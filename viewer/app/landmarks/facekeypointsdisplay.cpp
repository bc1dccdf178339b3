/*
 * Draws marked 2D pictures and QR codes for the QML panels, and keeps the key points shown on the
 * 3D model together with the soft-tissue set being edited. A picture method collects markers,
 * draws them and ends in publish(), which stores the image, hands it to the provider and signals
 * QML. Soft-tissue editing runs from a claimed job through showSoftTissueSet(), which fills
 * renderer, list and backup, to dragging, reset and save. The set is tagged with the path of its
 * scan and withheld from other scans. Pictures, shown points, marker positions and the set each
 * have a mutex, and no method takes a second of these while holding one.
 */
#include "facekeypointsdisplay.h"
#include "core/system/logpath.h"

#include "core/system/bodypartchoosebackends.h"

#include "core/system/softwaretypecls.h"
#include "core/system/usernotice.h"
#include "core/records/jsonhubs.h"
#include "core/records/softtissuekptset.h"
#include "autofacemarkptsadjusttool.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/paneljobs.h"
#include "core/image/imgprocesscls.h"
#include "core/image/keypointmarkers.h"
#include "core/image/keypointpictures.h"
#include "keypointsimageprovider.h"
#include "core/skin/referencetable.h"
#include "core/mesh/meshoperationcls.h"
#include "render/overlays/markrender.h"
#include "render/scene/renderhubs.h"
#include "core/report/clientqrcode.h"

#include <QDir>
#include <QFileInfo>

#include <easylogging++.h>

#include <algorithm>

namespace {

template <std::size_t N>
std::vector<QPoint> toVector(const std::array<QPoint, N>& a) {
    return std::vector<QPoint>(a.begin(), a.end());
}

// Deletes the records and empties the list, so a later call on the same list cannot delete the
// same pointers twice.
void deleteRecords(std::vector<SoftTissueKpt*>& list) {
    for (SoftTissueKpt* p : list) delete p;
    list.clear();
}

// The name labels of the shown key points (render thread): the free label lists hold one
// quad (texture coordinates and indices; the overlay places the corners at each frame)
// and one name texture per point.
void makeKeyPointLabels(markRender& marks, const std::vector<QString>& names) {
    marks.clearDrawLinesFreeData();
    marks.withMarks([&](markRender& m) {
        MeshOperationCls* model = m.sceneCurrentModel();
        if (!model) return;
        auto& uvs = m.freeQuadUVs[0];
        auto& indices = m.freeQuadIndices[0];
        for (const QString& name : names) {
            // The index base is taken before this label's corners are appended. With a four-corner
            // template the first label gets indices 0 1 2 1 2 3, and the second, with base 4, gets
            // 4 5 6 5 6 7.
            const uint32_t base = static_cast<uint32_t>(uvs.size());
            for (const glm::vec2& t : m.labelUVTemplate) uvs.push_back(t);
            for (uint32_t k : {0u, 1u, 2u, 1u, 2u, 3u}) indices.push_back(base + k);
            m.createTexture(name, model);
        }
    });
}

}  // namespace

CFaceKeyPointsDisplay::CFaceKeyPointsDisplay(QObject* parent)
    : QObject(parent),
      provider_(new KeyPointsImageProvider),
      // No client is known before a scan opens: the female positions.
      landmarkMarkers_(toVector(keypointpictures::landmarkPositions(false))),
      detailMarkers_(toVector(keypointpictures::detailPositions(false))) {}

// backup_ holds raw owning pointers and has to be freed by hand, while the set itself is released
// by its shared_ptr.
CFaceKeyPointsDisplay::~CFaceKeyPointsDisplay() {
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    deleteRecords(backup_);
}

// ---------------------------------------------------------------- shown key points

std::vector<MarkKeyPoint> CFaceKeyPointsDisplay::keyPoints() const {
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    return keyPoints_;
}

// The flag falls under the same lock as the list changes. Were it left true, a drag in the other
// feature's list would also move the soft-tissue point with the same index.
void CFaceKeyPointsDisplay::setKeyPoints(std::vector<MarkKeyPoint> points) {
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    keyPoints_ = std::move(points);
    softTissueShown_ = false;
}

bool CFaceKeyPointsDisplay::moveKeyPoint(int index, const glm::vec3& position, int face) {
    bool softTissue = false;
    {
        // The flag is read together with the write, then the lock is released before the set is
        // touched, so the render thread's reads of the list do not wait for the set's work.
        std::lock_guard<std::mutex> lock(keyPointsMutex_);
        if (index < 0 || static_cast<size_t>(index) >= keyPoints_.size()) return false;
        keyPoints_[static_cast<size_t>(index)].position = position;
        keyPoints_[static_cast<size_t>(index)].faceIndex = face;
        softTissue = softTissueShown_;
    }
    if (softTissue) {
        // The shown index is used unchanged as the set's index, which holds because
        // publishSoftTissueRecords() copies the points in set order. If another scan is open by
        // now, the set comes back null and just the shown record has moved.
        const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
        MeshOperationCls* model = getRenderHubs()->currentModel();
        if (set && model) set->placePoint(index, position, face, *model);
    }
    return true;
}

// ---------------------------------------------------------------- marker positions

void CFaceKeyPointsDisplay::setKeyPoints() {
    // Despite sharing its name with the setter above, this overload leaves the shown key points
    // alone and refills the 2D marker positions. The gender is read before the lock is taken, and
    // both lists change under one lock.
    const bool male = keypointpictures::isMaleGender(jsonHubs::getInstance()->getModelGender());
    if (male) LOG(INFO) << "male";
    std::lock_guard<std::mutex> lock(markerMutex_);
    landmarkMarkers_ = toVector(keypointpictures::landmarkPositions(male));
    detailMarkers_ = toVector(keypointpictures::detailPositions(male));
}

std::vector<QPoint> CFaceKeyPointsDisplay::landmarkMarkerPositions() const {
    std::lock_guard<std::mutex> lock(markerMutex_);
    return landmarkMarkers_;
}

std::vector<QPoint> CFaceKeyPointsDisplay::detailMarkerPositions() const {
    std::lock_guard<std::mutex> lock(markerMutex_);
    return detailMarkers_;
}

// ---------------------------------------------------------------- soft-tissue landmarks

std::shared_ptr<SoftTissueKptSet> CFaceKeyPointsDisplay::softTissueSet() const {
    const QString scan = jsonHubs::getInstance()->getJsonPath();
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    // A set stored for scan A yields null while scan B is open, yet it stays stored: if A is open
    // again before anything replaces or drops it, it is returned again.
    if (softTissue_ && softTissueScan_ != scan) return nullptr;
    return softTissue_;
}

void CFaceKeyPointsDisplay::setSoftTissueSet(std::shared_ptr<SoftTissueKptSet> set) {
    // Storing null also clears the path, so no scan name outlives its set. The path is fetched
    // before locking to keep the hub call outside the mutex.
    const QString scan = set ? jsonHubs::getInstance()->getJsonPath() : QString();
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    softTissue_ = std::move(set);
    softTissueScan_ = scan;
}

// The two locks are taken one after the other, so for a moment the set is gone while its points
// are still listed; a drag in that gap finds no set and changes the list record alone.
void CFaceKeyPointsDisplay::dropScanState() {
    {
        std::lock_guard<std::mutex> lock(softTissueMutex_);
        softTissue_.reset();
        softTissueScan_.clear();
        deleteRecords(backup_);
        backupScan_.clear();
    }
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    // The list is emptied just when it holds soft-tissue points; key points put there by another
    // feature survive the change of scan.
    if (softTissueShown_) keyPoints_.clear();
    softTissueShown_ = false;
}

QString CFaceKeyPointsDisplay::backupScan() const {
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    return backupScan_;
}

std::size_t CFaceKeyPointsDisplay::backupSize() const {
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    return backup_.size();
}

// The test and the claim are one atomic step, so of two simultaneous callers one gets true and the
// other false. A separate load and store would let both through.
bool CFaceKeyPointsDisplay::beginSoftTissueJob() {
    bool expected = false;
    return jobRunning_.compare_exchange_strong(expected, true);
}

// Releases the claim made by beginSoftTissueJob(). Until this runs, activeKpt(), reset, save and
// any new job start are refused, so a job has to reach it on its failure paths too.
void CFaceKeyPointsDisplay::endSoftTissueJob() { jobRunning_.store(false); }

bool CFaceKeyPointsDisplay::startSoftTissueJob(int mode) {
    // The claim comes before the tool is created, so a refused request creates no job object.
    // After a successful claim this method does not release it; the flag stays set when it returns
    // true.
    if (!beginSoftTissueJob()) {
        LOG(ERROR) << "soft-tissue landmarks: a soft-tissue job is running; mode " << mode << " not started";
        // The panel that asked is told, so that it does not stay busy.
        if (mode == AutoFaceMarkPtsAdjustTool::PlaceSoftTissue || mode == AutoFaceMarkPtsAdjustTool::AdjustLandmarks) {
            // The flag is shared with earlier jobs, so it is cleared before the signal; a handler
            // asking failureWasCancelled() would otherwise read the answer of a previous cancelled
            // job. The read modes are refused with the log entry alone.
            setFailureCancelled(false);
            emit doKeyPtsAdjustFailed(QString());
        }
        return false;
    }
    // Owned by the soft-tissue panel: its tear-down and another scan cancel it.
    getPanelJobs()->softTissue().start(new AutoFaceMarkPtsAdjustTool(mode, this), "AutoFaceMarkPtsAdjustTool",
                                       kJobUsesCurrentScan);
    return true;
}

void CFaceKeyPointsDisplay::autoSoftTissueKeyPoint() { startSoftTissueJob(AutoFaceMarkPtsAdjustTool::PlaceSoftTissue); }

void CFaceKeyPointsDisplay::readSoftTissueKeyPoint() { startSoftTissueJob(AutoFaceMarkPtsAdjustTool::ReadAndShow); }

void CFaceKeyPointsDisplay::readSoftTissueKeyPointUnshow() { startSoftTissueJob(AutoFaceMarkPtsAdjustTool::ReadOnly); }

// The records are built without the lock and then swapped in together with the flag, so a reader
// sees either the old list or the complete new one. Record i has to stay point i of the set,
// because moveKeyPoint() passes the index straight on.
void CFaceKeyPointsDisplay::publishSoftTissueRecords(const SoftTissueKptSet& set) {
    std::vector<MarkKeyPoint> records;
    for (const SoftTissueKpt& p : set.points()) {
        MarkKeyPoint k;
        k.position = p.position;
        k.faceIndex = p.face;
        k.name = p.name;
        records.push_back(k);
    }
    std::lock_guard<std::mutex> lock(keyPointsMutex_);
    keyPoints_ = std::move(records);
    softTissueShown_ = true;
}

void CFaceKeyPointsDisplay::uploadSoftTissuePositions(SoftTissueKptSet& set) {
    // The positions are fetched before the renderer is tested, so the set is refreshed even when
    // there is no renderer to receive them.
    const std::vector<glm::vec3> positions = set.getPositions(true);
    markRender* marks = getMarkRender();
    if (!marks) return;
    marks->withMarks([&](markRender& m) { m.keyPointPositions = positions; });
}

// Uploads the positions, publishes the records, takes the backup if this scan has none, and queues
// the label textures. It does not check the job flag, because the job itself calls it.
bool CFaceKeyPointsDisplay::showSoftTissueSet() {
    const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
    if (!set) {
        LOG(ERROR) << "soft-tissue landmarks: no set to show";
        return false;
    }
    uploadSoftTissuePositions(*set);
    publishSoftTissueRecords(*set);
    // The state a reset returns to: the first showing for this scan (a reset on another
    // scan must not get this one's faces).
    const QString scan = jsonHubs::getInstance()->getJsonPath();
    {
        std::lock_guard<std::mutex> lock(softTissueMutex_);
        // Showing scan A stores A's backup, and showing A again after some drags leaves it
        // untouched, so a reset still reaches the first state. Showing scan B finds a different
        // path and replaces it. An empty backup is filled even for the same scan.
        if (backupScan_ != scan || backup_.empty()) {
            set->copyPointsTo(backup_);
            backupScan_ = scan;
        }
    }
    // The task may run after the set has been saved and dropped, so it carries its own copy of the
    // names. It also looks the renderer up when it runs, not when it is queued.
    const std::vector<QString> names = set->names();
    getRenderHubs()->addTask([names] {
        if (markRender* marks = getMarkRender()) makeKeyPointLabels(*marks, names);
    });
    return true;
}

bool CFaceKeyPointsDisplay::activateSoftTissuePoints() {
    const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
    markRender* marks = getMarkRender();
    if (!set || !marks) {
        LOG(ERROR) << "soft-tissue landmarks: " << (set ? "no mark renderer" : "no set") << "; not shown";
        return false;
    }
    const int n = set->size();
    // Both ranges include their end: a set of 32 points passes 0 to 31 twice.
    marks->showFaceKeyPoints({{0, n - 1}, {0, n - 1}}, -1);
    getRenderHubs()->redraw = true;
    LOG(INFO) << "soft-tissue landmarks: " << n << " points shown active";
    return true;
}

// The job check sits here and not in activateSoftTissuePoints(), since a running job calls that
// one while its own flag is set and would be refused.
void CFaceKeyPointsDisplay::activeKpt() {
    if (softTissueJobRunning()) {
        LOG(ERROR) << "activeKpt refused: a soft-tissue job is running";
        return;
    }
    activateSoftTissuePoints();
}

void CFaceKeyPointsDisplay::resetSoftTissueKeyPoint() {
    if (softTissueJobRunning()) {
        LOG(ERROR) << "resetSoftTissueKeyPoint refused: a soft-tissue job is running";
        return;
    }
    const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
    // The model is needed as well as the set, because copyValuesFrom() works on it; without a
    // current model nothing is changed.
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!set || !model) {
        LOG(ERROR) << "resetSoftTissueKeyPoint refused: no soft-tissue set";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(softTissueMutex_);
        // The path is compared as well as the size, because a backup can outlast the set it came
        // from, and faces of another scan's mesh mean nothing on this one.
        if (backupScan_ != jsonHubs::getInstance()->getJsonPath() || backup_.empty()) {
            LOG(ERROR) << "resetSoftTissueKeyPoint refused: the points of this scan were never shown";
            return;
        }
        // A backup of 32 records against a set of 30 is refused, since two records would have no
        // point to go to. An equal or smaller backup passes.
        if (backup_.size() > static_cast<std::size_t>(set->size())) {
            LOG(ERROR) << "resetSoftTissueKeyPoint refused: the backup holds " << backup_.size() << " points, the set "
                       << set->size();
            return;
        }
        // The copy stays under the lock because dropScanState() deletes the records backup_ points
        // to, and it must not do so halfway through. The lock ends before the list is republished.
        set->copyValuesFrom(backup_, model);
    }
    publishSoftTissueRecords(*set);
    // Capturing the shared_ptr by value keeps the set alive until the task has run, even if a save
    // or a change of scan drops it first.
    getRenderHubs()->addTask([set] {
        uploadSoftTissuePositions(*set);
        getRenderHubs()->redraw = true;
    });
}

bool CFaceKeyPointsDisplay::saveSoftTissueKpt(bool isUVType) {
    if (softTissueJobRunning()) {
        LOG(ERROR) << "saveSoftTissueKpt refused: a soft-tissue job is running";
        return false;
    }
    const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
    if (!set) return false;
    const std::vector<SoftTissueKpt> points = set->points();
    // Face 0 counts as not placed. One point on, say, face 57 is enough to make the set worth
    // writing; a set with every face at 0 is written just when it was loaded from the scan.
    const bool placed = std::any_of(points.begin(), points.end(), [](const SoftTissueKpt& p) { return p.face != 0; });
    if (!set->loaded() && !placed) {
        // Blank points read from a scan without stored ones: storing them would write 32
        // points at the origin over nothing.
        LOG(INFO) << "saveSoftTissueKpt: no soft-tissue point was read or placed; nothing written";
        setSoftTissueSet(nullptr);
        return false;
    }
    // On failure the method returns before the set is dropped, so the edits remain and the user
    // can save again.
    if (!set->save(jsonHubs::getInstance()->getJsonPath(), getRenderHubs()->currentModel(), isUVType)) {
        LOG(ERROR) << "saveSoftTissueKpt: the soft-tissue landmarks were not written; the set is kept";
        noticeUser("软组织标记点保存失败", 3);
        return false;
    }
    // Dropping the set ends the editing, but backup_ and the shown records stay. If the same
    // scan's points are read and shown again, a reset still goes back to the first showing, not to
    // what was saved here.
    setSoftTissueSet(nullptr);
    return true;
}

// Just the path tag moves; the points are untouched. Without it softTissueSet() would compare the
// old path with the newly opened one and return null, and the unsaved edits would be out of reach.
void CFaceKeyPointsDisplay::followSavedScan(const QString& from, const QString& to) {
    std::lock_guard<std::mutex> lock(softTissueMutex_);
    if (!softTissue_ || softTissueScan_ != from || from == to) return;
    softTissueScan_ = to;
    LOG(INFO) << "soft-tissue landmarks: the set follows the scan saved as " << logPathStr(to);
}

// The set is remapped whether or not it is on screen, because its stored face numbers would
// otherwise point at the wrong triangles after the removal.
void CFaceKeyPointsDisplay::remapSoftTissueFaces(const std::function<int(int, const glm::vec3&)>& newFace) {
    const std::shared_ptr<SoftTissueKptSet> set = softTissueSet();
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!set || !model) return;
    set->remapFaces(newFace, *model);
    bool shown = false;
    {
        // The flag is copied and the lock released, since publishSoftTissueRecords() locks the
        // same non-recursive mutex. When another feature's points are shown the method stops after
        // the remap, so that their list is not overwritten.
        std::lock_guard<std::mutex> lock(keyPointsMutex_);
        shown = softTissueShown_;
    }
    if (!shown) return;
    publishSoftTissueRecords(*set);
    getRenderHubs()->addTask([set] {
        uploadSoftTissuePositions(*set);
        getRenderHubs()->redraw = true;
    });
}

// ---------------------------------------------------------------- helpers

std::vector<MarkKeyPoint> keyPointsAtVertices(const MeshOperationCls& model, const std::vector<int>& vertices) {
    std::vector<MarkKeyPoint> out;
    out.reserve(vertices.size());
    for (int v : vertices) {
        // Names follow the output and not the input: on a model with ten vertices, the list 5, -1,
        // 9 gives two points, vertex 5 named "0" and vertex 9 named "1".
        if (v < 0 || static_cast<size_t>(v) >= model.verts.size()) continue;
        MarkKeyPoint k;
        k.position = model.verts[static_cast<size_t>(v)].vert;
        const size_t at = static_cast<size_t>(v);
        // vertFaces can be shorter than the vertex list or hold an empty entry; the point then
        // keeps the default face of its record.
        if (at < model.vertFaces.size() && !model.vertFaces[at].empty()) k.faceIndex = model.vertFaces[at].front();
        k.name = QString::number(out.size());
        out.push_back(k);
    }
    return out;
}

void connectKeyPointDisplay(markRender& marks) {
    // Neither callback captures anything; each looks the display up when called. The renderer
    // receives a copy of the list, and a drag with an index outside it is ignored because
    // moveKeyPoint() checks the range.
    marks.keyPointRecords = [] { return getFaceKeyPointsDisplay()->keyPoints(); };
    marks.keyPointMoved = [](int index, const glm::vec3& position, int face) {
        getFaceKeyPointsDisplay()->moveKeyPoint(index, position, face);
    };
}

// ---------------------------------------------------------------- pictures

QImage CFaceKeyPointsDisplay::currentImage() const {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    return current_;
}

// The order matters: the provider must hold the new image before the signal makes QML ask for it,
// or the old one would be fetched. The lock is released first, because a directly connected slot
// may call currentImage(), which takes the same mutex.
void CFaceKeyPointsDisplay::publish(const QImage& image) {
    {
        std::lock_guard<std::mutex> lock(pictureMutex_);
        current_ = image;
    }
    provider_->setImage(image);
    emit callQmlRefeshImg();
}

void CFaceKeyPointsDisplay::setImage() { publish(currentImage()); }

QString CFaceKeyPointsDisplay::imageProviderName() const {
    return BodyPartChooseBackends::isChestType() ? QStringLiteral("chest") : QStringLiteral("wuguan");
}

void CFaceKeyPointsDisplay::setDisplayImage(const QImage& image) { publish(image); }

void CFaceKeyPointsDisplay::publishNoQrCode() {
    // The picture another panel made last (a reference table, a logo) is not this client's
    // code: the QR panel's slot stays empty and its text says why.
    publish(QImage());
}

void CFaceKeyPointsDisplay::setQRCodeImage() { showQRCodeOf(jsonHubs::getInstance()->getPhoneNum()); }

void CFaceKeyPointsDisplay::showQRCodeOf(const QString& customerId) {
    const QByteArray text = clientqrcode::codeText(customerId);
    // The log gets a digest, because the code text contains the client's phone number.
    LOG(INFO) << "qrcode:\t#" << clientqrcode::logDigest(text).toStdString();
    const clientqrcode::Settings settings = clientqrcode::readSettings();
    // The alphabet is checked just when the key has passed, so one problem is logged at a time.
    QString problem = clientqrcode::keyProblem(settings.key);
    if (problem.isEmpty()) problem = clientqrcode::alphabetProblem(settings.alphabet);
    if (!problem.isEmpty()) {
        LOG(ERROR) << "QR code: " << problem.toStdString() << "; no QR code made";
        // The text is set before publishing, so a view that reacts to the refresh signal by
        // reading qrCodeProblem() gets the reason for this attempt. The success path clears it
        // before publishing for the same reason.
        qrCodeProblem_ = QStringLiteral("二维码设置无效，无法生成二维码。");
        publishNoQrCode();
        return;
    }
    // The result of scramble() is dereferenced at once, which relies on the key and alphabet
    // checks above having returned early for bad settings.
    const QImage symbol = clientqrcode::picture(*clientqrcode::scramble(text, settings.key, settings.alphabet));
    if (symbol.isNull()) {
        LOG(ERROR) << "QR code: the code of " << text.size() << " bytes fits no QR symbol; no QR code made";
        qrCodeProblem_ = QStringLiteral("二维码无法生成。");
        publishNoQrCode();
        return;
    }
    qrCodeProblem_.clear();
    publish(symbol);
}

// Without a renderer the answer is 0 and nothing is logged. With a list of 70 states, k = 69 is
// the last valid index; k = 70 is logged as "70 entries, not 71" and drawn unselected.
int CFaceKeyPointsDisplay::landmarkState(int k, const char* who) {
    markRender* marks = getMarkRender();
    if (!marks) return 0;
    const std::vector<int32_t> states = marks->markColors();
    if (k < 0 || static_cast<std::size_t>(k) >= states.size()) {
        LOG(ERROR) << who << ": the landmark state list holds " << states.size() << " entries, not " << k + 1
                   << "; drawn unselected";
        return 0;
    }
    return states[static_cast<std::size_t>(k)];
}

void CFaceKeyPointsDisplay::setWuguanImg(int pictureIndex) {
    const keypointpictures::FeaturePicture* picture = keypointpictures::featurePicture(pictureIndex);
    if (!picture) return;
    const bool male = keypointpictures::isMaleGender(jsonHubs::getInstance()->getModelGender());
    // The picture follows the gender read just now, while the positions date from the last
    // setKeyPoints() refill. That refill has to run when the client changes, or the markers sit on
    // the other gender's picture.
    const std::vector<QPoint> at = landmarkMarkerPositions();
    std::vector<KeyPointMarker> markers;
    // The landmark numbers index the position list unchecked, so each number in a feature
    // picture's table must be below the length of that list.
    for (int k : picture->landmarks) markers.push_back({at[static_cast<std::size_t>(k)], false});
    publish(drawKeyPointMarkers(QImage(keypointpictures::featurePicturePath(pictureIndex, male)), markers));
}

void CFaceKeyPointsDisplay::faceMarkSelect(int pictureIndex) {
    const keypointpictures::FeaturePicture* picture = keypointpictures::featurePicture(pictureIndex);
    if (!picture) return;
    const bool male = keypointpictures::isMaleGender(jsonHubs::getInstance()->getModelGender());
    const std::vector<QPoint> at = landmarkMarkerPositions();
    std::vector<KeyPointMarker> markers;
    for (int k : picture->landmarks)
        markers.push_back({at[static_cast<std::size_t>(k)], landmarkState(k, "faceMarkSelect") == 3});
    publish(drawKeyPointMarkers(QImage(keypointpictures::featurePicturePath(pictureIndex, male)), markers));
}

void CFaceKeyPointsDisplay::setWuguanImgLD() {
    const bool male = keypointpictures::isMaleGender(jsonHubs::getInstance()->getModelGender());
    std::vector<KeyPointMarker> markers;
    for (const QPoint& p : detailMarkerPositions()) markers.push_back({p, false});
    publish(drawKeyPointMarkers(QImage(keypointpictures::featurePicturePath(0, male)), markers));
}

// Without a model the length is 0, so in both chest methods every mark index takes the error path
// and the picture appears without marks.
int CFaceKeyPointsDisplay::chestMarkListLength() {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    return model ? static_cast<int>(model->cFmi.size()) : 0;
}

void CFaceKeyPointsDisplay::setChestImg(unsigned markIdx) {
    std::vector<KeyPointMarker> markers;
    // 4294967295 is what -1 becomes as a 32-bit unsigned value. It means no mark is wanted, so it
    // skips the range check and its error entry.
    if (markIdx != 4294967295u) {
        const int n = chestMarkListLength();
        // The limit is the model's own mark count. An index within it but beyond the fixed
        // position table is drawn at the picture's top-left corner, which avoids reading past the
        // table.
        if (markIdx >= static_cast<unsigned>(n))
            LOG(ERROR) << "setChestImg: chest mark " << markIdx << " is not one of the " << n << " chest marks; no mark";
        else
            markers.push_back({markIdx < keypointpictures::kChestMarkCount ? keypointpictures::chestMarkPositions()[markIdx]
                                                                            : QPoint(0, 0),
                               true});
    }
    publish(drawKeyPointMarkers(QImage(keypointpictures::chestPicturePath(2)), markers));
}

void CFaceKeyPointsDisplay::chestMarkSelect(int ptIdx) {
    const int n = chestMarkListLength();
    auto position = [](int k) {
        return k < keypointpictures::kChestMarkCount ? keypointpictures::chestMarkPositions()[static_cast<std::size_t>(k)]
                                                     : QPoint(0, 0);
    };
    std::vector<KeyPointMarker> markers;
    // With five marks, ptIdx 3 gives 0, 1 and 2 unselected and 3 selected. ptIdx 7 gives all five
    // unselected plus a log entry, and -1 gives no marker plus a log entry. The picture is
    // published in each case.
    for (int k = 0; k < ptIdx && k < n; ++k) markers.push_back({position(k), false});
    if (ptIdx >= 0 && ptIdx < n)
        markers.push_back({position(ptIdx), true});
    else
        LOG(ERROR) << "chestMarkSelect: chest mark " << ptIdx << " is not one of the " << n << " chest marks; no mark";
    publish(drawKeyPointMarkers(QImage(keypointpictures::chestPicturePath(1)), markers));
}

void CFaceKeyPointsDisplay::setPlaneDiffImgAndViewDirection(int viewindex) {
    // Indices other than 0 and 1 leave the view as it is but still publish the picture.
    if (viewindex == 0 || viewindex == 1) {
        if (backends* b = getBackends()) b->setViewModeIm(viewindex == 0 ? 1u : 2u);
    }
    std::vector<KeyPointMarker> markers;
    for (const QPoint& p : keypointpictures::planeModePositions()) markers.push_back({p, false});
    publish(drawKeyPointMarkers(QImage(keypointpictures::planeModePicturePath()), markers));
}

void CFaceKeyPointsDisplay::selectKeyPointOnPlaneMode(int picIndex) {
    // This call turns the view and already publishes the unselected picture, so one selection
    // emits the refresh signal twice; the second picture carries the selected marker.
    setPlaneDiffImgAndViewDirection(picIndex);
    std::vector<KeyPointMarker> markers;
    const auto& positions = keypointpictures::planeModePositions();
    for (int k = 0; k < keypointpictures::kPlaneModeCount; ++k)
        markers.push_back({positions[static_cast<std::size_t>(k)], landmarkState(k, "selectKeyPointOnPlaneMode") == 3});
    publish(drawKeyPointMarkers(QImage(keypointpictures::planeModePicturePath()), markers));
}

void CFaceKeyPointsDisplay::setAgencyLogo() {
    const QString own = jsonHubs::getInstance()->getAgencyLogoPath();
    QImage logo;
    // A file that exists but cannot be decoded gives a null image, which stays null through the
    // conversion, so the built-in logo below covers that case too. RGB888 has no alpha channel, so
    // transparency in the file is lost here.
    if (!own.isEmpty() && QFileInfo::exists(own)) logo = QImage(own).convertToFormat(QImage::Format_RGB888);
    if (logo.isNull()) logo = QImage(QStringLiteral(":/images/agencyLogo.png"));
    publish(logo);
}

void CFaceKeyPointsDisplay::setWaterMarkLogo() {
    const QString own = jsonHubs::getInstance()->getLogoWatermarkPath();
    QImage logo;
    // Unlike the agency logo, the image keeps its own format, so a transparent watermark stays
    // transparent.
    if (!own.isEmpty() && QFileInfo::exists(own)) logo = QImage(own);
    if (logo.isNull())
        logo = QImage(getSoftWareType()->educationType() ? QStringLiteral(":/images/waterMarkEduLogo.png")
                                                         : QStringLiteral(":/images/waterMarkLogo.png"));
    publish(logo);
}

void CFaceKeyPointsDisplay::setAnaLogo() {
    // The path starts at the process's working directory, not at the program's folder. If the file
    // cannot be read, an empty image is published.
    publish(QImage(QDir::currentPath() + QStringLiteral("/res/Analysis_Data/img/logo.png")));
}

void CFaceKeyPointsDisplay::setTxModelImage(int index) {
    MeshOperationCls* model = getRenderHubs()->currentModel();
    QString path = jsonHubs::getInstance()->getKIQpath();
    // The texture lies beside the scan under the same name: "a/b.kiq" becomes "a/b.jpg". A path
    // without ".kiq" simply gets ".jpg" appended.
    const int cut = path.indexOf(QLatin1String(".kiq"));
    if (cut >= 0) path.truncate(cut);
    const QImage texture(path + QStringLiteral(".jpg"));
    QRect rect;
    if (index == 0 || index == 1) {
        std::vector<cv::Rect2f> rects;
        if (model)
            ImgProcessCls::getQuadRoisInTexture(*model,
                                                rects, index == 0 ? std::vector<int>{36, 39, 37, 41} : std::vector<int>{42, 45, 43, 47},
                                                true, 100, 100);
        // Without a model the list stays empty, so an eye request ends here; nothing is published
        // and the previous picture stays current.
        if (static_cast<std::size_t>(index) >= rects.size()) {
            LOG(ERROR) << "setTxModelImage: " << rects.size() << " eye rectangles in the texture, none for index " << index
                       << "; no picture";
            return;
        }
        const cv::Rect2f& r = rects[static_cast<std::size_t>(index)];
        rect = QRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.width), static_cast<int>(r.height));
    }
    // A default rectangle is null, which is how other indices reach the whole texture. The float
    // edges were cut toward zero, 12.9 to 12, so an eye area below one pixel both ways also counts
    // as null.
    publish(rect.isNull() ? texture : texture.copy(rect));
}

void CFaceKeyPointsDisplay::setReferenceImage(int idx) {
    // The index is cast straight to the table kind, so this test keeps values without a table away
    // from the cast and the draw call.
    if (idx != 0 && idx != 1 && idx != 6) {
        setImage();
        return;
    }
    const auto kind = static_cast<referencetable::Kind>(idx);
    std::vector<double> values;
    // The values are copied inside withMarks() and the table is drawn after it, so the marks are
    // not held during drawing. Without a renderer the table is drawn from an empty list.
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([&](markRender& m) {
            values = kind == referencetable::Kind::ThreeCourts ? m.courtValues
                     : kind == referencetable::Kind::FiveEyes  ? m.fiveEyeValues
                                                               : m.angleValues;
        });
    }
    const QString language = getLanguagesSetting()->getLanguagesTransferMode();
    publish(referencetable::draw(kind, values, language, {titleColour(), itemColour()}));
}

void CFaceKeyPointsDisplay::setRightSideDataAnalysisTitleColor(QColor m_color) {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    titleColour_ = m_color;
}

void CFaceKeyPointsDisplay::setRightSideDataAnalysisItemColor(QString m_color) {
    QColor c;
    // The name is parsed before locking. Qt turns a name it does not know into an invalid colour,
    // which replaces the previous one. Like the title colour, it is guarded by the picture mutex.
    c.setNamedColor(m_color);
    std::lock_guard<std::mutex> lock(pictureMutex_);
    itemColour_ = c;
}

QColor CFaceKeyPointsDisplay::titleColour() const {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    return titleColour_;
}

QColor CFaceKeyPointsDisplay::itemColour() const {
    std::lock_guard<std::mutex> lock(pictureMutex_);
    return itemColour_;
}
