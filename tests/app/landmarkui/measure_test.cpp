// The measurement and label invokables of the view facade with a fake GPU pick: the angle of
// three picked points, the label test, the reset of the screen labels.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "core/records/jsonhubs.h"
#include "app/scan/commonbackends.h"
#include "app/wiring/facadeservices.h"
#include "app/wiring/labeldelegate.h"
#include "core/mesh/meshoperationcls.h"
#include "render/scene/camera.h"
#include "support/scopedtable.h"

namespace {

// Three faces whose first vertices are P0, P1, P2 (faces 1, 2, 3).
std::unique_ptr<MeshOperationCls> threePointModel(glm::vec3 P0, glm::vec3 P1, glm::vec3 P2) {
    auto m = std::make_unique<MeshOperationCls>();
    // Slot 0 stays at its default and is used only by face 0, so for faces 1 to 3 the face id
    // equals the index of its first vertex.
    m->verts.resize(4);
    m->verts[1].vert = P0;
    m->verts[2].vert = P1;
    m->verts[3].vert = P2;
    m->faces = {FaceItem{0, 0, 0, 0}, FaceItem{1, 2, 3, 1}, FaceItem{2, 3, 1, 2}, FaceItem{3, 1, 2, 3}};
    return m;
}

class Measure : public ::testing::Test {
protected:
    void SetUp() override {
        *getCamera() = Camera();
        getCamera()->width = 400;
        getCamera()->height = 300;
        // The face under a screen point: x / 100 (x 100, 200, 300 give faces 1, 2, 3); -1 for x 0.
        facadeServices().pickPoints = [this](const std::vector<glm::ivec2>& points) {
            ++picks;
            FacadePickAnswer a;
            a.answered = true;
            for (const glm::ivec2& p : points) {
                // Integer division: x 100 to 199 all give face 1, and a small negative x such as
                // -5 gives 0, not -1.
                a.ids.push_back(p.x == 0 ? -1.0f : static_cast<float>(p.x / 100));
                // Every picked position is the origin, so the angles expected below can only come
                // from the model's vertices, looked up by face id.
                a.points.emplace_back(0.0f);
            }
            return a;
        };
        facadeServices().setAngleLine = [this](const std::vector<float>& ids) { lines.push_back(ids); };
        // Connected without a context object, so the slot runs directly inside the emit, and Qt
        // does not drop it when the fixture goes; TearDown has to disconnect it because it
        // captures this.
        connection = QObject::connect(getBackends(), &backends::mesureValueChanged,
                                      [this](float v, bool) { values.push_back(v); });
    }
    void TearDown() override {
        QObject::disconnect(connection);
        // The test body owned the model and has already freed it, so the raw pointer must not stay
        // behind for the next test.
        jsonHubs::getInstance()->JSM.store(nullptr);
        *getCamera() = Camera();
    }
    ScopedTable<FacadeServices> services_{facadeServices(), ScopedTable<FacadeServices>::kClear};
    int picks = 0;
    std::vector<std::vector<float>> lines;
    std::vector<float> values;
    QMetaObject::Connection connection;
};

}  // namespace

TEST_F(Measure, AngleSelectOfARightAngleEmitsMinus90) {
    struct Case {
        glm::vec3 P0, P1, P2;
        // The angle at P1 minus 180 degrees: the second case has 45 degrees between (10,0,0) and
        // (10,10,0), which gives -135.
        float expected;
    };
    const Case cases[] = {
        {{10, 0, 0}, {0, 0, 0}, {0, 7, 0}, -90.0f},
        {{10, 0, 0}, {0, 0, 0}, {10, 10, 0}, -135.0f},
        {{5, 0, 5}, {0, 0, 0}, {-5, 0, 5}, -90.0f},
    };
    for (const Case& c : cases) {
        auto model = threePointModel(c.P0, c.P1, c.P2);
        jsonHubs::getInstance()->JSM.store(model.get());
        // Cleared for each case so that the size check below counts this case's emits alone; lines
        // keeps growing, hence the back() there.
        values.clear();
        backends* b = getBackends();
        b->angleSelect(100, 10, 0);
        b->angleSelect(200, 10, 1);
        // Two points make no angle yet: the value comes with the third.
        EXPECT_TRUE(values.empty());
        b->angleSelect(300, 10, 2);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_NEAR(values[0], c.expected, 0.01f);
        EXPECT_EQ(lines.back(), (std::vector<float>{1, 2, 3}));
    }
}

TEST_F(Measure, AngleSelectOffTheModelAddsNothingAndPn3StartsAgain) {
    auto model = threePointModel({10, 0, 0}, {0, 0, 0}, {0, 7, 0});
    jsonHubs::getInstance()->JSM.store(model.get());
    backends* b = getBackends();
    b->angleSelect(100, 10, 3);  // as pn 0: the first point into all three requests
    EXPECT_EQ(lines.back(), (std::vector<float>{1, 1, 1}));
    const size_t drawn = lines.size();
    b->angleSelect(0, 10, 1);  // off the model: nothing drawn, the first point kept
    EXPECT_EQ(lines.size(), drawn);
    b->angleSelect(-5, 10, -1);
    EXPECT_EQ(lines.size(), drawn);
    b->angleSelect(200, 10, 1);
    b->angleSelect(300, 10, 2);
    EXPECT_EQ(lines.back(), (std::vector<float>{1, 2, 3}));
    // One value over the whole test: neither the start with three equal points nor the two misses
    // emitted an angle.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_NEAR(values[0], -90.0f, 0.01f);
}

TEST_F(Measure, AddLabelAnswersOnlyInsideTheViewAndOnTheModel) {
    auto model = threePointModel({10, 0, 0}, {0, 0, 0}, {0, 7, 0});
    jsonHubs::getInstance()->JSM.store(model.get());
    backends* b = getBackends();
    // The view is 400 wide, so x runs from 0 to 399 and 400 is the first column outside.
    EXPECT_FALSE(b->addLabel(400, 0));
    EXPECT_FALSE(b->addLabel(-1, 10));
    EXPECT_EQ(picks, 0) << "no pick outside the view";
    EXPECT_TRUE(b->addLabel(100, 10));
    // x 0 is inside the view, so this refusal comes from the pick's -1.
    EXPECT_FALSE(b->addLabel(0, 10));
}

TEST_F(Measure, ResetLabelsClearsTheScreenLabels) {
    std::vector<QString> built;
    auto c = QObject::connect(getLabelDelegate(), &labelDelegate::multiLableConstruction,
                              [&built](const QString& s) { built.push_back(s); });
    getBackends()->resetLabels();
    // Disconnected before the assertions, because a failing ASSERT returns early and would leave a
    // slot that refers to the destroyed local vector.
    QObject::disconnect(c);
    ASSERT_EQ(built.size(), 1u);
    // The reset is sent as a single space, not as an empty string.
    EXPECT_EQ(built[0], " ");
}
