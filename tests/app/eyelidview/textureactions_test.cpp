// The texture entry points of the simulation backend on a textured grid, through the
// program's undo stack and render scene, with a stand-in pick and recording stand-ins for the
// texture command makers: which command is built with what, what is pushed in which order,
// the saved texture and its restore, and the injection texture record with a face command
// of style 1 and its undo.
#include <QCoreApplication>
#include <QOpenGLFunctions_4_5_Core>
#include <QOpenGLShaderProgram>
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "app/undostack/renderthread.h"
#include "app/commands/clipmorphcommand.h"
#include "app/commands/facecommand.h"
#include "app/commands/undobackends.h"
#include "app/simulation/analogueplastic.h"
#include "app/wiring/facadeservices.h"
#include "app/simulation/texturecommandmakers.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/glcontextfunctions.h"
#include "render/scene/renderhubs.h"
#include "tests/render/renderscene/fakerenderers.h"
#include "support/meshfixtures.h"
#include "support/scenemodeltest.h"
#include "support/scopedtable.h"
#include "core/simulation/deformtool.h"

using namespace std::chrono_literals;
using glm::vec3;

namespace {

constexpr int kN = 40;  // grid cells per side, x and y from -20 to 20
// Vertices count from 1 and each row has 41 of them. The corner (-20, -20) is 1, the centre (0, 0)
// is 1 + 20 * 41 + 20 = 841, and the corner (20, 20) is 1681.
int gridIndex(int i, int j) { return 1 + (j + kN / 2) * (kN + 1) + (i + kN / 2); }

// A stand-in texture command: remembers its name and counts its render steps.
class RecordingCommand : public ClipMorphCommand {
public:
    explicit RecordingCommand(std::string n) : name(std::move(n)) {}
    void execute() override { ++executed; }
    void setClipUniforms(QOpenGLShaderProgram&) override {}
    std::string name;
    // Atomic because the render steps and the checks of the test can run on different threads.
    std::atomic<int> executed{0};
};

struct Recorder {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::vector<std::vector<cv::Point>>> borders;
    void add(const std::string& c) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(c);
    }
};

class TextureActionsTest : public SceneModelTest {
protected:
    // The model has to be complete before startScene. The backend's leftovers are dropped next,
    // because a saved texture or an injection record from an earlier test would change what
    // cancelling and blending do.
    void SetUp() override {
        buildModel();
        ASSERT_TRUE(startScene());
        plastic = getAnaloguePlastic();
        plastic->clear();
        plastic->savedTexture = QImage();
        plastic->deleteTextureImgOriInject();
        // Stand-in pick: x below 100 misses; otherwise face x - 100 at the point (0, 0, z) with
        // z = -1 above row 500 and +1 below it.
        facadeServices().pickPoints = [](const std::vector<glm::ivec2>& pts) {
            FacadePickAnswer a;
            a.answered = true;
            for (const glm::ivec2& p : pts) {
                // x = 117 answers face 17 and x = 50 answers -1. A point is added for a miss too,
                // so ids and points keep the same length as the request.
                a.ids.push_back(p.x < 100 ? -1.0f : float(p.x - 100));
                a.points.emplace_back(0.0f, 0.0f, p.y < 500 ? -1.0f : 1.0f);
            }
            return a;
        };
        installRecorders();
    }
    void TearDown() override {
        // The pointer is still null when SetUp stopped at startScene.
        if (plastic) {
            if (plastic->currentCommand) {
                // A command that was never pushed isn't owned by the undo stack, so it has to be
                // disposed of here; the pointer is cleared so that nothing uses it afterwards.
                ClipMorphCommand::dispose(plastic->currentCommand);
                plastic->currentCommand = nullptr;
            }
            plastic->clear();
            plastic->moves.clear();
            plastic->faces.clear();
            plastic->deleteTextureImgOriInject();
            plastic->savedTexture = QImage();
            plastic->eyelidBorders.clear();
        }
        SceneModelTest::TearDown();
    }

