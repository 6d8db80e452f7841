#include "demo_movie.h"

#include <algorithm>
#include <cmath>

#include "music_files/music_file_fixtures.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace demo_disc {

extern const uint8_t kTitleVideo[];
extern const size_t kTitleVideoSize;

// The other files of the demo disc share one unit with this one in unity builds.
namespace title_movie {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;

void packHeader(std::vector<uint8_t>& out) {
    // MPEG-2 pack: SCR 0, mux rate 1, no stuffing.
    const uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0, 0, 3, 0xF8};
    out.insert(out.end(), pack, pack + 14);
}

void soundPacket(std::vector<uint8_t>& out, const uint8_t* data, uint32_t n) {
    const uint32_t length = 3 + 4 + n;
    const uint8_t head[13] = {0, 0, 1, 0xBD, uint8_t(length >> 8), uint8_t(length), 0x80, 0, 0, 0xFF, 0, 0, 0};
    out.insert(out.end(), head, head + 13);
    out.insert(out.end(), data, data + n);
}

// A rising chord of three bells over a soft pad, the length of the pictures.
std::vector<int16_t> chime(double seconds, int channel) {
    const size_t n = size_t(seconds * kRate);
    std::vector<int16_t> out(n);
    const double notes[3] = {261.63, 329.63, 392.0};
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        double v = 0.08 * std::sin(2 * kPi * 130.81 * t) * std::min(1.0, t * 2);
        for (int k = 0; k < 3; ++k) {
            const double at = t - 0.5 * k;
            if (at >= 0) v += 0.25 * std::exp(-at * 2.5) * std::sin(2 * kPi * notes[k] * (channel ? 1.002 : 1.0) * at);
        }
        out[i] = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 20000));
    }
    return out;
}

}  // namespace
}  // namespace title_movie

std::vector<uint8_t> mux_movie(const uint8_t* p, size_t size, const std::vector<uint8_t>& sound, uint32_t per_packet) {
    std::vector<uint8_t> out;
    size_t soundAt = 0;
    auto nextSound = [&] {
        const auto n = uint32_t(std::min<size_t>(per_packet, sound.size() - soundAt));
        title_movie::packHeader(out);
        title_movie::soundPacket(out, sound.data() + soundAt, n);
        soundAt += n;
    };
    size_t at = 0;
    while (at + 4 <= size) {
        if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) {
            ++at;
            continue;
        }
        const uint8_t id = p[at + 3];
        if (id == 0xB9) break;
        if (id == 0xBA) {
            // MPEG-2 pack: 14 bytes and its stuffing.
            if (at + 14 > size) break;
            at += 14 + (p[at + 13] & 7);
            continue;
        }
        if (id < 0xBB || at + 6 > size) {
            ++at;
            continue;
        }
        const size_t length = 6 + (size_t(p[at + 4]) << 8 | p[at + 5]);
        if (at + length > size) break;
        if (id >= 0xE0 && id <= 0xEF) {
            title_movie::packHeader(out);
            out.insert(out.end(), p + at, p + at + length);
            if (soundAt < sound.size()) nextSound();
        }
        at += length;
    }
    while (soundAt < sound.size()) nextSound();
    out.insert(out.end(), {0, 0, 1, 0xB9});
    return out;
}

void add_movies(DemoFiles& files) {
    if (kTitleVideoSize == 0) return;
    constexpr uint32_t interleave = 0x800;
    std::vector<music_fixture::Bytes> channels;
    for (int c = 0; c < 2; ++c) {
        const std::vector<int16_t> s = title_movie::chime(3.0, c);
        music_fixture::Bytes b = adpcm_encode(s.data(), s.size());
        b.resize((b.size() + interleave - 1) / interleave * interleave, 0);
        channels.push_back(std::move(b));
    }
    music_fixture::AdsFields head;
    head.rate = title_movie::kRate;
    head.channels = 2;
    head.interleave = interleave;
    const music_fixture::Bytes sound = music_fixture::ads(head, music_fixture::ads_interleave(channels, interleave));
    const std::string movie = as_string(mux_movie(kTitleVideo, kTitleVideoSize, sound, 2000));
    // The arcade's top page and car pages play the same pictures; its level, course and class
    // pages have none (the course and class pages show their stills).
    for (const char* name : {"stream/title_full.pss", "stream/arcade_menu_full.pss", "stream/menu_bg2.pss"})
        files.emplace_back(name, movie);
}

}  // namespace demo_disc
