// Music file heads: WAV chunk walks with damaged and unusual fields, .ads heads, the frame
// counts and the log line, sample conversion and the WAV head written for converted music.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "engine/sound/bgm_files.h"
#include "engine/sound/spu2.h"
#include "tools/adpcm/adpcm_encoder.h"
#include "tools/music_files/music_file_fixtures.h"

using namespace spu2;
namespace mf = music_fixture;

namespace {

// Serves a byte vector through the read callback the probe takes, with the struct itself as the
// context. It answers like a file at its end: a read starting past the end gives 0, one that
// crosses the end gives the bytes that are there.
struct BgmMemoryFile {
    mf::Bytes bytes;
    // Static, so that it can be passed as a plain function pointer; the file it reads comes in
    // through the context and must outlive the probe call.
    static int read(void* context, uint32_t offset, void* buffer, uint32_t count) {
        const auto* f = static_cast<const BgmMemoryFile*>(context);
        // Tested before the subtraction below, which would otherwise wrap for an offset past the
        // end and let memcpy read outside the vector.
        if (offset >= f->bytes.size()) return 0;
        const uint32_t n = std::min<uint32_t>(count, uint32_t(f->bytes.size() - offset));
        std::memcpy(buffer, f->bytes.data() + offset, n);
        return int(n);
    }
};

// Probes a file held in memory. With size_known false the probe is told kUnknownFileSize, so the
// file's end shows itself through short reads alone. The two closing flags are the quick and
// estimate switches that bgm_mp3_probe below lets its callers choose.
bool bgm_probe_bytes(const mf::Bytes& bytes, BgmFileInfo* info, bool size_known = true) {
    BgmMemoryFile file{bytes};
    return audio_file_probe(BgmMemoryFile::read, &file, size_known ? uint32_t(bytes.size()) : kUnknownFileSize, info,
                            false, false);
}

mf::Bytes bgm_zeros(size_t n) { return mf::Bytes(n, 0); }

}  // namespace

// The offsets follow from the chunks in front of the samples: 12 bytes of RIFF head, 8 + 16 for
// fmt and 8 for the data chunk's own head give 44. An extensible fmt body of 40 bytes gives 68,
// and the skipped 14-byte fmt adds 8 + 14 for 66. An odd chunk of 3 bytes takes 8 + 3 + 1 with its
// pad byte, which gives 56.
TEST(BgmWavProbe, AcceptedHeadsGiveTheirFields) {
    const struct {
        const char* name;
        mf::Bytes file;
        // Sizes are checked after the cut to whole frames. The 24-bit stereo case claims 6000
        // bytes but has room for four frames of 6, so data_size is 24 and not the count of bytes
        // present.
        uint32_t rate, channels, bits, frame_bytes, data_offset, data_size, frames;
        bool is_float;
    } cases[] = {
        {"plain 16-bit stereo", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 2, 44100, 16)), mf::chunk("data", bgm_zeros(400))}),
         44100, 2, 16, 4, 44, 400, 100, false},
        {"data before fmt", mf::riff({mf::chunk("data", bgm_zeros(40)), mf::chunk("fmt ", mf::fmt_body(1, 1, 8000, 8))}),
         8000, 1, 8, 1, 20, 40, 40, false},
        {"data size past the file, cut to whole frames",
         mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 2, 48000, 24)), mf::chunk("data", bgm_zeros(27), 6000)}),
         48000, 2, 24, 6, 44, 24, 4, false},
        {"extensible float", mf::riff({mf::chunk("fmt ", mf::fmt_extensible(3, 2, 48000, 32)), mf::chunk("data", bgm_zeros(64))}),
         48000, 2, 32, 8, 68, 64, 8, true},
        {"64-bit float", mf::riff({mf::chunk("fmt ", mf::fmt_body(3, 1, 22050, 64)), mf::chunk("data", bgm_zeros(80))}),
         22050, 1, 64, 8, 44, 80, 10, true},
        {"eight channels", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 8, 48000, 16)), mf::chunk("data", bgm_zeros(32))}),
         48000, 8, 16, 16, 44, 32, 2, false},
        {"a short fmt skipped before the real one",
         mf::riff({mf::chunk("fmt ", bgm_zeros(14)), mf::chunk("fmt ", mf::fmt_body(1, 1, 32000, 16)), mf::chunk("data", bgm_zeros(10))}),
         32000, 1, 16, 2, 66, 10, 5, false},
        {"unknown odd chunk padded", mf::riff({mf::chunk("junk", bgm_zeros(3)), mf::chunk("fmt ", mf::fmt_body(1, 1, 11025, 16)), mf::chunk("data", bgm_zeros(6))}),
         11025, 1, 16, 2, 56, 6, 3, false},
    };
    for (const auto& c : cases) {
        // A fresh record for each case, so that a field the probe forgot to set can't pass with
        // the previous case's value.
        BgmFileInfo info;
        ASSERT_TRUE(bgm_probe_bytes(c.file, &info)) << c.name;
        EXPECT_EQ(info.kind, kBgmWav) << c.name;
        EXPECT_EQ(info.rate, c.rate) << c.name;
        EXPECT_EQ(info.channels, c.channels) << c.name;
        EXPECT_EQ(info.bits, c.bits) << c.name;
        EXPECT_EQ(info.frame_bytes, c.frame_bytes) << c.name;
        EXPECT_EQ(info.data_offset, c.data_offset) << c.name;
        EXPECT_EQ(info.data_size, c.data_size) << c.name;
        EXPECT_EQ(info.frames, c.frames) << c.name;
        EXPECT_EQ(info.float_samples, c.is_float) << c.name;
    }
}

