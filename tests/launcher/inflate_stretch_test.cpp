// One member unpacked with stretches of it decoded ahead (as the install's threads do), on
// members zlib writes: the bytes are the data zlib was given, whatever stretches are found,
// taken or left, and a damaged member fails as zlib and the whole-member unpack say.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/data/inflate.h"
#include "base/text/util.h"
#include "support/zlib_reference.h"

namespace {

// Fixed-layout records with small varying fields (the game's binary data), text, and bytes of a
// small alphabet with copies at every distance.
std::string records(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (size_t i = 0; i + 16 <= size; i += 16) {
        const uint32_t record[4] = {uint32_t(i / 16), uint32_t(random() % 64), uint32_t(0x3F800000u + random() % 4096), seed};
        std::memcpy(&s[i], record, 16);
    }
    return s;
}

std::string text(size_t size, uint32_t seed) {
    static const char* const words[] = {"course ", "car ", "lap ", "time ", "gear ", "tyre ", "brake ", "engine\n"};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < size) s += words[random() % 8] + std::to_string(random() % 10000) + " ";
    s.resize(size);
    return s;
}

std::string mixed(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = char(random() % 23);
    for (size_t i = 40000; i + 300 < size; i += 1 + random() % 3000) s.replace(i, 258, s, i - 1 - random() % 32767, 258);
    return s;
}

// Each stretch decoded when asked, on this thread; every `skip`-th one left (as one no thread
// took). Counts those joined (done with when the decoding stands at their end, having just
// taken their bytes) and checks each stretch is done with once.
class EagerStretches : public StretchSource {
public:
    EagerStretches(const GzipPieces& pieces, size_t stride_bytes, size_t skip)
        : pieces_(pieces), skip_(skip), stretches_(64) {
        stride = stride_bytes;
        count = std::min<size_t>(stretches_.size(), (pieces.deflate_bytes() + stride - 1) / stride);
    }
    const DeflateStretch* stretch(size_t j) override {
        EXPECT_EQ(done_.count(j), 0u) << j;
        asked_.insert(j);
        if (skip_ && j % skip_ == 0) return nullptr;
        DeflateStretch& s = stretches_[j];
        if (!found_.count(j)) {
            found_[j] = s.decode(pieces_.deflate_data(), pieces_.deflate_bytes(), from_bit(j),
                                 to_bit(j, pieces_.deflate_bytes()), size_t(64) << 20);
        }
        return found_[j] ? &s : nullptr;
    }
    void done_with(size_t j) override {
        EXPECT_TRUE(done_.insert(j).second) << "stretch " << j << " done with twice";
        if (found_.count(j) && found_[j] && pieces_.bit_position() == stretches_[j].end_bit()) ++joined;
    }
    size_t done_count() const { return done_.size(); }

    size_t joined = 0;

private:
    const GzipPieces& pieces_;
    size_t skip_;
    std::vector<DeflateStretch> stretches_;
    std::map<size_t, bool> found_;
    std::set<size_t> asked_, done_;
};

struct Unpacked {
    int step = 0;
    std::string bytes;
    std::wstring error;
    size_t joined = 0;
};

Unpacked unpack(const std::string& member, size_t stride, size_t skip, size_t room_bytes = size_t(1) << 18) {
    Unpacked got;
    GzipPieces pieces(reinterpret_cast<const uint8_t*>(member.data()), member.size());
    if (!pieces.start(&got.error)) {
        got.step = -1;
        return got;
    }
    EagerStretches source(pieces, stride, skip);
    std::vector<uint8_t> room(room_bytes);
    while (got.step == 0) {
        size_t begin = 0, end = 0;
        got.step = pieces.next(room.data(), room.size(), source, begin, end, &got.error);
        got.bytes.append(reinterpret_cast<const char*>(room.data()) + begin, end - begin);
    }
    got.joined = source.joined;
    if (source.count > 1) {
        EXPECT_EQ(source.done_count(), source.count - 1) << "every stretch is done with by the end";
    }
    return got;
}

}  // namespace

