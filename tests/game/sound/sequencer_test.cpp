// The sequenced music player over songs and banks built from their byte layout: tempo, events,
// loops, slots, the voices' pitch and volume following the tracks, the volume follow, and the
// readers' refusal of damaged files.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sound/spu2.h"
#include "game/sound/music_data.h"
#include "game/sound/sequencer.h"
#include "music_builder/music_builder.h"

using namespace kzqx_sound;
namespace mb = music_builder;

namespace {

// The pan law's table from its definition, apart from the game's own.
int panTable(int i) {
    return int(std::lround(16384.0 * std::sin(i / 127.0 * 3.14159265358979323846 / 2)));
}

int allocatedVoices(const EeVoices& v) {
    int n = 0;
    for (int i = 0; i < kEeVoices; ++i) n += v.voice(i).state == 1;
    return n;
}

mb::Instrument centred(std::vector<uint8_t> tones) {
    mb::Instrument i;
    i.panOffset = 128;  // the instrument's centre
    i.tones = std::move(tones);
    return i;
}

}  // namespace

class SequencerTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::set_timed(false, nullptr);
        spu2::reset();
        voices.setUp();
        seq.setUp();
    }

    // One song of the given tracks over a bank of one tone (root key 60) in instrument 0.
    void load(std::vector<mb::Track> tracks, uint32_t tempo = 500000, mb::Tone tone = {},
              std::vector<uint8_t> instrumentTones = {0}) {
        mb::Song song;
        song.tempo = tempo;
        song.tracks = std::move(tracks);
        seqBytes = mb::seqFile({song});
        bankBytes = mb::instBank({tone}, {centred(instrumentTones)}, 0, {});
        ASSERT_TRUE(seqFile.open(seqBytes.data(), seqBytes.size()));
        ASSERT_TRUE(bank.open(bankBytes.data(), bankBytes.size(), 0x1000));
        seq.attach(&seqFile, &bank);
        seq.setMusicGain(1.0f, 100);
        ASSERT_TRUE(seq.start(0));
    }

    void ticks(int n) {
        for (int i = 0; i < n; ++i) seq.tick(voices);
    }

    EeVoices voices;
    Sequencer seq;
    mb::Bytes seqBytes, bankBytes;
    MusicSeqFile seqFile;
    InstBank bank;
};

TEST_F(SequencerTest, TempoGivesSequencerTicksPerSoundTick) {
    const struct {
        uint32_t tempo;
        int ticks;
    } cases[] = {{500000, 16}, {1000000, 8}, {250000, 32}, {480000, 17}};
    for (const auto& c : cases) {
        load({mb::Track().delta(100000).end()}, c.tempo);
        ticks(1);
        EXPECT_EQ(seq.sequence().ticks, c.ticks) << "tempo " << c.tempo;
    }
    // 480 sequencer ticks a quarter note: a second (60 sound ticks) holds 10^6 / tempo quarters.
    for (uint32_t tempo : {500000u, 480000u, 300000u}) {
        load({mb::Track().delta(100000).end()}, tempo);
        int total = 0;
        for (int i = 0; i < 60; ++i) {
            seq.tick(voices);
            total += seq.sequence().ticks;
        }
        EXPECT_EQ(total, int(480 * 1000000 / tempo)) << "tempo " << tempo;
    }
}

TEST_F(SequencerTest, LoopCountsPlayTheBodyCountPlusOneTimes) {
    const struct {
        int countByte;
        int notes;
    } cases[] = {{0, 1}, {1, 2}, {3, 4}, {255, kSequencerSlots}};
    for (const auto& c : cases) {
        SetUp();
        load({mb::Track().delta(0).loopStart(c.countByte).delta(0).note(60, 127, 4).delta(16).loopEnd().delta(0).end()});
        ticks(100);  // 1600 sequencer ticks: 100 passes of the body at most
        EXPECT_EQ(allocatedVoices(voices), c.notes) << "count byte " << c.countByte;
    }
}

TEST_F(SequencerTest, FifthNestedLoopIsCountedButNotStored) {
    mb::Track t;
    t.delta(0);
    for (int i = 0; i < 5; ++i) t.loopStart(1).delta(0);
    t.note(60, 127, 4).delta(0).loopEnd().delta(100000).end();
    load({t});
    ticks(1);
    EXPECT_EQ(seq.sequence().tracks[0].loopDepth, 3);  // the loop end only popped
    EXPECT_EQ(allocatedVoices(voices), 1);             // and did not jump back
}

TEST_F(SequencerTest, LayeredNoteTakesAtMostEverySlot) {
    load({mb::Track().delta(0).note(60, 127, 1000).delta(100000).end()}, 500000, {}, std::vector<uint8_t>(48, 0));
    ticks(1);
    EXPECT_EQ(allocatedVoices(voices), kSequencerSlots);
}