// A refused file must leave the caller's record as it was, so a probe may fill it in only once the
// whole head has been accepted. The cases differ from a playable file in one respect each, so a
// refusal points at one check.
TEST(BgmWavProbe, DamagedOrUnplayableHeadsAreRefusedAndLeaveTheRecord) {
    const mf::Bytes data = mf::chunk("data", bgm_zeros(16));
    mf::Bytes not_wave = mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 1, 8000, 16)), data});
    // Bytes 8 to 11 hold the form type, after "RIFF" and the size. The chunks behind it stay
    // valid, so the form type is what gets this file refused.
    std::memcpy(&not_wave[8], "AVI ", 4);
    // This file has no data chunk, so that the cut falls inside the fmt body: 36 bytes less 6
    // leave 10 of the 16 bytes the chunk declares.
    mf::Bytes cut_fmt = mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 1, 8000, 16))});
    cut_fmt.resize(cut_fmt.size() - 6);  // the fmt body ends with the file
    // A RIFF head and one empty chunk are 12 + 8 = 20 bytes; 19 is one byte short of that.
    mf::Bytes nineteen = mf::riff({mf::chunk("data", {})});
    nineteen.resize(19);
    // Where fmt_body gets a fifth argument it is the block align. The "no channels" case passes 0,
    // which agrees with 0 channels of 2 bytes, so the block align test can't be what refuses it;
    // the case with 6 breaks just that rule, as 2 channels of 2 bytes need 4.
    const struct {
        const char* name;
        mf::Bytes file;
    } cases[] = {
        {"nine channels", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 9, 48000, 16)), data})},
        {"rate 0", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 2, 0, 16)), data})},
        {"no channels", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 0, 48000, 16, 0)), data})},
        {"block align not channels x bytes", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 2, 48000, 16, 6)), data})},
        {"12-bit PCM", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 1, 48000, 12, 2)), data})},
        {"24-bit float", mf::riff({mf::chunk("fmt ", mf::fmt_extensible(3, 2, 48000, 24)), data})},
        {"ADPCM tag", mf::riff({mf::chunk("fmt ", mf::fmt_body(2, 1, 48000, 16)), data})},
        {"no data chunk", mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 1, 48000, 16)), mf::chunk("junk", bgm_zeros(8))})},
        {"no fmt chunk", mf::riff({data, mf::chunk("junk", bgm_zeros(8))})},
        {"only a short fmt", mf::riff({mf::chunk("fmt ", bgm_zeros(14)), data})},
        {"not WAVE", not_wave},
        {"fmt body past the end", cut_fmt},
        {"19 bytes", nineteen},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        // Marks that no case's file contains; finding them again afterwards shows that the failed
        // probe wrote neither a number nor a text.
        info.rate = 1234;
        info.title = "kept";
        EXPECT_FALSE(bgm_probe_bytes(c.file, &info)) << c.name;
        EXPECT_EQ(info.rate, 1234u) << c.name;
        EXPECT_EQ(info.title, "kept") << c.name;
    }
}

// Tags are an extra: a damaged or foreign LIST chunk costs the title and artist, but the file is
// still accepted and played.
TEST(BgmWavProbe, InfoTagsGiveTitleAndArtist) {
    const mf::Bytes fmt = mf::chunk("fmt ", mf::fmt_body(1, 2, 44100, 16));
    const mf::Bytes data = mf::chunk("data", bgm_zeros(8));
    mf::Bytes overrun = mf::info_list({{"INAM", "Song"}});
    // Byte 8 is the low byte of the little-endian size, after "INFO" and "INAM". The list is 18
    // bytes long, so a subchunk of 200 can't fit and its text must not be taken.
    overrun[8] = 200;  // INAM's size runs past the list
    // The text with a zero inside is built with an explicit length of 5. From the bare literal
    // std::string would stop at the zero, and the bytes behind it would not reach the file.
    const struct {
        const char* name;
        mf::Bytes list;
        const char* title;
        const char* artist;
    } cases[] = {
        {"both, odd and even lengths", mf::info_list({{"INAM", "Blue Sky"}, {"IART", "The Band"}}), "Blue Sky", "The Band"},
        {"a later title replaces", mf::info_list({{"INAM", "One"}, {"ICMT", "x"}, {"INAM", "Two"}}), "Two", ""},
        {"text cut at its zero byte", mf::info_list({{"IART", std::string("Ab\0cd", 5)}}), "", "Ab"},
        {"a subchunk past the list stops the walk", overrun, "", ""},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        // The LIST chunk stands between fmt and data, so the walk has to step over it correctly to
        // find the samples as well.
        ASSERT_TRUE(bgm_probe_bytes(mf::riff({fmt, mf::chunk("LIST", c.list), data}), &info)) << c.name;
        EXPECT_EQ(info.title, c.title) << c.name;
        EXPECT_EQ(info.artist, c.artist) << c.name;
    }
    mf::Bytes not_info = mf::info_list({{"INAM", "Song"}});
    // Overwrites the list type "INFO" at the front. The INAM subchunk behind it is intact, yet its
    // text must not become the title, because the list is of another kind.
    std::memcpy(not_info.data(), "adtl", 4);
    BgmFileInfo info;
    ASSERT_TRUE(bgm_probe_bytes(mf::riff({fmt, mf::chunk("LIST", not_info), data}), &info));
    EXPECT_EQ(info.title, "");
}

