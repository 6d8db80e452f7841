// The executor's walk of recorded lists, its dispatch, draw-state preparation, switches and
// frame lines. Lists are made with the recording writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_os.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "exec_log_draw.h"
#include "gs_xy.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "tex1_builder/tex1_builder.h"

namespace {

using Lines = std::vector<std::string>;


// Fixture for the walk tests. SetUp points the recording writers at this object's own list and
// installs a draw side that logs what it is asked to do, so a test records commands, calls run()
// and compares draw.lines() and the frame's counters. Registers start reset for each test, but the
// switches are process-wide: a test that changes one has to put it back.
class Executor : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Cleared before the init, because a value of "0" left in the environment would keep the
        // executor thread from running, and the handed-off test asserts that it runs.
        set_env("KZ8PC_EXEC_THREAD", nullptr);
        rvg_native_init();
    }
    void SetUp() override {
        // The wait comes first, so that no frame still on the executor thread sees its registers
        // or draw side replaced under it.
        rvg_executor_wait();
        rvg_gs_file_reset();
        rvg_exec_draw_set(&draw);
        rvg_recording_reset(&list);
    }
    void TearDown() override {
        // The draw side is a member of this object, so the executor must let go of it before the
        // object is destroyed.
        rvg_exec_draw_set(nullptr);
        rvg_frame_begin();  // the recording goes back to the frame's own list
    }
    // Executes the recorded list as one frame on this thread.
    void run() {
        // Closing the frame flushes a draw still pending and then logs "frame reset", which is why
        // expected logs end with that line. The list is cleared so that a second run() in the same
        // test starts empty.
        rvg_frame_open();
        rvg_execute_list(list);
        rvg_frame_close();
        list.clear();
    }
    // The same frame recorded, ended, kicked and waited for.
    void handOff(void (*record)()) {
        // Beginning the frame redirects the recording to the frame's own list, so commands
        // recorded here do not land in the fixture's list, and run() would not see them.
        rvg_frame_begin();
        record();
        rvg_frame_end();
        rvg_frame_kick();
        rvg_executor_wait();
    }
    CommandList list;
    ExecLogDraw draw;
};

// Records one command of each kind. The walk test compares the list's length with RVG_KIND_COUNT
// and expects a count of one per kind, so a new kind needs one call here and a repeated kind
// breaks the test.
void record_one_of_each_kind() {
    // Static, because the list is executed after this function has returned and the arrays have to
    // outlive it.
    static float positions[12] = {};
    static int16_t short_positions[12] = {};
    const uint64_t context[13] = {}, general[10] = {};
    RvgPrimVertex sprite[2] = {};
    RvgModelContext model_context{};
    RvgModelPart part{};
    const uint32_t matrix[3] = {};
    static uint8_t table[768];
    RvgFlareQuery query{};
    rvg_record_regs(1, 0, context, general);
    rvg_record_ad(0x42, 0x44, 0);
    rvg_record_target(0x100, 10, 0, 640, 448);
    rvg_record_prim(6, sprite, 2, 0);
    rvg_record_gif(nullptr, 0, 0);
    rvg_record_strip(model_context, 0, positions, nullptr, nullptr, 0, 3, nullptr, 0, 0);
    rvg_record_tri16(model_context, 0, short_positions, nullptr, nullptr, 1, 0);
    rvg_record_model(model_context, part, 0);
    rvg_record_upload(0x200, 1, 0, 0, 0, 8, 8, nullptr, 0);
    rvg_record_tex1_upload(nullptr, 0);
    rvg_record_readback(0x100, 10, 0, 0, 0, 4, 4, nullptr, nullptr, 0, 0);
    rvg_record_subcall(0x7777);  // never recorded
    rvg_record_pfx_colour(0x100, 0x200, 10, 640, 448, matrix, table);
    rvg_record_pfx_split(0x100, 1, 2, 3, 640, 448);
    rvg_record_flare_query(query);
    rvg_record_half_blend(1, 0x100, 10, 0, 640, 448);
    rvg_record_design(2.0f, 3.0f);
    rvg_record_line_width(2.0f);
    rvg_record_post_aa(0x100, 640, 448);
    rvg_record_gpu_section(3);
    rvg_record_tex_source(nullptr, 0x300, 0, 0);
}

