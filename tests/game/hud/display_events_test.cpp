// The display events through the race's queue: what each kind keeps of its fields, and which
// events a reader that names a car takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/gl/font_stand_in.h"
#include "game/hud/race_display_events.h"
#include "game/race/race_event_queue.h"

namespace {

// Posts the event and reads it back into a fresh object of its kind that reads any car.
template <class Event>
Event eventsRoundTrip(const Event& sent) {
    RaceEventQueue queue;
    sent.post(queue);
    Event got;
    EXPECT_EQ(got.peek(queue, 0), 1);
    return got;
}

}  // namespace

TEST(DisplayEvents, GapsKeepTheirSignAndAreClampedToTwentySevenBits) {
    const struct {
        int32_t sent, read;
    } cases[] = {{-120000, -120000}, {0, 0}, {83456, 83456}, {67108863, 67108863}, {67108864, 67108863},
                 {2000000000, 67108863}, {-67108863, -67108863}, {-2000000000, -67108863}};
    for (const auto& c : cases) {
        RaceDisplayTimeDiffEvent e;
        e.car = 3;
        e.value = c.sent;
        RaceDisplayTimeDiffEvent got = eventsRoundTrip(e);
        EXPECT_EQ(got.value, c.read) << c.sent;
        EXPECT_EQ(got.car, 3);
        RaceDisplayLapDiffEvent laps;
        laps.value = c.sent;
        EXPECT_EQ(eventsRoundTrip(laps).value, c.read) << c.sent;
    }
}

TEST(DisplayEvents, GeneralTimesKeepNoTimeThroughTheQueue) {
    const struct {
        int32_t set, stored, read;
    } cases[] = {{83456, 83456, 83456},          {0, 0, 0},
                 {134217726, 134217726, 134217726}, {134217727, 134217727, 359999999},
                 {-1, 134217727, 359999999},      {2000000000, 134217727, 359999999}};
    for (const auto& c : cases) {
        RaceDisplayGeneralTimeEvent e;
        e.car = 1;
        e.setTime(c.set);
        EXPECT_EQ(e.value, c.stored) << c.set;
        EXPECT_EQ(e.time(), c.read) << c.set;
        RaceDisplayGeneralTimeEvent got = eventsRoundTrip(e);
        EXPECT_EQ(got.time(), c.read) << c.set;
        EXPECT_EQ(got.car, 1);
    }
}

TEST(DisplayEvents, LapsCheckpointsSpeedsAndInformationAreClamped) {
    const struct {
        int32_t lap, lapRead;
    } laps[] = {{3, 3}, {999, 999}, {1000, 999}, {-5, 0}};
    for (const auto& c : laps) {
        RaceDisplayLapTimeEvent e;
        e.lap = c.lap;
        EXPECT_EQ(eventsRoundTrip(e).lap, c.lapRead) << c.lap;
        RaceDisplayCheckPointEvent p;
        p.lap = c.lap;
        p.checkpoint = 7;
        RaceDisplayCheckPointEvent got = eventsRoundTrip(p);
        EXPECT_EQ(got.lap, c.lapRead) << c.lap;
        EXPECT_EQ(got.checkpoint, 7);
    }
    RaceDisplayCheckPointEvent far;
    far.checkpoint = 20;
    EXPECT_EQ(eventsRoundTrip(far).checkpoint, 15);

    const struct {
        float speed, read;
    } speeds[] = {{1234.56f, 999.9f}, {-3.0f, 0.0f}, {123.45f, 123.4f}, {0.0f, 0.0f}};
    for (const auto& c : speeds) {
        RaceDisplaySpeedEvent e;
        e.speed = c.speed;
        EXPECT_FLOAT_EQ(eventsRoundTrip(e).speed, c.read) << c.speed;
    }

    RaceDisplayInformationEvent info;
    info.kind = 5;
    info.car = 40;  // sent as 31
    RaceDisplayInformationEvent got = eventsRoundTrip(info);
    EXPECT_EQ(got.kind, 5);
    EXPECT_EQ(got.car, 31);
}

TEST(DisplayEvents, AReaderOfOneCarSkipsOtherCarsEvents) {
    RaceEventQueue queue;
    RaceDisplayInformationEvent sent;
    sent.kind = 4;
    sent.car = 0;
    sent.post(queue);
    sent.car = 2;
    sent.kind = 5;
    sent.post(queue);

    RaceDisplayInformationEvent any;  // car -1: every car's
    ASSERT_EQ(any.peek(queue, 0), 1);
    EXPECT_EQ(any.car, 0);
    EXPECT_EQ(any.kind, 4);

    RaceDisplayInformationEvent second;
    second.car = 2;
    EXPECT_EQ(second.peek(queue, 0), 0);  // car 0's: not taken, the car kept
    EXPECT_EQ(second.car, 2);
    EXPECT_EQ(second.peek(queue, 1), 1);
    EXPECT_EQ(second.kind, 5);
    EXPECT_EQ(second.peek(queue, 2), 0);  // no third event
    EXPECT_EQ(queue.typeCount(kRaceEventInformation), 2);  // peeking removes nothing

    // Events live two frames.
    queue.tick();
    EXPECT_EQ(queue.typeCount(kRaceEventInformation), 2);
    queue.tick();
    EXPECT_EQ(queue.typeCount(kRaceEventInformation), 0);
}

TEST(ErrorView, TextsArePrintedAsTheyAreAndErrorEventsAreDiscarded) {
    ErrorEventView view;
    FontDictStandIn::clearRuns();
    view.draw(nullptr);
    EXPECT_EQ(FontDictStandIn::runCount(), 0);  // empty at the start

    const char* text = "bad %s %n %d file";
    ASSERT_TRUE(view.add(text, 2));
    EXPECT_FALSE(view.add("second", 2));  // one entry
    view.draw(nullptr);
    ASSERT_EQ(FontDictStandIn::runCount(), 1);
    EXPECT_STREQ(FontDictStandIn::run(0).text, text);
    EXPECT_EQ(FontDictStandIn::run(0).x, 100.0f);
    EXPECT_EQ(FontDictStandIn::run(0).y, 100.0f);
    view.tick();
    view.tick();
    FontDictStandIn::clearRuns();
    view.draw(nullptr);
    EXPECT_EQ(FontDictStandIn::runCount(), 0);
    EXPECT_TRUE(view.add("again", 1));

    RaceEventQueue queue;
    queue.post(kRaceEventErrorText, 1, 0);
    queue.post(kRaceEventInformation, 5, 0);
    queue.post(kRaceEventErrorText, 2, 0);
    discardErrorEvents(queue);
    EXPECT_EQ(queue.typeCount(kRaceEventErrorText), 0);
    EXPECT_EQ(queue.typeCount(kRaceEventInformation), 1);
}