// Two readers are held against the same heads: the full probe and ads_header_read. They agree on
// all the cases but format 2, which is a well-formed head of a format the probe doesn't accept.
TEST(BgmAdsProbe, HeadsAreCheckedFieldByField) {
    const mf::Bytes body = bgm_zeros(0x1000);
    // Builds a file from default fields after one change, so a case differs from the accepted
    // "ADPCM" file in the field it names and nowhere else.
    const auto with = [&](const std::function<void(mf::AdsFields&)>& change) {
        mf::AdsFields f;
        change(f);
        return mf::ads(f, body);
    };
    // The unchanged file, kept so that its first 39 bytes can be cut out: one byte less than the
    // 40-byte head.
    const mf::Bytes whole = with([](mf::AdsFields&) {});
    const struct {
        const char* name;
        mf::Bytes file;
        bool accepted;
    } cases[] = {
        {"ADPCM", with([](mf::AdsFields&) {}), true},
        {"16-bit PCM", with([](mf::AdsFields& f) { f.format = 1; }), true},
        {"mono", with([](mf::AdsFields& f) { f.channels = 1; }), true},
        {"format 2", with([](mf::AdsFields& f) { f.format = 2; }), false},
        {"head id", with([](mf::AdsFields& f) { f.head_id = "SSHD"; }), false},
        {"body id", with([](mf::AdsFields& f) { f.body_id = "SSbe"; }), false},
        {"head size 28", with([](mf::AdsFields& f) { f.head_size = 28; }), false},
        {"three channels", with([](mf::AdsFields& f) { f.channels = 3; }), false},
        {"no channels", with([](mf::AdsFields& f) { f.channels = 0; }), false},
        {"interleave 0", with([](mf::AdsFields& f) { f.interleave = 0; }), false},
        {"interleave 8", with([](mf::AdsFields& f) { f.interleave = 8; }), false},
        {"rate 0", with([](mf::AdsFields& f) { f.rate = 0; }), false},
        {"39 bytes", mf::Bytes(whole.begin(), whole.begin() + 39), false},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        EXPECT_EQ(bgm_probe_bytes(c.file, &info), c.accepted) << c.name;
        AdsHeader head;
        const bool head_ok = ads_header_read(c.file.data(), uint32_t(c.file.size()), &head);
        // The exception is found by the case's name, so renaming "format 2" in the table above
        // would make this expectation fail.
        EXPECT_EQ(head_ok, c.accepted || std::string(c.name) == "format 2") << c.name;
    }
}

TEST(BgmAdsProbe, BodyCutToTheFileAndFramesCounted) {
    // Stereo ADPCM, interleave 0x800: three whole blocks of 0x1000 and half a block (0x400 per
    // channel): 3 x 0x800 / 16 x 28 + 0x400 / 16 x 28 frames.
    mf::AdsFields f;
    // The head claims 0x10000 bytes while 0x3800 follow. The probe must keep the claim in
    // info.ads.body_size but play no more than the file has, so data_size comes out as 0x3800.
    f.body_size = 0x10000;
    f.body_size_given = true;
    f.rate = 44100;
    BgmFileInfo info;
    ASSERT_TRUE(bgm_probe_bytes(mf::ads(f, bgm_zeros(0x3800)), &info));
    EXPECT_EQ(info.kind, kBgmAds);
    EXPECT_EQ(info.data_offset, 40u);
    EXPECT_EQ(info.data_size, 0x3800u);
    // 10752 frames from the whole blocks and 1792 from the half one, 12544 in all. The half block
    // counts for both channels, since its 0x800 bytes are shared out evenly.
    EXPECT_EQ(info.frames, 3u * 128 * 28 + 64 * 28);
    EXPECT_EQ(info.ads.body_size, 0x10000u);
    EXPECT_EQ(info.rate, 44100u);
    // An .ads body stores a run of one channel and then a run of the other, so there is no byte
    // size of a single frame to report.
    EXPECT_EQ(info.frame_bytes, 0u);
    // Size unknown: the head's body size stands.
    ASSERT_TRUE(bgm_probe_bytes(mf::ads(f, bgm_zeros(0x3800)), &info, false));
    EXPECT_EQ(info.data_size, 0x10000u);

    // ADPCM packs 28 samples into 16 bytes, and a partial group counts for nothing: 50 bytes a
    // channel hold 3 groups with 2 bytes left over. The last case has 0x0FFFFFFF groups, about 7.5
    // thousand million frames, so the result stops at the largest 32-bit value instead of wrapping
    // to a small one.
    const struct {
        uint32_t format, channels, interleave, bytes, frames;
    } counts[] = {
        {1, 2, 0x800, 0x1000, 0x400},          // one block: 0x800 bytes of 16-bit samples a channel
        {1, 2, 0x800, 0x1000 + 100, 0x400 + 25},  // a short block of 50 bytes a channel
        {16, 2, 0x800, 0x1000 + 100, 128 * 28 + 3 * 28},
        {16, 1, 0x10, 0x30, 3 * 28},
        {16, 1, 0x10, 0xFFFFFFF0, 0xFFFFFFFFu},  // more ADPCM frames than 32 bits count
    };
    for (const auto& c : counts) {
        AdsHeader h;
        h.format = c.format;
        h.channels = c.channels;
        h.interleave = c.interleave;
        EXPECT_EQ(ads_frames_in_bytes(h, c.bytes), c.frames) << c.format << " " << c.bytes;
    }
}

