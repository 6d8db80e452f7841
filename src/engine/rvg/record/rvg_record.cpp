/*
 * Turns graphics calls into commands appended to the list that g_current points at, for the
 * executor to run later. Small values and structs are copied at once, while pixels and most model
 * geometry are kept as 32-bit game references, so that memory must still hold its data when the
 * command runs. Sub-lists redirect g_current through a stack and live in a map under their key.
 * Uploads asked for "now" bypass the list: they wait for the executor and run on the calling
 * thread. None of this state is locked, so recording must stay on one thread.
 */
#include "engine/rvg/record/rvg_record.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_tex1_snapshot.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

CommandList g_fallback;  // records into nothing that runs until the first frame begins
CommandList* g_current = &g_fallback;
// The lists that open sub-lists interrupted, innermost at the back.
std::vector<CommandList*> g_stack;
// Entries are never erased here, so a list's address stays good while further keys are added.
std::unordered_map<uint32_t, std::unique_ptr<CommandList>> g_sublists;
// Applies to one readback: the next one recorded takes it and clears it.
bool g_async_next = false;

template <class T>
T* append(uint8_t kind) {
    return rvg_list_append_as<T>(g_current, kind);
}

// The copy by memcpy asks no alignment of the payload pointer.
void put_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

CommandList* rvg_current_list() { return g_current; }

// Forgets sub-lists still open; otherwise a late rvg_sublist_end would switch back to a list from
// before the reset.
void rvg_recording_reset(CommandList* list) {
    g_current = list;
    g_stack.clear();
}

void rvg_record_regs(uint32_t context_mask, uint32_t general_mask, const uint64_t context[13], const uint64_t general[10]) {
    auto* p = append<RvgRegsPayload>(RVG_REGS);
    p->context_mask = context_mask;
    p->general_mask = general_mask;
    std::memcpy(p->context, context, sizeof(p->context));
    std::memcpy(p->general, general, sizeof(p->general));
    p->hash = rvg_hash_regs(context_mask, general_mask, context, general);
    // The hash replaces the newest entry of the list's hashes, so this must come after the
    // command's own append and before the next one.
    g_current->hashes.back() = p->hash;
}

// The address goes to offset 0 and the joined 64-bit value to offset 8, which makes 16 bytes;
// offsets 4 to 7 are not written here.
uint64_t rvg_record_ad(uint32_t address, uint32_t low, uint32_t high) {
    uint8_t* p = rvg_list_append(g_current, RVG_AD, 16);
    uint64_t value = gs_word64(low, high);
    put_u32(p, address);
    std::memcpy(p + 8, &value, 8);
    uint64_t hash = rvg_hash_ad(address, value);
    g_current->hashes.back() = hash;
    return hash;
}

// Both scales are stored as 0, a value the scaled variant never writes.
void rvg_record_target(uint32_t block, uint32_t buffer_width, uint32_t psm, int32_t width, int32_t height) {
    *append<RvgTargetPayload>(RVG_TARGET) = {block, buffer_width, psm, width, height, 0.0f, 0.0f};
}

// Buffer width and format are recorded as 0. A scale that is zero, negative or not a number
// becomes 1.
void rvg_record_target_scaled(uint32_t block, int32_t width, int32_t height, float scale_x, float scale_y) {
    *append<RvgTargetPayload>(RVG_TARGET) = {block, 0, 0, width, height, scale_x > 0.0f ? scale_x : 1.0f,
                                             scale_y > 0.0f ? scale_y : 1.0f};
}

// The vertices are copied behind a 12-byte head of prim, field and count, so the caller may reuse
// its array at once. The largest count accepted, 89478484, makes a payload of 2147483628 bytes,
// still below 0x7FFFFFFF.
void rvg_record_prim(uint32_t prim, const RvgPrimVertex* vertices, int32_t count, uint32_t field) {
    if (count <= 0 || !vertices) return;
    // 24 bytes a vertex must still fit a 32-bit payload size.
    if (count > (0x7FFFFFFF - 12) / 24) {
        rvg_log_once("rvg-prim-size", "rvg: a primitive of %d vertices is too large to record: dropped", count);
        return;
    }
    uint8_t* p = rvg_list_append(g_current, RVG_PRIM, 12 + 24 * uint32_t(count));
    put_u32(p, prim);
    put_u32(p + 4, field);
    put_u32(p + 8, uint32_t(count));
    std::memcpy(p + 12, vertices, 24 * size_t(count));
}

// Only a reference and the count are stored, so the quadwords must stay in place until the
// executor has read them.
void rvg_record_gif(const void* quadwords, uint32_t count, uint32_t field) {
    uint8_t* p = rvg_list_append(g_current, RVG_GIF, 12);
    put_u32(p, rvg_game_ref(quadwords));
    put_u32(p + 4, count);
    put_u32(p + 8, field);
}

