// The menus drawn on the test's thread into an open frame: the graphics library reset, a packet
// buffer of the test's own, and the game threads' arithmetic (round toward zero, denormals off)
// while the test runs.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "menu_fixture.h"

class MenuFrameTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
        gfx_set_buffer(packet_, sizeof packet_);
        savedCsr_ = _mm_getcsr();
        _mm_setcsr((savedCsr_ & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        _mm_setcsr(savedCsr_);
        MenuTest::TearDown();
    }
    void newFrame() {
        rvgEndFrame();
        rvgBeginFrame();
    }

    alignas(16) uint8_t packet_[1 << 18];
    unsigned savedCsr_ = 0;
};
