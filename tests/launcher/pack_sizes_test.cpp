// Pack folders without sizes.txt: found by name and depth, their sizes read from the packs of the
// disc image named by the install marker, or taken from the PNG headers as they are, and the
// report the start-up summary shows.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/image_pack/image_pack.h"
#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/run/pack_sizes.h"
#include "volume_builder/gzip_pack.h"

namespace {

// The first 24 bytes of a PNG: signature, the IHDR chunk's length and type, width and height.
std::string png_head(uint32_t width, uint32_t height) {
    // The explicit lengths are needed because the second literal starts with zero bytes and would
    // otherwise be an empty string. 0x0D is the IHDR length, 13: two 4-byte sizes and the 5 bytes
    // appended at the end.
    std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {width, height}) {
        // PNG stores numbers with the high byte first: 640 becomes 00 00 02 80.
        for (int shift = 24; shift >= 0; shift -= 8) head += char(v >> shift & 0xFF);
    }
    // Bit depth 8 and colour type 6 (RGBA), then compression, filter and interlace at 0. No
    // checksum or image data follows, as only the sizes are read.
    return head + std::string("\x08\x06\0\0\0", 5);
}

// Creates the parent folders first, so a test can name a nested path directly.
void write_png(const TempFolder& data, const std::string& path, uint32_t width, uint32_t height) {
    std::filesystem::create_directories(std::filesystem::path(data.at(path)).parent_path());
    write_text(data.at(path), png_head(width, height));
}

// A pack whose pictures are drawn at twice their size.
std::string pack_drawn_at_twice(const std::vector<std::pair<std::string, uint32_t>>& pictures) {
    std::vector<ImagePackPicture> list;
    for (const auto& [name, side] : pictures) {
        ImagePackPicture p;
        p.name = name;
        p.width = p.height = side;
        p.pixels.assign(size_t(side) * side, 0x80204060u);
        // Drawing at twice the size makes the pack's answer differ from the PNG's, so a test can
        // tell which of the two was used.
        p.drawWidth = p.drawHeight = 2 * side;
        list.push_back(p);
    }
    std::vector<uint8_t> pack;
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed build is only
    // recorded here.
    EXPECT_TRUE(image_pack_build(list, pack, nullptr));
    return std::string(pack.begin(), pack.end());
}

// The sizes.txt of a folder as "name WxH" lines, read by the game's reader.
std::vector<std::string> sizes_of(const TempFolder& data, const std::string& folder) {
    std::vector<std::string> lines;
    // A missing sizes.txt gives an empty list, which then fails the caller's comparison.
    if (!exists(data.at(folder + "/sizes.txt"))) return lines;
    for (const PictureSize& s : image_pack_read_sizes(read_text(data.at(folder + "/sizes.txt")))) {
        lines.push_back(s.name + " " + std::to_string(s.width) + "x" + std::to_string(s.height));
    }
    return lines;
}

// Expected paths are written with '/' and turned into the platform's separator, which the folder
// search returns.
std::wstring sep(const char* path) {
    std::wstring out = utf8_to_wide(path);
    for (wchar_t& c : out) {
        if (c == L'/') c = path_separator;
    }
    return out;
}