void rvg_record_strip(const RvgModelContext& context, uint32_t flags, const float* positions, const void* uvs,
                      const uint32_t* colours, uint32_t colour, int32_t count, const uint8_t* lengths,
                      int32_t length_count, uint32_t field) {
    // Fewer than three vertices make no triangle, so nothing is recorded.
    if (!positions || count < 3) return;
    // The context and the strip lengths travel by value; positions, uvs and colours travel as game
    // references.
    auto* p = append<RvgStripPayload>(RVG_STRIP);
    p->context = context;
    p->flags = flags;
    p->positions = rvg_game_ref(positions);
    p->uvs = rvg_game_ref(uvs);
    p->colours = rvg_game_ref(colours);
    p->colour = colour;
    p->count = count;
    p->field = field;
    // Without a lengths table the batch is recorded with a single strip entry.
    if (!lengths || length_count <= 0) {
        p->length_count = 1;
        p->lengths[0] = uint8_t(count);
    } else {
        // Capped at the 64 entries the payload has room for, which keeps the copy below inside the
        // array.
        p->length_count = length_count < 64 ? length_count : 64;
        std::memcpy(p->lengths, lengths, size_t(p->length_count));
    }
}

void rvg_record_tri16(const RvgModelContext& context, uint32_t flags, const int16_t* positions, const int16_t* uvs,
                      const uint32_t* colours, int32_t count, uint32_t field) {
    // The executor's vertex area holds 64 vertices: 21 triangles at most.
    if (count < 1 || count > 21) {
        rvg_log_once("rvg-tri16-count", "rvg: a batch of %d 16-bit triangles does not fit 1..21: dropped", count);
        return;
    }
    auto* p = append<RvgTri16Payload>(RVG_TRI16);
    p->context = context;
    p->flags = flags;
    p->positions = rvg_game_ref(positions);
    p->uvs = rvg_game_ref(uvs);
    p->colours = rvg_game_ref(colours);
    p->count = count;
    p->field = field;
}

// Context and part are copied whole, but the model, extra vertices and flare results inside the
// part remain references.
void rvg_record_model(const RvgModelContext& context, const RvgModelPart& part, uint32_t field) {
    auto* p = append<RvgModelPayload>(RVG_MODEL);
    p->context = context;
    p->part = part;
    p->field = field;
    p->hash = rvg_hash_model(reinterpret_cast<const uint8_t*>(&part), reinterpret_cast<const uint8_t*>(&context), field);
    g_current->hashes.back() = p->hash;
}

// The recorded form cuts the block to 14 bits and the buffer width and format to 6 bits each, so a
// block of 0x4001 is stored as 1.
void rvg_record_upload(uint32_t block, uint32_t fbw, uint32_t psm, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* pixels, int now) {
    if (now) {
        // The upload below runs on this thread; without the wait the executor could be working on
        // the same video memory.
        rvg_executor_wait();
        // The upload runs in the renderer's floating-point mode, and the game's own mode is put
        // back afterwards.
        uint32_t saved = rvg_fp_enter();
        rvg_vram_image_upload(block, fbw, psm, x, y, width, height, pixels, gs_image_bytes(psm, width, height));
        rvg_fp_restore(saved);
        return;
    }
    *append<RvgUploadPayload>(RVG_UPLOAD) = {block & 0x3FFF, fbw & 0x3F, psm & 0x3F, x, y, width, height,
                                             rvg_game_ref(pixels)};
}

void rvg_record_tex1_upload(const void* set, int now) {
    uint32_t block = rvg_tex1_base_block(set);
    if (now) {
        rvg_executor_wait();
        uint32_t saved = rvg_fp_enter();
        // No snapshot is needed, because the set is used within this call and not at some later
        // time.
        rvg_tex1_upload_execute(set, block, nullptr);
        rvg_fp_restore(saved);
        return;
    }
    // The size must be known before the append reserves room. It and the copy both follow the
    // set's header, so the set must not change in between. A null set gives a size of 0 and a bare
    // 12-byte command.
    uint32_t n = rvg_tex1_copy_size(set);
    uint8_t* p = rvg_list_append(g_current, RVG_TEX1_UPLOAD, 12 + n);
    put_u32(p, rvg_game_ref(set));
    put_u32(p + 4, block);
    put_u32(p + 8, n);
    rvg_tex1_copy(set, p + 12);
}

void rvg_record_readback(uint32_t block, uint32_t fbw, uint32_t psm, int32_t x, int32_t y, int32_t width, int32_t height,
                         void* destination, rvg_readback_fn callback, uint32_t argument1, uint32_t argument2) {
    // Taken and cleared at once, so a request for an asynchronous readback cannot leak into a
    // later one.
    bool async = g_async_next;
    g_async_next = false;
    uint32_t callback_ref = rvg_callback_ref(callback);
    *append<RvgReadbackPayload>(RVG_READBACK) = {block, fbw,  psm, x, y, width, height, rvg_game_ref(destination),
                                                 callback_ref, argument1, argument2, async ? 1u : 0u};
    // Only an asynchronous readback without a callback, recorded while flare logging is off,
    // leaves the frame unmarked.
    if (!async || rvg_flare_log(0) || callback) rvg_frame_mark_execute_at_kick();
}

