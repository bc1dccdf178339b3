#include "jsoneditformodel.h"

#include "core/geometry/meshpointlocator.h"
#include "core/mesh/meshgeometryhelpers.h"
#include "jsondocumentcls.h"
#include "jsonhubs.h"
#include "core/mesh/meshoperationcls.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <easylogging++.h>

#include <cmath>
#include <memory>

namespace {

constexpr int kSoftTissueCount = 32;
constexpr double kIntegralTolerance = 0.001;
constexpr double kZeroTolerance = 1e-5;

const QString kFormKey = QStringLiteral("ptsForm");
const QString kFormBarycentric = QStringLiteral("uv");
const QString kFormStroke = QStringLiteral("stroke");
const QString kFormPosition = QStringLiteral("xyz");

enum class PointForm { Barycentric, Stroke, Position };

// Largest magnitude of a stored number: far beyond any coordinate (mm), screen position
// (pixels) or face number, and small enough to fit a float and an int without overflow.
constexpr double kLargestNumber = 1e9;
// Barycentric weights of a point on its face: a little outside the face at most.
constexpr double kLowestWeight = -1.0, kHighestWeight = 2.0;
// Line widths (pixels) a line may have; others are refused and the default is kept.
constexpr int kWidestLine = 100;
// A plane normal shorter than this has no direction.
constexpr double kShortestNormal = 1e-6;

// The numbers of a comma-separated list (empty parts skipped). False, with the reason in
// `why`, when the value is not a text or a part is not a number, not finite or beyond
// kLargestNumber; `out` then holds the numbers before it.
bool splitNumbers(const QJsonValue& value, std::vector<double>& out, std::string& why) {
    out.clear();
    if (!value.isString()) {
        why = value.isUndefined() ? "missing" : "not a text";
        return false;
    }
    const QStringList parts = value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const double x = part.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(x) || std::fabs(x) > kLargestNumber) {
            why = "\"" + part.trimmed().left(40).toStdString() + "\" is " +
                  (!ok ? "not a number" : !std::isfinite(x) ? "not finite" : "out of range");
            return false;
        }
        out.push_back(x);
    }
    return true;
}

// The numbers of `member` of `element`, when it holds at least `minimum` of them.
bool numbersOf(const QJsonObject& element, const char* member, std::size_t minimum, std::vector<double>& out) {
    std::string why;
    if (splitNumbers(element.value(QLatin1String(member)), out, why) && out.size() >= minimum) return true;
    if (why.empty()) why = std::to_string(out.size()) + " numbers";
    LOG(ERROR) << "side-file annotation: \"" << member << "\" refused (" << why << "); element skipped";
    return false;
}

// Whether `x` can name a face (a whole number; whether the model has it is asked later) and
// `u`, `v` are weights on a face.
bool usableFaceAndWeights(double u, double v, double x) {
    return std::fabs(x - std::round(x)) < kIntegralTolerance && u >= kLowestWeight && u <= kHighestWeight && v >= kLowestWeight &&
           v <= kHighestWeight;
}

QString joinNumbers(const std::vector<float>& values) {
    QStringList parts;
    parts.reserve(static_cast<int>(values.size()));
    for (float v : values) parts << JsonEditforModel::numberText(v);
    return parts.join(QLatin1Char(','));
}

int faceOf(double x) { return static_cast<int>(std::lround(x)); }

PointForm guessForm(double t) {
    if (std::fabs(t - std::trunc(t)) < kIntegralTolerance)
        return std::fabs(t) < kZeroTolerance ? PointForm::Stroke : PointForm::Barycentric;
    return PointForm::Position;
}

PointForm formOf(const QJsonObject& element, double firstThird) {
    const QString named = element.value(kFormKey).toString();
    if (named == kFormBarycentric) return PointForm::Barycentric;
    if (named == kFormStroke) return PointForm::Stroke;
    if (named == kFormPosition) return PointForm::Position;
    return guessForm(firstThird);
}

