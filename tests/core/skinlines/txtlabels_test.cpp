// Free text labels: matching by box position, the strings QML rebuilds and moves the label
// items from, and the anchors' window positions.
#include <QStringList>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <thread>

#include "core/measure/txtlabelfreelist.h"

namespace {
TxtLabelFree label(glm::vec3 anchor, glm::vec2 box, const QString& text) {
    TxtLabelFree l;
    l.ptBegin = anchor;
    l.ptEnd = box;
    l.text = text;
    return l;
}
}  // namespace

// The first position finds the label and the second becomes its new box position. With two labels
// on the same spot only the earlier one changes.
TEST(TxtLabels, MatchedByBoxPositionEarlierFirst) {
    TxtLabelFreeList list;
    list.append({1, 2, 3}, {10, 20});
    list.append({4, 5, 6}, {10, 20});  // same box position
    list.append({7, 8, 9}, {30, 40});
    EXPECT_TRUE(list.setText({10, 20}, {11, 21}, "a"));
    EXPECT_FALSE(list.setText({12, 20}, {0, 0}, "none"));
    std::vector<TxtLabelFree> c = list.copies();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].text, "a");
    EXPECT_EQ(c[0].ptEnd, glm::vec2(11, 21));
    EXPECT_EQ(c[1].text, "");
    EXPECT_EQ(c[1].ptEnd, glm::vec2(10, 20));

    // The first label was moved to (11, 21) above, so it no longer matches.
    EXPECT_TRUE(list.remove({10, 20}));  // now the second label
    EXPECT_FALSE(list.remove({10, 20}));
    c = list.copies();
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[0].ptBegin, glm::vec3(1, 2, 3));
    EXPECT_EQ(c[1].ptBegin, glm::vec3(7, 8, 9));
    list.clear();
    EXPECT_EQ(list.size(), 0u);
}

TEST(TxtLabels, StringsKeepTheirFields) {
    struct Case {
        QString text, encoded;
    };
    // The percent sign has to be encoded along with the separator. Otherwise a typed "%3B" would
    // look the same as an encoded semicolon.
    const Case cases[] = {
        {"", ""}, {"鼻尖", "鼻尖"}, {"a;b", "a%3Bb"}, {"50%", "50%25"}, {"%3B;", "%253B%3B"},
    };
    for (const Case& c : cases) EXPECT_EQ(TxtLabelFreeList::encodeText(c.text), c.encoded) << c.text.toStdString();

    const std::vector<TxtLabelFree> labels{label({0, 0, 0}, {12.5f, 7}, "x;y"), label({0, 0, 0}, {1.0f / 3.0f, 2}, "z")};
    const std::vector<glm::vec2> windows{{100, 200.25f}, {3, 4}};
    const QString rebuild = TxtLabelFreeList::rebuildString(labels, windows);
    // The fields of a label are window x, window y, box x, box y and the encoded text. Numbers
    // carry six significant digits, so 1/3 becomes 0.333333.
    EXPECT_EQ(rebuild, "100;200.25;12.5;7;x%3By;3;4;0.333333;2;z;");
    EXPECT_EQ(rebuild.split(';').size(), 11) << "five fields per label and the trailing empty part";
    EXPECT_EQ(TxtLabelFreeList::moveString(windows), "100;200.25;3;4;");
    EXPECT_EQ(TxtLabelFreeList::rebuildString({}, {}), "");
    EXPECT_EQ(TxtLabelFreeList::moveString({}), "");
    EXPECT_EQ(TxtLabelFreeList::rebuildString(labels, {}), "") << "one window position per label";
}

TEST(TxtLabels, WindowPositionOfAProjectedPoint) {
    // Orthographic camera over x, y in (-2, 2), view 800 x 400, model moved by (1, 0, 0).
    const glm::mat4 projView = glm::ortho(-2.0f, 2.0f, -2.0f, 2.0f, -10.0f, 10.0f);
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(1, 0, 0));
    // The model matrix moves x from 0 to 1, which is ndc 0.5, and (0.5 + 1) / 2 * 800 = 600.
    // Height 400 gives 300 in the same way, so y counts upwards from the bottom edge.
    const glm::vec2 w = TxtLabelFreeList::windowPosition({0, 1, 0}, model, projView, 800, 400);
    EXPECT_NEAR(w.x, 600.0f, 1e-3f);  // ndc x = 0.5
    EXPECT_NEAR(w.y, 300.0f, 1e-3f);  // ndc y = 0.5
    // Perspective: the division by w.
    const glm::mat4 persp = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 100.0f);
    // The point lies 2 in front of the camera, so w is 2 and x becomes 1 / 2, which maps to 75 of
    // 100.
    const glm::vec2 p = TxtLabelFreeList::windowPosition({1, 0, -2}, glm::mat4(1.0f), persp, 100, 100);
    EXPECT_NEAR(p.x, 75.0f, 1e-3f);  // ndc x = 1 / 2
    EXPECT_NEAR(p.y, 50.0f, 1e-3f);
}

// Each label is added with the same x in its anchor and its box, so a copy where they differ would
// have caught a half-written label.
TEST(TxtLabels, ChangedWhileRead) {
    // The GUI thread edits while the render thread copies at every frame.
    TxtLabelFreeList list;
    std::thread reader([&list] {
        for (int i = 0; i < 2000; ++i) {
            const std::vector<TxtLabelFree> c = list.copies();
            for (const TxtLabelFree& l : c) ASSERT_EQ(l.ptBegin.x, l.ptEnd.x);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        list.append(glm::vec3(float(i)), glm::vec2(float(i)));
        // A label is removed right after it was added, for i = 0, 3, ..., 1998. That is 667 times,
        // which leaves 1333.
        if (i % 3 == 0) list.remove(glm::vec2(float(i)));
    }
    reader.join();
    EXPECT_EQ(list.size(), 2000u - 667u);
}
