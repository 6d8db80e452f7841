/*
 * Turns raw stack samples into counts per thread and, once per interval, into a ranked log report.
 * sample_prof_count stores bare addresses and possible callers in SampleCounts; sample_prof_report
 * later asks SampleNames for their names, merges addresses that share a name, logs the top entries
 * and empties the counts. Both change the same SampleCounts without a lock, so the caller has to
 * keep them from overlapping.
 */
#include "engine/diag/sample_prof.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/log/log.h"

namespace {

constexpr uint64_t kFnvPrime = 1099511628211ull;

struct Tally {
    uint64_t count = 0;
    std::map<std::string, uint64_t> parts;  // lines or callers
};

// Entries by count, most first.
template <class Map>
std::vector<std::pair<std::string, uint64_t>> ranked(const Map& map) {
    std::vector<std::pair<std::string, uint64_t>> list;
    for (const auto& [key, value] : map) list.emplace_back(key, value);
    // The list starts in the map's name order and the sort is stable, so entries with equal counts
    // stay alphabetical.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return list;
}

// Percentages are of all the thread's samples, not of the parts' own sum: 50 hits on a line among
// 1000 samples print as 5.0%. `samples` must not be 0.
std::string top_three(const std::map<std::string, uint64_t>& parts, uint64_t samples) {
    std::string text;
    char entry[32];
    int n = 0;
    for (const auto& [name, count] : ranked(parts)) {
        if (n++ == 3) break;
        std::snprintf(entry, sizeof entry, " %.1f%%", double(count) * 100.0 / double(samples));
        text += (n > 1 ? ", " : "") + name + entry;
    }
    return text;
}

}  // namespace

int sample_prof_interval(const char* value) {
    int n = value ? std::atoi(value) : 0;
    return n > 0 ? n : 0;
}

bool sample_prof_is_return_address(uint64_t value, uint64_t image_start, uint64_t image_end,
                                   const uint8_t before[6]) {
    // The margin of 8 keeps the 6 bytes before `value` inside the image.
    if (value < image_start + 8 || value >= image_end) return false;
    if (before[1] == 0xE8) return true;  // call rel32
    uint8_t m = before[5];
    // Two-byte form: FF, then a ModRM byte whose middle field is 2. For FF D0, 0xD0 has mod 3 and
    // middle field 2, so it passes. Mod 1 and 2 carry a displacement and are matched by the longer
    // forms below.
    if (before[4] == 0xFF && ((m >> 3) & 7) == 2 && ((m >> 6) == 0 || (m >> 6) == 3)) return true;  // call r/m
    if (before[3] == 0xFF && before[4] >= 0x50 && before[4] <= 0x57) return true;  // call [r + disp8]
    if (before[0] == 0xFF && (before[1] == 0x15 || (before[1] >= 0x90 && before[1] <= 0x97))) return true;
    return false;
}

// Each step multiplies before the next address is mixed in, so the same returns in another order
// normally give another key.
uint64_t sample_prof_stack_key(uint64_t address, const uint64_t returns[3]) {
    return ((((address ^ returns[0]) * kFnvPrime) ^ returns[1]) * kFnvPrime ^ returns[2]) * kFnvPrime;
}

void sample_prof_count(SampleCounts* counts, uint64_t address, bool outside, const uint64_t* stack, int words,
                       uint64_t image_start, uint64_t image_end, bool (*read_before)(uint64_t, uint8_t[6])) {
    counts->by_address[address]++;
    counts->samples++;
    uint64_t found[3] = {};
    int n = 0;
    // Scans upward from the stack pointer, so found[0] is the nearest match. An old word left on
    // the stack that happens to follow a call counts too; the callers are therefore likely, not
    // certain.
    for (int i = 0; i < words && n < (outside ? 3 : 1); ++i) {
        uint64_t v = stack[i];
        // Tested ahead of read_before, which so gets only addresses with at least 8 image bytes
        // before them.
        if (v < image_start + 8 || v >= image_end) continue;
        uint8_t before[6];
        if (read_before(v, before) && sample_prof_is_return_address(v, image_start, image_end, before)) found[n++] = v;
    }
    if (outside) {
        SampleOutside& entry = counts->outside[sample_prof_stack_key(address, found)];
        // The first sample under a key sets the address and returns; later ones only raise the
        // count.
        if (entry.count == 0) {
            entry.address = address;
            std::copy(found, found + 3, entry.returns);
        }
        entry.count++;
    } else {
        // found[0] is 0 when no caller was found; the report leaves such pairs out.
        counts->callers[{found[0], address}]++;
    }
}

void sample_prof_report(const char* name, SampleCounts* counts, const SampleNames& names, uint64_t image_start,
                        uint64_t image_end) {
    if (counts->samples == 0) return;
    const double samples = double(counts->samples);
    auto inside = [&](uint64_t a) { return a >= image_start && a < image_end; };
    auto caller_text = [&](uint64_t a) {
        std::string line = names.line(a, names.context);
        return names.symbol(a, true, names.context) + " (" + line + ")";
    };
    std::map<std::string, Tally> functions;
    for (const auto& [address, count] : counts->by_address) {
        bool in = inside(address);
        Tally& t = functions[names.symbol(address, in, names.context)];
        t.count += count;
        // Outside functions get no parts, which selects the shorter log line below.
        if (in) t.parts[names.line(address, names.context)] += count;
    }
    std::map<std::string, std::map<std::string, uint64_t>> callers;
    for (const auto& [pair, count] : counts->callers) {
        if (pair.first == 0) continue;
        callers[names.symbol(pair.second, true, names.context)][caller_text(pair.first)] += count;
    }
    log_printf("sample prof: %s: %llu samples; the hottest functions (own time, %% of the thread's samples):", name,
               (unsigned long long)counts->samples);
    std::map<std::string, uint64_t> function_counts;
    for (const auto& [function, tally] : functions) function_counts[function] = tally.count;
    int shown = 0;
    for (const auto& [function, count] : ranked(function_counts)) {
        if (shown++ == 30) break;
        std::string lines = top_three(functions[function].parts, counts->samples);
        double share = double(count) * 100.0 / samples;
        if (lines.empty()) log_printf("sample prof:   %5.1f%%  %s", share, function.c_str());
        else log_printf("sample prof:   %5.1f%%  %s  (hottest lines %s)", share, function.c_str(), lines.c_str());
        auto from = callers.find(function);
        if (from != callers.end()) {
            log_printf("sample prof:           from %s", top_three(from->second, counts->samples).c_str());
        }
    }
    std::map<std::string, uint64_t> stacks;
    for (const auto& [key, entry] : counts->outside) {
        std::string text = names.symbol(entry.address, false, names.context);
        // Returns are filled from the front, so the first 0 ends the chain.
        for (int i = 0; i < 3 && entry.returns[i]; ++i) text += (i == 0 ? " from " : " < ") + caller_text(entry.returns[i]);
        // Stacks that differ in address but read the same are added together here.
        stacks[text] += entry.count;
    }
    shown = 0;
    for (const auto& [text, count] : ranked(stacks)) {
        if (shown++ == 12) break;
        log_printf("sample prof:   outside %5.1f%%  %s", double(count) * 100.0 / samples, text.c_str());
    }
    *counts = SampleCounts{};
}
