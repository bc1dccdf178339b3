#include "main/modelopening.h"

#include <easylogging++.h>

namespace {
// Logs each request; the model hub takes its place once it exists.
class LoggingOpenTarget : public ModelOpenTarget {
public:
    void loadMeshFromDataBase(const QString& folder, const QString& id, bool qr) override {
        LOG(INFO) << "open scan " << folder.toStdString() << id.toStdString() << " qr " << qr;
    }
    void loadThirdPartyMesh(const QString& path, const QString& c, const QString& k, int code) override {
        LOG(INFO) << "open mesh " << path.toStdString() << " " << c.toStdString() << " " << k.toStdString()
                  << " " << code;
    }
    void loadCrashFromDataBase(const QString& folder, const QString& id, const QString& kiq) override {
        LOG(INFO) << "open crash backup " << folder.toStdString() << id.toStdString() << " " << kiq.toStdString();
    }
    void loadTempMeshfromDisk(const QString& path, const QString& texture, int code) override {
        LOG(INFO) << "open scanner model " << path.toStdString() << " " << texture.toStdString() << " " << code;
    }
};
}  // namespace

ModelOpenTarget& modelOpenTarget() {
    static LoggingOpenTarget target;
    return target;
}