TEST_F(SequencerTest, NoteKeysOnWithTheToneAndTrackValues) {
    mb::Tone tone;
    tone.root = 60 * 256;
    tone.sampleAddress = 0x40;  // 8-byte units, before the bank moved to 0x1000
    tone.priority = 33;
    tone.bendUp = 2;
    tone.reverb = 1;
    load({mb::Track().delta(0).note(72, 127, 100000).delta(20).bend(4096).delta(100000).end()}, 500000, tone);
    ticks(1);
    const int n = seq.slot(1).voice;  // the first slot after the last one used (0)
    ASSERT_GE(n, 0);
    const EeVoice& v = voices.voice(n);
    EXPECT_EQ(v.pitch, 4096 * 2);                // an octave above the root
    EXPECT_EQ(v.startAddress, 0x40u + 0x1000 / 8);  // moved with the samples
    EXPECT_EQ(v.priority, 33);
    EXPECT_EQ(v.reverbSend, 1);
    // Full velocity, level, volume and tone, centred: 16383 squared >> 14 through the pan law.
    const int level = 16383 * 16383 >> 14;
    EXPECT_EQ(v.volumeLeft, level * panTable(63) >> 14);
    EXPECT_EQ(v.volumeRight, level * panTable(64) >> 14);
    // The bend on the next sequencer tick: 4096 x 2 >> 5 = 256, one semitone up.
    ticks(1);
    EXPECT_NEAR(voices.voice(n).pitch, 8192 * std::pow(2.0, 1 / 12.0), 1.0);
}

TEST_F(SequencerTest, TrackPanAndLevelFollowOnTheSoundingVoice) {
    load({mb::Track().delta(0).note(60, 127, 100000).delta(20).pan(127).delta(0).level(64).delta(100000).end()});
    ticks(1);
    const int n = seq.slot(1).voice;
    ASSERT_GE(n, 0);
    ticks(1);
    // Level 64 of 127 scales the track: L[64] = round(64 x 16384 / 127) = 8257.
    const int scaled = 16383 * 8257 >> 14;
    const int level = 16384 * (16384 * (16384 * scaled >> 14) >> 14) >> 14;
    EXPECT_EQ(voices.voice(n).volumeLeft, (level * level >> 14) * panTable(0) >> 14);
    EXPECT_EQ(voices.voice(n).volumeRight, (level * level >> 14) * panTable(127) >> 14);
}

TEST_F(SequencerTest, NoteEndsAfterItsLengthAndStopReleasesEverything) {
    load({mb::Track().delta(0).note(60, 127, 40).delta(0).note(64, 127, 100000).delta(100000).end()});
    ticks(1);
    const int shortVoice = seq.slot(1).voice, longVoice = seq.slot(2).voice;
    ASSERT_GE(shortVoice, 0);
    ASSERT_GE(longVoice, 0);
    EXPECT_EQ(voices.voice(shortVoice).releaseRequest, 0);
    ticks(3);  // 40 + 2 x 16, less 16 a tick: released on the fourth tick
    EXPECT_EQ(voices.voice(shortVoice).releaseRequest, 1);
    EXPECT_EQ(voices.voice(longVoice).releaseRequest, 0);
    seq.stop();
    EXPECT_FALSE(seq.playing());
    ticks(1);
    EXPECT_EQ(voices.voice(longVoice).releaseRequest, 1);
    EXPECT_EQ(voices.voice(longVoice).owner, nullptr);  // disowned
    EXPECT_EQ(seq.slot(2).voice, kNoVoice);
}

TEST_F(SequencerTest, VolumeFollowsTheMenuSettingAndTheGain) {
    EXPECT_EQ(seq.sequencedVolume(), -1);
    EXPECT_FALSE(seq.followMenuVolume(50));  // nothing played yet
    load({mb::Track().delta(100000).end()});
    seq.setMusicGain(0.5f, 80);
    EXPECT_EQ(seq.sequencedVolume(), 6553);  // 0.8 x 0.5 x 16384 truncated
    EXPECT_EQ(seq.sequence().volume, 6553 * 16384 >> 14);
    EXPECT_FALSE(seq.followMenuVolume(80));
    EXPECT_TRUE(seq.followMenuVolume(100));
    EXPECT_EQ(seq.sequencedVolume(), 8192);
    EXPECT_EQ(seq.sequence().tracks[0].scaled, 8192);
    seq.setMusicGain(2.0f, 100);
    EXPECT_EQ(seq.sequencedVolume(), 16383);  // never above full
}

