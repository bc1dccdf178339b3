// End to end: the landmark-plane button of the "Eye" simulation panel on the installed
// program with its example head. Pressed, it shows the eight eye key points as the panel's
// marks in the key-point style with the plane view; pressed again, the view closes.
// Screenshot: build/test-artifacts/landmark-planes.png.
#include <gtest/gtest.h>

#include "support/pagecontrols.h"
#include "support/programdriver.h"
#include "support/testsupport.h"

using namespace programdriver;
using toolframe::categoryButton;
using toolframe::toolButton;

using LandmarkPlanes = ExampleModelTest;

TEST_F(LandmarkPlanes, EyeKeyPointsShownAsMarksAndTheViewCloses) {
    Screen& screen = *screen_;
    Program& program = *program_;
    const int c = toolCategories(program).indexOf(QString::fromUtf8("模拟整形"));
    ASSERT_GE(c, 0);
    const QStringList tools = openToolList(screen, program, categoryButton(c), QString::fromUtf8("模拟整形"));
    const int eye = int(tools.indexOf("2-2"));
    ASSERT_GE(eye, 0) << tools.join(' ').toStdString();
    ASSERT_TRUE(clickUntil(screen, program, toolButton(eye), "tool panel opened: 2-2")) << program.tail().toStdString();

    int from = 0;
    ASSERT_TRUE(clickControlUntil(screen, program, "landmarkPlaneButton", "landmark planes: true", 12000, 5, &from));
    EXPECT_TRUE(program.waitForLine("initLDKeyPts: key points", from)) << program.tail().toStdString();
    // The eight key points of the planes, drawn as the panel's marks in the key-point style.
    EXPECT_TRUE(program.waitForLine("activeMark 0: 8 marks as key points", from)) << program.tail().toStdString();
    EXPECT_TRUE(program.waitForSettled(from));
    screen.screenshot("landmark-planes.png");

    ASSERT_TRUE(clickControlUntil(screen, program, "landmarkPlaneButton", "landmark planes: false", 12000, 5, &from));
    EXPECT_TRUE(program.waitForSettled(from));
    EXPECT_TRUE(program.running());
}