TEST_F(Executor, TheWalkCountsEveryKindAndHandsTheDrawSideItsKinds) {
    record_one_of_each_kind();
    // The total alone could hide a missing kind behind a doubled one; the loop over the kinds
    // below rules that out.
    EXPECT_EQ(list.count(), uint32_t(RVG_KIND_COUNT));
    run();
    const RvgExecCounters& f = rvg_exec_last_frame();
    for (int kind = 0; kind < RVG_KIND_COUNT; ++kind) EXPECT_EQ(f.kinds[kind], 1u) << rvg_kind_name(kind);
    EXPECT_EQ(f.counts[RVG_COUNT_GS_CMDS], 5u) << "regs, ad, target, prim, gif";
    // The image upload and the tex1 upload share this count.
    EXPECT_EQ(f.counts[RVG_COUNT_UPLOADS], 2u);

    Lines commands;
    for (const auto& line : draw.lines()) {
        // The prefix is 8 characters long, so substr(8) leaves the bare command name; other log
        // lines, such as "frame reset", are passed over.
        if (line.rfind("command ", 0) == 0) commands.push_back(line.substr(8));
    }
    // Names come in recording order. Kinds absent here, such as the design size, the line width
    // and the readback, are counted by the walk without being logged as commands.
    EXPECT_EQ(commands, (Lines{"prim", "gif", "strip", "tri16", "model", "pfx colour", "pfx split", "flare query",
                               "half blend", "post aa"}));
}

// The outer call enters the list at depth 1, and each pass records one design and calls itself
// again. Depths 1 to 4 give 4 designs; the outer call and the 4 inner ones give 5 subcalls.
// Without the limit the walk would not end.
TEST_F(Executor, SubListsRunInPlaceFourDeep) {
    rvg_sublist_begin(0x20);
    rvg_record_design(5.0f, 5.0f);
    rvg_record_subcall(0x20);  // calls itself
    rvg_sublist_end();
    rvg_record_subcall(0x20);
    run();
    const RvgExecCounters& f = rvg_exec_last_frame();
    EXPECT_EQ(f.kinds[RVG_DESIGN], 4u) << "depths 1 to 4";
    EXPECT_EQ(f.kinds[RVG_SUBCALL], 5u) << "the call at depth 4 is walked, not followed";
}

// The preparation returns 1 when the whole state was worked out, 2 when the texture side was
// enough and 0 when nothing had changed. The draw log shows the matching "registers" and "texture
// only" calls.
TEST_F(Executor, DrawStatePreparation) {
    rvg_frame_open();
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    EXPECT_EQ(rvg_draw_state_prepare(), 0);
    rvg_gs_write(0x08, 0x5, 0);  // CLAMP_1: the texture side only
    EXPECT_EQ(rvg_draw_state_prepare(), 2);
    // The draw side now declines the texture-only update, so the next preparation tries it first
    // and falls back to the whole state: "texture only" followed by "registers", with 1 returned.
    draw.texture_only_result = false;
    rvg_gs_write(0x08, 0x6, 0);
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    // A pending draw is flushed before the state changes.
    rvg_gs_write(0x00, 6, 0);
    // Two vertices complete one sprite, which stays pending. It has to be flushed with the state
    // it was made under, so "flush 1" comes before the "registers" caused by the write to 0x47.
    rvg_gs_write(0x05, xy(0, 0), 0);
    rvg_gs_write(0x05, xy(4, 4), 0);
    rvg_gs_write(0x47, 0x30001, 0);
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    rvg_frame_close();
    EXPECT_EQ(draw.lines(), (Lines{"registers", "texture only", "texture only", "registers", "prim 6: 0,4",
                                   "flush 1", "registers", "frame reset"}));

    // With KZ8PC_RVG_TEXSTATE=0 a texture register recomputes the whole state.
    draw.clear();
    draw.texture_only_result = true;
    rvg_switches().texstate = false;
    rvg_frame_open();
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    rvg_gs_write(0x08, 0x7, 0);
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    rvg_frame_close();
    rvg_switches().texstate = true;
    EXPECT_EQ(draw.lines(), (Lines{"registers", "registers", "frame reset"}));
}

