// The reason a jaw file was not loaded, for the skull panel's message.
#include "skullbackends.h"

#include "core/io/meshfileproblem.h"

QString SkullBackends::loadProblem(const QUrl& url) const {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.scheme().isEmpty() ? url.path() : QString();
    return meshFileProblemText(path);
}
