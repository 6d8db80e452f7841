// The recording functions, one per command kind, that the graphics library calls. Every
// writer appends to the current list: the frame's recording list, or a sub-list while one is
// recorded. Only the game thread records.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_cmdlist.h"

// The draw info copied into every vector-unit draw.
struct RvgModelContext {
    // Two 4x4 matrices' worth of floats, 128 bytes, then four 4-byte values make the 144 bytes
    // checked below.
    float matrix[16];
    float screen[16];
    int32_t draw_mode;
    float depth_slope, depth_offset, depth_exact;
};
// The struct is embedded in the strip, 16-bit triangle and model payloads, so a change of size
// moves the fields that follow it there.
static_assert(sizeof(RvgModelContext) == 144);

// One part of a model set as the graphics library's model draw builds it.
struct RvgModelPart {
    // References are 32-bit numbers, not pointers, so the layout is the same in 32-bit and 64-bit
    // builds.
    uint32_t model;  // game reference
    int32_t index;
    uint32_t light_program;
    int32_t depth_bias;
    uint8_t lighting[256];
    int32_t lighting_units;
    float rgb_scale, alpha_scale, frame_fraction;
    uint32_t forced_mask, forced_attributes;
    uint32_t extra_vertices;  // game reference
    int32_t extra_count;
    uint32_t flare_results;   // game reference
    int32_t flare_index;
    uint32_t flare_strip_block, flare_strip_rows, flare_query;
    float hide_centre[3];
    float hide_mode;
    float hide_extent[3];
    uint32_t zero;
};
// A recorded model carries this struct whole and hands its raw bytes to the model hash, so a new
// field affects both.
static_assert(sizeof(RvgModelPart) == 356);

// One vertex as the caller supplies it and as the prim command stores it: the array is copied in
// one go at 24 bytes a vertex.
struct RvgPrimVertex {
    uint16_t x, y;
    uint32_t z;
    // The padding is spelled out, which leaves no hidden bytes between the fields.
    uint8_t fog, pad0[3];
    uint32_t rgba;
    uint16_t u, v;
    uint8_t kick, pad1[3];
};
static_assert(sizeof(RvgPrimVertex) == 24);

// Serves both as the argument of rvg_record_flare_query and as its payload, so it must stay plain
// data without pointers.
struct RvgFlareQuery {
    uint32_t screen_block, screen_fbw, screen_psm;
    int32_t screen_width, screen_height;
    uint32_t depth_block, depth_psm, depth_test, depth, field;
    int32_t box_x, box_y, box_columns, box_rows;
    // Room for five rectangles of four numbers each, 80 of the struct's 156 bytes; rect_count is
    // recorded as given.
    int32_t rects[5][4];
    int32_t rect_count;
    uint32_t colour, strip_block, strip_rows, index;
};
static_assert(sizeof(RvgFlareQuery) == 156);

// Payload layouts the executor reads back.
struct RvgRegsPayload {
    // Both arrays are stored in full whatever the masks say; the masks travel along for the
    // reader.
    uint32_t context_mask, general_mask;
    uint64_t context[13];
    uint64_t general[10];
    // Sits at offset 192, after 8 bytes of masks and 23 registers of 8 bytes, and repeats the
    // entry in the list's hashes.
    uint64_t hash;
};
static_assert(sizeof(RvgRegsPayload) == 200);

struct RvgTargetPayload {
    uint32_t block, buffer_width, psm;
    int32_t width, height;
    // Both are 0 from rvg_record_target and above 0 from rvg_record_target_scaled.
    float scale_x, scale_y;
};
static_assert(sizeof(RvgTargetPayload) == 28);

struct RvgStripPayload {
    RvgModelContext context;
    // Positions, uvs and colours are game references; colour is a plain value.
    uint32_t flags, positions, uvs, colours, colour;
    // The recorder keeps count at 3 or more and length_count between 1 and 64.
    int32_t count, length_count;
    uint32_t field;
    // Only the first length_count entries are filled by the recorder.
    uint8_t lengths[64];
};
static_assert(sizeof(RvgStripPayload) == 240);

struct RvgTri16Payload {
    RvgModelContext context;
    uint32_t flags, positions, uvs, colours;
    // Counts triangles, not vertices, and lies between 1 and 21 once recorded.
    int32_t count;
    uint32_t field;
};
static_assert(sizeof(RvgTri16Payload) == 168);

struct RvgModelPayload {
    RvgModelContext context;
    RvgModelPart part;
    // These three words follow 500 bytes of context and part, which puts the hash at offset 512, a
    // multiple of 8.
    uint32_t field, zero0, zero1;
    uint64_t hash;
};
static_assert(sizeof(RvgModelPayload) == 520);

