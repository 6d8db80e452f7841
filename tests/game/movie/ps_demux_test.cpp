// The program-stream demultiplexer on hand-made streams: garbage, pack headers of both kinds,
// malformed packets, the program end code and the private stream's sub-stream header.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/movie/mpeg/ps_demux.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds program streams byte by byte and checks the packets the demultiplexer finds in them.
// appendStamp(), the pack functions and pes() make the pieces, operator+ joins them, and a Source
// serves the result through sourceRead and sourceRewind in chunks. demuxAll() sets up a ps_demux
// on that source and pulls packets until ps_demux_next returns false, appending a copy of each
// payload.
void appendStamp(Bytes& b, int prefix, int64_t t) {
    // The 33 bits go out as 3, 15 and 15, each group closed by a 1 bit: 90000 with prefix 3
    // becomes 31 00 05 BF 21 in hex.
    b.push_back(uint8_t((prefix << 4) | ((t >> 29) & 0x0E) | 1));
    b.push_back(uint8_t(t >> 22));
    b.push_back(uint8_t(((t >> 14) & 0xFE) | 1));
    b.push_back(uint8_t(t >> 7));
    b.push_back(uint8_t(((t << 1) & 0xFE) | 1));
}

// The low three bits of the fourteenth byte give the stuffing length, here 2, so the pack is 16
// bytes long.
Bytes mpeg2Pack() { return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8 | 2, 0xFF, 0xFF}; }
Bytes mpeg1Pack() { return {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0, 1}; }

// An MPEG-2 PES packet with an optional PTS.
Bytes pes(uint8_t id, const Bytes& payload, int64_t pts = -1) {
    Bytes header = {0x81, uint8_t(pts >= 0 ? 0x80 : 0), uint8_t(pts >= 0 ? 5 : 0)};
    if (pts >= 0) appendStamp(header, 2, pts);
    // Counts what follows the length field itself: 3 fixed bytes, 5 for a stamp if present, and
    // the payload. It has to fit 16 bits.
    const size_t length = header.size() + payload.size();
    Bytes b = {0, 0, 1, id, uint8_t(length >> 8), uint8_t(length)};
    b.insert(b.end(), header.begin(), header.end());
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

struct Source {
    Bytes bytes;
    size_t at = 0;
    // Seven bytes a read make start codes and headers straddle the reads.
    uint32_t chunk = 7;
};

uint32_t sourceRead(void* user, uint8_t* destination, uint32_t capacity) {
    auto* s = static_cast<Source*>(user);
    // Reaches 0 once the bytes are used up, which stands for the end of the stream.
    const size_t n = std::min<size_t>({capacity, s->chunk, s->bytes.size() - s->at});
    std::memcpy(destination, s->bytes.data() + s->at, n);
    s->at += n;
    return uint32_t(n);
}

bool sourceRewind(void* user) {
    static_cast<Source*>(user)->at = 0;
    return true;
}

std::vector<ps_packet> demuxAll(Source& s, std::vector<Bytes>* payloads) {
    ps_demux d;
    stream_buffer_init(&d, ps_source{&s, sourceRead, sourceRewind});
    std::vector<ps_packet> out;
    ps_packet p;
    while (ps_demux_next(&d, &p)) {
        out.push_back(p);
        // Copied before the next ps_demux_next, so the test does not rely on p.payload staying
        // valid.
        payloads->push_back(Bytes(p.payload, p.payload + p.payload_length));
    }
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PsDemux, GarbagePacksAndPacketsOfBothSystems) {
    Source s;
    const Bytes padding = {0, 0, 1, 0xBE, 0, 3, 0xFF, 0xFF, 0xFF};
    // MPEG-1 PES: stuffing, a buffer field, then PTS and DTS.
    Bytes mpeg1 = {0xFF, 0xFF, 0x40, 0x20};
    // Prefix 3 marks a PTS that a DTS follows; prefix 1 marks the DTS itself.
    appendStamp(mpeg1, 3, 90000);
    appendStamp(mpeg1, 1, 86400);
    mpeg1.push_back('m');
    const Bytes mpeg1Packet = Bytes{0, 0, 1, 0xC0, 0, uint8_t(mpeg1.size())} + mpeg1;
    s.bytes = Bytes{1, 2, 0, 0, 0, 7} + mpeg2Pack() + pes(0xE0, {'v', 'i', 'd'}, 0x1FFFFFFFFLL) + padding +
              mpeg1Pack() + mpeg1Packet + Bytes{0, 0, 1, 0xBB, 0, 2, 9, 9} + pes(0xBD, {0x80, 'a'});
    std::vector<Bytes> payloads;
    const std::vector<ps_packet> got = demuxAll(s, &payloads);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].stream_id, 0xE0);
    EXPECT_EQ(payloads[0], (Bytes{'v', 'i', 'd'}));
    EXPECT_EQ(got[0].pts, 0x1FFFFFFFFLL);
    EXPECT_EQ(got[0].dts, -1);
    EXPECT_EQ(got[0].offset, 6u + 16u);
    EXPECT_EQ(got[0].packet_length, 6u + 3u + 5u + 3u);
    EXPECT_EQ(got[1].stream_id, 0xC0);
    EXPECT_EQ(payloads[1], (Bytes{'m'}));
    EXPECT_EQ(got[1].pts, 90000);
    EXPECT_EQ(got[1].dts, 86400);
    EXPECT_EQ(got[2].stream_id, 0xBD);
    EXPECT_EQ(got[2].sub_stream_id, 0x80);
    EXPECT_EQ(payloads[2], (Bytes{0x80, 'a'}));
}

