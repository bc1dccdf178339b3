// The installation's example model: a generated, textured head with known landmarks.
#include "examplemodel.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "scansidefile.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Head proportions, mm.
constexpr double kHalfWidth = 75.0;   // x
constexpr double kHalfHeight = 110.0; // y
constexpr double kHalfDepth = 95.0;   // z

struct P2 {
    double x, y;
};

// Frontal (x, y) of the 70 landmarks, mm; +x is the subject's left, so the 68-point
// scheme's point 0 (subject's right) has negative x.
std::array<P2, kFmiCount> landmarkTargets() {
    std::array<P2, kFmiCount> t{};
    for (int i = 0; i <= 16; ++i) {  // jaw line
        const double a = kPi * i / 16.0;
        t[i] = {-68.0 * std::cos(a), 18.0 - 93.0 * std::sin(a)};
    }
    const P2 brows[10] = {{-52, 40}, {-42, 45}, {-31, 47}, {-20, 46}, {-10, 43},
                          {10, 43},  {20, 46},  {31, 47},  {42, 45},  {52, 40}};
    for (int i = 0; i < 10; ++i) t[17 + i] = brows[i];
    const P2 nose[9] = {{0, 28}, {0, 18}, {0, 8}, {0, -2}, {-14, -14}, {-7, -16}, {0, -17}, {7, -16}, {14, -14}};
    for (int i = 0; i < 9; ++i) t[27 + i] = nose[i];
    const P2 eyes[12] = {{-45, 25}, {-38, 30}, {-27, 30}, {-20, 25}, {-27, 21}, {-38, 21},
                         {20, 25},  {27, 30},  {38, 30},  {45, 25},  {38, 21},  {27, 21}};
    for (int i = 0; i < 12; ++i) t[36 + i] = eyes[i];
    const P2 mouth[20] = {{-25, -40}, {-16, -34}, {-6, -31}, {0, -32},  {6, -31},  {16, -34}, {25, -40},
                          {16, -47},  {6, -50},   {0, -51},  {-6, -50}, {-16, -47}, {-21, -40}, {-6, -38},
                          {0, -38},   {6, -38},   {21, -40}, {6, -42},  {0, -42},  {-6, -42}};
    for (int i = 0; i < 20; ++i) t[48 + i] = mouth[i];
    t[kFmiForehead] = {0, 75};
    t[kFmiNose] = {0, -4};
    return t;
}

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

double gauss(double x, double y, double cx, double cy, double sx, double sy) {
    const double dx = (x - cx) / sx, dy = (y - cy) / sy;
    return std::exp(-0.5 * (dx * dx + dy * dy));
}

// Height of the nose ridge along y (mm, before the lateral fall-off).
double noseHeight(double y) {
    if (y > 28.0) return 3.0 * std::exp(-std::pow((y - 28.0) / 6.0, 2));
    if (y >= -4.0) return 3.0 + 21.0 * smoothstep((28.0 - y) / 32.0);
    if (y >= -17.0) return 24.0 - 18.0 * smoothstep((-4.0 - y) / 13.0);
    return 6.0 * std::exp(-std::pow((y + 17.0) / 4.0, 2));
}

// Forward relief of the face over the ellipsoid at frontal position (x, y), mm.
double faceRelief(double x, double y) {
    const double nt = std::clamp((28.0 - y) / 45.0, 0.0, 1.0);
    const double noseWidth = 5.0 + 5.0 * nt;
    double h = noseHeight(y) * std::exp(-0.5 * (x / noseWidth) * (x / noseWidth));
    for (double s : {-1.0, 1.0}) {
        h += 4.0 * gauss(x, y, 11.0 * s, -12.0, 4.0, 4.0);   // nostril wings
        h -= 9.0 * gauss(x, y, 32.0 * s, 25.0, 13.0, 9.0);   // eye sockets
        h += 4.0 * gauss(x, y, 32.0 * s, 25.0, 8.0, 4.0);    // closed lids over the eyeballs
        h += 5.0 * gauss(x, y, 31.0 * s, 44.0, 16.0, 5.0);   // brow ridges
        h += 4.0 * gauss(x, y, 42.0 * s, -8.0, 14.0, 14.0);  // cheeks
    }
    h += 6.0 * gauss(x, y, 0.0, -33.0, 17.0, 4.5);  // upper lip
    h += 6.0 * gauss(x, y, 0.0, -45.0, 15.0, 4.5);  // lower lip
    h -= 3.0 * gauss(x, y, 0.0, -39.0, 20.0, 1.5);  // mouth line
    h += 9.0 * gauss(x, y, 0.0, -70.0, 16.0, 9.0);  // chin
    h += 3.0 * gauss(x, y, 0.0, 60.0, 35.0, 20.0);  // forehead
    return h;
}

