// The texture feature match on a flat 100 x 100 mm grid whose texture (1024 x 1024 random
// blobs) covers it once: the second scan is the same grid with its texture turned and scaled
// about the centre, so each feature's displacement is known in closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <random>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include "core/comparison/texturefeaturematch.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"

namespace {

constexpr int kTexels = 1024;
constexpr int kCells = 100;                           // mm, one cell per mm
constexpr double kMmPerTexel = double(kCells) / kTexels;

// The grid with slot 0 spanning the texture: vertex (x, y) mm at uv (x, y) / 100.
std::unique_ptr<MeshOperationCls> texturedPlane() {
    auto m = meshfix::grid(kCells, kCells);
    for (VertItem& v : m->verts) v.uvs[0] = glm::vec2(v.vert.x, v.vert.y) / float(kCells);
    m->uvSelectors.assign(m->faces.size(), UVSelector(1.0f, 0.0f, 0.0f, 0.0f));
    return m;
}

cv::Mat blobTexture(unsigned seed) {
    cv::Mat t(kTexels, kTexels, CV_8UC3, cv::Scalar(150, 170, 200));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> pos(0.0, kTexels), radius(1.5, 4.0), shade(0.0, 140.0);
    for (int k = 0; k < 12000; ++k) {
        const cv::Point2d c(pos(rng), pos(rng));
        const double s = shade(rng);
        cv::circle(t, cv::Point(int(c.x * 16), int(c.y * 16)), int(radius(rng) * 16), cv::Scalar(s, s * 0.8, s * 0.6),
                   cv::FILLED, cv::LINE_AA, 4);
    }
    cv::GaussianBlur(t, t, cv::Size(0, 0), 0.8);
    return t;
}

std::array<glm::vec4, 256> rampTable() {
    std::array<glm::vec4, 256> table{};
    for (int k = 0; k < 256; ++k) table[size_t(k)] = glm::vec4(k / 255.0f, 0.0f, 1.0f - k / 255.0f, 1.0f);
    return table;
}

// The earlier texture of every pair, drawn once (the match reads its textures, never writes them).
const cv::Mat& earlierBlobs() {
    static const cv::Mat texture = blobTexture(7);
    return texture;
}

struct PlanePair {
    std::unique_ptr<MeshOperationCls> earlierMesh = texturedPlane(), laterMesh = texturedPlane();
    cv::Mat earlierTexture = earlierBlobs(), laterTexture;
    cv::Mat warp;  // 2 x 3, earlier texel -> later texel

    explicit PlanePair(const cv::Mat& affine) : warp(affine) {
        cv::warpAffine(earlierTexture, laterTexture, warp, earlierTexture.size(), cv::INTER_CUBIC, cv::BORDER_REFLECT);
    }
    TextureFeatureMatchScan scan(bool later) const {
        TextureFeatureMatchScan s;
        s.image = later ? laterTexture : earlierTexture;
        s.mask = cv::Mat(s.image.size(), CV_8UC1, cv::Scalar(255));
        s.textureSize = s.image.size();
        s.mesh = later ? laterMesh.get() : earlierMesh.get();
        return s;
    }
    std::unique_ptr<TextureFeatureMatch> match(bool sameScan = false) const {
        TextureFeatureMatchContext context;
        context.colorTable = rampTable();
        context.sameScan = sameScan;
        return std::make_unique<TextureFeatureMatch>(scan(false), scan(true), context);
    }
    // Where texel p of the earlier texture went (texels).
    cv::Point2d moved(const cv::Point2d& p) const {
        return {warp.at<double>(0, 0) * p.x + warp.at<double>(0, 1) * p.y + warp.at<double>(0, 2),
                warp.at<double>(1, 0) * p.x + warp.at<double>(1, 1) * p.y + warp.at<double>(1, 2)};
    }
};

cv::Mat turnAndScale() { return cv::getRotationMatrix2D(cv::Point2f(kTexels / 2.0f, kTexels / 2.0f), 3.0, 1.01); }
cv::Mat shift(double dx, double dy) { return (cv::Mat_<double>(2, 3) << 1, 0, dx, 0, 1, dy); }

// The pairs and matches several tests read, made once for the executable.
const PlanePair& turnedPair() {
    static const PlanePair pair(turnAndScale());
    return pair;
}
const TextureFeatureMatch* turnedMatch() {
    static const std::unique_ptr<TextureFeatureMatch> match = turnedPair().match();
    return match.get();
}
const PlanePair& shiftedPair() {
    static const PlanePair pair(shift(6.0, -4.0));
    return pair;
}

}  // namespace

