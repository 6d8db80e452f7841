// Texture replacement seen on screen, under Direct3D 11: a texture set's texture drawn through
// the executor shows the replacement PNG named by its key once the loader has it (and its own
// texels before, or without a replacement file); and the block-compressed textures the
// converter makes decode on the device to what an independent BC1/BC3 decoder gives.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "devices/gpu/gpu.h"
#include "devices/osd/texture_menu.h"
#include "devices/screenshot/png_file.h"
#include "files/settings/settings.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texrepl_files.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/texrepl/rvg_texrepl_convert.h"
#include "settings_fixture.h"
#include "tex1_builder/tex1_builder.h"
#include "targets_fixture.h"

namespace {

constexpr uint32_t kFrameBlock = 0x80;
constexpr int kSize = 64, kTex = 16;
constexpr uint32_t kOffset = 2048 << 4;

alignas(16) uint8_t g_memory[8192];

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }

// A set at game reference 2048 (own base block 0x400) holding one 16 x 16 PSMCT32 picture,
// recorded as uploaded; its texels, red in the low byte and console alpha on top.
std::vector<uint32_t> record_set() {
    rvg_game_memory_set(g_memory, sizeof g_memory);
    std::vector<uint32_t> texels;
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < kTex * kTex; ++i) {
        const uint32_t t = (i * 0x0B0503u & 0xFFFFFF) | (0x10 + (i & 0x6F)) << 24;
        texels.push_back(t);
        for (int k = 0; k < 4; ++k) bytes.push_back(uint8_t(t >> (8 * k)));
    }
    Tex1Build b;
    b.baseBlock = 0x400;
    b.sizeBlocks = 4;
    b.textures.push_back({});
    b.uploads.push_back({0x400, 2, uint8_t(GS_PSM_CT32), kTex, kTex, bytes});
    const std::vector<uint8_t> set = tex1_build(b, 2048);
    std::memcpy(g_memory + 2048, set.data(), std::min(set.size(), sizeof g_memory - 2048));
    rvg_record_tex1_upload(g_memory + 2048, 0);
    return texels;
}

// A 16 x 16 PSMCT16 picture the game uploads whole at block 0x600, or composes there of two uploads
// of 16 x 8, one block each, one above the other (a 32-bit picture over a whole surface would be
// drawn from the surface, not decoded). Its pixels lie in the game memory above the set: the
// whole picture at 4096, its halves at 5120 and 5376.
uint32_t g_image_seed = 1;  // another seed, another picture
uint32_t g_changed_pixel = ~0u;  // this pixel (y * 16 + x) changed in one bit of its green, or none
uint16_t image_pixel(uint32_t x, uint32_t y) {
    const uint16_t word = uint16_t((x * 0x0843u + y * 0x2109u + 0x1234u * g_image_seed) & 0xFFFFu);
    return y * kTex + x == g_changed_pixel ? uint16_t(word ^ 0x0040u) : word;
}

// The picture uploaded as PSMCT32 instead (at x = 0, y = 0, inside the 2048-pixel square): a
// piece of the 32-bit surface at block 0x600, drawn from the surface's own texture. Console
// alpha 0 to 0x8F, so that the dumps' alpha conversion is seen on both sides of opaque.
uint32_t g_image_psm = GS_PSM_CT16;
uint32_t surface_pixel(uint32_t x, uint32_t y) {
    const uint32_t word = ((x * 0x0B0611u + y * 0x13071Du + g_image_seed * 0x5A5A5u) & 0xFFFFFFu) |
                          ((x * 7 + y * 9 + g_image_seed) % 0x90) << 24;
    return y * kTex + x == g_changed_pixel ? word ^ 0x000400u : word;
}

