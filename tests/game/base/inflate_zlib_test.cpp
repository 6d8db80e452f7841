// The game's decoder against zlib on members zlib writes, at every level and strategy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "game/base/inflate.h"
#include "support/zlib_reference.h"

TEST(GameInflateZlib, SameBytesAsZlibOnManyInputs) {
    std::mt19937 random(8);
    for (int round = 0; round < 40; ++round) {
        size_t size = random() % (round < 20 ? 3000 : 60000);
        std::string bytes(size, '\0');
        int alphabet = 1 + int(random() % 256);
        for (char& c : bytes) c = char(random() % alphabet);
        for (size_t i = 0; i + 40 < size; i += 1 + random() % 500) bytes.replace(i, 20, bytes, random() % (i + 1), 20);
        for (auto [level, strategy] : {std::pair{1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED},
                                       {6, Z_FIXED}, {6, Z_RLE}, {0, Z_DEFAULT_STRATEGY}}) {
            std::string member = zlib_gzip(bytes, level, strategy);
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
