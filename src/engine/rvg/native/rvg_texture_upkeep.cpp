// The texture cache's per-frame upkeep, run by the executor as it closes a frame. Decoded textures
// stay until they are old: every eviction period the table is walked once, textures unused for
// the always-age go, and while the decoded bytes are over the budget the least recently used of
// those unused for the evictable age go too (a texture drawn within it is never evicted). Then
// the VRAM owners that own nothing any more are swept.
#include <algorithm>
#include <vector>

#include "engine/rvg/native/rvg_texture_jobs.h"
#include "engine/rvg/native/rvg_textures.h"
#include "engine/rvg/native/rvg_vram.h"
#include "platform/log.h"

namespace {

constexpr uint32_t kUpkeepLines = 32;

struct Candidate {
    double lastUse;
    uint64_t key;
};

uint32_t megabytes(uint64_t bytes) { return uint32_t(bytes / 1048576); }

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
    // Replacement bytes are not counted (no replacement is bound): the decoded bytes alone decide.
    if (t.decodedBytes > t.limits.budgetBytes) {
        std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return a.lastUse != b.lastUse ? a.lastUse < b.lastUse : a.key < b.key;
        });
        for (const Candidate& c : candidates) {
            if (t.decodedBytes <= t.limits.budgetBytes) break;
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
    t.decodedBytes -= e.width * e.height * 4;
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
    // Texture replacement is not built: nothing to refresh.
    if (t.frameCount % t.limits.evictionPeriod != 0) return;
    // Every front slot may name an evicted entry: a new epoch makes them all miss.
    if (evict()) rvg_counter_advance(&t.epoch);
    rvg_vram_owner_sweep();
}
