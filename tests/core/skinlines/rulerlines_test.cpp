// The ruler overlay's guide lines in their setting text.
#include <gtest/gtest.h>

#include "core/measure/rulerlines.h"

// Text is split at semicolons, and a part that isn't a number reads as 0. An odd count of parts
// gives nothing: ";" has two empty parts and reads as {0, 0}, while ";;" has three.
TEST(RulerLines, TextsReadAsPairsOrNothing) {
    struct Case {
        const char* text;
        std::vector<int> numbers;
    };
    const Case cases[] = {
        {"1;120;2;300", {1, 120, 2, 300}}, {"1;120;2", {}}, {";;", {}}, {"", {}},
        {"1;x;2;-5", {1, 0, 2, -5}},       {";", {0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(rulerlines::parse(c.text), c.numbers) << c.text;
    EXPECT_EQ(rulerlines::join({1, 120, 2, 300}), "1;120;2;300");
    EXPECT_EQ(rulerlines::join({}), "");
}

// The result is the index of the pair's first number, so the second line is 2, not 1. Only the
// second number of a pair is a position: at (118, 500) the distance to 120 is 2, which is below 3.
// At (210, 210) both lines are 90 away.
TEST(RulerLines, TheNearestLineIsFoundByEitherCoordinate) {
    struct Case {
        int x, y, d;
        int index;
    };
    const Case cases[] = {
        {118, 500, 3, 0}, {50, 298, 3, 2}, {50, 50, 3, -1}, {300, 10, 3, 2},  // the horizontal line by x
        {117, 500, 3, -1},                                                      // 3 is not within 3
        {210, 210, 100, 0},                                                     // a tie keeps the first pair
    };
    for (const Case& c : cases)
        EXPECT_EQ(rulerlines::nearest("1;120;2;300", c.x, c.y, c.d), c.index) << c.x << "," << c.y << "," << c.d;
    EXPECT_EQ(rulerlines::nearest(";;", 0, 0, 3), 0) << "an empty position reads as 0";
    EXPECT_EQ(rulerlines::nearest("", 0, 0, 3), -1);
    EXPECT_EQ(rulerlines::nearest("1;120;2", 121, 900, 3), 0) << "parity not checked";
}
