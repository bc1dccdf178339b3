#pragma once
// The teaching lines of the skin tools: three lists of line records by type name, the line
// chosen for erasing and the state of an erase that waits for its render step.
//
//   "lines"         explanatory lines on the face (also the preview "crosssection_measuring",
//                   which is appended to this list)
//   "eyelidBorder"  borders of double eyelids (and every other surface name)
//   "signName"      strokes of the doctor's signature (screen points)
// Besides the lists, the outline of the current region mask ("free_area"): one record at
// most, replaced by each new outline, drawn with the "lines" and never saved with them.
//
// Records are shared: a list and any number of undo commands may hold one, and it lives
// while one of them does. Every member is safe to call from any thread: one lock guards the
// lists, the chosen index and the erase state (the GUI thread draws, loads and deletes, the
// render thread runs the command steps and draws the overlay). Nothing here calls out
// while holding the lock.
//
// Points are model space of the current model (signature strokes: screen x, y, 0).
#include <QString>

#include <glm/glm.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/records/annotationrecords.h"

class TeachingLineStore {
public:
    enum List { Lines = 0, SignName = 1, EyelidBorder = 2 };
    using Record = std::shared_ptr<TeachingLine>;

    // The list a type name stores into (drawLine, deleteTeachingLines, saveTeachingLines):
    // "lines", "signName", "eyelidBorder"; false for every other name.
    static bool storedList(const QString& type, List& list);
    // The list the erase operations and the overlay use: "lines" -> Lines, any other name
    // -> EyelidBorder.
    static List surfaceList(const QString& type);
    // The list a side-file array is read into: "lines", "eyelidBorder", any other name ->
    // SignName.
    static List loadList(const QString& type);
    // Sum of the distances between consecutive points (0 for fewer than two).
    static float polylineLength(const std::vector<glm::vec3>& points);

    // ---- lists
    void append(List list, const Record& record);
    // Removes the last entry that is `record` and returns its index; -1 when the list does
    // not hold it.
    int remove(List list, const TeachingLine* record);
    // Removes entry `index` and returns it (null when the index is outside the list).
    Record takeAt(List list, int index);
    // Puts `record` back at `index` (clamped to the list's end) unless the list holds it.
    void insertAt(List list, int index, const Record& record);
    // Replaces the whole list.
    void assign(List list, std::vector<Record> records);
    // Empties the list; records still held by commands live on.
    void clear(List list);
    std::vector<Record> records(List list) const;
    std::size_t size(List list) const;
    bool contains(List list, const TeachingLine* record) const;
    // Deep copies of the records (for saving and drawing outside the lock).
    std::vector<TeachingLine> copies(List list) const;
    // Sum of the polyline lengths of the list.
    float totalLength(List list) const;

    // Index of the line owning the point nearest to `point` among all points strictly closer
    // than `limit` (model units); -1 when there is none.
    int nearestLine(List list, const glm::vec3& point, float limit) const;

    // Carries the faces of the surface lists (Lines, EyelidBorder) over a renumbering:
    // faceIds[i] = newFace(faceIds[i], pts[i]). The stored barycentric pairs stay.
    void remapFaces(const std::function<int(int oldFace, const glm::vec3& point)>& newFace);

    // ---- the region mask's outline
    // Replaces the outline (null: none).
    void setMaskOutline(const Record& outline);
    Record maskOutline() const;

    // ---- choosing and erasing
    int chosen() const;
    void choose(int index);
    // An erase command was handed to the render scene: saves wait for its step.
    void beginErase();
    // The erase step has run (or was dropped): no line chosen, eraseDone set, waiters woken.
    void finishErase(bool done = true);
    bool erasePending() const;
    bool eraseDone() const;
    // Returns eraseDone and clears it.
    bool takeEraseDone();
    // Waits while an erase is pending, at most `limit`; true when none is pending (at once
    // or in time).
    bool waitForErase(std::chrono::milliseconds limit) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable eraseCond_;
    std::vector<Record> lists_[3];
    Record maskOutline_;
    int chosen_ = -1;
    bool erasePending_ = false;
    bool eraseDone_ = false;
};
