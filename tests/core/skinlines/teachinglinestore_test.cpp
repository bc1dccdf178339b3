// The teaching-line store of the skin tools (lists shared with undo commands, choosing,
// the pending erase) and reading stored lines whose faces the model lacks.
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/records/jsondocumentcls.h"
#include "core/records/jsoneditformodel.h"
#include "support/meshfixtures.h"
#include "support/testsupport.h"
#include "core/skin/teachinglinestore.h"

namespace {
using Store = TeachingLineStore;
using namespace std::chrono_literals;

// Every point gets face 7, one id per point, so the renumbering test can tell changed ids from
// kept ones.
Store::Record line(std::vector<glm::vec3> pts) {
    auto r = std::make_shared<TeachingLine>();
    r->pts = std::move(pts);
    r->faceIds.assign(r->pts.size(), 7);
    return r;
}
}  // namespace

// storedList both answers whether a type has a list of its own and hands that list out through its
// second argument. The other two lookups always give a list, with a fallback for types that have
// none.
TEST(TeachingLineStore, TypeNamesChooseTheirLists) {
    struct Case {
        const char* type;
        bool stored;
        Store::List storedAs, surface, loaded;
    };
    const Case cases[] = {
        {"lines", true, Store::Lines, Store::Lines, Store::Lines},
        {"signName", true, Store::SignName, Store::EyelidBorder, Store::SignName},
        {"eyelidBorder", true, Store::EyelidBorder, Store::EyelidBorder, Store::EyelidBorder},
        {"free_area", false, Store::Lines, Store::EyelidBorder, Store::SignName},
        {"crosssection_measuring", false, Store::Lines, Store::EyelidBorder, Store::SignName},
    };
    for (const Case& c : cases) {
        Store::List list = Store::Lines;
        EXPECT_EQ(Store::storedList(c.type, list), c.stored) << c.type;
        // The list handed out is compared only for stored types; for the others just the false
        // result counts.
        if (c.stored) EXPECT_EQ(list, c.storedAs) << c.type;
        EXPECT_EQ(Store::surfaceList(c.type), c.surface) << c.type;
        EXPECT_EQ(Store::loadList(c.type), c.loaded) << c.type;
    }
}

TEST(TeachingLineStore, LengthIsTheSumOfTheSteps) {
    EXPECT_FLOAT_EQ(Store::polylineLength({}), 0.0f);
    EXPECT_FLOAT_EQ(Store::polylineLength({{1, 2, 3}}), 0.0f);
    // 3-4-5 and a step of 12 along z.
    EXPECT_FLOAT_EQ(Store::polylineLength({{0, 0, 0}, {3, 4, 0}, {3, 4, 12}}), 17.0f);
    Store s;
    s.append(Store::Lines, line({{0, 0, 0}, {3, 4, 0}}));
    s.append(Store::Lines, line({{0, 0, 0}, {0, 0, 2}}));
    // Each line is measured by itself, 5 + 2, and the gap from one line's end to the next line's
    // start adds nothing.
    EXPECT_FLOAT_EQ(s.totalLength(Store::Lines), 7.0f);
}

// Records are matched by their address, not by their points. remove returns the index the record
// had, which an undo needs to put it back in the same place, or -1 when the list doesn't hold it.
TEST(TeachingLineStore, RemovingTakesTheOwnRecordAndReinsertingKeepsTheIndex) {
    Store s;
    const Store::Record a = line({{0, 0, 0}}), b = line({{1, 0, 0}}), c = line({{2, 0, 0}});
    for (const auto& r : {a, b, c}) s.append(Store::Lines, r);
    EXPECT_EQ(s.remove(Store::Lines, a.get()), 0) << "its own record, not the last";
    EXPECT_EQ(s.records(Store::Lines), (std::vector<Store::Record>{b, c}));
    EXPECT_EQ(s.remove(Store::Lines, a.get()), -1);
    s.insertAt(Store::Lines, 0, a);
    // Inserting a held record must do nothing, or one line would stand in the list twice.
    s.insertAt(Store::Lines, 0, a);  // held already: nothing
    EXPECT_EQ(s.records(Store::Lines), (std::vector<Store::Record>{a, b, c}));
    EXPECT_EQ(s.takeAt(Store::Lines, 1), b);
    // An index past the end gives a null record and leaves the list as it is.
    EXPECT_EQ(s.takeAt(Store::Lines, 5), nullptr);
    s.insertAt(Store::Lines, 99, b);  // clamped to the end
    EXPECT_EQ(s.records(Store::Lines), (std::vector<Store::Record>{a, c, b}));
    EXPECT_EQ(s.size(Store::EyelidBorder), 0u);
}

TEST(TeachingLineStore, AClearedRecordLivesWhileACommandHoldsIt) {
    Store s;
    std::weak_ptr<TeachingLine> watch;
    Store::Record held;
    {
        Store::Record r = line({{0, 0, 0}, {1, 1, 1}});
        // The weak pointer watches the record without owning it. Once the block ends, the only
        // owners are the list and `held`.
        watch = r;
        s.append(Store::EyelidBorder, r);
        held = r;  // what an undo command keeps
    }
    s.clear(Store::EyelidBorder);
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(held->pts.size(), 2u);
    s.append(Store::EyelidBorder, held);  // a redo after the tear-down
    // The list is now the sole owner, so the next clear must free the record.
    held.reset();
    EXPECT_FALSE(watch.expired()) << "the list holds it";
    s.clear(Store::EyelidBorder);
    EXPECT_TRUE(watch.expired()) << "nobody holds it any more";
}

