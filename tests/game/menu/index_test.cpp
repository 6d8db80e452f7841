// Menu indices: clamping, wrapping and skipping.
#include <gtest/gtest.h>

#include "game/menu/framework/menu_index.h"

using namespace kzqx_menu;

namespace {

TEST(MenuIndexTest, WrapAndClamp) {
    SmartIndexT<int> i;
    i.setRange(0, 5);
    i.set(4);
    EXPECT_TRUE(i.move(1));
    EXPECT_EQ(i.value, 0);
    EXPECT_TRUE(i.wrapped);
    i.set(1);
    // 1 - 7 is -6, which wraps by steps of 5 to -1 and then 4: a move longer than the range still
    // lands inside it.
    i.move(-7);
    EXPECT_EQ(i.value, 4);
    i.set(2);
    i.move(1);
    EXPECT_EQ(i.value, 3);
    EXPECT_FALSE(i.wrapped);
    i.clamp = 1;
    i.set(3);
    // With clamp set, 3 + 3 stops at 4. The result tells whether the value changed, so the same
    // push at the end gives false.
    EXPECT_TRUE(i.move(3));
    EXPECT_EQ(i.value, 4);
    EXPECT_FALSE(i.move(1));
    i.setRange(2, 2);
    EXPECT_EQ(i.value, 2);
}

class OddsClosed : public SmartSkipIndex {
public:
    bool isSelectable(int i) const override { return closed[i] == 0; }
    int closed[8] = {};
};

TEST(MenuIndexTest, SkipIndexStepsOverClosedValues) {
    OddsClosed s;
    s.clamp = 1;
    s.setRange(0, 5);
    s.closed[2] = s.closed[3] = 1;
    s.set(1);
    EXPECT_TRUE(s.move(1));
    EXPECT_EQ(s.value, 4);
    s.closed[4] = 1;
    s.set(1);
    EXPECT_FALSE(s.move(1));
    EXPECT_EQ(s.value, 1);
    OddsClosed g;
    g.setRange(0, 8);
    g.closed[1] = g.closed[3] = 1;
    // get() counts the open values below the current one: 0, 2 and 4 lie under 5, so it gives 3.
    g.set(5);
    EXPECT_EQ(g.get(), 3);
}

}  // namespace