// The host's own draw side (no device) keeps no texture side: a texture register works the whole
// state out again; it holds no draw, and a TEXFLUSH or a vertex kick reaches no other draw side.
TEST_F(Executor, TheHostsDrawSideWorksEveryStateOutWhole) {
    // With null set, the fixture's logging draw side is out of use, so its empty log at the end
    // shows that none of this work reached it.
    rvg_exec_draw_set(nullptr);
    rvg_frame_open();
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    EXPECT_EQ(rvg_draw_state_prepare(), 0);
    rvg_gs_write(0x08, 0x5, 0);  // CLAMP_1: the texture side alone
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    rvg_gs_write(0x3F, 0, 0);
    rvg_gs_write(0x00, 6, 0);
    rvg_gs_write(0x05, xy(0, 0), 0);
    rvg_gs_write(0x05, xy(4, 4), 0);
    rvg_gs_write(0x47, 0x30001, 0);
    EXPECT_EQ(rvg_draw_state_prepare(), 1);
    rvg_frame_close();
    EXPECT_TRUE(draw.lines().empty());
}

// The first sprite survives the unchanged width and the design size, and is flushed by the change
// to 3. The second needs no new PRIM write, since the register keeps its value, and is flushed by
// the target command.
TEST_F(Executor, LineWidthAndTargetCommandsFlushThePendingDraw) {
    rvg_record_ad(0x00, 6, 0);
    rvg_record_ad(0x05, xy(1, 0), 0);
    rvg_record_ad(0x05, xy(2, 0), 0);
    rvg_record_line_width(1.0f);  // the width already in force: nothing
    rvg_record_design(2.0f, 2.0f);  // no flush either
    rvg_record_line_width(3.0f);
    rvg_record_ad(0x05, xy(3, 0), 0);
    rvg_record_ad(0x05, xy(4, 0), 0);
    rvg_record_target(0x100, 10, 0, 640, 448);
    rvg_record_target(0x200, 0, 0, -1, -1);  // a release marker flushes nothing
    run();
    EXPECT_EQ(draw.lines(), (Lines{"prim 6: 1,2", "flush 1", "prim 6: 3,4", "flush 1", "frame reset"}));
}

// The first TEXFLUSH comes before a state has been prepared and leaves no line. The two after the
// preparation are each passed on, not merged.
TEST_F(Executor, TexflushReachesTheDrawSideOnlyWithAValidState) {
    rvg_frame_open();
    rvg_gs_write(0x3F, 0, 0);
    rvg_draw_state_prepare();
    rvg_gs_write(0x3F, 0, 0);
    rvg_gs_write(0x3F, 0, 0);
    rvg_frame_close();
    EXPECT_EQ(draw.lines(), (Lines{"registers", "texflush", "texflush", "frame reset"}));
}

// Five fan vertices give three triangles sharing vertex 0: 0,1,2, then 0,2,3, then 0,3,4. The
// width change flushes those three, and the sprite after it stays pending past the post aa command
// until the frame closes, hence "flush 1" after that command in the log.
void record_handed_off_frame() {
    rvg_record_ad(0x00, 5, 0);  // a fan
    for (int i = 0; i < 5; ++i) rvg_record_ad(0x05, xy(i, 1), 0);
    rvg_record_line_width(2.0f);
    rvg_record_ad(0x00, 6, 0);
    rvg_record_ad(0x05, xy(7, 0), 0);
    rvg_record_ad(0x05, xy(8, 8), 0);
    rvg_record_post_aa(0x100, 640, 448);
}

