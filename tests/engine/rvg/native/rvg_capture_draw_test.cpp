// The renderer's diagnostics on a Direct3D 11 device: a small recorded frame captured through
// the executor, its files written once the GPU's results are in (or given up on) and read back by
// the reading tool's library (the draws as recorded); each executed frame's GPU time; and the
// sampling profiler's reports naming the renderer's threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "capture_read/capture_reader.h"
#include "devices/window/window_input.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/diag/rvg_capture.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "targets_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBlock = 0x80;
constexpr int kSize = 64;
constexpr uint32_t kOffset = 2048 << 4;

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

// The frame's registers for flat or Gouraud triangles into the 64 x 64 frame, no depth test.
void state(bool gouraud) {
    reg(0x4C, (kBlock / 32) | 1ull << 16);                             // FRAME_1: PSMCT32, one 64-pixel width
    reg(0x4E, 8 | 1ull << 32);                                         // ZBUF_1: no depth writes
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);            // XYOFFSET_1
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);  // SCISSOR_1
    reg(0x47, 1ull << 16 | 1ull << 17);                                // TEST_1: depth test always
    reg(0x00, 3 | uint64_t(gouraud) << 3);                             // PRIM: triangles
}

void vertex(int x, int y, uint32_t rgba) {
    rvg_record_ad(0x01, rgba, 0x3F800000u);
    rvg_record_ad(0x05, (uint32_t(x * 16) + kOffset) | (uint32_t(y * 16) + kOffset) << 16, 0);
}

void triangle(int x, int y, uint32_t rgba) {
    vertex(x, y, rgba);
    vertex(x + 8, y, rgba);
    vertex(x, y + 8, rgba);
}

// One frame recorded, executed and its calls run.
void run_frame(const std::function<void()>& body) {
    rvg_frame_begin();
    rvg_record_target(kBlock, 1, 0, kSize, kSize);
    body();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
}

class Diagnostics : public NativeTargets {
protected:
    static void SetUpTestSuite() {
        // The profiler is decided at the first thread's registration: the renderer's start.
        set_env("KZ8PC_SAMPLE", "1");
        // The probes are read at the start too; they act in traced frames only.
        set_env("KZ8PC_RVG_PROBE", "2,2/40,40;100,100");
        NativeTargets::SetUpTestSuite();
        set_env("KZ8PC_SAMPLE", nullptr);
        set_env("KZ8PC_RVG_PROBE", nullptr);
    }
    void SetUp() override {
        NativeTargets::SetUp();
        folder_ = make_temp_folder("capture");
        set_env("KZ8PC_CAPTURE_DIR", folder_.c_str());
    }
    void TearDown() override {
        set_env("KZ8PC_CAPTURE_DIR", nullptr);
        rvg_executor_wait();
        rvg_d3d_flush();
    }
    std::string folder_;
};

TEST_F(Diagnostics, ACapturedFrameIsReadBackWithTheDrawsItWasRecordedWith) {
    LogCapture log;
    run_frame([] {});  // the target made before the captured frame
    rvg_capture_request();
    const uint64_t frame = rvg_targets_frame_number();
    run_frame([] {
        state(false);
        triangle(0, 0, 0x80FF0000);
        triangle(16, 0, 0x80FF0000);  // the same state: one batch of 6 vertices
        state(true);
        triangle(0, 16, 0x8000FF00);  // another: a batch of its own
    });
    const fs::path dir = fs::path(folder_) / ("frame_" + std::to_string(frame));
    for (int i = 0; i < 80 && !fs::exists(dir / "summary.txt"); ++i) run_frame([] {});
    ASSERT_TRUE(fs::exists(dir / "summary.txt")) << log.text();
    EXPECT_TRUE(log.contains("rvg capture: frame " + std::to_string(frame) + " written to ")) << log.text();

    capture_read::Capture got;
    ASSERT_TRUE(capture_read::read(dir.string(), &got)) << log.text();
    EXPECT_EQ(got.frame, frame);
    std::vector<uint32_t> batches;
    for (const capture_read::Call& c : got.calls) {
        if (c.kind != "gs batch") continue;
        batches.push_back(c.count);
        EXPECT_EQ(c.target, kBlock);
        EXPECT_EQ(c.prim, "triangle");
        EXPECT_NE(c.order, 0xFFFFFFFFu);  // run by the D3D thread
    }
    EXPECT_EQ(batches, (std::vector<uint32_t>{6, 3}));
    EXPECT_EQ(got.draws, 2u);
    uint32_t targets = 0;
    for (const capture_read::Command& c : got.commands) targets += c.kind == "target";
    EXPECT_EQ(targets, 1u);
    std::string report = capture_read::describe(got);
    EXPECT_NE(report.find("gs batch 2,"), std::string::npos) << report;
}

