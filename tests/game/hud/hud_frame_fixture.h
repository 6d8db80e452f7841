// A recording frame for the head-up display's tests: the game heap is the game's memory (the
// meters' rings and the frame's vertices are read back from it), a 640 x 448 screen, and the
// draws of the frame with the register state each one was recorded under.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <vector>

#include "../gl/gl_fixture.h"
#include "engine/rvg/native/rvg_cmdlist.h"
#include "game/base/game_heap.h"
#include "game/base/game_heap_block.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"

// One draw of the frame: its command and the context registers in force for it.
struct HudDraw {
    RvgCommand command;
    uint64_t alpha = 0, xyOffset = 0, test = 0;
};

class HudFrameTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapInit();
        uint32_t size = 0;
        void* heap = game_heap(&size);
        rvg_game_memory_set(heap, size);
        frame_ = gameHeapMemalign(64, kFrameBytes);
        ASSERT_NE(frame_, nullptr);
        gfx_set_buffer(frame_, kFrameBytes);
        rvgResetTextureState();
        list_ = &begin();
        rvgDrawBuffer(0x1000 * 64, 0, 640, 448);
        // The head-up display's 2-D state: the screen's pixels, y downward.
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgFlushState();
        from_ = list_->count();
    }
    void TearDown() override {
        for (auto& d : destroy_) d();
        tex1NoVramClear();
        GlTest::TearDown();
        if (frame_) gameHeapFree(frame_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    // An object in the game's memory (its ring buffers are drawn from there).
    template <class T>
    T& make() {
        void* at = gameHeapMemalign(64, sizeof(T));
        EXPECT_NE(at, nullptr);
        T* t = ::new (at) T();
        destroy_.push_back([t] {
            t->~T();
            gameHeapFree(t);
        });
        return *t;
    }

    // The draws recorded since the last call, with the registers each was drawn under.
    std::vector<HudDraw> drawsSince() {
        std::vector<HudDraw> out;
        for (uint32_t i = 0; i < list_->count(); ++i) {
            RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind == RVG_REGS) {
                const RvgRegsPayload& r = regs(c);
                for (int k = 0; k < GS_CONTEXT_COUNT; ++k)
                    if (r.context_mask & (1u << k)) state_[k] = r.context[k];
            }
            if (i < from_) continue;
            if (c.kind == RVG_STRIP || c.kind == RVG_MODEL || c.kind == RVG_PRIM)
                out.push_back(HudDraw{c, state_[GS_ALPHA], state_[GS_XYOFFSET], state_[GS_TEST]});
        }
        from_ = list_->count();
        return out;
    }

public:
    static std::vector<HudDraw> kindOf(const std::vector<HudDraw>& draws, uint8_t kind) {
        std::vector<HudDraw> out;
        for (const HudDraw& d : draws)
            if (d.command.kind == kind) out.push_back(d);
        return out;
    }

    // A point of a strip's local space through the matrix it was drawn with.
    static void stripPoint(const HudDraw& d, float x, float y, float* sx, float* sy) {
        const auto* p = reinterpret_cast<const RvgStripPayload*>(d.command.payload);
        const float* m = p->context.matrix;
        *sx = x * m[0] + y * m[4] + m[12];
        *sy = x * m[1] + y * m[5] + m[13];
    }

protected:
    static constexpr uint32_t kFrameBytes = 256 * 1024;
    CommandList* list_ = nullptr;
    void* frame_ = nullptr;
    uint32_t from_ = 0;
    uint64_t state_[GS_CONTEXT_COUNT] = {};
    std::vector<std::function<void()>> destroy_;
};
