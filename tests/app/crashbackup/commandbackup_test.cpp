// Every command of the tool panels that changes the model, pushed on the program's undo
// stack over the real head shown by the program's renderers on a render thread, then
// undone (and the mirror and a make-up, which their facades make and take back without the
// stack): after each step and the crash backup job's next cycle, the backup in the crash
// folder holds what the model holds (vertex positions and faces; for the texture commands
// the texture). Each row also checks that its step changed the model, so that an equal
// backup is not simply the old one. Figures: work-kept.txt (backup_missed_commands and one
// "command=<name> backed_up=<0|1>" line per command).
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/chestprosthesiscommand.h"
#include "app/commands/faceclipcommand.h"
#include "app/commands/facecommand.h"
#include "app/commands/freeinjectmorphcommand.h"
#include "app/commands/laplacianmorphcommand.h"
#include "app/commands/meshsmoothmorphcommand.h"
#include "app/commands/spheremorphcommand.h"
#include "app/commands/tubemorphcommand.h"
#include "app/commands/skinfrecklecommands.h"
#include "app/commands/texturemagicstickercommands.h"
#include "app/commands/undobackends.h"
#include "app/commands/whitecommands.h"
#include "app/commands/wrinklesremovecommand.h"
#include "app/headperimeter/headscene.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/morphbackends.h"
#include "app/wiring/viewwiring.h"
#include "core/backup/autosavecurrentmeshthread.h"
#include "core/deformation/arapcls.h"
#include "core/io/modelstream.h"
#include "core/mesh/chestprosthesismesh.h"
#include "core/records/jsonhubs.h"
#include "support/artifactkeys.h"
#include "support/testsupport.h"

