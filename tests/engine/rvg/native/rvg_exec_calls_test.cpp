// A frame recorded, handed off and executed makes its Direct3D calls in the same order whether
// the executor, submit and D3D threads run or every thread switch is off: read from a
// call-logging context, with a draw side that submits one draw per primitive.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "gs_xy.h"
#include "logging_context.h"
#include "devices/window/window_input.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using Calls = std::vector<std::string>;

// Stands in for the draw submission: one draw call per primitive, made through the call
// wrappers as the executor's own calls are.
class SubmittingDraw : public RvgExecDraw {
public:
    void primitive(uint32_t, const RvgGsVertex*, int count) override { rvg_d3d_draw_vertices(uint32_t(count), 0, 1, 0); }
};


void record_frame() {
    rvg_frame_begin();
    rvg_record_ad(0x00, 5, 0);  // a triangle fan of five kicks
    for (int i = 0; i < 5; ++i) rvg_record_ad(0x05, xy(i, 1), 0);
    rvg_record_target(0x100, 10, 0, 640, 448);
    rvg_record_ad(0x00, 6, 0);  // a sprite
    rvg_record_ad(0x05, xy(0, 0), 0);
    rvg_record_ad(0x05, xy(8, 8), 0);
    rvg_frame_end();
}

class ExecutorCalls : public testing::Test {
protected:
    static void SetUpTestSuite() {
        set_env("KZ8PC_EXEC_THREAD", nullptr);
        rvg_native_init();
    }
    void SetUp() override {
        rvg_executor_wait();
        saved_context = rvg_pipeline.context;
        rvg_pipeline.context = &ctx;
        rvg_exec_draw_set(&draw);
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_exec_draw_set(nullptr);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
        set_env("KZ8PC_EXEC_THREAD", nullptr);
        rvg_executor_start();
        rvg_pipeline.context = saved_context;
    }
    Calls runFrame() {
        ctx.clear();
        record_frame();
        rvg_frame_kick();
        rvg_executor_wait();
        rvg_d3d_flush();
        return ctx.calls();
    }
    LoggingContext ctx;
    SubmittingDraw draw;
    ID3D11DeviceContext* saved_context = nullptr;
};

const Calls kFrameCalls = {
    // Open: the bound-state cache starts from a known stage.
    "GSSetShader(none,null,0)", "PSSetShaderResources(17,1,[none])",
    // The fan's three triangles, the sprite.
    "Draw(3,0)", "Draw(3,0)", "Draw(3,0)", "Draw(2,0)",
    // Close: texture slots 0 and 1 and the targets unbound, the frame's commands handed to the driver.
    "PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(0,null,none)", "Flush()"};

TEST_F(ExecutorCalls, TheSameCallsWithTheThreadsOnAndWithEveryThreadSwitchOff) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_executor_running());
    ASSERT_TRUE(rvg_submit_thread_runs());
    Calls threaded = runFrame();
    EXPECT_EQ(threaded, kFrameCalls);
    for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId()) << "made on the D3D thread";
    EXPECT_EQ(rvg_submit_active.load(), 0) << "submission ends with the frame";

    rvg_submit_thread_stop();
    rvg_d3d_thread_stop();
    set_env("KZ8PC_EXEC_THREAD", "0");
    rvg_executor_start();
    ASSERT_FALSE(rvg_executor_running());
    Calls direct = runFrame();
    EXPECT_EQ(direct, threaded);
    for (DWORD thread : ctx.threads()) EXPECT_EQ(thread, GetCurrentThreadId()) << "made at the kick";
}

TEST_F(ExecutorCalls, TheTraceHotkeyTracesTwoFramesWhichAreNotRouted) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    struct Routed : SubmittingDraw {
        std::vector<bool> routed;
        void primitive(uint32_t type, const RvgGsVertex* v, int count) override {
            if (type == 6) routed.push_back(rvg_exec_frame().routed);
            SubmittingDraw::primitive(type, v, count);
        }
    } seen;
    rvg_exec_draw_set(&seen);
    LogCapture log;
    EXPECT_EQ(runFrame(), kFrameCalls);
    window_input_set_hotkey(7);  // F9
    EXPECT_EQ(runFrame(), kFrameCalls);
    EXPECT_EQ(runFrame(), kFrameCalls);
    EXPECT_EQ(runFrame(), kFrameCalls);
    EXPECT_EQ(seen.routed, (std::vector<bool>{true, false, false, true}));
    int begins = 0, seconds = 0, ends = 0;
    for (const auto& line : log.lines()) {
        begins += line.rfind("rvg trace: frame ", 0) == 0 && line.find(" begins") != std::string::npos;
        seconds += line.find(" begins (the second traced frame)") != std::string::npos;
        ends += line.find(" ends (0 lines)") != std::string::npos;
    }
    EXPECT_EQ(begins, 2) << log.text();
    EXPECT_EQ(seconds, 1);
    EXPECT_EQ(ends, 2);
}

// Submit workers start only beside the submit thread and when KZ8PC_RVG_WORKERS does not turn them
// off; the log says why there are none. (Workers that start need a device: none here.)
TEST_F(ExecutorCalls, NoSubmitWorkersStartWithoutTheSubmitThreadOrWhenTurnedOff) {
    struct Case {
        const char* value;
        bool submit_thread;
        const char* line;
    };
    const Case cases[] = {
        {"2", false, "rvg: no submit workers (no submit thread): the submit thread builds the replayed runs itself"},
        {"0", true, "rvg: no submit workers (KZ8PC_RVG_WORKERS=0): the submit thread builds the replayed runs itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.submit_thread) {
            rvg_d3d_thread_start();
            rvg_submit_thread_start();
        }
        set_env("KZ8PC_RVG_WORKERS", c.value);
        LogCapture log;
        rvg_workers_start();
        EXPECT_EQ(rvg_workers_running(), 0);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        rvg_workers_stop();
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
    }
    set_env("KZ8PC_RVG_WORKERS", nullptr);
}

}  // namespace
