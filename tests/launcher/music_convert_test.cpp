// Disc music to WAV: the .wav files checked field by field and sample by sample against this
// file's own ADPCM decoder, tags from ads.inf, problems, stops and the list written from ads.inf.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/install/install_files.h"
#include "launcher/music/music.h"
#include "tools/adpcm/adpcm_encoder.h"
#include "tools/music_files/music_file_fixtures.h"

namespace mf = music_fixture;

namespace {

// The console's ADPCM, written out from its block layout: shift and filter in byte 0, 28
// nibbles from byte 2, low nibble first; prediction (s1 f0 + s2 f1 + 32) >> 6.
std::vector<int16_t> model_adpcm(const mf::Bytes& data, int32_t& s1, int32_t& s2) {
    static const int f[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
    std::vector<int16_t> out;
    for (size_t at = 0; at + 16 <= data.size(); at += 16) {
        const int shift = data[at] & 15, filter = data[at] >> 4;
        const int f0 = filter < 5 ? f[filter][0] : 0, f1 = filter < 5 ? f[filter][1] : 0;
        for (int i = 0; i < 28; ++i) {
            int nibble = (data[at + 2 + i / 2] >> (i % 2 ? 4 : 0)) & 15;
            if (nibble >= 8) nibble -= 16;
            int32_t s = (nibble * 4096) >> shift;
            s += (s1 * f0 + s2 * f1 + 32) >> 6;
            s = std::max(-32768, std::min(32767, s));
            out.push_back(int16_t(s));
            s2 = s1;
            s1 = s;
        }
    }
    return out;
}

uint32_t le32(const std::string& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t le16(const std::string& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

std::vector<int16_t> sine(size_t n, double step, double level) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < n; ++i) s.push_back(int16_t(level * std::sin(step * double(i))));
    return s;
}

std::string as_text(const mf::Bytes& b) { return std::string(b.begin(), b.end()); }

std::string ads_text(uint32_t format, uint32_t rate, uint32_t channels, uint32_t interleave, const mf::Bytes& body,
                     int64_t claimed = -1) {
    mf::AdsFields f;
    f.format = format;
    f.rate = rate;
    f.channels = channels;
    f.interleave = interleave;
    if (claimed >= 0) {
        f.body_size = uint32_t(claimed);
        f.body_size_given = true;
    }
    return as_text(mf::ads(f, body));
}

// An ads.inf holding the tracks of the list text (the game's table writer makes it).
std::string inf_of(const std::string& list_text) {
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(list_text, &list, nullptr);
    const std::vector<uint8_t> t = spu2::bgm_list_resolve(list, nullptr, nullptr);
    return std::string(t.begin(), t.end());
}

struct Listener : install::Listener {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    int cancel_at = -1;  // the cancel_requested call (from 0) that says stop
    int asked = 0;
    void status(const std::wstring&) override {}
    void progress(uint64_t done, uint64_t total) override { calls.emplace_back(done, total); }
    bool cancel_requested() override { return asked++ == cancel_at; }
};

struct Wav {
    uint32_t channels = 0, rate = 0, byte_rate = 0, align = 0;
    std::string list;  // the LIST chunk's body
    std::vector<int16_t> samples;
};

// Reads the file as the layout says, in order: fmt at 12, an optional LIST, then data.
Wav read_wav(const std::string& b) {
    Wav w;
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(b, 4), b.size() - 8);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1u);
    w.channels = le16(b, 22);
    w.rate = le32(b, 24);
    w.byte_rate = le32(b, 28);
    w.align = le16(b, 32);
    EXPECT_EQ(le16(b, 34), 16u);
    size_t at = 36;
    if (b.substr(at, 4) == "LIST") {
        w.list = b.substr(at + 8, le32(b, at + 4));
        at += 8 + w.list.size();
    }
    EXPECT_EQ(b.substr(at, 4), "data");
    const uint32_t size = le32(b, at + 4);
    EXPECT_EQ(at + 8 + size, b.size());
    w.samples.resize(size / 2);
    std::memcpy(w.samples.data(), b.data() + at + 8, w.samples.size() * 2);
    return w;
}

}  // namespace