// Distance is taken to the stored points, not to the segments between them. (5, 1, 0) is only 1
// away from the first line, but its nearest point is the root of 26, about 5.1, away, so nothing
// is chosen. The limit itself is excluded: 5 at x = 15 misses, 4.99 at x = 14.99 hits.
TEST(TeachingLineStore, TheNearestPointWithinTheLimitChoosesTheLine) {
    Store s;
    s.append(Store::Lines, line({{0, 0, 0}, {10, 0, 0}}));
    s.append(Store::Lines, line({{0, 3, 0}, {10, 3, 0}}));
    struct Case {
        glm::vec3 at;
        int expected;
    };
    const Case cases[] = {
        {{0, 1, 0}, 0}, {{0, 2, 0}, 1}, {{10, 1.4f, 0}, 0}, {{5, 1, 0}, -1}, {{20, 0, 0}, -1}, {{15, 0, 0}, -1},
        {{14.99f, 0, 0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s.nearestLine(Store::Lines, c.at, 5.0f), c.expected) << c.at.x << "," << c.at.y;
    EXPECT_EQ(s.nearestLine(Store::EyelidBorder, {0, 0, 0}, 5.0f), -1);
}

TEST(TeachingLineStore, FacesOfTheSurfaceListsAreRenumbered) {
    Store s;
    s.append(Store::Lines, line({{0, 0, 0}, {1, 0, 0}}));
    s.append(Store::EyelidBorder, line({{2, 0, 0}}));
    s.append(Store::SignName, line({{3, 0, 0}}));
    // The callback gets the old face and the point it belongs to, and its result replaces the id:
    // 7 * 10 + 1 = 71 for the point at x = 1.
    s.remapFaces([](int face, const glm::vec3& p) { return face * 10 + int(p.x); });
    EXPECT_EQ(s.records(Store::Lines)[0]->faceIds, (std::vector<int>{70, 71}));
    EXPECT_EQ(s.records(Store::EyelidBorder)[0]->faceIds, (std::vector<int>{72}));
    EXPECT_EQ(s.records(Store::SignName)[0]->faceIds, (std::vector<int>{7})) << "screen strokes keep theirs";
}

TEST(TeachingLineStore, AWaitEndsWithTheEraseStepOrAtItsLimit) {
    Store s;
    // Choosing a line alone starts no erase; only beginErase makes one pending.
    s.choose(3);
    EXPECT_TRUE(s.waitForErase(0ms)) << "nothing pending: no wait";
    s.beginErase();
    EXPECT_FALSE(s.waitForErase(20ms)) << "a chosen line without its step ends at the limit";
    std::atomic<bool> stepRan{false};
    std::thread step([&] {
        std::this_thread::sleep_for(30ms);  // the erase step comes while the save waits
        // Set before finishErase, so a wait that the step has ended must find it true.
        stepRan = true;
        s.finishErase(true);
    });
    // The limit is far above the 30 ms of the step, so a true result comes from finishErase and
    // not from the time running out. The checks up to join() are EXPECTs because leaving the test
    // with the thread still joinable would end the whole program.
    EXPECT_TRUE(s.waitForErase(60s));
    EXPECT_TRUE(stepRan.load());
    step.join();
    // A finished erase drops the choice and raises a done flag, which takeEraseDone reads and
    // resets in one call.
    EXPECT_EQ(s.chosen(), -1);
    EXPECT_TRUE(s.takeEraseDone());
    EXPECT_FALSE(s.takeEraseDone()) << "taken once";
    s.choose(2);
    s.beginErase();
    // This ends the pending state as well, but keeps the chosen line and leaves the done flag
    // down.
    s.finishErase(false);  // a refused push: no erase ran
    EXPECT_FALSE(s.erasePending());
    EXPECT_EQ(s.chosen(), 2);
    EXPECT_FALSE(s.eraseDone());
}

TEST(TeachingLineStore, StoredPointsOnFacesTheModelLacksAreDropped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.path() + "/scan.json";
    const std::unique_ptr<MeshOperationCls> mesh = meshfix::grid(4, 4);  // faces 1..32
    // Points are stored as triples of two barycentric coordinates and a face. The first line loses
    // face 999 and keeps 3 and 4; the second keeps only face 5, too few for a line; the third
    // loses both points.
    JsonDocumentCls::instance().setArray(path, "lines", QJsonDocument::fromJson(R"([
        {"color":"1,0,0,1","pts":"0.25,0.25,3,0.25,0.25,999,0.25,0.25,4","width":2},
        {"color":"0,1,0,1","pts":"0.25,0.25,5,0.25,0.25,-4","width":2},
        {"color":"0,0,1,1","pts":"0.25,0.25,500,0.25,0.25,600","width":2}
    ])").array());
    // The capture has to exist before the lines are read, or the messages about dropped points
    // would be missed.
    testsupport::LogCapture log;
    std::vector<TeachingLine*> lines;
    JsonEditforModel("lines", path, mesh.get()).readLines(lines);
    ASSERT_EQ(lines.size(), 1u) << "lines left with fewer than two points are skipped";
    EXPECT_EQ(lines[0]->faceIds, (std::vector<int>{3, 4}));
    EXPECT_EQ(lines[0]->pts.size(), 2u);
    EXPECT_EQ(lines[0]->baryPts.size(), 2u);
    EXPECT_GE(log.lines().filter("outside the model dropped").size(), 3);
    // readLines hands out raw pointers that the caller owns.
    for (TeachingLine* l : lines) delete l;
}
