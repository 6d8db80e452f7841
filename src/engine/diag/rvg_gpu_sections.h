// GPU time sections: each executed frame's GPU time split into 13 named sections with timestamp
// queries (four query sets used in turn, read four frames late without flushing). The times go
// to the frame time monitor's verbose view and, with KZ8PC_GPU_SECTIONS=N, to a log line every
// N frames. Portable: the queries are reached through RvgGpuSectionQueries, which the Windows
// build installs; with none installed sections never run.
#pragma once

#include <cstdint>

enum : int { kGpuSections = 13, kGpuSectionEnd = 13, kGpuSectionMarks = 4096, kGpuSectionSets = 4 };

extern const char* const rvg_gpu_section_names[kGpuSections];

// `read_*` return 1 with the value, 0 when not ready yet, -1 when it failed.
struct RvgGpuSectionQueries {
    bool (*disjoint_make)(int set);
    void (*disjoint_begin)(int set);
    void (*disjoint_end)(int set);
    bool (*mark_make)(int set, int mark);
    void (*mark_end)(int set, int mark);  // writes the mark's timestamp
    int (*read_disjoint)(int set, uint64_t* frequency, bool* disjoint);
    int (*read_mark)(int set, int mark, uint64_t* ticks);
};
void rvg_gpu_sections_install(const RvgGpuSectionQueries* queries);

bool rvg_gpu_sections_on();
void rvg_gpu_sections_frame_open();
void rvg_gpu_sections_frame_close();
// Switches to `section`; the section current before, or -1 when sections do not run this frame.
int rvg_gpu_section(int section);
int rvg_gpu_section_current();
bool rvg_gpu_sections_this_frame();
void rvg_gpu_section_mark(int section);

// For tests: forgets the switch, the sets and the sums.
void rvg_gpu_sections_reset();
