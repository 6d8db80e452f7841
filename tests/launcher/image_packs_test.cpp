// Image packs turned into folders of PNG files: the pictures written, read back by a PNG reader
// apart from the launcher's (zlib on the host, the system's imaging component on Windows),
// the sizes the game draws them at, and packs refused before anything is deleted.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/image_pack/image_pack.h"
#include "install_fixture.h"
#include "base/text/util.h"
#include "launcher/run/image_pack_png.h"
#include "launcher/run/image_packs.h"
#include "support/log_capture.h"
#ifdef _WIN32
#include "devices/screenshot/png_file.h"
#else
#include "support/zlib_reference.h"
#endif

namespace {

// Three pictures: few colours, many colours and over 256 colours, so the pack holds each of
// its texel forms. Alpha runs through the edges of the pack's 0 to 128.
ImagePackPicture make_picture(const std::string& name, uint32_t width, uint32_t height, uint32_t colours) {
    // 128 is the pack's full alpha, so the list holds both ends, their neighbours and the values
    // around the middle, where a rounding slip in the widening would show. png_alpha must know
    // each value listed here.
    static const uint32_t alphas[] = {0, 1, 63, 64, 65, 127, 128};
    ImagePackPicture picture;
    picture.name = name;
    picture.width = width;
    picture.height = height;
    for (uint32_t i = 0; i < width * height; ++i) {
        // Colours repeat after the first `colours` pixels, so a picture needs at least that many
        // pixels to hold them all.
        const uint32_t c = i % colours;
        // Red is the low byte and alpha the top one. The three colour bytes repeat when c grows by
        // 256, so past 256 colours only alpha keeps pixels apart: c = 0 and c = 256 both have
        // colour 0, but 256 % 7 = 4 gives the second alpha 65 instead of 0.
        picture.pixels.push_back((c * 37 & 0xFF) | (c * 11 & 0xFF) << 8 | (c * 5 & 0xFF) << 16 | alphas[c % 7] << 24);
    }
    return picture;
}

std::vector<ImagePackPicture> sample_pictures() {
    // The pixel counts cover the colours asked for: 128 pixels for 7, 45 for 40, and 20 x 18 = 360
    // for 360, so the map holds each of its colours exactly once.
    return {make_picture("Gauge", 16, 8, 7), make_picture("needle", 9, 5, 40), make_picture("map", 20, 18, 360)};
}

// Returns the pack's bytes in a string, zeros included, ready for write_text. The check is an
// EXPECT because gtest's ASSERT returns without a value, which a function with a result cannot do;
// a failed build is recorded and the test runs on.
std::string pack_of(const std::vector<ImagePackPicture>& pictures) {
    std::vector<uint8_t> pack;
    std::string error;
    EXPECT_TRUE(image_pack_build(pictures, pack, &error)) << error;
    return std::string(pack.begin(), pack.end());
}

// The PNG alpha of each pack alpha, worked out by hand from the widening rule: 255 from 128 on,
// else (a x 255 + 64) >> 7.
uint8_t png_alpha(uint32_t alpha) {
    // A table rather than the formula, so that a mistake in the launcher's rule is not repeated
    // here. For 65: 65 x 255 + 64 = 16639, and 16639 >> 7 = 129. An alpha below 128 that is not
    // listed would fall to 255, so a new one in make_picture needs its own case.
    switch (alpha) {
    case 0: return 0;
    case 1: return 2;
    case 63: return 126;
    case 64: return 128;
    case 65: return 129;
    case 127: return 253;
    default: return 255;
    }
}

// RGBA bytes of a PNG file, decoded apart from the launcher.
bool decode_apart(const std::string& path, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    const std::string file = read_text(path);
#ifdef _WIN32
    ImagingContext wic;
    int32_t w = 0, h = 0;
    if (!wic.decode(file.data(), file.size(), &rgba, &w, &h, nullptr)) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
#else
    // PNG numbers are big-endian. The bytes go through uint8_t first because a plain char may be
    // signed, and 0x80 would then widen to 0xFFFFFF80 and spoil the higher bytes.
    const auto big = [&](size_t at) {
        return uint32_t(uint8_t(file[at])) << 24 | uint32_t(uint8_t(file[at + 1])) << 16 |
               uint32_t(uint8_t(file[at + 2])) << 8 | uint8_t(file[at + 3]);
    };
    std::string idat;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, its data
    // and a 4-byte CRC, so 12 bytes must remain for one to be there. The CRCs are passed over, not
    // compared.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = big(at);
        const std::string type = file.substr(at + 4, 4);
        if (type == "IHDR") {
            width = big(at + 8);
            height = big(at + 12);
            if (file[at + 16] != 8 || file[at + 17] != 6) return false;  // 8-bit RGBA only
        }
        // A PNG may split its picture over several IDAT chunks; their data joined in file order is
        // one zlib stream, so nothing is unpacked before the loop ends.
        if (type == "IDAT") idat += file.substr(at + 8, length);
        at += length + 12;
    }
    // Each row is one filter byte and then 4 bytes a pixel: the 16 x 8 gauge takes 8 x (16 x 4 +
    // 1) = 520 bytes.
    std::vector<uint8_t> raw(size_t(height) * (width * 4 + 1));
    if (!zlib_uncompress(idat, raw.data(), raw.size())) return false;
    rgba.clear();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = raw.data() + size_t(y) * (width * 4 + 1);
        if (row[0] != 0) return false;  // the launcher writes unfiltered rows on the host
        rgba.insert(rgba.end(), row + 1, row + 1 + width * 4);
    }
    return true;