// Each executed frame is timed on the GPU: some frames later the times of earlier frames are in,
// within the wall time the frames took. (Under Wine a query's result comes in while
// later calls flow, so the frames go on, paced as a 60 Hz display would, until two are in.)
TEST_F(Diagnostics, ExecutedFramesAreTimedOnTheGpu) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> times;
    for (int frame = 0; frame < 240 && times.size() < 2; ++frame) {
        run_frame([] {
            state(false);
            for (int k = 0; k < 48; ++k) triangle((k % 7) * 8, (k / 7) * 8, 0x80FF0000);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        times.clear();
        for (int slot = 0; slot < 4; ++slot) {
            double ms = -1.0;
            if (rvg_gpu_queries_read(slot, &ms)) times.push_back(ms);
        }
    }
    const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ASSERT_GE(times.size(), 2u) << "frames timed on the GPU among the ring's four";
    for (double ms : times) {
        // Wine's software driver may stamp a small frame's begin and end together: no lower bound.
        EXPECT_LT(ms, wall_ms);
    }
}

// The full-target passes of a frame are captured too, each named by the pixel program the
// executor bound: the draws at half strength put back through "present", the colour correction
// through "pfx colour". (The frame is not routed through the submit thread, which would bind them.)
TEST_F(Diagnostics, ACapturedFramesFullTargetPassesAreNamedByTheirPixelPrograms) {
    LogCapture log;
    rvg_submit_thread_stop();
    run_frame([] {});
    rvg_capture_request();
    const uint64_t frame = rvg_targets_frame_number();
    run_frame([] {
        rvg_record_half_blend(1, kBlock, 1, 0, kSize, kSize);
        state(false);
        triangle(0, 0, 0x80FF0000);
        rvg_record_half_blend(0, kBlock, 1, 0, kSize, kSize);
        const uint32_t matrix[3] = {0x000080, 0x008000, 0x800000};
        static uint8_t table[768];
        for (int i = 0; i < 768; ++i) table[i] = uint8_t(i / 3);
        rvg_record_pfx_colour(kBlock, kBlock, 1, kSize, kSize, matrix, table);
    });
    const fs::path dir = fs::path(folder_) / ("frame_" + std::to_string(frame));
    for (int i = 0; i < 80 && !fs::exists(dir / "summary.txt"); ++i) run_frame([] {});
    capture_read::Capture got;
    const bool read = capture_read::read(dir.string(), &got);
    rvg_submit_thread_start();
    ASSERT_TRUE(read) << log.text();
    std::vector<std::string> passes;
    for (const capture_read::Call& c : got.calls) {
        if (c.kind != "pass") continue;
        passes.push_back(c.note);
        EXPECT_EQ(c.count, 3u);
    }
    EXPECT_EQ(passes, (std::vector<std::string>{"present", "pfx colour"})) << capture_read::describe(got);
}

// F9 traces the next two frames: each draw's line, a draw left out, and the probes after each
// draw, all numbered in one run a frame.
TEST_F(Diagnostics, ATracedFrameLogsItsDrawsAndTheProbesAfterThem) {
    run_frame([] {});  // the target made before the traced frame
    LogCapture log;
    window_input_set_hotkey(7);
    const uint64_t frame = rvg_targets_frame_number();
    run_frame([] {
        state(false);
        triangle(0, 0, 0x80FF0000);
        reg(0x47, 1 | 1ull << 16 | 1ull << 17);  // TEST_1: the alpha test never passes and keeps nothing
        triangle(16, 16, 0x8000FF00);
        state(true);
        triangle(4, 4, 0x400000FF);
    });
    run_frame([] {
        state(false);
        triangle(38, 38, 0x80FFFFFF);
    });
    const std::vector<std::string> lines = log.lines();
    std::vector<std::string> trace;
    for (const std::string& l : lines) {
        if (l.rfind("rvg trace", 0) == 0 || l.rfind("rvg probe", 0) == 0) trace.push_back(l);
    }
    const std::string all = log.text();
    ASSERT_GE(trace.size(), 8u) << all;
    const std::string head = " | FRAME 0x80 psm 00 64x64 FBMSK 00000000 | ZBUF (none) 0x0 | PRIM 00";
    EXPECT_EQ(trace[0], "rvg trace: frame " + std::to_string(frame) + " begins");
    // The first triangle's draw is flushed when the next primitive finds the state changed; the
    // state worked out then draws nothing.
    EXPECT_EQ(trace[1].rfind("rvg trace 1: gs 3" + head + "3 | ALPHA 00 FIX 00 (off) | ", 0), 0u) << all;
    EXPECT_NE(trace[1].find("| 1 pass(es) | untextured | GS (0.000,0.000)-(8.000,8.000) | scissor GS (0.00,0.00)-"),
              std::string::npos)
        << trace[1];
    EXPECT_NE(trace[1].find(" of native 64x64"), std::string::npos) << trace[1];
    // Probes: the point inside the triangle, the one beside it; none for the one outside the target.
    EXPECT_EQ(trace[2], "rvg probe (2,2) of 0x80 64x64 after trace 1: 00 00 FF a 80 (first read)") << all;
    EXPECT_EQ(trace[3].rfind("rvg probe (40,40) of 0x80 64x64 after trace 1: ", 0), 0u) << all;
    EXPECT_EQ(trace[4], "rvg trace 2: skipped (nothing passes the tests): FRAME 0x80 psm 00 FBMSK 00000000 | PRIM 003 | "
                        "untextured")
        << all;
    EXPECT_EQ(trace[5].rfind("rvg trace 3: gs 3" + head + "B | ", 0), 0u) << all;
    EXPECT_NE(trace[5].find("| GS (4.000,4.000)-(12.000,12.000) |"), std::string::npos) << trace[5];
    // Neither point changed under the third draw: no probe line.
    EXPECT_EQ(trace[6], "rvg trace: frame " + std::to_string(frame) + " ends (3 lines)") << all;
    EXPECT_EQ(all.find("rvg probe (100,100)"), std::string::npos);
    // The second traced frame numbers its lines from 1 again.
    EXPECT_NE(all.find("rvg trace: frame " + std::to_string(frame + 1) + " begins (the second traced frame)"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("rvg trace 1: gs 3" + head + "3 | "), std::string::npos) << all;
    EXPECT_NE(all.find("rvg probe (40,40) of 0x80 64x64 after trace 1: FF FF FF a 80 (was "), std::string::npos) << all;
}

// A traced textured draw names its texture from TEX0 and says where its texels came from.
TEST_F(Diagnostics, ATracedTexturedDrawNamesItsTextureAndWhereItCameFrom) {
    run_frame([] {});
    LogCapture log;
    window_input_set_hotkey(7);
    static std::vector<uint8_t> texels(16 * 16 * 4, 0x55);
    run_frame([] {
        rvg_record_upload(0x200, 1, 0, 0, 0, 16, 16, texels.data(), 0);  // PSMCT32 at block 0x200
        state(false);
        reg(0x06, 0x200 | 1ull << 14 | 4ull << 26 | 4ull << 30 | 1ull << 34);  // TEX0_1: 16 x 16, TCC 1, MODULATE
        reg(0x00, 3 | 1u << 4 | 1u << 8);                                    // PRIM: textured triangles, UV
        for (int i = 0; i < 3; ++i) {
            rvg_record_ad(0x03, 0, 0);  // UV
            vertex(i == 1 ? 8 : 0, i == 2 ? 8 : 0, 0x80808080);
        }
    });
    run_frame([] {});  // the second traced frame
    EXPECT_TRUE(log.contains("tex 0x200 tbw 1 CT32 16x16 tfx 0 tcc 1 cbp 0x0 csa 0 from an upload / plane (")) << log.text();
}

// The executor's CPU profile times the decode of a texture at its draw as a stage of its own.
TEST_F(Diagnostics, TheCpuProfileTimesATexturesDecodeAtItsDraw) {
    run_frame([] {});
    static std::vector<uint8_t> texels(256 * 256 * 3);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7);
    rvg_switches().profile = 1;
    LogCapture log;
    run_frame([] {
        rvg_record_upload(0x400, 4, 1, 0, 0, 256, 256, texels.data(), 0);  // PSMCT24 at block 0x400
        state(false);
        reg(0x06, 0x400 | 4ull << 14 | 1ull << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34);  // TEX0_1: 256 x 256
        reg(0x00, 3 | 1u << 4 | 1u << 8);
        for (int i = 0; i < 3; ++i) {
            rvg_record_ad(0x03, 0, 0);
            vertex(i == 1 ? 8 : 0, i == 2 ? 8 : 0, 0x80808080);
        }
    });
    rvg_switches().profile = 0;
    const std::string text = log.text();
    const size_t line = text.find("rvg cpu profile (ms a frame, mean of 1;");
    ASSERT_NE(line, std::string::npos) << text;
    const std::string profile = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(profile.find("TEX DECODE "), std::string::npos) << profile;
    EXPECT_NE(profile.find("DECODES 1"), std::string::npos) << profile;
}

TEST_F(Diagnostics, TheProfilerReportsEachRendererThreadByName) {
    LogCapture log;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < until &&
           !(log.contains("sample prof: D3D: ") && log.contains("sample prof: submit: "))) {
        run_frame([] {
            state(false);
            triangle(0, 0, 0x80FF0000);
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(log.contains("sample prof: D3D: ")) << log.text();
    EXPECT_TRUE(log.contains("sample prof: submit: ")) << log.text();
    EXPECT_TRUE(log.contains("samples; the hottest functions (own time, % of the thread's samples):"));
}

}  // namespace
