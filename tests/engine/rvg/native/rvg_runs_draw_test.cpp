// Resolved runs drawn: a scripted sequence of frames of textured model parts in which a run is
// seen, recorded and replayed, then met with each change that must not draw from its record (a
// texture uploaded anew, a register changed, the frame's target made anew, a palette loaded
// anew); every frame's pixels equal the same frame drawn with runs off. And the benchmark of a
// repeating frame with runs off and on.
#include <gtest/gtest.h>

#include <windows.h>
#include <intrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "capture_read/capture_reader.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/diag/rvg_capture.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "model_context_fixture.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "demo_car_models.h"
#include "model_set_builder/model_set_builder.h"
#include "targets_fixture.h"
#include "base/log/log.h"
#include "support/bench_stats.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "tex1_builder/tex1_builder.h"

namespace runs_draw {

constexpr uint32_t kFrame = 0x80, kDepth = 0x180, kTextures = 0x1000, kIndexed = 0x2000, kClut = 0x3000;
// A 16 x 16 target drawn in each frame before the run, read by part 2 as its texture.
constexpr uint32_t kDrawn = 0x2800;
// A second target of the frame's size, which parts of the run may draw into and read.
constexpr uint32_t kOther = 0x3800;
constexpr int kWide = 64, kTall = 128, kParts = 12;
constexpr uint32_t kOffset = 2048 << 4;

alignas(16) uint8_t g_memory[1 << 16];
uint32_t g_used = 16;

const uint8_t* place_bytes(const void* data, size_t size) {
    uint8_t* at = g_memory + g_used;
    std::memcpy(at, data, size);
    g_used += uint32_t((size + 15) & ~size_t(15));
    return at;
}

void set(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }


// A packet of kParts parts, part k a textured quad of 8 x 8 GS pixels at column k % 8, row k / 8
// (part `moved` 4 pixels lower).
uint32_t place_parts(int moved = -1) {
    std::vector<uint32_t> head = {0, 0, uint32_t(kParts) << 16, 0};
    for (int k = 0; k < kParts; ++k) {
        const float l = float(8 * (k % 8) - 32) / 32, r = l + 0.25f;
        const float t = float(32 - 8 * (k / 8) - (k == moved ? 4 : 0)) / 32, b = t - 0.25f;
        modelsetbuild::Vif v;
        v.cycle(4, 4);
        v.vectors(0, {l, t, 0, 1, l, b, 0, 1, r, t, 0, 1, r, b, 0, 1});
        v.vectors(64, {0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0});
        v.unpack(0x6C, 4, 128);
        for (int i = 0; i < 16; ++i) v.word(0x80);
        v.strips({4});
        v.tag(4, 0x1C);
        const std::vector<uint8_t> data = v.padded();
        head.insert(head.end(), {rvg_game_ref(place_bytes(data.data(), data.size())), uint32_t(data.size() / 16)});
    }
    return rvg_game_ref(place_bytes(head.data(), head.size() * 4));
}

uint64_t tex0(uint32_t block, uint32_t psm, uint32_t cbp, uint32_t cld, uint32_t tbw = 1) {
    GsTex0Wide t{block, tbw, psm, 4, 4, 1, 1, cbp, GS_PSM_CT32, 0, 0, cld};  // 16 x 16, TCC, DECAL
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// What one scripted frame changes.
struct Variant {
    uint32_t texture_seed = 1;  // the pictures of parts 1..11
    uint32_t palette_seed = 1;  // part 0's palette
    uint32_t fix = 0x40;        // ALPHA_1's FIX (a register the parts' states are worked out from)
    bool new_target = false;    // the frame's target let go and made anew
    uint32_t drawn = 0x40C08020;  // the colour (alpha 0x40) drawn into the target part 2 reads
    int moved = -1;               // the part whose vertices lie 4 pixels lower
    bool packet_loaded = false;   // the game notes the packet loaded (its meshes read again)
    int missing_part = -1;        // the part that names a part its packet does not have
    int repeats = 1;              // how many times the parts are drawn
    int reads_frame = -1;         // the part textured from the frame's own target (a copy of it)
    int into_other = -1;          // the part drawn into a second target of the frame's size
    int reads_other = -1;         // the part textured from that target
    bool mirror = false;          // a DATE sprite before the run: the frame's target keeps an alpha mirror
    int palette_pixel = -1;       // the pixel of part 0's palette whose colour differs
};

void sprite(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t rgba, uint32_t prim = 6) {
    RvgPrimVertex corners[2] = {};
    corners[0].x = uint16_t(kOffset + x0 * 16);
    corners[0].y = uint16_t(kOffset + y0 * 16);
    corners[1].x = uint16_t(kOffset + x1 * 16);
    corners[1].y = uint16_t(kOffset + y1 * 16);
    for (RvgPrimVertex& c : corners) {
        c.rgba = rgba;
        c.kick = 1;
    }
    rvg_record_prim(prim, corners, 2, 0);
}

// The packet's parts drawn `repeats` times: part 0 the indexed picture, part 2 the target drawn in
// the frame, the others their uploaded pictures; part `missing` names a part the packet lacks.
void record_parts(uint32_t packet, uint32_t fix, int repeats, int missing = -1, int reads_frame = -1,
                  int into_other = -1, int reads_other = -1) {
    RvgModelPart part{};
    part.model = packet;
    for (int r = 0; r < repeats; ++r) {
        for (int k = 0; k < kParts; ++k) {
            // Part 0's picture read with the buffer width it was uploaded with (an 8-bit picture's).
            set(0x06, k == 0             ? tex0(kIndexed, GS_PSM_T8, kClut, 1, 2)
                      : k == 2           ? tex0(kDrawn, GS_PSM_CT32, 0, 0)
                      : k == reads_frame ? tex0(kFrame, GS_PSM_CT32, 0, 0)
                      : k == reads_other ? tex0(kOther, GS_PSM_CT32, 0, 0)
                               : tex0(kTextures + 32 * uint32_t(k), GS_PSM_CT32, 0, 0));
            // Each repeat one more ALPHA_1 FIX: a new whole state for every part. Part 2 (and so
            // part 3) takes a whole state of its own in every repeat.
            set(0x42, uint64_t(fix + uint32_t(r) + (k == 2 ? 1u : 0u)) << 32);
            // Parts 7 and 8 filtered linearly (TEX1_1's MMAG and MMIN): a texture-side
            // register alone, the state otherwise kept.
            if (k == 7) set(0x14, 1ull << 5 | 1ull << 6);
            if (k == 9) set(0x14, 0);
            part.index = k == missing ? kParts + 3 : k;
            if (k == into_other) set(0x4C, (kOther / 32) | 1ull << 16);  // FRAME_1
            rvg_record_model(screen_context(), part, 0);
            if (k == into_other) set(0x4C, (kFrame / 32) | 1ull << 16);
        }
    }
}

void record_frame(const Variant& v, uint32_t packet, int repeats = 1) {
    if (v.new_target) {
        rvg_record_target(kFrame, 1, 0, -1, -1);
        rvg_record_target(kFrame, 1, 0, kWide, kTall);
    }
    set(0x4E, (kDepth / 32) | 1ull << 32);                                        // ZBUF_1, ZMSK
    set(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);                      // XYOFFSET_1
    set(0x42, uint64_t(v.fix) << 32);                                             // ALPHA_1
    set(0x47, 1ull << 16 | 1ull << 17);                                           // TEST_1
    // The target part 2 reads: a quarter in the colour of the variant, the rest opaque grey.
    set(0x4C, (kDrawn / 32) | 1ull << 16);                                        // FRAME_1
    set(0x40, uint64_t(15) << 16 | uint64_t(15) << 48);                          // SCISSOR_1
    sprite(0, 0, 16, 16, 0x80808080u);
    sprite(0, 0, 8, 8, v.drawn);
    set(0x40, uint64_t(kWide - 1) << 16 | uint64_t(kTall - 1) << 48);
    if (v.into_other >= 0 || v.reads_other >= 0) {
        set(0x4C, (kOther / 32) | 1ull << 16);
        sprite(0, 0, kWide, kTall, 0x80605040u);
    }
    set(0x4C, (kFrame / 32) | 1ull << 16);
    sprite(0, 0, kWide, kTall, 0x80204060u);
    if (v.mirror) {
        set(0x47, 1ull << 14 | 1ull << 16 | 1ull << 17);  // TEST_1 with DATE
        sprite(0, 64, kWide, kTall, 0x80A0C0E0u);
        set(0x47, 1ull << 16 | 1ull << 17);
    }
    for (int k = 1; k < kParts; ++k) {
        std::vector<uint32_t> texels(256);
        for (uint32_t i = 0; i < 256; ++i) texels[i] = ((i * 0x0B0503u + uint32_t(k) * v.texture_seed * 0x3F1D27u) & 0xFFFFFFu) | 0x80000000u;
        rvg_record_upload(kTextures + 32 * uint32_t(k), 1, GS_PSM_CT32, 0, 0, 16, 16,
                          place_bytes(texels.data(), texels.size() * 4), 0);
    }
    std::vector<uint8_t> indexes(256);
    for (uint32_t i = 0; i < 256; ++i) indexes[i] = uint8_t(i * 7);
    rvg_record_upload(kIndexed, 2, GS_PSM_T8, 0, 0, 16, 16, place_bytes(indexes.data(), indexes.size()), 0);
    std::vector<uint32_t> palette(256);
    for (uint32_t i = 0; i < 256; ++i) palette[i] = ((i * 0x010305u * v.palette_seed) & 0xFFFFFFu) | 0x80000000u;
    if (v.palette_pixel >= 0) palette[size_t(v.palette_pixel)] ^= 0x00FF0000u;
    rvg_record_upload(kClut, 1, GS_PSM_CT32, 0, 0, 16, 16, place_bytes(palette.data(), palette.size() * 4), 0);
    record_parts(packet, v.fix, repeats, v.missing_part, v.reads_frame, v.into_other, v.reads_other);
    // The run's last writes (an ALPHA_1 blending by FIX) set how the sprite after it is drawn.
    set(0x42, 0x64 | uint64_t(v.fix + 0x18) << 32);
    sprite(0, 96, kWide, kTall, 0x8040C0A0u, 6 | 0x40);
}

struct Drawn {
    std::vector<uint32_t> pixels;
    RvgExecCounters counts;
    int32_t alpha_min = -2, alpha_max = -2;  // the frame target's alpha bound after the frame
};

// Ends the recorded frame, draws it and reads the frame target back.
Drawn finish_frame() {
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
    Drawn out;
    out.counts = rvg_exec_last_frame();
    if (NativeTarget* t = rvg_colour_target_at(kFrame)) {
        out.pixels = read(t->texture.get());
        out.alpha_min = t->alphaMin;
        out.alpha_max = t->alphaMax;
    }
    return out;
}

Drawn draw(const Variant& v, bool runs) {
    rvg_switches().runs = runs;
    g_used = 16;
    const uint32_t packet = place_parts(v.moved);
    if (v.packet_loaded) rvg_model_packet_loaded(rvg_game_ptr(packet, 16));
    rvg_frame_begin();
    rvg_record_target(kFrame, 1, 0, kWide, kTall);
    rvg_record_target(kDrawn, 1, 0, 16, 16);
    if (v.into_other >= 0 || v.reads_other >= 0) rvg_record_target(kOther, 1, 0, kWide, kTall);
    record_frame(v, packet, v.repeats);
    return finish_frame();
}

void scripted_frames();
void long_run_frames();

class ResolvedRunsDrawn : public NativeTargets {
protected:
    void SetUp() override {
        NativeTargets::SetUp();
        saved_ = rvg_switches();
        rvg_game_memory_set(g_memory, sizeof g_memory);
        rvg_model_set_changed(nullptr);
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_workers_start_count(workers_);
        rvg_switches() = saved_;
        rvg_d3d_flush();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    RvgSwitches saved_;
    int workers_ = rvg_workers_running();
};

// The scripted frames with 0, 1 and 4 submit workers: each worker count draws every frame's pixels
// of runs off. Then a frame whose run is long enough for a job (the race frame repeated): its
// replays draw the pixels of runs off too, and their submissions went through jobs (to the workers
// when any run).
TEST_F(ResolvedRunsDrawn, EveryFrameOfARunReplayedAndInvalidatedDrawsThePixelsOfRunsOff) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    for (int workers : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " submit worker(s)");
        ASSERT_EQ(rvg_workers_start_count(workers), workers);
        // Every pass starts from the same registers and an empty run table.
        rvg_gs_file_reset();
        rvg_runs().clear();
        const unsigned jobs = rvg_jobs_dispatched(), to_workers = rvg_jobs_to_workers();
        uint32_t states_before = 0, textures_before = 0, states = 0, textures = 0;
        rvg_job_items_counted(&states_before, &textures_before);
        scripted_frames();
        long_run_frames();
        rvg_job_items_counted(&states, &textures);
        EXPECT_GT(states, states_before) << "replayed states handed over as items of their jobs";
        EXPECT_GT(textures, textures_before) << "replayed texture changes handed over as items of their jobs";
        EXPECT_GT(rvg_jobs_dispatched(), jobs);
        if (workers > 0) EXPECT_GT(rvg_jobs_to_workers(), to_workers);
        else EXPECT_EQ(rvg_jobs_to_workers(), to_workers);
    }
}

void scripted_frames() {
    struct Step {
        const char* what;
        Variant v;
        int replayed;  // -1: either
        // Whole states and texture changes whose texture the replay looked up again: at most this
        // many (-1 any). Part 0 reads an indexed image whose palette the frame uploads and loads
        // anew: it stands while the palette's colours are the same; so do the 32-bit surfaces the
        // other parts read (their pictures uploaded in the frame, the same or new) and part 2's
        // target.
        int looked = -1;
    };
    Variant texture, one_colour, palette, registers, target;
    texture.texture_seed = 5;
    one_colour = texture;
    one_colour.palette_pixel = 22;  // the colour of part 0's second pixel
    palette.texture_seed = 5;
    palette.palette_seed = 9;
    registers.texture_seed = 5;
    registers.palette_seed = 9;
    registers.fix = 0x22;
    Variant redrawn = registers;
    redrawn.drawn = 0x3000FF40;
    target = redrawn;
    target.new_target = true;
    Variant moved = redrawn, moved_kept = redrawn;
    moved.moved = moved_kept.moved = 5;
    moved.packet_loaded = true;
    const Step steps[] = {
        // The first frame's run starts from the registers an earlier frame left: another key.
        {"first", Variant{}, 0},
        {"seen", Variant{}, 0},
        {"recorded", Variant{}, 0},
        {"replayed", Variant{}, 1, 0},
        {"replayed again", Variant{}, 1, 0},
        {"a texture uploaded anew", texture, 1, 0},
        {"one colour of the palette changed", one_colour, 1},
        {"a palette loaded anew", palette, 1},
        {"a register changed", registers, 0},
        {"the new registers recorded", registers, 0},
        {"the new registers replayed", registers, 1},
        // The same target at the same block: its binding stands, the picture drawn is its own.
        {"the target part 2 reads drawn in another colour", redrawn, 1, 1},
        {"the target made anew", target, -1},
        {"after the new target", redrawn, -1},
        {"after the new target, replayed", redrawn, 1},
        // A part's mesh read again: the record, which keeps the mesh its parts draw, is dropped
        // and the run recorded anew at once; the next frame replays the new record.
        {"a model's vertices loaded anew", moved, 0},
        {"the moved model replayed", moved_kept, 1},
    };
    for (const Step& s : steps) {
        const Drawn on = draw(s.v, true);
        // The packet is noted loaded once, before the frame drawn with runs on (the frame with runs
        // off draws the mesh read for it).
        Variant same = s.v;
        same.packet_loaded = false;
        const Drawn off = draw(same, false);
        ASSERT_EQ(on.pixels.size(), size_t(kWide * kTall)) << s.what;
        int differ = 0;
        for (size_t i = 0; i < on.pixels.size(); ++i) differ += on.pixels[i] != off.pixels[i];
        EXPECT_EQ(differ, 0) << s.what;
        // The alpha bound the frame's draws leave (a submit worker's are made at its job's splice).
        // Not in a frame that makes a target: its clear's bound lands on the D3D thread, at a time
        // of its own.
        if (s.v.new_target == false && &s != &steps[0]) {
            EXPECT_EQ(on.alpha_min, off.alpha_min) << s.what;
            EXPECT_EQ(on.alpha_max, off.alpha_max) << s.what;
        }
        if (s.replayed >= 0) {
            EXPECT_EQ(on.counts.runs_replayed, uint32_t(s.replayed)) << s.what;
            // A replay drew every state from its record.
            if (s.replayed > 0) {
                EXPECT_EQ(on.counts.runs_not_kept, 0u) << s.what;
            }
        }
        EXPECT_EQ(off.counts.runs_replayed, 0u) << s.what;
        if (s.looked >= 0) {
            EXPECT_LE(on.counts.runs_tex_looked, uint32_t(s.looked)) << s.what;
        }
    }
    // The pictures differ between the variants: the changes were drawn.
    EXPECT_NE(draw(Variant{}, false).pixels, draw(texture, false).pixels);
    EXPECT_NE(draw(texture, false).pixels, draw(one_colour, false).pixels);
    EXPECT_NE(draw(texture, false).pixels, draw(palette, false).pixels);
    EXPECT_NE(draw(registers, false).pixels, draw(redrawn, false).pixels);
    // The first packet again (noted loaded, as the game would), which the next frames draw.
    Variant back = redrawn;
    back.packet_loaded = true;
    EXPECT_NE(draw(moved, false).pixels, draw(back, false).pixels);
}

// A texture set at game address kSetAt, its own base kSetBase: a 16 x 16 PSMT8 picture and two
// 256-colour palettes, A and B; B's colours follow `seed`.
constexpr uint32_t kSetAt = 0xC000, kSetBase = 0x3400, kClutA = 0x3440, kClutB = 0x3480;

void place_set(uint32_t seed) {
    std::vector<uint8_t> indexes(256), a(1024), b(1024);
    for (uint32_t i = 0; i < 256; ++i) {
        indexes[i] = uint8_t(i * 13 + 5);
        const uint32_t ca = ((i * 0x030507u) & 0xFFFFFFu) | 0x80000000u;
        const uint32_t cb = ((i * 0x0A0B0Du * seed + 0x102030u) & 0xFFFFFFu) | 0x80000000u;
        std::memcpy(&a[4 * i], &ca, 4);
        std::memcpy(&b[4 * i], &cb, 4);
    }
    Tex1Build build;
    build.baseBlock = kSetBase;
    build.sizeBlocks = 0x100;
    build.textures.push_back({tex0(kSetBase, GS_PSM_T8, kClutA, 0)});
    build.uploads.push_back({kSetBase, 1, uint8_t(GS_PSM_T8), 16, 16, indexes});
    build.uploads.push_back({kClutA, 1, uint8_t(GS_PSM_CT32), 16, 16, a});
    build.uploads.push_back({kClutB, 1, uint8_t(GS_PSM_CT32), 16, 16, b});
    const std::vector<uint8_t> set = tex1_build(build, kSetAt);
    ASSERT_LE(kSetAt + set.size(), sizeof g_memory);
    std::memcpy(g_memory + kSetAt, set.data(), set.size());
}

// The registers a set's frame draws its parts with, and the frame target's clear.
void set_frame_registers() {
    set(0x4E, (kDepth / 32) | 1ull << 32);
    set(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);
    set(0x42, uint64_t(0x40) << 32);
    set(0x47, 1ull << 16 | 1ull << 17);
    set(0x4C, (kFrame / 32) | 1ull << 16);
    set(0x40, uint64_t(kWide - 1) << 16 | uint64_t(kTall - 1) << 48);
    sprite(0, 0, kWide, kTall, 0x80204060u);
}

// A frame over the set `place` lays out (its colours by `seed`): the frame's registers, the set's
// upload, then the parts `parts` records from the packet of place_parts.
Drawn draw_over_set(void (*place)(uint32_t), uint32_t seed, bool runs, void (*parts)(RvgModelPart&)) {
    rvg_switches().runs = runs;
    g_used = 16;
    const uint32_t packet = place_parts();
    place(seed);
    rvg_frame_begin();
    rvg_record_target(kFrame, 1, 0, kWide, kTall);
    set_frame_registers();
    rvg_record_tex1_upload(g_memory + kSetAt, 0);
    RvgModelPart part{};
    part.model = packet;
    parts(part);
    return finish_frame();
}

// A frame of the parts and a set's pictures met in turn: each step's frame drawn with runs on and
// off (the same pixels), with the counts of the step's replay. A replay takes `textures` textures,
// each from its record or looked up again, and draws every state from its record.
struct SetStep {
    const char* what;
    uint32_t seed;
    int replayed;     // -1: either
    int left = -1;    // palette loads left undone (-1: any)
    int looked = -1;  // whole states whose texture was looked up again (-1: any)
};
void check_set_steps(Drawn (*draw)(uint32_t, bool), const std::vector<SetStep>& steps, uint32_t textures) {
    for (const SetStep& s : steps) {
        const Drawn on = draw(s.seed, true);
        const Drawn off = draw(s.seed, false);
        ASSERT_EQ(on.pixels.size(), size_t(kWide * kTall)) << s.what;
        EXPECT_EQ(on.pixels, off.pixels) << s.what;
        if (s.replayed >= 0) {
            EXPECT_EQ(on.counts.runs_replayed, uint32_t(s.replayed)) << s.what;
        }
        if (s.left >= 0) {
            EXPECT_EQ(on.counts.runs_cluts_deferred_left, uint32_t(s.left)) << s.what;
        }
        if (s.looked >= 0) {
            EXPECT_EQ(on.counts.runs_tex_looked, uint32_t(s.looked)) << s.what;
        }
        if (s.replayed > 0) {
            EXPECT_EQ(on.counts.runs_tex_records + on.counts.runs_tex_looked, textures) << s.what;
            EXPECT_EQ(on.counts.runs_not_kept, 0u) << s.what;
        }
        // Every palette load counted, made or not.
        EXPECT_EQ(on.counts.counts[RVG_COUNT_CLUTS], off.counts.counts[RVG_COUNT_CLUTS]) << s.what;
        EXPECT_EQ(off.counts.runs_cluts_deferred_left, 0u) << s.what;
    }
    // The set's change is drawn.
    EXPECT_NE(draw(1, false).pixels, draw(2, false).pixels);
}

// A frame of the 12 parts drawing the set's picture: parts 0..5 after palette A is loaded, parts
// 6..11 (a whole state of their own, by ALPHA_1) after palette B is loaded into the same rows.
Drawn draw_set(uint32_t seed, bool runs) {
    return draw_over_set(place_set, seed, runs, [](RvgModelPart& part) {
        for (int k = 0; k < kParts; ++k) {
            if (k == 0) set(0x06, tex0(kSetBase, GS_PSM_T8, kClutA, 1));
            if (k == 6) {
                set(0x42, uint64_t(0x41) << 32);
                set(0x06, tex0(kSetBase, GS_PSM_T8, kClutB, 1));
            }
            part.index = k;
            rvg_record_model(screen_context(), part, 0);
        }
    });
}

// A replayed run's palette loads: loaded as recorded (the same words, from the same set data),
// palette A is never loaded, B once at the run's end, and every part's texture comes from the
// record; with B's colours changed in the set, B is loaded at once (A, whose rows it all writes,
// still never) and the parts after it look their texture up again. Every frame's pixels are those of runs off.
TEST_F(ResolvedRunsDrawn, APaletteLoadReplayedAsRecordedIsDeferredAndAChangedOneIsLoadedAndLookedUpAgain) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_gs_file_reset();
    rvg_runs().clear();
    // Two textures a replay takes: parts 0 and 6's.
    check_set_steps(draw_set,
                    {
                        {"first", 1, -1},
                        {"seen", 1, -1},
                        {"recorded", 1, -1},
                        {"replayed", 1, 1, 1, 0},
                        {"replayed again", 1, 1, 1, 0},
                        {"palette B changed in the set", 2, 1, 1, 1},
                        {"palette B as recorded again", 1, 1, 1, 0},
                    },
                    2);
}

