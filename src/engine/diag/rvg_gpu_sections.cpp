/*
 * Measures GPU time per section of a frame from timestamps taken at each change of section.
 * Opening a frame first collects the results left in the query set it is about to use, then starts
 * the set and marks section 0. Later marks close one section and start the next, and closing the
 * frame ends the set and moves on around the ring. Results are fetched whole frames later, go to
 * the performance overlay, and can be averaged into the log. All calls share one state without
 * locks.
 */
#include "engine/diag/rvg_gpu_sections.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "devices/osd/perf_monitor.h"

const char* const rvg_gpu_section_names[kGpuSections] = {
    "other", "scene", "effects", "copy", "replay blur", "weather", "smoke", "flare", "post", "cars", "target copies",
    "flare queries", "fxaa"};

namespace {

// Queries are made once and reused, as the `made` flags record. While `pending` is set, results
// are still awaited and the set must not be started again.
struct QuerySet {
    bool disjoint_made = false;
    bool made[kGpuSectionMarks] = {};
    int8_t sections[kGpuSectionMarks] = {};
    int current = -1;
    int marks = 0;
    bool pending = false;
    int32_t overlay_frame = 0;
};

struct Sections {
    QuerySet sets[kGpuSectionSets];
    int in_use = 0;
    bool running = false;
    double sums[kGpuSections] = {};
    uint32_t summed = 0;
    int every = -1;  // KZ8PC_GPU_SECTIONS; -1 unread
    bool too_many_logged = false;
};

Sections* g_sections = new Sections;
// Null until installed, which keeps the timing off. The pointer is kept as given, so the table
// must outlive its use.
const RvgGpuSectionQueries* g_queries = nullptr;

void log_sums(Sections& s) {
    char line[640];
    int used = std::snprintf(line, sizeof line, "rvg gpu sections (ms a frame, mean of %u):", s.summed);
    double total = 0;
    for (int i = 0; i < kGpuSections; ++i) {
        double mean = s.sums[i] / s.summed;
        total += mean;
        // Sections that would round to 0.00 are left out but still count in the total. Stopping at
        // 512 leaves room for it.
        if (mean < 0.005 || used >= 512) continue;
        used += std::snprintf(line + used, sizeof line - size_t(used), " %s %.2f,", rvg_gpu_section_names[i], mean);
    }
    std::snprintf(line + used, sizeof line - size_t(used), " total %.2f", total);
    log_printf("%s", line);
    std::memset(s.sums, 0, sizeof s.sums);
    s.summed = 0;
}

void rvg_gpu_sections_read(Sections& s, int index) {
    QuerySet& set = s.sets[index];
    if (!set.pending) return;
    uint64_t frequency = 0;
    bool disjoint = false;
    // 0 means not ready yet; the set stays pending and is tried at a later frame's opening.
    if (g_queries->read_disjoint(index, &frequency, &disjoint) == 0) return;
    set.pending = false;
    // Ticks from a disjoint interval can't be turned into time, so the frame is dropped.
    if (disjoint || frequency == 0) return;
    uint64_t ticks[kGpuSectionMarks];
    for (int m = 0; m < set.marks; ++m) {
        if (g_queries->read_mark(index, m, &ticks[m]) != 1) {
            // One mark is still missing, so the whole set is read again later instead of being
            // summed in part.
            set.pending = true;
            return;
        }
    }
    double times[kGpuSections] = {};
    for (int m = 0; m + 1 < set.marks; ++m) {
        int section = set.sections[m];
        if (section < 0 || section >= kGpuSections) continue;
        // A section lasts from its mark to the next one, and repeated visits add up. At 1000000
        // ticks a second, marks at 1000, 4000 and 6000 give 3 ms and 2 ms.
        times[section] += double(ticks[m + 1] - ticks[m]) * 1000.0 / double(frequency);
    }
    perf_gpu_section_times(set.overlay_frame, times, kGpuSections);
    if (s.every <= 0) return;
    for (int i = 0; i < kGpuSections; ++i) s.sums[i] += times[i];
    if (++s.summed >= uint32_t(s.every)) log_sums(s);
}

}  // namespace

