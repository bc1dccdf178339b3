// Writes the synthetic chest scan (support/chestfixture.h) for a manual or end-to-end run:
//   make_chest_fixture <folder/name> [nomarks]
// gives <folder/name>.kiq, .jpg, .obj, .mtl and .json; "nomarks" leaves the chest
// landmarks unset. Open it with: ORVEX <name>.kiq <name>.jpg orvex 2
#include "support/chestfixture.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "nomarks") != 0)) {
        std::fprintf(stderr, "usage: make_chest_fixture <folder/name> [nomarks]\n");
        return 2;
    }
    chestfix::ChestFixtureParams params;
    params.withLandmarks = argc == 2;
    QString error;
    if (!chestfix::writeChestFixture(QString::fromLocal8Bit(argv[1]), params, &error)) {
        std::fprintf(stderr, "make_chest_fixture: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
