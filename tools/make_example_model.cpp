// Writes the installation's example models into the folder given as the only argument:
// the example head ("example.kiq", "example.jpg", "example.json") and, in its subfolder
// "skin", the skin example ("skin_example.kiq", ".jpg", ".json": the head with a square
// texture and skin spots, which the skin views analyse).
#include "core/io/examplemodel.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_model <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString error;
    if (!writeExampleModel(folder, &error) ||
        !writeExampleHead(QDir(folder).filePath("skin/skin_example"), &error, skinExampleParams())) {
        std::fprintf(stderr, "make_example_model: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
