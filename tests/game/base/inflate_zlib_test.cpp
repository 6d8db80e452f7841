// The game's decoder against zlib on members zlib writes, at every level and strategy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/data/inflate_base.h"
#include "support/zlib_reference.h"

TEST(GameInflateZlib, SameBytesAsZlibOnManyInputs) {
    std::mt19937 random(8);
    for (int round = 0; round < 40; ++round) {
        // The first 20 rounds stay below 3000 bytes, and can give very small or empty inputs; the
        // later ones go up to 59,999.
        size_t size = random() % (round < 20 ? 3000 : 60000);
        std::string bytes(size, '\0');
        // From 1 to 256 distinct values: 1 gives a run of zero bytes, while 256 leaves little to
        // pack except the copies made below.
        int alphabet = 1 + int(random() % 256);
        for (char& c : bytes) c = char(random() % alphabet);
        // Copies 20 bytes from a position at or before i over those at i, to give the packer
        // matches. The bound keeps source and target inside the string, so its length never
        // changes; written as i + 40 < size, it cannot wrap for sizes under 40.
        for (size_t i = 0; i + 40 < size; i += 1 + random() % 500) bytes.replace(i, 20, bytes, random() % (i + 1), 20);
        // Z_FIXED keeps to the fixed codes, Z_RLE limits matches to distance one, and level 0
        // writes stored blocks.
        for (auto [level, strategy] : {std::pair{1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED},
                                       {6, Z_FIXED}, {6, Z_RLE}, {0, Z_DEFAULT_STRATEGY}}) {
            std::string member = zlib_gzip(bytes, level, strategy);
            // The spare byte keeps the buffers non-empty at size 0 and makes produced() show where
            // the data ended, not where the room ran out. The comparison covers it too.
            std::vector<uint8_t> reference(size + 1), ours(size + 1);
            ASSERT_TRUE(zlib_gunzip(member, reference.data(), reference.size()));
            GZIP::InflateBase decoder(ours.data(), member.data(), member.size(), ours.size());
            EXPECT_EQ(decoder.error, 0) << "level " << level << " strategy " << strategy << " size " << size;
            EXPECT_EQ(decoder.produced(), size);
            EXPECT_TRUE(ours == reference) << "level " << level << " strategy " << strategy << " size " << size;
            EXPECT_EQ(GZIP::crc32(bytes.data(), bytes.size()), zlib_crc32(bytes.data(), bytes.size()));
        }
    }
}

namespace {

// The member handed over in pieces of a fixed size, as the loader hands over its reads.
class PiecewiseInflate : public GZIP::InflateBase {
public:
    // The base is built without input and run() is called here, not from the base constructor: a
    // virtual call made there would not reach this refill(), and the fields it uses would not be
    // set yet.
    PiecewiseInflate(void* output, size_t outputSize, const std::string& member, size_t piece)
        : InflateBase(output, outputSize), member_(member), piece_(piece) {
        run();
    }

protected:
    void refill() override {
        // With 20 bytes and pieces of 7 this gives 7, 7, 6 and then 0; at the end the cursor
        // equals inputEnd, an empty window. Nothing unread in the previous window is carried over
        // here.
        size_t n = std::min(piece_, member_.size() - at_);
        inputCursor = reinterpret_cast<const uint8_t*>(member_.data()) + at_;
        inputEnd = inputCursor + n;
        at_ += n;
    }

private:
    // Held by reference, so the string must outlive the decoder; the windows point straight into
    // it.
    const std::string& member_;
    size_t piece_;
    size_t at_ = 0;
};

}  // namespace

// Input in pieces of every size around the wide refill's 8 and 16 bytes, and an output with no
// end given (exactly the data's size, so the sanitizers see any write past it): the same bytes.
TEST(GameInflateZlib, PiecewiseInputAndAnOpenOutputGiveTheSameBytes) {
    std::mt19937 random(9);
    for (int round = 0; round < 6; ++round) {
        size_t size = 20000 + random() % 20000;
        std::string bytes(size, '\0');
        int alphabet = 1 + int(random() % 40);
        for (char& c : bytes) c = char(random() % alphabet);
        // The 300-byte margin exceeds the 258 bytes copied, so the string keeps its length.
        for (size_t i = 0; i + 300 < size; i += 1 + random() % 700) {
            bytes.replace(i, 258, bytes, random() % (i + 1), 258);  // long matches at every distance
        }
        for (int level : {0, 1, 6, 9}) {
            std::string member = zlib_gzip(bytes, level);
            std::vector<uint8_t> reference(size);
            ASSERT_TRUE(zlib_gunzip(member, reference.data(), reference.size()));
            for (size_t piece : {size_t(1), size_t(7), size_t(16), size_t(17), size_t(1000), member.size()}) {
                std::vector<uint8_t> ours(size);
                PiecewiseInflate decoder(ours.data(), ours.size(), member, piece);
                EXPECT_EQ(decoder.error, 0) << "level " << level << " piece " << piece;
                EXPECT_TRUE(ours == reference) << "level " << level << " piece " << piece;
                uint32_t crc = 0, isize = 0;
                // Called after the decode, it continues from the same input. The trailer is 8
                // bytes, so pieces of 1 or 7 always split it.
                EXPECT_TRUE(decoder.readTrailer(&crc, &isize)) << "level " << level << " piece " << piece;
                EXPECT_EQ(crc, zlib_crc32(bytes.data(), bytes.size()));
                EXPECT_EQ(isize, size);
            }
            // Left uninitialised, so a zero byte the decoder failed to write is not hidden by a
            // buffer already zeroed.
            std::unique_ptr<uint8_t[]> open(new uint8_t[size]);
            GZIP::InflateBase decoder(open.get(), member.data(), member.size());
            EXPECT_EQ(decoder.error, 0) << "level " << level;
            EXPECT_TRUE(std::equal(reference.begin(), reference.end(), open.get())) << "level " << level;
        }
    }
}
