#pragma once
// The render fixture of the profile-analysis tests: a marks renderer of a face scan, models
// loaded to the GPU with load() (released at tear-down), and the services of the profile
// measurement.
#include <memory>

#include "core/mesh/meshoperationcls.h"
#include "render/scene/drawhubs.h"
#include "render/overlays/markrender.h"
#include "render/overlays/profilemeasures.h"
#include "tests/render/meshrender/renderfixture.h"

class ProfileFixture : public RenderFixture {
protected:
    // Makes the marks renderer of a face scan; call in SetUp after RenderFixture::SetUp.
    void makeFaceScanMarks() {
        marks = std::make_unique<markRender>(scene, programDrawHubs());
        marks->isFaceScan = [] { return true; };
        marks->isChestScan = [] { return false; };
    }
    void TearDown() override {
        for (auto& m : models) meshRender::releaseModelBuffers(*m);
        marks.reset();
        RenderFixture::TearDown();
    }
    // The section method's services: these marks and the fixture's clip renderer.
    ProfileMeasureServices section() {
        ProfileMeasureServices s;
        s.marks = marks.get();
        s.clip = clip.get();
        return s;
    }
    std::unique_ptr<markRender> marks;
};
