// ImgProcessCls: rectangle clamping, Poisson cloning of 4-channel patches and the mapping of
// a surface point into texture coordinates through one triangle.
#include "imgprocesscls.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include <easylogging++.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "core/geometry/pointoctree.h"
#include "core/mesh/meshoperationcls.h"

// Pulls a negative left or top edge to 0 and takes twice the overhang off the size, so the
// rectangle keeps its centre. With x = -3 and width 20 in a picture 100 wide, ox is 3 and the
// result is x = 0, width 14, and the centre stays at 7.
void ImgProcessCls::clampRectToMatSym(const cv::Mat& mat, cv::Rect& rect) {
    int ox = 0, oy = 0;
    if (rect.x < 0) {
        ox = -rect.x;
        rect.x = 0;
    }
    if (rect.y < 0) {
        oy = -rect.y;
        rect.y = 0;
    }
    if (rect.x + rect.width <= mat.cols) rect.width -= 2 * ox;
    if (rect.y + rect.height <= mat.rows) rect.height -= 2 * oy;
}

// Returns true when the rectangle fits, despite the name; false comes with a logged error. Far
// edges are exclusive, so x + width may equal the column count, and a rectangle of zero size
// passes.
bool ImgProcessCls::alertRectOutofRange(const cv::Mat& mat, const cv::Rect& rect) {
    if (rect.x >= 0 && rect.width >= 0 && rect.x + rect.width <= mat.cols && rect.y >= 0 && rect.height >= 0 &&
        rect.y + rect.height <= mat.rows)
        return true;
    LOG(ERROR) << "roi out of range!";
    return false;
}

// The origin is corrected before the size because the room left is measured from the new x and y.
// With 100 columns, x = -3 and width 110 become x = 0 and width 100.
void ImgProcessCls::clampRectToMat(const cv::Mat& mat, cv::Rect& rect) {
    if (rect.x < 0) rect.x = 0;
    if (rect.y < 0) rect.y = 0;
    if (rect.x + rect.width > mat.cols) rect.width = mat.cols - rect.x;
    if (rect.y + rect.height > mat.rows) rect.height = mat.rows - rect.y;
}

// Sets to 0 each mask pixel that a rectangle touches, even partly. With x = 2.7 and width 1.5 the
// start truncates to 2 and the end 4.2 rounds up to 5, so columns 2, 3 and 4 are cleared.
void ImgProcessCls::eraseRectsInMask(const std::vector<cv::Rect2f>& rects, cv::Mat& mask) {
    const cv::Rect whole(0, 0, mask.cols, mask.rows);
    for (const cv::Rect2f& r : rects) {
        if (!(r.width > 0.0f) || !(r.height > 0.0f)) continue;  // also values that are not numbers
        // Columns k = trunc(x) .. while x + width > k, i.e. up to ceil(x + width) exclusive.
        const double x0 = std::trunc(static_cast<double>(r.x)), y0 = std::trunc(static_cast<double>(r.y));
        const double x1 = std::ceil(static_cast<double>(r.x) + r.width);
        const double y1 = std::ceil(static_cast<double>(r.y) + r.height);
        // Clamping comes before the casts because converting a double outside int's range is
        // undefined. A rectangle reaching from one limit to the other is 2e9 wide, which still
        // fits the int width of cv::Rect.
        const double lo = -1e9, hi = 1e9;  // far outside any mask, inside int
        const int ix0 = static_cast<int>(std::clamp(x0, lo, hi)), iy0 = static_cast<int>(std::clamp(y0, lo, hi));
        const int ix1 = static_cast<int>(std::clamp(x1, lo, hi)), iy1 = static_cast<int>(std::clamp(y1, lo, hi));
        const cv::Rect inside = cv::Rect(cv::Point(ix0, iy0), cv::Point(ix1, iy1)) & whole;
        // mask(inside) is a view on the caller's pixels, so setTo writes straight into the mask.
        // Rectangles wholly outside intersect to an empty one and are skipped.
        if (!inside.empty()) mask(inside).setTo(0);
    }
}

