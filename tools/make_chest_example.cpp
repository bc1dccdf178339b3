// Writes the installation's chest example ("chest_example.kiq", ".jpg", ".json") into the
// folder given as the only argument: the program's
// synthetic chest scan with its five chest landmarks (core/chest/chestsample.h). Opened as
// a chest scan with the scanning software's command line:
//   ORVEX <folder>/chest_example.kiq <folder>/chest_example.jpg orvex 2
#include "core/chest/chestsample.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_chest_example <folder>\n");
        return 2;
    }
    QString error;
    chestsample::ChestSampleParams params;
    params.writeObj = false;
    if (!chestsample::writeChestSample(QDir(QString::fromLocal8Bit(argv[1])).filePath("chest_example"), params, &error)) {
        std::fprintf(stderr, "make_chest_example: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
