// The MPEG-2 decoder on hand-written streams: size limits, refusals, lost slices and damaged
// macroblocks, and the decoder calls' picture layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/mpeg/ipu_decoder.h"
#include "engine/movie/mpeg/mpeg2_decoder.h"
#include "support/log_capture.h"

namespace {

// Writes MPEG-2 and ipum bit streams by hand and checks what the decoders make of them. BitWriter
// packs bits from the top of a byte down; sequence(), picture() and greySlice() append headers and
// slices to it and have to be called in that order for a stream that decodes. decode() then runs
// the bytes through a fresh mpeg2_decoder and returns the pictures, copies of their luma and the
// error statistics. The MovieDecoder tests take such bytes through the mpeg_decoder_context calls,
// and the IpuDecoder test feeds ipu_decode from ipumPicture().
struct BitWriter {
    std::vector<uint8_t> bytes;
    // Bits taken in the last byte. 8 means no byte is open, so the first put() pushes one before
    // bytes.back() is touched.
    int used = 8;
    // Writes the low n bits of value, highest first: put(5, 3) gives 1, 0, 1. Bits above n are
    // dropped.
    void put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() = uint8_t(bytes.back() | (((value >> i) & 1) << (7 - used)));
            ++used;
        }
    }
    void bits(const char* text) {
        for (const char* p = text; *p; ++p)
            if (*p == '0' || *p == '1') put(uint32_t(*p - '0'), 1);
    }
    void startCode(uint8_t code) {
        used = 8;  // byte-aligned, zero-padded
        for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(1), code}) bytes.push_back(b);
    }
};

// The header holds the low 12 bits of a size and the extension the next two: 4097 goes out as 1
// here and 1 there. With extension false the result is an MPEG-1 sequence header.
void sequence(BitWriter& w, int width, int height, bool extension = true) {
    w.startCode(0xB3);
    w.put(uint32_t(width & 0xFFF), 12);
    w.put(uint32_t(height & 0xFFF), 12);
    w.put(1, 4);   // square samples
    w.put(3, 4);   // 25 frames a second
    w.put(1000, 18);
    w.put(1, 1);
    w.put(10, 10);
    w.put(0, 1);
    w.put(0, 2);   // default matrices
    if (!extension) return;
    w.startCode(0xB5);
    w.put(1, 4);
    w.put(0x48, 8);  // main profile, main level
    w.put(1, 1);     // progressive
    w.put(1, 2);     // 4:2:0
    w.put(uint32_t(width >> 12), 2);
    w.put(uint32_t(height >> 12), 2);
    w.put(0, 12);
    w.put(1, 1);
    w.put(0, 8);
    w.put(1, 1);     // low delay
    w.put(0, 7);
}

// type is 1 for I, 2 for P, 3 for B and 4 for D. The slices of greySlice() fit type 1, where a
// single 1 bit means intra.
void picture(BitWriter& w, int type, int temporal, bool extension = true) {
    w.startCode(0x00);
    w.put(uint32_t(temporal), 10);
    w.put(uint32_t(type), 3);
    w.put(0xFFFF, 16);
    if (type == 2 || type == 3) w.put(7, 4);
    if (type == 3) w.put(7, 4);
    w.put(0, 1);
    if (!extension) return;
    w.startCode(0xB5);
    w.put(8, 4);
    w.put(type == 1 ? 0xFFFF : 0x22FF, 16);  // f_codes
    w.put(0, 2);   // intra_dc_precision 8 bits
    w.put(3, 2);   // frame picture
    w.put(0, 1);
    // With this set no dct_type bit follows the macroblock type, so greySlice() can go straight on
    // to the blocks.
    w.put(1, 1);   // frame_pred_frame_dct
    // Among these zeros is intra_vlc_format, which selects the coefficient table whose end of
    // block is 10, the code greySlice() writes.
    w.put(0, 6);
    w.put(1, 1);   // progressive_frame
    w.put(0, 1);
}

