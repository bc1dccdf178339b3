/*
 * Turns two masked texture crops into a list of 3D arrows. The constructor drives the chain:
 * applySurf on each crop, matchFeatures for index pairs, conversion to texture coordinates and
 * from there to mesh points, the registration for the later points, and keptMatches as a length
 * filter. An early return on the way leaves the lists empty. The four arrow lists are filled in
 * step, so one index names the same arrow in each of them, and startOctree is built last, over
 * startPoints, to serve nearestStart.
 */
#include "texturefeaturematch.h"
#include "core/system/atomicfilewrite.h"

#include "core/system/languagessetting.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

#include <QDir>
#include <QFile>

#include <easylogging++.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "core/image/imgprocesscls.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/exportnames.h"

namespace {

// Texture coordinates (u, v, 0) of keypoints of a crop inside its full texture.
std::vector<glm::vec3> textureCoordinates(const std::vector<cv::KeyPoint>& keypoints, const std::vector<cv::DMatch>& matches,
                                          bool query, const TextureFeatureMatchScan& scan) {
    // One entry per match, in match order, which lets the constructor pair the earlier and the
    // later list by index.
    std::vector<glm::vec3> uv;
    uv.reserve(matches.size());
    const double w = scan.textureSize.width, h = scan.textureSize.height;
    for (const cv::DMatch& m : matches) {
        // queryIdx counts in the earlier keypoints and trainIdx in the later ones, so `query` has
        // to agree with the keypoint list passed in.
        const cv::Point2f& p = keypoints[static_cast<size_t>(query ? m.queryIdx : m.trainIdx)].pt;
        // A keypoint at x = 50 in a crop with offset.x = 200, on a texture 1000 pixels wide, gets
        // u = (200 + 50) / 1000 = 0.25.
        uv.emplace_back(static_cast<float>((scan.offset.x + p.x) / w), static_cast<float>((scan.offset.y + p.y) / h), 0.0f);
    }
    return uv;
}

}  // namespace

TextureFeatureMatch::TextureFeatureMatch(const TextureFeatureMatchScan& earlier, const TextureFeatureMatchScan& later,
                                         const TextureFeatureMatchContext& context)
    : colorTable(context.colorTable) {
    // Width and height become divisors in textureCoordinates and the meshes are dereferenced
    // below, so both have to be ruled out here.
    if (!earlier.mesh || !later.mesh || earlier.textureSize.area() <= 0 || later.textureSize.area() <= 0) {
        LOG(ERROR) << "TextureFeatureMatch: a scan without mesh or texture; no match";
        return;
    }
    // A mesh without vertices places no point, so no arrow can come of the features: the
    // feature extraction is skipped.
    if (earlier.mesh->verts.empty() || later.mesh->verts.empty()) {
        LOG(WARNING) << "TextureFeatureMatch: a scan's mesh has no vertices; no match";
        return;
    }
    const cv::Mat earlierImage = earlier.image.clone(), laterImage = later.image.clone();
    std::vector<cv::KeyPoint> keypoints1, keypoints2;
    cv::Mat descriptors1, descriptors2;
    applySurf(earlierImage, keypoints1, descriptors1, earlier.mask);
    // Without an earlier feature nothing can match: the later scan is not searched.
    if (keypoints1.empty()) return;
    applySurf(laterImage, keypoints2, descriptors2, later.mask);
    std::vector<cv::DMatch> matches;
    // This also ends the match when the later crop gave no keypoints, because matchFeatures
    // answers false for an empty list.
    if (!matchFeatures(keypoints1, keypoints2, descriptors1, descriptors2, earlierImage, laterImage, matches, false))
        return;

    std::vector<glm::vec3> starts, ends;
    ImgProcessCls::convertUVPtsToMesh(textureCoordinates(keypoints1, matches, true, earlier), starts, earlier.slot,
                                      *earlier.mesh);
    ImgProcessCls::convertUVPtsToMesh(textureCoordinates(keypoints2, matches, false, later), ends, later.slot,
                                      *later.mesh);
    // Arrows pair the two lists by position. With different lengths, index i could no longer be
    // relied on to mean the same match in both, so the whole result is given up.
    if (starts.size() != ends.size() || starts.empty()) {
        LOG(WARNING) << "TextureFeatureMatch: " << starts.size() << " earlier and " << ends.size()
                     << " later points on the meshes; no match";
        return;
    }
    // The w of 1 lets the translation of the registration take effect. This has to happen before
    // keptMatches, or the lengths would contain the offset between the two model frames as well as
    // the movement of the feature.
    for (glm::vec3& e : ends) e = glm::vec3(context.laterRegistration * glm::vec4(e, 1.0f));
    std::vector<float> lengths;
    for (int i : keptMatches(starts, ends, context.sameScan)) {
        const glm::vec3 &s = starts[static_cast<size_t>(i)], &e = ends[static_cast<size_t>(i)];
        const float d = glm::length(e - s);
        startPoints.push_back(s);
        endPoints.push_back(e);
        // keptMatches lets only lengths above kMinLength through, so d is not zero here and the
        // direction has unit length.
        directions.push_back((e - s) / d);
        lengths.push_back(d);
    }
    // The colour of one arrow depends on the shortest and the longest kept length, so arrowParams
    // can be filled only after the loop above is complete.
    const std::vector<float> index = colourIndices(lengths);
    for (size_t i = 0; i < lengths.size(); ++i) arrowParams.emplace_back(kArrowWidth, lengths[i], index[i]);
    // Built after the last push_back, since nearestStart uses the octree's answers as indices into
    // startPoints.
    if (!startPoints.empty()) startOctree.initialize(startPoints);
}