// Folds each row in half and stores right minus left for the columns that pair up. A pair stays 0
// if either value is within 0.00001 of 1. With width 4, the row 0.2, 1, 0.5, 0.7 gives 0.3 and 0.
bool ImgProcessCls::decimateGridValues(const std::vector<float>& values, std::vector<float>& result, int width,
                                       int rows) {
    // The signs are tested first because a negative int cast to size_t would become a huge number.
    // On failure the result is left as it was.
    if (width < 0 || rows < 0 || static_cast<size_t>(width) * static_cast<size_t>(rows) != values.size()) {
        LOG(ERROR) << "decimateGridValues: " << values.size() << " values for a grid of " << width << " x " << rows;
        return false;
    }
    // The result must be a different vector from the values, since this overwrites it before the
    // loop reads them.
    result.assign(values.size() / 2, 0.0f);
    const int half = width / 2;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < half; ++j) {
            const size_t row = static_cast<size_t>(i) * static_cast<size_t>(width);
            const float left = values[row + static_cast<size_t>(j)];
            const float right = values[row + static_cast<size_t>(half + j)];
            if (std::abs(left - 1.0f) > 0.00001f && std::abs(right - 1.0f) > 0.00001f)
                result[static_cast<size_t>(i) * static_cast<size_t>(half) + static_cast<size_t>(j)] = right - left;
        }
    return true;
}

// Blends the colours of the source into the destination and keeps the destination's alpha; the
// source's alpha is not used. Each failure path logs an error and returns a deep copy of the
// destination, so the caller can write to what it gets without changing its own picture.
cv::Mat ImgProcessCls::seamlessCloneRGBA(cv::Mat source, cv::Mat destination, cv::Point centre) {
    if (destination.empty() || destination.type() != CV_8UC4) {
        LOG(ERROR) << "seamlessCloneRGBA: the destination is not a 4-channel picture";
        return destination.clone();
    }
    if (source.empty() || source.type() != CV_8UC4) {
        LOG(ERROR) << "seamlessCloneRGBA: the source is not a 4-channel picture";
        return destination.clone();
    }
    // The cloning needs the source, centred at `centre`, strictly inside the destination
    // (one pixel of border on each side): cut it to the room there is.
    const int roomX = std::min(centre.x - 1, destination.cols - 1 - centre.x);
    // The room is the distance to the nearer border less the one pixel kept free. With 100 columns
    // and centre.x = 30 it is min(29, 69) = 29, so at most 58 columns, 1 to 58, are used. A centre
    // outside the picture makes it negative and ends in the size test below.
    const int roomY = std::min(centre.y - 1, destination.rows - 1 - centre.y);
    const int w = std::min(source.cols, 2 * roomX), h = std::min(source.rows, 2 * roomY);
    if (w < 3 || h < 3) {
        LOG(ERROR) << "seamlessCloneRGBA: no room for the source (" << source.cols << " x " << source.rows
                   << " at " << centre.x << ", " << centre.y << " in " << destination.cols << " x "
                   << destination.rows << ")";
        return destination.clone();
    }
    // Trims both sides equally, so the middle of the source still lands on the centre. The source
    // is a by-value header: pointing it at a sub-rectangle copies no pixels and leaves the
    // caller's Mat alone.
    if (w != source.cols || h != source.rows)
        source = source(cv::Rect((source.cols - w) / 2, (source.rows - h) / 2, w, h));

    std::vector<cv::Mat> dstChannels;
    cv::split(destination, dstChannels);
    cv::Mat src3, dst3, out3;
    cv::cvtColor(source, src3, cv::COLOR_BGRA2BGR);
    cv::cvtColor(destination, dst3, cv::COLOR_BGRA2BGR);
    const cv::Mat mask(src3.size(), CV_8UC1, cv::Scalar(255));
    // OpenCV reports errors by throwing cv::Exception, which derives from std::exception, so a
    // failed clone is logged here and does not reach the caller.
    try {
        cv::seamlessClone(src3, dst3, mask, centre, out3, cv::NORMAL_CLONE);
    } catch (const std::exception& e) {
        LOG(ERROR) << "seamlessCloneRGBA: " << e.what();
        return destination.clone();
    }
    std::vector<cv::Mat> outChannels;
    cv::split(out3, outChannels);
    // The conversion to three channels kept their order, so appending the saved fourth channel
    // restores the BGRA layout.
    outChannels.push_back(dstChannels[3]);
    cv::Mat result;
    cv::merge(outChannels, result);
    return result;
}