TEST_F(Executor, AHandedOffFrameGivesTheSameWorkWithTheExecutorThreadOrWithout) {
    const Lines expected = {"prim 5: 0,1,2", "prim 5: 0,2,3", "prim 5: 0,3,4", "flush 3", "prim 6: 7,8",
                            "command post aa", "flush 1", "frame reset"};
    ASSERT_TRUE(rvg_executor_running());
    handOff(record_handed_off_frame);
    EXPECT_EQ(draw.lines(), expected);

    draw.clear();
    set_env("KZ8PC_EXEC_THREAD", "0");
    // Starting again re-reads the variable, and with "0" the executor runs without its thread. The
    // variable is cleared straight afterwards so that the later start brings the thread back for
    // the tests that follow.
    rvg_executor_start();
    set_env("KZ8PC_EXEC_THREAD", nullptr);
    ASSERT_FALSE(rvg_executor_running());
    // The first pass left its registers behind; resetting them gives both passes the same starting
    // state, so their logs can be compared line for line.
    rvg_gs_file_reset();
    handOff(record_handed_off_frame);
    rvg_executor_start();
    EXPECT_EQ(draw.lines(), expected);
}

TEST_F(Executor, TheStatisticsLineComesEveryNFrames) {
    // This close has to come before the switch is set, or reading the environment would replace
    // the value chosen below.
    run();  // the first close reads KZ8PC_RVG_STATS
    rvg_switches().stats = 1;
    LogCapture log;
    rvg_record_ad(0x42, 1, 0);
    rvg_record_ad(0x42, 2, 0);
    rvg_record_target(0x100, 10, 0, 640, 448);
    rvg_record_upload(0x200, 1, 0, 0, 0, 8, 8, nullptr, 0);
    // Read before run(), while it is still the number of the frame about to be executed and
    // logged.
    uint64_t frame = rvg_targets_frame_number();
    run();
    rvg_switches().stats = 0;
    char want[200];
    std::snprintf(want, sizeof want,
                  "rvg stats frame %llu: regs 0 ad 2 target 1 prim 0 gif 0 strip 0 tri16 0 model 0 upload 1 tex1 0 "
                  "readback 0 sub 0 pfx 0/0 flare 0 in 0 batch(es) | draws 0 verts 0 | skipped:",
                  (unsigned long long)frame);
    EXPECT_TRUE(log.contains(want)) << log.text();
    EXPECT_TRUE(log.contains("| runs replayed 0 (parts' textures from their records 0, looked up 0), resolved 0 (0 not "
                             "kept so far, 0 kept)"));
}

