/*
 * Supplies the built-in make-up data and turns it into places on a scan. Key points and region
 * quads are kept as landmark recipes instead of vertices; the resolve functions look them up on a
 * given mesh, through its fmi table or a search helper, and overlayRegions passes resolved quads
 * on to become texture rectangles. Picture tables, picture counts and key-point recipes have to
 * agree in length and order, because points are paired by position. Nothing is cached: tables are
 * converted and recipes resolved anew on every call.
 */
#include "makeuptables.h"

#include <easylogging++.h>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/landmarks/landmarkvertexsearch.h"

namespace makeup {

namespace {
using Raw = std::vector<std::vector<std::pair<int, int>>>;

// Row lengths carry over unchanged, which matters later: three point pairs give an affine warp,
// four a perspective one.
std::vector<PointRow> toRows(const Raw& raw) {
    std::vector<PointRow> rows;
    rows.reserve(raw.size());
    for (const auto& r : raw) {
        PointRow row;
        for (const auto& p : r) row.emplace_back(static_cast<float>(p.first), static_cast<float>(p.second));
        rows.push_back(row);
    }
    return rows;
}

// Within a row x rises from point to point and the middle point has the smallest y, the top of the
// arch: the first row runs (82, 172), (230, 97), (379, 184). The 20 rows match the number in
// pictureCount, so adding a row means raising that number too.
const Raw kEyebrowRight = {
        {{82, 172}, {230, 97}, {379, 184}},
        {{52, 159}, {206, 98}, {355, 165}},
        {{45, 145}, {219, 96}, {376, 175}},
        {{55, 179}, {216, 123}, {381, 172}},
        {{69, 157}, {231, 101}, {399, 145}},
        {{61, 145}, {213, 97}, {374, 168}},
        {{67, 155}, {218, 93}, {350, 190}},
        {{72, 151}, {205, 88}, {326, 168}},
        {{80, 139}, {204, 89}, {298, 174}},
        {{69, 172}, {220, 96}, {363, 144}},
        {{93, 151}, {242, 80}, {364, 164}},
        {{89, 151}, {223, 99}, {346, 154}},
        {{68, 154}, {202, 96}, {340, 184}},
        {{76, 190}, {234, 113}, {404, 169}},
        {{106, 144}, {244, 90}, {379, 126}},
        {{71, 187}, {208, 113}, {361, 175}},
        {{86, 154}, {230, 104}, {352, 159}},
        {{113, 168}, {247, 115}, {379, 166}},
        {{66, 164}, {230, 102}, {379, 174}},
        {{71, 148}, {213, 104}, {345, 171}}};
// These rows pair with landmarks 26, 24 and 22, so a row starts at the outer end of the brow,
// whereas a right-hand row starts at the inner end, landmark 21. Reversing a row would flip the
// warped brow end for end.
const Raw kEyebrowLeft = {
        {{21, 186}, {181, 101}, {328, 168}},
        {{64, 170}, {227, 100}, {372, 157}},
        {{29, 178}, {200, 95}, {366, 138}},
        {{37, 175}, {226, 123}, {373, 175}},
        {{19, 145}, {203, 105}, {357, 151}},
        {{40, 169}, {206, 96}, {361, 137}},
        {{48, 194}, {201, 88}, {339, 156}},
        {{83, 167}, {218, 85}, {347, 145}},
        {{122, 169}, {235, 88}, {354, 136}},
        {{74, 142}, {237, 99}, {365, 167}},
        {{68, 165}, {211, 78}, {346, 143}},
        {{76, 156}, {222, 99}, {351, 149}},
        {{32, 190}, {174, 96}, {320, 146}},
        {{21, 165}, {205, 111}, {355, 186}},
        {{48, 126}, {191, 92}, {318, 142}},
        {{39, 177}, {209, 111}, {347, 185}},
        {{59, 159}, {201, 104}, {343, 154}},
        {{46, 167}, {186, 114}, {318, 167}},
        {{42, 177}, {212, 107}, {358, 155}},
        {{80, 173}, {219, 102}, {360, 142}}};
const Raw kEyelidRight = {
        {{35, 113}, {217, 30}, {396, 121}},
        {{78, 113}, {223, 24}, {378, 117}},
        {{65, 131}, {194, 29}, {341, 128}},
        {{109, 109}, {233, 38}, {383, 108}},
        {{7, 123}, {136, 36}, {382, 123}},
        {{10, 116}, {172, 30}, {392, 125}}};
const Raw kEyelidLeft = {
        {{33, 117}, {205, 20}, {391, 120}},
        {{70, 120}, {226, 22}, {367, 114}},
        {{68, 121}, {215, 23}, {345, 127}},
        {{69, 111}, {214, 34}, {352, 111}},
        {{36, 123}, {289, 30}, {418, 123}},
        {{42, 125}, {268, 24}, {421, 121}}};
// Each row goes round the outline: upper left, lower left, lower right, upper right. The nose key
// points follow the same circuit, so reorder both together or the perspective warp folds over
// itself.
const Raw kNose = {
        {{32, 57}, {21, 222}, {87, 222}, {82, 57}},
        {{44, 53}, {46, 191}, {67, 191}, {60, 53}}};
}  // namespace

std::vector<PointRow> eyebrowPicturePoints(bool rightSide) { return toRows(rightSide ? kEyebrowRight : kEyebrowLeft); }

std::vector<PointRow> doubleEyelidPicturePoints(bool rightSide) {
    std::vector<PointRow> rows = toRows(rightSide ? kEyelidRight : kEyelidLeft);
    // Pads six rows to ten, so an index up to 9 stays inside the vector. Three coincident points
    // define no affine map, so a padding row cannot place a picture.
    rows.resize(10, PointRow(3, cv::Point2f(0.0f, 0.0f)));  // rows 7..10 are never offered
    return rows;
}

std::vector<PointRow> nosePicturePoints() { return toRows(kNose); }

// The counts are written by hand and must follow the tables above. The final return is reached
// only by a value outside the enum, which then offers no pictures.
int pictureCount(Overlay overlay) {
    switch (overlay) {
    case Overlay::Eyebrow: return 20;
    case Overlay::DoubleEyelid: return 6;
    case Overlay::Nose: return 2;
    }
    return 0;
}

// Any side other than 2, including 0, takes the right-hand name. Picture 3 of side 1 is
// eyebrow/R_3.png but doubleeyelid/L_3.png. The number goes into the name unchecked, so it has to
// lie within 1 to pictureCount.
QString picturePath(Overlay overlay, int side, int n) {
    const QString number = QString::number(n);
    switch (overlay) {
    case Overlay::Eyebrow:
        return QStringLiteral(":/images/makeup/eyebrow/") + (side == 2 ? "L_" : "R_") + number + ".png";
    case Overlay::DoubleEyelid:
        return QStringLiteral(":/images/makeup/doubleeyelid/") + (side == 2 ? "R_" : "L_") + number + ".png";
    case Overlay::Nose:
        return QStringLiteral(":/images/makeup/nose/") + number + ".png";
    }
    return QString();
}

// The order is a contract: for side 0 the right side fills positions 0-2 and the left 3-5, which
// lets moveKeyPointTargets read key point 4 as point 1 of a left region.
std::vector<KeyPointSpec> keyPointSpecs(Overlay overlay, int side) {
    auto landmark = [](int k) { return KeyPointSpec{KeyPointSpec::Landmark, k, 0, glm::vec3(0.0f), 3}; };
    auto midpoint = [](int i, int j, glm::vec3 o) { return KeyPointSpec{KeyPointSpec::Midpoint, i, j, o, 1}; };
    auto pair = [](int a, int b) { return KeyPointSpec{KeyPointSpec::Pair, a, b, glm::vec3(0.0f), 3}; };
    switch (overlay) {
    case Overlay::Eyebrow: {
        const std::vector<KeyPointSpec> right = {landmark(21), landmark(19), landmark(17)};
        const std::vector<KeyPointSpec> left = {landmark(26), landmark(24), landmark(22)};
        if (side == 1) return right;
        if (side == 2) return left;
        std::vector<KeyPointSpec> both = right;
        both.insert(both.end(), left.begin(), left.end());
        return both;
    }
    case Overlay::DoubleEyelid:
        if (side == 1) return {landmark(39), midpoint(37, 38, {0.0f, -4.0f, 0.0f}), landmark(36)};
        if (side == 2) return {landmark(45), midpoint(43, 44, {0.0f, -4.0f, 0.0f}), landmark(42)};
        // With both sides shown, the lid midpoints shift by 3 in y and 1 in z, the z sign mirrored
        // between the eyes, instead of by 4 in y alone.
        return {landmark(39), midpoint(37, 38, {0.0f, -3.0f, -1.0f}), landmark(36),
                landmark(45), midpoint(43, 44, {0.0f, -3.0f, 1.0f}), landmark(42)};
    case Overlay::Nose:
        return {pair(27, 32), pair(30, 32), pair(30, 34), pair(27, 34)};
    }
    return {};
}

// L marks a corner that uses the landmark's own vertex by giving it a negative height; B gives a
// height of zero or more, which makes resolveQuadCorner search.
std::vector<QuadSpec> quadSpecs(Overlay overlay, int side) {
    auto L = [](int k) { return QuadCorner{k, -1.0f}; };
    auto B = [](int k, float h) { return QuadCorner{k, h}; };
    switch (overlay) {
    case Overlay::Eyebrow: {
        const QuadSpec right{{L(17), L(21), B(38, 12.0f), B(19, 0.3f)}, side == 1 ? 50 : 45, 70};
        const QuadSpec left{{L(22), L(26), B(44, 10.0f), B(24, 5.0f)}, 30, 45};
        if (side == 1) return {right};
        if (side == 2) return {left};
        return {right, left};
    }
    case Overlay::DoubleEyelid: {
        const QuadSpec right{{L(36), L(39), L(40), L(38)}, 200, 200};
        const QuadSpec left{{L(42), L(45), L(46), L(44)}, 200, 200};
        if (side == 1) return {right};
        if (side == 2) return {left};
        return {right, left};
    }
    case Overlay::Nose:
        // Landmark 69 lies past the 0-67 range of the 68-point scheme, so fmi needs at least 70
        // entries; with fewer, landmarkVertex gives -1 and overlayRegions fails for the nose.
        return {QuadSpec{{L(32), L(34), L(69), L(27)}, 200, 200}};
    }
    return {};
}

namespace {
// An fmi entry of 0 counts as unset, so no landmark can resolve to vertex 0. Any result other than
// -1 is a valid index into mesh.verts.
int landmarkVertex(const MeshOperationCls& mesh, int k) {
    if (k < 0 || static_cast<size_t>(k) >= mesh.fmi.size()) return -1;
    const int v = mesh.fmi[static_cast<size_t>(k)];
    return (v > 0 && static_cast<size_t>(v) < mesh.verts.size()) ? v : -1;
}

}  // namespace

// Only Midpoint reads the offset, and Landmark ignores b. The radius plays no part in the look-up.
int resolveKeyPoint(const MeshOperationCls& mesh, const KeyPointSpec& spec) {
    const glm::vec3 vertical = mesh.getCsysY(), lateral = mesh.getCsysX();
    switch (spec.kind) {
    case KeyPointSpec::Landmark: return landmarkVertex(mesh, spec.a);
    case KeyPointSpec::Midpoint:
        return findVertByLandmarkMidpoint(spec.a, spec.b, 1, vertical, lateral, spec.offset, true, &mesh);
    case KeyPointSpec::Pair:
        return findVertByLandmarkPair(spec.a, spec.b, 1, vertical, lateral, &mesh);
    }
    return -1;
}

int resolveQuadCorner(const MeshOperationCls& mesh, const QuadCorner& corner) {
    if (corner.below < 0.0f) return landmarkVertex(mesh, corner.landmark);
    return findVertBelowLandmark(corner.landmark, corner.below, 1, mesh.getCsysY(), mesh.getCsysX(), true, &mesh);
}

// Side 0 yields the right quad before the left. The point pairing splits the regions into halves
// by position, so this order must stay.
bool overlayRegions(const MeshOperationCls& mesh, Overlay overlay, int side, std::vector<cv::Rect2f>& regions) {
    for (const QuadSpec& quad : quadSpecs(overlay, side)) {
        std::vector<int> ids;
        for (const QuadCorner& c : quad.corners) {
            const int v = resolveQuadCorner(mesh, c);
            if (v < 0) {
                LOG(ERROR) << "make-up regions: no vertex for the corner at landmark " << c.landmark;
                return false;
            }
            ids.push_back(v);
        }
        // Reached only when all four corners are known, so a quad with a missing corner
        // contributes no region of its own.
        ImgProcessCls::getQuadRoisInTexture(mesh, regions, ids, false, quad.mx, quad.my);
    }
    return true;
}

}  // namespace makeup
