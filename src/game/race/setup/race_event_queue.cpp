/*
 * Keeps up to 256 events in one array in arrival order, so the first match of a type is that
 * type's oldest. post appends, take and peek search from the front, and tick ages the events once
 * a call. Adding and removing also update a count per type, which lets take and peek answer a miss
 * without a search.
 */
#include "game/race/setup/race_event_queue.h"

#include "base/stdlib/game_printf.h"
#include "kernel/kernel.h"

void RaceEventQueue::clear() {
    count_ = 0;
    for (uint8_t& n : typeCounts_) n = 0;
}

int RaceEventQueue::post(int type, intptr_t value, int framesToLive) {
    // A type outside the table would break the per-type counts that take and peek rely on.
    if (!validType(type)) {
        gamePrintf("PC: race event of unknown type %d dropped\n", type);
        return count_;
    }
    // A full queue drops the oldest event of its highest type number, or the new event if its type
    // is higher still. With 20 the highest held, a post of 22 is lost, while a post of 20 or 3
    // evicts the oldest 20.
    if (count_ == kCapacity) {
        int highest = -1, position = 0;
        for (int i = 0; i < count_; ++i) {
            if (events_[i].type > highest) {
                highest = events_[i].type;
                position = i;
            }
        }
        if (highest < type) return count_;
        remove(position);
    }
    ++typeCounts_[type];
    events_[count_] = RaceEvent{static_cast<int16_t>(type), static_cast<int16_t>(framesToLive), value};
    return ++count_;
}

int RaceEventQueue::take(int type, intptr_t* out, int remove_) {
    if (!validType(type) || typeCounts_[type] == 0) return 0;
    for (int i = 0; i < count_; ++i) {
        if (events_[i].type != type) continue;
        if (out) *out = events_[i].value;
        if (remove_) remove(i);
        return 1;
    }
    return 0;
}

// n counts from 0 within the type, oldest first.
int RaceEventQueue::peek(int type, intptr_t* out, int n) const {
    if (!validType(type) || n < 0 || n >= typeCounts_[type]) return 0;
    int seen = 0;
    for (int i = 0; i < count_; ++i) {
        if (events_[i].type != type) continue;
        if (seen++ == n) {
            if (out) *out = events_[i].value;
            return 1;
        }
    }
    return 0;
}

void RaceEventQueue::remove(int position) {
    if (position < 0 || position >= count_) return;
    // Interrupt-level readers must never see a half-shifted queue.
    const int wasOn = kernel_interrupts_off();
    --typeCounts_[events_[position].type];
    --count_;
    for (int i = position; i < count_; ++i) events_[i] = events_[i + 1];
    if (wasOn) kernel_interrupts_on();
}

void RaceEventQueue::tick() {
    const int wasOn = kernel_interrupts_off();
    for (int i = 0; i < count_;) {
        // A lifetime of 1 ends at the next tick; 0 is never counted down.
        if (events_[i].framesToLive != 0 && --events_[i].framesToLive == 0) {
            --typeCounts_[events_[i].type];
            --count_;
            for (int j = i; j < count_; ++j) events_[j] = events_[j + 1];
            continue;  // the same position now holds the next event
        }
        ++i;
    }
    if (wasOn) kernel_interrupts_on();
}
