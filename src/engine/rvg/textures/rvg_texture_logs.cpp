// The texture cache's part of the CPU profile's report: the textures decoded at a draw more than
// once since the last report, most often first. And the log of Tex1 sets uploaded at two bases in
// one frame.
#include "engine/rvg/textures/rvg_texture_logs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/log/log.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram_report.h"

// Prints at most eight textures, highest count first, and then empties the notes so the next
// report counts from zero. Textures decoded once are left out.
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
    // Has to come last: the sorted list points into this map.
    notes.clear();
}

// Accepts a whole decimal number above zero: "1" turns the log on, while "0", "-1", "1x" and an
// empty value do not.
bool rvg_tex1_log_wanted(const char* value) {
    if (!value || !*value) return false;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    return *end == 0 && n > 0;
}

// Compares an upload with the same owner's previous one. Within one texture frame, bases 0x2000,
// 0x2400, 0x2400 log one line, at the second upload. `frame` is only printed; `texture_frame`
// decides.
void RvgTex1UploadLog::upload(const void* set, uint32_t owner, uint32_t base, uint32_t blocks, uint64_t texture_frame,
                              uint64_t frame) {
    auto found = last_.find(owner);
    if (found != last_.end() && found->second.texture_frame == texture_frame && found->second.base != base &&
        lines_ < 4000) {
        ++lines_;
        log_printf("rvg tex1: frame %llu: set %p (%u blocks) uploaded at block 0x%X, earlier this frame at 0x%X",
                   (unsigned long long)frame, set, blocks, base, found->second.base);
    }
    // Updated even when nothing is logged or the line limit is reached, so the comparison is with
    // the latest upload.
    last_[owner] = Last{texture_frame, base};
}

void rvg_tex1_upload_log(const void* set, uint32_t owner, uint32_t base, uint32_t blocks) {
    // The environment is read once, at the first call; later changes have no effect.
    static const bool on = [] {
        const bool wanted = rvg_tex1_log_wanted(std::getenv("KZ8PC_TEX1_LOG"));
        if (wanted) log_printf("rvg: logging Tex1 sets uploaded at two VRAM bases in one frame (KZ8PC_TEX1_LOG, 4000 lines)");
        return wanted;
    }();
    if (!on) return;
    static RvgTex1UploadLog log;
    log.upload(set, owner, base, blocks, rvg_textures().frameCount, rvg_targets_frame_number());
}
