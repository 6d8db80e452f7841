// What the conductor and the race rules tell the head-up display: laps, checkpoints, gaps,
// speeds and race information, each packed into one 32-bit race event (two frames to live).
// The display peeks them each tick; the race kind removes them after the tick. And the race's
// list of error texts, drawn at the top left of the picture.
#pragma once

#include <cstdint>

class RaceEventQueue;
struct FrameBuffer;

enum RaceDisplayEventType : int {
    kRaceEventLapTime = 11,
    kRaceEventCheckPoint = 12,
    kRaceEventGeneralTime = 14,
    kRaceEventTimeDiff = 15,
    kRaceEventLapDiff = 16,
    kRaceEventSpeed = 17,
    kRaceEventInformation = 18,
    kRaceEventErrorText = 23,
};

class RaceDisplayEventBase {
public:
    virtual ~RaceDisplayEventBase() = default;
    virtual int type() const = 0;
    virtual uint32_t encode() const = 0;
    virtual void decode(uint32_t value) = 0;

    // Posts the event for two frames.
    void post(RaceEventQueue& queue) const;
    // Reads the n-th held event of the type without removing it: 0 when there is none, or when
    // this object names a car (car >= 0) and the event is another car's (car is then kept).
    int peek(const RaceEventQueue& queue, int n);

    int32_t car = -1;  // -1: any car
};

class RaceDisplayDiffEvent : public RaceDisplayEventBase {
public:
    uint32_t encode() const override;
    void decode(uint32_t value) override;
    // A general time: 0..134217726 ms, anything else is kept as 134217727 and reads as no time.
    void setTime(int32_t milliseconds);
    int32_t time() const;

    int32_t value = 0;
};

class RaceDisplayGeneralTimeEvent : public RaceDisplayDiffEvent {
public:
    int type() const override { return kRaceEventGeneralTime; }
    // The time is never negative: it keeps every bit above the car for itself, so that the
    // "no time" mark survives the trip through the queue.
    uint32_t encode() const override;
    void decode(uint32_t value) override;
};

class RaceDisplayTimeDiffEvent : public RaceDisplayDiffEvent {
public:
    int type() const override { return kRaceEventTimeDiff; }
};

class RaceDisplayLapDiffEvent : public RaceDisplayDiffEvent {
public:
    int type() const override { return kRaceEventLapDiff; }
};

class RaceDisplayLapTimeEvent : public RaceDisplayEventBase {
public:
    int type() const override { return kRaceEventLapTime; }
    uint32_t encode() const override;
    void decode(uint32_t value) override;

    int32_t lap = 0;
};

class RaceDisplayCheckPointEvent : public RaceDisplayLapTimeEvent {
public:
    int type() const override { return kRaceEventCheckPoint; }
    uint32_t encode() const override;
    void decode(uint32_t value) override;

    int32_t checkpoint = 0;
};

class RaceDisplaySpeedEvent : public RaceDisplayEventBase {
public:
    int type() const override { return kRaceEventSpeed; }
    uint32_t encode() const override;
    void decode(uint32_t value) override;

    float speed = 0.0f;  // in the display's speed unit
};

class RaceDisplayInformationEvent : public RaceDisplayEventBase {
public:
    int type() const override { return kRaceEventInformation; }
    uint32_t encode() const override;
    void decode(uint32_t value) override;

    int32_t kind = 0;  // 1..7
};

// The conductor's display event of a kind (RaceDisplayEventKind: lap, general time, checkpoint,
// speed in thousandths of the display's unit, time gap, lap gap, information) for a car, posted on
// the race's queue as the display's event of that kind. An unknown kind posts nothing.
void racePostDisplayEvent(RaceEventQueue& queue, int kind, int car, int a, int b);

// The race's error texts: one entry, drawn at (x, y) and down by 18 a line.
class ErrorEventView {
public:
    struct Entry {
        int16_t next;
        int16_t framesLeft;
        const char* text;
    };

    ErrorEventView();
    virtual ~ErrorEventView() = default;

    // At the race's start: nothing shown, every entry free.
    void reset();
    // Shows a text (kept by pointer) for a number of frames; false when no entry is free.
    bool add(const char* text, int frames);
    // One frame: texts whose time ran out are freed.
    void tick();
    // The texts are printed as they are, never as formats.
    void draw(FrameBuffer* frame);

    static constexpr int kEntries = 1;
    Entry entries[kEntries];
    int32_t used = -1;
    int32_t free = 0;
    int32_t textX = 100, textY = 100;
};

// Removes every held error-text event (each carries a pointer to its text).
void discardErrorEvents(RaceEventQueue& queue);
