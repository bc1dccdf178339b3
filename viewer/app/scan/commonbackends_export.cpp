// The view facade: saving the open scan as a new scan, and the mesh exports (OBJ with a
// baked texture, STL, 3D-print shell, sagittal section print) with their folder openers.
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

#include <easylogging++.h>

#include "core/system/usernotice.h"
#include "core/deformation/iglprocesscls.h"
#include "core/system/logpath.h"
#include "core/system/atomicfilewrite.h"
#include "core/system/languagessetting.h"
#include "core/system/typednumber.h"
#include "core/jobs/jobowner.h"
#include "app/wiring/paneljobs.h"
#include "app/wiring/facadeservices.h"
#include "core/records/jsonhubs.h"
#include "core/records/scansaveas.h"
#include "commonbackends.h"
#include "core/io/exportnames.h"
#include "core/mesh/faceremoval.h"
#include "core/mesh/meshoperationcls.h"
#include "core/io/printer3dops.h"
#include "core/mesh/texturebake.h"
#include "render/scene/renderhubs.h"
#include "render/passes/streamhubs.h"
#include "render/jobs/printe3dverticalsectionthread.h"

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// The export folder, created when missing; empty (logged) when it cannot be.
QString preparedExportFolder() {
    const QString folder = ExportNames::exportFilesFolder();
    if (!makeOwnerOnlyPath(folder)) {
        LOG(ERROR) << "export: cannot create " << logPathStr(folder);
        return QString();
    }
    return folder;
}

// The reason of a failed export into `folder`, in the user's language; empty without a
// model (nothing was tried).
QString exportFailureReason(const MeshOperationCls* model, const QString& folder) {
    return model ? userMessageText(writeFailureKey(folder)) : QString();
}

QString exportBase(const QString& folder, const QString& suffix, const QStringList& occupied) {
    jsonHubs* hub = jsonHubs::getInstance();
    return QDir(folder).filePath(
        ExportNames::nextExportBaseName(folder, hub->getClientName(), hub->getModelId(), suffix, occupied));
}

}  // namespace

bool backends::saveAsRefused() {
    const char* refusal = ScanSaveAs::installationRefusal(jsonHubs::getInstance()->record(),
                                                          QCoreApplication::applicationDirPath());
    saveAsProblem_ = refusal ? userMessageText(refusal) : QString();
    if (refusal)
        LOG(ERROR) << "save as refused: " << logPathStr(jsonHubs::getInstance()->getModelFolder())
                   << " lies inside the installation; nothing written";
    return refusal != nullptr;
}

void backends::reportSaveAs(bool ok, const QString& newId, const QString& path, const QString& problem) {
    if (!ok) LOG(ERROR) << "save as: the user is told: " << str(problem.isEmpty() ? QStringLiteral("failed") : problem);
    emit saveAsFinished(ok, newId, path, problem);
    emit emitOverallCur(QStringLiteral("ArrowCursor"), 0, 0);
    emit isSaveThreadFinished(true);
}

void backends::exportFileToDisk(bool haveSign, bool needSyn) { saveScanAsAndWait(haveSign, needSyn); }

