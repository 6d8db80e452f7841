// The texture cache's per-frame upkeep, run by the executor as it closes a frame. Decoded textures
// stay until they are old: every eviction period the table is walked once, textures unused for
// the always-age go, and while the decoded bytes are over the budget the least recently used of
// those unused for the evictable age go too (a texture drawn within it is never evicted). Then
// the VRAM owners that own nothing any more are swept. Replacements: every frame the keys whose
// replacement finished loading or changed are looked up again; every period the loader trims
// what is no longer drawn, the replacement bytes are held to their own budget, and while the
// texture menu chooses, the textures drawn recently are handed to it.
#include <algorithm>
#include <vector>

#include "base/log/log.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

constexpr uint32_t kUpkeepLines = 32;

struct Candidate {
    double lastUse;
    uint64_t key;
};

uint32_t megabytes(uint64_t bytes) { return uint32_t(bytes / 1048576); }

uint64_t g_upkeep_generation = 0;
std::vector<TextureKey> g_upkeep_keys;
std::vector<RecentTexture> g_upkeep_recent;

// Drops an entry's replacement and its bytes.
void repl_drop_replacement(RvgTextures& t, TextureEntry* e) {
    if (!e->replacementView && !e->replacementTexture) return;
    rvg_texture_object_release(e->replacementView);
    rvg_texture_object_release(e->replacementTexture);
    e->replacementView = e->replacementTexture = nullptr;
    t.replacementBytes -= std::min(t.replacementBytes, e->replacementBytes);
    e->replacementBytes = 0;
}

// The entries of these keys look their replacements up again at their next draw.
void repl_look_up_again(RvgTextures& t, const std::vector<TextureKey>& keys, bool drop) {
    for (TextureKey key : keys) {
        auto range = t.byContentKey.equal_range(key);
        for (auto it = range.first; it != range.second; ++it) {
            if (drop) repl_drop_replacement(t, it->second);
            it->second->lookUpAgain = 1;
            ++it->second->version;
            rvg_texture_lookups_stale();
        }
    }
}

void repl_frame(RvgTextures& t) {
    texrepl_take_used(&g_upkeep_keys);
    repl_look_up_again(t, g_upkeep_keys, false);
    if (texrepl_refresh(&g_upkeep_keys)) repl_look_up_again(t, g_upkeep_keys, true);
    const uint64_t generation = texrepl_generation();
    if (generation == g_upkeep_generation) return;
    g_upkeep_generation = generation;
    // Settings, selection or listing changed: every keyed texture is looked at again, and the
    // chosen one is decoded again so that its pixels reach the texture menu.
    const TextureKey chosen = texrepl_selected_key();
    std::vector<uint64_t> redo;
    for (auto& [key, entry] : t.table) {
        if (!entry.keyComputed) continue;
        entry.lookUpAgain = 1;
        if (chosen != 0 && entry.contentKey == chosen) redo.push_back(key);
    }
    for (uint64_t key : redo) rvg_texture_evict(key);
    rvg_texture_epoch_advance();
}

void repl_period(RvgTextures& t) {
    texrepl_trim();
    if (!texrepl_keep_loaded() && t.replacementBytes) {
        for (auto& [key, entry] : t.table) {
            repl_drop_replacement(t, &entry);
            entry.lookUpAgain = 0;
        }
        rvg_texture_epoch_advance();
    }
}

// While the texture menu chooses, every 10th frame: the keyed textures drawn in the last frames.
void recent_list(RvgTextures& t) {
    if (!texrepl_select_on() || t.frameCount % 10 != 0) return;
    g_upkeep_recent.clear();
    for (const auto& [key, entry] : t.table) {
        if (!entry.keyComputed || entry.used + 2 < t.frameCount) continue;
        g_upkeep_recent.push_back({entry.contentKey, uint16_t(std::min(entry.width, 65535u)),
                            uint16_t(std::min(entry.height, 65535u)), uint8_t(entry.replacementView != nullptr)});
    }
    std::sort(g_upkeep_recent.begin(), g_upkeep_recent.end(),
              [](const RecentTexture& a, const RecentTexture& b) { return a.key < b.key; });
    g_upkeep_recent.erase(std::unique(g_upkeep_recent.begin(), g_upkeep_recent.end(),
                               [](const RecentTexture& a, const RecentTexture& b) { return a.key == b.key; }),
                   g_upkeep_recent.end());
    texrepl_set_recent(&g_upkeep_recent);
}