// A slice of count grey intra macroblocks starting at the row's first macroblock; cut ends it
// inside the last macroblock. Pictures taller than 2800 lines carry the row's top bits.
void greySlice(BitWriter& w, int row, int count, bool cut = false, bool tall = false) {
    // Row 200 becomes code 73 with top bits 1, and 128 + 73 - 1 is 200 again. Without the top bits
    // code 73 means row 72.
    w.startCode(uint8_t(row % 128 + 1));
    if (tall) w.put(uint32_t(row / 128), 3);
    w.put(8, 5);  // quantiser_scale_code
    w.put(0, 1);
    for (int m = 0; m < count; ++m) {
        w.bits("1");  // increment 1
        w.bits("1");  // intra
        const bool last = m == count - 1;
        for (int b = 0; b < 6; ++b) {
            // Leaves the last macroblock with three luma blocks, without its fourth or the two
            // chroma blocks.
            if (cut && last && b == 3) return;
            // A DC difference of zero keeps the predictor at the value the slice start reset it
            // to, which decodes to 128.
            w.bits(b < 4 ? "100" : "00");  // DC size 0
            w.bits("10");                  // end of block
        }
    }
}

// luma holds copies of the rows, so tests can read samples after decode() has destroyed the
// decoder; the pointers in pictures are not for use by then.
struct StreamRun {
    std::vector<mpeg_picture> pictures;
    std::vector<std::vector<uint8_t>> luma;
    mpeg2_stats stats;
};

StreamRun decode(const std::vector<uint8_t>& bytes) {
    StreamRun r;
    mpeg2_decoder* d = mpeg2_decoder_create();
    mpeg2_feed(d, bytes.data(), bytes.size(), -1);
    // The streams stop after their last slice with no sequence end code, so the decoder has to be
    // told that nothing follows before the last picture is asked for.
    mpeg2_set_input_ended(d);
    mpeg_picture p;
    while (mpeg2_next_picture(d, &p)) {
        r.pictures.push_back(p);
        r.luma.emplace_back(p.y, p.y + size_t(p.luma_stride) * size_t(p.coded_height));
    }
    r.stats = mpeg2_statistics(d);
    mpeg2_decoder_destroy(d);
    return r;
}

TEST(Mpeg2Stream, SizesUpTo4096) {
    const struct {
        int width, height;
        bool accepted;
    } cases[] = {{4096, 16, true}, {16, 4096, true}, {4097, 16, false}, {16, 4097, false}};
    for (const auto& c : cases) {
        BitWriter w;
        sequence(w, c.width, c.height);
        picture(w, 1, 0);
        greySlice(w, 0, 1, false, c.height > 2800);
        // At 16 lines slice code 73 names row 72 of a one-row picture, the single error expected
        // for 4096 x 16. A 4096-line picture has 256 rows, so there it is a plain slice.
        greySlice(w, 200, 1, false, c.height > 2800);
        const StreamRun r = decode(w.bytes);
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        if (c.accepted) {
            ASSERT_EQ(r.pictures.size(), 1u);
            EXPECT_EQ(r.pictures[0].coded_width, (c.width + 15) / 16 * 16);
            // Row 200 lies inside a 4096-line picture only.
            EXPECT_EQ(r.stats.errors, c.height > 2800 ? 0u : 1u) << r.stats.last_error;
        } else {
            EXPECT_TRUE(r.pictures.empty());
            // last_error keeps the latest message: the refused size leaves no sequence in force,
            // and the picture's complaint replaces the first one.
            EXPECT_STREQ(r.stats.last_error, "picture without a sequence header");
            EXPECT_EQ(r.stats.errors, 2u);  // the size, then the picture
        }
    }
    // The sequence header alone, so that no picture follows to replace the size message.
    BitWriter w;
    sequence(w, 4097, 16);
    EXPECT_STREQ(decode(w.bytes).stats.last_error, "picture size out of range");
}

TEST(Mpeg2Stream, RefusalsCarryTheirMessages) {
    BitWriter noExtension, dPicture, noSequence;
    sequence(noExtension, 32, 32);
    picture(noExtension, 1, 0, false);
    greySlice(noExtension, 0, 2);
    sequence(dPicture, 32, 32);
    picture(dPicture, 4, 0);
    greySlice(dPicture, 0, 2);
    picture(noSequence, 1, 0);
    greySlice(noSequence, 0, 2);
    BitWriter mpeg1;
    sequence(mpeg1, 32, 32, false);
    picture(mpeg1, 1, 0, false);
    greySlice(mpeg1, 0, 2);
    const struct {
        const char* name;
        const BitWriter& w;
        const char* message;
        uint64_t refused;
    } cases[] = {
        {"no picture coding extension", noExtension, "MPEG-1 video is not supported", 1},
        {"MPEG-1 sequence", mpeg1, "MPEG-1 video is not supported", 1},
        {"D picture", dPicture, "D pictures are not supported", 1},
        {"no sequence", noSequence, "picture without a sequence header", 0},
    };
    for (const auto& c : cases) {
        const StreamRun r = decode(c.w.bytes);
        EXPECT_TRUE(r.pictures.empty()) << c.name;
        EXPECT_STREQ(r.stats.last_error, c.message) << c.name;
        EXPECT_EQ(r.stats.refused, c.refused) << c.name;
    }
}

