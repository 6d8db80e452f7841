// The renderer's diagnostics on a Direct3D 11 device: a small recorded frame captured through
// the executor, its files written once the GPU's results are in (or given up on) and read back by
// the reading tool's library (the draws as recorded); and the sampling profiler's reports naming
// the renderer's threads.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>

#include "capture_read/capture_reader.h"
#include "engine/rvg/native/rvg_capture.h"
#include "engine/rvg/native/rvg_exec.h"
#include "engine/rvg/native/rvg_frame.h"
#include "engine/rvg/native/rvg_queue.h"
#include "engine/rvg/native/rvg_record.h"
#include "engine/rvg/native/rvg_services.h"
#include "engine/rvg/native/rvg_targets.h"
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
        NativeTargets::SetUpTestSuite();
        set_env("KZ8PC_SAMPLE", nullptr);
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
