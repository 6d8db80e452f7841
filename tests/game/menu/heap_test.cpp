// The menu heaps' rules: levels, overflow to the game heap, what a pop frees.
#include <gtest/gtest.h>

#include <vector>

#include "game/menu/framework/menu_heap.h"

namespace {

class MenuHeapTest : public testing::Test {
public:
    void TearDown() override {
        while (menu_heap_top() >= 0) menu_heap_pop();
    }
    std::vector<uint8_t> blocks[5] = {std::vector<uint8_t>(4096), std::vector<uint8_t>(4096),
                                      std::vector<uint8_t>(4096), std::vector<uint8_t>(4096),
                                      std::vector<uint8_t>(4096)};
    bool inBlock(const void* p, int i) {
        auto* b = static_cast<const uint8_t*>(p);
        return b >= blocks[i].data() && b < blocks[i].data() + blocks[i].size();
    }
};

TEST_F(MenuHeapTest, BlocksComeFromTheTopHeapAndOverflowToTheGameHeap) {
    menu_heap_push(blocks[0].data(), 4096);
    void* small = menu_heap_alloc(256, 16);
    EXPECT_TRUE(inBlock(small, 0));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % 16, 0u);
    int listed = menu_heap_overflow_count();
    void* big = menu_heap_alloc(8192, 16);  // more than the heap holds
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(inBlock(big, 0));
    EXPECT_EQ(menu_heap_overflow_count(), listed + 1);
    menu_heap_free(big);
    EXPECT_EQ(menu_heap_overflow_count(), listed);
    menu_heap_free(small);
}

TEST_F(MenuHeapTest, APopFreesItsLevelsOverflowOnly) {
    menu_heap_push(blocks[0].data(), 4096);
    int listed = menu_heap_overflow_count();
    void* lower = menu_heap_alloc(8192, 16);
    menu_heap_push(blocks[1].data(), 4096);
    void* upper = menu_heap_alloc(8192, 16);
    ASSERT_NE(lower, nullptr);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(menu_heap_overflow_count(), listed + 2);
    menu_heap_pop();
    EXPECT_EQ(menu_heap_overflow_count(), listed + 1);
    menu_heap_free(lower);
    EXPECT_EQ(menu_heap_overflow_count(), listed);
}

TEST_F(MenuHeapTest, FreeingALowerLevelsBlockFindsItsHeap) {
    menu_heap_push(blocks[0].data(), 4096);
    void* a = menu_heap_alloc(1024, 16);
    void* b = menu_heap_alloc(1024, 16);
    menu_heap_push(blocks[1].data(), 4096);
    menu_heap_free(a);
    // The space a held is free again in the lower heap: after popping the upper level, a block
    // of that size fits there.
    menu_heap_pop();
    void* again = menu_heap_alloc(1024, 16);
    EXPECT_TRUE(inBlock(again, 0));
    menu_heap_free(again);
    menu_heap_free(b);
}

TEST_F(MenuHeapTest, AFifthPushOverflowsAndItsPopOnlyLowersTheTop) {
    for (int i = 0; i < 4; ++i) menu_heap_push(blocks[i].data(), 4096);
    menu_heap_push(blocks[4].data(), 4096);
    EXPECT_EQ(menu_heap_top(), 4);
    int listed = menu_heap_overflow_count();
    void* p = menu_heap_alloc(64, 16);
    EXPECT_FALSE(inBlock(p, 4));
    EXPECT_EQ(menu_heap_overflow_count(), listed + 1);
    menu_heap_pop();  // frees the level-4 block with it
    EXPECT_EQ(menu_heap_top(), 3);
    EXPECT_EQ(menu_heap_overflow_count(), listed);
}

TEST_F(MenuHeapTest, EdgeCases) {
    menu_heap_pop();  // nothing pushed: logged, nothing changes
    EXPECT_EQ(menu_heap_top(), -1);
    menu_heap_push(nullptr, 0x1000);  // no block: the level exists, every request overflows
    EXPECT_EQ(menu_heap_top(), 0);
    int listed = menu_heap_overflow_count();
    void* p = menu_heap_alloc(32, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(menu_heap_overflow_count(), listed + 1);
    int unknown = 0;
    menu_heap_free(&unknown);  // known to no heap and no list: left alone
    menu_heap_free(nullptr);
    EXPECT_EQ(menu_heap_overflow_count(), listed + 1);
    menu_heap_pop();
    EXPECT_EQ(menu_heap_overflow_count(), listed);
}

}  // namespace
