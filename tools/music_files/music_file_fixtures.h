// Builds WAV and .ads files as bytes for tests, independently of the game's readers and writer:
// every field is set from the caller's numbers, so a case can give a field a damaged value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace music_fixture {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint32_t v);
void put32(Bytes& b, uint32_t v);
// A chunk: its 4-byte id, a size (the body's unless given), the body and a pad byte when odd.
Bytes chunk(const char* id, const Bytes& body, int64_t size = -1);
// A "fmt " body of 16 bytes, or 40 for WAVE_FORMAT_EXTENSIBLE with a subformat tag.
Bytes fmt_body(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits, int32_t align = -1);
Bytes fmt_extensible(uint32_t subformat, uint32_t channels, uint32_t rate, uint32_t bits);
// A LIST INFO body of subchunks (id, text); each text gets its zero byte and even padding.
Bytes info_list(const std::vector<std::pair<std::string, std::string>>& texts);
// "RIFF", the size of what follows, "WAVE", then the chunks in order.
Bytes riff(const std::vector<Bytes>& chunks);
// A plain PCM WAV of the given interleaved 16-bit samples.
Bytes wav16(uint32_t rate, uint32_t channels, const std::vector<int16_t>& samples);

struct AdsFields {
    uint32_t format = 16, rate = 48000, channels = 2, interleave = 0x800;
    uint32_t loop_start = 0xFFFFFFFF, loop_end = 0xFFFFFFFF;
    uint32_t body_size = 0;  // the body's when 0 and no override
    bool body_size_given = false;
    const char* head_id = "SShd";
    uint32_t head_size = 24;
    const char* body_id = "SSbd";
};
Bytes ads(const AdsFields& fields, const Bytes& body);
// An .ads body: blocks of interleave bytes per channel taken in turn from each channel's run.
Bytes ads_interleave(const std::vector<Bytes>& channels, uint32_t interleave);

}  // namespace music_fixture