// The set of place_set with a second picture, 16 x 16 CT32 at kPicture, whose texels follow `seed`.
constexpr uint32_t kPicture = 0x34C0;

void place_set_pictures(uint32_t seed) {
    std::vector<uint8_t> indexes(256), a(1024), picture(1024);
    for (uint32_t i = 0; i < 256; ++i) {
        indexes[i] = uint8_t(i * 13 + 5);
        const uint32_t ca = ((i * 0x030507u) & 0xFFFFFFu) | 0x80000000u;
        const uint32_t texel = ((i * 0x0B0503u * seed + 0x405060u) & 0xFFFFFFu) | 0x80000000u;
        std::memcpy(&a[4 * i], &ca, 4);
        std::memcpy(&picture[4 * i], &texel, 4);
    }
    Tex1Build build;
    build.baseBlock = kSetBase;
    build.sizeBlocks = 0x100;
    build.textures.push_back({tex0(kSetBase, GS_PSM_T8, kClutA, 0)});
    build.textures.push_back({tex0(kPicture, GS_PSM_CT32, 0, 0)});
    build.uploads.push_back({kSetBase, 1, uint8_t(GS_PSM_T8), 16, 16, indexes});
    build.uploads.push_back({kClutA, 1, uint8_t(GS_PSM_CT32), 16, 16, a});
    build.uploads.push_back({kPicture, 1, uint8_t(GS_PSM_CT32), 16, 16, picture});
    const std::vector<uint8_t> set = tex1_build(build, kSetAt);
    ASSERT_LE(kSetAt + set.size(), sizeof g_memory);
    std::memcpy(g_memory + kSetAt, set.data(), set.size());
}

