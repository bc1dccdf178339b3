/*
 * Connects the command-line decisions to the model hub. One adapter forwards each opening route to
 * the hub, and dispatchAndReport logs and reports what a request says before anything is loaded.
 * For a command line from a second start, both halves run here in turn: decide and report, then
 * open.
 */
#include "modelopening.h"

#include "core/system/languagessetting.h"
#include "core/records/jsonhubs.h"

#include <easylogging++.h>

namespace {
// Start-up's opening request goes to the model hub's four opening routes. The hub logs
// refusals and unreadable files itself and leaves the window without a model then.
class HubOpenTarget : public ModelOpenTarget {
public:
    void loadMeshFromDataBase(const QString& folder, const QString& id, bool qr) override {
        jsonHubs::getInstance()->loadMeshFromDataBase(folder, id, qr);
    }
    void loadThirdPartyMesh(const QString& path, const QString& customerId, const QString& counselorId,
                            int code) override {
        jsonHubs::getInstance()->loadThirdPartyMesh(path, customerId, counselorId, code);
    }
    void loadCrashFromDataBase(const QString& folder, const QString& id, const QString& kiq) override {
        jsonHubs::getInstance()->loadCrashFromDataBase(folder, id, kiq);
    }
    void loadTempMeshfromDisk(const QString& path, const QString& texture, int code) override {
        jsonHubs::getInstance()->loadTempMeshfromDisk(path, texture, code);
    }
};
}  // namespace

ModelOpenTarget& modelOpenTarget() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. It holds no state; each call fetches the hub anew.
    static HubOpenTarget target;
    return target;
}

StartupRequest dispatchAndReport(const QStringList& args, const StartupEnvironment& env,
                                 const QList<int>& undecodable) {
    const StartupRequest request = dispatchCommandLine(args, env, undecodable);
    for (const QString& line : request.logLines) LOG(INFO) << line.toStdString();
    if (!request.unopenablePath.isEmpty()) {
        LOG(ERROR) << request.unopenableReason().toStdString();
        jsonHubs* hub = jsonHubs::getInstance();
        // The dispatcher sets at most one of these marks, so the order of the tests does not
        // change the outcome. With neither set, the path is a folder or is missing.
        if (request.noCrashBackup)
            hub->reportUnopenedModel(request.unopenablePath, jsonHubs::kNoCrashBackup);
        else if (request.unopenableNotText)
            hub->reportUnopenedModel(request.unopenablePath, "模型文件名不是有效的UTF-8文字");
        else
            hub->reportUnreadableModel(request.unopenablePath,
                                       request.unopenableIsFolder ? ImportProblem::IsFolder : ImportProblem::NotFound);
    }
    return request;
}

void openHandedOverCommandLine(const QStringList& args, const QString& workingFolder, StartupEnvironment env,
                               const QList<int>& undecodable) {
    LOG(INFO) << "command line handed over by a second start (" << args.size() << " arguments, from "
              << workingFolder.toStdString() << ")";
    // Without this return the dispatcher would choose the example model, or the real-time exit,
    // for an empty list.
    if (args.isEmpty()) return;  // a start by hand: the open model stays
    env.workingFolder = workingFolder;
    const StartupRequest request = dispatchAndReport(args, env, undecodable);
    // Set before the opening, so the setting is already in place when the scan is loaded.
    if (request.openedFromRecon) getLanguagesSetting()->setFisrtOpenFromRecon(true);
    // A request just reported as unopenable has the kind Nothing, so this call does nothing for
    // it.
    openStartupRequest(request, modelOpenTarget());
}
