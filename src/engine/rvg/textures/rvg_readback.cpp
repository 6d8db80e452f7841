/*
 * Answers the game's requests to read pixels back from the native render targets, then runs the
 * request's callback. The source is the colour target that owns the block, or failing that the
 * last one used there; with neither, the game gets zeros. After a successful read of a small area
 * from an enlarged target, rvg_hires_readback also keeps a native-resolution copy, filed under a
 * key of the pixels just read. Whoever later holds the same pixels can compute that key and get
 * the sharper picture from rvg_hires_view. The copies are bounded, and the least recently used
 * goes first.
 */
#include "engine/rvg/textures/rvg_readback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_images.h"

namespace {

constexpr uint32_t kReadbackLogLines = 400, kFlareLogLines = 600, kHiresNodes = 64;
constexpr uint32_t kFpFields = 0x3000300u;  // the rounding and denormal control bits

// The GS size is that of the request and the other size is in native pixels; a node is reused only
// when both match. The stamp orders the nodes by last use.
struct HiresNode {
    void* texture = nullptr;
    void* view = nullptr;
    int32_t gsWidth = 0, gsHeight = 0, width = 0, height = 0;
    uint64_t stamp = 0;
};

struct Readbacks {
    int readbackLog = -1;  // -1 not read yet, 0 off, 1 on
    uint32_t readbackLines = 0;
    std::unordered_map<uint64_t, uint64_t, KeyHash> seen;  // request -> frame last seen
    int flareLog = -1;
    uint32_t flareLines = 0;
    uint32_t fpWord = 0;
    std::unordered_map<uint64_t, HiresNode, KeyHash> hires;
};

Readbacks& readbacks() {
    static Readbacks r;
    return r;
}

// The sizes are left as they were; the null texture alone makes the next use build a new one.
void drop_node(HiresNode& n) {
    rvg_texture_object_release(n.view);
    rvg_texture_object_release(n.texture);
    n.view = n.texture = nullptr;
}

bool readback_switch_on(const char* name) {
    const char* text = std::getenv(name);
    return text && std::atoi(text) > 0;
}

// The nearest integer, halves away from zero.
int32_t nearest_pixel(double v) { return int32_t(std::lround(v)); }

bool readback_table_empty() { return readbacks().hires.empty(); }
bool readback_table_holds(uint64_t key) { return readbacks().hires.count(key) != 0; }
// Static, so the address that rvg_readbacks_wire hands to the registry stays valid.
const RvgHiresTable kReadbackTable{readback_table_empty, readback_table_holds};

// The game's function runs with the game's rounding and denormal settings, and the renderer's own
// are put back afterwards. Without the restore, later renderer arithmetic on this thread would
// round the game's way. A callback that resolves to nothing is skipped.
void run_callback(const RvgReadbackPayload& r) {
    rvg_readback_fn fn = rvg_callback_fn(r.callback);
    if (!fn) return;
    uint32_t saved = rvg_fp_current();
    rvg_fp_restore(readbacks().fpWord);
    fn(r.argument1, r.argument2);
    rvg_fp_restore(saved);
}

}  // namespace

// Looks at the owner of the RGB half only, so a plane that owns the top half of the block does not
// hide the target. On success x and y give the block's place inside that target, which the caller
// adds to the request's own offset.
void* rvg_target_at_block(uint32_t block, int32_t* x, int32_t* y) {
    const RvgVram& v = rvg_vram();
    block &= 0x3FFF;
    uint32_t id = v.ownerIds[RVG_HALF_RGB][block];
    VramOwner* o = id ? rvg_vram_owner_find(id) : nullptr;
    if (!o || o->kind != RVG_OWNER_TARGET || !o->target || o->targetBlocks.is_depth) return nullptr;
    if (!rvg_target_block_position(o->targetBlocks, block, x, y)) return nullptr;
    return o->target;
}

// The shifts are narrower than some fields, so values overlap: the key is a mix of the request and
// cannot be split back into its parts.
uint64_t rvg_readback_key(const RvgReadbackPayload& r) {
    uint64_t k = r.block;
    k = (k << 12) ^ uint32_t(r.x);
    k = (k << 12) ^ uint32_t(r.y);
    k = (k << 7) ^ r.destination;
    k = (k << 3) ^ uint32_t(r.width);
    k = (k << 10) ^ uint32_t(r.height);
    return k;
}

bool rvg_readback_log(const RvgReadbackPayload& r) {
    Readbacks& s = readbacks();
    if (s.readbackLog < 0) {
        s.readbackLog = readback_switch_on("KZ8PC_READBACK_LOG") ? 1 : 0;
        if (s.readbackLog) log_printf("rvg: logging the readbacks (KZ8PC_READBACK_LOG, 400 lines)");
    }
    if (!s.readbackLog) return false;
    uint64_t key = rvg_vram_combine(rvg_vram_combine(r.block, uint64_t(uint32_t(r.width)) << 32 | uint32_t(r.height)),
                                    r.destination);
    const uint64_t now = rvg_targets_frame_number();
    auto it = s.seen.find(key);
    // A request repeated in the same or the next frame is not logged again. Seen in frames 10, 11
    // and 13, it is logged at 10 and 13, because 11 + 1 is less than 13. The frame is stored even
    // when nothing is logged, so a steady request gives one line.
    bool recent = it != s.seen.end() && it->second + 1 >= now;
    s.seen[key] = now;
    if (recent) return false;
    if (s.readbackLines >= kReadbackLogLines) return false;
    ++s.readbackLines;
    return true;
}