void rvg_readback_async_next() { g_async_next = true; }

// Stores just the key, neither the sub-list's commands nor its address.
void rvg_record_subcall(uint32_t key) { put_u32(rvg_list_append(g_current, RVG_SUBCALL, 4), key); }

void rvg_record_pfx_colour(uint32_t source, uint32_t destination, uint32_t fbw, int32_t width, int32_t height,
                           const uint32_t matrix[3], const uint8_t table[768]) {
    // The matrix and the 768-byte table are copied, so the caller's arrays are free again on
    // return.
    auto* p = append<RvgPfxColourPayload>(RVG_PFX_COLOUR);
    p->source = source;
    p->destination = destination;
    p->fbw = fbw;
    p->width = width;
    p->height = height;
    std::memcpy(p->matrix, matrix, sizeof(p->matrix));
    std::memcpy(p->table, table, sizeof(p->table));
}

void rvg_record_pfx_split(uint32_t source, uint32_t plane0, uint32_t plane1, uint32_t plane2, int32_t width, int32_t height) {
    // Width and height keep their bits through the cast, so a reader gets the signed values back
    // by casting.
    uint32_t words[6] = {source, plane0, plane1, plane2, uint32_t(width), uint32_t(height)};
    std::memcpy(rvg_list_append(g_current, RVG_PFX_SPLIT, 24), words, 24);
}

// The argument struct doubles as the payload, so changing its layout changes the command.
void rvg_record_flare_query(const RvgFlareQuery& query) { *append<RvgFlareQuery>(RVG_FLARE_QUERY) = query; }

void rvg_record_half_blend(uint32_t begin, uint32_t block, uint32_t fbw, uint32_t psm, int32_t width, int32_t height) {
    uint32_t words[6] = {begin, block, fbw, psm, uint32_t(width), uint32_t(height)};
    std::memcpy(rvg_list_append(g_current, RVG_HALF_BLEND, 24), words, 24);
}

void rvg_record_design(float width_scale, float height_scale) {
    // The comparison also fails for a value that is not a number, so such a scale becomes 1 too.
    float v[2] = {width_scale > 0.0f ? width_scale : 1.0f, height_scale > 0.0f ? height_scale : 1.0f};
    std::memcpy(rvg_list_append(g_current, RVG_DESIGN, 8), v, 8);
}

void rvg_record_line_width(float width) {
    // Widths below 1, and any that are not a number, become 1: 0.5 is recorded as 1 and 2.5 stays.
    float v = width >= 1.0f ? width : 1.0f;
    std::memcpy(rvg_list_append(g_current, RVG_LINE_WIDTH, 4), &v, 4);
}

void rvg_record_post_aa(uint32_t block, int32_t width, int32_t height) {
    uint32_t words[3] = {block, uint32_t(width), uint32_t(height)};
    std::memcpy(rvg_list_append(g_current, RVG_POST_AA, 12), words, 12);
}

void rvg_record_gpu_section(uint32_t section) { put_u32(rvg_list_append(g_current, RVG_GPU_SECTION, 4), section); }

void rvg_record_tex_source(const void* set, uint32_t base_block, uint32_t tex0_low, uint32_t tex0_high) {
    // Carries the same snapshot as the texture upload, here behind a 24-byte head.
    uint32_t n = rvg_tex1_copy_size(set);
    uint8_t* p = rvg_list_append(g_current, RVG_TEX_SOURCE, 24 + n);
    put_u32(p, rvg_game_ref(set));
    put_u32(p + 4, base_block);
    put_u32(p + 8, tex0_low);
    // Keeps the low 29 bits: 0xE0000005 is stored as 5.
    put_u32(p + 12, tex0_high & 0x1FFFFFFFu);
    put_u32(p + 16, n);
    rvg_tex1_copy(set, p + 24);
}

void rvg_sublist_begin(uint32_t key) {
    // The executor may be running this very sub-list from the previous frame.
    rvg_executor_wait();
    auto& slot = g_sublists[key];
    // A key used before keeps its list object and only loses its commands, so pointers found
    // earlier now see the new recording.
    if (!slot) slot = std::make_unique<CommandList>();
    slot->clear();
    // The interrupted list is remembered, so sub-lists may nest; each begin needs its own
    // rvg_sublist_end.
    g_stack.push_back(g_current);
    g_current = slot.get();
}

void rvg_sublist_end() {
    // An end without a begin changes nothing.
    if (g_stack.empty()) return;
    g_current = g_stack.back();
    g_stack.pop_back();
}

// Gives null for a key never begun; a sub-list still being recorded is found as well.
const CommandList* rvg_sublist_find(uint32_t key) {
    auto it = g_sublists.find(key);
    return it == g_sublists.end() ? nullptr : it->second.get();
}
