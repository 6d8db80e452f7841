// MP3 heads: the ID3 tags, the first frame found as two heads in a row, and the length from a
// Xing, Info or VBRI header, the file size or a walk over the frames. Every read goes through a
// 64 KiB window over the read callback, so a run the window cannot hold counts as missing rather
// than read past.
#include <cstring>
#include <string>
#include <vector>

#include "engine/sound/bgm_files.h"

namespace spu2 {
namespace {

constexpr uint32_t kWindowBytes = 65536;
constexpr uint32_t kLargestTag = 16777215;
// Enough of the first frame for either length header: the furthest Xing or Info field used ends at
// byte 48, and the VBRI one at byte 54.
constexpr uint32_t kFirstFrameLook = 200;

// Keeps the last stretch read, so that stepping through a file byte by byte or frame by frame
// seldom calls the reader. A pointer from get() holds only until the next get(), which may refill
// the same buffer.
class Mp3Window {
public:
    Mp3Window(BgmReadFn read, void* context) : read_(read), context_(context), bytes_(kWindowBytes) {}
    // count bytes at offset, or null when they cannot be had.
    const uint8_t* get(uint64_t offset, uint32_t count) {
        if (count > kWindowBytes || offset > 0xFFFFFFFFu) return nullptr;
        // A refill starts exactly at the wanted offset, so any count up to the window's size fits
        // after it. The sums are 64-bit and cannot wrap near the 4 GiB limit.
        if (!valid_ || offset < start_ || offset + count > start_ + have_) {
            start_ = offset;
            const int n = read_(context_, uint32_t(offset), bytes_.data(), kWindowBytes);
            have_ = n > 0 ? uint32_t(n) : 0;
            if (have_ > kWindowBytes) have_ = kWindowBytes;
            valid_ = true;
        }
        // Still too short after the refill means that the file ended or the read failed; the two
        // are not told apart.
        if (offset + count > start_ + have_) return nullptr;
        return bytes_.data() + (offset - start_);
    }

private:
    BgmReadFn read_;
    void* context_;
    std::vector<uint8_t> bytes_;
    uint64_t start_ = 0;
    uint32_t have_ = 0;
    bool valid_ = false;
};

struct FrameHead {
    int version = 0;  // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
    int layer = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t length = 0;
    uint32_t samples = 0;
};

// Reads the four bytes of a frame head and works out the frame's size in bytes and samples. h is
// written only on success. Random data can pass as a head, so mp3_read_info wants a second one
// where the first frame ends.
bool parseHead(const uint8_t* b, FrameHead* h) {
    static const uint16_t kMpeg1[3][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const uint16_t kMpeg2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                           {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    static const uint32_t kRates[3] = {44100, 48000, 32000};
    if (b[0] != 0xFF || b[1] < 0xE0) return false;
    const int version_bits = (b[1] >> 3) & 3, layer_bits = (b[1] >> 1) & 3;
    // These two values are reserved in the MPEG audio head.
    if (version_bits == 1 || layer_bits == 0) return false;
    const int bitrate_index = b[2] >> 4, rate_index = (b[2] >> 2) & 3;
    // Index 0 is the free format, whose frame length cannot be computed from the head; 15 and rate
    // index 3 are not valid values.
    if (bitrate_index < 1 || bitrate_index > 14 || rate_index == 3) return false;
    FrameHead f;
    f.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    f.layer = 4 - layer_bits;
    f.rate = kRates[rate_index] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    const uint32_t bitrate =
        f.version == 1 ? kMpeg1[f.layer - 1][bitrate_index] : kMpeg2[f.layer == 1 ? 0 : 1][bitrate_index];
    const uint32_t padding = (b[2] >> 1) & 1;
    if (f.layer == 1) {
        f.samples = 384;
        f.length = (12 * bitrate * 1000 / f.rate + padding) * 4;
    } else {
        f.samples = f.layer == 3 && f.version != 1 ? 576 : 1152;
        // Multiplied before dividing to keep the precision. MPEG-1 layer III at 128 kbit/s and
        // 44100 Hz gives 144 * 128000 / 44100 = 417 bytes, and 418 with padding.
        f.length = f.samples / 8 * bitrate * 1000 / f.rate + padding;
    }
    f.channels = (b[3] >> 6) == 3 ? 1 : 2;
    if (f.length <= 3) return false;
    *h = f;
    return true;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// Seven bits a byte, the top one unused, as ID3 stores its sizes: 00 00 02 01 is 2 * 128 + 1 =
// 257.
uint32_t syncSafe(const uint8_t* p) {
    return uint32_t(p[0] & 0x7F) << 21 | uint32_t(p[1] & 0x7F) << 14 | uint32_t(p[2] & 0x7F) << 7 | (p[3] & 0x7F);
}

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// The titles hold one ISO 8859-1 byte per character, so anything above 0xFF becomes a question
// mark.
void putChar(std::string& out, uint32_t c) { out.push_back(c > 0xFF ? '?' : char(uint8_t(c))); }

// An ID3 text frame's body as one byte per character.
std::string id3Text(const uint8_t* p, size_t n) {
    std::string out;
    if (n == 0) return out;
    // The first byte names the encoding: 1 is UTF-16 with a byte-order mark, 2 is big-endian
    // UTF-16 without one, 3 is UTF-8, and anything else is taken byte by byte. Each branch stops
    // at the first zero character.
    const uint8_t encoding = p[0];
    ++p;
    --n;
    if (encoding == 1 || encoding == 2) {
        bool big = encoding == 2;
        if (encoding == 1) {
            if (n < 2) return out;
            // Any mark other than FE FF is read as little-endian, and the two bytes are skipped
            // either way.
            big = p[0] == 0xFE && p[1] == 0xFF;
            p += 2;
            n -= 2;
        }
        for (size_t i = 0; i + 1 < n; i += 2) {
            const uint32_t unit = big ? uint32_t(p[i]) << 8 | p[i + 1] : uint32_t(p[i + 1]) << 8 | p[i];
            if (unit == 0) break;
            if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
                i += 2;  // the pair stands for one character above U+FFFF
                putChar(out, 0x10000);
                continue;
            }
            putChar(out, unit);
        }
    } else if (encoding == 3) {
        size_t i = 0;
        while (i < n && p[i] != 0) {
            const uint8_t lead = p[i++];
            uint32_t c = lead;
            int more = 0;
            if (lead >= 0xF0) c = lead & 0x07, more = 3;
            else if (lead >= 0xE0) c = lead & 0x0F, more = 2;
            else if (lead >= 0xC0) c = lead & 0x1F, more = 1;
            // Each further byte adds six bits: C3 A9 gives 3 * 64 + 41 = 0xE9, which fits one
            // byte. A sequence cut off by the end of the frame stops there.
            for (; more > 0 && i < n; --more) c = c << 6 | (p[i++] & 0x3F);
            putChar(out, c);
        }
    } else {
        for (size_t i = 0; i < n && p[i] != 0; ++i) out.push_back(char(p[i]));
    }
    return trimmed(out);
}

// Walks the tag's frames and keeps the title and artist; a later frame of the same kind replaces
// an earlier one. Version 2 has three-letter names and 6-byte heads, later ones four letters and
// 10 bytes.
void readTags(const uint8_t* body, uint32_t size, int version, std::string* title, std::string* artist) {
    const uint32_t head = version == 2 ? 6 : 10;
    uint32_t at = 0;
    while (at + head <= size) {
        // A zero where a name should start is the padding that fills the rest of the tag.
        if (body[at] == 0) return;
        const uint8_t* h = body + at;
        uint32_t n = 0;
        // The size is three plain bytes in version 2, four plain bytes in version 3 and sync-safe
        // from version 4 on.
        if (version == 2) n = uint32_t(h[3]) << 16 | uint32_t(h[4]) << 8 | h[5];
        else n = version >= 4 ? syncSafe(h + 4) : be32(h + 4);
        // The loop condition keeps the subtraction from going below zero, and comparing this way a
        // huge n cannot wrap the sum.
        if (n > size - at - head) return;
        const std::string id(reinterpret_cast<const char*>(h), version == 2 ? 3 : 4);
        if (id == "TIT2" || id == "TT2") *title = id3Text(h + head, n);
        if (id == "TPE1" || id == "TP1") *artist = id3Text(h + head, n);
        at += head + n;
    }
}

// A fixed-width field of the old tag, ended by a zero or by its full width, with padding blanks
// removed.
std::string tagField(const uint8_t* p, size_t n) {
    size_t end = 0;
    while (end < n && p[end] != 0) ++end;
    return trimmed(std::string(reinterpret_cast<const char*>(p), end));
}

}  // namespace

bool mp3_read_info(BgmReadFn read, void* context, uint32_t file_size, BgmFileInfo* out, bool quick, bool estimate) {
    if (!read || !out) return false;
    Mp3Window window(read, context);
    std::string title, artist;
    uint64_t audio = 0;
    if (const uint8_t* id3 = window.get(0, 10); id3 && std::memcmp(id3, "ID3", 3) == 0) {
        const int version = id3[3];
        const bool footer = (id3[5] & 0x10) != 0;
        const uint32_t size = syncSafe(id3 + 6);
        // Ten bytes of head, the body and, when flagged, a ten-byte footer. This is set even if
        // the tag is not read, because the frame search must start behind it.
        audio = 10 + uint64_t(size) + (footer ? 10 : 0);
        if (!quick && size >= 1 && size <= kLargestTag) {
            if (const uint8_t* body = window.get(10, size)) {
                std::vector<uint8_t> copy(body, body + size);  // the window moves on
                readTags(copy.data(), size, version, &title, &artist);
            }
        }
    }
    FrameHead first;
    uint64_t first_at = 0;
    bool found = false;
    // Tries every byte of the first 64 KiB after the tag, as junk may come before the audio.
    // Running out of file ends the search with failure.
    for (uint64_t at = audio; at + 5 <= audio + kWindowBytes && !found; ++at) {
        const uint8_t* b = window.get(at, 4);
        if (!b) return false;
        FrameHead h;
        if (!parseHead(b, &h)) continue;
        const uint8_t* c = window.get(at + h.length, 4);
        FrameHead second;
        // The next head must agree in rate and layer, which rules out most chance matches. A file
        // holding a single frame is therefore not accepted.
        if (c && parseHead(c, &second) && second.rate == h.rate && second.layer == h.layer) {
            first = h;
            first_at = at;
            found = true;
        }
    }
    if (!found) return false;
    uint64_t samples = 0;
    const uint32_t look = first.length < kFirstFrameLook ? first.length : kFirstFrameLook;
    const uint8_t* frame = window.get(first_at, look);
    if (frame) {
        bool xing = false;
        if (first.layer == 3) {
            // The header sits behind the side information, whose size depends on version and
            // channels: in MPEG-1 stereo it starts at 4 + 32 = 36.
            const uint32_t side = first.version == 1 ? (first.channels == 1 ? 17 : 32) : (first.channels == 1 ? 9 : 17);
            const uint32_t at = 4 + side;
            if (first.length >= at + 12 && look >= at + 12 &&
                (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0)) {
                xing = true;
                // The lowest flag says that a frame count follows. Without it samples stays 0, and
                // the later ways of finding the length get their turn.
                if (be32(frame + at + 4) & 1) samples = uint64_t(be32(frame + at + 8)) * first.samples;
            }
        }
        if (!xing && first.length >= 54 && look >= 54 && std::memcmp(frame + 36, "VBRI", 4) == 0)
            samples = uint64_t(be32(frame + 50)) * first.samples;
    }
    // Takes every frame to be as long as the first, so it is exact only for a constant bit rate:
    // 4170000 bytes of 417-byte frames are 10000 frames or 11520000 samples.
    if (samples == 0 && estimate && file_size != kUnknownFileSize && file_size > first_at)
        samples = (file_size - first_at) / first.length * first.samples;
    if (samples == 0 && !quick) {
        // Adds up frames until something is not a head, such as a tag at the end. With an unknown
        // file size the failing read ends the walk instead.
        for (uint64_t at = first_at; at + 4 <= file_size;) {
            const uint8_t* b = window.get(at, 4);
            FrameHead h;
            if (!b || !parseHead(b, &h)) break;
            samples += h.samples;
            at += h.length;
        }
    }
    // The old tag fills the last 128 bytes and supplies only what the ID3 tag at the start left
    // empty. It needs the real file size to be found.
    if (!quick && (title.empty() || artist.empty()) && file_size != kUnknownFileSize && file_size > 127) {
        const uint8_t* tag = window.get(file_size - 128, 128);
        if (tag && std::memcmp(tag, "TAG", 3) == 0) {
            if (title.empty()) title = tagField(tag + 3, 30);
            if (artist.empty()) artist = tagField(tag + 33, 30);
        }
    }
    // A quick probe may succeed with a length of 0; a full one must have found it.
    if (samples == 0 && !quick) return false;
    // Built apart and copied as the last step, so a failed probe leaves out untouched.
    BgmFileInfo info;
    info.kind = kBgmMp3;
    info.rate = first.rate;
    info.channels = first.channels;
    info.frames = samples >= 0x100000000ull ? 0xFFFFFFFFu : uint32_t(samples);
    info.data_offset = 0;
    info.title = title;
    info.artist = artist;
    *out = info;
    return true;
}

}  // namespace spu2