TEST(PackSizes, FoldersAreFoundByTheirNameAndDepth) {
    TempFolder data("pack_sizes_find");
    write_png(data, "race/US/Display/a.png", 4, 4);          // three levels, name in another case
    write_png(data, "race/US/Display/disp/b.png", 4, 4);     // inside a qualifying folder: not looked at
    write_png(data, "race/US/pictures/c.png", 4, 4);         // not a pack folder's name
    write_png(data, "one/two/three/arcade/d.png", 4, 4);     // four levels down
    write_png(data, "test/e.png", 4, 4);                     // has sizes.txt: looked into
    // Being there is enough: even an empty sizes.txt takes the folder itself out of the result,
    // but the search still goes on to test/opening.
    write_text(data.at("test/sizes.txt"), "");
    write_png(data, "test/opening/f.png", 4, 4);
    std::filesystem::create_directories(data.at("race/JP/display"));  // no PNG

    std::vector<std::wstring> folders;
    // With a depth of 2, a pack folder may have two folders above it: race/US/Display is found,
    // one/two/three/arcade is not. Results are relative to the data folder and end in a separator.
    image_packs::list_folders_without_sizes(data.wide(), std::wstring(), 2, folders);
    // The order in which a directory is listed varies between systems, so it is fixed before
    // comparing.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::wstring>{sep("race/US/Display/"), sep("test/opening/")}));
    EXPECT_TRUE(image_packs::has_folders_without_sizes(data.wide()));

    TempFolder done("pack_sizes_none");
    write_png(done, "disp/a.png", 4, 4);
    write_text(done.at("disp/sizes.txt"), "");
    std::wstring report = L"old";
    EXPECT_FALSE(image_packs::has_folders_without_sizes(done.wide()));
    // Nothing to do counts as success even without an install marker, and the old report text must
    // be cleared.
    EXPECT_TRUE(image_packs::write_sizes_from_disc(done.wide(), report));
    EXPECT_TRUE(report.empty());
}

TEST(PackSizes, TheDiscsPacksGiveTheSizesAndAFolderWithoutOneTakesItsPictures) {
    TempFolder data("pack_sizes_disc");
    DiscSpec spec;
    // The pack's path differs in case from the folder race/US/display, and its data is gzipped
    // while arcade.imgs is plain; both have to be matched and read.
    spec.volume = volume_build({{"race/us/DISPLAY.imgs", gzip_pack(pack_drawn_at_twice({{"gauge", 8}, {"needle", 4}})), true, 0},
                                {"arcade.imgs", pack_drawn_at_twice({{"logo", 16}}), false, 0},
                                {"race/US/other.imgs", pack_drawn_at_twice({{"x", 2}}), false, 0}});
    write_text(data.at("disc.iso"), build_disc(spec));
    // The user has enlarged the gauge; the disc's pack still says where it is drawn.
    write_png(data, "d/race/US/display/gauge.png", 32, 32);
    write_png(data, "d/race/US/display/needle.png", 4, 4);
    write_png(data, "d/arcade/logo.png", 16, 16);
    write_png(data, "d/disp/Zeta.png", 7, 3);  // no pack on the disc: its PNGs as they are
    write_png(data, "d/disp/alpha.png", 5, 6);
    // This text is 35 bytes long, so it is turned down for its content and not for being too
    // short.
    write_text(data.at("d/disp/broken.png"), "not a png at all, not even 24 bytes");
    // Of two source lines the last one counts, and its trailing blanks and carriage return are
    // dropped. The first names an image that is not there.
    write_text(data.at("d/kz8pc_install.txt"), "x: the game files\r\nsource /elsewhere.iso\r\nsource " +
                                                   data.at("disc.iso") + "  \r\nfiles 3\r\n");

    std::wstring report;
    // False although every folder gets its sizes.txt: the result says that at least one had to
    // take its pictures' own sizes.
    EXPECT_FALSE(image_packs::write_sizes_from_disc(data.wide_at("d"), report));
    // The gauge PNG is 32x32, but its pack holds 8x8 drawn at twice that, so 16x16 is written; the
    // needle goes from 4 to 8.
    EXPECT_EQ(sizes_of(data, "d/race/US/display"), (std::vector<std::string>{"gauge 16x16", "needle 8x8"}));
    EXPECT_EQ(sizes_of(data, "d/arcade"), (std::vector<std::string>{"logo 32x32"}));
    // Sorted by their bytes: upper case first; the file that is no PNG left out.
    EXPECT_EQ(sizes_of(data, "d/disp"), (std::vector<std::string>{"Zeta 7x3", "alpha 5x6"}));
    EXPECT_EQ(wide_to_utf8(report),
              "The HUD pictures' sizes (<pack>\\sizes.txt: a picture of another size is drawn at it) read from the disc "
              "image for 2 pack folders. For 1 pack folder the sizes are the pictures' as they are now: a picture "
              "already resized needs its line in sizes.txt set to the original's.");
    // All three folders have a sizes.txt now, so a later start finds nothing left to do.
    EXPECT_FALSE(image_packs::has_folders_without_sizes(data.wide_at("d")));
}