// A frame of the 12 parts drawing the set's two pictures in turn: part 0 the indexed one (its
// palette loaded), then every second part changes TEX0 alone (the state otherwise kept), to the
// other picture or back (its palette's rows as loaded); part 6 takes a whole state of its own.
Drawn draw_set_pictures(uint32_t seed, bool runs) {
    return draw_over_set(place_set_pictures, seed, runs, [](RvgModelPart& part) {
        for (int k = 0; k < kParts; ++k) {
            if (k == 0) set(0x06, tex0(kSetBase, GS_PSM_T8, kClutA, 1));
            if (k == 6) set(0x42, uint64_t(0x41) << 32);
            if (k > 0 && k % 2 == 0)
                set(0x06, k % 4 == 2 ? tex0(kPicture, GS_PSM_CT32, 0, 0) : tex0(kSetBase, GS_PSM_T8, kClutA, 0));
            part.index = k;
            rvg_record_model(screen_context(), part, 0);
        }
    });
}

// A replayed run's changes of the texture registers alone take their textures from the record
// as its whole states do: a set's textures that stand are not looked up again; once the second
// picture's texels change in the set, the parts that draw it look it up again (the indexed
// picture's still from the record). Every frame's pixels are those of runs off.
TEST_F(ResolvedRunsDrawn, AReplayedRunsTextureChangesTakeTheirTexturesFromTheRecord) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_gs_file_reset();
    rvg_runs().clear();
    // Two whole states (parts 0 and 6) and four changes of TEX0 alone (parts 2, 4, 8 and 10; part
    // 6's change comes with its whole state): six textures a replay takes. Parts 2, 6 and 10 draw
    // the second picture.
    check_set_steps(draw_set_pictures,
                    {
                        {"first", 1, -1},
                        {"seen", 1, -1},
                        {"recorded", 1, -1},
                        {"replayed", 1, 1, -1, 0},
                        {"replayed again", 1, 1, -1, 0},
                        {"the second picture changed in the set", 2, 1, -1, 3},
                        {"the second picture as recorded again", 1, 1},
                    },
                    6);
}

