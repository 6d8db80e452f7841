// The display events through the race's queue: what each kind keeps of its fields, and which
// events a reader that names a car takes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/fonts/font_dict.h"
#include "hud_fixture.h"
#include "game/hud/objects/race_display_events.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/setup/race_event_queue.h"

namespace {

// Posts the event and reads it back into a fresh object of its kind that reads any car.
template <class Event>
Event eventsRoundTrip(const Event& sent) {
    // The queue is local, so the sent event is alone at index 0. A failed peek is reported but
    // doesn't stop the test, since a helper that returns a value can't use ASSERT; the caller then
    // compares default fields.
    RaceEventQueue queue;
    sent.post(queue);
    Event got;
    EXPECT_EQ(got.peek(queue, 0), 1);
    return got;
}

}  // namespace

// The limit is 2^26 - 1 = 67108863 on both sides. A larger gap stops there and doesn't wrap:
// 67108864 reads as 67108863, and -2000000000 as -67108863.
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
        // Lap gaps go through the same signed range as time gaps, so the table serves both kinds.
        RaceDisplayLapDiffEvent laps;
        laps.value = c.sent;
        EXPECT_EQ(eventsRoundTrip(laps).value, c.read) << c.sent;
    }
}

// The top 27-bit value, 134217727, stands for no time and reads back as 359999999. Negative and
// oversized times become that mark too, which leaves 134217726 as the longest real time.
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
        // Checked before posting: setTime itself does the clamping, so the event already holds the
        // stored form and the queue has only to carry it.
        EXPECT_EQ(e.value, c.stored) << c.set;
        EXPECT_EQ(e.time(), c.read) << c.set;
        RaceDisplayGeneralTimeEvent got = eventsRoundTrip(e);
        EXPECT_EQ(got.time(), c.read) << c.set;
        EXPECT_EQ(got.car, 1);
    }
}

// Out-of-range values stop at the nearest limit: laps at 0 and 999, checkpoints at 15, speeds at 0
// and 999.9. Speeds come back in whole tenths.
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

    // A car number too large is held at 31. Keeping only its low five bits would turn 40 into 8,
    // another car's number.
    RaceDisplayInformationEvent info;
    info.kind = 5;
    info.car = 40;  // sent as 31
    RaceDisplayInformationEvent got = eventsRoundTrip(info);
    EXPECT_EQ(got.kind, 5);
    EXPECT_EQ(got.car, 31);
}

// The index counts queued events, not matches: car 2's event stays at index 1 though index 0 is
// skipped. A result of 0 therefore means either another car's event or the end, and a reader can't
// take the first 0 as the end.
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
    // The car field is both filter and result. After this read it holds 0, so the object would
    // need -1 again before it could read any car's events.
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