TEST(TextureFeatureMatch, PlaneArrowsFollowTheTurnedTexture) {
    const PlanePair& pair = turnedPair();
    const auto match = turnedMatch();
    const int n = match->size();
    ASSERT_GT(n, 50);
    ASSERT_EQ(match->endPoints.size(), size_t(n));
    ASSERT_EQ(match->directions.size(), size_t(n));
    ASSERT_EQ(match->arrowParams.size(), size_t(n));
    EXPECT_FLOAT_EQ(match->animationValue.load(), 1.0f);
    EXPECT_EQ(match->chosenIndex.load(), -1);

    // Per arrow: how far its end lies from where the analytic motion puts it (texels), and
    // its direction's error (degrees). Keypoints of coarse scales are located to about a
    // texel, so 99 % are held to one texel and 2 degrees and every arrow to 5 texels (with the
    // low contrast threshold that faint skin marks need, a few of some 9,900 arrows land a
    // little over 4 texels off in one build or the other).
    std::vector<double> endErr, angleErr;
    for (int i = 0; i < n; ++i) {
        const glm::vec3 s = match->startPoints[size_t(i)];
        const cv::Point2d p(s.x / kMmPerTexel, s.y / kMmPerTexel), q = pair.moved(p);
        const glm::dvec2 truth((q.x - p.x) * kMmPerTexel, (q.y - p.y) * kMmPerTexel);
        const float length = match->arrowParams[size_t(i)].y;
        EXPECT_FLOAT_EQ(match->arrowParams[size_t(i)].x, 0.07f);
        EXPECT_NEAR(glm::length(match->endPoints[size_t(i)] - s), length, 1e-4);
        const glm::dvec3 dir(match->directions[size_t(i)]);
        EXPECT_NEAR(glm::length(dir), 1.0, 1e-5);
        const glm::dvec2 got = glm::dvec2(dir) * double(length);
        endErr.push_back(glm::length(got - truth) / kMmPerTexel);
        EXPECT_LE(endErr.back(), 5.0) << "arrow " << i << " at texel (" << p.x << ", " << p.y << ")";
        const double cosine = std::clamp(glm::dot(dir, glm::dvec3(glm::normalize(truth), 0.0)), -1.0, 1.0);
        if (glm::length(truth) > 1.0) angleErr.push_back(std::acos(cosine) * 180.0 / M_PI);
    }
    const auto quantile = [](std::vector<double> v, double q) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * double(v.size())))];
    };
    EXPECT_LE(quantile(endErr, 0.99), 1.0);
    EXPECT_LE(quantile(angleErr, 0.99), 2.0);

    // The colour index climbs with the length: 0 for the shortest, 255 for the longest.
    std::vector<int> order(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return match->arrowParams[size_t(a)].y < match->arrowParams[size_t(b)].y; });
    for (size_t k = 1; k < order.size(); ++k)
        EXPECT_LE(match->arrowParams[size_t(order[k - 1])].z, match->arrowParams[size_t(order[k])].z);
    EXPECT_FLOAT_EQ(match->arrowParams[size_t(order.front())].z, 0.0f);
    EXPECT_FLOAT_EQ(match->arrowParams[size_t(order.back())].z, 255.0f);

    std::ofstream(testsupport::artifactsDir().toStdString() + "/featurematch-plane.txt")
        << "kept=" << n << " max_err_texel=" << quantile(endErr, 1.0) << " p99_err_texel=" << quantile(endErr, 0.99)
        << " p99_angle_deg_over_1mm=" << quantile(angleErr, 0.99) << " max_angle_deg_over_1mm=" << quantile(angleErr, 1.0)
        << "\n";
}

