/*
 * Keeps three lists of shared line records, one mask outline, the chosen index and the erase flags
 * behind a single mutex. Type names are first mapped to a list, and commands then append, remove
 * and reinsert records by pointer identity, so undo can return the same object to its old place.
 * An erase runs from beginErase to finishErase, and waitForErase blocks in between. The mutex is
 * not recursive, so a member that holds it must not call another locking member.
 */
#include "teachinglinestore.h"

#include <algorithm>

// On false, list keeps its previous value, so callers must test the result first.
bool TeachingLineStore::storedList(const QString& type, List& list) {
    if (type == QLatin1String("lines")) list = Lines;
    else if (type == QLatin1String("signName")) list = SignName;
    else if (type == QLatin1String("eyelidBorder")) list = EyelidBorder;
    else return false;
    return true;
}

// The fallback differs from loadList: "signName" or an unknown name gives EyelidBorder here but
// SignName there.
TeachingLineStore::List TeachingLineStore::surfaceList(const QString& type) {
    return type == QLatin1String("lines") ? Lines : EyelidBorder;
}

TeachingLineStore::List TeachingLineStore::loadList(const QString& type) {
    if (type == QLatin1String("lines")) return Lines;
    if (type == QLatin1String("eyelidBorder")) return EyelidBorder;
    return SignName;
}

float TeachingLineStore::polylineLength(const std::vector<glm::vec3>& points) {
    float length = 0.0f;
    for (std::size_t i = 1; i < points.size(); ++i) length += glm::distance(points[i - 1], points[i]);
    return length;
}

void TeachingLineStore::append(List list, const Record& record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    lists_[list].push_back(record);
}

int TeachingLineStore::remove(List list, const TeachingLine* record) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Record>& l = lists_[list];
    // Searches from the end because append allows duplicates: removing A from [A, B, A] returns 2.
    // The index can be passed to insertAt to undo the removal.
    for (int i = int(l.size()) - 1; i >= 0; --i) {
        if (l[std::size_t(i)].get() != record) continue;
        l.erase(l.begin() + i);
        return i;
    }
    return -1;
}

TeachingLineStore::Record TeachingLineStore::takeAt(List list, int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Record>& l = lists_[list];
    if (index < 0 || index >= int(l.size())) return nullptr;
    // Copying the pointer before the erase keeps the record alive for the caller.
    Record taken = l[std::size_t(index)];
    l.erase(l.begin() + index);
    return taken;
}

void TeachingLineStore::insertAt(List list, int index, const Record& record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Record>& l = lists_[list];
    // Makes a repeated undo harmless: a record already in the list is not added twice.
    if (std::find(l.begin(), l.end(), record) != l.end()) return;
    // The list may have shrunk since the index was taken: in a list of 3, index 7 becomes 3 and -1
    // becomes 0.
    const int at = std::clamp(index, 0, int(l.size()));
    l.insert(l.begin() + at, record);
}

// Unlike append, it does not filter the entries. They must not be null, because copies,
// totalLength, nearestLine and remapFaces dereference each one they visit.
void TeachingLineStore::assign(List list, std::vector<Record> records) {
    std::vector<Record> old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old.swap(lists_[list]);
        lists_[list] = std::move(records);
    }
    // `old` releases its records here, outside the lock.
}

void TeachingLineStore::clear(List list) { assign(list, {}); }

void TeachingLineStore::setMaskOutline(const Record& outline) {
    // Declared outside the locked block so that the former outline, if this was its last owner, is
    // destroyed after the unlock.
    Record old;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(maskOutline_);
        maskOutline_ = outline;
    }
}

TeachingLineStore::Record TeachingLineStore::maskOutline() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maskOutline_;
}

// Copies the pointers, not the lines. remapFaces may change faceIds in these same records, so a
// reader on another thread should use copies instead.
std::vector<TeachingLineStore::Record> TeachingLineStore::records(List list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_[list];
}

std::size_t TeachingLineStore::size(List list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lists_[list].size();
}

bool TeachingLineStore::contains(List list, const TeachingLine* record) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::vector<Record>& l = lists_[list];
    return std::any_of(l.begin(), l.end(), [record](const Record& r) { return r.get() == record; });
}

std::vector<TeachingLine> TeachingLineStore::copies(List list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TeachingLine> out;
    out.reserve(lists_[list].size());
    for (const Record& r : lists_[list]) out.push_back(*r);
    return out;
}

float TeachingLineStore::totalLength(List list) const {
    std::lock_guard<std::mutex> lock(mutex_);
    float length = 0.0f;
    for (const Record& r : lists_[list]) length += polylineLength(r->pts);
    return length;
}

// Measures to the stored points, not to the segments between them. With limit 5 and nearest
// distances 5, 3 and 3 the result is 1: a point at the limit does not count, and the first of
// equals wins.
int TeachingLineStore::nearestLine(List list, const glm::vec3& point, float limit) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int best = -1;
    float bestDistance = limit;
    const std::vector<Record>& l = lists_[list];
    for (std::size_t i = 0; i < l.size(); ++i)
        for (const glm::vec3& p : l[i]->pts) {
            const float d = glm::distance(p, point);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
        }
    return best;
}

// newFace runs while the lock is held, so it must not call back into this store or it would
// deadlock. Signature strokes are left out because they are screen points without a mesh face. If
// faceIds and pts differ in length, the shorter one ends the loop.
void TeachingLineStore::remapFaces(const std::function<int(int, const glm::vec3&)>& newFace) {
    if (!newFace) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (List list : {Lines, EyelidBorder})
        for (const Record& r : lists_[list])
            for (std::size_t i = 0; i < r->faceIds.size() && i < r->pts.size(); ++i)
                r->faceIds[i] = newFace(r->faceIds[i], r->pts[i]);
}

int TeachingLineStore::chosen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chosen_;
}

void TeachingLineStore::choose(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // All negative values become -1. There is no upper check, so a reader must compare the index
    // with its list.
    chosen_ = index < 0 ? -1 : index;
}

// The pending state is a flag, not a count: one finishErase ends any number of begun erases.
void TeachingLineStore::beginErase() {
    std::lock_guard<std::mutex> lock(mutex_);
    erasePending_ = true;
}

// With done false only the pending flag is cleared; the choice and eraseDone stay as they were.
// Waiters are woken either way, after the unlock, so they do not wake into a held mutex.
void TeachingLineStore::finishErase(bool done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        erasePending_ = false;
        if (done) {
            chosen_ = -1;
            eraseDone_ = true;
        }
    }
    eraseCond_.notify_all();
}

bool TeachingLineStore::erasePending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return erasePending_;
}

bool TeachingLineStore::eraseDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return eraseDone_;
}

// Reading and clearing under one lock lets only one of several callers see a given completion.
bool TeachingLineStore::takeEraseDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool done = eraseDone_;
    eraseDone_ = false;
    return done;
}

bool TeachingLineStore::waitForErase(std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping and after each wake-up, so it returns at once when
    // nothing is pending and ignores spurious wake-ups. The mutex is released during the wait,
    // which lets finishErase run on another thread.
    return eraseCond_.wait_for(lock, limit, [this] { return !erasePending_; });
}