TEST(PackSizes, WithoutAReadableSourceEveryFolderTakesItsPicturesAndSaysWhy) {
    struct Case {
        // A null marker writes no file, which must read the same as a marker without a usable
        // source line. "Source" with a capital is not taken as the key.
        const char* marker;  // null: no marker at all
        const char* reason;
    };
    TempFolder data("pack_sizes_reason");
    // A path inside a temporary folder where nothing is created, so the image is sure to be
    // missing.
    const std::string missing = data.at("gone.iso");
    const Case cases[] = {
        {nullptr, " (its install does not name the disc image it came from)"},
        {"x: the game files\r\nfiles 1\r\n", " (its install does not name the disc image it came from)"},
        {"Source /not/this/one\r\n", " (its install does not name the disc image it came from)"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh folder: the call writes sizes.txt, after which the same folder
        // would no longer qualify.
        TempFolder d("pack_sizes_case");
        write_png(d, "display/a.png", 3, 2);
        if (c.marker) write_text(d.at("kz8pc_install.txt"), c.marker);
        std::wstring report;
        EXPECT_FALSE(image_packs::write_sizes_from_disc(d.wide(), report));
        EXPECT_EQ(wide_to_utf8(report), std::string("For 1 pack folder the sizes are the pictures' as they are now") +
                                            c.reason + ": a picture already resized needs its line in sizes.txt set "
                                                       "to the original's.");
        EXPECT_EQ(sizes_of(d, "display"), std::vector<std::string>{"a 3x2"});
    }
    TempFolder d("pack_sizes_unread");
    write_png(d, "display/a.png", 3, 2);
    write_png(d, "disp/b.png", 1, 1);
    write_text(d.at("kz8pc_install.txt"), "source " + missing + "\n");
    std::wstring report;
    EXPECT_FALSE(image_packs::write_sizes_from_disc(d.wide(), report));
    // Here the marker does name an image, so the reason gives its path. Two folders also take the
    // plural wording.
    EXPECT_EQ(wide_to_utf8(report), "For 2 pack folders the sizes are the pictures' as they are now (the disc image it "
                                    "was installed from, " + missing + ", could not be read): a picture already "
                                    "resized needs its line in sizes.txt set to the original's.");
    EXPECT_EQ(sizes_of(d, "disp"), std::vector<std::string>{"b 1x1"});
}

TEST(PackSizes, TheMarkersLastSourceLineAndPngHeaders) {
    // The last source line wins, with its trailing space and tab removed. "sourced c" does not
    // count, as the key must be the whole word.
    EXPECT_EQ(image_packs::marker_source("source a\r\nsource b \t\r\nsourced c\n"), "b");
    // A last line without a line break is still read.
    EXPECT_EQ(image_packs::marker_source("source x"), "x");
    // The key is matched in lower case only, so this marker yields an empty source.
    EXPECT_EQ(image_packs::marker_source("title\nSOURCE y\n"), "");

    TempFolder data("pack_sizes_png");
    write_text(data.at("ok.png"), png_head(640, 448) + "rest of the file");
    std::string wrong_chunk = png_head(5, 5);
    // Byte 12 is the 'I' of IHDR, after 8 bytes of signature and 4 of length. The sizes behind it
    // are intact, so only the chunk check can refuse them.
    wrong_chunk[12] = 'X';
    write_text(data.at("chunk.png"), wrong_chunk);
    // The height ends at byte 24, so 23 bytes are one too few.
    write_text(data.at("short.png"), png_head(5, 5).substr(0, 23));
    const struct {
        const char* name;
        uint32_t width, height;
    } cases[] = {{"ok.png", 640, 448}, {"chunk.png", 0, 0}, {"short.png", 0, 0}, {"missing.png", 0, 0}};
    for (const auto& c : cases) {
        // Starting at 1 shows that a failed read sets both sizes to 0 and does not just leave them
        // alone.
        uint32_t w = 1, h = 1;
        image_packs::png_size(data.wide_at(c.name), w, h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

}  // namespace