void upkeep_line(uint32_t old, uint32_t for_budget, uint64_t freed) {
    RvgTextures& t = rvg_textures();
    if (t.upkeepLines >= kUpkeepLines) return;
    ++t.upkeepLines;
    log_printf("rvg: texture upkeep at frame %llu: evicted %u unused for over %.0f s and %u over the %u MB budget "
               "(%u MB freed); %u textures (%u MB) kept%s",
               static_cast<unsigned long long>(t.frameCount), old, t.limits.alwaysAge, for_budget,
               megabytes(t.limits.budgetBytes), megabytes(freed), uint32_t(t.table.size()),
               megabytes(t.decodedBytes), t.upkeepLines == kUpkeepLines ? " (no more of these lines)" : "");
}

// Evicts old textures, then the least recently used while over the budget; true when any went.
bool evict() {
    RvgTextures& t = rvg_textures();
    const double now = t.frameTime;
    const uint32_t before = t.decodedBytes;
    std::vector<uint64_t> old;
    std::vector<Candidate> candidates;
    for (const auto& [key, entry] : t.table) {
        if (entry.lastUse + t.limits.alwaysAge < now) {
            old.push_back(key);
        } else if (entry.lastUse + t.limits.evictableAge < now) {
            candidates.push_back({entry.lastUse, key});
        }
    }
    for (uint64_t key : old) rvg_texture_evict(key);

    uint32_t for_budget = 0;
    // Decoded textures and the replacements they hold each have a budget of their own.
    const uint32_t replacement_budget = t.replacementBytes ? texrepl_budget() : 0;
    auto over = [&]() {
        return t.decodedBytes > t.limits.budgetBytes || (t.replacementBytes && t.replacementBytes > replacement_budget);
    };
    if (over()) {
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.lastUse != b.lastUse ? a.lastUse < b.lastUse : a.key < b.key;
        });
        for (const Candidate& c : candidates) {
            if (!over()) break;
            // Over the replacements' budget alone: only textures holding a replacement go.
            if (t.decodedBytes <= t.limits.budgetBytes && t.table.at(c.key).replacementBytes == 0) continue;
            rvg_texture_evict(c.key);
            ++for_budget;
        }
    }
    ++t.evictionRuns;
    t.evictedOld += old.size();
    t.evictedForBudget += for_budget;
    if (old.empty() && for_budget == 0) return false;
    upkeep_line(uint32_t(old.size()), for_budget, uint64_t(before - t.decodedBytes));
    return true;
}

}  // namespace

void rvg_texture_evict(uint64_t key) {
    RvgTextures& t = rvg_textures();
    auto it = t.table.find(key);
    if (it == t.table.end()) return;
    TextureEntry& e = it->second;
    rvg_counter_advance(&t.removals);
    if (!e.surfaceKeyed) t.decodedBytes -= e.width * e.height * 4;
    if (e.keyComputed) {
        auto range = t.byContentKey.equal_range(e.contentKey);
        for (auto k = range.first; k != range.second; ++k) {
            if (k->second == &e) {
                t.byContentKey.erase(k);
                break;
            }
        }
    }
    t.replacementBytes -= std::min(t.replacementBytes, e.replacementBytes);
    t.table.erase(it);
}

void rvg_textures_frame() {
    rvg_texjobs_publish();
    RvgTextures& t = rvg_textures();
    rvg_counter_advance(&t.frameCount);
    repl_frame(t);
    recent_list(t);
    if (t.frameCount % t.limits.evictionPeriod != 0) return;
    repl_period(t);
    // Every front slot may name an evicted entry: a new epoch makes them all miss.
    if (evict()) rvg_texture_epoch_advance();
    rvg_vram_owner_sweep();
}
