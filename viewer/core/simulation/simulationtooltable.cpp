/*
 * Holds the table of face reshapings and turns one entry into DeformTool objects on a given mesh.
 * The short helpers at the top build seeds and tools, makeTable lists them per builder, and
 * simulationBuilders hands out the one shared table. To apply an entry, buildSimulationTools first
 * resolves each seed to a vertex through findSimulationSeed, and only when all are found creates
 * the tools with the direction from simulationDirection. Directions in the table are coefficients,
 * so they become model vectors only once a mesh supplies its axes.
 */
#include "simulationtooltable.h"

#include <easylogging++.h>

#include "core/mesh/meshoperationcls.h"
#include "deformtool.h"
#include "core/landmarks/landmarkvertexsearch.h"

namespace {

using S = SimulationSeed;
using glm::vec3;

// The seed helpers fill SimulationSeed by position (kind, a, b, amount, height, side), so
// reordering the fields of that struct would silently change each of them.
S L(int k) { return S{S::Landmark, k, 0, 0.0f, S::Given, 1}; }
// The vertex is moved by -h along y: h = 3 goes 3 towards smaller y, h = -5 goes 5 towards larger
// y. h = 0 does not mean "at the landmark"; it asks the search for its own default height.
S Below(int k, float h) { return S{S::Below, k, 0, h, S::Given, 1}; }
// The amount stays 0 here because findSimulationSeed works the height out from the mesh when a
// rule other than Given is set.
S BelowBy(int k, S::Height rule) { return S{S::Below, k, 0, 0.0f, rule, 1}; }
S Pair(int a, int b) { return S{S::Pair, a, b, 0.0f, S::Given, 1}; }
// The depth is cut to an int when the search is called, so only whole numbers keep their value.
S Depth(int a, int b, float d) { return S{S::PairDepth, a, b, d, S::Given, 1}; }
S LMid(int a, int b) { return S{S::LandmarkMid, a, b, 0.0f, S::Given, 1}; }
S VMid(int a, int b, int side) { return S{S::VertexMid, a, b, 0.0f, S::Given, side}; }

// Coefficient vectors for the table, not the axes of a mesh; findSimulationSeed hides them with
// locals of the same names that are.
const vec3 X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);

SimulationToolSpec T(const S& s, int r, float v, const vec3& d) { return SimulationToolSpec{s, r, v, d, false}; }
// The vec3(1.0f) is only a filler: with meanNormal set, simulationDirection returns before it
// reads the direction.
SimulationToolSpec N(const S& s, int r, float v) { return SimulationToolSpec{s, r, v, vec3(1.0f), true}; }

// The twelve eye landmarks 36..47 with per-landmark radius, value and direction.
std::vector<SimulationToolSpec> eyeRing(const int (&r)[12], const float (&v)[12], const vec3 (&d)[12]) {
    // Index i stands for landmark 36 + i, so entries 0..5 belong to 36..41 and 6..11 to 42..47;
    // for example d[9] is the push at landmark 45.
    std::vector<SimulationToolSpec> out;
    for (int i = 0; i < 12; ++i) out.push_back(T(L(36 + i), r[i], v[i], d[i]));
    return out;
}

