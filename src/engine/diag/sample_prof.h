// The sampling profiler of the renderer's threads: with KZ8PC_SAMPLE=N every registered thread
// ("game (recording)", "executor", "D3D", "submit", each "submit worker") is stopped about once a
// millisecond by a profiler thread, its instruction and stack pointers read, and every N seconds
// each thread's hottest functions (with their hottest lines and callers) and, for samples outside
// the program, the program's calls that led there, are logged as "sample prof:" lines.
// This header holds the portable half: the counts of one thread, the return-address test and the
// report; sample_prof_win.cpp samples the threads and names addresses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

constexpr int kSampleThreads = 8;

struct SampleOutside {
    uint64_t address = 0;
    uint64_t returns[3] = {};
    uint64_t count = 0;
};

// One sampled thread's counts over an interval.
struct SampleCounts {
    std::map<uint64_t, uint64_t> by_address;
    std::map<uint64_t, SampleOutside> outside;  // by stack key
    std::map<std::pair<uint64_t, uint64_t>, uint64_t> callers;  // (return address, address)
    uint64_t samples = 0;
};

// Names addresses for the report: the function's name (inside the image: the symbol or "?";
// outside: "[module!symbol]" or "[module]") and its source line ("file:line" or empty).
struct SampleNames {
    std::string (*symbol)(uint64_t address, bool inside, void* context);
    std::string (*line)(uint64_t address, void* context);
    void* context;
};

// KZ8PC_SAMPLE as the report interval in seconds; 0 when off.
int sample_prof_interval(const char* value);

// Whether `value` lies in [image start + 8, image end) right after a call instruction; `before`
// holds the 6 bytes before it (before[5] the byte just before).
bool sample_prof_is_return_address(uint64_t value, uint64_t image_start, uint64_t image_end,
                                   const uint8_t before[6]);

// The key of an outside stack: the address and up to three return addresses (0 where none).
uint64_t sample_prof_stack_key(uint64_t address, const uint64_t returns[3]);

// Adds one sample: `stack` holds the words copied from the stack pointer up, `words` of them;
// `read_before` gives the 6 bytes before an address of the image.
void sample_prof_count(SampleCounts* counts, uint64_t address, bool outside, const uint64_t* stack, int words,
                       uint64_t image_start, uint64_t image_end, bool (*read_before)(uint64_t, uint8_t[6]));

// Logs the thread's report and empties its counts (nothing when it has no samples).
void sample_prof_report(const char* name, SampleCounts* counts, const SampleNames& names, uint64_t image_start,
                        uint64_t image_end);
