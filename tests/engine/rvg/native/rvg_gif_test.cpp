// The GIF packet walk over packets built by hand from the GIF tag's layout (NLOOP bits 0..14, PRE
// 46, PRIM 47..57, FLG 58..59, NREG 60..63, descriptors from bit 64 four bits each).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_gif.h"

namespace {

// Turns each sink callback into one string, so a single vector comparison checks the kind, order
// and arguments of the calls. Only the first word of a packed quadword and the length of an image
// are kept; a wrong value in the other words or in the image bytes would not show.
struct Log : RvgGifSink {
    std::vector<std::string> calls;
    void prim(uint32_t p) override { calls.push_back("prim " + std::to_string(p)); }
    void packed(uint32_t d, const uint32_t q[4]) override {
        calls.push_back("packed " + std::to_string(d) + " " + std::to_string(q[0]));
    }
    void reg(uint32_t d, uint32_t low, uint32_t high) override {
        calls.push_back("reg " + std::to_string(d) + " " + std::to_string(low) + " " + std::to_string(high));
    }
    void image(const uint8_t*, size_t length) override { calls.push_back("image " + std::to_string(length)); }
};

struct Packet {
    std::vector<uint8_t> bytes;
    void tag(uint32_t nloop, bool pre, uint32_t prim, uint32_t flg, uint32_t nreg, uint64_t descriptors) {
        // The fields are ORed in unmasked, so each argument must fit its width: an NLOOP above
        // 0x7FFF would spill into the bits after it.
        uint64_t low = uint64_t(nloop) | uint64_t(pre) << 46 | uint64_t(prim) << 47 | uint64_t(flg) << 58 |
                       uint64_t(nreg) << 60;
        add64(low);
        add64(descriptors);
    }
    void add64(uint64_t v) {
        uint8_t b[8];
        std::memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
    }
    // The value lands in the low word, which is q[0] in the sink; the other three words are zero.
    void quad(uint32_t first) {
        add64(first);
        add64(0);
    }
};

TEST(GifWalk, PackedRegListAndImage) {
    Packet p;
    // PACKED, PRE with PRIM 6, NLOOP 2, NREG 2 (descriptors 1 then 5): four quadwords.
    p.tag(2, true, 6, 0, 2, 0x51);
    // Descriptors are taken from the low nibble up and repeat each loop, so 0x51 sends 100 and 102
    // to 1, 101 and 103 to 5.
    for (uint32_t i = 0; i < 4; ++i) p.quad(100 + i);
    // REGLIST, NLOOP 1, NREG 3 (descriptors 0, 15, 4): three values in two quadwords.
    p.tag(1, false, 0, 1, 3, 0x4F0);
    p.add64(uint64_t(7) << 32 | 1);
    // This value falls to descriptor 15, for which the expected calls have no entry.
    p.add64(99);
    p.add64(uint64_t(8) << 32 | 2);
    p.add64(0);  // the half quadword an odd count leaves
    // IMAGE, two quadwords.
    p.tag(2, false, 0, 2, 0, 0);
    p.quad(0);
    p.quad(0);
    Log log;
    EXPECT_EQ(rvg_gif_walk(p.bytes.data(), p.bytes.size(), log), 3u);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"prim 6", "packed 1 100", "packed 5 101", "packed 1 102",
                                                   "packed 5 103", "reg 0 1 7", "reg 4 2 8", "image 32"}));
}

TEST(GifWalk, DataRunningPastThePacketEndsTheWalk) {
    struct Case {
        const char* what;
        Packet packet;
        std::vector<std::string> calls;
    } cases[3];
    cases[0].what = "PACKED: the quadwords that are there";
    cases[0].packet.tag(3, false, 0, 0, 1, 0x3);
    cases[0].packet.quad(1);
    cases[0].calls = {"packed 3 1"};
    cases[1].what = "REGLIST: nothing of a tag whose data runs past";
    // Three 8-byte values need two quadwords; only one follows, and even the two values it holds
    // must not be reported.
    cases[1].packet.tag(1, false, 0, 1, 3, 0x210);
    cases[1].packet.quad(1);
    cases[1].calls = {};
    cases[2].what = "IMAGE: no more than remains";
    // FLG 3 is expected to act as IMAGE: 5 quadwords announce 80 bytes, 16 remain.
    cases[2].packet.tag(5, false, 0, 3, 0, 0);
    cases[2].packet.quad(0);
    cases[2].calls = {"image 16"};
    for (auto& c : cases) {
        Log log;
        rvg_gif_walk(c.packet.bytes.data(), c.packet.bytes.size(), log);
        EXPECT_EQ(log.calls, c.calls) << c.what;
    }
}

TEST(GifWalk, NregZeroMeansSixteen) {
    Packet p;
    // Nibble i of the descriptors equals i, so quadword i must arrive with descriptor i.
    p.tag(1, false, 0, 0, 0, 0xFEDCBA9876543210ull);
    for (uint32_t i = 0; i < 16; ++i) p.quad(i);
    Log log;
    rvg_gif_walk(p.bytes.data(), p.bytes.size(), log);
    // Stops the test here on a wrong count, since the lines below index entries 0 and 15.
    ASSERT_EQ(log.calls.size(), 16u);
    EXPECT_EQ(log.calls[0], "packed 0 0");
    EXPECT_EQ(log.calls[15], "packed 15 15");
}

}  // namespace
