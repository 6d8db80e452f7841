// A recording frame for the head-up display's tests: the game heap is the game's memory (the
// meters' rings and the frame's vertices are read back from it), a 640 x 448 screen, and the
// draws of the frame with the register state each one was recorded under.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "../game_heap_memory.h"
#include "../gl/gl_fixture.h"
#include "../gl/text_capture.h"
#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/hud/objects/hud_pictures.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"

// A picture of a test pack: its name and size in texels.
struct HudTestPicture {
    std::string name;
    int width, height;
};

// One draw of the frame: its command and the context registers in force for it.
struct HudDraw {
    RvgCommand command;
    uint64_t alpha = 0, xyOffset = 0, test = 0;
};

class HudFrameTest : public GlTest, public TextRunsSeen {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gameHeapAsGameMemory();
        TestFont::loadInGameHeap();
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
        FontDict::reset();
        hudSetPicturePack(nullptr);
        for (auto it = destroy_.rbegin(); it != destroy_.rend(); ++it) (*it)();
        tex1NoVramClear();
        GlTest::TearDown();
        if (frame_) gameHeapFree(frame_);
        gameMemoryReleased();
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

    // A picture pack as the loaded texture-set file holds it (records sorted by name, each
    // naming its one-texture set by offset, the sets relocated), with its placeholder picture,
    // in the game's memory. It lives until the test ends.
    void* makePack(std::vector<HudTestPicture> pictures) {
        pictures.push_back({"00no_texture", 8, 8});
        std::sort(pictures.begin(), pictures.end(),
                  [](const HudTestPicture& a, const HudTestPicture& b) { return a.name < b.name; });
        const uint32_t records = 16, count = uint32_t(pictures.size());
        std::vector<uint8_t> bytes(records + 64 * count, 0);
        std::vector<uint32_t> at;
        for (const HudTestPicture& p : pictures) {
            bytes.resize((bytes.size() + 63) & ~size_t(63), 0);
            at.push_back(uint32_t(bytes.size()));
            Tex1Build b;
            Tex1BuildTexture t;
            t.clamp = uint64_t(p.width - 1) << 14 | uint64_t(p.height - 1) << 34;
            b.textures = {t};
            const std::vector<uint8_t> set = tex1_build(b, at.back());
            bytes.insert(bytes.end(), set.begin(), set.end());
        }
        std::memcpy(bytes.data() + 8, &count, 4);
        std::memcpy(bytes.data() + 12, &at[0], 4);
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(bytes.data() + records + 64 * i, pictures[i].name.c_str(), pictures[i].name.size() + 1);
            std::memcpy(bytes.data() + records + 64 * i + 60, &at[i], 4);
        }
        auto* pack = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
        EXPECT_NE(pack, nullptr);
        std::memcpy(pack, bytes.data(), bytes.size());
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t end = i + 1 < count ? at[i + 1] : uint32_t(bytes.size());
            EXPECT_TRUE(texture_set_relocate(pack + at[i], end - at[i]));
        }
        destroy_.push_back([pack] { gameHeapFree(pack); });
        return pack;
    }

    // A strip's vertices as (x, y) pairs in its own space, and through its matrix.
    static std::vector<float> stripXY(const HudDraw& d) {
        const auto* p = reinterpret_cast<const RvgStripPayload*>(d.command.payload);
        const auto* at = reinterpret_cast<const float*>(rvg_game_ptr(p->positions, 12 * uint32_t(p->count)));
        std::vector<float> out;
        for (int i = 0; at && i < p->count; ++i) {
            out.push_back(at[3 * i]);
            out.push_back(at[3 * i + 1]);
        }
        return out;
    }
    static void stripScreenCorner(const HudDraw& d, float* x, float* y) {
        const std::vector<float> xy = stripXY(d);
        ASSERT_GE(xy.size(), 2u);
        stripPoint(d, xy[0], xy[1], x, y);
    }
    static uint32_t stripColour(const HudDraw& d) { return reinterpret_cast<const RvgStripPayload*>(d.command.payload)->colour; }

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