struct RvgUploadPayload {
    uint32_t block, fbw, psm;
    int32_t x, y, width, height;
    // A game reference to the pixels, which are not copied into the command.
    uint32_t pixels;
};
static_assert(sizeof(RvgUploadPayload) == 32);

struct RvgReadbackPayload {
    uint32_t block, fbw, psm;
    int32_t x, y, width, height;
    // Destination is a game reference and callback the number rvg_callback_ref gave; async is
    // stored as 1 or 0.
    uint32_t destination, callback, argument1, argument2, async;
};
static_assert(sizeof(RvgReadbackPayload) == 48);

struct RvgPfxColourPayload {
    uint32_t source, destination, fbw;
    int32_t width, height;
    uint32_t matrix[3];
    // 768 of the payload's 800 bytes, copied afresh with each command.
    uint8_t table[768];
};
static_assert(sizeof(RvgPfxColourPayload) == 800);

void rvg_record_regs(uint32_t context_mask, uint32_t general_mask, const uint64_t context[13], const uint64_t general[10]);
// Returns the hash of the address and value, the same one noted in the list.
uint64_t rvg_record_ad(uint32_t address, uint32_t low, uint32_t high);
void rvg_record_target(uint32_t block, uint32_t buffer_width, uint32_t psm, int32_t width, int32_t height);
void rvg_record_target_scaled(uint32_t block, int32_t width, int32_t height, float scale_x, float scale_y);
// A null array or a count of zero or less records nothing; a count too large for the payload size
// is logged and dropped.
void rvg_record_prim(uint32_t prim, const RvgPrimVertex* vertices, int32_t count, uint32_t field);
void rvg_record_gif(const void* quadwords, uint32_t count, uint32_t field);
// A null lengths array is allowed and means one strip; null positions or fewer than three vertices
// record nothing.
void rvg_record_strip(const RvgModelContext& context, uint32_t flags, const float* positions, const void* uvs,
                      const uint32_t* colours, uint32_t colour, int32_t count, const uint8_t* lengths,
                      int32_t length_count, uint32_t field);
// A count outside 1 to 21 is dropped with a log line, so larger batches must be split by the
// caller.
void rvg_record_tri16(const RvgModelContext& context, uint32_t flags, const int16_t* positions, const int16_t* uvs,
                      const uint32_t* colours, int32_t count, uint32_t field);
void rvg_record_model(const RvgModelContext& context, const RvgModelPart& part, uint32_t field);
// With now set, nothing is recorded: the call blocks on the executor and uploads before it
// returns.
void rvg_record_upload(uint32_t block, uint32_t fbw, uint32_t psm, int32_t x, int32_t y, int32_t width, int32_t height,
                       const void* pixels, int now);
// The set's tables are copied at the call, so they may change afterwards; a set uploaded with now
// is used directly.
void rvg_record_tex1_upload(const void* set, int now);
// The destination is kept as a game reference, so it must stay valid until the readback has run.
void rvg_record_readback(uint32_t block, uint32_t fbw, uint32_t psm, int32_t x, int32_t y, int32_t width, int32_t height,
                         void* destination, rvg_readback_fn callback, uint32_t argument1, uint32_t argument2);
// Must come directly before the readback it is meant for, since the next one recorded uses it up.
void rvg_readback_async_next();
void rvg_record_subcall(uint32_t key);
void rvg_record_pfx_colour(uint32_t source, uint32_t destination, uint32_t fbw, int32_t width, int32_t height,
                           const uint32_t matrix[3], const uint8_t table[768]);
void rvg_record_pfx_split(uint32_t source, uint32_t plane0, uint32_t plane1, uint32_t plane2, int32_t width, int32_t height);
void rvg_record_flare_query(const RvgFlareQuery& query);
void rvg_record_half_blend(uint32_t begin, uint32_t block, uint32_t fbw, uint32_t psm, int32_t width, int32_t height);
void rvg_record_design(float width_scale, float height_scale);
void rvg_record_line_width(float width);
void rvg_record_post_aa(uint32_t block, int32_t width, int32_t height);
void rvg_record_gpu_section(uint32_t section);
// Like the texture upload it snapshots the set's header and tables at the call.
void rvg_record_tex_source(const void* set, uint32_t base_block, uint32_t tex0_low, uint32_t tex0_high);

// Display lists recorded once under a key and run in place by a "subcall".
void rvg_sublist_begin(uint32_t key);
// Returns recording to the list that was current at the matching begin.
void rvg_sublist_end();
// The pointer stays owned by the recorder, and beginning the same key again empties the list
// behind it.
const CommandList* rvg_sublist_find(uint32_t key);

// The list every writer appends to, and its stack (the frame's hand-off sets them).
CommandList* rvg_current_list();
// Must be given the new list before the frame's first command; it also abandons any sub-list left
// open.
void rvg_recording_reset(CommandList* list);