// The Direct3D calls of one frame of the scripted parts as the frame capture records them (their
// kinds, programs, counts, instances, parts, targets and notes, in the D3D thread's order), with
// the frame's counts.
struct Captured {
    std::vector<std::string> calls;
    RvgExecCounters counts;
};
Captured captured_frame(const std::string& folder, const Variant& v, bool runs) {
    Captured out;
    rvg_capture_request();
    const uint64_t frame = rvg_targets_frame_number();
    out.counts = draw(v, runs).counts;
    const std::filesystem::path dir = std::filesystem::path(folder) / ("frame_" + std::to_string(frame));
    for (int i = 0; i < 80 && !std::filesystem::exists(dir / "summary.txt"); ++i) draw(v, runs);
    capture_read::Capture got;
    if (!capture_read::read(dir.string(), &got)) return out;
    for (const capture_read::Call& c : got.calls) {
        char line[256];
        std::snprintf(line, sizeof line, "%s %s %s count %u instances %u parts %u target 0x%X %ux%u %s",
                      c.kind.c_str(), c.program.c_str(), c.prim.c_str(), c.count, c.instances, c.parts, c.target,
                      c.target_w, c.target_h, c.note.c_str());
        out.calls.push_back(line);
    }
    return out;
}

// With `workers` submit workers, the frames in which the variant's run is seen, recorded and
// replayed.
void replay_ready(int workers, const Variant& v) {
    ASSERT_EQ(rvg_workers_start_count(workers), workers);
    rvg_gs_file_reset();
    rvg_runs().clear();
    for (int n = 0; n < 3; ++n) draw(v, true);
}

