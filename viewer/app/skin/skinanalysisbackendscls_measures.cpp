// The stroke measures of SkinAnalysisBackendsCls (see the header).
#include <QPoint>

#include <easylogging++.h>

#include "skinanalysisbackendscls.h"
#include "app/commands/euclideandistancecommand.h"
#include "app/commands/projectlinecommand.h"
#include "app/commands/teachinglinelinks.h"
#include "core/records/jsonhubs.h"
#include "app/wiring/facadeservices.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/renderhubs.h"
#include "render/overlays/markrender.h"
#include "core/measure/strokemeasures.h"

namespace {
constexpr int kDistanceMode = 2;  // distance between the last two points

// Each stroke angle is a measure of its own: the mark renderer forgets the earlier points
// (it reports an angle only for the first three it holds).
void startNewAngle() {
    // Without a mark renderer there are no earlier points to forget.
    if (markRender* marks = getMarkRender()) {
        marks->withMarks([](markRender& m) {
            m.measurePoints.clear();
            m.measureArcPoints.clear();
        });
    }
}
}  // namespace

// Turns a stroke list into points on the model. The first kStrokeParameters entries are not
// positions and are skipped. points is assigned only on success; on any refusal it is left as it
// was and false is returned.
bool SkinAnalysisBackendsCls::pickStroke(const QVariantList& stroke, int kind, std::vector<glm::vec3>& points,
                                         const char* what) {
    if (!strokemeasure::accepts(strokemeasure::Kind(kind), stroke.size())) {
        LOG(INFO) << what << ": a stroke list of " << stroke.size() << " entries is not taken";
        return false;
    }
    std::vector<glm::ivec2> screen;
    for (int i = strokemeasure::kStrokeParameters; i < stroke.size(); ++i) {
        const QPoint p = stroke[i].toPoint();
        screen.emplace_back(p.x(), p.y());
    }
    const FacadeServices& s = facadeServices();
    if (!s.pickPoints) {
        LOG(ERROR) << what << ": no pick in this program";
        return false;
    }
    const FacadePickAnswer answer = s.pickPoints(screen);
    // The counts must match, since each picked point stands for the screen point at the same
    // index.
    if (!answer.answered || answer.points.size() != screen.size()) {
        LOG(WARNING) << what << ": the pick was not answered in time; nothing measured";
        return false;
    }
    // One miss rejects the whole stroke, so no measure is made from a partial set.
    if (!strokemeasure::allOnModel(answer.ids, screen.size())) {
        LOG(INFO) << what << ": a point lies off the model; nothing measured";
        return false;
    }
    points = answer.points;
    return true;
}

// The result tells the caller whether a measure was made; the angle and projected line strokes end
// silently on a failed pick.
bool SkinAnalysisBackendsCls::drawEuclideanLine(QVariantList pts) {
    std::vector<glm::vec3> points;
    if (!pickStroke(pts, int(strokemeasure::Kind::Distance), points, "drawEuclideanLine")) return false;
    preview(new euclideanDistanceCommand(points, kDistanceMode));
    return true;
}

void SkinAnalysisBackendsCls::drawAngle(QVariantList pts) {
    std::vector<glm::vec3> points;
    if (!pickStroke(pts, int(strokemeasure::Kind::Angle), points, "drawAngle")) return;
    // Cleared only after the pick succeeded, so a refused stroke leaves the earlier marks, and
    // before the preview, so the new points are the first three held.
    startNewAngle();
    preview(new euclideanDistanceCommand(points, euclideanDistanceCommand::kAngleMode));
}

// Measures the angle after flattening the picked points onto a plane set by the model's view
// direction and the second point, so differences in depth along that direction do not count.
void SkinAnalysisBackendsCls::drawPlaneAngle(QVariantList pts) {
    std::vector<glm::vec3> points;
    if (!pickStroke(pts, int(strokemeasure::Kind::PlaneAngle), points, "drawPlaneAngle")) return;
    MeshOperationCls* model = getRenderHubs()->currentModel();
    // Leaves before startNewAngle(), so the marks of the previous angle stay.
    if (!model) return;
    strokemeasure::projectOntoPlane(points, model->getViewZDir(), points[1]);
    startNewAngle();
    preview(new euclideanDistanceCommand(points, euclideanDistanceCommand::kAngleMode));
}

// Needs no startNewAngle(): the points go to a projected line command, not to an angle measure.
void SkinAnalysisBackendsCls::drawProjectLine(QVariantList pts) {
    std::vector<glm::vec3> points;
    if (!pickStroke(pts, int(strokemeasure::Kind::ProjectedLine), points, "drawProjectLine")) return;
    preview(new projectLineCommand(points, teachingLineLinks()));
}