TextureFeatureMatch::~TextureFeatureMatch() {
    // The octree goes before startPoints, the list it was initialised from.
    startOctree.clear();
    endPoints.clear();
    startPoints.clear();
    directions.clear();
    arrowParams.clear();
}

void TextureFeatureMatch::applySurf(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                                    const cv::Mat& mask) {
    // Both outputs are emptied before the checks, so a refused image gives no keypoints and the
    // match ends there, instead of working on what an earlier call left.
    keypoints.clear();
    descriptors.release();
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 3 && image.channels() != 4 && image.channels() != 1)) {
        LOG(ERROR) << "applySurf: not an 8-bit image; no keypoints";
        return;
    }
    if (!mask.empty() && (mask.type() != CV_8UC1 || mask.size() != image.size())) {
        LOG(ERROR) << "applySurf: the mask does not fit the image; no keypoints";
        return;
    }
    // An empty mask admits no keypoint: the scale space is not built.
    if (!mask.empty() && cv::countNonZero(mask) == 0) {
        LOG(INFO) << "applySurf keypoints:\t" << keypoints.size();
        return;
    }
    cv::Mat grey;
    if (image.channels() == 1)
        grey = image;
    else
        cv::cvtColor(image, grey, cv::COLOR_RGB2GRAY);
    // The 0 sets no upper limit on the number of keypoints; the arguments after the contrast
    // threshold keep OpenCV's defaults.
    cv::Ptr<cv::SIFT> sift = cv::SIFT::create(0, kOctaveLayers, kContrastThreshold);
    sift->detect(grey, keypoints, mask);
    // Upright features: no orientation, so the descriptors of one spot stay comparable.
    for (cv::KeyPoint& k : keypoints) k.angle = 0.0f;
    // SIFT reports a spot once per dominant orientation; upright, those are one keypoint.
    cv::KeyPointsFilter::removeDuplicatedSorted(keypoints);
    if (!keypoints.empty()) sift->compute(grey, keypoints, descriptors);
    LOG(INFO) << "applySurf keypoints:\t" << keypoints.size();
}