    // A flat 40 x 40 grid in the x-y plane whose slot 0 spans a 200 x 200 grey texture
    // (u = (x + 20) / 40, v = (y + 20) / 40); landmark 27 at the centre (z = 0).
    void buildModel() {
        meshfix::fillGrid(model, kN, kN, -float(kN / 2), -float(kN / 2));
        // Entry 0 of verts is not a grid vertex, so the loop starts at 1. The vertex at (0, 0)
        // gets (0.5, 0.5), which is pixel (100, 100) of the texture.
        for (size_t i = 1; i < model.verts.size(); ++i) {
            const vec3& p = model.verts[i].vert;
            model.verts[i].uvs[0] = glm::vec2((p.x + kN / 2) / kN, (p.y + kN / 2) / kN);
        }
        model.fmi.assign(kFmiCount, gridIndex(0, 0));
        model.texture = QImage(200, 200, QImage::Format_RGB32);
        model.texture.fill(qRgb(128, 120, 110));
        // Takes the place of the GPU upload: the image becomes the model's texture at once and the
        // call is counted, so a test can tell an upload from a direct change of model.texture.
        model.textureUpload = [this](QImage image) {
            model.texture = image;
            ++uploads;
        };
    }
    void installRecorders() {
        TextureCommandMakers& m = textureCommandMakers();
        m.skinFreckleRemove = [this](int v) {
            rec.add("freckle " + std::to_string(v));
            return new RecordingCommand("freckle");
        };
        m.textureMagicSticker = [this](const QString& mask, int s, int t, int r) {
            rec.add("sticker " + mask.toStdString() + " " + std::to_string(s) + " " + std::to_string(t) + " " +
                    std::to_string(r));
            return new RecordingCommand("sticker");
        };
        m.white = [this](int mode) {
            rec.add("white " + std::to_string(mode));
            return new RecordingCommand("white");
        };
        m.wrinklesRemove = [this](const QString& mask, int style, double intensity) {
            // The intensity is logged as a rounded percentage, 0.8 as 80 and 0.3 as 30, which
            // keeps the expected text free of floating point digits.
            rec.add("wrinkles " + mask.toStdString() + " " + std::to_string(style) + " " +
                    std::to_string(int(intensity * 100 + 0.5)));
            return new RecordingCommand("wrinkles");
        };
        m.wrinklesRemoveBorders = [this](const QString& mask, const std::vector<std::vector<cv::Point>>& borders) {
            rec.add("eyelid " + mask.toStdString() + " " + std::to_string(borders.size()));
            // A copy of the list is kept, since the log line tells just its size and the tests
            // also compare the points.
            rec.borders.push_back(borders);
            return new RecordingCommand("eyelid");
        };
    }
    // Swapping empties the log, so the next check sees just the calls made since this one.
    std::vector<std::string> takeCalls() {
        std::lock_guard<std::mutex> lock(rec.mutex);
        std::vector<std::string> out;
        out.swap(rec.calls);
        return out;
    }
    // An index beyond the stack gives a null command and the answer "none"; a command that isn't a
    // recording one gives "other". A failed check thus shows which of the two happened.
    std::string pushedName(int i) {
        auto* c = dynamic_cast<const RecordingCommand*>(stack->undoStack.command(i));
        return c ? c->name : std::string(stack->undoStack.command(i) ? "other" : "none");
    }
    // A canvas stroke list: six paint settings, then the points.
    static QVariantList stroke(const std::vector<QPoint>& pts) {
        QVariantList l{1, 40, 0, 0, 20, QString("#ff0000")};
        for (const QPoint& p : pts) l.append(p);
        return l;
    }

    AnaloguePlastic* plastic = nullptr;
    Recorder rec;
    ScopedTable<FacadeServices> savedFacade{facadeServices()};
    // Like savedFacade, constructed before SetUp fills the table with recorders.
    ScopedTable<TextureCommandMakers> savedMakers{textureCommandMakers()};
    std::atomic<int> uploads{0};
};