void record_image(bool composed) {
    if (g_image_psm == GS_PSM_CT32) {
        auto* at = reinterpret_cast<uint32_t*>(g_memory + 4096);
        for (uint32_t y = 0; y < kTex; ++y)
            for (uint32_t x = 0; x < kTex; ++x) at[y * kTex + x] = surface_pixel(x, y);
        rvg_record_upload(0x600, 1, GS_PSM_CT32, 0, 0, kTex, kTex, at, 0);
        return;
    }
    if (!composed) {
        auto* at = reinterpret_cast<uint16_t*>(g_memory + 4096);
        for (uint32_t y = 0; y < kTex; ++y)
            for (uint32_t x = 0; x < kTex; ++x) at[y * kTex + x] = image_pixel(x, y);
        rvg_record_upload(0x600, 1, GS_PSM_CT16, 0, 0, kTex, kTex, at, 0);
        return;
    }
    for (uint32_t h = 0; h < 2; ++h) {
        auto* at = reinterpret_cast<uint16_t*>(g_memory + 5120 + 256 * h);
        for (uint32_t y = 0; y < kTex / 2; ++y)
            for (uint32_t x = 0; x < kTex; ++x) at[y * kTex + x] = image_pixel(x, h * kTex / 2 + y);
        rvg_record_upload(0x600, 1, GS_PSM_CT16, 0, int32_t(h * kTex / 2), kTex, kTex / 2, at, 0);
    }
}

// One frame: a texture drawn as a DECAL sprite at (0, 0), one texel a pixel (by default the set's);
// the 16 x 16 pixels drawn there (0xAABBGGRR).
std::vector<uint32_t> draw_set_frame(void (*source)(bool) = nullptr, bool composed = false) {
    rvg_frame_begin();
    rvg_record_target(kFrameBlock, 1, 0, kSize, kSize);
    if (source) source(composed);
    else record_set();
    const uint32_t block = source ? 0x600 : 0x400, tbw = source ? 1 : 2, psm = source ? g_image_psm : GS_PSM_CT32;
    GsTex0Wide t{block, tbw, psm, 4, 4, 1, 1, 0, GS_PSM_CT32, 0, 0, 0};  // 16 x 16, TCC 1, DECAL
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    reg(0x4C, kFrameBlock / 32 | 1ull << 16);                  // FRAME_1: PSMCT32, FBW 1
    reg(0x4E, 0x100 / 32 | 1ull << 32);                        // ZBUF_1: masked
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);    // XYOFFSET_1
    reg(0x40, uint64_t(kSize - 1) << 16 | uint64_t(kSize - 1) << 48);  // SCISSOR_1
    reg(0x47, 1ull << 16 | 1ull << 17);                        // TEST_1: depth ALWAYS
    reg(0x08, 1 | 1 << 2);                                     // CLAMP_1
    reg(0x06, uint64_t(lo) | uint64_t(hi) << 32);              // TEX0_1
    reg(0x00, 6 | 1u << 4 | 1u << 8);                          // PRIM: sprite, TME, FST
    for (uint32_t c : {0u, uint32_t(kTex)}) {
        rvg_record_ad(0x01, 0x80808080u, 0x3F800000u);
        rvg_record_ad(0x03, (c * 16) | (c * 16) << 16, 0);     // UV
        rvg_record_ad(0x05, (kOffset + c * 16) | (kOffset + c * 16) << 16, 0);
    }
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
    std::vector<uint32_t> out;
    NativeTarget* target = rvg_colour_target_at(kFrameBlock);
    if (!target) return out;
    const std::vector<uint32_t> all = read(target->texture.get());
    if (all.size() != size_t(kSize) * kSize) return out;
    for (int y = 0; y < kTex; ++y) out.insert(out.end(), all.begin() + y * kSize, all.begin() + y * kSize + kTex);
    return out;
}

// A replacement is filtered linearly, and the GS samples a pixel at its top-left corner: pixel
// (x, y) of a one-texel-a-pixel sprite takes the mean of the texels around the point (x, y), the
// edges clamped. The opaque replacement's alpha is the console's opaque 0x80.
std::vector<uint32_t> filtered(const std::vector<uint8_t>& rgba) {
    std::vector<uint32_t> out;
    for (int y = 0; y < kTex; ++y) {
        for (int x = 0; x < kTex; ++x) {
            uint32_t word = 0x80u << 24;
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (int dy : {-1, 0}) {
                    for (int dx : {-1, 0}) sum += rgba[(size_t(std::max(y + dy, 0)) * kTex + std::max(x + dx, 0)) * 4 + k];
                }
                word |= uint32_t((sum + 2) / 4) << (8 * k);
            }
            out.push_back(word);
        }
    }
    return out;
}