// With a profile interval of 2, two frames give one announcement and one profile line. Both frames
// hold two register writes and one upload, so the means are exactly 2 and 1 whatever the timings
// are.
TEST_F(Executor, TheCpuProfileLineAfterNFrames) {
    run();
    rvg_switches().profile = 2;
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        rvg_record_ad(0x42, uint32_t(i), 0);
        rvg_record_ad(0x43, uint32_t(i), 0);
        rvg_record_upload(0x200, 1, 0, 0, 0, 8, 8, nullptr, 0);
        run();
    }
    rvg_switches().profile = 0;
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0], "rvg: KZ8PC_RVG_PROFILE=2: the executor's CPU profile logged every 2 frames");
    lines.erase(lines.begin());
    EXPECT_NE(lines[0].find("rvg cpu profile (ms a frame, mean of 2; the executor "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("| counts a frame: GS CMDS 2, UPLOADS 1"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("| the submit thread busy "), std::string::npos) << lines[0];
}

// Busy for about `ticks` of the cycle counter.
void spin_cycles(uint64_t ticks) {
    // The unsigned difference stays right even if the counter wraps between the two readings.
    const uint64_t start = rvg_cycle_counter();
    while (rvg_cycle_counter() - start < ticks) {
    }
}

TEST_F(Executor, CpuMarksCountTheirOwnTimeAndMarksDeeperThan32AreOnlyCountedOff) {
    constexpr uint64_t kSpin = 2000000;
    RvgExecCounters& c = rvg_exec_counters();
    // The ticks add up across marks, so what earlier tests left has to go before lower and upper
    // bounds mean anything.
    std::memset(c.stage_ticks, 0, sizeof c.stage_ticks);
    rvg_profile_mark(4);
    // With stage 4 outermost this makes 41 marks. The 32 recorded are stage 4 and 31 of stage 3;
    // the other 9 are just counted, so the first 9 ends lower that count and the next 32 close
    // real marks. If the surplus were not counted, stage 4 would be closed too early.
    for (int i = 0; i < 40; ++i) rvg_profile_mark(3);
    spin_cycles(kSpin);  // inside the 41st mark: its time counts to the 32nd, the deepest recorded
    for (int i = 0; i < 40; ++i) rvg_profile_end();
    rvg_profile_end();
    EXPECT_GE(c.stage_ticks[3], kSpin);
    EXPECT_LT(c.stage_ticks[4], kSpin / 4);  // its children's time is not its own
    // An end without a mark changes nothing, and marks after it nest from the top again.
    rvg_profile_end();
    rvg_profile_mark(6);
    rvg_profile_mark(7);
    spin_cycles(kSpin);
    rvg_profile_end();
    rvg_profile_end();
    // The inner stage gets the whole spin, while the outer one keeps just its own overhead,
    // checked loosely as under a quarter of it, 500000 ticks.
    EXPECT_GE(c.stage_ticks[7], kSpin);
    EXPECT_LT(c.stage_ticks[6], kSpin / 4);
    std::memset(c.stage_ticks, 0, sizeof c.stage_ticks);
}

TEST_F(Executor, TheBoundLineEveryHundredFrames) {
    struct BoundDraw : ExecLogDraw {
        // Runs once at each frame's close, so 100 frames add 300 to this slot and the line prints
        // the mean, 300 / 100 = 3.0. The other slots stay at 0.0, which shows which figure the
        // slot feeds.
        void frameReset() override { rvg_exec_counters().bound[1] += 3; }
    } bound_draw;
    rvg_exec_draw_set(&bound_draw);
    rvg_switches().bound_log = true;
    LogCapture log;
    // Frame 99 must still be silent; the next run() completes the hundred and writes the line.
    for (int i = 0; i < 99; ++i) run();
    EXPECT_FALSE(log.contains("rvg bound:"));
    run();
    rvg_switches().bound_log = false;
    EXPECT_TRUE(log.contains("rvg bound: over 100 frames, a frame: alpha writes above 0x80 0.0; C = Ad draws into a "
                             "target bounded within 0x80: with DATE 3.0, without 0.0; into one not so bounded: with "
                             "DATE 0.0, without 0.0"))
        << log.text();
}

// Two frames at level 8 log one line, since the level is compared with that of the frame before.
// Level 1 is logged as off.
TEST_F(Executor, TheAnisotropyLineWhenTheLevelChanges) {
    run();
    LogCapture log;
    rvg_switches().aniso = 8;
    run();
    run();
    rvg_switches().aniso = 1;
    run();
    rvg_switches().aniso = 0;
    EXPECT_EQ(log.lines(), (Lines{"rvg: anisotropic filtering 8x (3D draws' bilinear textures: up to that many taps "
                                  "along the footprint, each weighted by its alpha)",
                                  "rvg: anisotropic filtering off"}));
}

// Uploads executed in frame order reach the owner registry: a texture set through the copy of
// its descriptor the command holds, an image through its pixels in the game's memory.
TEST_F(Executor, RecordedUploadsReachTheOwnerRegistry) {
    rvg_vram_reset();
    rvg_tex1_stamps_reset();
    std::vector<uint8_t> memory(1u << 16, 0);
    // Game addresses are offsets from the start of this buffer, which is why the set copied to
    // memory.data() + 0x100 is later expected at address 0x100.
    rvg_game_memory_set(memory.data(), memory.size());
    Tex1Build b;
    b.baseBlock = 0x800;
    b.textures.push_back({});
    // 8 by 8 texels of 4 bytes make the 256 bytes given here; the 16 by 16 image recorded below
    // has one byte a texel and is 256 bytes as well.
    b.uploads.push_back({0x800, 1, uint8_t(GS_PSM_CT32), 8, 8, std::vector<uint8_t>(256, 5)});
    std::vector<uint8_t> set = tex1_build(b, 0x100);
    std::memcpy(memory.data() + 0x100, set.data(), set.size());
    std::memset(memory.data() + 0x4000, 9, 256);
    rvg_record_tex1_upload(memory.data() + 0x100, 0);
    rvg_record_upload(0x900, 1, GS_PSM_T8, 0, 0, 16, 16, memory.data() + 0x4000, 0);
    tex1_put32(memory.data() + 0x100, 28, 0xFFFFFF00u);  // changed after recording: the copy holds
    run();
    EXPECT_EQ(rvg_textures().frameTime, rvg_exec_frame().clock);
    // Owners are looked up by block: the map holds an id for each block, and the registry turns
    // that id into the record.
    const VramOwner* owner = rvg_vram_owner_find(rvg_vram().ownerIds[RVG_HALF_RGB][0x800]);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->kind, RVG_OWNER_SET);
    EXPECT_EQ(owner->setAddress, 0x100u);
    const VramOwner* image = rvg_vram_owner_find(rvg_vram().ownerIds[RVG_HALF_RGB][0x900]);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, RVG_OWNER_IMAGE);
    EXPECT_EQ(image->imageBytes, std::vector<uint8_t>(256, 9));
    // The buffer is local to this test, so the executor's view of game memory is dropped before
    // the vector is freed.
    rvg_game_memory_set(nullptr, 0);
    rvg_vram_reset();
}

