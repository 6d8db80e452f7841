/*
 * Builds image packs in memory, looks at their bytes at fixed offsets and reads them back. A pack
 * here is a 16-byte header, a table of entries sorted by name, then one self-contained set per
 * picture. The helpers make pictures with a known number of colours and find a set by walking the
 * lengths before it. The later tests patch single fields of a good pack, so each refusal can be
 * tied to one check of the reader.
 */
#include "engine/image_pack/image_pack.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/gs/rvg_gs.h"

namespace {

// A picture of the given number of distinct colours (opaque on the console's scale), repeated
// over its pixels.
ImagePackPicture pack_picture(const std::string& name, uint32_t w, uint32_t h, uint32_t colours = 2) {
    ImagePackPicture p;
    p.name = name;
    p.width = w;
    p.height = h;
    // The multiplier is odd, so its products stay distinct in the low 24 bits: index 0 gives
    // 0x80000000, index 1 gives 0x80010305. A picture needs at least as many pixels as colours for
    // all of them to occur.
    for (uint32_t i = 0; i < w * h; ++i) p.pixels.push_back(0x80000000u | ((i % colours) * 0x010305u & 0xFFFFFFu));
    return p;
}

// Multi-byte fields are little-endian. The offset is not checked, so it must lie inside the pack.
uint32_t pack_u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t pack_u32(const std::vector<uint8_t>& b, size_t at) { return image_pack_get32(b.data() + at); }

// Where picture i's set starts in a written pack.
size_t pack_set_at(const std::vector<uint8_t>& pack, uint32_t i) {
    // The word at 12 of the header is where the first set starts, and the word at 12 of a set is
    // that set's whole length. Adding the lengths of the sets before i therefore lands on set i.
    size_t at = pack_u32(pack, 12);
    for (uint32_t k = 0; k < i; ++k) at += pack_u32(pack, at + 12);
    return at;
}

std::vector<std::string> pack_names(const std::vector<ImagePackPicture>& pictures) {
    std::vector<std::string> names;
    for (const auto& p : pictures) names.push_back(p.name);
    return names;
}

}  // namespace