bool TextureFeatureMatch::matchFeatures(const std::vector<cv::KeyPoint>& keypoints1,
                                        const std::vector<cv::KeyPoint>& keypoints2, const cv::Mat& descriptors1,
                                        const cv::Mat& descriptors2, const cv::Mat& image1, const cv::Mat& image2,
                                        std::vector<cv::DMatch>& goodMatches, bool showDebug) {
    goodMatches.clear();
    if (keypoints1.empty() || keypoints2.empty() || descriptors1.empty() || descriptors2.empty()) return false;
    // The ratio test needs two neighbours, and FLANN refuses a search for more neighbours
    // than it holds: a region with a single keypoint has no match.
    if (descriptors2.rows < 2) {
        LOG(INFO) << "matchFeatures: " << descriptors2.rows << " keypoint in the later region; no match";
        return false;
    }
    std::vector<std::vector<cv::DMatch>> matches2;
    // OpenCV reports a failed search by exception. Caught here, it counts as no match and does not
    // leave the constructor half way.
    try {
        cv::FlannBasedMatcher matcher;
        matcher.knnMatch(descriptors1, descriptors2, matches2, 2);
    } catch (const cv::Exception& e) {
        LOG(WARNING) << "matchFeatures: the nearest-neighbour search failed: " << e.what();
        return false;
    }
    LOG(INFO) << "matches2:\t" << matches2.size();
    std::vector<cv::DMatch> good;
    for (const auto& pair : matches2) {
        // A second distance of zero means two later features identical to this one, so neither
        // stands out, and the ratio below would divide by zero. The negated comparison drops NaN
        // too.
        if (pair.size() < 2 || !(pair[1].distance > 0.0f)) continue;
        // Distances 60 and 100 give 0.6 and pass. Distances 85 and 100 give 0.85 and are dropped,
        // as the second candidate fits almost as well as the first.
        if (static_cast<double>(pair[0].distance) / static_cast<double>(pair[1].distance) < 0.8) good.push_back(pair[0]);
    }
    LOG(INFO) << "good_matches:\t" << good.size();
    if (good.empty()) return false;
    if (showDebug) LOG(DEBUG) << "matchFeatures: " << image1.cols << "x" << image1.rows << " against " << image2.cols << "x" << image2.rows;
    std::vector<cv::Point2f> points1, points2;
    // Both point lists follow the order of `good`, so that inliers[i] speaks about good[i].
    for (const cv::DMatch& m : good) {
        points1.push_back(keypoints1[static_cast<size_t>(m.queryIdx)].pt);
        points2.push_back(keypoints2[static_cast<size_t>(m.trainIdx)].pt);
    }
    std::vector<uchar> inliers;
    // With fewer than eight pairs no estimate is tried. `inliers` then stays empty, the size test
    // below lets nothing through and the answer is false.
    if (good.size() >= 8) {
        try {
            cv::findFundamentalMat(points1, points2, cv::FM_RANSAC, 3.0, 0.0, inliers);
        } catch (const cv::Exception& e) {
            LOG(WARNING) << "matchFeatures: the fundamental matrix failed: " << e.what();
            inliers.clear();
        }
    }
    // The flags count only when there is one for each pair; after a caught exception the cleared
    // list fails this test and no match survives.
    if (inliers.size() == good.size())
        for (size_t i = 0; i < good.size(); ++i)
            if (inliers[i]) goodMatches.push_back(good[i]);
    LOG(INFO) << "good_matches_ransac:\t" << goodMatches.size();
    return !goodMatches.empty();
}

std::vector<float> TextureFeatureMatch::colourIndices(const std::vector<float>& lengths) {
    std::vector<float> index(lengths.size(), 0.0f);
    if (lengths.empty()) return index;
    // The empty list has already returned, so both iterators point at real elements and may be
    // dereferenced.
    const auto [lo, hi] = std::minmax_element(lengths.begin(), lengths.end());
    const float range = *hi - *lo;
    // Equal lengths (a pure shift) have no spread: every arrow takes the first colour.
    if (!(range > 0.0f)) return index;
    // Lengths 1, 2 and 5 have a range of 4 and give 0, 63.75 and 255. The clamp keeps float
    // rounding from pushing the largest value past the last colour index.
    for (size_t i = 0; i < lengths.size(); ++i)
        index[i] = std::clamp((lengths[i] - *lo) * 255.0f / range, 0.0f, 255.0f);
    return index;
}