TEST_F(SequencerTest, EndlessZeroDelayLoopDoesNotHoldTheSoundThread) {
    load({mb::Track().delta(0).loopStart(255).delta(0).loopEnd().delta(0).end()});
    ticks(3);  // returns: the rest of the loop waits for the next tick
    EXPECT_TRUE(seq.playing());
}

TEST_F(SequencerTest, ZeroTempoSongIsNotPlayedAndZeroTempoEventIsIgnored) {
    mb::Song song;
    song.tempo = 0;
    song.tracks = {mb::Track().delta(0).end()};
    seqBytes = mb::seqFile({song});
    bankBytes = mb::instBank({{}}, {centred({0})}, 0, {});
    ASSERT_TRUE(seqFile.open(seqBytes.data(), seqBytes.size()));
    ASSERT_TRUE(bank.open(bankBytes.data(), bankBytes.size(), 0));
    seq.attach(&seqFile, &bank);
    EXPECT_FALSE(seq.start(0));
    load({mb::Track().delta(0).tempo(0).delta(100000).end()});
    ticks(2);
    EXPECT_EQ(seq.sequence().tempo, 500000);
}

TEST(MusicFiles, DamagedFilesAreRefusedOrTheirBadPartsIgnored) {
    mb::Song song;
    song.tracks = {mb::Track().delta(0).end(), mb::Track().delta(0).end()};
    mb::Bytes seq = mb::seqFile({song});
    MusicSeqFile f;
    ASSERT_TRUE(f.open(seq.data(), seq.size()));
    EXPECT_GE(f.trackStart(0, 0), 0);
    EXPECT_EQ(f.trackStart(0, 2), -1);  // no track
    mb::Bytes outside = seq;
    outside[12 + 8 + 4] = 0xFF;  // the second track's pointer leaves the file
    ASSERT_TRUE(f.open(outside.data(), outside.size()));
    EXPECT_EQ(f.trackStart(0, 1), -1);
    mb::Bytes many = seq;
    many[8] = 2;  // two songs in the room of one
    EXPECT_FALSE(f.open(many.data(), many.size()));
    EXPECT_FALSE(f.open(seq.data(), 11));
    mb::Bytes magic = seq;
    magic[0] = 'X';
    EXPECT_FALSE(f.open(magic.data(), magic.size()));

    mb::Bytes bankBytes = mb::instBank({{}, {}}, {centred({0, 1})}, 0, {});
    InstBank b;
    EXPECT_TRUE(b.open(bankBytes.data(), bankBytes.size(), 0));
    mb::Bytes tones = bankBytes;
    tones[24] = 200;  // more tones than the header holds
    EXPECT_FALSE(b.open(tones.data(), tones.size(), 0));
    mb::Bytes instrument = bankBytes;
    const size_t record = 40 + 2 * 24 + 4;
    instrument[record] = 100;  // an instrument whose tone numbers run past the header
    ASSERT_TRUE(b.open(instrument.data(), record + 6, 0));
    int count;
    uint8_t pan;
    int16_t volume;
    const uint8_t* numbers;
    EXPECT_FALSE(b.instrument(0, &count, &pan, &volume, &numbers));
}

TEST(MusicFiles, SongSetsBelongToTheSourceTheirFirstSongNames) {
    mb::SongSet home{{{"home01", 4}, {"home02", 5}}};
    mb::SongSet unknown{{{"nobody01", 9}}};
    mb::SongSet wash{{{"wash01", 7}}};
    mb::Bytes inf = mb::infFile({home, unknown, wash});
    MusicInfFile f;
    ASSERT_TRUE(f.open(inf.data(), inf.size()));
    EXPECT_EQ(f.songCount(6), 2);   // home01
    EXPECT_EQ(f.songCount(16), 1);  // wash01
    EXPECT_EQ(f.songCount(0), 0);
    EXPECT_EQ(f.songCount(-1), 4);  // every song of the file
    MusicSong s;
    ASSERT_TRUE(f.song(6, 1, &s));
    EXPECT_STREQ(s.name, "home02");
    EXPECT_EQ(s.seqSong, 5);
    EXPECT_FALSE(f.song(6, 2, &s));
    ASSERT_TRUE(f.song(-1, 3, &s));
    EXPECT_EQ(s.seqSong, 7);
    // A name that runs to the file's end unterminated leaves its set without a source.
    mb::Bytes cut(inf.begin(), inf.end() - 1);
    ASSERT_TRUE(f.open(cut.data(), cut.size()));
    EXPECT_EQ(f.songCount(16), 0);
    EXPECT_EQ(f.songCount(6), 2);
    EXPECT_FALSE(f.open(inf.data(), 19));
}
