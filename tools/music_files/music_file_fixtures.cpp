/*
 * Puts together WAV and .ads files from small pieces that each return their own bytes. Format and
 * list bodies are wrapped by chunk(), and riff() joins finished chunks under one header, as
 * wav16() does for a plain file. The .ads side is separate: ads_interleave() makes a body and
 * ads() puts the two headers before it. Sizes and fields are written as given, without being
 * checked against each other.
 */
#include "tools/music_files/music_file_fixtures.h"

#include <algorithm>
#include <cstring>

namespace music_fixture {

// Keeps only the low 16 bits. Shifting the bytes out makes the result little-endian on any host.
void put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Byte by byte: a ranged insert into a growing vector draws a false overflow warning from GCC 12.
template <class It> static void append(Bytes& b, It first, It last) {
    for (; first != last; ++first) b.push_back(uint8_t(*first));
}

// Copies exactly four bytes and no terminator, so an id must have at least four characters.
static void put_id(Bytes& b, const char* id) { append(b, id, id + 4); }

// A given size changes only the size field; the body and its padding still follow the real length.
// The pad byte is not counted: a 5-byte body has size 5 and takes 14 bytes in all.
Bytes chunk(const char* id, const Bytes& body, int64_t size) {
    Bytes b;
    put_id(b, id);
    put32(b, size < 0 ? uint32_t(body.size()) : uint32_t(size));
    append(b, body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

// The byte rate is worked out from the block size, so a given align alters both fields. Stereo at
// 16 bits and 48000 Hz gives a block of 4 and 192000 bytes a second.
Bytes fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, int32_t align) {
    const uint32_t block = align < 0 ? channels * (bits / 8) : uint32_t(align);
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * block);
    put16(b, block);
    put16(b, bits);
    return b;
}

Bytes fmt_extensible(uint32_t subformat, uint32_t channels, uint32_t rate, uint32_t bits) {
    Bytes b = fmt_body(0xFFFE, channels, rate, bits);
    // Counts what follows it: 2 + 2 + 4 + 2 + 14 = 22 bytes.
    put16(b, 22);    // extension size
    put16(b, bits);  // valid bits
    put32(b, 3);     // channel mask
    put16(b, subformat);
    const uint8_t guid_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    append(b, guid_tail, guid_tail + 14);
    return b;
}

Bytes info_list(const std::vector<std::pair<std::string, std::string>>& texts) {
    Bytes b;
    put_id(b, "INFO");
    for (const auto& [id, text] : texts) {
        put_id(b, id.c_str());
        // The size includes the zero byte but not the padding: "ab" has size 3 and takes 4 bytes.
        put32(b, uint32_t(text.size() + 1));
        append(b, text.begin(), text.end());
        b.push_back(0);
        if ((text.size() + 1) % 2) b.push_back(0);
    }
    return b;
}

Bytes riff(const std::vector<Bytes>& chunks) {
    Bytes body;
    put_id(body, "WAVE");
    for (const auto& c : chunks) append(body, c.begin(), c.end());
    Bytes b;
    put_id(b, "RIFF");
    put32(b, uint32_t(body.size()));
    append(b, body.begin(), body.end());
    return b;
}

Bytes wav16(uint32_t rate, uint32_t channels, const std::vector<int16_t>& samples) {
    Bytes data;
    for (int16_t s : samples) put16(data, uint16_t(s));
    return riff({chunk("fmt ", fmt_body(1, channels, rate, 16)), chunk("data", data)});
}

Bytes ads(const AdsFields& f, const Bytes& body) {
    Bytes b;
    put_id(b, f.head_id);
    put32(b, f.head_size);
    put32(b, f.format);
    put32(b, f.rate);
    put32(b, f.channels);
    put32(b, f.interleave);
    put32(b, f.loop_start);
    put32(b, f.loop_end);
    put_id(b, f.body_id);
    // body_size is used only when body_size_given is set, which lets a case state a size of 0 for
    // a body that has bytes.
    put32(b, f.body_size_given ? f.body_size : uint32_t(body.size()));
    append(b, body.begin(), body.end());
    return b;
}

// The first channel sets the length, so the others must be at least as long, and interleave must
// not be 0 since it is the loop's step. The last block is cut short, not padded: 5 bytes a channel
// with interleave 2 give runs of 2, 2 and 1.
Bytes ads_interleave(const std::vector<Bytes>& channels, uint32_t interleave) {
    Bytes b;
    const size_t length = channels.empty() ? 0 : channels[0].size();
    for (size_t at = 0; at < length; at += interleave) {
        const size_t run = std::min<size_t>(interleave, length - at);
        for (const auto& c : channels) append(b, c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + run));
    }
    return b;
}

}  // namespace music_fixture