// Integer "width": 0 when missing; a value that is not a whole number in 0..kWidestLine is
// refused (logged), 0 then too.
int widthOf(const QJsonValue& value) {
    if (value.isUndefined()) return 0;
    const double w = value.toDouble(-1.0);
    if (!value.isDouble() || !(w >= 0.0 && w <= kWidestLine) || w != std::floor(w)) {
        LOG(ERROR) << "side-file line: width " << QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1, 40).toStdString()
                   << " refused (a whole number of pixels, 0.." << kWidestLine << ")";
        return 0;
    }
    return static_cast<int>(w);
}

// A colour component in 0..1 (a stored one outside is clamped, logged).
float colourPart(double c) {
    if (c >= 0.0 && c <= 1.0) return static_cast<float>(c);
    LOG(ERROR) << "side-file line: colour component " << c << " outside 0..1; clamped";
    return c < 0.0 ? 0.0f : 1.0f;
}

// The line's colour. Drawn lines store fractions 0..1; projected lines store their white as
// 255 in every channel: a colour whose alpha is 255 is read on the 0..255 scale.
glm::vec4 lineColour(const std::vector<double>& c) {
    const double scale = c[3] == 255.0 ? 1.0 / 255.0 : 1.0;
    return glm::vec4(colourPart(c[0] * scale), colourPart(c[1] * scale), colourPart(c[2] * scale),
                     colourPart(c[3] * scale));
}

// Weights of `p` on `face`, starting from `stored` (kept when the face is not usable).
glm::vec2 weightsOnFace(int face, const glm::vec3& p, glm::vec2 stored, const MeshOperationCls* model) {
    if (model) barycentricInFace(face, p, stored, *model);
    return stored;
}

}  // namespace

// ---------------------------------------------------------------- construction

JsonEditforModel::JsonEditforModel(const QString& key)
    : JsonEditforModel(key, jsonHubs::getInstance()->getJsonPath(), jsonHubs::getInstance()->JSM.load()) {}

JsonEditforModel::JsonEditforModel(const QString& key, const QString& jsonPath, const MeshOperationCls* model)
    : m_jsonPath(jsonPath), m_model(model) {
    if (!jsonPath.isEmpty()) m_array = JsonDocumentCls::instance().getArray(jsonPath, key);
}

JsonEditforModel::~JsonEditforModel() = default;

QString JsonEditforModel::numberText(float value) {
    return QString::number(static_cast<double>(value), 'g', 6);
}

bool JsonEditforModel::store(const QString& key, const QJsonArray& array) const {
    if (m_jsonPath.isEmpty()) {
        LOG(ERROR) << "side-file annotation \"" << key.toStdString() << "\" not saved: no scan is open";
        return false;
    }
    return JsonDocumentCls::instance().setArray(m_jsonPath, key, array);
}

// ---------------------------------------------------------------- readers

bool JsonEditforModel::readPlane(PlaneRecord& plane) const {
    if (m_array.size() != 1) return false;
    const QJsonObject element = m_array.at(0).toObject();
    std::vector<double> vert, norm;
    if (!numbersOf(element, "vert", 3, vert) || !numbersOf(element, "norm", 3, norm)) return false;
    if (std::sqrt(norm[0] * norm[0] + norm[1] * norm[1] + norm[2] * norm[2]) < kShortestNormal) {
        LOG(ERROR) << "side-file plane refused: its normal has no length";
        return false;
    }
    plane.origin = glm::vec3(vert[0], vert[1], vert[2]);
    plane.normal = glm::vec3(norm[0], norm[1], norm[2]);
    return true;
}

bool JsonEditforModel::readPoints(std::vector<SoftTissueKpt*>& list) const {
    if (m_array.size() != 1) return false;
    list.clear();
    std::vector<double> n;
    if (!numbersOf(m_array.at(0).toObject(), "pts", 0, n) || n.size() != 3 * kSoftTissueCount) return false;
    if (!m_model) return false;
    for (int i = 0; i < kSoftTissueCount; ++i) {
        if (!usableFaceAndWeights(n[3 * i], n[3 * i + 1], n[3 * i + 2])) {
            LOG(ERROR) << "side-file soft-tissue point " << i << " refused: face " << n[3 * i + 2] << ", weights "
                       << n[3 * i] << ", " << n[3 * i + 1];
            return false;
        }
        auto kpt = std::make_unique<SoftTissueKpt>();
        kpt->u = static_cast<float>(n[3 * i]);
        kpt->v = static_cast<float>(n[3 * i + 1]);
        kpt->face = faceOf(n[3 * i + 2]);
        if (!pointFromBarycentric(kpt->face, glm::vec2(kpt->u, kpt->v), kpt->position, *m_model)) {
            LOG(ERROR) << "side-file soft-tissue point " << i << " refused: the model has no face " << kpt->face;
            return false;
        }
        list.push_back(kpt.release());
    }
    return true;
}