#endif
}

// Compares size first, then every byte of every pixel, with alpha as png_alpha widens it. An
// ASSERT that fails here leaves only this helper, so the calling test still goes on to its other
// pictures and checks.
void expect_png_of(const std::string& path, const ImagePackPicture& picture) {
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(decode_apart(path, rgba, width, height)) << path;
    ASSERT_EQ(width, picture.width) << path;
    ASSERT_EQ(height, picture.height) << path;
    ASSERT_EQ(rgba.size(), picture.pixels.size() * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint32_t p = picture.pixels[i];
        const uint8_t want[4] = {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), png_alpha(p >> 24)};
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(rgba[i * 4 + k], want[k]) << path << " pixel " << i << " byte " << k;
        }
    }
}

// One pack lies two folders down and the other has its extension in capitals, so both the search
// through subfolders and the case-blind match are needed for the count of 2 packs and 3 + 1 = 4
// pictures.
TEST(ImagePacks, PacksBecomeFoldersOfPngFilesThatReadBackAsTheirTexels) {
    TempFolder data("packs");
    const auto pictures = sample_pictures();
    std::filesystem::create_directories(data.at("race/US"));
    write_text(data.at("race/US/display.imgs"), pack_of(pictures));
    write_text(data.at("arcade.IMGS"), pack_of({make_picture("title", 4, 4, 3)}));
    write_text(data.at("notes.txt"), "not a pack");
    ASSERT_TRUE(image_packs::has_packs(data.wide()));

    std::wstring report;
    EXPECT_TRUE(image_packs::convert_all(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Image packs written as folders of PNG files (<pack>\\<image>.png): 2 packs, "
                                     "4 pictures; the .imgs files deleted.");
    EXPECT_FALSE(exists(data.at("race/US/display.imgs")));
    EXPECT_FALSE(exists(data.at("arcade.IMGS")));
    EXPECT_TRUE(exists(data.at("notes.txt")));
    for (const ImagePackPicture& picture : pictures) expect_png_of(data.at("race/US/display/" + picture.name + ".png"), picture);
    expect_png_of(data.at("arcade/title.png"), make_picture("title", 4, 4, 3));
    const std::string sizes = read_text(data.at("race/US/display/sizes.txt"));
    // The line ends on both sides make each match a whole line, so "map 20 18" cannot pass as part
    // of a longer one. They also require some line to stand before the first picture's.
    for (const char* line : {"\r\nGauge 16 8\r\n", "\r\nneedle 9 5\r\n", "\r\nmap 20 18\r\n"}) {
        EXPECT_NE(sizes.find(line), std::string::npos) << line;
    }
    EXPECT_FALSE(image_packs::has_packs(data.wide()));
    // With no packs left, a second run succeeds and must empty the report; the old text put in
    // here shows that it is cleared and not merely left alone.
    report = L"stale";
    EXPECT_TRUE(image_packs::convert_all(data.wide(), report));
    EXPECT_EQ(report, L"");
}

TEST(ImagePacks, PngFilesAndSizesAlreadyThereAreKeptAndCounted) {
    TempFolder data("packs_kept");
    auto pictures = sample_pictures();
    write_text(data.at("disp.imgs"), pack_of(pictures));
    std::filesystem::create_directories(data.at("disp"));
    // The user's larger needle: kept, since only its draw size is compared.
    image_packs::Imaging imaging;
    const ImagePackPicture larger = make_picture("needle", 18, 10, 40);
    std::vector<uint8_t> rgba;
    // The kept file is made with the launcher's own conversion, so expect_png_of can later compare
    // it with `larger` and would notice if the pack's 9 x 5 needle had been written over it.
    image_packs::to_png_pixels(larger, rgba);
    ASSERT_TRUE(imaging.write_png(data.wide_at("disp/needle.png"), rgba.data(), 18, 10));
    // The size given equals the pack's 9 x 5, so the two agree although the PNG itself is 18 x 10.
    // The file names neither of the other pictures, and the test expects it to stay exactly so
    // after they are written.
    write_text(data.at("disp/sizes.txt"), "needle 9 5\r\n");

    std::wstring report;
    EXPECT_TRUE(image_packs::convert_all(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Image packs written as folders of PNG files (<pack>\\<image>.png): 1 pack, "
                                     "2 pictures, 1 already there kept; the .imgs files deleted.");
    expect_png_of(data.at("disp/needle.png"), larger);
    EXPECT_EQ(read_text(data.at("disp/sizes.txt")), "needle 9 5\r\n");
    EXPECT_FALSE(exists(data.at("disp.imgs")));
}

// One pack that must be refused, with the wording expected for it. An empty message stands for a
// refusal whose reason is not checked.
struct RefusedPack {
    const char* what;
    std::string pack;
    const char* message;  // the start of the pack's line after "<path>: "
};

TEST(ImagePacks, DamagedOrUnsafePacksAreKeptAndLogged) {
    const std::string whole = pack_of(sample_pictures());
    // The packs with bad names build without error, so it is the conversion that must refuse them.
    // On Windows a colon in a name marks a stream of another file, a final dot is dropped, and
    // names differing only in case are one file, so such pictures could not each have their own
    // PNG.
    const RefusedPack cases[] = {
        {"cut short", whole.substr(0, whole.size() / 2), ""},
        {"empty", "", "it could not be read"},
        {"a name with a colon", pack_of({make_picture("a:b", 4, 4, 2)}), "the image name \"a:b\" is no file's name"},
        {"a name ending in a dot", pack_of({make_picture("ab.", 4, 4, 2)}), "the image name \"ab.\" is no file's name"},
        {"names equal but for case", pack_of({make_picture("Gauge", 4, 4, 2), make_picture("gauge", 4, 4, 2)}),
         "two images are named gauge (but for their case)"},
    };
    for (const RefusedPack& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder data("packs_refused");
        write_text(data.at("test.imgs"), c.pack);
        // A good pack beside the refused one shows that a refusal does not stop the others: this
        // one is converted and counted, while convert_all still returns false.
        write_text(data.at("good.imgs"), pack_of({make_picture("title", 4, 4, 3)}));
        LogCapture log;
        std::wstring report;
        EXPECT_FALSE(image_packs::convert_all(data.wide(), report));
        const std::string text = wide_to_utf8(report);
        const std::string head = "Image packs written as folders of PNG files (<pack>\\<image>.png): 1 pack, 1 picture; "
                                 "the .imgs files deleted. Left as they were:\n        test.imgs: ";
        EXPECT_EQ(text.substr(0, head.size()), head);
        // Searching for an empty message succeeds at once, so the cut pack passes here whatever
        // its reason. The next check still holds its line to the common ending, which is 12
        // characters long.
        EXPECT_NE(text.find(std::string(c.message) + (*c.message ? "; it is kept" : "")), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 12), "; it is kept");
        EXPECT_EQ(read_text(data.at("test.imgs")), c.pack);
        // No folder may appear for a refused pack: names are judged before anything is written, so
        // a pack with one good and one bad name would not be left half converted.
        EXPECT_FALSE(exists(data.at("test")));
        EXPECT_TRUE(log.contains("image packs: test.imgs left as it was: ")) << log.text();
        EXPECT_TRUE(exists(data.at("good/title.png")));
    }
}

// The unreadable PNG is not one of the pack's own pictures, yet it keeps the pack. title.png is
// written all the same, but sizes.txt is not, so a folder without that list marks a conversion
// that did not finish.
TEST(ImagePacks, AFolderPngTheGameCannotReadKeepsThePack) {
    TempFolder data("packs_bad_png");
    write_text(data.at("test.imgs"), pack_of({make_picture("title", 4, 4, 3)}));
    std::filesystem::create_directories(data.at("test"));
    write_text(data.at("test/extra.png"), "not a picture");
    std::wstring report;
    EXPECT_FALSE(image_packs::convert_all(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Image packs left as they were:\n        test.imgs: extra.png is not a PNG the game "
                                    "can read; it is kept");
    EXPECT_TRUE(exists(data.at("test.imgs")));
    EXPECT_TRUE(exists(data.at("test/title.png")));
    EXPECT_FALSE(exists(data.at("test/sizes.txt")));
}

TEST(ImagePacks, AFileInThePlaceOfTheFolderKeepsThePack) {
    TempFolder data("packs_file");
    write_text(data.at("test.imgs"), pack_of({make_picture("title", 4, 4, 3)}));
    write_text(data.at("test"), "a file");
    std::wstring report;
    EXPECT_FALSE(image_packs::convert_all(data.wide(), report));
    // When no pack was converted the report opens with the packs left, without the sentence about
    // folders written that the mixed case above begins with.
    EXPECT_EQ(wide_to_utf8(report), "Image packs left as they were:\n        test.imgs: a file has the folder's name; it "
                                    "is kept");
}

TEST(ImagePacks, APngThatCannotBeWrittenKeepsThePack) {
    TempFolder data("packs_unwritable");
    write_text(data.at("test.imgs"), pack_of({make_picture("title", 4, 4, 3)}));
    std::filesystem::create_directories(data.at("test/title.png"));  // a folder in the file's place
    std::wstring report;
    EXPECT_FALSE(image_packs::convert_all(data.wide(), report));
    EXPECT_EQ(wide_to_utf8(report), "Image packs left as they were:\n        test.imgs: title.png could not be written; "
                                    "it is kept");
    EXPECT_TRUE(exists(data.at("test.imgs")));
    EXPECT_FALSE(exists(data.at("test/sizes.txt")));
}

TEST(ImagePacks, AlphaWidensAndNarrowsBackAndWorkersFollowThePacks) {
    // Widening nearly doubles the value, so no two of the 129 pack alphas share a PNG alpha and
    // narrowing can give each one back.
    for (uint32_t a = 0; a <= 128; ++a) EXPECT_EQ(image_packs::narrow_alpha(image_packs::widen_alpha(a)), a) << a;
    EXPECT_EQ(image_packs::widen_alpha(64), 128);
    // Without the cap at 255, 200 would give (200 x 255 + 64) >> 7 = 398, too large for a byte.
    EXPECT_EQ(image_packs::widen_alpha(200), 255);
    struct Workers {
        unsigned hardware;
        size_t packs;
        unsigned workers;
    };
    // The cases fix the count as the least of the processors, the packs and 8, but at least 1: 16
    // processors with 20 packs give 8, and 0, which the standard library reports when it cannot
    // tell, gives 1.
    for (const Workers& w : {Workers{16, 3, 3}, Workers{16, 20, 8}, Workers{0, 5, 1}, Workers{4, 1, 1}, Workers{2, 9, 2}}) {
        EXPECT_EQ(image_packs::worker_count(w.hardware, w.packs), w.workers) << w.hardware << " " << w.packs;
    }
}


// A 4 x 5 RGB picture from another program, its rows stored with the five row filters in turn
// (none, left, up, average, Paeth), compressed by zlib: read back as the pixels it was made of.
// The first pixel of the last row meets the Paeth predictor's ties: its red is predicted from
// above (left 110, up 80, corner 100), its green from the left (left 80, up 110, corner 100).
TEST(ImagePacks, PngRowFiltersOfOtherProgramsReadBack) {
    static const char file[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x04\x00\x00\x00\x05"
        "\x08\x02\x00\x00\x00\xed\xcf\xda\x8c\x00\x00\x00\x4c\x49\x44\x41\x54\x78\xda\x01\x41\x00\xbe\xff"
        "\x00\xa5\x4d\xca\x18\x25\x30\xbb\x1d\x6d\x13\x2c\xde\x01\xd6\x23\x7b\x58\xb6\xa3\x11\x99\x01\x8c"
        "\xa7\x52\x02\x41\x21\x19\xa8\x70\x1e\x5e\xea\x15\x95\xa5\xc0\x03\x59\x42\x1f\xb3\x18\x4e\x78\x83"
        "\x4f\xf2\xac\xe7\x04\x0a\xec\x30\xad\x5f\x45\x96\x3d\x57\x43\x2f\x73\x22\xf9\x19\x1b\x99\xe5\xfb"
        "\xa4\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // Each pixel as 0xBBGGRR, rows top to bottom.
    static const uint32_t pixels[5][4] = {
        {0xca4da5, 0x302518, 0x6d1dbb, 0xde2c13}, {0x7b23d6, 0x1ed92e, 0x1f723f, 0x7119cb},
        {0x944417, 0x3c49d6, 0x345c9d, 0x31be60}, {0x696464, 0xa06e50, 0xb9e8ee, 0x5c7f99},
        {0x99506e, 0xe5affd, 0x3c2593, 0xaf54d6},
    };
    image_packs::Imaging imaging;
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    // The length is passed because the file holds zero bytes, at which a plain C string would end;
    // the 1 taken off is the literal's own closing zero.
    ASSERT_TRUE(imaging.decode_png(std::string(file, sizeof file - 1), rgba, width, height));
    ASSERT_EQ(width, 4u);
    ASSERT_EQ(height, 5u);
    // 4 x 5 pixels at 4 bytes each: the reader adds an alpha byte to an RGB picture, which the
    // loop expects to be 255. An ASSERT, since the loop indexes up to byte 79.
    ASSERT_EQ(rgba.size(), 80u);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* p = &rgba[size_t(y * 4 + x) * 4];
            EXPECT_EQ(uint32_t(p[0] | p[1] << 8 | p[2] << 16), pixels[y][x]) << "row " << y << " column " << x;
            EXPECT_EQ(p[3], 255) << "row " << y << " column " << x;
        }
    }
}
}  // namespace