// Expresses p in the triangle's own axes and applies the same coordinates to its texture corners,
// once per slot from 0 to n - 1. An invalid corner index gives an empty list.
std::vector<glm::vec2> ImgProcessCls::convertUVPtsByTriangle(const MeshOperationCls& mesh, int a, int b, int c,
                                                             const glm::vec3& p, int n) {
    std::vector<glm::vec2> out;
    const int count = static_cast<int>(mesh.verts.size());
    if (a < 0 || b < 0 || c < 0 || a >= count || b >= count || c >= count) {
        LOG(ERROR) << "convertUVPtsByTriangle: the triangle " << a << ", " << b << ", " << c
                   << " names no vertex";
        return out;
    }
    // At least one slot is answered, even for n = 0, and the index into uvs stays within 0 to 3.
    n = std::clamp(n, 1, 4);
    const glm::vec3 A = mesh.verts[static_cast<size_t>(a)].vert;
    const glm::vec3 B = mesh.verts[static_cast<size_t>(b)].vert;
    const glm::vec3 C = mesh.verts[static_cast<size_t>(c)].vert;
    // (p, 1) = r * M with the rows (B - A, 0), (C - A, 0), (A, 1): r = (s, t, w).
    cv::Mat M = (cv::Mat_<double>(3, 4) << B.x - A.x, B.y - A.y, B.z - A.z, 0.0,  //
                 C.x - A.x, C.y - A.y, C.z - A.z, 0.0,                           //
                 A.x, A.y, A.z, 1.0);
    const cv::Mat P = (cv::Mat_<double>(1, 4) << p.x, p.y, p.z, 1.0);
    cv::Mat pinv;
    // M is 3 x 4 and has no ordinary inverse. The SVD gives the pseudo-inverse, which also exists
    // for a collapsed triangle and yields a least-squares fit when p lies off the plane.
    cv::invert(M, pinv, cv::DECOMP_SVD);
    const cv::Mat r = P * pinv;
    for (int k = 0; k < n; ++k) {
        const glm::vec2 Au = mesh.verts[static_cast<size_t>(a)].uvs[k];
        const glm::vec2 Bu = mesh.verts[static_cast<size_t>(b)].uvs[k];
        const glm::vec2 Cu = mesh.verts[static_cast<size_t>(c)].uvs[k];
        const cv::Mat T = (cv::Mat_<double>(3, 3) << Bu.x - Au.x, Bu.y - Au.y, 0.0,  //
                           Cu.x - Au.x, Cu.y - Au.y, 0.0,                           //
                           Au.x, Au.y, 1.0);
        const cv::Mat q = r * T;
        // T's last column is (0, 0, 1), so q2 equals w. It is 1 for a point in the plane of a
        // proper triangle and may differ off it, hence the division. With texture corners (0, 0),
        // (1, 0), (0, 1) and r = (0.25, 0.5, 1) the answer is (0.25, 0.5).
        const double q2 = q.at<double>(0, 2);
        out.emplace_back(static_cast<float>(q.at<double>(0, 0) / q2), static_cast<float>(q.at<double>(0, 1) / q2));
    }
    return out;
}

std::vector<glm::vec2> ImgProcessCls::convertUVPtsByTriangle(int a, int b, int c, const glm::vec3& p, int n) {
    const MeshHooks& hooks = meshHooks();
    // The hook may be unset or may return no model; both cases log an error and give an empty
    // list.
    const MeshOperationCls* model = hooks.currentModel ? hooks.currentModel() : nullptr;
    if (!model) {
        LOG(ERROR) << "convertUVPtsByTriangle: no current model";
        return {};
    }
    return convertUVPtsByTriangle(*model, a, b, c, p, n);
}