std::vector<SimulationBuilderSpec> makeTable() {
    std::vector<SimulationBuilderSpec> t;
    // The order of the tools matters: failedTool is an index into this list, and toolValues
    // follows it one to one.
    auto add = [&t](const char* name, int view, bool stores, std::vector<SimulationToolSpec> tools) {
        t.push_back(SimulationBuilderSpec{name, view, stores, std::move(tools)});
    };
    // ---- face
    add("chinDeformateReady", 2, false, {N(Below(8, 3), 60, 1.0f)});
    // All three heights are 0, so each seed sits at the search's default distance from its
    // landmark.
    add("eliminateDoubleChinDeformateReady", 2, false,
        {T(Below(7, 0), 60, 0.5f, -Y), T(Below(8, 0), 90, 0.3f, -Y), T(Below(9, 0), 60, 0.5f, -Y)});
    add("foreheadDeformateReady", 2, false, {N(BelowBy(68, S::ForeheadThird), 100, 0.5f)});
    add("faceTempleDeformateReady", 1, true, {N(VMid(17, 0, -1), 80, 0.5f), N(VMid(26, 16, +1), 80, 0.5f)});
    // Both seeds use the opening measured between landmarks 39 and 40, also the one that starts at
    // landmark 42.
    add("lacrimalGrooveDeformateReady", 2, true,
        {N(BelowBy(39, S::EyeOpening), 30, 0.3f), N(BelowBy(42, S::EyeOpening), 30, 0.3f)});
    add("appleMuscleDeformateReady", 1, true, {T(Pair(30, 36), 70, 0.5f, -Y), T(Pair(30, 45), 70, 0.5f, -Y)});
    // Same seeds, radius and strength as the entry before; what differs is the push, out of the
    // face instead of along -Y, and the view.
    add("plumpingAppleMuscleDeformateReady", 2, true, {T(Pair(30, 36), 70, 0.5f, Z), T(Pair(30, 45), 70, 0.5f, Z)});
    // The depth signs are opposite on the two sides because the seeds move along model z: 4 moves
    // a vertex by -4, -8 moves it by +8.
    add("leanFaceDeformateReady", 1, true,
        {N(Depth(1, 4, 4), 70, 0.6f), N(Depth(3, 5, 4), 80, 0.9f), N(Depth(15, 12, -8), 70, 0.6f),
         N(Depth(13, 11, -8), 80, 0.9f)});
    add("leanFullFaceDeformateReady", 1, true,
        {T(Pair(8, 36), 120, 0.1f, X), T(Pair(8, 45), 120, 0.1f, -X), T(L(4), 120, 0.6f, X), T(L(12), 120, 0.6f, -X),
         T(L(6), 120, 0.1f, X), T(L(10), 120, 0.1f, -X)});
    // ---- eyes
    add("externalCanthusDeformateReady", 1, true, {T(L(36), 20, 0.4f, -X), T(L(45), 20, 0.4f, X)});
    add("innerCanthusDeformateReady", 1, true, {T(L(39), 20, 0.4f, X), T(L(42), 20, 0.4f, -X)});
    add("liftCanthiDeformateReady", 1, true, {T(L(36), 40, 0.4f, Y), T(L(45), 40, 0.4f, Y)});
    {
        const int r[12] = {40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40};
        const float v[12] = {0.1f, 0.3f, 0.3f, 0.1f, 0.3f, 0.3f, 0.1f, 0.3f, 0.3f, 0.1f, 0.3f, 0.3f};
        // Each lid point is pushed away from the middle of its eye. The slanted vectors have
        // length of about 1.12, and since simulationDirection does not normalise, that length
        // reaches the tool.
        const vec3 d[12] = {-X, -0.5f * X - Y, 0.5f * X - Y, X, 0.5f * X + Y, -0.5f * X + Y,
                            -X, -0.5f * X - Y, 0.5f * X - Y, X, 0.5f * X + Y, -0.5f * X + Y};
        add("enlargeEyesDeformateReady", 1, true, eyeRing(r, v, d));
    }
    add("modifiedEyeHeight", 1, true,
        {T(LMid(37, 38), 60, 0.8f, -Y), T(LMid(40, 41), 60, 0.8f, Y), T(LMid(43, 44), 60, 0.8f, -Y),
         T(LMid(46, 47), 60, 0.8f, Y)});
    {
        const int r[12] = {40, 30, 30, 40, 30, 30, 40, 30, 30, 40, 30, 30};
        const float v[12] = {0.4f, 0.25f, 0.25f, 0.3f, 0.25f, 0.25f, 0.3f, 0.25f, 0.25f, 0.4f, 0.25f, 0.25f};
        // The first six landmarks go to -X and the last six to +X, so the eyes move apart as
        // wholes. The corners (indices 0, 3, 6, 9) have the wider radius and the larger values.
        const vec3 d[12] = {-X, -X, -X, -X, -X, -X, X, X, X, X, X, X};
        add("modifiedEyeDistance", 1, true, eyeRing(r, v, d));
    }
    {
        const int r[12] = {40, 30, 30, 40, 30, 30, 40, 30, 30, 40, 30, 30};
        const float v[12] = {0.2f, 0.05f, 0.05f, 0.2f, 0.05f, 0.05f, 0.2f, 0.05f, 0.05f, 0.2f, 0.05f, 0.05f};
        // Within one eye, the points near one corner go up and those near the other go down, which
        // tilts it: 36, 37 and 41 take -Y while 38, 39 and 40 take +Y. The second eye mirrors
        // this, with 42, 43 and 47 on +Y.
        const vec3 d[12] = {-Y, -Y, Y, Y, Y, -Y, Y, Y, -Y, -Y, -Y, Y};
        add("slantingEyes", 1, true, eyeRing(r, v, d));
    }
    add("modifiedMidEyesball", 2, false, {N(L(27), 40, 1.0f)});
    // ---- nose
    add("modifiedNoseApex", 2, false,
        {T(LMid(29, 30), 40, 0.4f, Z), T(LMid(30, 69), 40, 0.3f, Z), N(L(69), 40, 0.1f), T(L(33), 40, 0.1f, Y)});
    add("modifiedNoseBridge", 2, false,
        {T(L(27), 30, 0.1f, Z), T(L(28), 40, 0.2f, Z), T(L(29), 40, 0.2f, Z), T(L(30), 40, 0.2f, Z),
         T(L(33), 20, 0.05f, Z)});
    add("modifiedNosewing", 1, true, {T(L(31), 60, 0.6f, X), T(L(35), 60, 0.6f, -X)});
    add("modifiedNoseSize", 1, true,
        {T(Depth(28, 31, -4), 40, 0.25f, -X), T(L(31), 60, 0.6f, -X), T(Depth(28, 35, 4), 40, 0.25f, X),
         T(L(35), 60, 0.6f, X), N(L(28), 60, 0.3f), N(L(30), 60, 0.3f)});
    add("modifiedNoseBase", 2, true,
        {T(L(31), 40, 0.5f, Z), T(L(35), 40, 0.5f, Z), T(Depth(30, 31, 6), 40, 0.5f, Z),
         T(Depth(30, 35, -6), 40, 0.5f, Z)});
    add("modifiedNosePosition", 1, true,
        {T(L(27), 45, 0.4f, -Y), T(Pair(29, 31), 55, 0.34f, -Y), T(L(31), 40, 0.2f, -Y), T(Pair(29, 35), 55, 0.34f, -Y),
         T(L(35), 40, 0.2f, -Y), T(L(30), 40, 0.3f, -Y), T(L(33), 40, 0.17f, -Y)});
    // ---- mouth
    add("pullLips", 1, false, {T(Below(60, -5), 45, 0.6f, Y), T(L(57), 40, 0.6f, Y), T(Below(64, -5), 45, 0.6f, Y)});
    add("sunkenFlews", 2, false,
        {T(Below(59, -12), 50, 0.4f, -Z), T(Below(57, -5), 60, 0.6f, -Z), T(Below(55, -12), 50, 0.4f, -Z)});
    add("fixedPhiltrum", 1, false, {T(BelowBy(33, S::HalfPhiltrum), 40, 0.6f, Z)});
    add("liftCornersofMouth", 1, true,
        {T(L(48), 60, 0.3f, -0.1f * X - 1.1f * Y), T(L(59), 60, 0.1f, -0.3f * X - 0.2f * Y), T(L(57), 60, 0.1f, Y),
         T(L(55), 60, 0.1f, 0.3f * X - 0.2f * Y), T(L(54), 60, 0.3f, 0.1f * X - 1.1f * Y)});
    add("adjustFlewsThickness", 1, false,
        {T(Below(59, -5), 40, 0.3f, Y), T(Below(57, -5), 40, 0.1f, Y), T(Below(55, -5), 40, 0.3f, Y)});
    {
        // Shared by the nine tools below: the seeds at 50..52 and 60..64 take the first vector,
        // those at 59, 57 and 55 the second.
        const vec3 up = 0.5f * Y + Z, down = -0.5f * Y + 0.5f * Z;
        add("modifiedLabialLine", 1, false,
            {T(Below(50, -3), 50, 0.6f, up), T(Below(51, -3), 50, 0.6f, up), T(Below(52, -3), 50, 0.6f, up),
             T(Below(59, -3), 50, 0.6f, down), T(Below(57, -3), 50, 0.6f, down), T(Below(55, -3), 50, 0.6f, down),
             T(LMid(60, 61), 50, 0.6f, up), T(L(62), 50, 0.6f, up), T(LMid(63, 64), 50, 0.6f, up)});
    }
    add("modifiedMouthHeight", 1, true,
        {T(L(50), 50, 0.3f, -Y + 0.5f * Z), T(L(52), 50, 0.3f, -Y + 0.5f * Z), T(L(58), 50, 0.3f, Y + 0.5f * Z),
         T(L(56), 50, 0.3f, Y + 0.5f * Z), T(L(61), 30, 0.05f, -Z), T(L(63), 30, 0.05f, -Z),
         T(LMid(33, 51), 30, 0.2f, Y - Z)});
    add("modifiedMouthPosition", 1, true,
        {T(L(48), 60, 0.25f, -Y), T(L(50), 40, 0.2f, -Y), T(L(52), 40, 0.2f, -Y), T(L(54), 60, 0.25f, -Y),
         T(L(56), 40, 0.2f, -Y), T(L(58), 40, 0.2f, -Y)});
    add("modifiedMouthWidth", 1, true,
        {T(L(48), 60, 0.4f, -X), T(L(50), 40, 0.3f, -X), T(L(52), 40, 0.3f, X), T(L(54), 60, 0.4f, X),
         T(L(56), 40, 0.3f, X), T(L(58), 40, 0.3f, -X), T(L(51), 30, 0.1f, Y), T(L(57), 30, 0.1f, Y)});
    // Height 10 moves these seeds towards smaller y; the next entry uses negative heights and so
    // searches on the other side of the mouth line, with the same radii and strengths.
    add("modifiedTeethProtrusion", 2, false,
        {T(Below(49, 10), 20, 0.2f, -Z), T(Below(51, 10), 20, 0.2f, -Z), T(Below(53, 10), 20, 0.2f, -Z),
         T(Below(60, 10), 30, 0.4f, -Z), T(Below(61, 10), 30, 0.4f, -Z), T(Below(63, 10), 30, 0.4f, -Z),
         T(Below(64, 10), 30, 0.4f, -Z)});
    add("modifiedUnderbite", 2, false,
        {T(Below(59, -10), 20, 0.2f, -Z), T(Below(57, -10), 20, 0.2f, -Z), T(Below(55, -10), 20, 0.2f, -Z),
         T(Below(60, -5), 30, 0.4f, -Z), T(Below(67, -5), 30, 0.4f, -Z), T(Below(65, -5), 30, 0.4f, -Z),
         T(Below(64, -5), 30, 0.4f, -Z)});
    // The last three tools repeat those of modifiedMouthHeight; the four lip tools add a sideways
    // part and a full Z push.
    add("enhanceLipsDeformateReady", 1, true,
        {T(L(50), 50, 0.3f, -0.8f * X - Y + Z), T(L(52), 50, 0.3f, 0.8f * X - Y + Z),
         T(L(58), 50, 0.3f, 0.8f * X + Y + Z), T(L(56), 50, 0.3f, -0.8f * X + Y + Z), T(L(61), 30, 0.05f, -Z),
         T(L(63), 30, 0.05f, -Z), T(LMid(33, 51), 30, 0.2f, Y - Z)});
    return t;
}

