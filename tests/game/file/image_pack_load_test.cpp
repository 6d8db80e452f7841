/*
 * Checks how loose PNG files and a size list are merged with the pictures of an existing pack, and
 * how the result loads as a texture set. Small packs are built in memory and handed to a job,
 * whose counts, messages and output pack are then compared. The tests on LoadsTest go through the
 * file system instead, with a pack and its folder of PNGs side by side. Real PNGs come from the
 * Windows encoder, so elsewhere only the left-out paths and the pack's own pictures are exercised.
 */
#include "game/file/image_pack_load.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/file/texture_set.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "support/log_capture.h"

#ifdef _WIN32
#include "base/text/util.h"
#include "devices/screenshot/png_file.h"
#endif

namespace {

// Leaves the draw size unset; such a picture reads back with its pixel size as its draw size
// unless a list or a replacement says otherwise.
ImagePackPicture packs_picture(const std::string& name, uint32_t w, uint32_t h, uint32_t colour) {
    ImagePackPicture p;
    p.name = name;
    p.width = w;
    p.height = h;
    p.pixels.assign(size_t(w) * h, colour);
    return p;
}

// Returns a string because both the job's oldPack and the fixture's put() take one. A build
// failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a value.
std::string packs_bytes(std::vector<ImagePackPicture> pictures) {
    std::vector<uint8_t> pack;
    std::string error;
    EXPECT_TRUE(image_pack_build(std::move(pictures), pack, &error)) << error;
    return std::string(pack.begin(), pack.end());
}

std::vector<ImagePackPicture> packs_read(const std::vector<uint8_t>& pack) {
    std::vector<ImagePackPicture> pictures;
    std::string error;
    EXPECT_TRUE(image_pack_read(pack.data(), pack.size(), pictures, &error)) << error;
    return pictures;
}

#ifdef _WIN32
// A PNG made by the system's own encoder, from RGBA bytes of one colour.
std::string packs_png(const std::string& folder, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    // The folder must end in a separator, as the name is simply appended. Each call overwrites the
    // same file, which is harmless because the bytes are read back before returning.
    const std::string path = folder + "made.png";
    EXPECT_TRUE(png_write_file(utf8_to_wide(path).c_str(), rgba.data(), int32_t(w), int32_t(h), 1.0, true));
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
#endif

}  // namespace

TEST(ImagePackLoad, OnlyPngNamesAreCollected) {
    const struct {
        const char* name;
        bool kept;
    } cases[] = {{"a.png", true}, {"a.PNG", true}, {"hud meter.Png", true}, {".png", false},
                 {"a.pngx", false}, {"sizes.txt", false}, {"png", false}};
    // The extension matches in any case but must end the name and have something before its dot,
    // so ".png" alone is refused.
    for (const auto& c : cases) {
        std::vector<std::string> names;
        image_pack_collect_png(c.name, &names);
        EXPECT_EQ(names.size(), c.kept ? 1u : 0u) << c.name;
    }
}

TEST(ImagePackLoad, AJobKeepsTheOldPicturesTakesSizesAndReportsWhatItLeftOut) {
    ImagePackJob job;
    job.oldPack = packs_bytes({packs_picture("A", 4, 4, 0x80112233u), packs_picture("B", 2, 2, 0x80445566u)});
    // Three lines give a count of one: the first matches B, the second names B again and is
    // ignored, and zz names no picture.
    job.sizes = "b 20 10\nB 30 30\nzz 5 5\n";
    job.pngs.push_back({"broken", "not a picture"});
    image_pack_build_job(&job);
    ASSERT_TRUE(job.built);
    EXPECT_EQ(job.kept, 2);
    EXPECT_EQ(job.fromPng, 0);
    EXPECT_EQ(job.drawnAtListedSize, 1);
    EXPECT_EQ(job.messages, (std::vector<std::string>{"broken.png is left out: not a PNG the game can read"}));
    std::vector<ImagePackPicture> pictures = packs_read(job.pack);
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[1].name, "B");
    EXPECT_EQ(pictures[1].drawWidth, 20u) << "the first line naming it, without case";
    EXPECT_EQ(pictures[1].drawHeight, 10u);
    EXPECT_EQ(pictures[0].drawWidth, 4u);