TEST(PsDemux, MalformedPacketsAreSkippedAndTheEndCodeEnds) {
    Source s;
    // Header data length 20 in a packet of 5 bytes after the length.
    const Bytes bad = {0, 0, 1, 0xE0, 0, 5, 0x81, 0x80, 20, 0, 0};
    // The packet after the end code 0xB9 is well formed, so its absence shows that the code ended
    // the stream.
    s.bytes = mpeg2Pack() + bad + pes(0xE0, {'o', 'k'}) + Bytes{0, 0, 1, 0xB9} + pes(0xE0, {'n', 'o'});
    std::vector<Bytes> payloads;
    const std::vector<ps_packet> got = demuxAll(s, &payloads);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(payloads[0], (Bytes{'o', 'k'}));
    // A stream that ends inside a packet ends there.
    Source cut;
    const Bytes whole = pes(0xE0, Bytes(100, 1));
    // The second packet is 6 + 3 + 100 = 109 bytes long and stops at 50.
    cut.bytes = pes(0xE0, {'a'}) + Bytes(whole.begin(), whole.begin() + 50);
    payloads.clear();
    EXPECT_EQ(demuxAll(cut, &payloads).size(), 1u);
}

TEST(PsDemux, SubStreamHeaderOfPrivateStreamFF) {
    // From four payload bytes on, the first four are taken off and returned as a big-endian
    // number; a shorter payload is kept whole with header 0.
    const struct {
        Bytes payload;
        Bytes kept;
        uint32_t header;
    } cases[] = {
        {{0xFF, 1, 2}, {0xFF, 1, 2}, 0},
        {{0xFF, 1, 2, 3}, {}, 0xFF010203u},
        {{0xFF, 1, 2, 3, 9}, {9}, 0xFF010203u},
    };
    for (const auto& c : cases) {
        Source s;
        s.bytes = pes(0xBD, c.payload);
        std::vector<Bytes> payloads;
        const std::vector<ps_packet> got = demuxAll(s, &payloads);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].sub_stream_id, 0xFF);
        EXPECT_EQ(payloads[0], c.kept);
        EXPECT_EQ(got[0].sub_stream_header, c.header);
    }
}

TEST(PsDemux, RewindStartsAgainAndTheLargestPacketFits) {
    Source s;
    s.chunk = 100000;
    // 3 header bytes and 65532 of payload give the length 65535, the most 16 bits hold. The 70000
    // zeros before it have to be passed over as garbage.
    s.bytes = Bytes(70000, 0) + pes(0xE0, Bytes(65535 - 3, 7));
    ps_demux d;
    stream_buffer_init(&d, ps_source{&s, sourceRead, sourceRewind});
    ps_packet p;
    ASSERT_TRUE(ps_demux_next(&d, &p));
    EXPECT_EQ(p.packet_length, 65541u);
    EXPECT_EQ(p.offset, 70000u);
    EXPECT_FALSE(ps_demux_next(&d, &p));
    ASSERT_TRUE(ps_demux_rewind(&d));
    ASSERT_TRUE(ps_demux_next(&d, &p));
    EXPECT_EQ(p.payload_length, 65532u);
}

}  // namespace
