// Probing music files: WAV chunks walked with every size checked against the file, and the
// 40-byte .ads head of the console's streamed sound. Nothing is filled in until the whole file
// head has been accepted, so a damaged file is refused rather than half used.
#include "engine/sound/bgm_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace spu2 {
namespace {

// Built byte by byte, so neither the host's byte order nor the pointer's alignment matters.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A short read counts as a failure, so callers never use a partly filled buffer.
bool read_all(BgmReadFn read, void* context, uint32_t offset, void* buffer, uint32_t count) {
    return read(context, offset, buffer, count) == int(count);
}

// Frames in one channel's run of n bytes.
uint64_t frames_of_run(uint32_t format, uint32_t n) {
    // A run of 512 bytes is 256 frames of 16-bit PCM or 32 ADPCM blocks of 28, 896 frames. An
    // incomplete block at the end adds none.
    return format == kAdsFormatPcm16 ? n / 2 : uint64_t(n / 16) * 28;
}

// The text of an INFO subchunk, cut at its first zero byte.
std::string info_text(const uint8_t* text, uint32_t size) {
    const void* zero = std::memchr(text, 0, size);
    return std::string(reinterpret_cast<const char*>(text),
                       zero ? size_t(static_cast<const uint8_t*>(zero) - text) : size_t(size));
}

void read_info_list(const std::vector<uint8_t>& body, BgmFileInfo& info) {
    if (body.size() < 12 || std::memcmp(body.data(), "INFO", 4) != 0) return;
    size_t at = 4;
    // The subtraction is unsigned: it holds only while `at` is within the list, which the check at
    // the end of the loop ensures.
    while (body.size() - at >= 8) {
        const uint32_t size = le32(&body[at + 4]);
        if (size > body.size() - at - 8) return;  // the text would run past the list
        const std::string text = info_text(&body[at + 8], size);
        if (std::memcmp(&body[at], "INAM", 4) == 0) info.title = text;
        if (std::memcmp(&body[at], "IART", 4) == 0) info.artist = text;
        // Texts are padded to an even length: 5 bytes advance by 8 + 5 + 1 = 14. If the last pad
        // byte is absent, the walk ends and the tags already found are kept.
        at += 8 + size_t(size) + (size & 1);
        if (at > body.size()) return;
    }
}

// Format 1 is integer PCM and 3 is IEEE floating point.
bool fmt_accepted(uint32_t format, uint32_t bits) {
    if (format == 1) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (format == 3) return bits == 32 || bits == 64;
    return false;
}

}  // namespace

bool ads_header_read(const uint8_t* bytes, uint32_t count, AdsHeader* out) {
    if (!bytes || count < kAdsHeadBytes) return false;
    if (std::memcmp(bytes, "SShd", 4) != 0 || std::memcmp(bytes + 32, "SSbd", 4) != 0) return false;
    // The first chunk's size covers the six words from byte 8 to byte 31, just before "SSbd".
    if (le32(bytes + 4) != 24) return false;
    AdsHeader h;
    h.format = le32(bytes + 8);
    h.rate = le32(bytes + 12);
    h.channels = le32(bytes + 16);
    h.interleave = le32(bytes + 20);
    h.loop_start = le32(bytes + 24);
    h.loop_end = le32(bytes + 28);
    h.body_size = le32(bytes + 36);
    if (h.channels != 1 && h.channels != 2) return false;
    // A multiple of 16 keeps ADPCM blocks whole within each channel's run. The format itself is
    // not checked here but in audio_file_probe.
    if (h.interleave == 0 || h.interleave % 16 != 0) return false;
    if (h.rate == 0) return false;
    *out = h;
    return true;
}

// Counts whole rounds of the channels, then shares the remainder equally between them. Stereo
// ADPCM with an interleave of 512 and 2560 bytes: two rounds of 896 frames, then 256 bytes a
// channel for 448 more, 2240 in all.
uint32_t ads_frames_in_bytes(const AdsHeader& head, uint32_t bytes) {
    if (head.channels == 0 || head.interleave == 0) return 0;
    const uint64_t block = uint64_t(head.interleave) * head.channels;
    // ADPCM holds 28 frames in 16 bytes: a body near 4 GiB has more frames than 32 bits count.
    const uint64_t frames = (bytes / block) * frames_of_run(head.format, head.interleave) +
                            frames_of_run(head.format, uint32_t((bytes % block) / head.channels));
    return frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(frames);
}