// The kept set: lengths in (0.2, 1.2 x mean) mm, or above 0.2 mm for one scan twice.
TEST(TextureFeatureMatch, KeepsExactlyTheMatchesInsideTheLimits) {
    struct Case { std::vector<float> lengths; bool sameScan; std::vector<int> kept; };
    const Case cases[] = {
        {{0.2f, 0.21f, 0.3f, 0.25f}, false, {1, 3}},          // mean 0.24, U 0.288: 0.3 dropped too
        {{0.2f, 0.21f, 0.3f, 0.25f}, true, {1, 2, 3}},
        {{1.0f, 1.0f, 1.0f, 3.0f}, false, {0, 1, 2}},          // mean 1.5, U 1.8
        {{1.0f, 1.0f, 1.0f, 3.0f}, true, {0, 1, 2, 3}},
        {{1.0f, 1.0f, 1.0f, 1.0f}, false, {0, 1, 2, 3}},
        {{0.1f, 0.05f}, true, {}},
        {{}, false, {}},
    };
    for (const Case& c : cases) {
        std::vector<glm::vec3> starts, ends;
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            // Along x from x = 0, so that the length is the float itself.
            starts.emplace_back(0.0f, float(i), -1.0f);
            ends.emplace_back(c.lengths[i], float(i), -1.0f);
        }
        EXPECT_EQ(TextureFeatureMatch::keptMatches(starts, ends, c.sameScan), c.kept);
    }
}

// On the plane every kept arrow's length lies inside the limits of the matched features.
TEST(TextureFeatureMatch, PlaneArrowsStayInsideTheLimits) {
    const auto match = turnedMatch();
    const auto same = turnedPair().match(true);
    ASSERT_FALSE(match->empty());
    for (const glm::vec3& a : match->arrowParams) EXPECT_GT(a.y, 0.2f);
    // The cut at 1.2 x mean drops the far corners' arrows that one scan twice keeps.
    EXPECT_GT(same->size(), match->size());
    const auto longest = [](const TextureFeatureMatch& m) {
        float x = 0.0f;
        for (const glm::vec3& a : m.arrowParams) x = std::max(x, a.y);
        return x;
    };
    EXPECT_LT(longest(*match), longest(*same));
}

TEST(TextureFeatureMatch, IdenticalTexturesGiveNoArrow) {
    const PlanePair pair(shift(0.0, 0.0));
    const auto match = pair.match();
    EXPECT_TRUE(match->empty());
    EXPECT_EQ(match->nearestStart(glm::vec3(50.0f, 50.0f, 0.0f)), -1);
}

TEST(TextureFeatureMatch, PureShiftGivesFiniteColours) {
    const auto match = shiftedPair().match();
    ASSERT_FALSE(match->empty());
    int within = 0;
    for (const glm::vec3& a : match->arrowParams) {
        EXPECT_TRUE(std::isfinite(a.z));
        EXPECT_GE(a.z, 0.0f);
        EXPECT_LE(a.z, 255.0f);
        within += std::abs(a.y - std::hypot(6.0, 4.0) * kMmPerTexel) <= kMmPerTexel;
    }
    EXPECT_GE(within, 0.99 * match->size());
}

