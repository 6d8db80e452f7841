// Which race the attract demo shows next: the product configuration's demo list in order, each
// entry shown only once the player's progress allows it, then the first entry from there whose
// race is run on a course of the same kind (tarmac, wet, dirt) as the entry's own course.
#pragma once

#include <cstdint>
#include <vector>

struct AttractDemoEntry {
    const char* race = nullptr;
    const char* course = nullptr;
    const char* shopCar = nullptr;  // none: every car a computer opponent of the race
    int32_t shopCarPosition = 0;
    int32_t requirement = 0;  // 0 always, 1 once licence S is cleared
};

struct AttractDemoChoice {
    int entry = -1;  // the entry whose race is run
    int shown = -1;  // the entry the index stepped to (its course is raced unless entry is the last)
};

// Steps demoIndex (kept from one demo to the next, -1 before the first) to the next entry that
// may be shown and finds the entry to run from there. courseKind answers a course's kind and
// raceCourseKind the kind of a race's own course (-1 when the race is unknown). No entry that may
// be shown gives entry -1 and leaves the index as it was.
AttractDemoChoice attractDemoChoose(const std::vector<AttractDemoEntry>& entries, int32_t& demoIndex, bool licenceS,
                                    int (*courseKind)(const char* course), int (*raceCourseKind)(const char* race));

// The index kept between demos (the game's, -1 at start-up).
int32_t& attractDemoIndex();
