// Writes the installation's sample skull and jaws for the skull view (core/mesh/skullsample.h)
// into the folder given as the only argument.
#include "core/mesh/skullsample.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skull_samples <folder>\n");
        return 2;
    }
    QString error;
    if (!writeSkullSamples(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "make_skull_samples: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
