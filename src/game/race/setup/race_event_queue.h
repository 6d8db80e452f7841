// The race's one channel between its parts: small typed events, oldest first per type. A full
// queue gives way to events of low types, so the race's own start, end and countdown events
// are never lost to display events.
#pragma once

#include <cstdint>

struct RaceEvent {
    int16_t type;
    int16_t framesToLive;  // 0: held until taken
    intptr_t value;        // a car index, music source, text or display object, by type
};

class RaceEventQueue {
public:
    static constexpr int kCapacity = 256;
    static constexpr int kTypes = 25;

    RaceEventQueue() { clear(); }
    virtual ~RaceEventQueue() = default;

    void clear();
    int post(int type, intptr_t value, int framesToLive);
    int take(int type, intptr_t* out, int remove);
    int peek(int type, intptr_t* out, int n) const;
    void remove(int position);
    void tick();

    int count() const { return count_; }
    int typeCount(int type) const { return validType(type) ? typeCounts_[type] : 0; }
    const RaceEvent& at(int position) const { return events_[position]; }

private:
    static bool validType(int type) { return type >= 0 && type < kTypes; }

    RaceEvent events_[kCapacity];
    uint8_t typeCounts_[kTypes];
    int32_t count_;
};