void JsonEditforModel::readLines(std::vector<TeachingLine*>& list) const {
    // Nearest vertices for the position form: one octree per call, built when first needed.
    std::unique_ptr<MeshPointLocator> locator;
    for (const QJsonValue& value : m_array) {
        const QJsonObject element = value.toObject();
        std::vector<double> color, n;
        if (!numbersOf(element, "pts", 0, n)) continue;
        if (n.size() < 3) continue;
        if (!numbersOf(element, "color", 4, color)) continue;
        const std::size_t triples = n.size() / 3;
        const PointForm form = formOf(element, n[2]);
        if (form != PointForm::Stroke && !m_model) {
            LOG(ERROR) << "side-file line on the surface skipped: no current model";
            continue;
        }
        auto line = std::make_unique<TeachingLine>();
        std::size_t dropped = 0, refused = 0;
        for (std::size_t k = 0; k < triples; ++k) {
            const double a = n[3 * k], b = n[3 * k + 1], c = n[3 * k + 2];
            if (form == PointForm::Stroke) {
                if (a == 0.0 && b == 0.0) continue;
                line->pts.emplace_back(a, b, 0.0f);
            } else if (form == PointForm::Barycentric) {
                if (!usableFaceAndWeights(a, b, c)) {
                    ++refused;  // no face or weights: the point is unknown
                    continue;
                }
                const glm::vec2 w(a, b);
                glm::vec3 p(0.0f);
                if (!pointFromBarycentric(faceOf(c), w, p, *m_model)) {
                    ++dropped;  // a face this mesh does not have: the point is unknown
                    continue;
                }
                line->baryPts.push_back(w);
                line->pts.push_back(p);
                line->faceIds.push_back(faceOf(c));
            } else {
                const glm::vec3 p(a, b, c);
                if (!locator) locator = std::make_unique<MeshPointLocator>(meshLocatorSurface(*m_model));
                glm::vec2 w(0.0f);
                const int face = locator->locate(p, w);
                line->pts.push_back(p);
                line->faceIds.push_back(face);
                line->baryPts.push_back(w);
            }
        }
        if (refused > 0)
            LOG(ERROR) << "side-file line: " << refused << " point(s) refused (a face number that is not a whole "
                       << "number, or weights outside " << kLowestWeight << ".." << kHighestWeight << ")";
        if (dropped > 0)
            LOG(WARNING) << "side-file line: " << dropped << " point(s) on faces outside the model dropped";
        if (dropped + refused > 0 && line->pts.size() < 2) {
            LOG(WARNING) << "side-file line skipped: fewer than two points left";
            continue;
        }
        if (line->pts.empty()) continue;
        line->color = lineColour(color);
        line->width = widthOf(element.value(QStringLiteral("width")));
        list.push_back(line.release());
    }
}

void JsonEditforModel::readTextLabels(std::vector<TxtLabelFree*>& list) const {
    for (const QJsonValue& value : m_array) {
        const QJsonObject element = value.toObject();
        std::vector<double> begin, end;
        if (!numbersOf(element, "ptBegin", 3, begin) || !numbersOf(element, "ptEnd", 2, end)) continue;
        auto* label = new TxtLabelFree;
        label->ptBegin = glm::vec3(begin[0], begin[1], begin[2]);
        label->ptEnd = glm::vec2(end[0], end[1]);
        const QJsonValue text = element.value(QStringLiteral("text"));
        label->text = text.isString() ? text.toString() : QString();
        if (!text.isString() && !text.isUndefined()) LOG(ERROR) << "side-file label: \"text\" is not a text; the label has none";
        list.push_back(label);
    }
}