struct SurfacePoint {
    glm::dvec3 p;      // position, mm
    double frontness;  // forward component of the unit direction (-1 back .. 1 front)
};

// Surface point at polar angle theta (0 = top) and azimuth phi (0 = back of the head,
// pi = front, pi/2 = the subject's left).
SurfacePoint surfaceAt(double theta, double phi) {
    const glm::dvec3 d(std::sin(theta) * std::sin(phi), std::cos(theta), -std::sin(theta) * std::cos(phi));
    const double y = kHalfHeight * d.y;
    const double below = std::max(0.0, -y / kHalfHeight);
    const double jaw = 1.0 - 0.28 * below * below;  // narrower towards the chin
    const double lower = std::max(0.0, (-y - 55.0) / 55.0);
    const double recede = 1.0 - 0.3 * lower * lower;  // the face recedes under the chin
    glm::dvec3 p(kHalfWidth * d.x * jaw, y, kHalfDepth * d.z * recede);
    const double w = smoothstep((d.z - 0.2) / 0.5);
    if (w > 0.0) p.z += w * faceRelief(p.x, p.y);
    return {p, d.z};
}

double distanceToSegment(P2 p, P2 a, P2 b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    const double t = len2 > 0 ? std::clamp(((p.x - a.x) * vx + (p.y - a.y) * vy) / len2, 0.0, 1.0) : 0.0;
    const double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

double distanceToPolyline(P2 p, const std::array<P2, kFmiCount>& t, std::initializer_list<int> idx, bool closed) {
    double best = std::numeric_limits<double>::max();
    const int* v = idx.begin();  // read in place: this runs for every texel
    const size_t n = idx.size();
    for (size_t i = 0; i + 1 < n; ++i) best = std::min(best, distanceToSegment(p, t[v[i]], t[v[i + 1]]));
    if (closed && n > 0) best = std::min(best, distanceToSegment(p, t[v[n - 1]], t[v[0]]));
    return best;
}

bool insidePolygon(P2 p, const std::array<P2, kFmiCount>& t, int first, int last) {
    bool in = false;
    for (int i = first, j = last; i <= last; j = i++) {
        const P2 a = t[i], b = t[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

// Deterministic smooth variation in [-1, 1].
double variation(double x, double y, double z) {
    return 0.5 * std::sin(0.21 * x + 1.3 * std::sin(0.05 * y)) * std::cos(0.17 * y + 0.4) +
           0.5 * std::sin(0.9 * x + 0.7 * y + 0.3 * z) * std::sin(0.8 * z - 0.6 * y);
}

QRgb mix(QRgb a, QRgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return qRgb(ch(qRed(a), qRed(b)), ch(qGreen(a), qGreen(b)), ch(qBlue(a), qBlue(b)));
}

QRgb shade(QRgb c, double amount) {
    auto ch = [amount](int x) { return std::clamp(static_cast<int>(std::lround(x + amount)), 0, 255); };
    return qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
}

// A painted skin spot: centre (frontal x, y, mm), radius (mm) and colour.
struct SkinSpot {
    double x, y, radius;
    QRgb colour;
};

// The skin example's spots: pimples (reddish, radius 1 mm) and pigment patches (brown,
// radius 2.5 mm) on the cheeks, the forehead and the chin, clear of the landmark outlines.
const std::vector<SkinSpot>& skinSpots() {
    static const std::vector<SkinSpot> spots = {
        {-40, -2, 1.0, qRgb(190, 90, 85)},  {44, -12, 1.0, qRgb(190, 90, 85)},  {-50, -20, 1.0, qRgb(190, 90, 85)},
        {14, 64, 1.0, qRgb(190, 90, 85)},   {8, -68, 1.0, qRgb(190, 90, 85)},   {-36, -26, 2.5, qRgb(150, 100, 70)},
        {50, 2, 2.5, qRgb(150, 100, 70)},   {-18, 58, 2.5, qRgb(150, 100, 70)},
    };
    return spots;
}

// Colour of the head at a surface point (`spots` painted over the skin when given).
QRgb headColour(const SurfacePoint& s, const std::array<P2, kFmiCount>& t, const std::vector<SkinSpot>* spots) {
    const glm::dvec3& p = s.p;
    const P2 q{p.x, p.y};
    const double noise = variation(p.x, p.y, p.z);
    QRgb c = shade(qRgb(226, 178, 148), 6.0 * noise);
    // Blush on the cheeks.
    if (s.frontness > 0.3)
        for (double side : {-1.0, 1.0}) c = mix(c, qRgb(222, 150, 135), 0.35 * gauss(p.x, p.y, 42 * side, -8, 12, 10));
    // Hair: a cap over the crown, down to the ears at the sides and the nape at the back.
    const double hairline = 10.0 + 72.0 * std::sqrt(std::max(0.0, s.frontness));
    if (p.y > hairline) {
        const double strands = 10.0 * std::sin(0.9 * p.x + 0.25 * p.z + 2.0 * noise);
        return shade(mix(c, qRgb(58, 40, 30), smoothstep((p.y - hairline) / 3.0)), strands);
    }
    if (s.frontness < 0.3) return c;
    if (spots)
        for (const SkinSpot& spot : *spots)
            if (std::hypot(q.x - spot.x, q.y - spot.y) < spot.radius) return spot.colour;
    // Brows.
    const double brow = std::min(distanceToPolyline(q, t, {17, 18, 19, 20, 21}, false),
                                 distanceToPolyline(q, t, {22, 23, 24, 25, 26}, false));
    if (brow < 3.0) return mix(qRgb(70, 50, 38), c, smoothstep((brow - 2.0) / 1.0));
    // Eyes: sclera, iris and pupil inside the lid outline, a dark lid line around it.
    for (int first : {36, 42}) {
        const double lid = distanceToPolyline(q, t, {first, first + 1, first + 2, first + 3, first + 4, first + 5}, true);
        if (insidePolygon(q, t, first, first + 5)) {
            P2 centre{0, 0};
            for (int k = 0; k < 6; ++k) {
                centre.x += t[first + k].x / 6.0;
                centre.y += t[first + k].y / 6.0;
            }
            const double r = std::hypot(q.x - centre.x, q.y - centre.y);
            if (r < 1.8) return qRgb(15, 15, 15);
            if (r < 4.2) return qRgb(90, 60, 40);
            return lid < 0.8 ? qRgb(90, 60, 55) : qRgb(240, 240, 235);
        }
        if (lid < 0.8) return qRgb(90, 60, 55);
    }
    // Nostrils.
    for (double side : {-1.0, 1.0}) {
        const double ex = (q.x - 6.5 * side) / 3.0, ey = (q.y + 15.5) / 1.8;
        if (ex * ex + ey * ey < 1.0) return qRgb(120, 70, 60);
    }
    // Lips and the line between them.
    if (distanceToPolyline(q, t, {60, 61, 62, 63, 64}, false) < 0.9) return qRgb(110, 40, 45);
    if (insidePolygon(q, t, 48, 59)) return shade(qRgb(185, 85, 90), 4.0 * noise);
    return c;
}

}  // namespace

ExampleHead makeExampleHead(const ExampleHeadParams& params) {
    const int rings = std::max(8, params.latitudeRings);
    const int segs = std::max(8, params.longitudeSegments);
    ExampleHead out;
    out.mesh = std::make_unique<MeshOperationCls>();
    MeshOperationCls& m = *out.mesh;

    // Vertices: 0 placeholder (head centre), 1 north pole, rings row by row, south pole.
    const int north = 1;
    auto ringVertex = [segs](int ring, int seg) { return 2 + ring * segs + seg; };
    const int south = 2 + rings * segs;
    m.verts.resize(static_cast<size_t>(south) + 1);
    std::vector<double> frontness(m.verts.size(), -1.0);
    auto setVertex = [&](int index, const SurfacePoint& s, glm::vec2 uv0, glm::vec2 uv1) {
        VertItem& v = m.verts[index];
        v.vert = glm::vec3(s.p);
        v.uvs[0] = uv0;
        v.uvs[1] = uv1;
        frontness[index] = s.frontness;
    };
    {
        const SurfacePoint top = surfaceAt(0.0, 0.0), bottom = surfaceAt(kPi, 0.0);
        setVertex(north, top, {0.5f, 0.0f}, {0.5f, 0.0f});
        setVertex(south, bottom, {0.5f, 1.0f}, {0.5f, 1.0f});
    }
    for (int i = 0; i < rings; ++i) {
        const double theta = kPi * (i + 1) / (rings + 1);
        const float v = static_cast<float>((i + 1.0) / (rings + 1));
        for (int j = 0; j < segs; ++j) {
            const double phi = 2.0 * kPi * j / segs;
            const float u = static_cast<float>(double(j) / segs);
            // Seam at phi = 0: column 0 is u = 0 in slot 0 and u = 1 in slot 1; the last
            // column carries its slot-0 pair in slot 1 too, for the faces across the seam.
            const glm::vec2 uv0(u, v);
            const glm::vec2 uv1 = j == 0 ? glm::vec2(1.0f, v) : (j == segs - 1 ? uv0 : glm::vec2(0.0f));
            setVertex(ringVertex(i, j), surfaceAt(theta, phi), uv0, uv1);
        }
    }

    // Faces, counter-clockwise seen from outside; face 0 is the placeholder.
    m.faces.reserve(static_cast<size_t>(2 * segs * rings) + 1);
    m.uvSelectors.reserve(m.faces.capacity());
    std::vector<int> faceWithCornerA(m.verts.size(), -1);
    auto addFace = [&](int a, int b, int c, bool acrossSeam) {
        const int index = static_cast<int>(m.faces.size());
        m.faces.push_back(FaceItem{a, b, c, index});
        m.uvSelectors.push_back(makeUVSelector(acrossSeam ? 1 : 0));
        if (faceWithCornerA[a] < 0) faceWithCornerA[a] = index;
    };
    addFace(0, 0, 0, false);
    for (int j = 0; j < segs; ++j) {
        const int jn = (j + 1) % segs;
        addFace(north, ringVertex(0, jn), ringVertex(0, j), jn == 0);
    }
    for (int i = 0; i + 1 < rings; ++i) {
        for (int j = 0; j < segs; ++j) {
            const int jn = (j + 1) % segs;
            const bool seam = jn == 0;
            addFace(ringVertex(i, j), ringVertex(i, jn), ringVertex(i + 1, j), seam);
            addFace(ringVertex(i, jn), ringVertex(i + 1, jn), ringVertex(i + 1, j), seam);
        }
    }
    for (int j = 0; j < segs; ++j) {
        const int jn = (j + 1) % segs;
        addFace(ringVertex(rings - 1, j), ringVertex(rings - 1, jn), south, jn == 0);
    }

    // Landmarks: the front vertex nearest (in x, y) to each target; 69 is the most
    // anterior vertex of the nose.
    const std::array<P2, kFmiCount> targets = landmarkTargets();
    m.fmi.assign(kFmiCount, 0);
    for (int k = 0; k < kFmiCount; ++k) {
        double best = std::numeric_limits<double>::max();
        for (int v = 2; v < south; ++v) {
            if (frontness[v] < 0.2) continue;
            const glm::vec3& p = m.verts[v].vert;
            const double score = k == kFmiNose ? (std::abs(p.x) < 20.0 && std::abs(p.y + 4.0) < 20.0 ? -p.z : best)
                                               : std::pow(p.x - targets[k].x, 2) + std::pow(p.y - targets[k].y, 2);
            if (score < best) {
                best = score;
                m.fmi[k] = v;
            }
        }
    }
    m.fmiFace.resize(kFmiCount);
    m.fmiUV.assign(kFmiCount, glm::vec2(0.0f));
    m.fmiCoords.resize(kFmiCount);
    for (int k = 0; k < kFmiCount; ++k) {
        m.fmiFace[k] = faceWithCornerA[m.fmi[k]];  // landmark at corner a: (u, v) = (0, 0)
        m.fmiCoords[k] = m.verts[m.fmi[k]].vert;
        out.landmarks[k] = m.fmiCoords[k];
    }

    m.buildVertFaces();
    m.updateVertNormals();

    // Texture: equirectangular, row 0 at the top of the head (v = 0).
    const int w = std::max(16, params.textureWidth), h = std::max(8, params.textureHeight);
    const std::vector<SkinSpot>* spots = params.skinSpots ? &skinSpots() : nullptr;
    QImage image(w, h, QImage::Format_RGB32);
#pragma omp parallel for schedule(dynamic, 8)
    for (int row = 0; row < h; ++row) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        const double theta = kPi * (row + 0.5) / h;
        for (int col = 0; col < w; ++col)
            line[col] = headColour(surfaceAt(theta, 2.0 * kPi * (col + 0.5) / w), targets, spots);
    }
    m.texture = image;
    return out;
}

ExampleHeadParams skinExampleParams() {
    ExampleHeadParams p;
    // A coarser mesh than the example head's (the views work on the texture): a smaller
    // file for every copy of the installation.
    p.latitudeRings = 160;
    p.longitudeSegments = 220;
    p.textureWidth = 2048;
    p.textureHeight = 2048;
    p.skinSpots = true;
    return p;
}

bool writeExampleModel(const QString& folder, QString* error, const ExampleHeadParams& params) {
    return writeExampleHead(QDir(folder).filePath("example"), error, params);
}

bool writeExampleHead(const QString& base, QString* error, const ExampleHeadParams& params) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return false;
    };
    const QString folder = QFileInfo(base).absolutePath();
    if (!QDir().mkpath(folder)) return fail("cannot create " + folder);
    const ExampleHead head = makeExampleHead(params);
    if (!head.mesh->saveDtStream((base + ".kiq").toLocal8Bit().toStdString()))
        return fail("cannot write " + base + ".kiq");
    if (!head.mesh->saveTexture((base + ".jpg").toLocal8Bit().toStdString()))
        return fail("cannot write " + base + ".jpg");
    QSaveFile json(base + ".json");
    if (!json.open(QIODevice::WriteOnly) || json.write(QString::fromUtf8(kScanSideFileTemplate).toLocal8Bit()) < 0 || !json.commit())
        return fail("cannot write " + base + ".json");
    return true;
}
