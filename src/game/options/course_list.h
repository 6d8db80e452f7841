// The course files of the data with what each can hold (its start places and its lap length),
// listed at boot, and the course randomiser's pools drawn from them: the league and endurance
// events', the rally events' and the extended pool of any course of the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

struct CourseListEntry {
    uint64_t code = 0;
    std::string fileName;
    int32_t startPlaces = -1;  // 0..64; -1 not known
    float lapLength = 0.0f;    // metres; 0 not known
    bool inDatabase = false;
};

// Lists the course folder's files and fills the pools; nothing without the car and race database.
void course_list_build();
const std::vector<CourseListEntry>& course_list();
// Pool 0 the leagues and endurance, 1 the rally events, 2 extended: indices into the list.
const std::vector<int>& course_pool(int pool);
// The list's entry of a code; null when the list has none.
const CourseListEntry* course_list_find(uint64_t code);
// The pool of a race id: 0, 1, or -1 for none.
int course_pool_of_race(const char* raceId);
// Whether the randomiser is on and chooses the course of that race (the event pages hide it).
bool course_randomizer_covers_race(const char* raceId);

// The randomiser's engine for the whole run, seeded once from the system's random source.
std::mt19937& course_random_engine();
// An index in 0 .. count - 1, uniform over the engine's 32-bit draws (at least one draw).
uint32_t course_random_index(std::mt19937& engine, uint32_t count);