// The time is in whole seconds with the rest dropped: 187 x 44100 + 100 frames is 3:07. The rate
// is rounded to one decimal, so 22050 Hz reads 22.1. More than two channels are named
// multichannel, and bits are printed for WAV but not for ADS. A rate of 0 must give 0:00 rather
// than a division by zero.
TEST(BgmDescribe, OneLineForTheLog) {
    const struct {
        int32_t kind;
        uint32_t rate, channels, frames, bits;
        bool is_float;
        const char* text;
    } cases[] = {
        {kBgmWav, 44100, 2, 187 * 44100 + 100, 16, false, "3:07, 44.1 kHz stereo 16-bit WAV"},
        {kBgmWav, 48000, 6, 48000 * 61, 32, true, "1:01, 48.0 kHz multichannel 32-bit float WAV"},
        {kBgmAds, 22050, 1, 22050 * 5, 16, false, "0:05, 22.1 kHz mono ADS"},
        {kBgmAds, 0, 2, 100, 16, false, "0:00, 0.0 kHz stereo ADS"},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        info.kind = c.kind;
        info.rate = c.rate;
        info.channels = c.channels;
        info.frames = c.frames;
        info.bits = c.bits;
        info.float_samples = c.is_float;
        EXPECT_EQ(audio_file_describe(info), c.text);
    }
}

// Integer samples are divided by half their range, so the lowest value is exactly -1 and the
// highest stays just under 1. 8-bit samples are unsigned around 128; the wider ones are signed and
// little-endian. A 24-bit sample has to be sign-extended by hand: 00 00 80 is 0x800000, which must
// read as -8388608 and not as a positive number.
TEST(BgmSamples, WavSamplesBecomeFloats) {
    const struct {
        uint32_t bits;
        bool is_float;
        mf::Bytes sample;
        float value;
    } cases[] = {
        {8, false, {128}, 0.0f},
        {8, false, {0}, -1.0f},
        {8, false, {255}, 127.0f / 128.0f},
        {16, false, {0x00, 0x80}, -1.0f},
        {16, false, {0xFF, 0x7F}, 32767.0f / 32768.0f},
        {24, false, {0x00, 0x00, 0x80}, -1.0f},
        {24, false, {0xFF, 0xFF, 0x7F}, 8388607.0f / 8388608.0f},
        {24, false, {0x00, 0x00, 0x40}, 0.5f},
        {32, false, {0x00, 0x00, 0x00, 0xC0}, -0.5f},
        {32, true, {0x00, 0x00, 0x40, 0x3F}, 0.75f},
        {64, true, {0, 0, 0, 0, 0, 0, 0xD0, 0xBF}, -0.25f},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        // Width and float flag are all that is set here, so the conversion of a single sample must
        // depend on nothing else in the record.
        info.bits = c.bits;
        info.float_samples = c.is_float;
        EXPECT_FLOAT_EQ(wav_sample_to_float(info, c.sample.data()), c.value) << c.bits;
    }
}