TEST_F(TextureActionsTest, FreckleClickPushesTheCommandOfThePickedFacesFirstVertex) {
    plastic->textureFreckleRemoveAction(50, 300);  // off the model
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(stack->undoStack.count(), 0);
    plastic->textureFreckleRemoveAction(100 + 17, 300);  // face 17
    settle();
    // The command gets a vertex, not the face: corner a of the picked face 17.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"freckle " + std::to_string(model.faces[17].a)}));
    ASSERT_EQ(stack->undoStack.count(), 1);
    EXPECT_EQ(pushedName(0), "freckle");
    // After the push the command belongs to the stack, so the backend must not keep pointing at
    // it.
    EXPECT_EQ(plastic->currentCommand, nullptr);
    auto* pushed = dynamic_cast<const RecordingCommand*>(stack->undoStack.command(0));
    EXPECT_GE(pushed->executed.load(), 1) << "the push applies the command";
}

TEST_F(TextureActionsTest, TypeCodesAndDefaults) {
    // Type 3 and, for wrinkles, type 2 are outside the accepted codes and must not even reach a
    // maker.
    plastic->textureProcessAction(3);
    plastic->wrinklesRemoveAction("mask.bmp", 2);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(stack->undoStack.count(), 0);
    plastic->textureProcessAction();
    plastic->textureProcessAction(2);
    plastic->wrinklesRemoveAction("mask.bmp");
    plastic->wrinklesRemoveAction("mask.bmp", 1, 0.3);
    settle();
    // The wrinkle style in the log is one above the type that was passed: type 1 arrives as style
    // 2. The call without a type arrives as style 1, with an intensity of 0.8.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"white 0", "white 2", "wrinkles mask.bmp 1 80",
                                                     "wrinkles mask.bmp 2 30"}));
    EXPECT_EQ(stack->undoStack.count(), 4);
}

TEST_F(TextureActionsTest, MagicStickerNeedsASourceAndAlwaysClearsOnAHit) {
    // The source vertex survives a test, so one that picks a source earlier in the same process
    // would make this check fail.
    ASSERT_EQ(plastic->magicSourceVertex(), 0) << "the source is program-wide: this must run first";
    // Puts a tool and its landmark in place, so that each following click shows whether it cleared
    // them.
    auto giveTool = [&] {
        plastic->tools.push_back(
            new DeformTool(uint32_t(gridIndex(0, 0)), 5, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, &model));
        model.simFmi = {gridIndex(0, 0)};
    };
    giveTool();
    // Face 20 is hit, but with a radius of 8 and a source of 0 there is nothing to copy from: no
    // command is made, yet the tools are cleared.
    plastic->textureMagicAction("m.bmp", 120, 300, 8);  // a radius before any source
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(stack->undoStack.count(), 0);
    EXPECT_TRUE(plastic->tools.empty()) << "a hit clears";
    giveTool();
    plastic->textureMagicAction("m.bmp", 20, 300, 0);  // a miss changes nothing
    EXPECT_EQ(plastic->tools.size(), 1u);
    EXPECT_EQ(plastic->magicSourceVertex(), 0);
    // Radius 0 chooses the source instead of painting, and stores corner a of face 30.
    plastic->textureMagicAction("m.bmp", 100 + 30, 300, 0);  // the source
    EXPECT_TRUE(plastic->tools.empty());
    EXPECT_EQ(plastic->magicSourceVertex(), model.faces[30].a);
    // A radius above 0 paints from the stored source to the clicked face. Both clicks use face 30
    // as the source, which shows that painting doesn't use it up.
    plastic->textureMagicAction("m.bmp", 100 + 41, 300, 8);
    plastic->textureMagicAction("m.bmp", 100 + 43, 300, 9);  // the source stays
    settle();
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{
                               "sticker m.bmp " + std::to_string(model.faces[30].a) + " " +
                                   std::to_string(model.faces[41].a) + " 8",
                               "sticker m.bmp " + std::to_string(model.faces[30].a) + " " +
                                   std::to_string(model.faces[43].a) + " 9"}));
    EXPECT_EQ(stack->undoStack.count(), 2);
}