// The first pixel more than one step from the expected picture, or "".
std::string difference(const std::vector<uint32_t>& drawn, const std::vector<uint32_t>& expected) {
    if (drawn.size() != expected.size()) return "no 16 x 16 picture read back";
    for (size_t i = 0; i < drawn.size(); ++i) {
        for (int k = 0; k < 4; ++k) {
            if (std::abs(int(drawn[i] >> (8 * k) & 0xFF) - int(expected[i] >> (8 * k) & 0xFF)) <= 1) continue;
            char text[96];
            std::snprintf(text, sizeof text, "(%u, %u): drawn %08X, expected %08X", unsigned(i % kTex),
                          unsigned(i / kTex), unsigned(drawn[i]), unsigned(expected[i]));
            return text;
        }
    }
    return "";
}

// The renderer started as the game starts it: after the settings (with a texture folder, the
// pre-cache off, no compression) are read.
class TexreplDraw : public NativeTargets {
protected:
    static void SetUpTestSuite() {
        static settings_fixture files("texrepl_draw");
        program_ = files.program;
        pack_ = files.program + "packs\\hd";
        files.put_folder("packs\\hd");
        files.read_settings(("[Textures]\nReplace=on\nPreCache=off\nCompress=off\nDump=off\nCount=1\nPack1=" +
                             pack_ + "\\\n").c_str());
        NativeTargets::SetUpTestSuite();
    }
    static std::string pack_, program_;
};
std::string TexreplDraw::pack_, TexreplDraw::program_;

TEST_F(TexreplDraw, AReplacementPngIsDrawnInPlaceOfItsTexture) {
    const std::string& pack = pack_;
    rvg_executor_wait();
    rvg_textures_reset();

    // Without a replacement file: the set's own texels, decal (alpha as stored).
    std::vector<uint32_t> texels = record_set();
    std::vector<uint32_t> drawn = draw_set_frame();
    ASSERT_EQ(drawn.size(), texels.size());
    EXPECT_EQ(drawn, texels);

    // A PNG named by the texture's key (with a description after it), opaque, its own colours.
    const TextureKey key = texrepl_key_hash(texels.data(), kTex, kTex);
    char name[17];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), name);
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < kTex; ++y) {
        for (uint32_t x = 0; x < kTex; ++x) {
            const uint8_t r = uint8_t(x * 16 + 5), g = uint8_t(255 - y * 16), b = uint8_t((x ^ y) * 13);
            rgba.insert(rgba.end(), {r, g, b, 255});
        }
    }
    const std::vector<uint32_t> expected = filtered(rgba);
    const std::wstring path = texrepl_widen((pack + "\\" + name + "_sign.png").c_str());
    ASSERT_TRUE(png_write_file(path.c_str(), rgba.data(), kTex, kTex, 1.0, true));
    // A refresh asked as the texture menu asks it; the frames' upkeep takes it up.
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURES: LOOKING FOR CHANGED FILES");

    // The first frames may come while it is found and loaded (the texels then); it is drawn
    // within a few seconds.
    for (int i = 0; i < 300; ++i) {
        drawn = draw_set_frame();
        if (difference(drawn, expected).empty()) break;
        ASSERT_EQ(drawn, texels) << "frame " << i << ": neither the texture nor its replacement; "
                                 << difference(drawn, expected);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(difference(drawn, expected), "");
    // And in the frames after it (the front caches keep the replacement).
    EXPECT_EQ(difference(draw_set_frame(), expected), "");

    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(nullptr, 0);
}

// A PNG named by a key in the texture folder: an opaque picture of its own colours (`seed` picks
// them); the pixels a one-texel-a-pixel sprite of it draws.
std::vector<uint32_t> write_replacement(const std::string& pack, TextureKey key, uint32_t seed) {
    char name[17];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), name);
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < kTex; ++y) {
        for (uint32_t x = 0; x < kTex; ++x)
            rgba.insert(rgba.end(), {uint8_t(x * 16 + seed), uint8_t(255 - y * 15), uint8_t((x ^ y) * 11 + seed), 255});
    }
    const std::wstring path = texrepl_widen((pack + "\\" + name + ".png").c_str());
    if (!png_write_file(path.c_str(), rgba.data(), kTex, kTex, 1.0, true)) return {};
    return filtered(rgba);
}