// Up to two channels pass through; more are mixed down to a stereo pair. Here one six-channel
// frame gives two floats.
TEST(BgmSamples, ChannelsAreKeptOrMixedDownToStereo) {
    BgmFileInfo info;
    info.bits = 16;
    mf::Bytes six;
    // As floats the first three are 0.5, -0.25 and 0.25. The last three are different and not
    // zero, so that any share of them in the mix would show in the results.
    for (int16_t s : {16384, -8192, 8192, 1000, 2000, 3000}) mf::put16(six, uint16_t(s));
    info.channels = 6;
    info.frame_bytes = 12;
    std::vector<float> out;
    wav_samples_to_float(info, six.data(), 1, out);
    ASSERT_EQ(out.size(), 2u);
    // The third channel goes to both sides at 0.7071 and the sum is scaled by 0.6: (0.5 + 0.1768)
    // x 0.6 is about 0.406 on the left, and (-0.25 + 0.1768) x 0.6 about -0.044 on the right.
    EXPECT_NEAR(out[0], (0.5f + 0.7071f * 0.25f) * 0.6f, 1e-6);
    EXPECT_NEAR(out[1], (-0.25f + 0.7071f * 0.25f) * 0.6f, 1e-6);
    // The same bytes are now read as mono frames of 2 bytes. The second is -8192, which gives
    // -0.25 unmixed and unscaled.
    info.channels = 1;
    info.frame_bytes = 2;
    // Emptied so that the count of 3 below is that of the second call alone.
    out.clear();
    wav_samples_to_float(info, six.data(), 3, out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[1], -0.25f);
}

TEST(BgmSamples, AdsBodiesDecodePerChannelIncludingTheShortLastBlock) {
    // 16-bit PCM, stereo, interleave 16: channel k's sample i is 1000 k + i.
    mf::Bytes left, right;
    // 33 samples a channel are 66 bytes. With an interleave of 16 bytes, samples 0 to 31 fill four
    // blocks and sample 32 is left in a short one, so a decoder that took whole blocks only would
    // lose the end.
    for (int i = 0; i < 8 + 25; ++i) {
        mf::put16(left, uint16_t(i));
        mf::put16(right, uint16_t(1000 + i));
    }
    left.resize(16 + 50);
    right.resize(16 + 50);
    AdsHeader h;
    h.format = 1;
    h.channels = 2;
    h.interleave = 16;
    // A last block of 100 bytes: 50 per channel, 25 frames.
    const mf::Bytes body = mf::ads_interleave({left, right}, 16);
    std::vector<int16_t> out;
    // Two earlier samples for each of two channels, which is what ADPCM prediction looks back on.
    // Zero is the state before the first sample; the caller owns it and passes it again for the
    // next piece of the same music.
    int32_t history[2][2] = {};
    ads_decode_to_pcm16(h, body.data(), uint32_t(body.size()), history, out);
    ASSERT_EQ(out.size(), 2u * (8 + 25));
    // The output alternates left and right. The offset of 1000 tells a swapped or shifted channel
    // apart from a correct one.
    for (int i = 0; i < 8 + 25; ++i) {
        EXPECT_EQ(out[2 * i], i) << i;
        EXPECT_EQ(out[2 * i + 1], 1000 + i) << i;
    }
}

TEST(BgmSamples, AdpcmBodiesDecodeToTheEncodedSignalAcrossCalls) {
    // Two sines encoded by the test encoder; decoded in two pieces, the history carries over.
    const int blocks = 8, frames = blocks * 28;
    std::vector<int16_t> source[2];
    for (int k = 0; k < 2; ++k) {
        // The second channel's sine has twice the frequency, so taking one channel's blocks for
        // the other's could not stay within the tolerance.
        for (int i = 0; i < frames; ++i) source[k].push_back(int16_t(12000 * std::sin(0.05 * (k + 1) * i)));
    }
    const mf::Bytes left = adpcm_encode(source[0].data(), source[0].size());
    const mf::Bytes right = adpcm_encode(source[1].data(), source[1].size());
    AdsHeader h;
    h.format = 16;
    h.channels = 2;
    h.interleave = 64;
    const mf::Bytes body = mf::ads_interleave({left, right}, 64);
    std::vector<int16_t> out;
    int32_t history[2][2] = {};
    // 128 bytes is one full round of the interleave, 64 for each channel. The split has to fall on
    // such a border, as a piece is read from the left channel's first byte. Both calls append to
    // the same vector, giving 112 frames each.
    ads_decode_to_pcm16(h, body.data(), 128, history, out);
    ads_decode_to_pcm16(h, body.data() + 128, uint32_t(body.size() - 128), history, out);
    ASSERT_EQ(out.size(), size_t(2 * frames));
    for (int i = 0; i < frames; ++i) {
        // ADPCM is lossy, so the match is within 600, which is 5 percent of the amplitude of
        // 12000. Lost history would show as an error right after frame 112.
        EXPECT_NEAR(out[2 * i], source[0][size_t(i)], 600) << i;
        EXPECT_NEAR(out[2 * i + 1], source[1][size_t(i)], 600) << i;
    }
}