// ---------------------------------------------------------------- writers

void JsonEditforModel::saveMirrorPlane(const PlaneRecord& plane) {
    QJsonObject element;
    element.insert(QStringLiteral("vert"), joinNumbers({plane.origin.x, plane.origin.y, plane.origin.z}));
    element.insert(QStringLiteral("norm"), joinNumbers({plane.normal.x, plane.normal.y, plane.normal.z}));
    store(QStringLiteral("Plane"), QJsonArray{element});
}

bool JsonEditforModel::saveSoftTissuePts(const std::vector<SoftTissueKpt*>& list, const QString& key, bool isUVType) {
    QStringList triples;
    for (const SoftTissueKpt* kpt : list) {
        if (!kpt) continue;
        glm::vec2 w(kpt->u, kpt->v);
        if (!isUVType) w = weightsOnFace(kpt->face, kpt->position, w, m_model);
        triples << numberText(w.x) + QLatin1Char(',') + numberText(w.y) + QLatin1Char(',') + QString::number(kpt->face);
    }
    QJsonObject element;
    element.insert(QStringLiteral("pts"), triples.join(QLatin1Char(',')));
    return store(key, QJsonArray{element});
}

void JsonEditforModel::saveLines(const std::vector<TeachingLine*>& list, const QString& key, bool isUVType) {
    const bool stroke = key == QLatin1String("signName");
    // Points that came without their face (or with the placeholder face 0) are located on
    // the current model: a point saved on a face it does not lie on would come back
    // elsewhere.
    std::unique_ptr<MeshPointLocator> locator;
    std::size_t located = 0;
    QJsonArray array;
    for (const TeachingLine* line : list) {
        if (!line) continue;
        QStringList triples;
        for (std::size_t i = 0; i < line->pts.size(); ++i) {
            const glm::vec3& p = line->pts[i];
            if (stroke) {
                triples << numberText(p.x) + QLatin1Char(',') + numberText(p.y) + QStringLiteral(",0");
                continue;
            }
            int face = i < line->faceIds.size() ? line->faceIds[i] : 0;
            const bool haveStored = i < line->baryPts.size();
            glm::vec2 w = haveStored ? line->baryPts[i] : glm::vec2(0.0f);
            if (m_model && (face <= 0 || std::size_t(face) >= m_model->faces.size())) {
                if (!locator) locator = std::make_unique<MeshPointLocator>(meshLocatorSurface(*m_model));
                face = locator->locate(p, w);
                ++located;
            } else if (!isUVType || !haveStored) {
                w = weightsOnFace(face, p, w, m_model);
            }
            triples << numberText(w.x) + QLatin1Char(',') + numberText(w.y) + QLatin1Char(',') + QString::number(face);
        }
        QJsonObject element;
        element.insert(QStringLiteral("color"),
                       joinNumbers({line->color.r, line->color.g, line->color.b, line->color.a}));
        element.insert(QStringLiteral("pts"), triples.join(QLatin1Char(',')));
        element.insert(QStringLiteral("width"), line->width);
        element.insert(kFormKey, stroke ? kFormStroke : kFormBarycentric);
        array.append(element);
    }
    if (located > 0) LOG(INFO) << "side-file lines \"" << key.toStdString() << "\": " << located
                               << " point(s) without their face located on the model";
    store(key, array);
}

void JsonEditforModel::saveTxtLabelFrees(const std::vector<TxtLabelFree*>& list) {
    QJsonArray array;
    for (const TxtLabelFree* label : list) {
        if (!label) continue;
        QJsonObject element;
        element.insert(QStringLiteral("ptBegin"), joinNumbers({label->ptBegin.x, label->ptBegin.y, label->ptBegin.z}));
        element.insert(QStringLiteral("ptEnd"), joinNumbers({label->ptEnd.x, label->ptEnd.y}));
        element.insert(QStringLiteral("text"), label->text);
        array.append(element);
    }
    store(QStringLiteral("txtlabelfree"), array);
}