// A replayed run makes the calls of the same frame drawn with runs off: the same draws of the
// same states and textures into the same targets, in the same order, whether the submit thread
// builds its jobs or submit workers do. The replay's draw states went to the job's builder as
// items over its record.
TEST_F(ResolvedRunsDrawn, AReplayedRunMakesTheCallsOfTheFrameDrawnWithRunsOff) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    const std::string folder = make_temp_folder("run_calls");
    set_env("KZ8PC_CAPTURE_DIR", folder.c_str());
    for (int workers : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " submit worker(s)");
        Variant v;
        v.repeats = 6;  // a run long enough for a job
        ASSERT_NO_FATAL_FAILURE(replay_ready(workers, v));
        const Captured off = captured_frame(folder, v, false);
        uint32_t states_before = 0, textures_before = 0, states = 0, textures = 0;
        rvg_job_items_counted(&states_before, &textures_before);
        const unsigned to_workers = rvg_jobs_to_workers();
        const Captured on = captured_frame(folder, v, true);
        rvg_job_items_counted(&states, &textures);
        EXPECT_EQ(off.counts.runs_replayed, 0u);
        EXPECT_EQ(on.counts.runs_replayed, 1u);
        EXPECT_EQ(on.counts.runs_not_kept, 0u);
        EXPECT_GT(states, states_before) << "the replayed states went as items of the job";
        if (workers > 0) {
            EXPECT_GT(rvg_jobs_to_workers(), to_workers);
        }
        ASSERT_GE(off.calls.size(), size_t(kParts)) << "the parts' draws and the sprites'";
        EXPECT_EQ(on.calls, off.calls);
    }
    set_env("KZ8PC_CAPTURE_DIR", nullptr);
}

// The frame target's drawn rectangle after a frame (native pixels), how far its contents' version
// moved in the frame, and the counts of the box tests.
struct DrawnRect {
    int32_t left = -1, top = -1, right = -1, bottom = -1;
    uint64_t versions = 0;
    uint32_t direct = 0, clipped = 0;
    bool operator==(const DrawnRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom && versions == o.versions &&
               direct == o.direct && clipped == o.clipped;
    }
};

std::ostream& operator<<(std::ostream& out, const DrawnRect& r) {
    return out << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << "), " << r.versions
               << " version(s), " << r.direct << " direct, " << r.clipped << " clipped";
}

DrawnRect drawn_rect(const Variant& v, bool runs, Drawn* frame) {
    DrawnRect out;
    const NativeTarget* before = rvg_colour_target_at(kFrame);
    const uint64_t version = before ? before->contentsVersion : 0;
    *frame = draw(v, runs);
    if (const NativeTarget* t = rvg_colour_target_at(kFrame)) {
        out = DrawnRect{t->drawnLeft, t->drawnTop, t->drawnRight, t->drawnBottom, t->contentsVersion - version};
    }
    out.direct = frame->counts.counts[19];
    out.clipped = frame->counts.counts[20];
    return out;
}

// A replayed run walked by 1 and 4 submit workers (each worker tests its draws' boxes, or their
// matrix group's, and notes what they drew) makes the calls and pixels of the frame drawn fresh
// with runs off, and leaves the frame target with the drawn rectangle, contents' version and
// counts of box tests of the same replay walked by the executor (0 workers; its matrix groups'
// rectangles are larger than the parts' own). A part of the run reads the frame target itself:
// the copy taken for it reads the rectangle the draws before it in the run drew (a partial copy
// from the second repeat on), so the job closes there and the rest of the run goes into a job of
// its own.
TEST_F(ResolvedRunsDrawn, AReplayWalkedByWorkersMakesTheCallsAndDrawnRectangleOfTheExecutorsWalk) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    const std::string folder = make_temp_folder("run_walk");
    set_env("KZ8PC_CAPTURE_DIR", folder.c_str());
    // Targets of its own: one left by a test before may keep an alpha mirror, whose draws the
    // executor walks itself.
    rvg_executor_wait();
    rvg_d3d_flush();
    rvg_targets_shutdown();
    DrawnRect executors;
    for (int workers : {0, 1, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " submit worker(s)");
        Variant v;
        v.repeats = 6;
        v.reads_frame = 10;
        ASSERT_NO_FATAL_FAILURE(replay_ready(workers, v));
        Drawn off_frame, on_frame;
        const DrawnRect off = drawn_rect(v, false, &off_frame);
        const unsigned splits = rvg_job_splits();
        const DrawnRect on = drawn_rect(v, true, &on_frame);
        EXPECT_EQ(on_frame.counts.runs_replayed, 1u);
        EXPECT_EQ(on_frame.counts.runs_not_kept, 0u);
        EXPECT_EQ(on_frame.pixels, off_frame.pixels);
        // The parts' draws and the two sprites each moved the version; a draw is tested once.
        EXPECT_EQ(off.versions, uint64_t(v.repeats * kParts + 2)) << off;
        EXPECT_EQ(off.direct + off.clipped, uint32_t(v.repeats * kParts)) << off;
        EXPECT_EQ(rvg_job_splits(), splits + uint32_t(v.repeats)) << "a split before each repeat's look-up";
        if (workers == 0) {
            executors = on;
        } else {
            EXPECT_EQ(on, executors);
            EXPECT_EQ(on_frame.counts.counts[RVG_COUNT_RUN_WALKED], uint32_t(v.repeats * kParts));
        }
        const Captured calls_off = captured_frame(folder, v, false);
        const Captured calls_on = captured_frame(folder, v, true);
        ASSERT_GE(calls_off.calls.size(), size_t(kParts));
        EXPECT_EQ(calls_on.calls, calls_off.calls);
    }
    set_env("KZ8PC_CAPTURE_DIR", nullptr);
}