TEST(ImagePack, PicturesSortBySignedBytesAndNamesAreChecked) {
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(image_pack_build({pack_picture("b", 2, 2), pack_picture("a", 2, 2), pack_picture("A", 2, 2),
                                  pack_picture("ab", 2, 2), pack_picture("\xE9", 2, 2)},
                                 pack, &error)) << error;
    std::vector<ImagePackPicture> read;
    ASSERT_TRUE(image_pack_read(pack.data(), pack.size(), read, &error)) << error;
    // As a signed byte 0xE9 is -23, so it sorts before "A" (65) and "a" (97). A name that begins
    // another comes first, as "a" before "ab".
    EXPECT_EQ(pack_names(read), (std::vector<std::string>{"\xE9", "A", "a", "ab", "b"}));
    // The last word of each 64-byte entry numbers the picture's set. The sets are written in
    // sorted order too, so entry i holds i.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(pack_u32(pack, 16 + 64 * i + 60), i);

    // The name has the 60 bytes before that word, so 59 characters leave room for one closing NUL
    // and 60 do not.
    const std::string longest(59, 'n'), longer(60, 'n');
    const struct {
        std::vector<std::string> names;
        const char* message;  // null: built
    } cases[] = {
        {{longest}, nullptr},
        {{longer}, "the name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" is empty or longer than 59 characters"},
        {{"x", ""}, "the name \"\" is empty or longer than 59 characters"},
        {{"a", "b", "a"}, "two images are named a"},
        {{std::string("a\0b", 3)}, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<ImagePackPicture> pictures;
        for (const auto& n : c.names) pictures.push_back(pack_picture(n, 1, 1));
        // Emptied for each case so that a message left by the one before cannot pass for this
        // one's.
        error.clear();
        bool built = image_pack_build(pictures, pack, &error);
        if (c.message) {
            EXPECT_FALSE(built);
            EXPECT_EQ(error, c.message);
        } else if (c.names[0].size() == 3) {
            // The NUL case is told apart by its three-byte name, and its wording is left open.
            // Another three-letter name with a null message would also land here and be expected
            // to fail.
            EXPECT_FALSE(built) << "a name holding a NUL byte";
        } else {
            EXPECT_TRUE(built) << error;
        }
    }
}

TEST(ImagePack, TheStorageModeFollowsTheNumberOfColours) {
    const struct {
        uint32_t colours, psm, records, clut_width, clut_height;
    } cases[] = {
        {1, GS_PSM_T4, 2, 8, 2}, {16, GS_PSM_T4, 2, 8, 2}, {17, GS_PSM_T8, 2, 16, 16},
        {256, GS_PSM_T8, 2, 16, 16}, {257, GS_PSM_CT32, 1, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pack;
        std::string error;
        ASSERT_TRUE(image_pack_build({pack_picture("p", 20, 20, c.colours)}, pack, &error)) << error;
        // Two 12-byte records sit at 88 and 100 of the set, so the data starts at 88 + 24 = 112.
        // With 257 colours there is no CLUT and the second record stays zero, yet the data does
        // not move up.
        const size_t set = pack_set_at(pack, 0);
        EXPECT_EQ(pack_u16(pack, set + 22), c.records) << c.colours;
        EXPECT_EQ(pack[set + 88 + 7], c.psm) << c.colours;
        EXPECT_EQ(pack_u32(pack, set + 88), 112u) << "the data follows the head whatever its length";
        // The CLUT holds every value an index can take: 8 x 2 = 16 colours for 4 bits, 16 x 16 =
        // 256 for 8 bits.
        if (c.records == 2) {
            EXPECT_EQ(pack_u16(pack, set + 100 + 8), c.clut_width);
            EXPECT_EQ(pack_u16(pack, set + 100 + 10), c.clut_height);
            EXPECT_EQ(pack[set + 100 + 7], GS_PSM_CT32);
        } else {
            EXPECT_EQ(pack_u32(pack, set + 100), 0u);
        }
        // Read back through the renderer's model of the GS memory: the same pixels.
        std::vector<ImagePackPicture> read;
        ASSERT_TRUE(image_pack_read(pack.data(), pack.size(), read, &error)) << error;
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].pixels, pack_picture("p", 20, 20, c.colours).pixels) << c.colours;
    }
}

TEST(ImagePack, AOnePixelPictureIsTheSmallestIndexedSet) {
    std::vector<uint8_t> pack;
    std::string error;
    ASSERT_TRUE(image_pack_build({pack_picture("dot", 1, 1)}, pack, &error)) << error;
    const size_t set = pack_set_at(pack, 0);
    // The header's 16 bytes and one 64-byte entry.
    EXPECT_EQ(set, 80u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pack[set]), 4), "Tex1");
    // The CLUT starts at 128 and holds 16 colours of 4 bytes, used or not: 128 + 64 = 192.
    EXPECT_EQ(pack_u32(pack, set + 12), 192u);
    EXPECT_EQ(pack.size(), set + 192);
    EXPECT_EQ(pack_u16(pack, set + 18), 2u);
    EXPECT_EQ(pack_u32(pack, set + 24), 48u);
    EXPECT_EQ(pack_u32(pack, set + 28), 88u);
    GsTex0Wide tex0;
    // The 64-bit TEX0 value is stored as two words, low one first. Its tw and th are powers of
    // two, so a side of 1 reads as 0.
    gs_tex0_decode(pack_u32(pack, set + 48), pack_u32(pack, set + 52), &tex0);
    EXPECT_EQ(tex0.tw, 0u);
    EXPECT_EQ(tex0.th, 0u);
    EXPECT_EQ(tex0.tbw, 2u);
    EXPECT_EQ(tex0.psm, GS_PSM_T4);
    EXPECT_EQ(tex0.cbp, 1u);
    EXPECT_EQ(tex0.tcc, 1u);
    EXPECT_EQ(tex0.cld, 1u);
    EXPECT_EQ(pack_u16(pack, set + 88 + 8), 8u) << "stride";
    // The image ends at 112 + 4 = 116, which rounds up to 128.
    EXPECT_EQ(pack_u32(pack, set + 100), 128u) << "the CLUT at the next 16 bytes after 4 bytes of image";
    EXPECT_EQ(pack_u16(pack, set + 100 + 4), 1u);
    EXPECT_EQ(pack_u32(pack, set + 128), 0x80000000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pack[set + 44]), 4), "PCdz");
    EXPECT_EQ(pack_u16(pack, set + 40), 1u) << "no draw size: its own";
    EXPECT_EQ(pack_u16(pack, set + 42), 1u);
    std::vector<ImagePackPicture> read;
    ASSERT_TRUE(image_pack_read(pack.data(), pack.size(), read, &error)) << error;
    // The picture was built with no draw size. The pack stores the resolved one, so the reader
    // gives 1 and not an unset value.
    EXPECT_EQ(read[0].drawWidth, 1u);
    EXPECT_EQ(read[0].drawHeight, 1u);
}

