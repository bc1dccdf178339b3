#pragma once
// Drawing of the report pictures (core/image/reportpictures.h): a scan drawn offscreen
// at the view's size (the camera's sub-view width × height), cleared to opaque black, with
// one facial-analysis overlay of the mark renderer, read back and cut into the report's
// picture files.
//
// Every function remembers the model matrix of the scan it turns (setViewMode) and puts it
// back afterwards; the camera stays as the last setViewMode left it. A picture whose crop
// is empty is not written; write failures are logged.
//
// Render thread, GL context current (a render-scene task). The framebuffer bound before is
// bound again.
#include <QString>

class markRender;
class meshRender;
class MeshOperationCls;

struct ReportPictureRenderers {
    meshRender* mesh = nullptr;
    markRender* marks = nullptr;
};

// The eight analysis pictures of `current` into `folder` (ends with a separator), as
// listed in reportpictures::kAnalysisPictures. Returns how many were written.
int getAnalysisCaptures(const ReportPictureRenderers& r, MeshOperationCls* current, const QString& folder);

// One comparison picture of `model` with the comparison overlay `kind` in view `viewCode`,
// written to path + ".png" (square canvas, reportpictures::comparisonPicture). `model`'s
// E-line list is that of its slot in the mark renderer.
bool renderComparisonPicture(const ReportPictureRenderers& r, MeshOperationCls* model, int kind, int viewCode,
                             const QString& path);

// The six views of `model` (reportpictures::kSixViews), each prefix + name + ".png",
// 185 × 231, without overlays; its matrix is put back afterwards. Returns how many were
// written.
int saveSixViewCaptures(const ReportPictureRenderers& r, MeshOperationCls* model, const QString& prefix);
