/*
 * Decodes the textures of a loaded Tex1 set away from the executor and hands over finished table
 * entries. Creation checks the set in game memory, copies its upload data into a job and queues
 * it. The job replays the uploads into a GsMemory of its own, decodes each distinct texture and
 * appends the results to a list under a lock. Publishing swaps that list out and moves the entries
 * into the texture table, which the worker never touches.
 */
#include "engine/rvg/textures/rvg_texture_jobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/gs/rvg_tex1_set.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_decode.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_texture_replacement.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

struct TexResult {
    uint64_t key;
    TextureEntry entry;
};

// The results the worker made and the executor has not published, with their count (read
// without the lock to see that nothing waits).
std::mutex g_texjob_lock;
std::vector<TexResult> g_texjob_results;
// Stored while the lock is held, so it matches the list's length. A reader that sees an old zero
// just leaves the results for a later publish.
std::atomic<uint32_t> g_texjob_waiting{0};

// Holds copied upload bytes in 16-byte units, so each upload starts on a 16-byte boundary.
struct alignas(16) Quadword {
    uint8_t bytes[16];
};

// Unpacks the register's own layout, with TA0 in bits 0 to 7, AEM in bit 15 and TA1 in bits 32 to
// 39; rvg_texa_packed uses another. 0x8000008000 gives TA0 0, AEM 1, TA1 0x80.
GsTexaWide texa_of(uint64_t packed) {
    GsTexaWide t{};
    t.ta0 = uint32_t(packed) & 0xFF;
    t.aem = uint32_t(packed >> 15) & 1;
    t.ta1 = uint32_t(packed >> 32) & 0xFF;
    return t;
}

// Averages each byte channel separately and truncates: low bytes 16 and 19 give 17. An empty list
// gives 0, since the divisor is at least 1.
uint32_t mean_colour(const std::vector<uint32_t>& texels) {
    uint64_t sums[4] = {};
    for (uint32_t v : texels) {
        for (int k = 0; k < 4; ++k) sums[k] += (v >> (8 * k)) & 0xFF;
    }
    const uint64_t n = std::max<uint64_t>(texels.size(), 1);
    uint32_t mean = 0;
    for (int k = 0; k < 4; ++k) mean |= uint32_t(sums[k] / n) << (8 * k);
    return mean;
}

// A set copied when the game loaded it: the worker reads nothing of the game's memory.
class TexJob final : public rvgr::pre::Job {
public:
    uint32_t address = 0;
    uint64_t stamp = 0;
    Tex1Set set;  // its uploads point into `data`
    std::vector<Quadword> data;
    // TEXA as it stood when the job was created; the worker does not look at the current one.
    GsTexaWide texa{};

    void run() override;
};

// The key must come out exactly as a draw would compute it, so palette, region, block range and
// descriptor are built by the same steps. A difference in any of them leaves the entry unfound and
// the work wasted.
void TexJob::run() {
    GsMemory memory;
    tex1_upload(set, &memory);
    const std::vector<SetUpload> uploads = rvg_set_uploads_build(set);
    std::vector<TexResult> results;
    std::unordered_set<uint64_t> made;
    uint64_t bytes = 0;
    std::vector<uint32_t> texels;
    for (const Tex1Texture& registers : set.textures) {
        TextureDraw d;
        gs_tex0_decode(uint32_t(registers.tex0), uint32_t(registers.tex0 >> 32), &d.tex0);
        gs_clamp_decode(uint32_t(registers.clamp), uint32_t(registers.clamp >> 32), &d.clamp);
        d.texa = texa;
        if (!gs_psm_valid(d.tex0.psm)) continue;
        const GsTex0Wide& t = d.tex0;
        const bool indexed = gs_psm_indexed(t.psm);
        uint32_t palette[256] = {};
        uint32_t palette_size = 0;
        uint64_t palette_hash = 0;
        if (indexed) {
            // The palette as the set's own CLUT upload gives it, as a draw after its CLUT load.
            GsClut clut;
            // A fresh CLUT for each texture, so no entries remain from the previous one.
            const GsTex0Wide source = gs_clut_source(t);
            gs_clut_load(&clut, memory, source, nullptr);
            palette_size = (t.psm == GS_PSM_T8 || t.psm == GS_PSM_T8H) ? 256 : 16;
            for (uint32_t i = 0; i < palette_size; ++i) palette[i] = gs_clut_colour(clut, t.psm, t.csa, i, texa);
            palette_hash = rvg_content_hash(palette, palette_size * 4);
        }
        TextureDecodeWork w;
        const GsRegion r = gs_clamp_region(t, d.clamp);
        w.x = r.u0;
        w.y = r.v0;
        // An empty region still decodes one texel, so no zero-sized texture is asked for.
        w.width = std::max(r.width, 1u);
        w.height = std::max(r.height, 1u);
        w.range = rvg_block_range(t.psm, t.tbp0, t.tbw, w.x, w.y, w.width, w.height);
        rvg_texture_block_map(d, w, t.tbp0 & 0x3FFF, &w.blockMap);
        const uint64_t z = rvg_texture_descriptor_key(d, w.x, w.y, w.width, w.height, palette_hash);
        // The block is taken relative to the set's base and wraps at 14 bits: block 0x0010 with
        // base 0x3F00 gives 0x0110.
        const uint64_t key = rvg_set_texture_identity(z, address, stamp, (t.tbp0 - set.base_block) & 0x3FFF, uploads,
                                                      w.range, w.blockMap.data());
        // Register sets that lead to the same key are decoded once.
        if (!made.insert(key).second) continue;
        texels.assign(size_t(w.width) * w.height, 0);
        gs_memory_read_texels(memory, t.psm, t.tbp0 & 0x3FFF, t.tbw, w.x, w.y, w.width, w.height, nullptr, 0, texa,
                              texels.data(), w.width);
        if (indexed) {
            // The read was given no palette, so indexed texels hold indices here. The size is 16
            // or 256, and the mask keeps each index inside it.
            for (uint32_t& v : texels) v = palette[v & (palette_size - 1)];
        }
        TexResult result{key, TextureEntry{}};
        TextureEntry& e = result.entry;
        e.x = w.x;
        e.y = w.y;
        e.width = w.width;
        e.height = w.height;
        e.meanColour = mean_colour(texels);
        e.unusedSinceAhead = 1;
        e.ahead = 1;
        e.ownerKind = RVG_OWNER_SET;
        e.setAddress = address;
        e.setStamp = stamp;
        if (texrepl_active()) {
            TextureKeyInput in;
            in.set = &set;
            in.tex0 = t;
            in.block = t.tbp0 & 0x3FFF;
            in.x = w.x;
            in.y = w.y;
            in.width = w.width;
            in.height = w.height;
            in.texels = texels.data();
            e.contentKey = rvg_texture_key_log(in);
            e.keyComputed = 1;
            // The load starts early; dumps of textures decoded ahead track no palette.
            texrepl_exists(e.contentKey);
            texrepl_dump(e.contentKey, texels.data(), w.width, w.height, 0);
        }
        // Without device objects there is no entry, and a draw of this texture decodes it itself.
        if (!rvg_texture_objects_make(w.width, w.height, texels.data(), &e.texture, &e.view)) continue;
        bytes += uint64_t(w.width) * w.height * 4;
        results.push_back(std::move(result));
    }
    rvg_decode_ahead_note_done(kRvgAheadTextures, uint32_t(results.size()), bytes);
    if (results.empty()) return;
    std::lock_guard<std::mutex> lock(g_texjob_lock);
    // Appends, because results of earlier jobs may still be waiting; the count is therefore the
    // whole list's length.
    for (TexResult& r : results) g_texjob_results.push_back(std::move(r));
    g_texjob_waiting.store(uint32_t(g_texjob_results.size()), std::memory_order_release);
}