// The position of landmark k's vertex, or false.
bool landmarkPosition(const MeshOperationCls& m, int k, glm::vec3& p) {
    if (k < 0 || size_t(k) >= m.fmi.size()) return false;
    const int v = m.fmi[size_t(k)];
    // Vertex 0 counts as "unset" just like a negative index, so a landmark placed on vertex 0 is
    // not recognised. On false, p is left as it was.
    if (v <= 0 || size_t(v) >= m.verts.size()) return false;
    p = m.verts[size_t(v)].vert;
    return true;
}

// Codes for the facing argument of the landmark searches; they must agree with what those
// functions expect.
constexpr int kFacingPlusZ = 1;
constexpr int kFacingPlusX = 0;
constexpr int kFacingMinusX = 2;

}  // namespace

const std::vector<SimulationBuilderSpec>& simulationBuilders() {
    // Built on the first call and kept until the program ends, which is why findSimulationBuilder
    // may return pointers into it.
    static const std::vector<SimulationBuilderSpec> table = makeTable();
    return table;
}

const SimulationBuilderSpec* findSimulationBuilder(const std::string& name) {
    for (const SimulationBuilderSpec& b : simulationBuilders())
        if (b.name == name) return &b;
    return nullptr;
}

int findSimulationSeed(const SimulationSeed& seed, const MeshOperationCls& mesh) {
    const glm::vec3 X = mesh.getCsysX(), Y = mesh.getCsysY(), Z = mesh.getCsysZ();
    switch (seed.kind) {
    case S::Landmark: {
        glm::vec3 p;
        return landmarkPosition(mesh, seed.a, p) ? mesh.fmi[size_t(seed.a)] : -1;
    }
    case S::Below: {
        float h = seed.amount;
        if (seed.height != S::Given) {
            glm::vec3 p, q;
            // The landmark pair depends on the rule alone, not on seed.a: 68 and 27, 39 and 40, or
            // 33 and 51.
            const int k1 = seed.height == S::ForeheadThird ? 68 : seed.height == S::EyeOpening ? 39 : 33;
            const int k2 = seed.height == S::ForeheadThird ? 27 : seed.height == S::EyeOpening ? 40 : 51;
            if (!landmarkPosition(mesh, k1, p) || !landmarkPosition(mesh, k2, q)) return -1;
            // This height keeps its sign, unlike the two lengths below. If 68 lies at -60 along Y
            // from 27, h is -20, and the seed moves 20 along y, a third of the way towards 27.
            if (seed.height == S::ForeheadThird)
                h = glm::dot(p - q, Y) / 3.0f;
            else if (seed.height == S::EyeOpening)
                h = -glm::length(p - q);
            else
                h = -0.5f * glm::length(p - q);
            // A computed height of exactly 0 would ask the search for its own default.
            if (h == 0.0f) h = 1e-6f;
        }
        return findVertBelowLandmark(seed.a, h, kFacingPlusZ, Y, X, true, &mesh);
    }
    case S::Pair:
        return findVertByLandmarkPair(seed.a, seed.b, kFacingPlusZ, Y, X, &mesh);
    case S::PairDepth:
        return findVertByLandmarkPairDepth(seed.a, seed.b, int(seed.amount), kFacingPlusZ, Y, X, &mesh);
    case S::LandmarkMid:
        return findVertByLandmarkMidpoint(seed.a, seed.b, kFacingPlusZ, Y, X, glm::vec3(0.0f), true, &mesh);
    case S::VertexMid:
        // Here the line runs along X, so the planes are Y and Z; a side of 0 would count as the -X
        // side.
        return findVertByVertexMidpoint(seed.a, seed.b, seed.side > 0 ? kFacingPlusX : kFacingMinusX, Y, Z,
                                        glm::vec3(0.0f), true, &mesh);
    }
    return -1;
}

