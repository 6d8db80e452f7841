// Music samples for the PCM side stream: .ads bodies into interleaved 16-bit samples, WAV data
// into floats, and the head of the 16-bit WAV files that converted .ads music is written into.
#include <algorithm>
#include <cstring>

#include "engine/sound/bgm_files.h"
#include "engine/sound/spu2.h"

namespace spu2 {
namespace {

// Stores the value little-endian, lowest byte first, whatever the host's byte order: 0x01020304
// becomes 04 03 02 01.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Byte by byte: a ranged insert into a growing vector draws a false overflow warning from GCC 12.
void put_bytes(std::vector<uint8_t>& out, const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) out.push_back(uint8_t(bytes[i]));
}
void put_id(std::vector<uint8_t>& out, const char* id) { put_bytes(out, id, 4); }

// The size field counts the text and its zero byte but not the padding: "abc" has size 4 and needs
// no pad, while "ab" has size 3 and gets one more byte to end evenly.
void put_info_text(std::vector<uint8_t>& out, const char* id, const std::string& text) {
    put_id(out, id);
    put32(out, uint32_t(text.size() + 1));
    put_bytes(out, text.data(), text.size());
    out.push_back(0);
    if (text.size() % 2 == 0) out.push_back(0);  // the subchunk ends on an even offset
}

}  // namespace

// Appends to out and carries each channel's ADPCM history in the caller's array, so a stream can
// be decoded in pieces as long as the same history is passed on and each piece starts at a block
// boundary.
void ads_decode_to_pcm16(const AdsHeader& head, const uint8_t* body, uint32_t bytes, int32_t history[2][2],
                         std::vector<int16_t>& out) {
    const uint32_t channels = head.channels;
    if ((channels != 1 && channels != 2) || head.interleave == 0 || !body) return;
    // In 64 bits: a damaged head's interleave times two channels must not wrap to a small block.
    const uint64_t block = uint64_t(head.interleave) * channels;
    for (uint64_t start = 0; start < bytes; start += block) {
        // Every block but the last holds one full interleave per channel. The last one may be
        // short, and what is left is split evenly, so the second channel's run starts at share and
        // not at head.interleave.
        const uint32_t share = uint32_t(std::min<uint64_t>(bytes - start, block) / channels);
        const bool pcm = head.format == kAdsFormatPcm16;
        // PCM takes 2 bytes a sample, ADPCM turns 16 bytes into 28 samples. A 512-byte share gives
        // 256 PCM frames or 32 * 28 = 896 ADPCM frames; bytes short of a whole unit are dropped.
        const uint32_t frames = pcm ? share / 2 : share / 16 * 28;
        const size_t first = out.size();
        out.resize(first + size_t(frames) * channels, 0);
        for (uint32_t k = 0; k < channels; ++k) {
            const uint8_t* run = body + start + k * share;
            if (pcm) {
                for (uint32_t i = 0; i < frames; ++i) {
                    out[first + k + channels * i] = int16_t(uint16_t(run[2 * i] | run[2 * i + 1] << 8));
                }
                continue;
            }
            for (uint32_t j = 0; j < share / 16; ++j) {
                int16_t samples[kBlockSamples];
                // Each block depends on the samples before it, so a channel's blocks must be
                // decoded in order and with that channel's own history.
                adpcm_decode_block(run + 16 * j, samples, history[k]);
                for (uint32_t i = 0; i < kBlockSamples; ++i) {
                    out[first + k + channels * (kBlockSamples * j + i)] = samples[i];
                }
            }
        }
    }
}

float wav_sample_to_float(const BgmFileInfo& info, const uint8_t* p) {
    if (info.float_samples) {
        // The samples are copied out because p need not be aligned for a float or a double.
        if (info.bits == 64) {
            double d;
            std::memcpy(&d, p, 8);
            return float(d);
        }
        float f;
        std::memcpy(&f, p, 4);
        return f;
    }
    switch (info.bits) {
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128, unlike the wider ones: 0 becomes
        // -1.0 and 128 becomes 0.0.
        return float(int(p[0]) - 128) * (1.0f / 128.0f);
    case 16:
        return float(int16_t(uint16_t(p[0] | p[1] << 8))) * (1.0f / 32768.0f);
    case 24: {
        int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
        // Extends the sign of bit 23 by hand: 0xFFFFFF is 16777215, less 16777216 gives -1.
        if (v & 0x800000) v -= 0x1000000;
        return float(v) * (1.0f / 8388608.0f);
    }
    case 32: {
        const int32_t v = int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        return float(v) * (1.0f / 2147483648.0f);
    }
    default:
        return 0.0f;
    }
}

// Appends one float a frame for mono and two for anything wider, so the caller must size its
// output by that and not by info.channels.
void wav_samples_to_float(const BgmFileInfo& info, const uint8_t* frames, uint32_t count, std::vector<float>& out) {
    const uint32_t size = info.bits / 8;
    // A record the WAV reader did not accept cannot walk past its frames.
    if (!frames || info.channels == 0 || size == 0 || info.frame_bytes < info.channels * size) return;
    for (uint32_t f = 0; f < count; ++f) {
        const uint8_t* p = frames + size_t(f) * info.frame_bytes;
        if (info.channels == 1) {
            out.push_back(wav_sample_to_float(info, p));
        } else if (info.channels == 2) {
            out.push_back(wav_sample_to_float(info, p));
            out.push_back(wav_sample_to_float(info, p + size));
        } else {
            // From three channels on, the third is mixed into both sides at about -3 dB and later
            // ones are ignored. The factor 0.6 holds the sum near full scale: 1.7071 * 0.6 is
            // about 1.02.
            const float s0 = wav_sample_to_float(info, p), s1 = wav_sample_to_float(info, p + size);
            const float s2 = wav_sample_to_float(info, p + 2 * size);
            out.push_back((s0 + 0.7071f * s2) * 0.6f);
            out.push_back((s1 + 0.7071f * s2) * 0.6f);
        }
    }
}

std::vector<uint8_t> wav_header_write(uint32_t rate, uint32_t channels, uint32_t frames, const std::string& title,
                                      const std::string& artist) {
    std::vector<uint8_t> list;
    if (!title.empty() || !artist.empty()) {
        put_id(list, "INFO");
        if (!title.empty()) put_info_text(list, "INAM", title);
        if (!artist.empty()) put_info_text(list, "IART", artist);
    }
    const uint64_t data = uint64_t(frames) * channels * 2;
    // 44 is the RIFF head (12), the fmt chunk (8 + 16) and the data chunk's head (8). The LIST
    // chunk adds its own 8-byte head.
    const uint64_t head = 44 + (list.empty() ? 0 : 8 + list.size());
    std::vector<uint8_t> out;
    put_id(out, "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 1000 stereo frames without texts give 44 +
    // 4000 - 8 = 4036. Sizes past 32 bits are capped instead of wrapping to a small number.
    put32(out, uint32_t(std::min<uint64_t>(head + data - 8, 0xFFFFFFFFu)));
    put_id(out, "WAVE");
    put_id(out, "fmt ");
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * channels * 2);
    put16(out, channels * 2);
    put16(out, 16);
    if (!list.empty()) {
        put_id(out, "LIST");
        put32(out, uint32_t(list.size()));
        for (const uint8_t b : list) out.push_back(b);
    }
    put_id(out, "data");
    put32(out, uint32_t(std::min<uint64_t>(data, 0xFFFFFFFFu)));
    return out;
}

}  // namespace spu2
