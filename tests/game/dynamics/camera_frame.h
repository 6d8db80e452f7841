// The race-drawing render tests' frame: the renderer's targets over the game's heap, the
// screen's colour buffer cleared black (alpha 0x80) with its depth, the camera at the origin
// looking down -z, and a pixel of the read-back picture.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "../game_heap_memory.h"
#include "base/memory/game_heap_block.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "kernel/game_heap.h"
#include "targets_fixture.h"

// The renderer's targets over the game's heap, with the screen buffers and 1 MiB of packets.
class CameraFrameTargets : public NativeTargets {
protected:
    void SetUp() override {
        NativeTargets::SetUp();
        gameHeapAsGameMemory();
        screenBuffers().init();
        packets_ = gameHeapMemalign(64, 1 << 20);
        ASSERT_NE(packets_, nullptr);
    }
    void TearDown() override {
        rvg_executor_wait();
        rvg_d3d_flush();
        if (packets_) gameHeapFree(packets_);
        gameMemoryReleased();
        NativeTargets::TearDown();
    }
    void* packets_ = nullptr;
};

// Starts the frame into packets (1 MiB) through a width x height frustum at the focal length,
// culling and lighting off, depth testing on; the caller sets the depth function.
inline FrameBuffer& beginCameraFrame(void* packets, float width, float height, float focal) {
    rvgContext.attribTop = 0;
    rvgContextReset();
    rvgWorldScale(0, 1, 1, 1);
    gfx_set_buffer(packets, 1 << 20);
    FrameBuffer& frame = screenBuffers().colour.current();
    rvgBeginFrame();
    frame.drawInto();
    depthOf(screenBuffers().fieldDepth).apply();
    rvgClearColor(0x80000000u);
    rvgClear(3);
    rvgMatrixMode(1);
    rvgLoadIdentity();
    rvgFrustum(-width / 2.0f, width / 2.0f, -height / 2.0f, height / 2.0f, 0.1f, 1000.0f, focal);
    rvgMatrixMode(0);
    rvgLoadIdentity();
    rvgDisable(6);
    rvgDisable(2);
    rvgEnable(5);
    return frame;
}

// Ends the frame and waits until the renderer has drawn it.
inline void endCameraFrame() {
    rvgEndFrame();
    rvgKickFrame(1);
    rvg_executor_wait();
    rvg_d3d_flush();
}

// The pixel at (x, y) of a width x height picture the renderer may hold k times larger;
// 0xDEADBEEF off the picture or for a size that is no such multiple.
inline uint32_t cameraFramePixel(const std::vector<uint32_t>& frame, int width, int height, int x, int y) {
    const int k = int(std::lround(std::sqrt(double(frame.size()) / (width * height))));
    if (k < 1 || frame.size() != size_t(width * k) * size_t(height * k) || x < 0 || y < 0 || x >= width ||
        y >= height)
        return 0xDEADBEEFu;
    return frame[size_t(y * k + k / 2) * size_t(width * k) + size_t(x * k + k / 2)];
}
