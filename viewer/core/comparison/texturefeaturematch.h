#pragma once
// Skin features that moved between two scans of one client: features are detected in a
// region of each scan's texture, matched (two nearest neighbours, ratio test, RANSAC on the
// fundamental matrix), placed on the two meshes and kept as 3D arrows from the earlier
// scan's feature to the later scan's one, in the earlier scan's model frame (mm).
//
// Features: OpenCV's SIFT with upright keypoints (every angle set to 0 before the
// descriptors) and a low contrast threshold (kContrastThreshold), so that the faint marks of
// smooth skin count as features too; its default settings otherwise (three layers per
// octave: more layers pair keypoints of neighbouring scales a texel or two apart).
//
// The constructor runs the whole match; the lists stay empty when nothing survives (no
// keypoint, no good match, no RANSAC inlier, point lists of unequal length after placing
// them on the meshes). The object has no GL and no hub: everything it reads comes in.
//
// Threads: the object is built and destroyed on one thread; readers on other threads
// (arrow draw step, probe, animation) are kept apart by the owner (see AnaloguePlastic).
#include <array>
#include <atomic>
#include <vector>

#include <QString>

#include <glm/glm.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "core/geometry/pointoctree.h"

class MeshOperationCls;

// One scan's side of the match.
struct TextureFeatureMatchScan {
    cv::Mat image;          // crop of the scan's texture: 8-bit BGR or BGRA (3 or 4 channels)
    cv::Mat mask;           // 8-bit one channel, the crop's size; features only where non-zero
    cv::Point offset;       // the crop's top-left corner in the full texture (pixels)
    int slot = 0;           // texture-coordinate slot of the mesh the crop belongs to
    cv::Size textureSize;   // the full texture (W x H pixels); texture coordinates are
                            // ((offset + keypoint) / size), origin top-left, v down the rows
    const MeshOperationCls* mesh = nullptr;  // where the features are placed (model space, mm)
};

// What the match reads from the scene.
struct TextureFeatureMatchContext {
    // later scan -> earlier scan (the later scan's registration), applied as a point.
    glm::mat4 laterRegistration{1.0f};
    // The two scans are one scan: every match longer than 0.2 mm is kept (else only those
    // shorter than 1.2 x the mean length).
    bool sameScan = false;
    // The colour bar, entry k = row 255 - k of the bar picture as (r, g, b, 1), each 0..1.
    std::array<glm::vec4, 256> colorTable{};
};

// Where writeMatchData2Loacal puts its file and what it is called.
struct MatchFileNames {
    QString folder;         // the data folder (created when missing), e.g. desktop + "/ORVEX/"
    QString clientName;     // the customer's name
    QString modelId;        // the current model's id
    QString secondModelId;  // the second model's id
};

class TextureFeatureMatch {
public:
    // Arrow width shared by every arrow (mm).
    static constexpr float kArrowWidth = 0.07f;
    // Matches at most this long (mm) are dropped.
    static constexpr float kMinLength = 0.2f;
    // Feature detector: scale layers per octave, and the contrast below which SIFT drops a
    // keypoint (SIFT's default 0.04 finds one keypoint on a whole cheek of a real scan, 0.01
    // about a hundred).
    static constexpr int kOctaveLayers = 3;
    static constexpr double kContrastThreshold = 0.01;

    TextureFeatureMatch(const TextureFeatureMatchScan& earlier, const TextureFeatureMatchScan& later,
                        const TextureFeatureMatchContext& context);
    ~TextureFeatureMatch();
    TextureFeatureMatch(const TextureFeatureMatch&) = delete;
    TextureFeatureMatch& operator=(const TextureFeatureMatch&) = delete;

    // Upright SIFT keypoints and descriptors (one row of 128 floats per keypoint) of a colour
    // image inside `mask` (empty: everywhere).
    static void applySurf(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                          const cv::Mat& mask);
    // Two nearest neighbours in descriptors2 for each row of descriptors1 (FLANN), ratio
    // test first / second < 0.8, then RANSAC on the fundamental matrix (threshold 3 pixels);
    // `goodMatches` gets the survivors in order (queryIdx into keypoints1, trainIdx into
    // keypoints2). True when at least one survives; false when keypoints2 has fewer than two
    // (no second neighbour for the ratio test). showDebug logs the image sizes.
    static bool matchFeatures(const std::vector<cv::KeyPoint>& keypoints1, const std::vector<cv::KeyPoint>& keypoints2,
                              const cv::Mat& descriptors1, const cv::Mat& descriptors2, const cv::Mat& image1,
                              const cv::Mat& image2, std::vector<cv::DMatch>& goodMatches, bool showDebug = false);
    // Which matches become arrows: those whose length d = |end - start| lies in
    // (0.2, U) mm, U = mean length x 100000 for one scan twice, else x 1.2. Indices in order.
    static std::vector<int> keptMatches(const std::vector<glm::vec3>& starts, const std::vector<glm::vec3>& ends,
                                        bool sameScan);
    // Colour index (0..255) per length: (d - min) x 255 / (max - min); all 0 when the lengths
    // are equal. An empty list gives an empty list.
    static std::vector<float> colourIndices(const std::vector<float>& lengths);

    // The file name of a match list: one safe component "<client>_<model>_<second>_<n>.txt".
    static QString matchFileName(const MatchFileNames& names, int n);
    // Writes the arrows as UTF-8 text: "#长度\t起点\t终点\t方向" (the column names in the
    // user's language: "#length\tstart\tend\tdirection" in English), then per arrow length,
    // start xyz, end xyz, direction xyz (tab-separated, six significant digits). Returns the
    // path written, empty when the file could not be opened (logged; nothing is written).
    QString writeMatchData2Loacal(int n, const MatchFileNames& names) const;

    // Index of the arrow whose start is nearest to p (model space of the earlier scan);
    // -1 when there is no arrow. `distance` gets its distance (mm).
    int nearestStart(const glm::vec3& p, float* distance = nullptr) const;

    int size() const { return static_cast<int>(startPoints.size()); }
    bool empty() const { return startPoints.empty(); }

    // Per kept match i (equal lengths, earlier scan's model space, mm):
    std::vector<glm::vec3> endPoints;    // the later feature, registered
    std::vector<glm::vec3> startPoints;  // the earlier feature
    std::vector<glm::vec3> directions;   // unit, start -> end
    std::vector<glm::vec3> arrowParams;  // (width 0.07, length, colour index 0..255)
    std::atomic<float> animationValue{1.0f};  // arrow growth 0..1
    std::array<glm::vec4, 256> colorTable{};
    glm::vec3 viewDirection{0.0f};       // the earlier scan's view direction at the match
    std::atomic<int> chosenIndex{-1};    // arrow picked by the last probe, -1 none

private:
    pointOctree<std::vector<glm::vec3>> startOctree;
};
