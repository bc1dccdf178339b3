// Writes the installation's example model ("example.kiq", "example.jpg", "example.json")
// into the folder given as the only argument.
#include "core/io/examplemodel.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_model <folder>\n");
        return 2;
    }
    QString error;
    if (!writeExampleModel(QString::fromLocal8Bit(argv[1]), &error)) {
        std::fprintf(stderr, "make_example_model: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