// Goes the other way, from texture coordinates to surface points. For each point it finds the
// nearest vertex in texture space, then looks among that vertex's faces for one that accepts the
// point, and falls back to the vertex position.
void ImgProcessCls::convertUVPtsToMesh(const std::vector<glm::vec3>& points, std::vector<glm::vec3>& result, int slot,
                                       const MeshOperationCls& mesh) {
    // Emptied before the checks, so a failed call leaves no old points behind. For the same reason
    // points and result must not be one vector.
    result.clear();
    if (mesh.verts.empty()) {
        LOG(ERROR) << "convertUVPtsToMesh: the mesh has no vertices";
        return;
    }
    if (slot < 0 || slot > 3) {
        LOG(ERROR) << "convertUVPtsToMesh: texture slot " << slot << " does not exist";
        return;
    }
    const size_t nVerts = mesh.verts.size(), nFaces = mesh.faces.size();
    // A face needs both its corners and its selector, so the index is checked against the two
    // lists, which may differ in length.
    auto validFace = [&](int f) { return f >= 0 && static_cast<size_t>(f) < nFaces && static_cast<size_t>(f) < mesh.uvSelectors.size(); };
    // Each vertex at its (u, v) of the slot, (0, 0) when its first face does not use the slot.
    std::vector<glm::vec3> uvPoints(nVerts, glm::vec3(0.0f));
    // Every vertex keeps an entry, even without a usable face, so that an index from the tree is
    // also a vertex index.
    for (size_t v = 0; v < nVerts; ++v) {
        if (v >= mesh.vertFaces.size() || mesh.vertFaces[v].empty()) continue;
        const int f = mesh.vertFaces[v].front();
        if (!validFace(f) || !(mesh.uvSelectors[static_cast<size_t>(f)][slot] > 0.00001f)) continue;
        uvPoints[v] = glm::vec3(mesh.verts[v].uvs[slot], 0.0f);
    }
    pointOctree<std::vector<glm::vec3>> tree;
    tree.initialize(uvPoints);
    result.reserve(points.size());
    for (const glm::vec3& q : points) {
        const int nearest = tree.findNeighbor(q);
        // A placeholder is stored so that result[i] still belongs to points[i].
        if (nearest < 0) {
            result.push_back(glm::vec3(0.0f));
            continue;
        }
        glm::vec3 answer = mesh.verts[static_cast<size_t>(nearest)].vert;
        const std::vector<int> noFaces;
        const std::vector<int>& around =
            static_cast<size_t>(nearest) < mesh.vertFaces.size() ? mesh.vertFaces[static_cast<size_t>(nearest)] : noFaces;
        for (int f : around) {
            if (!validFace(f)) continue;
            const FaceItem& face = mesh.faces[static_cast<size_t>(f)];
            // Face indices may carry a sign; the magnitude names the vertex, so only the upper
            // bound is left to check.
            const int corner[3] = {std::abs(face.a), std::abs(face.b), std::abs(face.c)};
            if (corner[0] >= static_cast<int>(nVerts) || corner[1] >= static_cast<int>(nVerts) ||
                corner[2] >= static_cast<int>(nVerts))
                continue;
            // The face's own slot: the largest of its selector's first three components.
            const UVSelector& sel = mesh.uvSelectors[static_cast<size_t>(f)];
            const int own = (sel[2] > sel[0] && sel[2] > sel[1]) ? 2 : (sel[1] > sel[0] && sel[1] > sel[2]) ? 1 : 0;
            glm::dvec3 P[3];
            for (int k = 0; k < 3; ++k) P[k] = glm::dvec3(glm::dvec2(mesh.verts[static_cast<size_t>(corner[k])].uvs[own]), 0.0);
            const glm::dvec3 e1 = P[1] - P[0], e2 = P[2] - P[0], d = glm::dvec3(q) - P[0];
            const double a11 = glm::dot(e1, e1), a22 = glm::dot(e2, e2), a12 = glm::dot(e1, e2);
            // This is the squared area of the parallelogram on e1 and e2, near 0 when the texture
            // triangle collapses, and it is the divisor below. Perpendicular legs of 0.001 give
            // 1e-12, well above the limit.
            const double det = a11 * a22 - a12 * a12;
            if (std::abs(det) <= 1e-18) continue;
            // Solves d = wB * e1 + wC * e2 by Cramer's rule on the dot products. The corners have
            // z = 0, so the point's own z does not affect the weights.
            const double wB = (glm::dot(d, e1) * a22 - glm::dot(d, e2) * a12) / det;
            const double wC = (glm::dot(d, e2) * a11 - glm::dot(d, e1) * a12) / det;
            if (wB < 0.0 || wB > 1.0 || wC < 0.0 || wC > 1.0) continue;
            const glm::dvec3 A = mesh.verts[static_cast<size_t>(corner[0])].vert;
            const glm::dvec3 B = mesh.verts[static_cast<size_t>(corner[1])].vert;
            const glm::dvec3 C = mesh.verts[static_cast<size_t>(corner[2])].vert;
            // The weights found in texture space are applied to the corners in space. The first
            // face that accepts the point wins, in the order of vertFaces.
            answer = glm::vec3(A + wB * (B - A) + wC * (C - A));
            break;
        }
        result.push_back(answer);
    }
}
