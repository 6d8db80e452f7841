// Stand-ins for the renderer units that do not exist yet. Each does the least the frame
// hand-off needs; the executor's walk hands every command to the installed observer.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/rvg/native/rvg_record.h"
#include "engine/rvg/native/rvg_services.h"

namespace {

// Atomic, so the observer can be swapped from another thread; the pointer is not owned here and
// must outlive its use.
std::atomic<RvgExecObserver*> g_observer{nullptr};

// Counts the commands of a list and, depth first, of the lists it calls. A sub-call counts as one
// itself, even when its key finds no list, and a list called twice is counted twice. Commands of
// unknown kind are neither counted nor shown to the observer.
uint32_t walk(const CommandList& list, int depth) {
    RvgExecObserver* observer = g_observer.load();
    uint32_t walked = 0;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand command = rvg_list_command(list, i);
        if (command.kind >= RVG_KIND_COUNT) continue;
        ++walked;
        if (observer) observer->command(command, depth);
        if (command.kind != RVG_SUBCALL) continue;
        uint32_t key;
        // The key is the payload's first four bytes; copying them avoids any need for alignment.
        std::memcpy(&key, command.payload, 4);
        const CommandList* sub = rvg_sublist_find(key);
        // Sub-lists nest at most four deep, so a list that calls itself ends.
        if (sub && depth < 4) walked += walk(*sub, depth + 1);
    }
    return walked;
}

}  // namespace

void rvg_exec_set_observer(RvgExecObserver* observer) { g_observer.store(observer); }

void rvg_draw_init() {}

void rvg_frame_open() {
    if (RvgExecObserver* observer = g_observer.load()) observer->frameOpen();
}

uint32_t rvg_execute_list(const CommandList& list) { return walk(list, 0); }

void rvg_frame_close() {
    // The observer hears of the close before the targets are reported.
    if (RvgExecObserver* observer = g_observer.load()) observer->frameClose();
    rvg_targets_report();
}

void rvg_decode_ahead_start() {}
void rvg_game_fp_mode_set(uint32_t) {}

// Looks for mode as a whole entry of a comma-separated list, or for the entry "all". Lengths must
// agree, so "ab" does not match "abc", and spaces count as part of an entry. An unset variable
// gives false.
bool rvg_texture_stress(const char* mode) {
    const char* list = std::getenv("KZ8PC_TEX_STRESS");
    if (!list) return false;
    size_t length = std::strlen(mode);
    for (const char* p = list; *p;) {
        const char* comma = std::strchr(p, ',');
        size_t n = comma ? size_t(comma - p) : std::strlen(p);
        if ((n == length && std::strncmp(p, mode, n) == 0) || (n == 3 && std::strncmp(p, "all", 3) == 0)) return true;
        if (!comma) break;
        p = comma + 1;
    }
    return false;
}

bool rvg_flare_log(uint8_t) { return false; }
void rvg_vram_image_upload(uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, const void*, uint32_t) {}
void rvg_tex1_upload_execute(const void*, uint32_t, const uint8_t*) {}
void rvg_tex1_set_loaded(const void*) {}
void rvg_model_set(const void*) {}
void rvg_model_set_loaded(const void*) {}
void rvg_model_set_changed(const void*) {}


bool rvg_gpu_queries_make(int) { return false; }
void rvg_gpu_queries_begin(int) {}
void rvg_gpu_queries_end(int) {}
bool rvg_gpu_queries_read(int, double*) { return false; }
void rvg_context_flush() {}

void perf_add_execute_time(double) {}
int32_t perf_frame_index() { return 0; }
void perf_set_gpu_time(int32_t, double) {}
void perf_present_begin() {}