TEST(GzipStretches, TheBytesAreZlibsInputWhateverIsJoined) {
    const std::string inputs[] = {records(400000, 1), text(300000, 2), mixed(300000, 3)};
    const std::pair<int, int> packings[] = {{6, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {9, Z_FILTERED},
                                            {6, Z_HUFFMAN_ONLY}, {6, Z_RLE}, {6, Z_FIXED}, {0, Z_DEFAULT_STRATEGY}};
    for (size_t i = 0; i < std::size(inputs); ++i) {
        for (auto [level, strategy] : packings) {
            const std::string member = zlib_gzip(inputs[i], level, strategy);
            for (size_t stride : {size_t(12000), size_t(40000)}) {
                for (size_t skip : {size_t(0), size_t(3)}) {
                    SCOPED_TRACE(testing::Message() << "input " << i << ", level " << level << ", strategy " << strategy
                                                    << ", stride " << stride << ", every " << skip << "th left");
                    const Unpacked got = unpack(member, stride, skip);
                    ASSERT_EQ(got.step, 1) << wide_to_utf8(got.error);
                    EXPECT_TRUE(got.bytes == inputs[i]) << got.bytes.size() << " bytes of " << inputs[i].size();
                    // Blocks with codes of their own are found and joined; fixed codes and stored
                    // blocks have none to find.
                    if (level == 0 || strategy == Z_FIXED) {
                        EXPECT_EQ(got.joined, 0u);
                    } else if (skip == 0 && member.size() > 4 * stride) {
                        EXPECT_GT(got.joined, 0u);
                    }
                }
            }
        }
    }
}

// Rooms from the least a piece needs up: a joined stretch's bytes are given across rooms; and a
// member that packs far tighter than four to one, whose stretches outgrow their first guess.
TEST(GzipStretches, JoinedBytesCrossRooms) {
    static const char* const words[] = {"course ", "car ", "lap ", "time ", "gear ", "tyre ", "brake ", "engine\n"};
    std::mt19937 random(2);
    std::string tight;
    while (tight.size() < 1500000) tight += words[random() % 8];
    ASSERT_GT(tight.size(), 6 * zlib_gzip(tight, 6).size()) << "packs tighter than six to one";
    for (const std::string& input : {records(500000, 5), tight}) {
        const std::string member = zlib_gzip(input, 6);
        for (size_t room : {GzipPieces::piece_room_least, GzipPieces::window_bytes + 5000, size_t(3) << 20}) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, room " << room);
            const Unpacked got = unpack(member, 20000, 0, room);
            ASSERT_EQ(got.step, 1) << wide_to_utf8(got.error);
            EXPECT_TRUE(got.bytes == input);
            EXPECT_GT(got.joined, 0u);
        }
    }
}

// A damaged member fails as zlib says it is damaged, with the whole-member unpack's text; cut
// members and changed trailers with theirs.
TEST(GzipStretches, ADamagedMemberFailsAsWhole) {
    const std::string input = mixed(400000, 7);
    const std::string good = zlib_gzip(input, 6);
    std::mt19937 random(9);
    std::vector<std::string> damaged;
    for (int k = 0; k < 16; ++k) {
        std::string m = good;
        const size_t at = 20 + random() % (m.size() - 40);
        m[at] = char(m[at] ^ (1 << (random() % 8)));
        damaged.push_back(m);
    }
    std::string crc = good;
    crc[crc.size() - 8] ^= 1;
    damaged.push_back(crc);
    damaged.push_back(good.substr(0, good.size() / 2) + good.substr(good.size() - 8));
    for (size_t k = 0; k < damaged.size(); ++k) {
        SCOPED_TRACE(k);
        std::vector<uint8_t> whole;
        std::wstring whole_error;
        const bool whole_ok = gzip_check(reinterpret_cast<const uint8_t*>(damaged[k].data()), damaged[k].size(), whole, &whole_error);
        std::vector<uint8_t> by_zlib(input.size() + 1);
        const bool zlib_ok = zlib_gunzip(damaged[k], by_zlib.data(), by_zlib.size());
        const Unpacked got = unpack(damaged[k], 20000, 0);
        EXPECT_EQ(got.step == 1, zlib_ok);
        EXPECT_EQ(got.step == 1, whole_ok);
        if (!whole_ok) {
            EXPECT_EQ(got.error, whole_error);
        }
    }
}

// A stretch is joined only where the decoding stands: one that starts elsewhere is refused.
TEST(GzipStretches, AStretchElsewhereIsNotJoined) {
    const std::string member = zlib_gzip(records(600000, 11), 6);
    GzipPieces pieces(reinterpret_cast<const uint8_t*>(member.data()), member.size());
    ASSERT_TRUE(pieces.start(nullptr));
    DeflateStretch later;
    ASSERT_TRUE(later.decode(pieces.deflate_data(), pieces.deflate_bytes(), 8 * 100000, 8 * 140000, size_t(16) << 20));
    EXPECT_GE(later.start_bit(), 8u * 100000);
    EXPECT_FALSE(pieces.join(later)) << "at the start";
    std::vector<uint8_t> room(size_t(1) << 16);
    size_t begin = 0, end = 0;
    int step = 0;
    for (int calls = 0; step == 0 && calls < 1000; ++calls) step = pieces.next(room.data(), room.size(), 8 * 20000, begin, end, nullptr);
    ASSERT_EQ(step, 2);
    EXPECT_GE(pieces.bit_position(), 8u * 20000);
    EXPECT_NE(pieces.bit_position(), later.start_bit());
    EXPECT_FALSE(pieces.join(later)) << "between blocks elsewhere";
}