TEST_F(TextureActionsTest, MissingMakersPushNothing) {
    // An empty table leaves each action without a maker to call; it has to return without a push
    // and without a pending command.
    textureCommandMakers() = TextureCommandMakers{};
    plastic->textureFreckleRemoveAction(150, 300);
    plastic->textureProcessAction(0);
    plastic->wrinklesRemoveAction("m.bmp");
    plastic->eraseDoubleEyelids("freemask.bmp", stroke({{150, 300}, {160, 310}}));
    settle();
    EXPECT_EQ(stack->undoStack.count(), 0);
    EXPECT_EQ(plastic->currentCommand, nullptr);
}

TEST_F(TextureActionsTest, PendingDragIsPushedBeforeTheEraseStrokeAndTheRetouchClick) {
    plastic->eyelidBorders = emptyEyelidBorders(2);
    // The two slots get different contents and side 0 stays empty, so comparing the recorded list
    // shows which side was handed over.
    plastic->eyelidBorders[1][0] = {{1, 2}, {3, 4}};
    plastic->eyelidBorders[1][1] = {{5, 6}};
    // Stands for a drag that has not been pushed yet. It must go on the stack before the retouch,
    // otherwise undo would take the two back in the wrong order.
    plastic->currentCommand = new RecordingCommand("drag");
    // Both ends on the model at z = -1, below landmark 27's z = 0: side 1.
    plastic->eraseDoubleEyelids("freemask.bmp", stroke({{150, 300}, {155, 305}, {160, 310}}));
    settle();
    ASSERT_EQ(stack->undoStack.count(), 2);
    EXPECT_EQ(pushedName(0), "drag");
    EXPECT_EQ(pushedName(1), "eyelid");
    ASSERT_EQ(rec.borders.size(), 1u);
    EXPECT_EQ(rec.borders[0], plastic->eyelidBorders[1]);
    EXPECT_EQ(plastic->currentCommand, nullptr);

    plastic->currentCommand = new RecordingCommand("drag2");
    plastic->textureFreckleRemoveAction(150, 300);
    settle();
    ASSERT_EQ(stack->undoStack.count(), 4);
    EXPECT_EQ(pushedName(2), "drag2");
    EXPECT_EQ(pushedName(3), "freckle");

    // Ends at z = +1 (rows below 500): side 0, which is empty; still one command.
    plastic->eraseDoubleEyelids("freemask.bmp", stroke({{150, 600}, {160, 610}}));
    // Neither end on the model: no side, an empty border list.
    plastic->eraseDoubleEyelids("freemask.bmp", stroke({{50, 600}, {60, 610}}));
    settle();
    ASSERT_EQ(rec.borders.size(), 3u);
    EXPECT_EQ(rec.borders[1], plastic->eyelidBorders[0]);
    EXPECT_TRUE(rec.borders[2].empty());
    EXPECT_EQ(stack->undoStack.count(), 6);
}

TEST_F(TextureActionsTest, SaveChangeCancelBringsTheTextureBack) {
    std::mutex m;
    std::vector<bool> finishes;
    // The direct connection runs the lambda on whichever thread emits the signal, hence the lock
    // around the list.
    auto conn = QObject::connect(plastic, &AnaloguePlastic::setImageFinish, plastic, [&](bool f) {
        std::lock_guard<std::mutex> lock(m);
        finishes.push_back(f);
    }, Qt::DirectConnection);
    // Before any save: nothing is uploaded.
    plastic->cancelEraseEyelids();
    settle();
    EXPECT_EQ(uploads.load(), 0);
    // A separate copy, so that later changes of the model's texture can't reach the image to
    // compare with.
    const QImage original = model.texture.copy();
    plastic->saveTexture();
    settle();
    ASSERT_TRUE(runOnRender([&](QOpenGLFunctions_4_5_Core&) {
        // Assigning model.texture directly bypasses textureUpload, so this change isn't in the
        // upload count below.
        QImage changed = model.texture.copy();
        changed.fill(qRgb(1, 2, 3));
        model.texture = changed;
    }));
    plastic->cancelEraseEyelids();
    settle();
    QObject::disconnect(conn);
    EXPECT_EQ(model.texture.convertToFormat(QImage::Format_RGB32), original);
    // The count was still 0 after the first cancel, so both uploads come from the save and the
    // cancel after it.
    EXPECT_EQ(uploads.load(), 2);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(finishes, (std::vector<bool>{false, true, false, true}));
}