TEST(Mpeg2Stream, LostSlicesAreConcealedFromTheReference) {
    BitWriter w;
    sequence(w, 32, 32);
    picture(w, 1, 0);
    greySlice(w, 0, 2);
    greySlice(w, 1, 2);
    // The second picture loses its second row and part of its first.
    picture(w, 1, 1);
    // A 32 x 32 picture has four macroblocks in two rows. One is coded, so 1 + 2 = 3 are
    // concealed, and a missing slice is not counted as an error.
    greySlice(w, 0, 1);
    const StreamRun r = decode(w.bytes);
    ASSERT_EQ(r.pictures.size(), 2u);
    EXPECT_EQ(r.pictures[0].concealed, 0);
    EXPECT_EQ(r.pictures[1].concealed, 3);
    EXPECT_EQ(r.stats.concealed, 3u);
    EXPECT_EQ(r.stats.errors, 0u);
    EXPECT_EQ(r.luma[1], r.luma[0]);  // copied from the first picture, which is the same grey
    EXPECT_NEAR(r.luma[0][0], 128, 1);
    // With no reference a lost macroblock is 128.
    BitWriter lone;
    sequence(lone, 32, 32);
    picture(lone, 1, 0);
    greySlice(lone, 1, 2);
    const StreamRun half = decode(lone.bytes);
    ASSERT_EQ(half.pictures.size(), 1u);
    EXPECT_EQ(half.pictures[0].concealed, 2);
    // The first 32 x 16 bytes are exactly row 0 as long as luma_stride equals the coded width of
    // 32.
    EXPECT_EQ(std::vector<uint8_t>(half.luma[0].begin(), half.luma[0].begin() + 32 * 16),
              std::vector<uint8_t>(32 * 16, 128));
}

// Each case puts one faulty slice in a picture of four macroblocks and expects the picture to come
// out all the same, with one error. The run case starts after the DC at index 1 and skips 63,
// which lands on 64. The skip case has increment code 0010, that is 5, which from address 0 passes
// over 1 to 4 although 3 is the last.
TEST(Mpeg2Stream, DamagedSlicesEndWithTheirMessage) {
    const struct {
        const char* name;
        int row;
        bool cut;
        const char* bits;  // replaces the slice's macroblocks when not null
        const char* message;
    } cases[] = {
        {"data ends inside a macroblock", 0, true, nullptr, "macroblock error"},
        {"row past the picture", 5, false, nullptr, "macroblock address out of range"},
        {"bad first address", 0, false, "0000000000011", "bad first macroblock address"},
        {"bad increment", 0, false, "1 1 100 10 100 10 100 10 100 10 00 10 00 10 00000000011 1",
         "bad macroblock address increment"},
        // The rest of the macroblock is whole: only the run is wrong.
        {"run past coefficient 63", 0, false,
         "1 1 100 000001 111111 000000000001 10 100 10 100 10 100 10 00 10 00 10 00000000000000000000000",
         "macroblock error"},
        {"escape level 0", 0, false, "1 1 100 000001 000001 000000000000", "macroblock error"},
        {"skipped past the picture", 0, false, "1 1 100 10 100 10 100 10 100 10 00 10 00 10 0010 1",
         "skipped macroblocks past the picture"},
    };
    for (const auto& c : cases) {
        BitWriter w;
        sequence(w, 32, 32);
        picture(w, 1, 0);
        if (c.bits) {
            w.startCode(uint8_t(c.row + 1));
            w.put(8, 5);
            w.put(0, 1);
            w.bits(c.bits);
            // Keeps the codes above from running straight into the end of the data, which is a
            // fault of its own in the first case.
            w.put(0xFF, 8);
        } else {
            greySlice(w, c.row, 2, c.cut);
        }
        const StreamRun r = decode(w.bytes);
        SCOPED_TRACE(c.name);
        ASSERT_EQ(r.pictures.size(), 1u);
        EXPECT_EQ(r.stats.errors, 1u);
        EXPECT_STREQ(r.stats.last_error, c.message);
        // No case writes a slice for row 1, so its two macroblocks are concealed whatever happens
        // to the rest.
        EXPECT_GE(r.pictures[0].concealed, 2);
    }
}