TEST(MusicConvert, AdpcmAndPcmBecomeWavEqualToAnIndependentDecode) {
    TempFolder data("music_conv");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    // Stereo ADPCM: two sines, 10 blocks a channel, interleave 64 (4 blocks): the last block of
    // the body is short (2 blocks a channel).
    const std::vector<int16_t> l = sine(280, 0.07, 9000), r = sine(280, 0.19, 14000);
    const mf::Bytes left = adpcm_encode(l.data(), l.size()), right = adpcm_encode(r.data(), r.size());
    ASSERT_EQ(left.size(), 160u);
    write_text(data.at("bgm/Song.ads"), ads_text(16, 24000, 2, 64, mf::ads_interleave({left, right}, 64)));
    // Mono PCM whose head claims twice the body the file holds; an intro of "song.ads".
    mf::Bytes pcm;
    for (int i = 0; i < 50; ++i) mf::put16(pcm, uint16_t(int16_t(i * 311 - 7000)));
    write_text(data.at("bgm/i_song.ads"), ads_text(1, 22050, 1, 32, pcm, 200));
    // ads.inf names "SONG.ADS" (only the case of A to Z differs) with an even-length title.
    write_text(data.at("bgm/ads.inf"), inf_of("[group 2]\ntrack SONG.ADS\ntitle Four\nartist Odd\n"));

    Listener listener;
    std::wstring message;
    EXPECT_EQ(music::convert_disc_music(data.wide(), listener, message), music::convert_done);
    EXPECT_EQ(message, L"Music: 2 files converted to WAV, the list written as bgm\\ads.txt.");
    EXPECT_FALSE(exists(data.at("bgm/Song.ads")));
    EXPECT_FALSE(exists(data.at("bgm/i_song.ads")));

    const Wav song = read_wav(read_text(data.at("bgm/Song.wav")));
    EXPECT_EQ(song.channels, 2u);
    EXPECT_EQ(song.rate, 24000u);
    EXPECT_EQ(song.byte_rate, 96000u);
    EXPECT_EQ(song.align, 4u);
    // INAM "Four": size 5 with its zero, then a pad byte; IART "Odd": size 4, no pad.
    EXPECT_EQ(song.list, std::string("INFOINAM\x05\0\0\0Four\0\0IART\x04\0\0\0Odd\0", 4 + 8 + 6 + 8 + 4));
    int32_t h[2][2] = {};
    const std::vector<int16_t> ml = model_adpcm(left, h[0][0], h[0][1]), mr = model_adpcm(right, h[1][0], h[1][1]);
    ASSERT_EQ(song.samples.size(), 2 * ml.size());
    for (size_t i = 0; i < ml.size(); ++i) {
        ASSERT_EQ(song.samples[2 * i], ml[i]) << i;
        ASSERT_EQ(song.samples[2 * i + 1], mr[i]) << i;
    }

    const Wav intro = read_wav(read_text(data.at("bgm/i_song.wav")));
    EXPECT_EQ(intro.channels, 1u);
    EXPECT_EQ(intro.align, 2u);
    EXPECT_EQ(intro.byte_rate, 44100u);
    EXPECT_NE(intro.list.find("Four"), std::string::npos);
    ASSERT_EQ(intro.samples.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(intro.samples[size_t(i)], int16_t(i * 311 - 7000));

    // The list names the track as ads.inf does; the game finds its .wav through the other form.
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(read_text(data.at("bgm/ads.txt")), &list, nullptr);
    ASSERT_EQ(list.groups[2].size(), 1u);
    // As ads.inf names it, or (where names ignore case) as the .wav the writer's finder found.
    const std::string named = list.groups[2][0].file;
    EXPECT_TRUE(named == "SONG.ADS" || named == "SONG.wav") << named;
    EXPECT_FALSE(music::conversion_needed(data.wide()));
}

TEST(MusicConvert, ProblemsAreListedAndTheFilesLeft) {
    TempFolder data("music_bad");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    const mf::Bytes body(64, 0);
    write_text(data.at("bgm/a_short.ads"), "SShd");
    write_text(data.at("bgm/b_kind2.ads"), ads_text(2, 48000, 2, 16, body));
    std::string magic = ads_text(16, 48000, 2, 16, body);
    magic[0] = 'X';
    write_text(data.at("bgm/c_magic.ads"), magic);
    for (int i = 0; i < 8; ++i) write_text(data.at("bgm/d" + std::to_string(i) + ".ads"), "");
    write_text(data.at("bgm/e_good.ads"), ads_text(1, 8000, 1, 16, body));
    // An untagged track: its .wav has no LIST chunk.
    write_text(data.at("bgm/ads.txt"), "kept as it is");
    write_text(data.at("bgm/e_good.wav"), "old");  // replaced
    Listener listener;
    std::wstring message;
    EXPECT_EQ(music::convert_disc_music(data.wide(), listener, message), music::convert_with_problems);
    EXPECT_EQ(message, L"Music: 1 files converted to WAV. Not converted:\n  a_short.ads: not an .ads (left as it is)\n"
                       L"  b_kind2.ads: not an .ads (left as it is)\n  c_magic.ads: not an .ads (left as it is)\n"
                       L"  d0.ads: not an .ads (left as it is)\n  d1.ads: not an .ads (left as it is)\n"
                       L"  d2.ads: not an .ads (left as it is)\n  d3.ads: not an .ads (left as it is)\n"
                       L"  d4.ads: not an .ads (left as it is)\n  (3 more)");
    EXPECT_EQ(read_text(data.at("bgm/a_short.ads")), "SShd");
    EXPECT_EQ(read_text(data.at("bgm/b_kind2.ads")).size(), 40u + 64u);
    EXPECT_EQ(read_text(data.at("bgm/ads.txt")), "kept as it is");
    const Wav good = read_wav(read_text(data.at("bgm/e_good.wav")));
    EXPECT_TRUE(good.list.empty());
    EXPECT_EQ(good.samples.size(), 32u);
    EXPECT_FALSE(exists(data.at("bgm/e_good.wav.part")));
    // Progress: 0 of the total first, then after every file.
    ASSERT_EQ(listener.calls.size(), 13u);
    EXPECT_EQ(listener.calls.front().first, 0u);
    EXPECT_EQ(listener.calls.back().first, listener.calls.back().second);
    // What is left is not an .ads the conversion takes: nothing more to do.
    EXPECT_FALSE(music::conversion_needed(data.wide()));
}

TEST(MusicConvert, AStopKeepsWhatIsConvertedAndTheNextRunGoesOn) {
    TempFolder data("music_stop");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    const mf::Bytes body(32, 1);
    for (const char* name : {"a.ads", "b.ads", "c.ads", "d.ads"}) write_text(data.at(std::string("bgm/") + name), ads_text(1, 8000, 2, 16, body));
    write_text(data.at("bgm/ads.inf"), inf_of("[group 2]\ntrack a.ads\n"));
    Listener listener;
    listener.cancel_at = 2;
    std::wstring message;
    EXPECT_EQ(music::convert_disc_music(data.wide(), listener, message), music::convert_stopped);
    EXPECT_EQ(message, L"The music conversion was stopped (2 files converted); it carries on with the rest the next time.");
    EXPECT_TRUE(exists(data.at("bgm/b.wav")));
    EXPECT_FALSE(exists(data.at("bgm/b.ads")));
    EXPECT_TRUE(exists(data.at("bgm/c.ads")));
    EXPECT_FALSE(exists(data.at("bgm/ads.txt")));
    EXPECT_TRUE(music::conversion_needed(data.wide()));
    Listener again;
    EXPECT_EQ(music::convert_disc_music(data.wide(), again, message), music::convert_done);
    EXPECT_EQ(message, L"Music: 2 files converted to WAV, the list written as bgm\\ads.txt.");
    EXPECT_TRUE(exists(data.at("bgm/d.wav")));
    EXPECT_FALSE(music::conversion_needed(data.wide()));
}

TEST(MusicConvert, AnEmptyFolderAndADamagedAdsInf) {
    TempFolder data("music_empty");
    ASSERT_TRUE(create_folders(data.wide_at("bgm")));
    Listener listener;
    std::wstring message;
    EXPECT_EQ(music::convert_disc_music(data.wide(), listener, message), music::convert_done);
    EXPECT_EQ(message, L"Music: 0 files converted to WAV.");
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0], std::make_pair(uint64_t(0), uint64_t(0)));
    write_text(data.at("bgm/ads.inf"), "damaged");
    EXPECT_TRUE(music::conversion_needed(data.wide()));
    EXPECT_EQ(music::convert_disc_music(data.wide(), listener, message), music::convert_with_problems);
    EXPECT_EQ(message, L"Music: 0 files converted to WAV. Not converted:\n  ads.inf: not an ads.inf (no \"MADS\" head) "
                       L"(no ads.txt written)");
    EXPECT_FALSE(exists(data.at("bgm/ads.txt")));
}

TEST(MusicConvert, SpaceForTheWavFiles) {
    EXPECT_EQ(music::wav_size_of_ads(0), 1048576u);
    EXPECT_EQ(music::wav_size_of_ads(3), 1048581u);
    EXPECT_EQ(music::wav_size_of_ads(1000), 1048576u + 2500u);
}
