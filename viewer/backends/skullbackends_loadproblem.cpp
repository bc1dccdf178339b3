// The reason a jaw file was not loaded, for the skull panel's message.
#include "backends/skullbackends.h"

#include "meshes/meshfileproblem.h"

QString SkullBackends::loadProblem(const QUrl& url) const {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? url.path() : QString();
    return meshFileProblemText(path);
}