TEST(FrameArenaTest, RecordsComeFromChunksRewoundEachFrame) {
    // The defaults are mostly non-zero, so a record that was merely zeroed, or left as it was,
    // would be noticed.
    struct Record {
        float scale_x = 1.0f, scale_y = 1.0f;
        uint32_t colour = 0xFF000000u;
        uint8_t byte = 255;
        uint32_t rest = 0;
    };
    FrameArena<Record> arena;
    Record* a = arena.alloc(3);
    a[1].rest = 7;
    EXPECT_EQ(a[2].colour, 0xFF000000u);
    Record* big = arena.alloc(5000);  // larger than a chunk: a chunk of its own
    EXPECT_EQ(arena.chunks(), 2u);
    EXPECT_EQ(big[4999].byte, 255);
    rvg_frame_arenas_rewind();
    // After the rewind the same memory is handed out from the start, and the 7 written to
    // a[1].rest must be gone.
    Record* again = arena.alloc(3);
    EXPECT_EQ(again, a) << "the first chunk is used again";
    EXPECT_EQ(again[1].rest, 0u) << "records are made with their defaults";
    // 3 + 4093 = 4096 records fill the first chunk exactly. The next request therefore moves on to
    // the chunk made for the 5000 records, with no third chunk allocated.
    EXPECT_EQ(arena.alloc(4093), a + 3);
    EXPECT_EQ(arena.alloc(2), big) << "the next chunk when the current one is full";
    EXPECT_EQ(arena.chunks(), 2u);
}

// The counter's frequency is its ticks in a second, so the first start lies one second ahead and
// the second five seconds back, past the 4 s limit. Both give 0 instead of a huge unsigned
// difference.
TEST(ElapsedTime, NegativeOrLongIntervalsGiveZero) {
    uint64_t now = rvg_os_counter();
    EXPECT_EQ(rvg_elapsed_ns(now + uint64_t(rvg_os_counter_frequency())), 0u) << "a start in the future";
    EXPECT_EQ(rvg_elapsed_ns(now - uint64_t(5 * rvg_os_counter_frequency())), 0u) << "above 4 s";
    uint64_t short_interval = rvg_elapsed_ns(now);
    EXPECT_LT(short_interval, 4000000000ull);
}

}  // namespace
