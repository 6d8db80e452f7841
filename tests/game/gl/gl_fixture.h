// The graphics library on the test's thread: a fresh context, a packet buffer, the arithmetic
// in the game threads' mode, and the commands a frame recorded.
#pragma once

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "recorded_prims.h"

// A bit field of a graphics register.
inline uint64_t field(uint64_t v, int shift, int width) { return (v >> shift) & ((1ull << width) - 1); }

// The game threads' arithmetic: round toward zero, denormals flushed and treated as zero.
class GameFpMode {
public:
    GameFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~GameFpMode() { _mm_setcsr(saved_); }
    GameFpMode(const GameFpMode&) = delete;
    GameFpMode& operator=(const GameFpMode&) = delete;

private:
    unsigned saved_;
};

inline uint32_t floatBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

class GlTest : public testing::Test {
public:
    void SetUp() override {
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        gfx_set_buffer(packet_, sizeof packet_);
    }

    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
    }

    // Opens a frame; its commands are read from the list being recorded.
    CommandList& begin() {
        rvgBeginFrame();
        return *rvg_current_list();
    }

    static std::vector<RvgCommand> ofKind(const CommandList& list, uint8_t kind) {
        std::vector<RvgCommand> out;
        for (uint32_t i = 0; i < list.count(); ++i) {
            RvgCommand c = rvg_list_command(list, i);
            if (c.kind == kind) out.push_back(c);
        }
        return out;
    }

    static const RvgRegsPayload& regs(const RvgCommand& c) { return *reinterpret_cast<const RvgRegsPayload*>(c.payload); }

    // The prim command's PRIM value and vertices.
    static uint32_t primOf(const RvgCommand& c) { return recordedPrim(c); }
    static std::vector<RvgPrimVertex> verticesOf(const RvgCommand& c) { return recordedVertices(c); }

    GameFpMode fp_;
    alignas(16) uint8_t packet_[64 * 1024];
};