    // An unreadable old pack does not fail the job: it contributes no pictures and leaves one
    // message.
    ImagePackJob damaged;
    damaged.oldPack = "IMGS but not one";
    image_pack_build_job(&damaged);
    EXPECT_TRUE(damaged.built) << "an empty pack is still a pack";
    EXPECT_EQ(damaged.kept, 0);
    EXPECT_EQ(damaged.messages, (std::vector<std::string>{"the pack file is not read: its table does not fit the file"}));
}

namespace {

// A PNG's header, the start of its file: no pixels follow.
std::string png_header(uint32_t width, uint32_t height) {
    // The length is given because the literal holds zero bytes, at which a plain string
    // constructor would stop.
    std::string b("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    // PNG numbers are big-endian: 1025 becomes 00 00 04 01.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b += char(v >> shift);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace at 0. With the two
    // sizes this makes the 13 bytes the header's length field announces.
    return b + std::string("\x08\x06\0\0\0", 5);
}

}  // namespace

// None of the three files has pixels, yet two are refused for their size, so that check comes
// before decoding. Exactly 1024 passes it and fails only at the decode.
TEST(ImagePackLoad, APngTooLargeIsLeftOutByItsHeaderAlone) {
    ImagePackJob job;
    job.pngs = {{"wide", png_header(1025, 10)}, {"tall", png_header(1, 40000)}, {"fits", png_header(1024, 1024)}};
    image_pack_build_job(&job);
    ASSERT_TRUE(job.built);
    EXPECT_EQ(job.fromPng, 0);
    EXPECT_EQ(job.messages, (std::vector<std::string>{"wide.png is left out: 1025 x 10 is larger than 1024 pixels a side",
                                                      "tall.png is left out: 1 x 40000 is larger than 1024 pixels a side",
                                                      "fits.png is left out: not a PNG the game can read"}));
}

TEST_F(LoadsTest, PathsThatAreNoPackWithPngFilesAreLoadedAsFiles) {
    // Each folder misses one condition: plain has no PNG, dots has only a nameless one, and
    // display has a good name but is asked for with the wrong extension.
    put("race/US/plain/sizes.txt", "a 1 1\n");
    put("race/US/dots/.png", "x");
    put("race/US/display/a.png", "x");
    put("a.png", "x");  // the folder of ".imgs" would be the data folder itself
    LogCapture log;
    const char* declined[] = {"race/US/display.tex", ".imgs", "race/US/plain.imgs", "race/US/dots.imgs",
                              "race/US/none.imgs", "", nullptr};
    for (const char* path : declined) {
        // Starts at a nonzero value so that the zero expected below proves the call wrote it.
        uint32_t size = 7;
        EXPECT_EQ(image_pack_load(path, &size), nullptr) << (path ? path : "null");
        EXPECT_EQ(size, 0u);
    }
    EXPECT_EQ(log.text().find("image pack"), std::string::npos) << log.text();
}

TEST_F(LoadsTest, APackIsBuiltFromItsFolderAndLoadsAsATextureSet) {
    put("race/US/display.IMGS", packs_bytes({packs_picture("A", 4, 4, 0x80112233u), packs_picture("B", 8, 2, 0x80445566u)}));
    // Outside Windows this text stays in place of a PNG, so a.png is left out and the pack's own A
    // is the one found.
    std::string png = "not a picture";
#ifdef _WIN32
    png = packs_png(folders.program, 8, 8, 10, 20, 30, 255);
#endif
    put("race/US/display/a.png", png);
    start_files();
    LogCapture log;
    uint32_t heap_size = 0;
    void* heap = game_heap(&heap_size);
    rvg_game_memory_set(heap, heap_size);
    void* set = nullptr;
    int width = 0, height = 0, own_width = 0, own_height = 0;
    // The sizes are copied out before the set is freed; afterwards the pointer is only compared
    // with null.
    run([&] {
        set = loadTextureSet("race/US/display.IMGS");
        if (void* a = findTexture(set, "A")) image_pack_picture_size(a, &width, &height);
        if (void* b = findTexture(set, "B")) image_pack_picture_size(b, &own_width, &own_height);
        gameHeapFree(set);
    });
    // Done ahead of the ASSERT, which leaves the test on failure and would otherwise keep the heap
    // set as the game memory for later tests.
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    ASSERT_NE(set, nullptr) << log.text();
    EXPECT_EQ(own_width, 8);
    EXPECT_EQ(own_height, 2);
    EXPECT_EQ(width, 4) << "a replaced picture is drawn at the size of the one it replaced";
    EXPECT_EQ(height, 4);
#ifdef _WIN32
    // Both expected texts stop at the bracket because the elapsed time that follows differs from
    // run to run.
    const std::string pieces = "PC: image pack race/US/display: 1 pictures from race/US/display/*.png, 1 from "
                               "race/US/display.IMGS, no sizes.txt (each picture drawn at its PNG's size) (";
#else
    const std::string pieces = "PC: image pack race/US/display: 0 pictures from race/US/display/*.png, 2 from "
                               "race/US/display.IMGS, no sizes.txt (each picture drawn at its PNG's size) (";
    EXPECT_TRUE(log.contains("PC: image pack race/US/display: a.png is left out: not a PNG the game can read\n"));
#endif
    EXPECT_TRUE(log.contains(pieces)) << log.text();
    EXPECT_TRUE(log.contains(" ms)\n")) << log.text();
}

#ifdef _WIN32
TEST(ImagePackLoad, PngsReplaceOrJoinThePicturesWithinTheLimits) {
    const std::string folder = make_temp_folder("packs_png");
    ImagePackJob job;
    job.oldPack = packs_bytes({packs_picture("A", 4, 4, 0x80112233u), packs_picture("B", 2, 2, 0x80445566u)});
    const std::string name59(59, 'n'), name60(60, 'm');
    // Of eight files, wide and the 60-character name are refused, leaving six. The file a replaces
    // A, so only B is kept from the old pack and the result holds 6 + 1 = 7 pictures.
    job.pngs = {
        {"a", packs_png(folder, 8, 8, 10, 20, 30, 255)},
        {"half", packs_png(folder, 2, 1, 1, 2, 3, 128)},
        {"faint", packs_png(folder, 1, 1, 1, 2, 3, 1)},
        {"clear", packs_png(folder, 1, 1, 1, 2, 3, 0)},
        {"square", packs_png(folder, 1024, 1024, 0, 0, 0, 255)},
        {"wide", packs_png(folder, 1025, 10, 0, 0, 0, 255)},
        {name59, packs_png(folder, 1, 1, 0, 0, 0, 255)},
        {name60, packs_png(folder, 1, 1, 0, 0, 0, 255)},
    };
    job.sizes = "half 4 2\n";
    image_pack_build_job(&job);
    ASSERT_TRUE(job.built);
    EXPECT_EQ(job.fromPng, 6);
    EXPECT_EQ(job.kept, 1);
    EXPECT_EQ(job.drawnAtListedSize, 1);
    EXPECT_EQ(job.messages, (std::vector<std::string>{
                                "wide.png is left out: 1025 x 10 is larger than 1024 pixels a side",
                                name60 + ".png is left out: its name is longer than 59 characters"}));
    std::vector<ImagePackPicture> pictures = packs_read(job.pack);
    // Points into the vector above, which must not change while the map is in use.
    std::map<std::string, const ImagePackPicture*> by_name;
    for (const auto& p : pictures) by_name[p.name] = &p;
    ASSERT_EQ(pictures.size(), 7u);
    // An ASSERT, because looking up a missing name with [] would insert a null pointer that the
    // next line dereferences.
    ASSERT_TRUE(by_name.count("A") && !by_name.count("a")) << "the pack's spelling is kept";
    const ImagePackPicture& a = *by_name["A"];
    EXPECT_EQ(a.width, 8u);
    EXPECT_EQ(a.drawWidth, 4u);
    // Red is in the lowest byte: 10, 20, 30 become 0A, 14, 1E, and the PNG's full alpha of 255
    // becomes 0x80.
    EXPECT_EQ(a.pixels[0], 0x801E140Au);
    // Alpha is scaled from 0..255 to 0..128: 128 gives 64, while 1 stays 1, so a faint pixel does
    // not vanish.
    EXPECT_EQ(by_name["half"]->pixels[0] >> 24, 64u);
    EXPECT_EQ(by_name["half"]->drawWidth, 4u);
    EXPECT_EQ(by_name["faint"]->pixels[0] >> 24, 1u);
    EXPECT_EQ(by_name["clear"]->pixels[0] >> 24, 0u);
    EXPECT_EQ(by_name["square"]->width, 1024u);
    EXPECT_EQ(by_name["square"]->drawWidth, 1024u) << "a new picture is drawn at its own size";
    EXPECT_TRUE(by_name.count(name59));
}
#endif
