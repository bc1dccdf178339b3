#pragma once
// Measures a painted screen region: its surface area on the current model (and on the
// second model of a comparison), the closed volume of the region, or the volume between
// the region on the current model and on the second model.
//
// The mask is an image of the view's size (red above 0.1 inside; "freemask.bmp" in the
// working folder as the mask canvas writes it). The command keeps the camera's projection ×
// view and the current model's matrix of the moment it was made, so every pass selects the
// same screen region whatever the view has become; the passes over two models and the
// volume passes use the clipped model's own model matrix, taken just before its pass.
//
// Kinds (measureKind):
//   0 area: with a second model the later scan is measured first (reports.laterArea, its
//     region outline to reports.laterOutline), then the earlier one (the measured value);
//     without one the current model (the measured value); then reports.areaDone. mm² for
//     scans.
//   3 closed volume: the region of the current model closed by filling its rim, /1000 (ml).
//   2 volume between the models: the region on both models, the second one carried onto the
//     current one by its registration matrix (rtModel), or by a fresh registration of the two
//     regions when `registerFirst`; the volume enclosed between the two surfaces in ml,
//     positive when the later scan lies outside the earlier one over the region. 0 when
//     either region is empty. With `objFilePath` the closed surface is written there and
//     reports.organWritten(objFilePath) follows, after a successful write only.
// The area and the closed volume count only the surface seen through the mask from the view
// it was painted in (core/measure/visiblesurface.h): faces behind that surface (the back of the
// head, a cheek hidden by the nose) are left out. The area counts a face partly hidden or
// crossed by the mask's border with the part of it seen inside the border, over all that is
// seen (a second patch seen through the mask, such as the far cheek beside the nose in a
// turned view, counts too); the closed volume takes every face seen in part.
// Both then run the pass again selecting only the faces seen, so that the view tints, and
// the region's outline (the contour points) follows, the surface measured.
// Form 1 with `addToSet` reports reports.autoVolumeStep(autoIndex) after measuring. Every
// execute (any state) ends with reports.finished(!fromAutoVolume); only state 0 measures. An unreadable mask file is logged as an error; it measures 0.
//
// Construction on the GUI thread; execute on the render thread.
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "clipmorphcommand.h"
#include "render/passes/streamanalysic.h"
#include "render/passes/clipmasktexture.h"
#include "core/measure/visiblesurface.h"


class freeAreaCommand : public ClipMorphCommand, public streamAnalysic {
public:
    // Form 1 (automatic volume sets, organ meshes): kind 2, fromAutoVolume 1.
    freeAreaCommand(const QString& maskFile, int autoIndex, int addToSet, const std::string& objFilePath);
    // Form 1 with the mask in memory: a measurement that reads no file another job may
    // write meanwhile.
    freeAreaCommand(const QImage& mask, int autoIndex, int addToSet, const std::string& objFilePath);
    // Form 2: kind 0, 2 or 3; registerFirst only for kind 2.
    freeAreaCommand(const QString& maskFile, int measureKind, int registerFirst);

    // The mask was painted on one half of a split view: keep the half holding the drawing.
    void keepDrawnHalf();

    void setClipUniforms(QOpenGLShaderProgram& program) override;
    void afterClipPass() override;
    void execute() override;

    QImage maskImage;
    int registerFirst = 0;
    int autoIndex = 0;
    int addToSet = 0;
    std::string objFilePath;
    int fromAutoVolume = 0;
    const QString maskFile;

    // Where the command reports, filled by the handler that makes it (empty: not reported).
    // All are called on the render thread.
    struct Reports {
        std::function<void(float value)> laterArea;                 // kind 0 with a second model
        std::function<void(std::vector<glm::vec3> outline)> laterOutline;  // its region outline
        std::function<void()> areaDone;                             // kind 0, after the values
        std::function<void(const std::string& objFile)> organWritten;  // the closed surface written
        std::function<void(int autoIndex)> autoVolumeStep;          // form 1 with addToSet
        std::function<void(bool fromUser)> finished;                // the end of every execute
    };
    Reports reports;

    // Whether the current scan is the earlier of the pair (default: the scans' time stamps,
    // jsonHubs::isJSMEarlierThanDiffMesh). Tests replace it.
    static std::function<bool()>& currentIsEarlier();

    // What the last measuring execute found (render thread writes; tests and log read).
    struct Outcome {
        bool measured = false;
        float value = 0.0f;         // the value emitted by mesureValueChanged
        float laterValue = 0.0f;    // kind 0 with a second model: mesureValueChanged2
        bool objWritten = false;
        bool refused = false;       // volume between the scans: no region, or rims that do not close
        std::size_t recordsCurrent = 0;
        std::size_t recordsSecond = 0;
        std::size_t hiddenCurrent = 0;   // records of the current model left out as hidden
        std::size_t hiddenSecond = 0;    // volume between the scans: those of the second model
    };
    Outcome lastOutcome() const;
    // The value reported for a refused volume between the scans, by its cause: infinity when
    // the rims could not be closed; NaN when the region is seen from nowhere outside (a
    // volume set, or a region whose faces all lie behind the surface seen); minus infinity
    // when the region covers no face of a scan.
    static float refusedVolumeValue(const Outcome& out, bool volumeSet);

private:
    void loadMask();
    void takeView();
    // One free-mask pass over `model` with its own (or the kept) model matrix; the stream-3
    // records when `records` is given. False when the pass did not run.
    bool passOver(MeshOperationCls* model, std::vector<glm::vec3>* records);
    // The share of every face of `model` seen through the mask from the view it was painted
    // in (the kept camera and model matrices).
    SeenThroughMask seenFaces(const MeshOperationCls& model) const;
    // One record per face seen: (face index, its area times the share seen, world z of its
    // first corner).
    std::vector<glm::vec3> seenRecords(const MeshOperationCls& model, const SeenThroughMask& seen) const;
    // Runs the pass over `model` again selecting only the faces seen, so that the view
    // tints, and the outline follows, the surface measured and nothing behind it.
    void passOverSeen(MeshOperationCls* model, const SeenThroughMask& seen);
    // Area of the surface seen through the mask (after a pass over `model`).
    float seenArea(MeshOperationCls* model, std::size_t* hidden = nullptr);
    // The mask pass on `model`, then the faces of which some part is seen through the mask,
    // whole, as records (face, area, depth); the pass is run again on them so that the
    // tint and the outline show them. `hidden`: the records of the first pass left out.
    std::vector<glm::vec3> seenSelection(MeshOperationCls* model, std::size_t* hidden = nullptr);
    void measureArea();
    void measureClosedVolume();
    void measureBetweenModels();

    mutable std::mutex mutex_;
    ClipMaskTexture maskTexture_;  // one pass only
    std::vector<int> seenFlags_;   // per face, for the pass over the seen faces only
    uint32_t seenBuffer_ = 0;      // their storage buffer, one pass only
    Outcome outcome_;
};
