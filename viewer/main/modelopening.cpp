#include "main/modelopening.h"

#include "gl_hubs/jsonhubs.h"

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
    static HubOpenTarget target;
    return target;
}