// Each timing report of the conductor becomes one display event of its kind on the race's queue,
// read back as the display reads it: {car, lap}, {car, time}, {car, lap, checkpoint}, {car, speed
// in the display's unit}, {car, time gap}, {car, lap gap}, {car, information kind}.
TEST(DisplayEvents, TheConductorsReportsReachTheDisplayAsItsEvents) {
    // One common shape for what the kinds read back; fields a kind doesn't have stay 0, so the
    // loop can compare them without knowing the kind.
    struct Read {
        int32_t car, first, second;
        float speed;
    };
    // The a and b columns are the report's two values, and type is the queue's own number for the
    // event expected from that kind. The readers capture nothing, which lets them be stored as
    // plain function pointers.
    const struct {
        int kind, car, a, b, type;
        Read (*read)(RaceEventQueue& queue);
        Read expected;
    } cases[] = {
        {kDisplayLapTime, 2, 5, 0, kRaceEventLapTime,
         [](RaceEventQueue& q) {
             RaceDisplayLapTimeEvent e;
             // The result of peek is dropped in these readers; the loop has already asserted that
             // one event of the type is queued.
             e.peek(q, 0);
             return Read{e.car, e.lap, 0, 0.0f};
         },
         {2, 5, 0, 0.0f}},
        {kDisplayGeneralTime, 3, 83456, 0, kRaceEventGeneralTime,
         [](RaceEventQueue& q) {
             RaceDisplayGeneralTimeEvent e;
             e.peek(q, 0);
             return Read{e.car, e.time(), 0, 0.0f};
         },
         {3, 83456, 0, 0.0f}},
        {kDisplayCheckPoint, 1, 4, 2, kRaceEventCheckPoint,
         [](RaceEventQueue& q) {
             RaceDisplayCheckPointEvent e;
             e.peek(q, 0);
             return Read{e.car, e.lap, e.checkpoint, 0.0f};
         },
         {1, 4, 2, 0.0f}},
        {kDisplaySpeed, 0, 123456, 0, kRaceEventSpeed,  // 123.456 of the unit, shown in tenths
         [](RaceEventQueue& q) {
             // The report is in thousandths: 123456 is 123.456, and the tenths are cut, not
             // rounded, giving 123.4 where rounding would give 123.5.
             RaceDisplaySpeedEvent e;
             e.peek(q, 0);
             return Read{e.car, 0, 0, e.speed};
         },
         {0, 0, 0, 123.4f}},
        {kDisplayTimeDiff, 6, -1500, 0, kRaceEventTimeDiff,
         [](RaceEventQueue& q) {
             RaceDisplayTimeDiffEvent e;
             e.peek(q, 0);
             return Read{e.car, e.value, 0, 0.0f};
         },
         {6, -1500, 0, 0.0f}},
        {kDisplayLapDiff, 7, 2, 0, kRaceEventLapDiff,
         [](RaceEventQueue& q) {
             RaceDisplayLapDiffEvent e;
             e.peek(q, 0);
             return Read{e.car, e.value, 0, 0.0f};
         },
         {7, 2, 0, 0.0f}},
        {kDisplayInformation, 0, 3, 0, kRaceEventInformation,
         [](RaceEventQueue& q) {
             RaceDisplayInformationEvent e;
             e.peek(q, 0);
             return Read{e.car, e.kind, 0, 0.0f};
         },
         {0, 3, 0, 0.0f}},
    };
    for (const auto& c : cases) {
        RaceEventQueue queue;
        racePostDisplayEvent(queue, c.kind, c.car, c.a, c.b);
        // The total and the count by type together show that a report makes one event of its own
        // type and nothing beside it.
        EXPECT_EQ(queue.count(), 1) << "kind " << c.kind;
        ASSERT_EQ(queue.typeCount(c.type), 1) << "kind " << c.kind;
        const Read got = c.read(queue);
        EXPECT_EQ(got.car, c.expected.car) << "kind " << c.kind;
        EXPECT_EQ(got.first, c.expected.first) << "kind " << c.kind;
        EXPECT_EQ(got.second, c.expected.second) << "kind " << c.kind;
        EXPECT_NEAR(got.speed, c.expected.speed, 1e-4f) << "kind " << c.kind;
        // They live two frames, as the display's events do.
        queue.tick();
        queue.tick();
        EXPECT_EQ(queue.count(), 0) << "kind " << c.kind;
    }
    RaceEventQueue queue;
    // A kind just past the information kind is ignored and leaves the queue empty.
    racePostDisplayEvent(queue, kDisplayInformation + 1, 0, 1, 1);
    EXPECT_EQ(queue.count(), 0);
}

class ErrorView : public HudObjectTest {};

TEST_F(ErrorView, TextsArePrintedAsTheyAreAndErrorEventsAreDiscarded) {
    ErrorEventView view;
    clearRuns();
    view.draw(nullptr);
    EXPECT_EQ(int(runs().size()), 0);  // empty at the start

    // The percent signs show that the text is never used as a format: %s or %n would then reach
    // for arguments that don't exist.
    const char* text = "bad %s %n %d file";
    // The second argument is the entry's life in ticks. While it lives the view is full and add
    // gives false; after the two ticks below it draws nothing and takes a new text.
    ASSERT_TRUE(view.add(text, 2));
    EXPECT_FALSE(view.add("second", 2));  // one entry
    view.draw(nullptr);
    ASSERT_EQ(int(runs().size()), 1);
    EXPECT_STREQ(runs()[size_t(0)].text.c_str(), text);
    EXPECT_EQ(runs()[size_t(0)].x, 100.0f);
    EXPECT_EQ(runs()[size_t(0)].y, 100.0f);
    EXPECT_STREQ(runs()[size_t(0)].face.c_str(), "sw_12");
    // The colour bytes are 0.8 x 255 = 204 = 0xCC; the alpha, in the top byte, is 0.8 x 128 =
    // 102.4, cut to 102 = 0x66.
    EXPECT_EQ(runs()[size_t(0)].colour, 0x66CCCCCCu);  // 0.8 of full colour, alpha 0.8 x 128
    view.tick();
    view.tick();
    clearRuns();
    view.draw(nullptr);
    EXPECT_EQ(int(runs().size()), 0);
    EXPECT_TRUE(view.add("again", 1));

    RaceEventQueue queue;
    // The information event sits between two error events, so the discard has to remove on both
    // sides of it and leave it queued.
    queue.post(kRaceEventErrorText, 1, 0);
    queue.post(kRaceEventInformation, 5, 0);
    queue.post(kRaceEventErrorText, 2, 0);
    discardErrorEvents(queue);
    EXPECT_EQ(queue.typeCount(kRaceEventErrorText), 0);
    EXPECT_EQ(queue.typeCount(kRaceEventInformation), 1);
}
