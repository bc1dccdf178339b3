#pragma once
// Reader and writer of one annotation array of the current scan's side file.
//
// Keys and element forms (one array per key):
//   "Plane"          one object {"vert": "x,y,z", "norm": "x,y,z"} (the mirror plane)
//   "SoftTissue"     one object {"pts": "u,v,f,u,v,f,..."}, the 32 soft-tissue landmarks
//   "lines", "eyelidBorder", "signName"
//                    one object per line {"color": "r,g,b,a", "pts": "...", "width": int,
//                    "ptsForm": "uv" | "stroke"}
//   "txtlabelfree"   one object per label {"ptBegin": "x,y,z", "ptEnd": "x,y", "text": "..."}
//
// Numbers are written in the shortest general form with 6 significant digits, the form
// other programs reading these files expect (0.5 -> "0.5", one millionth -> "1e-06",
// 0.123456789 -> "0.123457"; a float reads back within 5e-7 of its size). Face indices are
// decimal integers. Number lists are one string joined by "," without blanks; readers
// split at "," and skip empty parts.
//
// The three numbers per point of a line's "pts" have one of three forms:
//   barycentric  u, v, face           (written for every key but "signName")
//   stroke       x, y, 0              (written for "signName")
//   position     x, y, z              (never written; files of older versions)
// Writers name the form in "ptsForm", so that reading back is exact even where the numbers
// alone are ambiguous (a first point on face 0 looks like a stroke). Files without
// "ptsForm" are read by the third number of the first point: integral (within 0.001) and 0
// (within 1e-5) -> stroke; integral and not 0 -> barycentric; otherwise -> position.
//
// Damaged elements ("vert"/"norm"/"ptBegin" with fewer than three numbers, "ptEnd" with
// fewer than two, "color" with fewer than four, a number list that is not a text, a number
// that does not parse, is not finite or exceeds 1e9 in magnitude, a plane normal of no
// length) are skipped with a log line, the other elements read; a "pts" whose count is not
// a multiple of three is read up to its last whole triple. Per point: a barycentric point
// whose face is not a whole number or whose weights lie outside -1..2 is refused, one on a
// face the model lacks dropped (each logged), a line left with fewer than two points skipped. Per value: a "width" that is
// not a whole number in 0..100 reads as 0, a colour component outside 0..1 is clamped, a
// "text" that is not a text reads as empty (each logged). Reading never writes the file.
//
// A JsonEditforModel lives for one read or write; its array is a snapshot of the key at
// construction. Readers allocate the records they add; the list owners delete them.
// Its file reads and writes are safe from any thread (JsonDocumentCls); the model it reads
// against must not be replaced while it runs.
#include <QJsonArray>
#include <QObject>
#include <QString>

#include <vector>

#include "core/geometry/geometryhelpers.h"
#include "annotationrecords.h"

class MeshOperationCls;

class JsonEditforModel : public QObject {
public:
    // The array under `key` of the current scan's side file (jsonHubs::getJsonPath), read
    // against the hub's current model.
    explicit JsonEditforModel(const QString& key);
    // The same for an explicit side file and model (the model may be null: readers then
    // take only what needs no mesh, writers keep the stored weights).
    JsonEditforModel(const QString& key, const QString& jsonPath, const MeshOperationCls* model);
    ~JsonEditforModel() override;

    // The array read at construction (empty when the key is missing or holds no array).
    const QJsonArray& array() const { return m_array; }

    // ---- readers (use the array read at construction)
    // The mirror plane (origin = point of the plane, normal). False when the array does not
    // hold exactly one usable element.
    bool readPlane(PlaneRecord& plane) const;
    // The soft-tissue set: empties `list` (without deleting its records), then appends one
    // record per stored triple with its position on the model. True only when all 32 were
    // read and placed; false for another count or at the first face outside the model (the
    // records read until then stay in the list).
    bool readPoints(std::vector<SoftTissueKpt*>& list) const;
    // Appends one record per stored line that has at least one point. Points on a face the
    // model does not have are dropped (logged); a line left with fewer than two is skipped.
    void readLines(std::vector<TeachingLine*>& list) const;
    // Appends one record per stored label.
    void readTextLabels(std::vector<TxtLabelFree*>& list) const;

    // ---- writers (each replaces the key's array in the side file and saves it)
    void saveMirrorPlane(const PlaneRecord& plane);
    // isUVType: take each record's stored u, v; otherwise recompute them from its position
    // on its face. An empty list stores "pts" as the empty text. True when the side file
    // was written.
    bool saveSoftTissuePts(const std::vector<SoftTissueKpt*>& list, const QString& key, bool isUVType);
    // "signName": the stroke form (isUVType not consulted); other keys the barycentric
    // form, with the stored weights when isUVType (and present), else weights recomputed
    // from each point on its face. A point without a face of the model (none recorded, or
    // the placeholder 0) is first located on the model (nearest vertex, then the face
    // around it that holds the point). An empty list stores an empty array.
    void saveLines(const std::vector<TeachingLine*>& list, const QString& key, bool isUVType);
    void saveTxtLabelFrees(const std::vector<TxtLabelFree*>& list);

    // The number format of the arrays (see the header comment).
    static QString numberText(float value);

private:
    bool store(const QString& key, const QJsonArray& array) const;

    QJsonArray m_array;
    QString m_jsonPath;
    const MeshOperationCls* m_model = nullptr;
};