bool wav_read_info(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out) {
    // The least size is 20 bytes: the 12-byte RIFF head and one 8-byte chunk head.
    if (!read || file_size <= 19) return false;
    uint8_t riff[12];
    if (!read_all(read, context, 0, riff, 12)) return false;
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;
    // Starts from the caller's values, so *out must be initialised; it is written only on success.
    BgmFileInfo info = *out;
    bool have_fmt = false, have_data = false;
    uint64_t offset = 12;
    // Chunks are accepted in any order, and unknown ones are stepped over. Running out of file
    // merely ends the walk; whether both needed chunks were seen is decided after it.
    for (;;) {
        uint8_t head[8];
        if (!read_all(read, context, uint32_t(offset), head, 8)) break;
        const uint32_t size = le32(head + 4);
        const uint64_t body = offset + 8;
        if (body > 0xFFFFFFFFu) break;
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 16) {
            uint8_t fmt[40];
            const uint32_t want = std::min<uint32_t>(size, 40);
            if (!read_all(read, context, uint32_t(body), fmt, want)) return false;
            uint32_t format = le16(fmt);
            // 0xFFFE is the extensible format, whose real format code lies at bytes 24 and 25; the
            // size test makes sure both were read.
            if (format == 0xFFFE && want > 25) format = le16(fmt + 24);  // the subformat's first two bytes
            const uint32_t channels = le16(fmt + 2), rate = le32(fmt + 4), align = le16(fmt + 12), bits = le16(fmt + 14);
            // Requiring align to equal the computed frame size (stereo 16-bit: 4) also rules out a
            // zero frame_bytes, by which the sizes are divided after the loop.
            if (!fmt_accepted(format, bits) || channels < 1 || channels > 8 || rate == 0 ||
                channels * (bits / 8) != align) {
                return false;
            }
            info.channels = channels;
            info.rate = rate;
            info.bits = bits;
            info.frame_bytes = align;
            info.float_samples = format == 3;
            have_fmt = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            info.data_offset = uint32_t(body);
            // The declared size is cut to what the file holds: 0xFFFFFFFF with the body at 44 of a
            // 1,000,044-byte file becomes 1,000,000.
            info.data_size = body > file_size ? 0 : std::min<uint32_t>(uint32_t(file_size - body), size);
            have_data = true;
        } else if (std::memcmp(head, "LIST", 4) == 0 && size >= 4 && size <= 65536) {
            // The 65536 limit bounds this allocation. A list that cannot be read costs only the
            // tags, not the file.
            std::vector<uint8_t> list(size);
            if (read_all(read, context, uint32_t(body), list.data(), size)) read_info_list(list, info);
        }
        // The sum is 64-bit, so a huge chunk size ends the walk instead of wrapping back to an
        // earlier offset.
        const uint64_t next = body + size + (size & 1);
        if (next > 0xFFFFFFFFu) break;
        offset = next;
        if (offset > file_size || file_size - offset < 8) break;
    }
    if (!have_fmt || !have_data) return false;
    // Done after the walk because "data" may come before "fmt ". A partial last frame is dropped:
    // 1003 bytes of 4-byte frames become 1000, or 250 frames.
    info.data_size -= info.data_size % info.frame_bytes;
    info.kind = kBgmWav;
    info.frames = info.data_size / info.frame_bytes;
    *out = info;
    return true;
}

bool audio_file_probe(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out, bool quick,
                      bool estimate) {
    if (!read || !out) return false;
    BgmFileInfo info;
    // WAV and ADS are tried first, as their signatures settle the matter at once; MP3 comes last
    // and is the only one to use quick and estimate.
    if (wav_read_info(read, context, file_size, &info)) {
        *out = info;
        return true;
    }
    uint8_t head[kAdsHeadBytes];
    AdsHeader ads;
    if (read(context, 0, head, kAdsHeadBytes) == int(kAdsHeadBytes) && ads_header_read(head, kAdsHeadBytes, &ads) &&
        (ads.format == kAdsFormatPcm16 || ads.format == kAdsFormatAdpcm)) {
        info = BgmFileInfo();
        info.kind = kBgmAds;
        info.rate = ads.rate;
        info.channels = ads.channels;
        info.data_offset = kAdsHeadBytes;
        info.data_size = ads.body_size;
        if (file_size > kAdsHeadBytes && file_size - kAdsHeadBytes < info.data_size) {
            info.data_size = file_size - kAdsHeadBytes;
        }
        // Counted from the size after the cut, so a truncated file reports the length it really
        // has; info.ads still holds the body size its head gave.
        info.frames = ads_frames_in_bytes(ads, info.data_size);
        info.ads = ads;
        *out = info;
        return true;
    }
    if (mp3_read_info(read, context, file_size, &info, quick, estimate)) {
        *out = info;
        return true;
    }
    return false;
}

std::string audio_file_describe(const BgmFileInfo& info) {
    // A rate of 0 gives 0 seconds instead of a division by zero. 8,000,000 frames at 44100 Hz are
    // 181 whole seconds: "3:01, 44.1 kHz stereo 16-bit WAV".
    const uint32_t seconds = info.rate ? info.frames / info.rate : 0;
    const char* layout = info.channels == 1 ? "mono" : info.channels == 2 ? "stereo" : "multichannel";
    char bits[16] = "";
    if (info.kind == kBgmWav) std::snprintf(bits, sizeof bits, " %u-bit%s", info.bits, info.float_samples ? " float" : "");
    const char* kind = info.kind == kBgmWav ? "WAV" : info.kind == kBgmMp3 ? "MP3" : "ADS";
    char text[96];
    std::snprintf(text, sizeof text, "%u:%02u, %.1f kHz %s%s %s", seconds / 60, seconds % 60, info.rate / 1000.0,
                  layout, bits, kind);
    return text;
}

}  // namespace spu2
