// The game's decoder against zlib on members zlib writes, at every level and strategy.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "game/base/inflate.h"

namespace {

std::string zlib_member(const std::string& bytes, int level, int strategy) {
    z_stream s{};
    deflateInit2(&s, level, Z_DEFLATED, 31, 9, strategy);
    std::string out(deflateBound(&s, uLong(bytes.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    s.avail_in = uInt(bytes.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

}  // namespace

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
            std::string member = zlib_member(bytes, level, strategy);
            std::vector<uint8_t> reference(size + 1), ours(size + 1);
            z_stream s{};
            inflateInit2(&s, 31);
            s.next_in = reinterpret_cast<Bytef*>(member.data());
            s.avail_in = uInt(member.size());
            s.next_out = reference.data();
            s.avail_out = uInt(reference.size());
            ASSERT_EQ(inflate(&s, Z_FINISH), Z_STREAM_END);
            inflateEnd(&s);
            GZIP::InflateBase decoder(ours.data(), member.data(), member.size(), ours.size());
            EXPECT_EQ(decoder.error, 0) << "level " << level << " strategy " << strategy << " size " << size;
            EXPECT_EQ(decoder.produced(), size);
            EXPECT_TRUE(ours == reference) << "level " << level << " strategy " << strategy << " size " << size;
            EXPECT_EQ(GZIP::crc32(bytes.data(), bytes.size()), uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(size))));
        }
    }
}
