// The real head scan in the program's scan axes (../shared/data/head/head_scan.obj with
// landmarks_scan.csv), read independently of the program's code, and where its points appear
// on the screen in the front view. End-to-end tests compute their expected screen positions
// from this.
//
// Frames: file coordinates are millimetres in the scan axes (x forward, y towards the chin,
// z to the subject's left). The program centres an imported mesh on its vertex mean, so the
// model coordinates are the file coordinates minus the mean. The front matrix of an imported
// mesh exchanges x and z, scales the mesh to 250 units high, then by 0.006, and moves it down
// by 0.1; the camera looks from (0, 0, 7) along -z with a 16-degree perspective, and the view
// shows world y downwards (framebuffer row 0 at the top).
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "support/headscanfile.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

// End-to-end tests on the example head: skipped when the installed program or the shared
// scan is missing.
#define ORVEX_REQUIRE_PROGRAM_AND_SCAN()                                                    \
    do {                                                                                    \
        const QString missingForRun = programdriver::missingPrerequisite();                 \
        if (!missingForRun.isEmpty()) GTEST_SKIP() << missingForRun.toStdString();          \
        ORVEX_REQUIRE_SHARED_DATA();                                                        \
    } while (0)

namespace headscan {

// The front matrix of an imported mesh `height` millimetres high (see the top of this file):
// a file in the scan axes is thereby shown upright and facing the camera.
inline glm::mat4 frontMatrix(float height) {
    const glm::mat4 front(glm::vec4(0, 0, 0.006f, 0), glm::vec4(0, 0.006f, 0, 0), glm::vec4(0.006f, 0, 0, 0),
                          glm::vec4(0, -0.1f, 0, 1));
    return front * glm::scale(glm::mat4(1.0f), glm::vec3(250.0f / height));
}

// Window position (x right, y down, pixels) of a model point in a view of `view` pixels.
inline glm::vec2 project(const glm::vec3& p, const glm::mat4& model, QSize view, float fovDegrees = 16.0f) {
    const float w = float(view.width()), h = float(view.height());
    const glm::mat4 P = glm::perspective(glm::radians(fovDegrees), w / h, 0.001f, 100.0f);
    const glm::mat4 V = glm::lookAt(glm::vec3(0, 0, 7), glm::vec3(0, 0, 6), glm::vec3(0, 1, 0));
    const glm::vec4 c = P * V * model * glm::vec4(p, 1.0f);
    return {(c.x / c.w + 1.0f) * 0.5f * w, (1.0f + c.y / c.w) * 0.5f * h};
}

// Stages the scan in `folder` (the program's own folder when empty; with or without its
// landmark file) and starts the program on it through the import route (the "transfer" form
// of the command line). The main window's id once the model is loaded; empty, with the
// failure added, otherwise.
inline QString startOnImportedHead(const programdriver::Screen& screen, programdriver::Program& program,
                                   QString folder = QString(), bool withLandmarks = true) {
    if (folder.isEmpty()) folder = program.folder();
    QDir().mkpath(folder);
    const QString scan = stageForImport(folder, withLandmarks);
    if (scan.isEmpty()) {
        ADD_FAILURE() << "could not stage the scan from " << headscan::folder().toStdString();
        return QString();
    }
    if (!program.start({scan, "C0001", "K0001", "1", "transfer"})) {
        ADD_FAILURE() << "the program did not start";
        return QString();
    }
    if (!program.waitForText("loadThirdPartyMesh Success!", programdriver::kWaitLimitMs)) {
        ADD_FAILURE() << "the scan did not open; last lines:\n" << program.tail().toStdString();
        return QString();
    }
    return screen.windowId("ORVEX");
}

// The opening of an end-to-end test on the example head: its own screen, the program
// started on the scan through the import route, and where the scan's landmarks are drawn in
// the front view. Construct it after ORVEX_REQUIRE_PROGRAM_AND_SCAN().
struct ImportedHeadRun {
    programdriver::Screen screen;
    programdriver::Program program{screen};
    HeadScan head;
    QString window;
    QSize view;
    glm::mat4 model{1.0f};

    // Reads the scan, stages it (in the program's folder when `folder` is empty; with or
    // without its landmark file) and starts the program on it. False, with the failure
    // added, when any step fails.
    bool start(bool withLandmarks = true, const QString& folder = QString()) {
        const std::optional<HeadScan> scan = read();
        if (!scan) {
            ADD_FAILURE() << "the scan in " << headscan::folder().toStdString() << " could not be read";
            return false;
        }
        head = *scan;
        if (!screen.ok()) {
            ADD_FAILURE() << "Xvfb did not start";
            return false;
        }
        window = startOnImportedHead(screen, program, folder, withLandmarks);
        if (window.isEmpty()) return false;
        view = screen.windowSize(window);
        model = frontMatrix(head.height);
        return true;
    }
    // Landmark `landmark` (0..69) in the front view, window pixels.
    glm::vec2 at(int landmark) const { return project(head.snapped[size_t(landmark)], model, view); }
    // The box around the face in the front view (window pixels): the jaw ends, the chin and
    // the forehead point.
    QRect faceBox() const {
        QRectF box;
        for (int i : {0, 16, 8, 68}) {
            const glm::vec2 p = project(head.landmarks[size_t(i)], model, view);
            box = box.isNull() ? QRectF(p.x, p.y, 1, 1) : box.united(QRectF(p.x, p.y, 1, 1));
        }
        return box.toRect();
    }
    // Gives the program a home folder of its own inside its folder (settings, Desktop and
    // Pictures folders stay out of the tester's home). Call before start.
    void privateHome() {
        const QString home = program.folder() + "/home";
        QDir().mkpath(home);
        program.setEnv("HOME", home);
        program.setEnv("XDG_CONFIG_HOME", home + "/.config");
    }
};

}  // namespace headscan