void rvg_gpu_sections_install(const RvgGpuSectionQueries* queries) { g_queries = queries; }

void rvg_gpu_sections_reset() {
    delete g_sections;
    g_sections = new Sections;
}

bool rvg_gpu_sections_on() {
    Sections& s = *g_sections;
    if (s.every < 0) {
        const char* value = std::getenv("KZ8PC_GPU_SECTIONS");
        int n = value ? std::atoi(value) : 0;
        s.every = n > 0 ? n : 0;
        if (n > 0) log_printf("rvg: GPU time by section, logged every %d frames (KZ8PC_GPU_SECTIONS)", n);
        perf_gpu_section_names(rvg_gpu_section_names, kGpuSections);
    }
    // Also on without the variable while the overlay is in mode 3, so the answer can change
    // between frames.
    return g_queries && (s.every > 0 || perf_overlay_mode() == 3);
}

void rvg_gpu_sections_frame_open() {
    Sections& s = *g_sections;
    s.running = false;
    if (!rvg_gpu_sections_on()) return;
    rvg_gpu_sections_read(s, s.in_use);
    QuerySet& set = s.sets[s.in_use];
    // The GPU hasn't finished with this set, so the frame goes untimed instead of waiting.
    if (set.pending) return;
    set.marks = 0;
    set.current = -1;
    if (!set.disjoint_made) set.disjoint_made = g_queries->disjoint_make(s.in_use);
    if (!set.disjoint_made) return;
    g_queries->disjoint_begin(s.in_use);
    // Stored because the times arrive later and must reach the overlay under the frame they belong
    // to.
    set.overlay_frame = perf_frame_index();
    s.running = true;
    rvg_gpu_section_mark(0);
}

void rvg_gpu_section_mark(int section) {
    Sections& s = *g_sections;
    QuerySet& set = s.sets[s.in_use];
    // One place is held back for the end mark, so a frame with too many sections can still be
    // closed.
    int limit = section == kGpuSectionEnd ? kGpuSectionMarks : kGpuSectionMarks - 1;
    if (set.marks >= limit) {
        if (!s.too_many_logged) {
            s.too_many_logged = true;
            log_printf("rvg: GPU sections: more than %d marks in a frame - the draws after the last one count to its "
                       "section",
                       kGpuSectionMarks - 1);
        }
        return;
    }
    int m = set.marks;
    if (!set.made[m]) set.made[m] = g_queries->mark_make(s.in_use, m);
    if (!set.made[m]) return;
    g_queries->mark_end(s.in_use, m);
    set.sections[m] = int8_t(section);
    set.marks = m + 1;
    set.current = section;
}

// Returns the section it replaces, so a caller can pass that back to restore it. The -1 given when
// not running is ignored on the way back.
int rvg_gpu_section(int section) {
    Sections& s = *g_sections;
    if (!s.running) return -1;
    int previous = s.sets[s.in_use].current;
    if (section >= 0 && section < kGpuSections && section != previous) rvg_gpu_section_mark(section);
    return previous;
}

int rvg_gpu_section_current() { return g_sections->running ? g_sections->sets[g_sections->in_use].current : -1; }

bool rvg_gpu_sections_this_frame() { return g_sections->running; }

void rvg_gpu_sections_frame_close() {
    Sections& s = *g_sections;
    if (!s.running) return;
    // The end mark must come before disjoint_end, since its timestamp belongs inside the interval.
    rvg_gpu_section_mark(kGpuSectionEnd);
    s.running = false;
    g_queries->disjoint_end(s.in_use);
    s.sets[s.in_use].pending = true;
    s.in_use = (s.in_use + 1) % kGpuSectionSets;
}