std::vector<int> TextureFeatureMatch::keptMatches(const std::vector<glm::vec3>& starts, const std::vector<glm::vec3>& ends,
                                                  bool sameScan) {
    std::vector<int> kept;
    if (starts.empty() || starts.size() != ends.size()) return kept;
    std::vector<float> d(starts.size());
    double sum = 0.0;
    for (size_t i = 0; i < starts.size(); ++i) {
        d[i] = glm::length(ends[i] - starts[i]);
        sum += d[i];
    }
    // The mean is taken over the matches before any is dropped. Lengths 0.1, 1.0, 1.0 and 1.9 have
    // mean 1.0 and the limit 1.2 for two different scans: the two of 1.0 stay, 0.1 is too short
    // and 1.9 too long.
    const double upper = sum / static_cast<double>(starts.size()) * (sameScan ? 100000.0 : 1.2);
    for (size_t i = 0; i < starts.size(); ++i)
        if (d[i] > kMinLength && d[i] < upper) kept.push_back(static_cast<int>(i));
    return kept;
}

int TextureFeatureMatch::nearestStart(const glm::vec3& p, float* distance) const {
    // Without arrows `distance` keeps the value it had, so a caller has to look at the index
    // first.
    if (startPoints.empty()) return -1;
    const int i = startOctree.findNeighbor(p, -1.0f);
    if (i >= 0 && distance) *distance = glm::length(startPoints[static_cast<size_t>(i)] - p);
    return i;
}

QString TextureFeatureMatch::matchFileName(const MatchFileNames& names, int n) {
    // The extension is appended after safeFileComponent has run, so the cleaning sees only the
    // joined names and the number.
    return ExportNames::safeFileComponent(names.clientName + "_" + names.modelId + "_" + names.secondModelId + "_" +
                                          QString::number(n)) +
           ".txt";
}

QString TextureFeatureMatch::writeMatchData2Loacal(int n, const MatchFileNames& names) const {
    // An empty result is the one sign of failure, whether the folder, the write or the restriction
    // to the owner went wrong.
    const QString path = QDir(names.folder).filePath(matchFileName(names, n));
    if (!makeOwnerOnlyPath(names.folder)) {
        LOG(INFO) << "Error in openning writeMatchData2Loacal file " << path.toStdString() << ": no folder";
        return QString();
    }
    std::ostringstream out;
    // The column names in the user's language ("长度 起点 终点 方向" in the language tables).
    out << "#" << userMessageText("长度 起点 终点 方向").replace(' ', '\t').toStdString() << "\n";
    for (size_t i = 0; i < startPoints.size(); ++i) {
        const glm::vec3 &s = startPoints[i], &e = endPoints[i], &r = directions[i];
        // arrowParams holds width, length and colour index, so y is the length.
        out << arrowParams[i].y << '\t' << s.x << '\t' << s.y << '\t' << s.z << '\t' << e.x << '\t' << e.y << '\t' << e.z
            << '\t' << r.x << '\t' << r.y << '\t' << r.z << '\n';
    }
    const std::string text = out.str();
    // The client's name is in the file's name: the owner's only, also an older file of the
    // same name.
    QString reason;
    // The file's rights are touched only once the write has succeeded, as the second call is
    // skipped after a failed first one.
    if (!writeFileAtomically(path, QByteArray::fromStdString(text), &reason) || !restrictFileToOwner(path)) {
        LOG(WARNING) << "writeMatchData2Loacal: " << path.toStdString() << " was not written: " << reason.toStdString();
        return QString();
    }
    return path;
}
