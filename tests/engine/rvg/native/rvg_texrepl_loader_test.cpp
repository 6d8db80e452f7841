// The replacement loader on a Direct3D 11 device: a texture folder listed, a PNG replacement
// loaded on the loader threads into the texture a lookup hands out (its bytes those of the
// image converted and compressed here), its pre-cache file written and read back, a dump in "all"
// mode written under its key's name and decoded back, a damaged file refused with its log line,
// and a refresh asked through the texture menu seeing a new file.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "devices/osd/texture_menu.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texrepl_files.h"
#include "engine/texrepl/rvg_texrepl_cache.h"
#include "engine/texrepl/rvg_texrepl_convert.h"
#include "files/settings/settings.h"
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "targets_fixture.h"

namespace {

std::string text_of(TextureKey k) {
    char t[17];
    texrepl_key_text(uint32_t(k), uint32_t(k >> 32), t);
    return t;
}

template <class F>
bool wait_for(F done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A smooth opaque picture as pixel words (red low, console alpha 128 on top).
std::vector<uint32_t> picture(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint32_t> p;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) p.push_back((x * 16 + seed) % 256 | (y * 16 % 256) << 8 | (seed * 40 % 256) << 16 | 0x80u << 24);
    }
    return p;
}

TEST(TexreplLoader, ListsLoadsPreCachesDumpsAndRefreshes) {
    if (!targets_device_ready()) GTEST_SKIP() << "no Direct3D 11 device";
    settings_fixture files("texrepl");
    const std::string pack = files.program + "packs\\hd";
    files.put_folder("packs\\hd");
    files.read_settings(("[Textures]\nReplace=on\nPreCache=on\nCompress=on\nDump=all\nCount=1\nPack1=" + pack + "\\\n")
                            .c_str());
    const std::wstring wpack = texrepl_widen(pack.c_str());

    // The replacement: a 16 x 16 PNG named by a key with a description after it; a damaged
    // ".png" of another key beside it.
    const TextureKey key = 0x0123456789ABCDEFull, broken = 0x00000000DEADBEEFull;
    const std::vector<uint32_t> replacement = picture(16, 16, 3);
    ASSERT_TRUE(texrepl_png_write(wpack + L"\\0123456789abcdef_road.png", replacement.data(), 16, 16));
    files.put("packs\\hd\\00000000DEADBEEF.png", "not a picture");

    LogCapture log;
    texrepl_start();
    ReplacementLookup found;
    ASSERT_TRUE(wait_for([&] { return texrepl_lookup(key, &found) == kTexreplReady; }));
    EXPECT_EQ(found.width, 16u);
    EXPECT_EQ(found.height, 16u);
    EXPECT_EQ(found.alphaMin, 128);
    EXPECT_EQ(found.alphaMax, 128);

    // What the device holds is the picture converted and compressed here: BC1, 5 levels.
    RgbaImage image;
    image.width = image.height = 16;
    for (uint32_t v : replacement) image.pixels.insert(image.pixels.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), 255});
    ReplacementTexture expected;
    texrepl_convert(image, true, &expected);
    ID3D11Texture2D* texture = static_cast<ID3D11Texture2D*>(found.texture);
    D3D11_TEXTURE2D_DESC desc = describe(texture);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_BC1_UNORM);
    EXPECT_EQ(desc.MipLevels, 5u);
    EXPECT_EQ(found.dataSize, uint32_t(expected.data.size()));
    static_cast<IUnknown*>(found.view)->Release();
    texture->Release();

    // Its pre-cache file, named by the source's listing, read back whole.
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    const std::wstring source = wpack + L"\\0123456789abcdef_road.png";
    ASSERT_TRUE(GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &attributes));
    const uint64_t size = uint64_t(attributes.nFileSizeHigh) << 32 | attributes.nFileSizeLow;
    const uint64_t written = uint64_t(attributes.ftLastWriteTime.dwHighDateTime) << 32 | attributes.ftLastWriteTime.dwLowDateTime;
    const std::u16string name = texrepl_cache_file_name(key, reinterpret_cast<const char16_t*>(source.c_str()),
                                                        source.size(), size, written, true);
    const std::wstring cached = texrepl_widen((files.program + "cache\\textures\\").c_str()) + std::wstring(name.begin(), name.end());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(texrepl_read_file(cached, &bytes, 0)) << texrepl_narrow(cached);
    ReplacementTexture back;
    ASSERT_TRUE(texrepl_cache_accept(&bytes, size, written, &back));
    EXPECT_EQ(back.format, 71u);
    EXPECT_TRUE(std::equal(expected.data.begin(), expected.data.end(), back.data.begin() + back.dataOffset));

    // The damaged file: refused once with its reason, answered "none" from then on. The loader
    // writes the line after it has let go of its table, so the answer may come first.
    EXPECT_TRUE(wait_for([&] { return texrepl_lookup(broken, nullptr) == kTexreplNone; }));
    EXPECT_TRUE(wait_for([&] {
        return log.contains("00000000DEADBEEF.png not used: it could not be decoded (or is over 8192 texels a side)");
    }));
    EXPECT_EQ(texrepl_lookup(0x1111222233334444ull, nullptr), kTexreplNone);  // no file

    // A dump in "all" mode: once, under the key's text, alpha widened (128 -> 255, 64 -> 128).
    std::vector<uint32_t> dumped = picture(8, 4, 9);
    dumped[0] = (dumped[0] & 0xFFFFFF) | 64u << 24;
    const TextureKey dump_key = texrepl_key_hash(dumped.data(), 8, 4);
    texrepl_dump(dump_key, dumped.data(), 8, 4, 0);
    texrepl_dump(dump_key, dumped.data(), 8, 4, 0);
    const std::string dump_path = files.program + "tex_replacements\\dumps\\" + text_of(dump_key) + ".png";
    ASSERT_TRUE(wait_for([&] { return GetFileAttributesA(dump_path.c_str()) != INVALID_FILE_ATTRIBUTES; }));
    ReplacementFile dump_file;
    dump_file.path = texrepl_widen(dump_path.c_str());
    RgbaImage decoded;
    // The file appears whole (written under another name, then renamed); the imaging component
    // under Wine has been seen to refuse a file read at the instant another thread encodes, so the
    // read is tried until it succeeds rather than once.
    ASSERT_TRUE(wait_for([&] { return texrepl_image_decode(dump_file, &decoded); }));
    texrepl_release_decode();
    ASSERT_EQ(decoded.width, 8u);
    ASSERT_EQ(decoded.height, 4u);
    EXPECT_EQ(decoded.pixels[3], 128);
    EXPECT_EQ(decoded.pixels[7], 255);
    EXPECT_EQ(decoded.pixels[4], uint8_t(dumped[1]));

    // A refresh asked through the menu: refused while the pre-cache is on, then a new file found.
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURE REFRESH: TURN THE PRE-CACHE OFF FIRST");
    texture_menu_action(2, 0);  // pre-cache off, the engine told
    ASSERT_FALSE(settings_textures_pre_cache());
    const TextureKey added = 0x00000000000000AAull;
    ASSERT_TRUE(texrepl_png_write(wpack + L"\\00000000000000AA.png", replacement.data(), 16, 16));
    EXPECT_EQ(texture_menu_refresh_text(), "TEXTURES: LOOKING FOR CHANGED FILES");
    std::vector<TextureKey> keys;
    ASSERT_TRUE(wait_for([&] { return texrepl_refresh(&keys); }));
    EXPECT_NE(std::find(keys.begin(), keys.end(), added), keys.end());
    EXPECT_NE(std::find(keys.begin(), keys.end(), broken), keys.end());  // a failed file is tried again
    EXPECT_TRUE(log.contains("textures: refreshed: 0 files changed, 1 new, 0 gone (3 in all)"));
    EXPECT_TRUE(wait_for([&] { return texrepl_lookup(added, nullptr) == kTexreplReady; }));
}

}  // namespace
