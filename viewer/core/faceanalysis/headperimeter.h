#pragma once
// The head-perimeter measurement's plan and its text export.
//
// Plan: from the eight head landmarks H0..H7 (vertex indices of the mesh, in list order)
// the twelve items, each a view code (MeshOperationCls::setViewMode) and the two vertices
// between which a surface line is measured. A section end is the front-facing vertex
// (findVertexNearPlanesCrossLine, type 1) nearest to the crossing line of two planes
// through landmarks whose normals are the face-frame axes (X lateral, Y vertical, Z depth).
// A depth plane (items 4 to 6) meets both cheeks: those ends are taken on H2's side of the
// lip landmark H4, the side their views (turned by 45 and by 90 degrees) show.
// A vertex of -1 means the search found none: the item cannot be measured.
//
// Export: the twelve item names, each value in millimetres; items 1 to 4 measure half a
// section and are written doubled. A value that is not finite (an item that could not be
// measured) is written as "-".
#include <QString>
#include <QTime>

#include <vector>

class MeshOperationCls;

namespace headperimeter {

constexpr int kItemCount = 12;
constexpr int kLandmarkCount = 8;
constexpr int kHalfSectionItems = 4;  // items 1..4 are half perimeters
constexpr float kClearValue = -10000.0f;

struct Item {
    int view = 1;     // view code of the item
    int start = -1;   // vertex index, -1 when none was found
    int end = -1;
};

// The twelve item names, in item order.
const std::vector<QString>& itemNames();

// True when `landmarks` holds at least eight entries, each a vertex of `mesh` other than
// the placeholder 0.
bool landmarksUsable(const MeshOperationCls& mesh, const std::vector<int>& landmarks);

// The twelve items for landmarks H0..H7 (`landmarks` must be usable).
std::vector<Item> planItems(const MeshOperationCls& mesh, const std::vector<int>& landmarks);

// One export block: "--------Create Time:" h:m:s "--------" and a blank line; then, when
// `values` is not empty, one line per stored value (at most twelve) of name, five spaces,
// the value ('g', six significant digits; doubled for items 1..4) and "mm", each followed
// by a blank line, and 35 dashes. `names` replaces itemNames() when it holds twelve names
// (the names in the user's language).
QString exportBlock(const std::vector<float>& values, const QTime& time, const std::vector<QString>& names = {});

// Appends exportBlock(values, time, names) to the text file `path` (created when missing).
// False when the file cannot be opened or written.
bool appendExport(const QString& path, const std::vector<float>& values, const QTime& time,
                  const std::vector<QString>& names = {});

}  // namespace headperimeter
