// Writes the synthetic jaw files (support/jawfixture.h) for a manual or end-to-end run:
//   make_jaw_fixture <folder>
#include "support/jawfixture.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_jaw_fixture <folder>\n");
        return 2;
    }
    QString error;
    if (!jawfix::writeJawFiles(QString::fromLocal8Bit(argv[1]), {}, &error)) {
        std::fprintf(stderr, "make_jaw_fixture: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