TEST_F(TextureActionsTest, InjectionTextureRecordWithAFaceCommandAndItsUndo) {
    // Without a record: no blend, no weights.
    QImage out;
    EXPECT_FALSE(plastic->getTextureImgInject(out));
    EXPECT_TRUE(plastic->getTextureImgOriInject().empty());
    EXPECT_FALSE(plastic->setTextureImgOriInject(cv::Mat()));
    // Without a record the value is ignored and the getter keeps returning the default; the same
    // call after initTextureImgOriInject takes effect.
    plastic->setBeautyIntensity(0.9f);
    EXPECT_FLOAT_EQ(plastic->getBeautyIntensity(), TextureImgOriInject::kDefaultIntensity);

    plastic->initTextureImgOriInject();
    ASSERT_TRUE(plastic->hasTextureImgOriInject());
    plastic->setBeautyIntensity(0.5f);
    // The injection tool at the centre, radius 10: the re-pick collects the region (half).
    plastic->tools.push_back(
        new DeformTool(uint32_t(gridIndex(0, 0)), 10, 1.0f, vec3(0, 0, 1), DeformTool::kPickRegion, &model));
    plastic->collectInjectRegion(*plastic->tools[0], uint32_t(gridIndex(0, 0)), 10);
    const std::vector<int> region = plastic->injectRegionVertices();
    ASSERT_FALSE(region.empty());
    // Half of the radius 10 is 5; the limit of 6 leaves one grid cell of tolerance.
    for (int v : region) EXPECT_LE(glm::length(model.verts[size_t(v)].vert), 6.0f) << v;
    plastic->prepareToolsSelection(5);
    settle();

    const QImage before = model.texture.copy();
    plastic->deformateAction(1.0f, true, faceCommand::InjectTexture);
    settle();
    ASSERT_EQ(stack->undoStack.count(), 1);
    const QImage after = model.texture.convertToFormat(QImage::Format_RGB32);
    // Texture pixel of the centre (100, 100): brighter; far corner unchanged.
    EXPECT_GT(qRed(after.pixel(100, 100)), 128);
    EXPECT_GT(qGreen(after.pixel(100, 100)), 120);
    // Pixel (5, 5) lies at (-19, -19) on the grid, about 27 units from the centre and so well
    // outside the tool's radius of 10.
    EXPECT_EQ(after.pixel(5, 5), before.pixel(5, 5));
    const cv::Mat weights = plastic->getTextureImgOriInject();
    EXPECT_GT(weights.at<float>(100, 100), 0.2f);
    EXPECT_EQ(weights.at<float>(5, 5), 0.0f);

    // One undo has to take back both the texture and the weight map; weights left behind would
    // make the record disagree with the picture.
    stack->undo();
    settle();
    EXPECT_EQ(model.texture.convertToFormat(QImage::Format_RGB32), before.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(cv::countNonZero(plastic->getTextureImgOriInject()), 0) << "the weight map before the injection";

    // Re-creating drops the weights; deleting leaves no record.
    plastic->initTextureImgOriInject();
    EXPECT_EQ(cv::countNonZero(plastic->getTextureImgOriInject()), 0);
    plastic->deleteTextureImgOriInject();
    EXPECT_FALSE(plastic->hasTextureImgOriInject());
}

TEST_F(TextureActionsTest, StrokeMaskImage) {
    plastic->freemaskOperate(QPoint(10, 20), QPoint(30, 20), 7);
    const QImage& img = plastic->strokeMaskImage;
    ASSERT_EQ(img.size(), QSize(1540, 960));
    EXPECT_EQ(img.pixel(20, 20), qRgb(255, 0, 0));
    // The line runs along row 20 and this pixel is 6 rows away. It stays black because the 7 is a
    // full width, about 3.5 to each side, and not a radius.
    EXPECT_EQ(img.pixel(20, 26), qRgb(0, 0, 0));
}

}  // namespace