TEST(TextureFeatureMatch, ColourIndexTable) {
    struct Case { std::vector<float> lengths; std::vector<float> index; };
    const Case cases[] = {
        {{}, {}},
        {{1.0f}, {0.0f}},
        {{0.5f, 0.5f, 0.5f}, {0.0f, 0.0f, 0.0f}},           // equal lengths: no spread, no NaN
        {{1.0f, 3.0f, 2.0f}, {0.0f, 255.0f, 127.5f}},
        {{0.3f, 0.3f, 1.3f}, {0.0f, 0.0f, 255.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> got = TextureFeatureMatch::colourIndices(c.lengths);
        ASSERT_EQ(got.size(), c.index.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.index[i], 1e-4);
    }
}

TEST(TextureFeatureMatch, EmptyInputsGiveAnEmptyMatch) {
    const PlanePair& pair = shiftedPair();
    TextureFeatureMatchScan blank = pair.scan(false);
    blank.image = cv::Mat(64, 64, CV_8UC3, cv::Scalar(90, 90, 90));
    blank.mask = cv::Mat(64, 64, CV_8UC1, cv::Scalar(255));
    TextureFeatureMatchContext context;
    EXPECT_TRUE(TextureFeatureMatch(blank, pair.scan(true), context).empty());  // no keypoint
    TextureFeatureMatchScan masked = pair.scan(false);
    masked.mask = cv::Mat::zeros(masked.image.size(), CV_8UC1);
    EXPECT_TRUE(TextureFeatureMatch(masked, pair.scan(true), context).empty());  // mask empty
    TextureFeatureMatchScan noMesh = pair.scan(true);
    noMesh.mesh = nullptr;
    EXPECT_TRUE(TextureFeatureMatch(pair.scan(false), noMesh, context).empty());
    MeshOperationCls bare;
    TextureFeatureMatchScan noVertices = pair.scan(true);
    noVertices.mesh = &bare;  // placing on the later mesh gives no points: unequal lists
    EXPECT_TRUE(TextureFeatureMatch(pair.scan(false), noVertices, context).empty());
}

TEST(TextureFeatureMatch, MatchFile) {
    const auto match = turnedMatch();
    ASSERT_FALSE(match->empty());
    QTemporaryDir dir;
    MatchFileNames names{dir.filePath("ORVEX"), QStringLiteral("张/三"), QStringLiteral("K1_A"), QStringLiteral("K1_B")};
    const QString path = match->writeMatchData2Loacal(7, names);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(dir.filePath("ORVEX")).absolutePath());
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("张_三_K1_A_K1_B_7.txt"));
    EXPECT_EQ(QDir(dir.filePath("ORVEX")).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 1);
    // The folder and the file (the client's name in its name) are the owner's only.
    const QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(QFileInfo(dir.filePath("ORVEX")).permissions() & ~userBits, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(QFileInfo(path).permissions() & ~userBits, QFile::ReadOwner | QFile::WriteOwner);
    // An older file of the same name, readable to all, is written over as the owner's only.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_EQ(match->writeMatchData2Loacal(7, names), path);
    EXPECT_EQ(QFileInfo(path).permissions() & ~userBits, QFile::ReadOwner | QFile::WriteOwner);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), match->size() + 1);
    EXPECT_EQ(lines[0], QStringLiteral("#长度\t起点\t终点\t方向"));
    for (int i = 0; i < match->size(); ++i) {
        const QStringList cols = lines[i + 1].split('\t');
        ASSERT_EQ(cols.size(), 10);
        const glm::vec3 s = match->startPoints[size_t(i)], e = match->endPoints[size_t(i)];
        const float want[10] = {match->arrowParams[size_t(i)].y, s.x, s.y, s.z, e.x, e.y, e.z,
                                match->directions[size_t(i)].x, match->directions[size_t(i)].y, match->directions[size_t(i)].z};
        for (int c = 0; c < 10; ++c) {
            EXPECT_NEAR(cols[c].toDouble(), want[c], 1e-5 * std::max(1.0f, std::abs(want[c])));
            // Six significant digits at most.
            QString digits = cols[c];
            digits.remove(QRegExp("e.*$")).remove('-').remove('.');
            while (digits.startsWith('0')) digits.remove(0, 1);
            EXPECT_LE(digits.size(), 6) << cols[c].toStdString();
        }
    }
    // A desktop that cannot hold the folder: nothing written.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    names.folder = dir.filePath("blocked/ORVEX");
    EXPECT_TRUE(match->writeMatchData2Loacal(7, names).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("blocked/ORVEX")));
}

// The ratio test needs a second neighbour: a later region with a single keypoint (a lone
// mole on smooth skin) gives no match instead of an exception from the search.
TEST(TextureFeatureMatch, FewerThanTwoLaterKeypointsGiveNoMatch) {
    struct Case { int earlier, later; bool matched; };
    for (const Case c : {Case{1, 1, false}, Case{5, 1, false}, Case{1, 0, false}, Case{12, 12, true}}) {
        std::vector<cv::KeyPoint> k1, k2;
        cv::Mat d1(c.earlier, 128, CV_32F), d2;
        cv::randu(d1, 0.0f, 100.0f);
        for (int i = 0; i < c.earlier; ++i) k1.emplace_back(float(10 + 7 * i), float(10 + 3 * (i % 5) * i), 4.0f);
        // The later keypoints: the earlier ones shifted by (2, 1), the same descriptors.
        for (int i = 0; i < c.later; ++i) k2.emplace_back(k1[size_t(i)].pt + cv::Point2f(2.0f, 1.0f), 4.0f);
        if (c.later > 0) d2 = d1.rowRange(0, c.later).clone();
        std::vector<cv::DMatch> good;
        bool matched = false;
        EXPECT_NO_THROW(matched = TextureFeatureMatch::matchFeatures(k1, k2, d1, d2, cv::Mat(), cv::Mat(), good))
            << c.earlier << " against " << c.later;
        EXPECT_EQ(matched, c.matched) << c.earlier << " against " << c.later;
        EXPECT_EQ(good.empty(), !c.matched);
    }
}