TEST(MovieDecoder, PicturesCopiedColumnByColumnAndTheClosingLine) {
    BitWriter w;
    sequence(w, 48, 32);
    picture(w, 1, 0);
    greySlice(w, 0, 3);
    greySlice(w, 1, 3);
    LogCapture log;
    mpeg_decoder_context* c = mpeg_decoder_create();
    mpeg_decoder_set_size(c, 330, 250);
    EXPECT_EQ(c->output_width, 320);
    EXPECT_EQ(c->output_height, 240);
    // 15 holds no whole 16-pixel macroblock, so the width stays 320; the 330 above was rounded
    // down to 20 of them.
    mpeg_decoder_set_size(c, 15, 600);
    EXPECT_EQ(c->output_width, 320);
    mpeg_decoder_feed(c, w.bytes.data(), int32_t(w.bytes.size()), 1234);
    mpeg_decoder_drain(c);
    int32_t width = 0, height = 0;
    ASSERT_EQ(mpeg_decoder_picture(c, &width, &height), 1);
    EXPECT_EQ(width, 48);
    EXPECT_EQ(height, 32);
    EXPECT_EQ(c->picture.pts, 1234);
    EXPECT_DOUBLE_EQ(movie_frame_rate(), 25.0);
    // Five of the six macroblocks fit; the sixth's place keeps its bytes.
    std::vector<uint8_t> out(5 * 1024 + 16, 0xEE);
    // A macroblock is 16 x 16 pixels of 4 bytes, 1024 in all. The limit leaves 1000 for the sixth,
    // 24 too few, and a macroblock is written whole or not at all.
    mpeg_decoder_copy_picture(c, out.data(), 5 * 1024 + 1000);
    for (int i = 0; i < 5 * 1024; i += 4) {
        ASSERT_NEAR(out[size_t(i)], 130, 2) << i;  // grey 128 in video range
        ASSERT_EQ(out[size_t(i) + 3], 0x80) << i;
    }
    EXPECT_EQ(out[5 * 1024], 0xEE);
    EXPECT_EQ(mpeg_decoder_picture(c, &width, &height), 0);
    mpeg_decoder_destroy(c);
    EXPECT_TRUE(log.contains("movie: 1 pictures decoded (1 I, 0 P, 0 B), 0 errors, 0 concealed macroblocks"))
        << log.text();
}

TEST(MovieDecoder, MarkerRecordsAreNotVideoAndErrorsAreLoggedTenTimes) {
    std::vector<uint8_t> marker(1044, 0);
    std::memcpy(marker.data(), "KZ8MP4\0\1", 8);
    mpeg_decoder_context* c = mpeg_decoder_create();
    // One byte shorter it is fed as video.
    mpeg_decoder_feed(c, marker.data(), 1043, -1);
    EXPECT_EQ(mpeg_decoder_held(c), 1043);
    // Whole, it asks for an MP4 frame (one request held) and the video goes no further.
    mpeg_decoder_feed(c, marker.data(), 1044, -1);
    EXPECT_EQ(mpeg_decoder_held(c), 16384);
    mpeg_decoder_destroy(c);

    LogCapture log;
    c = mpeg_decoder_create();
    // Twelve pictures without a sequence, each fed and asked for on its own: the error count
    // grows by one at each ask.
    int32_t width, height;
    for (int i = 0; i < 12; ++i) {
        BitWriter w;
        picture(w, 1, i);
        greySlice(w, 0, 1);
        mpeg_decoder_feed(c, w.bytes.data(), int32_t(w.bytes.size()), -1);
        EXPECT_EQ(mpeg_decoder_picture(c, &width, &height), 0);
    }
    mpeg_decoder_drain(c);
    EXPECT_EQ(mpeg_decoder_picture(c, &width, &height), 0);
    EXPECT_EQ(mpeg2_statistics(c->decoder).errors, 12u);
    int logged = 0;
    for (const std::string& line : log.lines())
        logged += line.find("movie: stream error (picture without a sequence header)") != std::string::npos;
    EXPECT_EQ(logged, 10);
    mpeg_decoder_destroy(c);
}