// An image the game uploads whole, and one it composes of two uploads side by side, are named by
// the key of their texels too: a replacement PNG of that key is drawn in their place.
TEST_F(TexreplDraw, AnUploadedOrComposedImageIsReplacedByItsKey) {
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(g_memory, sizeof g_memory);
    // Without a replacement the picture's own texels, drawn decal one a pixel: what its key hashes.
    const std::vector<uint32_t> texels = draw_set_frame(record_image, false);
    ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
    EXPECT_EQ(difference(draw_set_frame(record_image, true), texels), "") << "composed of two uploads: the same picture";
    const TextureKey key = texrepl_key_hash(texels.data(), kTex, kTex);
    const std::vector<uint32_t> expected = write_replacement(pack_, key, 7);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURES: LOOKING FOR CHANGED FILES");
    for (bool composed : {false, true}) {
        SCOPED_TRACE(composed ? "composed" : "uploaded whole");
        std::vector<uint32_t> drawn;
        for (int i = 0; i < 300; ++i) {
            drawn = draw_set_frame(record_image, composed);
            if (difference(drawn, expected).empty()) break;
            ASSERT_EQ(drawn, texels) << "frame " << i << ": neither the picture nor its replacement";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(difference(drawn, expected), "");
    }
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(nullptr, 0);
}

// Dumping set to "all" for a test; off again after it, with the 16-bit picture of the first
// seed and no pixel changed, whatever stopped the test.
struct DumpingAll {
    DumpingAll() {
        settings_set_textures_dump(2);
        texrepl_sync_settings();
    }
    ~DumpingAll() {
        settings_set_textures_dump(0);
        texrepl_sync_settings();
        g_image_psm = GS_PSM_CT16;
        g_image_seed = 1;
        g_changed_pixel = ~0u;
        rvg_executor_wait();
        rvg_textures_reset();
        rvg_game_memory_set(nullptr, 0);
    }
    DumpingAll(const DumpingAll&) = delete;
    DumpingAll& operator=(const DumpingAll&) = delete;
};

// The PNG a loader thread dumps for a key in "all" mode (tex_replacements\dumps\KEY.png), as
// RGBA bytes; empty when it is not there within a few seconds.
std::vector<uint8_t> wait_for_dump(const std::string& program, TextureKey key) {
    char name[17];
    texrepl_key_text(uint32_t(key), uint32_t(key >> 32), name);
    const std::string path = program + "tex_replacements\\dumps\\" + name + ".png";
    for (int i = 0; i < 300; ++i) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<uint8_t> rgba;
        int32_t width = 0, height = 0;
        if (!bytes.empty() && png_decode(bytes.data(), bytes.size(), &rgba, &width, &height, nullptr)) {
            return width == kTex && height == kTex ? rgba : std::vector<uint8_t>{};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// A dump's pixels: red, green and blue as the texel holds them, the console's alpha doubled
// (128 and above: 255).
std::vector<uint8_t> dumped(const std::vector<uint32_t>& texels) {
    std::vector<uint8_t> rgba;
    for (uint32_t t : texels) {
        const uint32_t a = t >> 24;
        rgba.insert(rgba.end(), {uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(a >= 128 ? 255 : a * 2)});
    }
    return rgba;
}

// Draws the uploaded picture until its replacement (`expected`) shows; every frame before it
// shows the picture's own texels. The last frame drawn.
std::vector<uint32_t> draw_until(const std::vector<uint32_t>& texels, const std::vector<uint32_t>& expected) {
    std::vector<uint32_t> drawn;
    for (int i = 0; i < 300; ++i) {
        drawn = draw_set_frame(record_image, false);
        if (difference(drawn, expected).empty() || drawn != texels) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return drawn;
}

// A picture the game uploads, whole as a 16-bit image or as a piece of its 32-bit surface (drawn
// from the surface's own texture), is named by the key of its texels: dumped under that name in
// "all" mode, drawn as the replacement PNG of that name, and, uploaded again with one pixel
// changed, named anew: its own texels are drawn (and dumped under the new name) until the first
// picture comes back, drawn as its replacement again.
TEST_F(TexreplDraw, AnUploadedPictureIsDumpedAndReplacedByTheKeyOfItsPixels) {
    const DumpingAll dumping;
    struct Case {
        const char* what;
        uint32_t psm, seed, replacement_seed;
    };
    for (const Case& c : {Case{"a 16-bit image", GS_PSM_CT16, 3, 21}, Case{"a 32-bit surface", GS_PSM_CT32, 4, 37}}) {
        SCOPED_TRACE(c.what);
        rvg_executor_wait();
        rvg_textures_reset();
        rvg_game_memory_set(g_memory, sizeof g_memory);
        g_image_psm = c.psm;
        g_image_seed = c.seed;
        g_changed_pixel = ~0u;
        // No replacement yet: the picture as uploaded (a 32-bit one word for word, decal).
        const std::vector<uint32_t> texels = draw_set_frame(record_image, false);
        ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
        if (c.psm == GS_PSM_CT32) {
            for (uint32_t i = 0; i < texels.size(); ++i) {
                ASSERT_EQ(texels[i], surface_pixel(i % kTex, i / kTex)) << "pixel " << i;
            }
        }
        const TextureKey key = texrepl_key_hash(texels.data(), kTex, kTex);
        EXPECT_EQ(wait_for_dump(program_, key), dumped(texels));

        const std::vector<uint32_t> expected = write_replacement(pack_, key, c.replacement_seed);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(texture_menu_refresh_text(), "TEXTURES: LOOKING FOR CHANGED FILES");
        std::vector<uint32_t> drawn = draw_until(texels, expected);
        ASSERT_EQ(difference(drawn, expected), "");
        EXPECT_EQ(difference(draw_set_frame(record_image, false), expected), "") << "the frame after";

        // One pixel changed: another picture, another key, no replacement of its own.
        g_changed_pixel = 5 * kTex + 3;
        const std::vector<uint32_t> changed = draw_set_frame(record_image, false);
        ASSERT_EQ(changed.size(), texels.size());
        for (size_t i = 0; i < changed.size(); ++i) {
            EXPECT_EQ(changed[i] != texels[i], i == 5 * kTex + 3) << "pixel " << i;
        }
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(draw_set_frame(record_image, false), changed) << "frame " << i;
        }
        const TextureKey changed_key = texrepl_key_hash(changed.data(), kTex, kTex);
        EXPECT_NE(changed_key, key);
        EXPECT_EQ(wait_for_dump(program_, changed_key), dumped(changed));

        // The first picture again: its replacement again.
        g_changed_pixel = ~0u;
        drawn = draw_until(texels, expected);
        EXPECT_EQ(difference(drawn, expected), "");
    }
}

// The surface's pictures have no palette: the throttle of animated palettes (at most 11 dumps of
// one palette in a second) leaves them alone. Fourteen pictures drawn one a frame are all dumped.
TEST_F(TexreplDraw, EveryPictureOfTheSurfaceIsDumped) {
    const DumpingAll dumping;
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(g_memory, sizeof g_memory);
    g_image_psm = GS_PSM_CT32;
    std::vector<std::vector<uint32_t>> pictures;
    for (uint32_t seed = 40; seed < 54; ++seed) {
        g_image_seed = seed;
        pictures.push_back(draw_set_frame(record_image, false));
        ASSERT_EQ(pictures.back().size(), size_t(kTex) * kTex);
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(wait_for_dump(program_, texrepl_key_hash(pictures[i].data(), kTex, kTex)), dumped(pictures[i]))
            << "picture " << i;
    }
}

// While the texture menu selects a texture (dumping the chosen one), its draws show it in green:
// its own shape, red and blue cleared, green full, its alpha kept; chosen no more, its texels again.
TEST_F(TexreplDraw, TheChosenTextureIsDrawnAsItsShapeInGreen) {
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(g_memory, sizeof g_memory);
    // The menu opened, dumping set to "select".
    texture_menu_toggle();
    ASSERT_TRUE(texture_menu_is_open());
    texture_menu_action(1, 1);
    ASSERT_EQ(settings_textures_dump(), 1);
    g_image_seed = 2;  // a picture without a replacement file
    const std::vector<uint32_t> texels = draw_set_frame(record_image, false);
    ASSERT_EQ(texels.size(), size_t(kTex) * kTex);
    std::vector<uint32_t> green;
    for (uint32_t t : texels) green.push_back((t & 0xFF000000u) | 0x0000FF00u);
    std::vector<uint32_t> drawn;
    // The cache tells the loader which textures were drawn; once it knows this one, a step of the
    // selection chooses it.
    for (int i = 0; i < 300; ++i) {
        drawn = draw_set_frame(record_image, false);
        if (drawn == green) break;
        texture_menu_action(5, 1);  // the selection's row: the next texture drawn
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(drawn, green);
    EXPECT_EQ(texrepl_selected_key(), texrepl_key_hash(texels.data(), kTex, kTex));
    texture_menu_action(1, -1);
    texture_menu_toggle();
    ASSERT_EQ(settings_textures_dump(), 0);
    EXPECT_EQ(draw_set_frame(record_image, false), texels);
    g_image_seed = 1;
    rvg_executor_wait();
    rvg_textures_reset();
    rvg_game_memory_set(nullptr, 0);
}

// An independent BC1/BC3 decoder: 5:6:5 end points widened by repeating their top bits, the two
// middle colours at a third and two thirds rounded, eight-value alpha at sevenths rounded.
std::vector<uint8_t> decode_bc(const std::vector<uint8_t>& data, uint32_t w, uint32_t h, bool alpha) {
    std::vector<uint8_t> out(size_t(w) * h * 4);
    const uint8_t* b = data.data();
    for (uint32_t by = 0; by < h / 4; ++by) {
        for (uint32_t bx = 0; bx < w / 4; ++bx) {
            int a[8] = {255, 255};
            uint64_t abits = 0;
            if (alpha) {
                a[0] = b[0];
                a[1] = b[1];
                for (int i = 1; i <= 6; ++i) a[i + 1] = ((7 - i) * a[0] + i * a[1] + 3) / 7;
                for (int i = 0; i < 6; ++i) abits |= uint64_t(b[2 + i]) << (8 * i);
                b += 8;
            }
            int p[4][3];
            for (int e = 0; e < 2; ++e) {
                const int c = b[2 * e] | b[2 * e + 1] << 8;
                const int r = c >> 11, g = c >> 5 & 63, bl = c & 31;
                p[e][0] = r << 3 | r >> 2;
                p[e][1] = g << 2 | g >> 4;
                p[e][2] = bl << 3 | bl >> 2;
            }
            for (int k = 0; k < 3; ++k) {
                p[2][k] = (2 * p[0][k] + p[1][k] + 1) / 3;
                p[3][k] = (p[0][k] + 2 * p[1][k] + 1) / 3;
            }
            uint32_t idx = 0;
            for (int i = 0; i < 4; ++i) idx |= uint32_t(b[4 + i]) << (8 * i);
            for (int j = 0; j < 16; ++j) {
                uint8_t* o = &out[(size_t(4 * by + j / 4) * w + 4 * bx + j % 4) * 4];
                const int i = idx >> (2 * j) & 3;
                for (int k = 0; k < 3; ++k) o[k] = uint8_t(p[i][k]);
                o[3] = uint8_t(alpha ? a[abits >> (3 * j) & 7] : 255);
            }
            b += 8;
        }
    }
    return out;
}

const char kCopyShader[] =
    "Texture2D<float4> t : register(t0);\n"
    "float4 vs(uint id : SV_VertexID) : SV_Position {\n"
    "  float2 p = float2((id << 1) & 2, id & 2);\n"
    "  return float4(p * float2(2, -2) + float2(-1, 1), 0, 1);\n"
    "}\n"
    "float4 ps(float4 p : SV_Position) : SV_Target { return t.Load(int3(p.xy, 0)); }\n";

// Level 0 of a converted texture made a Direct3D texture and drawn texel for texel into an RGBA8
// target; the target's bytes.
std::vector<uint8_t> device_decode(const ReplacementTexture& t) {
    ID3D11Device* device = gpu_device();
    ID3D11DeviceContext* context = gpu_context();
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = t.width;
    desc.Height = t.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT(t.format);
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA init{t.data.data() + t.dataOffset, texrepl_row_pitch(t.format, t.width, t.height, 0), 0};
    RvgHolder<ID3D11Texture2D> source, target;
    RvgHolder<ID3D11ShaderResourceView> view;
    RvgHolder<ID3D11RenderTargetView> rtv;
    std::vector<uint8_t> none;
    if (FAILED(device->CreateTexture2D(&desc, &init, rvg_holder_reset(source)))) return none;
    if (FAILED(device->CreateShaderResourceView(source.get(), nullptr, rvg_holder_reset(view)))) return none;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(target)))) return none;
    if (FAILED(device->CreateRenderTargetView(target.get(), nullptr, rvg_holder_reset(rtv)))) return none;
    static ID3D11VertexShader* vs = gpu_vertex_shader("texrepl bc copy", kCopyShader, "vs", nullptr);
    static ID3D11PixelShader* ps = gpu_pixel_shader("texrepl bc copy", kCopyShader, "ps");
    const D3D11_VIEWPORT viewport{0, 0, float(t.width), float(t.height), 0, 1};
    ID3D11RenderTargetView* targets[1] = {rtv.get()};
    ID3D11ShaderResourceView* views[1] = {view.get()};
    context->ClearState();
    context->OMSetRenderTargets(1, targets, nullptr);
    context->RSSetViewports(1, &viewport);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->VSSetShader(vs, nullptr, 0);
    context->PSSetShader(ps, nullptr, 0);
    context->PSSetShaderResources(0, 1, views);
    context->Draw(3, 0);
    context->ClearState();
    return read_bytes(target.get(), 4);
}

// A picture with smooth runs, hard edges and flat blocks, so that blocks of every kind are met:
// one colour, two colours, gradients; alpha from 0 to 255 when asked.
RgbaImage test_picture(uint32_t w, uint32_t h, bool alpha) {
    RgbaImage im;
    im.width = w;
    im.height = h;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const bool flat = x < 8 && y < 8, edge = (x / 5 + y / 3) % 2;
            const uint8_t r = flat ? 200 : uint8_t(x * 255 / (w - 1));
            const uint8_t g = flat ? 17 : uint8_t(edge ? 240 - y * 3 : y * 7);
            const uint8_t b = flat ? 99 : uint8_t((x * y) % 256);
            const uint8_t a = alpha ? uint8_t(flat ? 128 : (x * 37 + y * 11) % 256) : 255;
            im.pixels.insert(im.pixels.end(), {r, g, b, a});
        }
    }
    return im;
}

TEST(TexreplBlocksOnTheDevice, Bc1AndBc3DecodeToTheIndependentDecodersPixels) {
    if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(targets_device_ready()) << "no Direct3D 11 device";
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "BC3" : "BC1");
        ReplacementTexture t;
        texrepl_convert(test_picture(32, 24, alpha), true, &t);
        ASSERT_EQ(t.format, alpha ? uint32_t(kDxgiBc3) : uint32_t(kDxgiBc1));
        const std::vector<uint8_t> ours = decode_bc(t.data, 32, 24, alpha);
        const std::vector<uint8_t> device = device_decode(t);
        ASSERT_EQ(device.size(), ours.size());
        // The device may round the middle colours and alphas either way: one step allowed.
        int worst = 0, differing = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(int(device[i]) - int(ours[i]));
            worst = std::max(worst, d);
            if (d > 1 && ++differing <= 4) {
                ADD_FAILURE_AT(__FILE__, __LINE__) << "texel " << i / 4 << " channel " << i % 4 << ": device "
                                                   << int(device[i]) << ", ours " << int(ours[i]);
            }
        }
        EXPECT_LE(worst, 1);
    }
}

}  // namespace