// A replayed run's job is closed before a texture look-up that reads what the job drew: the
// frame's own target, or another target one of the run's parts drew into earlier in the job.
// Textures of a set, and a target drawn only before the run, leave the job open. Each frame draws the pixels of runs off,
// with the submit thread or 4 workers building the jobs.
TEST_F(ResolvedRunsDrawn, ATextureLookUpOfATargetTheOpenJobDrewClosesTheJobThere) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_executor_wait();
    rvg_d3d_flush();
    rvg_targets_shutdown();
    struct Case {
        const char* what;
        int reads_frame, into_other, reads_other;
        uint32_t splits;  // in the 6 repeats of the parts
    };
    const Case cases[] = {
        {"textures of sets and a target drawn before the run", -1, -1, -1, 0},
        {"part 10 reads the frame's own target", 10, -1, -1, 6},
        {"part 3 reads a target drawn before the run, which no part draws into", -1, -1, 3, 0},
        {"part 1 draws into the target part 3 reads", -1, 1, 3, 6},
        {"part 4 draws into the target part 3 reads in the next repeat", -1, 4, 3, 5},
    };
    for (int workers : {0, 4}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << workers << " submit worker(s)");
            Variant v;
            v.repeats = 6;
            v.reads_frame = c.reads_frame;
            v.into_other = c.into_other;
            v.reads_other = c.reads_other;
            ASSERT_NO_FATAL_FAILURE(replay_ready(workers, v));
            const Drawn off = draw(v, false);
            const unsigned splits = rvg_job_splits(), jobs = rvg_jobs_dispatched();
            const Drawn on = draw(v, true);
            EXPECT_EQ(on.counts.runs_replayed, 1u);
            EXPECT_EQ(on.counts.runs_not_kept, 0u) << (rvg_runs().lastRefusal() ? rvg_runs().lastRefusal() : "");
            EXPECT_GT(rvg_jobs_dispatched(), jobs);
            EXPECT_EQ(rvg_job_splits() - splits, c.splits);
            EXPECT_EQ(on.pixels, off.pixels);
        }
    }
}

// A replayed run into a target that keeps an alpha mirror: the executor tests each draw's own box
// and keeps the mirror in step, and hands the draw to the job's builder as an item (the submit
// thread, or 4 workers). The frame's pixels, its target's drawn rectangle, contents' version and
// alpha bound, the counts of box tests and the mirror's passes, syncs and drops are those of the
// frame drawn with runs off, where the executor submits every draw itself.
TEST_F(ResolvedRunsDrawn, DrawItemsIntoAMirroredTargetMakeTheMarksAndCountsOfTheExecutorsOwnDraws) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_executor_wait();
    rvg_d3d_flush();
    rvg_targets_shutdown();
    for (int workers : {0, 4}) {
        SCOPED_TRACE(testing::Message() << workers << " submit worker(s)");
        Variant v;
        v.repeats = 6;
        v.mirror = true;
        ASSERT_NO_FATAL_FAILURE(replay_ready(workers, v));
        Drawn off_frame, on_frame;
        const DrawnRect off = drawn_rect(v, false, &off_frame);
        const unsigned to_workers = rvg_jobs_to_workers();
        const DrawnRect on = drawn_rect(v, true, &on_frame);
        const RvgExecCounters& a = off_frame.counts;
        const RvgExecCounters& b = on_frame.counts;
        EXPECT_EQ(b.runs_replayed, 1u);
        EXPECT_EQ(b.runs_not_kept, 0u);
        EXPECT_EQ(b.counts[RVG_COUNT_RUN_WALKED], uint32_t(v.repeats * kParts)) << "every part's draw an item";
        if (workers > 0) {
            EXPECT_GT(rvg_jobs_to_workers(), to_workers);
        }
        EXPECT_EQ(on_frame.pixels, off_frame.pixels);
        EXPECT_EQ(on, off);
        EXPECT_EQ(on_frame.alpha_min, off_frame.alpha_min);
        EXPECT_EQ(on_frame.alpha_max, off_frame.alpha_max);
        EXPECT_GT(a.mirror_passes + a.mirror_folded + a.mirror_syncs, 0u) << "the mirror is kept in step";
        EXPECT_EQ(b.mirror_passes, a.mirror_passes);
        EXPECT_EQ(b.mirror_folded, a.mirror_folded);
        EXPECT_EQ(b.mirror_syncs, a.mirror_syncs);
        EXPECT_EQ(b.mirror_drops, a.mirror_drops);
    }
}

// A run met with a part whose mesh cannot be found is not kept: its reason is the refusal's, and
// each frame still draws the pixels of runs off.
TEST_F(ResolvedRunsDrawn, ARunWithAPartOfNoMeshIsRefused) {
    ASSERT_TRUE(rvg_submit_thread_runs());
    Variant missing;
    missing.missing_part = 5;
    // Two frames leave the registers before the run as every later frame finds them; then the key
    // is seen once more and met again in the frame that records it.
    rvg_gs_file_reset();
    draw(missing, true);
    draw(missing, true);
    rvg_runs().clear();
    const uint32_t refusals = rvg_runs().refusals();
    draw(missing, true);
    const Drawn on = draw(missing, true);
    EXPECT_EQ(rvg_runs().refusals(), refusals + 1);
    ASSERT_NE(rvg_runs().lastRefusal(), nullptr);
    EXPECT_STREQ(rvg_runs().lastRefusal(), "a part without its mesh");
    EXPECT_EQ(rvg_runs().size(), 0u);
    EXPECT_EQ(on.counts.runs_replayed, 0u);
    EXPECT_EQ(on.pixels, draw(missing, false).pixels);
}

double seconds_now() {
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return double(t.QuadPart) / double(f.QuadPart);
}

// The processor's time-stamp counter's ticks a second, measured once against the performance
// counter over 50 ms.
double tsc_hz() {
    static const double hz = [] {
        const double t0 = seconds_now();
        const uint64_t c0 = __rdtsc();
        while (seconds_now() - t0 < 0.05) {
        }
        const uint64_t c1 = __rdtsc();
        return double(c1 - c0) / (seconds_now() - t0);
    }();
    return hz;
}

// The executor's own time a frame: its frame's opening to the start of its last command. Read
// from the time-stamp counter at every command: the performance counter cost about 0.1 us a
// reading under Wine, a tenth of a small frame's commands' own time.
struct WalkTimer : RvgExecObserver {
    uint64_t opened = 0, last = 0;
    std::vector<double> frames;
    WalkTimer() { (void)tsc_hz(); }
    void frameOpen() override { opened = last = __rdtsc(); }
    void command(const RvgCommand&, int) override { last = __rdtsc(); }
    void frameClose() override { frames.push_back(double(last - opened) / tsc_hz()); }
};

// The executor's CPU profile lines the log writes while a tap is set, copied to the output.
void print_profile_line(const char* bytes, int length, void*) {
    const std::string line(bytes, size_t(length));
    if (line.find("rvg cpu profile") != std::string::npos) std::printf("  %s", line.c_str());
}

