#pragma once
// The opening and closing of app-layer tests that run the program's render scene: one
// stand-in render thread (support/framethread.h, one 4.5 core GL context) for the whole
// suite, since GPU objects of one test are released by tasks that may run during the next,
// and the current model put on and taken off the scene.
//
// A fixture derives from RenderSceneTest; its SetUpTestSuite installs the services it
// needs, then calls startFrames(); the inherited TearDownTestSuite stops the thread. SetUp
// starts with ASSERT_TRUE(framesReady()).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "core/records/jsonhubs.h"
#include "core/mesh/meshoperationcls.h"
#include "render/passes/pickfbo.h"
#include "render/scene/renderhubs.h"
#include "render/scene/renderlayer.h"
#include "render/scene/shaderhubs.h"
#include "support/framethread.h"
#include "support/testsupport.h"

class RenderSceneTest : public ::testing::Test {
protected:
    // Starts the render thread (when a 4.5 core context could be made); with onRequest its
    // frames draw only what the scene asks for (tasks still run in every pass).
    static void startFrames(bool onRequest = false) {
        frames_ = new FrameThread(onRequest);
        if (frames_->ready()) frames_->start();
    }
    static void TearDownTestSuite() {
        delete frames_;
        frames_ = nullptr;
    }
    static ::testing::AssertionResult framesReady() {
        if (frames_ && frames_->ready()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no 4.5 core context";
    }
    // Takes the current model off the scene between two frames: a frame in progress still
    // draws with it, and the fixture frees the model after this.
    static void clearCurrentModel() {
        auto hold = getRenderHubs()->holdDrawing();
        jsonHubs::getInstance()->JSM.store(nullptr);
    }

    // What the view item does in the program: builds the shader programs and sizes the pick
    // buffer to the whole view of `width` x `height` pixels. Tasks run in frames, which need
    // a current model: call it after opening one. Waits 30 s at the most.
    static ::testing::AssertionResult prepareView(int width, int height) {
        auto sized = std::make_shared<std::atomic<bool>>(false);
        getRenderHubs()->addTask([sized, width, height] {
            getShaderHubs()->initShaders();
            if (pickFbo* pick = getPickFbo()) pick->resize(width, height);
            sized->store(true);
        });
        if (testsupport::pumpEventsUntil([sized] { return sized->load(); }, 30000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the render thread did not build the shader programs";
    }

    inline static FrameThread* frames_ = nullptr;
};