TEST(ImagePack, PicturesThatCannotBeStoredAreRefusedWithTheirReason) {
    const auto sized = [](uint32_t w, uint32_t h) { return pack_picture("p", w, h); };
    // Leaves 15 pixels where 4 x 4 needs 16.
    ImagePackPicture short_pixels = sized(4, 4);
    short_pixels.pixels.pop_back();
    ImagePackPicture wide_draw = sized(4, 4);
    // One past the limit; the case below sits exactly on it and must build.
    wide_draw.drawWidth = 4097;
    ImagePackPicture widest_draw = sized(4, 4);
    widest_draw.drawWidth = 4096;
    const struct {
        ImagePackPicture picture;
        const char* message;
    } cases[] = {
        {sized(0, 4), "p: no pixels"},
        {sized(1025, 10), "p: 1025 x 10 is larger than 1024 pixels a side"},
        {sized(1024, 1024), nullptr},
        {short_pixels, "p: its pixels do not match its size"},
        {wide_draw, "p: its draw size is larger than 4096"},
        {widest_draw, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> pack;
        std::string error;
        bool built = image_pack_build({c.picture}, pack, &error);
        EXPECT_EQ(built, c.message == nullptr) << error;
        if (c.message) {
            EXPECT_EQ(error, c.message);
        }
    }
}

TEST(ImagePack, DrawSizesAndPixelsSurviveARoundTrip) {
    // 300 colours are too many for a CLUT, so this picture is stored in 32 bits, while the 40
    // colours of the other go through 8-bit indices. One round trip covers both, with sides that
    // are not powers of two.
    ImagePackPicture big = pack_picture("big", 300, 7, 300);
    // Colour under zero alpha must come back too, not be flattened to black.
    big.pixels[5] = 0x00FFFFFFu;  // clear, with colour
    big.drawWidth = 150;
    big.drawHeight = 0;
    ImagePackPicture small = pack_picture("small", 33, 65, 40);
    small.drawWidth = 66;
    small.drawHeight = 130;
    std::vector<uint8_t> pack;
    std::string error;
    // Given in reverse order: sorting puts "big" at 0 and "small" at 1 when read.
    ASSERT_TRUE(image_pack_build({small, big}, pack, &error)) << error;
    std::vector<ImagePackPicture> read;
    ASSERT_TRUE(image_pack_read(pack.data(), pack.size(), read, &error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "big");
    EXPECT_EQ(read[0].width, 300u);
    EXPECT_EQ(read[0].pixels, big.pixels);
    EXPECT_EQ(read[0].drawWidth, 150u);
    // A draw height of 0 means unset and falls back to the picture's own 7, even though the width
    // was given.
    EXPECT_EQ(read[0].drawHeight, 7u);
    EXPECT_EQ(read[1].pixels, small.pixels);
    EXPECT_EQ(read[1].drawWidth, 66u);
    EXPECT_EQ(read[1].drawHeight, 130u);
}

TEST(ImagePack, ThePacksTableIsCheckedBeforeUse) {
    std::vector<uint8_t> empty;
    std::string error;
    ASSERT_TRUE(image_pack_build({}, empty, &error));
    const uint8_t expected[16] = {'I', 'M', 'G', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0};
    ASSERT_EQ(empty.size(), 16u);
    EXPECT_EQ(std::memcmp(empty.data(), expected, 16), 0);
    // Starts with an old picture in it to show that a successful read replaces the list instead of
    // adding to it.
    std::vector<ImagePackPicture> read{pack_picture("stale", 1, 1)};
    EXPECT_TRUE(image_pack_read(empty.data(), empty.size(), read, &error));
    EXPECT_TRUE(read.empty());

    std::vector<uint8_t> one;
    ASSERT_TRUE(image_pack_build({pack_picture("one", 3, 3)}, one, &error));
    // The same picture behind a table of 32-byte entries.
    std::vector<uint8_t> narrow(16 + 32, 0);
    std::memcpy(narrow.data(), "IMGS", 4);
    // One picture and a first set at 48 leave 48 - 16 = 32 bytes for its entry; no field states
    // that width. The set number in the last word is already zero.
    image_pack_put32(narrow.data() + 8, 1);
    image_pack_put32(narrow.data() + 12, 48);
    std::memcpy(narrow.data() + 16, "one", 3);
    // Skips the header and the table of the good pack. The offsets inside a set count from its own
    // start, so it can be moved unchanged.
    narrow.insert(narrow.end(), one.begin() + 80, one.end());
    ASSERT_TRUE(image_pack_read(narrow.data(), narrow.size(), read, &error)) << error;
    EXPECT_EQ(pack_names(read), (std::vector<std::string>{"one"}));
    std::vector<uint8_t> shifted = narrow;
    // Makes the table 33 bytes for one picture. The byte inserted below keeps the set at the
    // stated start, so only the table's length is wrong.
    image_pack_put32(shifted.data() + 12, 49);
    shifted.insert(shifted.begin() + 48, 0);

    std::vector<uint8_t> missing = one;
    // Names set 1 in a pack whose only set is 0.
    image_pack_put32(missing.data() + 16 + 60, 1);
    std::vector<uint8_t> many = one;
    // 1000 entries cannot share the 64 bytes between the header and the first set.
    image_pack_put32(many.data() + 8, 1000);
    std::vector<uint8_t> beyond = one;
    image_pack_put32(beyond.data() + 12, uint32_t(one.size() + 1));
    // Ends 40 bytes into the set, short of its 112-byte head.
    std::vector<uint8_t> cut(one.begin(), one.begin() + 80 + 40);
    std::vector<uint8_t> wrong = one;
    wrong[0] = 'i';
    std::vector<uint8_t> bright = one;  // a colour of alpha 0xFF in the picture's CLUT
    // 80 is the start of the set, 128 its CLUT, and 3 the high byte of the first colour, which
    // holds the alpha.
    bright[80 + 128 + 3] = 0xFF;
    std::vector<uint8_t> filtered = one;  // TFX 1 (decal)
    // TFX begins at bit 35 of TEX0, which is bit 3 of the upper word at 52.
    filtered[80 + 48 + 4] |= 0x08;
    std::vector<uint8_t> mipped = one;  // MXL 1
    mipped[80 + 56] |= 0x04;
    std::vector<uint8_t> repeated = one;  // WMS 0 (repeat)
    // The low two bits of the clamp value are WMS, so the mask clears that field and keeps the
    // rest.
    repeated[80 + 80] &= 0xFC;
    const struct {
        std::vector<uint8_t> bytes;
        const char* message;
    } cases[] = {
        {{}, "not an image pack"},
        {std::vector<uint8_t>(one.begin(), one.begin() + 15), "not an image pack"},
        {wrong, "not an image pack"},
        {shifted, "its table does not fit the file"},
        {many, "its table does not fit the file"},
        {beyond, "its table does not fit the file"},
        {missing, "the image of one is missing"},
        {cut, "the image of one is missing"},
        {bright, "one has alpha above 1.0 (0x80), which a PNG file does not keep"},
        {filtered, "one has TCC 1, TFX 1, which a PNG file does not keep"},
        {mipped, "one has mip levels or other filters, which a PNG file does not keep"},
        {repeated, "one has a clamp other than a region from 0, which a PNG file does not keep"},
    };
    for (const auto& c : cases) {
        error.clear();
        // The first case has no bytes, and its data() may be null, so the reader must look at the
        // size first.
        EXPECT_FALSE(image_pack_read(c.bytes.data(), c.bytes.size(), read, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}
