#include <QLocalServer>
#include <QUuid>
#include <gtest/gtest.h>

#include "main/singleinstance.h"

namespace {
QString uniqueName() { return "orvex-test-" + QUuid::createUuid().toString(QUuid::WithoutBraces); }
}

TEST(SingleInstance, FirstListensSecondSeesIt) {
    const QString name = uniqueName();
    SingleInstance first(name);
    EXPECT_FALSE(first.hasPrevious(2000));
    ASSERT_TRUE(first.listen());
    SingleInstance second(name);
    EXPECT_TRUE(second.hasPrevious(2000));
    EXPECT_FALSE(second.listen());  // the running instance keeps its name
}

TEST(SingleInstance, StartsAgainAfterTheFirstEnded) {
    const QString name = uniqueName();
    {
        SingleInstance first(name);
        ASSERT_TRUE(first.listen());
    }
    SingleInstance again(name);
    EXPECT_FALSE(again.hasPrevious(2000));
    EXPECT_TRUE(again.listen());
}
