/*
 * Builds test sound and movie files as byte vectors in memory. The .ads side writes a header of
 * little-endian words and lays samples out in per-channel runs. The program stream side runs an
 * existing stream through the demuxer, fed from memory by pssRead, and writes its video packets
 * out again behind fresh pack headers. One builder copies those packets whole and puts sound
 * between them, while the other rebuilds each from its payload and time stamp.
 */
#include "movie_files.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/movie/mpeg/ps_demux.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

void packHeader(std::vector<uint8_t>& out) {
    // MPEG-2 pack: SCR 0, mux rate 1, no stuffing.
    const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    out.insert(out.end(), pack, pack + 14);
}

void soundPacket(std::vector<uint8_t>& out, const uint8_t* data, uint32_t n) {
    // The length field counts what follows it: 3 bytes of flags and header length, the 4-byte
    // sub-stream header and the data. For n = 2000 it is 2007, written as 07 D7. It has 16 bits,
    // so n may be at most 65528.
    const uint32_t length = 3 + 4 + n;
    const uint8_t head[13] = {0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length), 0x80, 0, 0, 0xFF, 0, 0, 0};
    out.insert(out.end(), head, head + 13);
    out.insert(out.end(), data, data + n);
}

struct PssSource {
    const std::vector<uint8_t>* bytes;
    size_t at;
};

// Hands out the next bytes and moves the position on; once the vector is used up it returns 0.
// PssSource only points at the vector, which must outlive the demuxing.
uint32_t pssRead(void* user, uint8_t* destination, uint32_t capacity) {
    auto* m = static_cast<PssSource*>(user);
    const size_t n = std::min<size_t>(capacity, m->bytes->size() - m->at);
    std::copy_n(m->bytes->data() + m->at, n, destination);
    m->at += n;
    return uint32_t(n);
}

}  // namespace

std::vector<int16_t> ffmpeg_stereo_samples(const std::string& folder, double seconds) {
    // The name is appended directly, so folder must end with a separator.
    const std::string path = folder + "sound.s16";
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"aevalsrc=exprs=0.5*sin(2*PI*440*t)|"
                                "0.3*sin(2*PI*1000*t):s=48000:d=" +
                                std::to_string(seconds) + "\" -c:a pcm_s16le -f s16le " + path;
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream f(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    // Going through uint8_t keeps a negative char from spreading its sign into the high byte.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(uint16_t(uint8_t(bytes[2 * i]) | (uint8_t(bytes[2 * i + 1]) << 8)));
    return out;
}

std::vector<uint8_t> ads_head(uint32_t format, uint32_t rate, uint32_t channels, uint32_t interleave, uint32_t size) {
    std::vector<uint8_t> out;
    putTag(out, "SShd");
    // The six words after this one take 24 bytes, so the whole head is 40 bytes long.
    put32(out, 24);
    put32(out, format);
    put32(out, rate);
    put32(out, channels);
    put32(out, interleave);
    put32(out, 0xFFFFFFFFu);
    put32(out, 0xFFFFFFFFu);
    putTag(out, "SSbd");
    put32(out, size);
    return out;
}

std::vector<uint8_t> ads_pcm(const std::vector<int16_t>& interleaved, uint32_t channels, uint32_t interleave,
                             int64_t head_size) {
    const uint32_t half = interleave / 2;
    const size_t frames = interleaved.size() / channels;
    // Rounds up, and the last group is filled with zero samples. With 5 frames and an interleave
    // of 8, half is 4 and there are 2 groups; the second holds one real sample and three zeros per
    // channel. The interleave must be at least 2 and channels at least 1, as both are divisors.
    const size_t groups = (frames + half - 1) / half;
    std::vector<uint8_t> body;
    for (size_t h = 0; h < groups; ++h)
        for (uint32_t c = 0; c < channels; ++c)
            for (uint32_t k = 0; k < half; ++k) {
                const size_t frame = h * half + k;
                const int16_t v = frame < frames ? interleaved[frame * channels + c] : 0;
                body.push_back(uint8_t(v));
                body.push_back(uint8_t(uint16_t(v) >> 8));
            }
    std::vector<uint8_t> out =
        ads_head(1, 48000, channels, interleave, head_size >= 0 ? uint32_t(head_size) : uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> pss_with_sound(const std::vector<uint8_t>& video_stream, const std::vector<uint8_t>& sound,
                                    uint32_t per_packet) {
    PssSource m{&video_stream, 0};
    ps_demux demux;
    stream_buffer_init(&demux, ps_source{&m, pssRead, nullptr});
    std::vector<uint8_t> out;
    size_t at = 0;
    // Sends the next piece of sound, the last one possibly shorter. per_packet must be above 0, or
    // the position never advances and the closing loop does not end.
    auto nextSound = [&] {
        const uint32_t n = uint32_t(std::min<size_t>(per_packet, sound.size() - at));
        packHeader(out);
        soundPacket(out, sound.data() + at, n);
        at += n;
    };
    ps_packet p;
    while (ps_demux_next(&demux, &p)) {
        if (p.stream_id < 0xE0) continue;
        packHeader(out);
        // The packet is copied with its header, so its time stamps stay as they were.
        out.insert(out.end(), p.packet, p.packet + p.packet_length);
        if (at < sound.size()) nextSound();
    }
    while (at < sound.size()) nextSound();
    out.insert(out.end(), {0, 0, 1, 0xB9});
    return out;
}

std::vector<uint8_t> video_packet(const std::vector<uint8_t>& payload, int64_t pts) {
    // Zero is a valid time stamp; a negative value means none.
    const bool stamped = pts >= 0;
    const uint32_t length = uint32_t(payload.size()) + (stamped ? 8 : 3);
    std::vector<uint8_t> out = {0, 0, 1, 0xE0, uint8_t(length >> 8), uint8_t(length), 0x80,
                                uint8_t(stamped ? 0x80 : 0), uint8_t(stamped ? 5 : 0)};
    if (stamped) {
        // The 33 bits are split 3, 15 and 15, each part closed by a marker bit of 1. A pts of
        // 90000 gives 21 00 05 BF 21.
        out.push_back(uint8_t(0x21 | ((pts >> 29) & 0x0E)));
        out.push_back(uint8_t(pts >> 22));
        out.push_back(uint8_t(((pts >> 14) & 0xFE) | 1));
        out.push_back(uint8_t(pts >> 7));
        out.push_back(uint8_t(((pts << 1) & 0xFE) | 1));
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

std::vector<uint8_t> pss_with_end_code(const std::vector<uint8_t>& video_stream) {
    PssSource m{&video_stream, 0};
    ps_demux demux;
    stream_buffer_init(&demux, ps_source{&m, pssRead, nullptr});
    // Payloads are gathered first because the last one is known only when the demuxer ends. The
    // end code then joins that payload before its packet is built, so the packet's length counts
    // it.
    std::vector<std::pair<std::vector<uint8_t>, int64_t>> payloads;
    ps_packet p;
    while (ps_demux_next(&demux, &p))
        if (p.stream_id >= 0xE0) payloads.push_back({{p.payload, p.payload + p.payload_length}, p.pts});
    if (!payloads.empty()) payloads.back().first.insert(payloads.back().first.end(), {0, 0, 1, 0xB7});
    std::vector<uint8_t> out;
    for (const auto& [bytes, pts] : payloads) {
        packHeader(out);
        const std::vector<uint8_t> packet = video_packet(bytes, pts);
        out.insert(out.end(), packet.begin(), packet.end());
    }
    out.insert(out.end(), {0, 0, 1, 0xB9});
    return out;
}
