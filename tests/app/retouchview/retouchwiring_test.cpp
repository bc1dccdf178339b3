// The retouch entry points of the simulation backend through the program's own wiring (the
// texture command makers installProgramServices fills): the whitening action and the 2-2
// eyelid-erase brush each push one command that does its work on the render thread.
#include <QImage>
#include <gtest/gtest.h>

#include "app/commands/undobackends.h"
#include "app/commands/whitecommands.h"
#include "app/commands/wrinklesremovecommand.h"
#include "app/simulation/analogueplastic.h"
#include "app/simulation/texturecommandmakers.h"
#include "app/main/programwiring.h"
#include "support/meshfixtures.h"
#include "support/scenemodeltest.h"
#include "support/testsupport.h"

namespace {

// Fixture that puts a textured grid into the model and has its texture upload hook write back to
// model.texture, so a test can read a command's result as plain pixels.
class RetouchWiring : public SceneModelTest {
protected:
    // Texture coordinates map positions from -10..10 to 0..1, so x = -10 gives 0, x = 0 gives 0.5
    // and x = 10 gives 1. The loop starts at 1, so entry 0 keeps the coordinates it had.
    void SetUp() override {
        installProgramServices();
        meshfix::fillGrid(model, 20, 20, -10.0f, -10.0f);
        for (size_t i = 1; i < model.verts.size(); ++i) {
            const glm::vec3& p = model.verts[i].vert;
            model.verts[i].uvs[0] = glm::vec2((p.x + 10.0f) / 20.0f, (p.y + 10.0f) / 20.0f);
        }
        // One flat colour, so a change at a single sampled pixel is enough to show that a command
        // altered the texture.
        model.texture = QImage(64, 64, QImage::Format_RGB32);
        model.texture.fill(qRgb(150, 120, 100));
        model.textureUpload = [this](QImage image) {
            model.texture = image;
            ++uploads;
        };
        // The model and its upload hook are filled in before the scene starts.
        ASSERT_TRUE(startScene());
        getAnaloguePlastic()->clear();
    }
    // Atomic because the hook can count on the render thread while the test thread reads.
    std::atomic<int> uploads{0};
};

}  // namespace

// Each check follows settle(), since the commands finish their work on another thread. The copy in
// before keeps the original pixels when the hook replaces model.texture.
TEST_F(RetouchWiring, WhiteningActionAndEyelidBrushPushOneCommandEach) {
    testsupport::LogCapture log;
    const QImage before = model.texture;
    getAnaloguePlastic()->textureProcessAction(0);
    settle();
    ASSERT_EQ(stack->undoStack.count(), 1);
    EXPECT_NE(dynamic_cast<const whiteCommands*>(stack->undoStack.command(0)), nullptr);
    EXPECT_EQ(uploads.load(), 1);
    EXPECT_NE(model.texture.pixel(10, 10), before.pixel(10, 10)) << "whitened on the render thread";

    QVariantList stroke{1, 40, 0, 0, 20, QString("#ff0000"), QPoint(100, 100), QPoint(120, 110)};
    getAnaloguePlastic()->eraseDoubleEyelids("freemask.bmp", stroke);
    settle();
    ASSERT_EQ(stack->undoStack.count(), 2);
    const auto* erase = dynamic_cast<const wrinklesRemoveCommand*>(stack->undoStack.command(1));
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->style, wrinklesRemoveCommand::kEraseEyelid);
    EXPECT_FALSE(log.contains("texture command not available"));

    // Undo runs newest first: the eyelid erase, then the whitening. One settle() covers both, and
    // the pixel must be back at the fill colour.
    stack->undo();
    stack->undo();
    settle();
    EXPECT_EQ(model.texture.pixel(10, 10), before.pixel(10, 10)) << "both undone";
}