// The head is written before its samples, so its sizes come from the frame count passed in: 10
// stereo 16-bit frames are 40 bytes.
TEST(BgmWavHead, HeadsWithAndWithoutTags) {
    const mf::Bytes plain = wav_header_write(44100, 2, 10, "", "");
    const mf::Bytes expected_plain = mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 2, 44100, 16)), mf::chunk("data", {}, 40)});
    ASSERT_EQ(plain.size(), 44u);
    mf::Bytes expected = expected_plain;
    // riff() counts what it was given, 36 bytes here, since the data chunk is built empty with 40
    // as its stated size. The sum of 76 fits in the low byte, so one byte is enough to patch.
    expected[4] = uint8_t(36 + 40);  // the RIFF size counts the 40 bytes of samples to come
    EXPECT_EQ(plain, expected);

    // A 4-character title: INAM of size 5, its zero byte and one pad byte, 14 bytes in all.
    const mf::Bytes tagged = wav_header_write(48000, 1, 3, "Song", "Me");
    const mf::Bytes list = mf::info_list({{"INAM", "Song"}, {"IART", "Me"}});
    // "Me" is stored as 3 bytes with its zero byte plus one pad byte, which makes 12 with the
    // subchunk head; the first 4 bytes are the list type.
    ASSERT_EQ(list.size(), 4u + 14 + 12);
    mf::Bytes expected_tagged =
        mf::riff({mf::chunk("fmt ", mf::fmt_body(1, 1, 48000, 16)), mf::chunk("LIST", list), mf::chunk("data", {}, 6)});
    // The same patch for 3 mono frames of 2 bytes; 74 + 6 is 80, still within one byte.
    expected_tagged[4] = uint8_t(expected_tagged[4] + 6);
    EXPECT_EQ(tagged, expected_tagged);

    // The head and its samples probe back as the same music.
    mf::Bytes file = tagged;
    // Silence stands in for the 6 sample bytes the head announced, so that the probe doesn't cut
    // the frame count.
    file.resize(file.size() + 6, 0);
    BgmFileInfo info;
    ASSERT_TRUE(bgm_probe_bytes(file, &info));
    EXPECT_EQ(info.title, "Song");
    EXPECT_EQ(info.artist, "Me");
    EXPECT_EQ(info.frames, 3u);
}

TEST(BgmSamples, AHugeInterleaveDecodesAsOneShortBlock) {
    // Interleave x channels is 2^32: a block counted in 32 bits would be 0 and never advance.
    AdsHeader h;
    h.format = 16;
    h.channels = 2;
    h.interleave = 0x80000000u;
    // 64 bytes are far less than one block of this interleave, so the decoder has to share out
    // what is there: 32 bytes to each channel.
    const mf::Bytes body(64, 0);
    std::vector<int16_t> out;
    int32_t history[2][2] = {};
    ads_decode_to_pcm16(h, body.data(), uint32_t(body.size()), history, out);
    EXPECT_EQ(out.size(), 2u * 2 * 28);  // 32 bytes a channel: two blocks of 28 samples
}