// A count of 0 asks whether logging is on without using up a line; any other count takes one of
// the 600.
bool rvg_flare_log(uint8_t count) {
    Readbacks& s = readbacks();
    if (s.flareLog < 0) {
        s.flareLog = readback_switch_on("KZ8PC_FLARE_LOG") ? 1 : 0;
        if (s.flareLog) log_printf("rvg: logging readbacks and flare glow texels (KZ8PC_FLARE_LOG, 600 lines)");
    }
    if (!s.flareLog || s.flareLines >= kFlareLogLines) return false;
    if (count) ++s.flareLines;
    return true;
}

void rvg_fp_control_set(uint32_t word) { readbacks().fpWord = word & kFpFields; }
void rvg_game_fp_mode_set(uint32_t word) { rvg_fp_control_set(word); }

void rvg_readback(const RvgReadbackPayload& r) {
    // An asynchronous request gets its callback but no pixels, unless the flare log is on, which
    // makes it read like the others.
    if ((r.async & 1) && !rvg_flare_log(0)) {
        run_callback(r);
        return;
    }
    // Worked out in 64 bits so that large sizes cannot wrap. The limit of 0x4000000 pixels is
    // 0x10000000 bytes, which still fits the 32-bit length passed on. An empty or larger request
    // leaves the destination null.
    const uint64_t pixels = r.width > 0 && r.height > 0 ? uint64_t(r.width) * uint64_t(r.height) : 0;
    auto* destination = pixels && pixels <= 0x4000000u && r.destination
                            ? reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(rvg_game_ptr(r.destination, uint32_t(pixels * 4))))
                            : nullptr;

    int32_t dx = 0, dy = 0;
    void* owner = rvg_target_at_block(r.block, &dx, &dy);
    void* last = rvg_readback_last_used(r.block);
    RvgReadbackTarget source;
    bool have = false;
    if (owner && rvg_readback_describe(owner, &source)) {
        have = true;
        RvgReadbackTarget used;
        // Two targets can claim the same block. The owner is the one read, and the difference is
        // logged once for each block and pair of sizes.
        if (last && last != owner && rvg_readback_describe(last, &used)) {
            char key[96];
            std::snprintf(key, sizeof key, "rvg-readback-owner-%X-%dx%d-%dx%d", r.block, source.gsWidth,
                          source.gsHeight, used.gsWidth, used.gsHeight);
            rvg_log_once(key, "rvg: readback of block 0x%X from the %dx%d target that holds it (the last one used there is %dx%d)",
                         r.block, source.gsWidth, source.gsHeight, used.gsWidth, used.gsHeight);
        }
    } else if (last && rvg_readback_describe(last, &source)) {
        // The owner may have been found but not described, so its offset is cleared: it belongs to
        // another target. Clearing the owner also makes the log below name the right source.
        have = true;
        dx = dy = 0;
        owner = nullptr;
    }
    // Only format 0, 32-bit colour, is read; any other gets zeros.
    const bool readable = have && pixels && destination && (r.psm & 0x3F) == 0;
    if (!readable) {
        rvg_log_once("rvg-readback", "rvg: readback of block 0x%X (psm 0x%X, %dx%d) has no native source: zeros", r.block,
                     r.psm, r.width, r.height);
        if (destination) std::memset(destination, 0, size_t(pixels) * 4);
        if (rvg_readback_log(r)) {
            log_printf("rvg readback: frame %llu: block 0x%X %dx%d (psm 0x%X): no native source, zeros",
                       static_cast<unsigned long long>(rvg_targets_frame_number()), r.block, r.width, r.height, r.psm);
        }
        // The callback runs on this path too, so a game waiting for it goes on.
        run_callback(r);
        return;
    }
    // The high-res copy depends on the read having worked, because its key is made from the pixels
    // now in the destination.
    if (rvg_readback_read(source, rvg_readback_key(r), r.x + dx, r.y + dy, r.width, r.height, destination)) {
        rvg_hires_readback(source, r.x + dx, r.y + dy, r.width, r.height, destination);
    }
    if (rvg_readback_log(r)) {
        int alpha = 0, colour = 0;
        for (uint64_t i = 0; i < pixels; ++i) {
            if (destination[i] >> 24) ++alpha;
            if (destination[i] & 0xFFFFFF) ++colour;
        }
        log_printf("rvg readback: frame %llu: block 0x%X %dx%d from the %dx%d target at 0x%X (%s): %d of %d pixels with "
                   "alpha, %d with colour",
                   static_cast<unsigned long long>(rvg_targets_frame_number()), r.block, r.width, r.height,
                   source.gsWidth, source.gsHeight, source.block,
                   owner ? "the block's owner" : "nothing owns the block: the last one used there", alpha,
                   int(pixels), colour);
    }
    if (rvg_flare_log(1)) {
        // Each texel takes three characters, a space and two hex digits, so 48 of them and the
        // terminator fit exactly. Each print overwrites the terminator of the one before.
        char text[48 * 3 + 1] = "";
        const uint64_t n = std::min<uint64_t>(48, pixels);
        for (uint64_t i = 0; i < n; ++i) std::snprintf(text + i * 3, 4, " %02X", unsigned(destination[i] & 0xFF));
        log_printf("rvg flare: frame %llu: readback of block 0x%X %dx%d (target %dx%d, native %dx%d), R:%s",
                   static_cast<unsigned long long>(rvg_targets_frame_number()), r.block, r.width, r.height,
                   source.gsWidth, source.gsHeight, source.nativeWidth, source.nativeHeight, text);
    }
    // Runs last, when the destination is complete and the logs have read it, since the game may
    // reuse that memory from its callback.
    run_callback(r);
}