glm::vec3 simulationDirection(const SimulationToolSpec& tool, const MeshOperationCls& mesh) {
    // DeformTool gets only the vector, not the flag, so a fixed direction that came out as exactly
    // (1, 1, 1) could not be told from this code.
    if (tool.meanNormal) return glm::vec3(1.0f);
    return tool.direction.x * mesh.getCsysX() + tool.direction.y * mesh.getCsysY() +
           tool.direction.z * mesh.getCsysZ();
}

SimulationBuildResult buildSimulationTools(const SimulationBuilderSpec& spec, const MeshOperationCls& mesh) {
    SimulationBuildResult r;
    // Seeds are collected in a pass of their own so that a failed search returns before any tool
    // is allocated, leaving nothing to free.
    std::vector<int> seeds;
    for (size_t i = 0; i < spec.tools.size(); ++i) {
        const int s = findSimulationSeed(spec.tools[i].seed, mesh);
        if (s < 0) {
            LOG(WARNING) << spec.name << ": no seed vertex for tool " << i << " (landmark " << spec.tools[i].seed.a
                         << "); no tool built";
            r.failedTool = int(i);
            return r;
        }
        seeds.push_back(s);
    }
    for (size_t i = 0; i < spec.tools.size(); ++i) {
        const SimulationToolSpec& t = spec.tools[i];
        // Plain new: the tools belong to the caller from here on, who has to delete them.
        r.tools.push_back(new DeformTool(uint32_t(seeds[i]), t.radius, t.value, simulationDirection(t, mesh),
                                         DeformTool::kPickRegion, &mesh));
        if (spec.storesValues) r.toolValues.push_back(t.value);
    }
    // Also reached for an entry without tools, which gives ok with empty lists.
    r.ok = true;
    return r;
}