namespace commandbackup {

using namespace std::chrono_literals;

std::string local(const QString& s) { return QFile::encodeName(s).toStdString(); }

// The bytes the crash backup writes for `texture` (the model's own texture writer, JPEG).
QByteArray jpegBytes(const QImage& texture, const QString& probe) {
    MeshOperationCls m;
    m.texture = texture;
    if (!m.saveTexture(local(probe))) return QByteArray();
    QFile f(probe);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

float maxDistance(const std::vector<VertItem>& a, const std::vector<VertItem>& b) {
    if (a.size() != b.size()) return 1e30f;
    float worst = 0.0f;
    for (size_t v = 0; v < a.size(); ++v) worst = std::max(worst, glm::distance(a[v].vert, b[v].vert));
    return worst;
}

struct Row {
    const char* name;
    bool texture;  // the command changes the texture, not the surface
    std::function<ClipMorphCommand*(MeshOperationCls& m)> make;  // pushed, then undone
    // A change that is no undo command (the mirrors): made and taken back by the facade.
    std::function<void()> apply, revert;
};

class CommandBackup : public ::testing::Test {
protected:
    void SetUp() override {
        if (!headscene::haveHead()) GTEST_SKIP() << "no shared data (ORVEX_SHARED_DATA_DIR)";
        ASSERT_TRUE(tmp_.isValid());
        head_ = headscene::loadHead();
        ASSERT_NE(head_, nullptr);
        head_->setViewMode(1);
        ASSERT_FALSE(head_->texture.isNull()) << "the head is read with its texture";
        installMorphRecordServices();  // the mirror plane of the current model, as the program wires it
        savedPlane_ = getMorphBackends()->mirrorPlane;
        planeSaved_ = true;
        getMorphBackends()->mirrorPlane = {};  // none stored: the landmarks give it
        jsonHubs* hub = jsonHubs::getInstance();
        QDir().mkpath(tmp_.path() + "/scans");
        hub->pointRecordAtModelFile(tmp_.path() + "/scans/a_b_c_20230101090000.kiq");
        hub->JSM.store(head_.get());
        scene_ = std::make_unique<headscene::Scene>(head_.get(), nullptr);
        ASSERT_TRUE(scene_->ready()) << "no 4.5 core context (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        getCamera()->getMatrix();  // the view's projection x view, which the masked commands take
        CrashBackupParams p;
        p.folder = tmp_.path() + "/crashedModel";
        p.cycleMs = 100;
        job_ = std::make_unique<autoSaveCurrentMeshThread>(p);
        job_->start();
    }
    void TearDown() override {
        job_.reset();
        getUndoBackends()->clear();
        scene_.reset();
        jsonHubs::getInstance()->JSM.store(nullptr);
        if (planeSaved_) getMorphBackends()->mirrorPlane = savedPlane_;
    }

    // Waits until the render scene has run every step and task posted so far (the undo
    // stack's marks included) and the GUI thread has taken their messages.
    bool settle() {
        renderHubs* scene = getRenderHubs();
        for (int i = 0; i < 3; ++i) {
            if (!scene->waitIdle(60000ms)) return false;
            if (!testsupport::pumpEventsUntil([scene] { return scene->pendingTaskCount() == 0; }, 60000)) return false;
        }
        return testsupport::pumpEventsUntil([] { return true; }, 100);
    }
    // Waits until the backup job has copied the model (its flag cleared) and finished
    // writing that copy. A model that was never marked changed is not copied: the backup
    // then still holds what it held before.
    bool backupCycle() {
        const int start = job_->cyclesDone();
        if (!testsupport::pumpEventsUntil([&] { return head_->dirty == 0 && job_->cyclesDone() >= start + 1; }, 60000))
            return false;
        const int copied = job_->cyclesDone();
        return testsupport::pumpEventsUntil([&] { return job_->cyclesDone() >= copied + 2; }, 60000);
    }
    // Whether the backup holds the model as it is now; with `texture`, also its texture (the
    // bytes the backup's writer makes of the model's texture).
    ::testing::AssertionResult backupHoldsModel(bool texture) {
        const QString dir = tmp_.path() + "/crashedModel";
        ModelStreamContent content;
        std::string error;
        if (!readModelStream(local(dir + "/.kiq"), content, error))
            return ::testing::AssertionFailure() << "no backup: " << error;
        if (content.verts.size() != head_->verts.size()) return ::testing::AssertionFailure() << "vertex count";
        float worst = 0.0f;
        for (size_t v = 0; v < content.verts.size(); ++v)
            worst = std::max(worst, glm::distance(content.verts[v].vert, head_->verts[v].vert));
        if (worst > 0.0f) return ::testing::AssertionFailure() << "a backup vertex is " << worst << " mm off";
        if (content.faces != head_->faces) return ::testing::AssertionFailure() << "the faces differ";
        if (texture) {
            QFile jpg(dir + "/.jpg");
            if (!jpg.open(QIODevice::ReadOnly)) return ::testing::AssertionFailure() << "no backup texture";
            if (jpg.readAll() != jpegBytes(head_->texture, tmp_.path() + "/probe.jpeg"))
                return ::testing::AssertionFailure() << "the backup's texture is not the model's";
        }
        return ::testing::AssertionSuccess();
    }

    QTemporaryDir tmp_;
    std::unique_ptr<MeshOperationCls> head_;
    std::unique_ptr<headscene::Scene> scene_;
    std::unique_ptr<autoSaveCurrentMeshThread> job_;
    decltype(morphBackends::mirrorPlane) savedPlane_;
    bool planeSaved_ = false;
};

// Vertices of `m` within `radius` of vertex `centre`.
std::vector<int> near(const MeshOperationCls& m, int centre, float radius) {
    std::vector<int> out;
    for (size_t v = 1; v < m.verts.size(); ++v)
        if (glm::distance(m.verts[v].vert, m.verts[size_t(centre)].vert) < radius) out.push_back(int(v));
    return out;
}

TEST_F(CommandBackup, EveryModelChangingCommandReachesTheBackupAfterItsStepAndItsUndo) {
    MeshOperationCls& head = *head_;
    const int tip = head.fmi[30], cheek = head.fmi[2], chin = head.fmi[8];
    ASSERT_GT(tip, 0);
    ArapCls arap;
    ChestProsthesisMesh prosthesis;
    auto plastic = std::make_unique<AnaloguePlastic>();  // the make-up of the procedure panels
    const QString mask = tmp_.path() + "/freemask.bmp";
    {
        QImage red(headscene::kW, headscene::kH, QImage::Format_RGB32);
        red.fill(qRgb(255, 0, 0));
        ASSERT_TRUE(red.save(mask, "BMP"));
    }
    const auto regionMoves = [&head](int centre, const glm::vec3& d) {
        std::vector<glm::vec4> moves;
        for (int v : near(head, centre, 12.0f)) moves.emplace_back(float(v), d.x, d.y, d.z);
        return moves;
    };
    const std::vector<Row> rows = {
        {"sphere", false,
         [&](MeshOperationCls&) {
             auto* c = new sphereMorphCommand(unsigned(tip));
             c->setRadius(40.0f, 1.0f);
             return c;
         }},
        {"tube", false,
         [&](MeshOperationCls& m) {
             auto* c = new tubeMorphCommand(m.fmi[27], 0.5f);
             c->addControlVertex(tip);
             return c;
         }},
        {"smoothing", false,
         [&](MeshOperationCls& m) {
             auto* c = morphBackends::newMeshSmooth(std::make_shared<const std::vector<int>>(near(m, tip, 15.0f)));
             c->setTimes(8);
             return c;
         }},
        {"nose_bump", false, [&](MeshOperationCls&) { return new laplacianMorphCommand(3); }},
        {"injection", false,
         [&](MeshOperationCls& m) -> ClipMorphCommand* {
             if (!arap.buildAround(m, cheek, 10, m.getCsysZ())) return nullptr;
             return morphBackends::newFreeInject(2.0f, &arap);
         }},
        {"face_part", false,
         [&](MeshOperationCls&) {
             return AnaloguePlastic::newFaceCommand(regionMoves(chin, glm::vec3(0, 0, 3)), {}, 1.0f,
                                                    faceCommand::FacePart);
         }},
        {"magic_hand", false,
         [&](MeshOperationCls&) {
             faceCommand* c = AnaloguePlastic::newFaceCommand(regionMoves(cheek, glm::vec3(0, 0, 4)), {}, 1.0f,
                                                              faceCommand::MagicHand);
             for (int step = 0; step < 3; ++step) {  // the drag, then the release
                 c->setMoveDirection(60, 0, 0);
                 c->reshow();
                 getRenderHubs()->waitIdle(60000ms);
             }
             c->setMoveDirection(0, 0, 0);
             return c;
         }},
        {"clip_removal", false,
         [&](MeshOperationCls&) {
             faceClipCommand* c = morphBackends::newFaceClip(mask);  // as the trimming gesture makes it
             c->reloadMask();
             return c;
         }},
        {"prosthesis", false,
         [&](MeshOperationCls& m) -> ClipMorphCommand* {
             if (!prosthesis.loadMesh(testsupport::sourceDir() + "/resources/mesh/halfBall300cc.obj", m)) return nullptr;
             return new chestProsthesisCommand(mask, &prosthesis);
         }},
        {"mirror", false, {}, [] { getMorphBackends()->leftMirrors(); }, [] { getMorphBackends()->noMirrors(); }},
        {"whitening", true, [&](MeshOperationCls&) { return new whiteCommands(0); }},
        {"skin_smoothing", true, [&](MeshOperationCls&) { return new whiteCommands(1); }},
        {"freckle_removal", true, [&](MeshOperationCls&) { return new skinFreckleRemoveCommands(tip); }},
        {"wrinkle_removal", true, [&](MeshOperationCls&) { return new wrinklesRemoveCommand(mask, 1, 0.8); }},
        {"magic_sticker", true,
         [&](MeshOperationCls&) { return new textureMagicStickerCommands(mask, head.fmi[1], tip, 30); }},
        {"nose_highlight_makeup", true, {}, [&] { plastic->noseHighlightsReady(1); },
         [&] { plastic->isSaveDoubleEyelidImg(false); }},
    };

    // The backup of the model as opened.
    head.dirty = 1;
    ASSERT_TRUE(backupCycle());
    ASSERT_TRUE(backupHoldsModel(false));

    artifactkeys::Lines lines;
    int missed = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<VertItem> before = head.verts;
        const std::vector<FaceItem> facesBefore = head.faces;
        const QImage textureBefore = head.texture.copy();
        ClipMorphCommand* command = nullptr;
        if (row.make) {
            command = row.make(head);
            ASSERT_NE(command, nullptr);
            EXPECT_TRUE(command->changesModel());
            ASSERT_TRUE(getUndoBackends()->push(command));
        } else {
            row.apply();
        }
        ASSERT_TRUE(settle());
        // face_part shows its surface from its own copy until the panel commits it; every
        // other row changes the model itself.
        const bool changed = row.texture ? jpegBytes(head.texture, tmp_.path() + "/probe.jpeg") !=
                                               jpegBytes(textureBefore, tmp_.path() + "/probe.jpeg")
                                         : (maxDistance(head.verts, before) > 0.01f || head.faces != facesBefore);
        if (std::string(row.name) != "face_part") EXPECT_TRUE(changed) << "the step changed nothing";
        ASSERT_TRUE(backupCycle());
        const ::testing::AssertionResult applied = backupHoldsModel(row.texture);
        EXPECT_TRUE(applied) << "after the step";

        if (row.make)
            getUndoBackends()->undo();
        else
            row.revert();
        ASSERT_TRUE(settle());
        ASSERT_TRUE(backupCycle());
        const ::testing::AssertionResult undone = backupHoldsModel(row.texture);
        EXPECT_TRUE(undone) << "after the undo";

        const bool ok = bool(applied) && bool(undone) && (changed || std::string(row.name) == "face_part");
        missed += ok ? 0 : 1;
        lines.emplace_back("command", QString::fromLatin1(row.name) + " backed_up=" + (ok ? "1" : "0"));
    }
    lines.insert(lines.begin(), {"backup_missed_commands", QString::number(missed)});
    EXPECT_TRUE(artifactkeys::write("work-kept", "backup-commands", lines));
    EXPECT_EQ(missed, 0);
}

// A command that changes nothing of the model (a measurement, a marker) leaves the backup
// alone: no cycle writes after it.
TEST_F(CommandBackup, ACommandThatChangesNoModelWritesNoBackup) {
    head_->dirty = 1;
    ASSERT_TRUE(backupCycle());
    struct Marker : ClipMorphCommand {
        void setClipUniforms(QOpenGLShaderProgram&) override {}
    };
    auto* marker = new Marker;
    EXPECT_FALSE(marker->changesModel());
    const int written = job_->backupsWritten();
    ASSERT_TRUE(getUndoBackends()->push(marker));
    ASSERT_TRUE(settle());
    getUndoBackends()->undo();
    ASSERT_TRUE(settle());
    const int start = job_->cyclesDone();
    ASSERT_TRUE(testsupport::pumpEventsUntil([&] { return job_->cyclesDone() >= start + 3; }, 60000));
    EXPECT_EQ(job_->backupsWritten(), written);
}

}  // namespace commandbackup