// Keeps nothing for depth targets, sides outside 1 to 256, or a target at about native scale on
// both axes, where the copy would add no detail.
void rvg_hires_readback(const RvgReadbackTarget& t, int32_t x, int32_t y, int32_t width, int32_t height,
                        const uint32_t* pixels) {
    if (t.depth || !pixels || width < 1 || width > 256 || height < 1 || height > 256) return;
    if (t.scaleX <= 1.01f && t.scaleY <= 1.01f) return;
    // Both edges are scaled and then rounded, not the width: x 10 and width 32 at scale 1.5 give
    // 15 to 63. Areas that touch in GS pixels therefore also touch here. The box is then cut to
    // the target, and an empty one is dropped.
    const int32_t x0 = std::max(0, nearest_pixel(double(x) * t.scaleX)), y0 = std::max(0, nearest_pixel(double(y) * t.scaleY));
    const int32_t x1 = std::min(nearest_pixel(double(x + width) * t.scaleX), t.nativeWidth);
    const int32_t y1 = std::min(nearest_pixel(double(y + height) * t.scaleY), t.nativeHeight);
    if (x0 >= x1 || y0 >= y1) return;
    Readbacks& s = readbacks();
    const uint64_t key = rvg_image32_key(pixels, width, height);
    // This adds an empty node when the key is new, so each failure below must erase it again;
    // otherwise the table would report a picture it does not have.
    HiresNode& n = s.hires[key];
    if (!n.texture || n.gsWidth != width || n.gsHeight != height || n.width != x1 - x0 || n.height != y1 - y0) {
        drop_node(n);
        if (!rvg_texture_objects_make_empty(uint32_t(x1 - x0), uint32_t(y1 - y0), &n.texture, &n.view)) {
            drop_node(n);
            s.hires.erase(key);
            return;
        }
        n.gsWidth = width;
        n.gsHeight = height;
        n.width = x1 - x0;
        n.height = y1 - y0;
    }
    // A failed copy drops the node even if it held a good picture before, because its contents can
    // no longer be relied on to match the key.
    if (!rvg_target_copy_box(t.target, n.texture, x0, y0, x1, y1)) {
        drop_node(n);
        s.hires.erase(key);
        return;
    }
    // Stamped before the trim below, so the node just filled is the newest and is not the one
    // removed.
    n.stamp = ++rvg_textures().readbackStamp;
    // The 65th picture pushes out the one with the lowest stamp, found by walking the whole table,
    // which is short.
    while (s.hires.size() > kHiresNodes) {
        auto oldest = s.hires.begin();
        for (auto it = s.hires.begin(); it != s.hires.end(); ++it)
            if (it->second.stamp < oldest->second.stamp) oldest = it;
        drop_node(oldest->second);
        s.hires.erase(oldest);
    }
    char key_text[40];
    std::snprintf(key_text, sizeof key_text, "rvg-hires-%dx%d", width, height);
    rvg_log_once(key_text, "rvg: a %dx%d readback kept at %dx%d native pixels (high-res car icons: docs/renderer.md)",
                 width, height, x1 - x0, y1 - y0);
}

// Looking a picture up counts as use and renews its stamp, so pictures still being drawn outlast
// idle ones. No reference is added here: the view belongs to the table and may go when the node is
// dropped or remade.
void* rvg_hires_view(uint64_t key) {
    auto it = readbacks().hires.find(key);
    if (it == readbacks().hires.end() || !it->second.view) return nullptr;
    it->second.stamp = ++rvg_textures().readbackStamp;
    return it->second.view;
}

uint32_t rvg_hires_count() { return uint32_t(readbacks().hires.size()); }

void rvg_readbacks_wire() { rvg_vram_set_hires_table(&kReadbackTable); }

// The switches go back to unread, so the environment is consulted again at the next request. The
// game's floating-point word is kept.
void rvg_readbacks_reset() {
    Readbacks& s = readbacks();
    for (auto& [key, node] : s.hires) drop_node(node);
    s.hires.clear();
    s.seen.clear();
    s.readbackLines = s.flareLines = 0;
    s.readbackLog = s.flareLog = -1;
}
