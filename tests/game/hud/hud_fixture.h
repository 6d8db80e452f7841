// The head-up display's objects on the test's thread: the graphics library recording into one
// block of game memory that also holds the picture pack and the test font, the text runs read
// back from the frame's glyphs, and the strips the frame recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/image_pack/image_pack.h"
#include "game/database/region_units.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_tex1.h"
#include "game/hud/objects/hud_pictures.h"
#include "gl_fixture.h"
#include "text_capture.h"
#include "widescreen_window.h"

class HudObjectTest : public GlTest, public TextRunsSeen {
public:
    static constexpr uint32_t kPacketBytes = 256 * 1024;

    void SetUp() override {
        GlTest::SetUp();
        gfx_set_buffer(memory_, kPacketBytes);
        rvg_game_memory_set(memory_, sizeof memory_);
        ASSERT_GT(TestFont::load(memory_ + kFontAt, sizeof memory_ - kFontAt), 0u);
        list_ = &begin();
        // Wider than the screen, so that read-outs moved out on a wide screen are drawn too.
        rvgDrawBuffer(0, 1, 1024, 224);
        rvgFieldMode(1);
        clearRuns();
        FontDict::setLayoutScale(1.0f);
        FontDict::setOrigin(0.0f, 0.0f);
        FontDict::setCharSize(1.0f, 1.0f);
        FontDict::setAlign(0);
        widescreen_window::race(0.0f, 0.0f);
        hudSetPicturePack(nullptr);
        savedUnits_ = activeUnits;
        activeUnits.system = 0;  // metric: km/h
    }
    void TearDown() override {
        GlTest::TearDown();
        FontDict::reset();
        activeUnits = savedUnits_;
        hudSetPicturePack(nullptr);
        widescreen_window::race(0.0f, 0.0f);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }

    static ImagePackPicture picture(const std::string& name, uint32_t w, uint32_t h, uint32_t drawW = 0,
                                    uint32_t drawH = 0) {
        ImagePackPicture p;
        p.name = name;
        p.width = w;
        p.height = h;
        p.pixels.assign(size_t(w) * h, 0x80FFFFFFu);
        p.drawWidth = drawW;
        p.drawHeight = drawH;
        return p;
    }

    // Builds the pack after the packet area and resolves it as the game's loader does: each
    // record's picture number becomes its set's offset, and each set is relocated in place.
    void usePack(std::vector<ImagePackPicture> pictures) {
        std::vector<uint8_t> pack;
        std::string error;
        ASSERT_TRUE(image_pack_build(std::move(pictures), pack, &error)) << error;
        ASSERT_LE(pack.size(), sizeof memory_ - kPacketBytes);
        uint8_t* at = memory_ + kPacketBytes;
        std::memcpy(at, pack.data(), pack.size());
        auto word = [&](uint32_t offset) {
            uint32_t v;
            std::memcpy(&v, at + offset, 4);
            return v;
        };
        const uint32_t count = word(8), first = word(12);
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t* record = at + 16 + 64 * i;
            uint32_t number, offset = first;
            std::memcpy(&number, record + 60, 4);
            for (uint32_t n = 0; n < number; ++n) offset += word(offset + 12);
            std::memcpy(record + 60, &offset, 4);
            ASSERT_TRUE(texture_set_relocate(at + offset, word(offset + 12)));
        }
        hudSetPicturePack(at);
    }

    struct Strip {
        std::vector<float> xy;  // (x, y) pairs
        std::vector<float> uv;
        std::vector<uint32_t> colours;
        uint32_t colour;
        bool textured;
    };
    std::vector<Strip> strips() const {
        std::vector<Strip> out;
        for (const RvgCommand& c : ofKind(*list_, RVG_STRIP)) {
            RvgStripPayload p;
            std::memcpy(&p, c.payload, sizeof p);
            Strip s;
            s.colour = p.colour;
            s.textured = (p.flags & 0x10) != 0;
            const uint32_t n = uint32_t(p.count);
            if (auto* at = reinterpret_cast<const float*>(rvg_game_ptr(p.positions, 12 * n)))
                for (uint32_t i = 0; i < n; ++i) s.xy.insert(s.xy.end(), {at[3 * i], at[3 * i + 1]});
            if (p.uvs)
                if (auto* uv = reinterpret_cast<const float*>(rvg_game_ptr(p.uvs, 8 * n))) s.uv.assign(uv, uv + 2 * n);
            if (p.colours)
                if (auto* col = reinterpret_cast<const uint32_t*>(rvg_game_ptr(p.colours, 4 * n)))
                    s.colours.assign(col, col + n);
            out.push_back(s);
        }
        return out;
    }


    static constexpr uint32_t kFontAt = 1 << 20;
    CommandList* list_ = nullptr;
    UnitSettings savedUnits_;
    alignas(64) uint8_t memory_[(1 << 20) + (256 << 10)];
};