uint32_t header_word(const uint8_t* p, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

}  // namespace

// The header is checked first because the set's size is read from it; the whole extent is checked
// next, before anything is parsed.
bool rvg_texjob_create(const void* set_pointer, uint64_t stamp) {
    if (!rvg_decode_ahead_running()) return false;
    const uint32_t address = rvg_game_ref(set_pointer);
    const uint8_t* head = address ? rvg_game_ptr(address, kTex1SetHeaderBytes) : nullptr;
    if (!head) return false;
    const uint32_t size = header_word(head, 12);
    const uint8_t* set = rvg_game_ptr(address, size);
    if (!set) return false;
    auto job = std::make_unique<TexJob>();
    if (!tex1_parse(set, size, &job->set, nullptr)) return false;
    if (job->set.textures.empty() || job->set.uploads.empty()) return false;
    // Nothing but the textures and uploads is read on the worker.
    job->set.animations.clear();
    size_t quadwords = 0;
    for (const Tex1Upload& u : job->set.uploads) quadwords += u.data ? (size_t(u.size) + 15) / 16 : 0;
    // Sized once, before any pointer into it is taken; growing it later would leave the uploads
    // pointing at freed memory.
    job->data.resize(quadwords);
    size_t at = 0;
    for (Tex1Upload& u : job->set.uploads) {
        if (!u.data) continue;
        std::memcpy(job->data[at].bytes, u.data, u.size);
        u.data = job->data[at].bytes;
        // Must round up just as the count above does. An upload of 40 bytes takes three quadwords.
        at += (size_t(u.size) + 15) / 16;
    }
    job->address = address;
    job->stamp = stamp;
    job->texa = texa_of(rvg_current_texa().load(std::memory_order_acquire));
    rvg_decode_ahead_queue(std::move(job));
    // Asked again after queueing, so the answer reflects whether the worker is still running at
    // that point.
    return rvg_decode_ahead_running();
}

bool rvg_texjobs_publish() {
    if (g_texjob_waiting.load(std::memory_order_acquire) == 0) return false;
    std::vector<TexResult> taken;
    {
        std::lock_guard<std::mutex> lock(g_texjob_lock);
        // The swap keeps the lock short; the table work below runs without it.
        taken.swap(g_texjob_results);
        g_texjob_waiting.store(0, std::memory_order_release);
    }
    RvgTextures& t = rvg_textures();
    for (TexResult& r : taken) {
        // A draw decoded the same texture first: its entry stays, this one is released below.
        if (t.table.count(r.key)) continue;
        TextureEntry& e = r.entry;
        // Frame and time stamps are set here, as the job has no access to the executor's counters.
        e.used = t.frameCount;
        e.decodedAt = t.frameCount;
        e.lastUse = t.frameTime;
        t.decodedBytes += e.width * e.height * 4;
        TextureEntry& in = t.table.emplace(r.key, std::move(e)).first->second;
        // Points at the entry in its final place in the table, not at the moved-from result. If
        // the content key is already listed, the earlier entry keeps it.
        if (in.keyComputed) t.byContentKey.emplace(in.contentKey, &in);
    }
    return true;
}

uint32_t rvg_texjobs_waiting() { return g_texjob_waiting.load(std::memory_order_acquire); }

void rvg_texjobs_clear() {
    // Declared before the lock, so the dropped entries are destroyed after the lock is released.
    std::vector<TexResult> dropped;
    std::lock_guard<std::mutex> lock(g_texjob_lock);
    dropped.swap(g_texjob_results);
    g_texjob_waiting.store(0, std::memory_order_release);
}