bool backends::saveScanAsAndWait(bool haveSign, bool needSyn) {
    emit emitOverallCur(QStringLiteral("WaitCursor"), 0, 0);
    emit isSaveThreadFinished(false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model) {
        LOG(ERROR) << "save as: no current model";
        reportSaveAs(false, QString(), QString(),
                     userMessageText("模型另存为失败") + QLatin1Char('\n') + userMessageText("没有打开的模型，不能另存为"));
        return false;
    }
    if (saveAsRefused()) {
        reportSaveAs(false, QString(), QString(), saveAsProblem_);
        return false;
    }
    for (VertItem& v : model->verts) v.color_weight = 0.0f;
    const QString oldSideFile = jsonHubs::getInstance()->getJsonPath();

    // The task's outcome is told on the GUI thread (the reason in the user's language),
    // after the task has run; `outcome` is read once `done` is set.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<ScanSaveResult>();
    getRenderHubs()->addTask([this, model, haveSign, needSyn, done, outcome] {
        ScanSaveResult result;
        if (getRenderHubs()->currentModel() != model) {
            LOG(ERROR) << "save as: the current model changed before the save ran; nothing saved";
            result.reason = QStringLiteral("the current model changed");
        } else {
            if (needSyn && !getStreamHubs()->readbackVertices(model))
                LOG(ERROR) << "save as: the GPU vertices could not be read back; the CPU vertices are saved";
            result = ScanSaveAs::saveScanAs(*jsonHubs::getInstance(), *model, haveSign, QDateTime::currentDateTime());
        }
        *outcome = result;
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                QString problem;
                if (!result.ok) {
                    problem = userMessageText("模型另存为失败");
                    if (result.messageKey) problem += QLatin1Char('\n') + userMessageText(result.messageKey);
                }
                reportSaveAs(result.ok, result.newId, result.modelPath, problem);
            },
            Qt::QueuedConnection);
        done->store(true);
    });

    // Wait for the task (and the frame that ran it); the window keeps drawing but takes no
    // clicks or keys until the save has run.
    if (!waitForRenderTask(done, limits_.saveMs, "save as")) {
        LOG(ERROR) << "save as: the save task runs with the next frame";
        return false;
    }
    // The outcome is told before this returns (the caller goes on from it).
    if (QThread::currentThread() == thread()) QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    if (outcome->ok && facadeServices().softTissueFollowsSavedScan)
        facadeServices().softTissueFollowsSavedScan(oldSideFile, jsonHubs::getInstance()->getJsonPath());
    return outcome->ok;
}

void backends::saveAsNewScan(bool haveSign) {
    // Refused before a pending cut is made permanent: the scan stays as it is shown.
    if (saveAsRefused()) {
        emit saveAsFinished(false, QString(), QString(), saveAsProblem_);
        return;
    }
    MeshOperationCls* model = getRenderHubs()->currentModel();
    if (!model || !FaceRemoval::hasMarkedFaces(*model)) {
        exportFileToDisk(haveSign, true);
        return;
    }
    // A cut still pending is made permanent first, so that the new scan never holds the
    // faces the user cut away. The removal saves a scan of the program's own format itself;
    // one from another source it changes in memory only, so that one is saved here.
    LOG(INFO) << "save as: a cut is pending; the marked faces are removed before the save";
    const bool fromElsewhere = model->thirdParty != 0;
    if (!applyRemovement(haveSign)) {
        LOG(ERROR) << "save as: the cut could not be made permanent; nothing saved";
        emit saveAsFinished(false, QString(), QString(), userMessageText("模型另存为失败"));
        return;
    }
    if (fromElsewhere) exportFileToDisk(haveSign, false);
}

namespace {
// One export of the current model into the export folder, between the thread flags:
// `write` writes the file(s) for the model into the prepared folder and sets the path the
// user is shown; exportFinished then carries that path or the failure reason.
void exportCurrentModel(backends& b, const char* who,
                        const std::function<bool(MeshOperationCls&, const QString&, QString&)>& write) {
    emit b.isThreadFinished(false);
    MeshOperationCls* model = getRenderHubs()->currentModel();
    const QString folder = model ? preparedExportFolder() : QString();
    bool ok = false;
    QString path;
    if (!model) {
        LOG(ERROR) << who << ": no current model";
    } else if (!folder.isEmpty()) {
        ok = write(*model, folder, path);
        if (ok) LOG(INFO) << "export written: " << logPathStr(path);
    }
    if (!ok) LOG(ERROR) << who << ": the export failed";
    emit b.exportFinished(ok, ok ? path : exportFailureReason(model, ExportNames::exportFilesFolder()));
    emit b.isThreadFinished(true);
}
}  // namespace

void backends::saveObjFile() {
    exportCurrentModel(*this, "saveObjFile", [](MeshOperationCls& model, const QString& folder, QString& path) {
        const QString base = exportBase(folder, QStringLiteral("obj"), {QStringLiteral("mtl"), QStringLiteral("jpg")});
        const TextureBake::ObjBakeResult result =
            TextureBake::exportObjWithBakedTexture(model, base, IGLProcessCls::flattenOntoDisc);
        path = base + QStringLiteral(".obj");
        return result.ok;
    });
}

