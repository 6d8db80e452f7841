/*
 * Packs race display events into 32-bit values for the race's event queue, unpacks them again, and
 * keeps a short-lived list of error texts on screen. racePostDisplayEvent fills an event of the
 * wanted kind and posts its encoded value; a reader calls peek, which decodes into the same type.
 * The car sits in the low five bits throughout, so each encode and decode pair must change
 * together. ErrorEventView is separate: texts are added, aged by tick and drawn until their frames
 * run out.
 */
#include "game/hud/objects/race_display_events.h"

#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/setup/race_event_queue.h"
#include "game/services/flow_services.h"

namespace {

int32_t clampInt(int32_t v, int32_t low, int32_t high) { return v < low ? low : v > high ? high : v; }

// Clamped to fit five bits; a negative car is therefore posted as car 0.
uint32_t carBits(int32_t car) { return uint32_t(clampInt(car, 0, 31)); }

constexpr int32_t kDiffLimit = 67108863;
constexpr int32_t kGeneralTimeLimit = 134217727;  // hexadecimal 7FFFFFF: no time

}  // namespace

void RaceDisplayEventBase::post(RaceEventQueue& queue) const { queue.post(type(), intptr_t(encode()), 2); }

// The car field is the filter on entry: negative accepts any car, otherwise only a matching event
// counts. After a match with a negative car the field holds the event's car, so it must be made
// negative again before the next open search. A mismatch restores the car, but the other fields
// already hold the rejected event's values.
int RaceDisplayEventBase::peek(const RaceEventQueue& queue, int n) {
    intptr_t value = 0;
    if (!queue.peek(type(), &value, n)) return 0;
    const int32_t wanted = car;
    decode(uint32_t(value));
    if (wanted >= 0 && car != wanted) {
        car = wanted;
        return 0;
    }
    return 1;
}

uint32_t RaceDisplayDiffEvent::encode() const {
    return carBits(car) | uint32_t(clampInt(value, -kDiffLimit, kDiffLimit)) << 5;
}

void RaceDisplayDiffEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    // The signed shift brings the sign back: car 3 with value -2 is packed as -61, and -61 >> 5 is
    // -2 again.
    value = int32_t(v) >> 5;
}

void RaceDisplayDiffEvent::setTime(int32_t milliseconds) {
    value = milliseconds >= 0 && milliseconds < kGeneralTimeLimit ? milliseconds : kGeneralTimeLimit;
}

int32_t RaceDisplayDiffEvent::time() const {
    // The display's own no-time number does not fit in 27 bits, so a smaller mark travels in the
    // event and is turned back here; hudFormatTime then shows the blank pattern.
    return value >= 0 && value < kGeneralTimeLimit ? value : 359999999;
}

uint32_t RaceDisplayGeneralTimeEvent::encode() const {
    // Never negative, so all 27 bits above the car hold the time and the no-time mark fits
    // exactly.
    return carBits(car) | uint32_t(clampInt(value, 0, kGeneralTimeLimit)) << 5;
}

void RaceDisplayGeneralTimeEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    value = int32_t(v >> 5);
}

// The lap starts at bit 8, leaving bits 5 to 7 zero; 999 fits the ten bits that decode reads.
uint32_t RaceDisplayLapTimeEvent::encode() const { return carBits(car) | uint32_t(clampInt(lap, 0, 999)) << 8; }

void RaceDisplayLapTimeEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    lap = int32_t((v >> 8) & 0x3FF);
}

uint32_t RaceDisplayCheckPointEvent::encode() const {
    // Car 2, check point 3 and lap 10 pack to 2 + 96 + 5120 = 5218.
    return carBits(car) | uint32_t(clampInt(checkpoint, 0, 15)) << 5 | uint32_t(clampInt(lap, 0, 999)) << 9;
}

void RaceDisplayCheckPointEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    checkpoint = int32_t((v >> 5) & 15);
    lap = int32_t((v >> 9) & 0x3FF);
}

uint32_t RaceDisplaySpeedEvent::encode() const {
    // Tenths of the unit; a speed that is no number counts as none.
    const float tenths = speed * 10.0f;
    int32_t n = 0;
    // The limits are tested before the conversion, since turning a float too large for an integer
    // is undefined. Tenths are cut, not rounded: 123.45 is read back as about 123.4.
    if (tenths >= 9999.0f) {
        n = 9999;
    } else if (tenths > 0.0f) {
        n = int32_t(tenths);
    }
    return carBits(car) | uint32_t(n) << 5;
}

void RaceDisplaySpeedEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    speed = float((v >> 5) & 0x3FFF) * 0.1f;
}

// The kind is masked, not clamped, so 16 would wrap to 0.
uint32_t RaceDisplayInformationEvent::encode() const { return carBits(car) | (uint32_t(kind) & 15) << 5; }

void RaceDisplayInformationEvent::decode(uint32_t v) {
    car = int32_t(v & 31);
    kind = int32_t((v >> 5) & 15);
}

namespace {

template <class Event, class Fill>
void postEvent(RaceEventQueue& queue, int car, Fill fill) {
    Event event;
    fill(event);
    event.car = car;
    event.post(queue);
}

}  // namespace

// What a and b mean depends on the kind, and only the check point uses b. Speed arrives in
// thousandths, so 123450 means 123.45. An unknown kind posts nothing.
void racePostDisplayEvent(RaceEventQueue& queue, int kind, int car, int a, int b) {
    switch (kind) {
    case kDisplayLapTime: return postEvent<RaceDisplayLapTimeEvent>(queue, car, [&](auto& e) { e.lap = a; });
    case kDisplayGeneralTime: return postEvent<RaceDisplayGeneralTimeEvent>(queue, car, [&](auto& e) { e.setTime(a); });
    case kDisplayCheckPoint:
        return postEvent<RaceDisplayCheckPointEvent>(queue, car, [&](auto& e) {
            e.lap = a;
            e.checkpoint = b;
        });
    case kDisplaySpeed: return postEvent<RaceDisplaySpeedEvent>(queue, car, [&](auto& e) { e.speed = float(a) / 1000.0f; });
    case kDisplayTimeDiff: return postEvent<RaceDisplayTimeDiffEvent>(queue, car, [&](auto& e) { e.value = a; });
    case kDisplayLapDiff: return postEvent<RaceDisplayLapDiffEvent>(queue, car, [&](auto& e) { e.value = a; });
    case kDisplayInformation: return postEvent<RaceDisplayInformationEvent>(queue, car, [&](auto& e) { e.kind = a; });
    default: return;
    }
}

ErrorEventView::ErrorEventView() { reset(); }

// Entries form two lists linked by index, used and free, each ended by -1. At reset all of them
// are chained in the free list.
void ErrorEventView::reset() {
    for (Entry& e : entries) e = Entry{-1, 0, nullptr};
    for (int i = 0; i + 1 < kEntries; ++i) entries[i].next = int16_t(i + 1);
    used = -1;
    free = 0;
}

// Returns false when no entry is free. Only the pointer is kept, so the text must outlive its time
// on screen. New entries go to the head of the used list.
bool ErrorEventView::add(const char* text, int frames) {
    if (free < 0 || !text) return false;
    Entry& e = entries[free];
    const int taken = free;
    free = e.next;
    e.text = text;
    e.framesLeft = int16_t(clampInt(frames, 1, 32767));
    e.next = int16_t(used);
    used = taken;
    return true;
}

void ErrorEventView::tick() {
    // Points at the link of the last entry kept, or is null while the head itself may still go.
    int16_t* link = nullptr;
    for (int i = used; i >= 0;) {
        Entry& e = entries[i];
        // Read first, because an expired entry's link is rewritten to join the free list.
        const int next = e.next;
        if (--e.framesLeft <= 0) {
            if (link) {
                *link = int16_t(next);
            } else {
                used = next;
            }
            e.text = nullptr;
            e.next = int16_t(free);
            free = i;
        } else {
            link = &e.next;
        }
        i = next;
    }
}

void ErrorEventView::draw(FrameBuffer* frame) {
    if (frame) frame->drawInto();
    rvgEnable(5);
    rvgEnable(8);
    FontDict::setFace("sw_12");
    FontDict::setColor(rvgPackColor(0.8f, 0.8f, 0.8f, 0.8f, 255.0f));
    // The newest text stands at the top and each older one 18 lower, so lines move as texts come
    // and go.
    int lineY = textY;
    for (int i = used; i >= 0; i = entries[i].next) {
        FontDict::locatef(float(textX), float(lineY));
        // A text from the race is shown, never obeyed as a format.
        FontDict::printf("%s", entries[i].text);
        lineY += 18;
    }
}

void discardErrorEvents(RaceEventQueue& queue) {
    // No place is given for the value, so waiting texts are dropped unseen until the queue reports
    // none left.
    while (queue.take(kRaceEventErrorText, nullptr, 1)) {
    }
}