// Not a timed test: a frame of 40 repeats of the 12 parts (480 parts, each with a whole state of
// its own) executed again and again with runs off and on. Prints the executor's own time a frame
// (its frame's opening to the start of its last command), mean and median (a busy machine's
// preemptions move the mean), the ratio off / on of the medians, and then the executor's CPU
// profile of each mode (where its time goes).
TEST_F(ResolvedRunsDrawn, ARepeatingFrameIsMeasuredWithRunsOffAndOn) {
    constexpr int kRepeats = 40, kWarm = 20, kFrames = 30;
    WalkTimer walk;
    double whole = 0;  // kick to the D3D thread's last call, a frame
    auto frame = [&](bool runs) {
        rvg_switches().runs = runs;
        g_used = 16;
        const uint32_t packet = place_parts();
        rvg_frame_begin();
        rvg_record_target(kFrame, 1, 0, kWide, kTall);
        record_frame(Variant{}, packet, kRepeats);
        set(0x47, 1ull << 16 | 1ull << 17);  // a last command: the walk ends as it begins
        rvg_frame_end();
        const double kicked = seconds_now();
        rvg_frame_kick();
        rvg_executor_wait();
        rvg_d3d_flush();
        whole += seconds_now() - kicked;
    };
    struct Measured {
        double mean_ms, median_ms;
        RvgExecCounters counts;
    };
    auto measure = [&](bool runs) {
        for (int i = 0; i < kWarm; ++i) frame(runs);
        walk.frames.clear();
        whole = 0;
        rvg_exec_set_observer(&walk);
        // The frames back to back, from an idle GPU to the read-back of the last frame's picture:
        // the Direct3D work a frame leaves queued behind its last call is counted as well.
        (void)read(rvg_colour_target_at(kFrame)->texture.get());
        const double first = seconds_now();
        for (int i = 0; i < kFrames; ++i) frame(runs);
        (void)read(rvg_colour_target_at(kFrame)->texture.get());
        const double frames_drawn = seconds_now() - first;
        rvg_exec_set_observer(nullptr);
        std::printf("  runs %s, %d submit worker(s): the whole frame (kick to the last Direct3D call) %.3f ms, "
                    "frames drawn back to back %.3f ms a frame\n",
                    runs ? "on" : "off", rvg_workers_running(), 1000 * whole / kFrames, 1000 * frames_drawn / kFrames);
        std::vector<double> sorted = walk.frames;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double t : sorted) sum += t;
        return Measured{1000 * sum / double(sorted.size()), 1000 * sorted[sorted.size() / 2], rvg_exec_last_frame()};
    };
    rvg_workers_start_count(0);
    const Measured off = measure(false);
    Measured on[3];
    const int worker_counts[3] = {0, 2, 4};
    for (int k = 0; k < 3; ++k) {
        rvg_workers_start_count(worker_counts[k]);
        on[k] = measure(true);
    }
    const Measured off_again = measure(false);
    const double off_mean = std::min(off.mean_ms, off_again.mean_ms);
    const double off_median = std::min(off.median_ms, off_again.median_ms);
    for (int k = 0; k < 3; ++k) {
        std::printf("a repeating frame of %d model parts: the executor %.3f ms a frame with runs off, %.3f ms with "
                    "runs on (mean %.3f / %.3f; %u run(s) replayed a frame, %d submit worker(s)): runs on %.2f x as "
                    "fast\n",
                    kRepeats * kParts, off_median, on[k].median_ms, off_mean, on[k].mean_ms, on[k].counts.runs_replayed,
                    worker_counts[k], off_median / on[k].median_ms);
        EXPECT_GE(on[k].counts.runs_replayed, 1u);
    }
    // Where the executor's time goes, runs off and on without workers (the profile's own marks
    // cost time of their own, so these frames are not the ones measured above).
    rvg_workers_start_count(0);
    log_set_tap(&print_profile_line, nullptr);
    for (bool runs : {false, true}) {
        std::printf("  the executor's profile with runs %s:\n", runs ? "on" : "off");
        rvg_switches().profile = kFrames;
        for (int i = 0; i < kFrames; ++i) frame(runs);
        rvg_switches().profile = 0;
    }
    log_set_tap(nullptr, nullptr);
    EXPECT_EQ(off.counts.runs_replayed, 0u);
}

// --- the race and menu frames measured ------------------------------------------------------

void record_race_repeated(uint32_t packet, uint32_t body, int frame);

// A packet holding the demo disc's car body once.
uint32_t place_body() {
    const std::vector<uint8_t> body = demo_disc::car_body_part();
    const std::vector<uint32_t> head = {0, 0, 1u << 16, 0, rvg_game_ref(place_bytes(body.data(), body.size())),
                                        uint32_t(body.size() / 16)};
    return rvg_game_ref(place_bytes(head.data(), head.size() * 4));
}

// The demo car's body seen from above the track: 1/16 of its size, at (x, y) in clip space, its
// nose turned by `turn` radians.
RvgModelContext car_context(float x, float y, float turn) {
    RvgModelContext c = screen_context();
    const float s = 1.0f / 16, cs = s * std::cos(turn), sn = s * std::sin(turn);
    std::memset(c.matrix, 0, sizeof c.matrix);
    c.matrix[0] = cs;
    c.matrix[2] = sn * 0.01f;
    c.matrix[8] = -sn;
    c.matrix[10] = cs * 0.01f;
    c.matrix[5] = s;
    c.matrix[12] = x;
    c.matrix[13] = y;
    c.matrix[14] = 0.5f;
    c.matrix[15] = 1;
    return c;
}

// The field of eight demo cars on the track, each at its own place and heading, drawn with the
// texture `tex0_value`.
void record_car_field(uint32_t body, uint64_t tex0_value) {
    RvgModelPart part{};
    part.model = body;
    set(0x06, tex0_value);
    for (int car = 0; car < 8; ++car) {
        set(0x42, uint64_t(0x40 + car % 2) << 32);
        rvg_record_model(car_context(-0.75f + 0.2f * float(car), 0.4f - 0.1f * float(car % 3), 0.1f * float(car)), part,
                         0);
    }
}

// The race frame: the course's pieces (three repeats of the twelve textured parts, a palette's
// texture and a target drawn this frame among them) and the field of eight demo cars on the track,
// each at its own place and heading; then the HUD's sprites. The menu frame: the arcade car page,
// its sprites (a page of 40 panels) around the menu car (the demo body, turning) and the twelve
// parts of its show-room stand.
void record_race_frame(uint32_t packet, uint32_t body, int frame) {
    record_frame(Variant{}, packet, 3);
    record_car_field(body, tex0(kTextures + 32, GS_PSM_CT32, 0, 0));
    (void)frame;
    for (int k = 0; k < 6; ++k) sprite(4 + 8 * uint32_t(k), 120, 10 + 8 * uint32_t(k), 126, 0x80FFFFFFu);
}

// The race frame with its textures from a texture set, as the demo disc's course and cars take
// theirs (no image uploaded in the frame): the set's upload, the course's three repeats of the
// twelve parts drawing the set's two pictures in turn (the indexed one's palette loaded once), the
// field of eight cars on the second picture; then the HUD's sprites.
void record_race_frame_set(uint32_t packet, uint32_t body, int) {
    ASSERT_LE(g_used, kSetAt) << "the parts and the body lie below the set";
    place_set_pictures(1);
    set_frame_registers();
    rvg_record_tex1_upload(g_memory + kSetAt, 0);
    RvgModelPart part{};
    part.model = packet;
    for (int r = 0; r < 3; ++r) {
        for (int k = 0; k < kParts; ++k) {
            set(0x06, k % 2 == 1 ? tex0(kPicture, GS_PSM_CT32, 0, 0)
                                 : tex0(kSetBase, GS_PSM_T8, kClutA, r == 0 && k == 0 ? 1 : 0));
            set(0x42, uint64_t(0x40 + uint32_t(r)) << 32);
            part.index = k;
            rvg_record_model(screen_context(), part, 0);
        }
    }
    record_car_field(body, tex0(kPicture, GS_PSM_CT32, 0, 0));
    for (int k = 0; k < 6; ++k) sprite(4 + 8 * uint32_t(k), 120, 10 + 8 * uint32_t(k), 126, 0x80FFFFFFu);
}

// The race frame's course pieces and car field once more, in the same frame (its textures,
// palette and targets as the race frame left them).
void record_race_pieces(uint32_t packet, uint32_t body) {
    record_parts(packet, 0x40, 3);
    record_car_field(body, tex0(kTextures + 32, GS_PSM_CT32, 0, 0));
}