namespace {
// A gzip member of `input` whose every `every` bytes start with `stored` bytes kept as they are
// (zlib switched to level 0 for them), the rest packed at level 6: stored blocks between blocks
// with codes of their own, inside the stretches.
std::string with_stored_blocks(const std::string& input, size_t every, size_t stored) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(input.size() + input.size() / 100 + 4096, '\0');
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = uInt(out.size());
    auto feed = [&](size_t at, size_t n, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + at));
        z.avail_in = uInt(n);
        EXPECT_NE(deflate(&z, flush), Z_STREAM_ERROR);
        EXPECT_EQ(z.avail_in, 0u);
    };
    for (size_t at = 0; at < input.size(); at += every) {
        const size_t kept = std::min(stored, input.size() - at);
        const size_t packed = std::min(every, input.size() - at) - kept;
        EXPECT_EQ(deflateParams(&z, 0, Z_DEFAULT_STRATEGY), Z_OK);
        feed(at, kept, Z_NO_FLUSH);
        EXPECT_EQ(deflateParams(&z, 6, Z_DEFAULT_STRATEGY), Z_OK);
        feed(at + kept, packed, Z_NO_FLUSH);
    }
    z.avail_in = 0;
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}
}  // namespace

// Stored blocks inside the stretches, while the bytes in front are not known yet and after:
// their bytes are copied as they are, and the member's bytes are still zlib's input.
TEST(GzipStretches, StoredBlocksInsideStretchesKeepTheirBytes) {
    for (const std::string& input : {records(600000, 13), text(400000, 14)}) {
        const std::string member = with_stored_blocks(input, 30000, 3000);
        std::vector<uint8_t> by_zlib(input.size());
        ASSERT_TRUE(zlib_gunzip(member, by_zlib.data(), by_zlib.size()));
        ASSERT_TRUE(std::memcmp(by_zlib.data(), input.data(), input.size()) == 0) << "zlib's own reading";
        for (size_t stride : {size_t(9000), size_t(25000)}) {
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, stride " << stride);
            const Unpacked got = unpack(member, stride, 0);
            ASSERT_EQ(got.step, 1) << wide_to_utf8(got.error);
            EXPECT_TRUE(got.bytes == input) << got.bytes.size() << " bytes of " << input.size();
            EXPECT_GT(got.joined, 0u);
        }
    }
}

// A stretch starts at the first block the member's own decoding stands before at its range's
// start or past it, wherever in a byte that block starts.
TEST(GzipStretches, AStretchStartsAtTheFirstBlockInItsRange) {
    std::set<uint64_t> bits_seen;
    for (const std::string& input : {records(900000, 17), text(600000, 18)}) {
        const std::string member = zlib_gzip(input, 6);
        GzipPieces pieces(reinterpret_cast<const uint8_t*>(member.data()), member.size());
        ASSERT_TRUE(pieces.start(nullptr));
        const size_t bytes = pieces.deflate_bytes();
        std::vector<uint8_t> room(size_t(1) << 20);
        size_t checked = 0;
        for (uint64_t from = 8 * 3001; from + 8 * 20000 < 8 * uint64_t(bytes); from += 8 * 7001 + 3) {
            size_t begin = 0, end = 0;
            int step = 0;
            for (int calls = 0; calls < 100000; ++calls) {
                step = pieces.next(room.data(), room.size(), from, begin, end, nullptr);
                if (step != 0) break;
            }
            if (step == 1) break;  // the final block holds the rest
            ASSERT_EQ(step, 2);
            const uint64_t block = pieces.bit_position();
            ASSERT_GE(block, from);
            if (block >= 8 * uint64_t(bytes) - 8 * 20000) break;
            SCOPED_TRACE(testing::Message() << input.size() << " bytes, from bit " << from << ", block at " << block);
            DeflateStretch stretch;
            ASSERT_TRUE(stretch.decode(pieces.deflate_data(), bytes, from, block + 8 * 20000, size_t(64) << 20));
            EXPECT_EQ(stretch.start_bit(), block);
            bits_seen.insert(block % 8);
            ++checked;
        }
        EXPECT_GE(checked, 8u);
    }
    EXPECT_GE(bits_seen.size(), 4u) << "blocks at several places in a byte";
}
