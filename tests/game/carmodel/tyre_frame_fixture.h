// A recording frame for the tyre tests: its packet buffer lies in the game's memory (so that the
// vertices the tyres write into packets can be read back), a 640 x 448 screen at block 0x1000
// with a depth buffer, and the tyre settings and the brakes' graphics memory cleared before and
// after.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "../game_heap_memory.h"
#include "../gl/gl_fixture.h"
#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/tyre_model.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "kernel/game_heap.h"

class TyreFrameTest : public GlTest {
protected:
    static constexpr uint32_t kScreenBlock = 0x1000;

    // Call first from SetUp, and return when it failed (HasFatalFailure).
    void setUpFrame(uint32_t frameBytes) {
        GlTest::SetUp();
        gameHeapAsGameMemory();
        frame_ = gameHeapMemalign(64, frameBytes);
        ASSERT_NE(frame_, nullptr);
        gfx_set_buffer(frame_, frameBytes);
        rvgResetTextureState();
        list_ = &begin();
        rvgDrawBuffer(kScreenBlock * 64, 0, 640, 448);
        rvgDepthBuffer(0x40000, '1');
        rvgFlushState();
        brakeTexturesRelease();
        tyreDrawSettings() = TyreDrawSettings();
    }
    // Call last from TearDown.
    void tearDownFrame() {
        brakeTexturesRelease();
        tyreDrawSettings() = TyreDrawSettings();
        tex1NoVramClear();
        GlTest::TearDown();
        gameMemoryReleased();
    }

    CommandList* list_ = nullptr;
    void* frame_ = nullptr;
};