// The repeating frame: the race frame with its pieces and cars drawn eight times, the same
// commands every frame (a frame long enough that the machine's other work moves it less).
void record_race_repeated(uint32_t packet, uint32_t body, int frame) {
    record_race_frame(packet, body, frame);
    for (int k = 1; k < 8; ++k) record_race_pieces(packet, body);
}

// A scene's frame recorded with runs on or off over the parts and the car body placed anew, into
// the frame and the drawn target; left open.
void record_scene_frame(bool runs, void (*record)(uint32_t, uint32_t, int), int frame) {
    rvg_switches().runs = runs;
    g_used = 16;
    const uint32_t packet = place_parts(), body = place_body();
    rvg_frame_begin();
    rvg_record_target(kFrame, 1, 0, kWide, kTall);
    rvg_record_target(kDrawn, 1, 0, 16, 16);
    record(packet, body, frame);
}

// The repeated race frame drawn with runs on and off, four times: seen, recorded, replayed twice.
void long_run_frames() {
    for (int i = 0; i < 4; ++i) {
        Drawn drawn[2];
        for (bool runs : {true, false}) {
            record_scene_frame(runs, record_race_repeated, i);
            drawn[runs ? 0 : 1] = finish_frame();
        }
        ASSERT_EQ(drawn[0].pixels.size(), size_t(kWide * kTall));
        EXPECT_EQ(drawn[0].pixels, drawn[1].pixels) << "the long run's frame " << i;
        if (i >= 2) {
            EXPECT_GE(drawn[0].counts.runs_replayed, 1u) << "the long run's frame " << i;
        }
        EXPECT_EQ(drawn[1].counts.counts[RVG_COUNT_RUN_WALKED], 0u) << "the long run's frame " << i;
    }
}

void record_menu_frame(uint32_t packet, uint32_t body, int frame) {
    for (int k = 0; k < 40; ++k) {
        const uint32_t x = 4 + 12 * uint32_t(k % 5), y = 4 + 3 * uint32_t(k / 5);
        sprite(x, y, x + 10, y + 2, 0x80000000u | (0x102030u * uint32_t(k + 1) & 0xFFFFFFu));
    }
    record_frame(Variant{}, packet, 1);
    RvgModelPart part{};
    part.model = body;
    set(0x06, tex0(kTextures + 64, GS_PSM_CT32, 0, 0));
    // The car turns a little every frame: only its matrix changes.
    rvg_record_model(car_context(0.0f, -0.3f, 0.05f * float(frame)), part, 0);
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Not a timed test: the race frame, the menu frame, the race frame repeated eight times in one
// frame and the race frame with its textures from a set executed with runs off and on, with 0, 2
// and 4 submit workers. On a shared machine each measurement is a row of pairs (a block of frames
// with runs off and one with runs on, in turn first); printed are the medians of the executor's
// own time a frame (its frame's opening to the start of its last command) over the blocks, the
// median of the pairs' ratios off / on and their middle half. Then the executor's CPU profile of each frame, runs off and on,
// without workers: its own stage times (the model parts' stage above all), which other processes
// move less than the frame's whole time.
TEST_F(ResolvedRunsDrawn, TheRaceAndMenuFramesAreMeasuredWithRunsOffAndOnWithZeroTwoAndFourWorkers) {
    constexpr int kPairs = 9, kBlock = 16, kWarm = 12, kProfiled = 40;
    WalkTimer walk;
    struct Scene {
        const char* name;
        void (*record)(uint32_t, uint32_t, int);
        double goal;  // the ratio wanted, 0 none
    };
    const Scene scenes[] = {{"the race frame", record_race_frame, 1.5},
                            {"the menu frame", record_menu_frame, 0},
                            {"the race frame repeated eight times", record_race_repeated, 0},
                            {"the race frame, its textures from a set", record_race_frame_set, 1.5}};
    int frame_number = 0;
    RvgExecCounters last{};
    auto frame = [&](const Scene& scene, bool runs) {
        record_scene_frame(runs, scene.record, frame_number++);
        set(0x47, 1ull << 16 | 1ull << 17);  // a last command: the walk ends as it begins
        rvg_frame_end();
        rvg_frame_kick();
        rvg_executor_wait();
        rvg_d3d_flush();
        last = rvg_exec_last_frame();
    };
    // A block of frames: the median of the executor's time a frame, ms.
    auto block = [&](const Scene& scene, bool runs) {
        walk.frames.clear();
        rvg_exec_set_observer(&walk);
        for (int i = 0; i < kBlock; ++i) frame(scene, runs);
        rvg_exec_set_observer(nullptr);
        return 1000 * median_of(walk.frames);
    };
    for (const Scene& scene : scenes) {
        for (int workers : {0, 2, 4}) {
            ASSERT_EQ(rvg_workers_start_count(workers), workers);
            rvg_runs().clear();
            for (int i = 0; i < kWarm; ++i) frame(scene, i % 2 == 0);
            for (int i = 0; i < kWarm; ++i) frame(scene, true);
            std::vector<double> off_ms, on_ms, ratios;
            uint32_t replayed = 0, parts = 0, walked = 0;
            for (int pair = 0; pair < kPairs; ++pair) {
                // Each pair's two blocks in turn in either order: neither mode always follows the other.
                for (bool runs : {pair % 2 == 1, pair % 2 == 0}) {
                    if (runs) {
                        on_ms.push_back(block(scene, true));
                        replayed = last.runs_replayed;
                        walked = last.counts[RVG_COUNT_RUN_WALKED];
                    } else {
                        off_ms.push_back(block(scene, false));
                        EXPECT_EQ(last.runs_replayed, 0u);
                        parts = last.counts[4];
                    }
                }
                ratios.push_back(off_ms.back() / on_ms.back());
            }
            char goal[24] = "";
            if (scene.goal > 0) std::snprintf(goal, sizeof goal, "; goal %.2f", scene.goal);
            std::printf("%s (%u model parts, %u run(s) replayed a frame), %d submit worker(s): the executor %.3f ms a "
                        "frame with runs off, %.3f ms with runs on (medians of %d blocks of %d frames): runs on %.2f x "
                        "as fast (the median of the pairs' ratios; their middle half %.2f..%.2f%s)\n",
                        scene.name, parts, replayed, workers, median_of(off_ms), median_of(on_ms), kPairs, kBlock,
                        bench_ratio::quantile(ratios, 0.5), bench_ratio::quantile(ratios, 0.25),
                        bench_ratio::quantile(ratios, 0.75), goal);
            EXPECT_GE(replayed, 1u) << scene.name;
            // The replayed parts' draws (into a target without an alpha mirror) were built by the
            // thread that submitted them.
            EXPECT_GT(walked, 0u) << scene.name;
        }
    }
    rvg_workers_start_count(0);
    log_set_tap(&print_profile_line, nullptr);
    for (const Scene& scene : scenes) {
        for (bool runs : {false, true}) {
            std::printf("  %s, the executor's profile with runs %s:\n", scene.name, runs ? "on" : "off");
            rvg_switches().profile = kProfiled;
            for (int i = 0; i < kProfiled; ++i) frame(scene, runs);
            rvg_switches().profile = 0;
        }
    }
    log_set_tap(nullptr, nullptr);
}

}  // namespace runs_draw
