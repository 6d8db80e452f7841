// The texture cache's part of the CPU profile's report: the textures decoded at a draw more than
// once since the last report, most often first.
#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/rvg/native/rvg_exec_services.h"
#include "engine/rvg/native/rvg_vram_report.h"
#include "platform/log.h"

void rvg_texture_profile_report(int frames) {
    std::unordered_map<uint64_t, RvgTextureNote>& notes = rvg_texture_notes();
    std::vector<const RvgTextureNote*> again;
    for (const auto& entry : notes) {
        if (entry.second.count > 1) again.push_back(&entry.second);
    }
    std::stable_sort(again.begin(), again.end(),
                     [](const RvgTextureNote* a, const RvgTextureNote* b) { return a->count > b->count; });
    for (size_t i = 0; i < again.size() && i < 8; ++i) {
        log_printf("rvg decoded again: %u times in %u frames: %s (the last)", again[i]->count, unsigned(frames),
                   again[i]->text.c_str());
    }
    notes.clear();
}