// An ipum picture of grey macroblocks (count of them coded) of the given size.
std::vector<uint8_t> ipumPicture(int width, int height, int count, uint8_t settings = 0) {
    BitWriter w;
    for (int m = 0; m < count; ++m) {
        if (m) w.bits("1");  // increment 1
        w.bits("1");         // intra
        for (int b = 0; b < 6; ++b) w.bits(b < 4 ? "100 10" : "00 10");
    }
    std::vector<uint8_t> p = {'i', 'p', 'u', 'm'};
    // Counts the settings byte and the coded macroblocks, but not the eight bytes in between; the
    // number goes out lowest byte first.
    const uint32_t size = uint32_t(w.bytes.size() + 1);
    for (int i = 0; i < 4; ++i) p.push_back(uint8_t(size >> (8 * i)));
    p.push_back(uint8_t(width));
    p.push_back(uint8_t(width >> 8));
    p.push_back(uint8_t(height));
    p.push_back(uint8_t(height >> 8));
    p.insert(p.end(), 4, 0);
    p.push_back(settings);
    p.insert(p.end(), w.bytes.begin(), w.bytes.end());
    return p;
}

TEST(IpuDecoder, PicturesAndTheirFaults) {
    const struct {
        const char* name;
        std::vector<uint8_t> picture;
        size_t destination;
        bool ok;
        int macroblocks;
        const char* message;
    } cases[] = {
        {"two macroblocks", ipumPicture(32, 16, 2), 2048, true, 2, ""},
        {"ends after three of four", ipumPicture(32, 32, 3), 4096, false, 3, "picture ends early"},
        {"width 24", ipumPicture(24, 16, 2), 4096, false, 0, "not an ipum picture"},
        {"buffer of one macroblock", ipumPicture(32, 16, 2), 1024, false, 1, "picture bigger than its buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 64 bytes past the destination start as 0xEE, so a write just beyond the limit shows
        // up.
        std::vector<uint8_t> out(c.destination + 64, 0xEE);
        ipu_result r;
        EXPECT_EQ(ipu_decode(c.picture.data(), int64_t(c.picture.size()), out.data(), 0, true, 0x80, &r, c.destination),
                  c.ok);
        EXPECT_EQ(r.macroblocks, c.macroblocks);
        EXPECT_STREQ(r.message, c.message);
        for (int i = 0; i < 1024 * c.macroblocks; i += 4) {
            ASSERT_EQ(out[size_t(i)], 130) << i;  // Y 128: (149 x 128 - 2384) >> 6 = 260, halved with rounding
            ASSERT_EQ(out[size_t(i) + 3], 0x80) << i;
        }
        EXPECT_EQ(out[c.destination], 0xEE);  // nothing written past the destination
    }
    // As an image: the macroblocks side by side.
    const std::vector<uint8_t> two = ipumPicture(32, 16, 2);
    std::vector<uint8_t> image(32 * 4 * 16, 0);
    ipu_result r;
    EXPECT_TRUE(ipu_decode(two.data(), -1, image.data(), 0, false, 0xFF, &r, image.size()));
    EXPECT_EQ(image[31 * 4], 130);
    EXPECT_EQ(image[image.size() - 1], 0xFF);
    // The console's entry point logs its failures.
    LogCapture log;
    const std::vector<uint8_t> short3 = ipumPicture(32, 32, 3);
    std::vector<uint8_t> out(4096);
    // The buffer has room for four macroblocks, so the failure comes from the data, which holds
    // three.
    EXPECT_EQ(ipu_decode_picture_length(out.data(), int64_t(short3.size()), short3.data()), -1);
    EXPECT_TRUE(log.contains("ipu: picture not decoded (picture ends early, 3 macroblocks)")) << log.text();
    EXPECT_EQ(ipu_decode_picture(out.data(), two.data()), 0);
}

}  // namespace