namespace {

// MPEG-1 Layer III, 128 kbit/s, 44.1 kHz: 144 x 128000 / 44100 = 417 bytes a frame (418 padded).
const uint8_t kBgmMp3Stereo[4] = {0xFF, 0xFB, 0x90, 0x00};
// The top two bits of the last byte are the channel mode, and 11 means mono. The frame length
// doesn't depend on it, so mono frames are 417 bytes as well.
const uint8_t kBgmMp3Mono[4] = {0xFF, 0xFB, 0x90, 0xC0};
// MPEG-2 Layer III, 64 kbit/s, 22.05 kHz, mono: 72 x 64000 / 22050 = 208 bytes, 576 samples.
const uint8_t kBgmMp3Mpeg2[4] = {0xFF, 0xF3, 0x80, 0xC0};

// Appends frames of silence-like filler, each with its head at the front. The length must be the
// one the head implies, or a walk that steps from head to head would land between frames.
void bgm_mp3_put(mf::Bytes& b, const uint8_t head[4], uint32_t length, int count) {
    for (int i = 0; i < count; ++i) {
        const size_t at = b.size();
        b.resize(at + length, 0);
        // Addressed anew after the resize, which may have moved the vector's storage.
        std::memcpy(&b[at], head, 4);
    }
}

// MP3 and ID3 numbers are big-endian, unlike the WAV ones. The four bytes are overwritten in
// place, so they must already exist.
void bgm_mp3_be32(mf::Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// An ID3v2 tag of the given version holding text frames {id, encoded body}.
mf::Bytes bgm_id3(int version, const std::vector<std::pair<std::string, mf::Bytes>>& frames) {
    // Frame heads differ by version. Version 2 has three-letter ids and a 3-byte size; versions 3
    // and 4 have four-letter ids, a 4-byte size and 2 flag bytes.
    mf::Bytes body;
    for (const auto& [id, text] : frames) {
        const size_t at = body.size();
        const uint32_t n = uint32_t(text.size());
        body.insert(body.end(), id.begin(), id.end());
        if (version == 2) {
            body.push_back(uint8_t(n >> 16));
            body.push_back(uint8_t(n >> 8));
            body.push_back(uint8_t(n));
        } else {
            // Grows the head to its full 10 bytes around the id already written, with zeros in the
            // flags.
            body.resize(at + 10, 0);
            if (version >= 4) {
                // From version 4 on, a frame's size holds 7 bits a byte. A text of 200 bytes is 00
                // 00 01 48 here, where version 3 writes 00 00 00 C8; reading one as the other goes
                // wrong from 128 bytes up.
                for (int i = 0; i < 4; ++i) body[at + 4 + size_t(i)] = uint8_t((n >> (21 - 7 * i)) & 0x7F);
            } else {
                bgm_mp3_be32(body, at + 4, n);
            }
        }
        body.insert(body.end(), text.begin(), text.end());
    }
    body.resize(body.size() + 16, 0);  // padding after the frames
    // The tag's own size leaves out its 10-byte head and uses 7 bits a byte in all the versions.
    const uint32_t size = uint32_t(body.size());
    mf::Bytes tag = {'I', 'D', '3', uint8_t(version), 0, 0, uint8_t((size >> 21) & 0x7F), uint8_t((size >> 14) & 0x7F),
                     uint8_t((size >> 7) & 0x7F), uint8_t(size & 0x7F)};
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// A text frame's body opens with a byte for the encoding: 0 Latin-1, 1 UTF-16 with a byte-order
// mark, 2 big-endian UTF-16 without one, 3 UTF-8.
mf::Bytes bgm_text(uint8_t encoding, std::initializer_list<uint8_t> bytes) {
    mf::Bytes b = {encoding};
    b.insert(b.end(), bytes);
    return b;
}

// Like bgm_probe_bytes, but with the two switches open: quick leaves out tags and the walk,
// estimate works the length out from the file's size.
bool bgm_mp3_probe(const mf::Bytes& bytes, BgmFileInfo* info, bool quick, bool estimate, bool size_known = true) {
    BgmMemoryFile file{bytes};
    return audio_file_probe(BgmMemoryFile::read, &file, size_known ? uint32_t(bytes.size()) : kUnknownFileSize, info,
                            quick, estimate);
}

}  // namespace

TEST(BgmMp3Probe, FramesAreCountedFromHeadersTheSizeOrAWalk) {
    // The space after "Song" must be gone from the title checked at the end.
    mf::Bytes walked = bgm_id3(3, {{"TIT2", bgm_text(0, {'S', 'o', 'n', 'g', ' '})}});
    bgm_mp3_put(walked, kBgmMp3Stereo, 417, 10);
    mf::Bytes xing;
    bgm_mp3_put(xing, kBgmMp3Stereo, 417, 3);
    std::memcpy(&xing[36], "Xing", 4);  // after the 32 bytes of stereo side information
    // Flag 1 says that a frame count follows. It is 1000 though the file has three frames, so a
    // result of 1152000 can have come from the header alone.
    bgm_mp3_be32(xing, 40, 1);
    bgm_mp3_be32(xing, 44, 1000);
    mf::Bytes vbri;
    bgm_mp3_put(vbri, kBgmMp3Mono, 417, 3);
    // VBRI stands 32 bytes behind the frame head even in mono, where the side information is 17
    // bytes and a Xing header would sit at 21. Its frame count is 14 bytes further on, at 50.
    std::memcpy(&vbri[36], "VBRI", 4);
    bgm_mp3_be32(vbri, 50, 200);
    mf::Bytes mpeg2 = {0, 0, 0};  // junk before the first frame
    bgm_mp3_put(mpeg2, kBgmMp3Mpeg2, 208, 4);
    mf::Bytes plain;
    bgm_mp3_put(plain, kBgmMp3Stereo, 417, 5);
    // MPEG-1 frames carry 1152 samples, so ten make 11520. The estimate divides 5 x 417 bytes by
    // the frame length. A quick probe without a Xing or VBRI header still accepts the file and
    // reports 0 frames for an unknown length.
    const struct {
        const char* what;
        const mf::Bytes* file;
        bool quick, estimate;
        uint32_t rate, channels, frames;
    } cases[] = {
        {"a walk over ten frames", &walked, false, false, 44100, 2, 11520},
        {"a Xing header's frame count", &xing, false, false, 44100, 2, 1152000},
        {"a VBRI header's frame count", &vbri, false, false, 44100, 1, 230400},
        {"MPEG-2 after junk: 576 samples a frame", &mpeg2, false, false, 22050, 1, 2304},
        {"estimated from the size", &plain, false, true, 44100, 2, 5 * 1152},
        {"quick without a header: no length", &plain, true, false, 44100, 2, 0},
    };
    for (const auto& c : cases) {
        BgmFileInfo info;
        ASSERT_TRUE(bgm_mp3_probe(*c.file, &info, c.quick, c.estimate)) << c.what;
        EXPECT_EQ(info.kind, kBgmMp3) << c.what;
        EXPECT_EQ(info.rate, c.rate) << c.what;
        EXPECT_EQ(info.channels, c.channels) << c.what;
        EXPECT_EQ(info.frames, c.frames) << c.what;
        // The offset stays 0 even when a tag or junk comes before the first frame.
        EXPECT_EQ(info.data_offset, 0u) << c.what;
    }
    BgmFileInfo info;
    ASSERT_TRUE(bgm_mp3_probe(walked, &info, false, false));
    EXPECT_EQ(info.title, "Song");
    EXPECT_EQ(audio_file_describe(info), "0:00, 44.1 kHz stereo MP3");
}

// One valid head can occur by chance in other data, so a file counts as MP3 only when a second,
// matching head follows where the first one's length says.
TEST(BgmMp3Probe, DamagedOrLoneFramesAreRefused) {
    mf::Bytes last_only(5000, 0);
    bgm_mp3_put(last_only, kBgmMp3Stereo, 417, 1);  // no second head after it
    mf::Bytes bad_rate;
    bgm_mp3_put(bad_rate, kBgmMp3Stereo, 417, 1);
    const uint8_t other_rate[4] = {0xFF, 0xFB, 0x94, 0x00};  // 48 kHz: not the same stream
    // 144 x 128000 / 48000 is 384 bytes, so the second frame is valid in itself and only its
    // different rate breaks the stream.
    bgm_mp3_put(bad_rate, other_rate, 384, 1);
    mf::Bytes reserved;
    const uint8_t version_1[4] = {0xFF, 0xEB, 0x90, 0x00};  // the reserved version bits
    bgm_mp3_put(reserved, version_1, 417, 4);
    mf::Bytes free_format;
    // A bitrate index of 0 states no bitrate, so the frame length, and with it the place of the
    // next head, can't be worked out.
    const uint8_t bitrate_0[4] = {0xFF, 0xFB, 0x00, 0x00};
    bgm_mp3_put(free_format, bitrate_0, 417, 4);
    for (const mf::Bytes* file : {&last_only, &bad_rate, &reserved, &free_format}) {
        BgmFileInfo info;
        info.rate = 7;
        EXPECT_FALSE(bgm_mp3_probe(*file, &info, false, false));
        EXPECT_EQ(info.rate, 7u);  // left as it was
    }
}

// Texts of all encodings come out with one byte a character, as in Latin-1. Characters above
// U+00FF become a question mark, text ends at a zero character, and blanks at both ends go. So C3
// A9 turns into E9, and the 4-byte character between a space and a tab is left as a single "?".
TEST(BgmMp3Probe, TagTextsInEveryEncodingAndTheOldTag) {
    const struct {
        const char* what;
        int version;
        mf::Bytes title, artist;
        std::string want_title, want_artist;
    } cases[] = {
        {"UTF-16 with a byte-order mark, a character above U+00FF", 3,
         bgm_text(1, {0xFF, 0xFE, 'A', 0, 0x00, 0x01, 'b', 0}), bgm_text(2, {0, 'Z', 0, 0xE9}), "A?b", "Z\xE9"},
        {"UTF-8 e acute and a character past U+FFFF", 4, bgm_text(3, {'c', 'a', 'f', 0xC3, 0xA9, 0, 'x'}),
         bgm_text(3, {' ', 0xF0, 0x9F, 0x8E, 0xB5, '\t'}), "caf\xE9", "?"},
        {"version 2's three-letter frames", 2, bgm_text(0, {'O', 'l', 'd'}), bgm_text(0, {'M', 'e'}), "Old", "Me"},
    };
    for (const auto& c : cases) {
        const bool v2 = c.version == 2;
        mf::Bytes file = bgm_id3(c.version, {{v2 ? "TT2" : "TIT2", c.title}, {v2 ? "TP1" : "TPE1", c.artist}});
        // Two frames are the fewest that are accepted, as a lone one is refused.
        bgm_mp3_put(file, kBgmMp3Stereo, 417, 2);
        BgmFileInfo info;
        ASSERT_TRUE(bgm_mp3_probe(file, &info, false, false)) << c.what;
        EXPECT_EQ(info.title, c.want_title) << c.what;
        EXPECT_EQ(info.artist, c.want_artist) << c.what;
        EXPECT_EQ(info.frames, 2u * 1152) << c.what;
    }
    // The old tag at the end fills what the new one left empty; a quick probe reads no tags.
    mf::Bytes file = bgm_id3(3, {{"TPE1", bgm_text(0, {'N', 'e', 'w'})}});
    bgm_mp3_put(file, kBgmMp3Stereo, 417, 2);
    // The old tag is the last 128 bytes of the file: "TAG", then 30 bytes of title from 3 and 30
    // of artist from 33.
    mf::Bytes old(128, 0);
    std::memcpy(old.data(), "TAGOld title", 12);
    std::memcpy(old.data() + 33, "Old artist", 10);
    file.insert(file.end(), old.begin(), old.end());
    BgmFileInfo info;
    ASSERT_TRUE(bgm_mp3_probe(file, &info, false, false));
    EXPECT_EQ(info.title, "Old title");
    EXPECT_EQ(info.artist, "New");
    // The record still holds the texts of the probe before. That they come back empty shows that a
    // successful probe replaces them even when it reads no tags.
    ASSERT_TRUE(bgm_mp3_probe(file, &info, true, false));
    EXPECT_EQ(info.title, "");
    EXPECT_EQ(info.artist, "");
}