void backends::saveStlFile() {
    exportCurrentModel(*this, "saveStlFile", [](MeshOperationCls& model, const QString& folder, QString& path) {
        path = exportBase(folder, QStringLiteral("stl"), {}) + QStringLiteral(".stl");
        return model.saveSTLFile2Disk(path, true);
    });
}

void backends::printe3DMesh(QString thickness) {
    emit isThreadFinished(false);
    const TypedNumber wall = readTypedNumber(thickness, numberfields::kPrintThickness);
    if (!wall.ok) {
        LOG(ERROR) << "printe3DMesh: the wall thickness " << logSafeText(wall.logReason) << "; nothing written";
        emit exportFinished(false, wall.reason);
        emit isThreadFinished(true);
        return;
    }
    const float offset = -static_cast<float>(wall.value);
    LOG(INFO) << "offset: " << offset;
    // A wall outside the usual 1 to 10 mm is made all the same.
    if (!typedNumberInRange(wall.value, numberfields::kPrintThicknessUsual)) LOG(INFO) << "input value maybe invalid";
    MeshOperationCls* model = getRenderHubs()->currentModel();
    QString path;
    if (!model)
        LOG(ERROR) << "printe3DMesh: no current model";
    else
        path = Printer3DOps::print3DMesh(*model, offset, jsonHubs::getInstance()->getClientName(), QString(),
                                          jsonHubs::getInstance()->getModelId());
    if (!path.isEmpty()) LOG(INFO) << "export written: " << logPathStr(path);
    emit exportFinished(!path.isEmpty(),
                        !path.isEmpty() ? path : exportFailureReason(model, Printer3DOps::defaultPrintFolder()));
    emit isThreadFinished(true);
}

void backends::printe3DVerticalSection(QString thickness) {
    auto refuse = [this](const QString& reason) {
        emit isThreadFinished(false);
        emit exportFinished(false, reason);
        emit isThreadFinished(true);
    };
    const TypedNumber slab = readTypedNumber(thickness, numberfields::kPrintThickness);
    if (!slab.ok) {
        LOG(ERROR) << "printe3DVerticalSection: the thickness " << logSafeText(slab.logReason) << "; nothing written";
        refuse(slab.reason);
        return;
    }
    // What the job needs of the scan is copied now: a scan opened while it runs cancels it.
    MeshOperationCls* model = getRenderHubs()->currentModel();
    jsonHubs* hub = jsonHubs::getInstance();
    SectionPrintInput input;
    if (!model || !printe3DVerticalSectionThread::prepare(*model, -static_cast<float>(slab.value), hub->getClientName(),
                                                          hub->getModelId(), input)) {
        LOG(ERROR) << "sagittal section: no current face model with landmarks";
        refuse(userMessageText("矢状面打印需要带标记点的面部模型"));
        return;
    }
    auto* job = new printe3DVerticalSectionThread(input);
    connect(job, &printe3DVerticalSectionThread::isThreadFinished, this, &backends::isThreadFinished);
    connect(job, &printe3DVerticalSectionThread::sectionExported, this, [this](bool ok, QString pathOrKey) {
        if (ok)
            LOG(INFO) << "export written: " << logPathStr(pathOrKey);
        else
            LOG(ERROR) << "export failed: " << logSafeText(str(pathOrKey));
        emit exportFinished(ok, ok ? pathOrKey : userMessageText(pathOrKey.toUtf8().constData()));
    });
    // A second request while one runs replaces it (the new press wins).
    getPanelJobs()->sectionPrint().startReplacing(job, "printe3DVerticalSectionThread", kJobUsesCurrentScan,
                                                  PanelJobs::kTearDownMs);
}

namespace {
void openExportFolder(const CaptureServices& services, const QString& folder) {
    const QUrl url = QUrl::fromLocalFile(folder);
    const bool ok = services.openUrl ? services.openUrl(url) : QDesktopServices::openUrl(url);
    if (ok) return;
    LOG(ERROR) << "cannot open the folder " << logPathStr(folder) << " in the file browser";
    noticeUser("无法打开文件夹", 3);
}
}  // namespace

void backends::openExportFilesLocationFolder() { openExportFolder(captureServices_, ExportNames::exportFilesFolder()); }

void backends::open3DPrintLocationFolder() { openExportFolder(captureServices_, Printer3DOps::defaultPrintFolder()); }
