// The race event queue: oldest first per type, ageing, and the full queue giving way to events
// of low types.
#include <gtest/gtest.h>

#include "game/race/setup/race_event_queue.h"

namespace {

TEST(RaceEventQueueTest, TakesAndPeeksOldestFirstPerType) {
    RaceEventQueue q;
    intptr_t out = 77;
    EXPECT_EQ(q.take(5, &out, 1), 0);
    EXPECT_EQ(out, 77);  // untouched
    q.post(5, 1, 0);
    q.post(20, 27, 0);
    q.post(5, 2, 0);
    EXPECT_EQ(q.peek(5, &out, 0), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(q.peek(5, &out, 1), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(q.peek(5, &out, 2), 0);
    EXPECT_EQ(q.take(5, &out, 0), 1);  // without removal the same event stays first
    EXPECT_EQ(q.take(5, &out, 1), 1);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(q.take(5, &out, 1), 1);
    EXPECT_EQ(out, 2);
    EXPECT_EQ(q.take(5, nullptr, 1), 0);
    EXPECT_EQ(q.count(), 1);
    EXPECT_EQ(q.typeCount(20), 1);
}

TEST(RaceEventQueueTest, EventsAgeOutAfterTheirFrames) {
    RaceEventQueue q;
    q.post(11, 100, 2);
    q.post(1, 0, 0);
    q.post(11, 101, 1);
    q.tick();
    EXPECT_EQ(q.count(), 2);  // the one-frame event went, the two-frame one lives
    EXPECT_EQ(q.typeCount(11), 1);
    q.tick();
    EXPECT_EQ(q.count(), 1);
    EXPECT_EQ(q.typeCount(11), 0);
    for (int i = 0; i < 50; ++i) q.tick();
    EXPECT_EQ(q.typeCount(1), 1);  // never ages
}

TEST(RaceEventQueueTest, FullQueueGivesWayOnlyToTypesNotAboveItsHighest) {
    RaceEventQueue q;
    for (int i = 0; i < RaceEventQueue::kCapacity; ++i) q.post(i % 2 ? 20 : 3, i, 0);
    ASSERT_EQ(q.count(), 256);
    EXPECT_EQ(q.post(21, 999, 0), 256);
    EXPECT_EQ(q.typeCount(21), 0);
    EXPECT_EQ(q.at(1).value, 1);  // nothing moved

    EXPECT_EQ(q.post(5, 555, 0), 256);
    EXPECT_EQ(q.typeCount(20), 127);
    EXPECT_EQ(q.typeCount(5), 1);
    EXPECT_EQ(q.at(255).type, 5);
    EXPECT_EQ(q.at(255).value, 555);
    intptr_t out = 0;
    ASSERT_EQ(q.take(20, &out, 0), 1);
    EXPECT_EQ(out, 3);  // the oldest type-20 event (value 1) was the one sacrificed

    EXPECT_EQ(q.post(20, 7, 0), 256);  // the same type as the highest: still gives way
    EXPECT_EQ(q.typeCount(20), 127);
    EXPECT_EQ(q.at(255).value, 7);
}

TEST(RaceEventQueueTest, UnknownTypesAreRefused) {
    RaceEventQueue q;
    EXPECT_EQ(q.post(25, 0, 0), 0);
    EXPECT_EQ(q.post(-1, 0, 0), 0);
    EXPECT_EQ(q.take(25, nullptr, 1), 0);
}

}  // namespace
