// The demo disc's sounds as the game reads them: its effect banks go to their places in sound
// memory in the loader's order with nothing left over, se.inf names every one of the 51 sounds
// (the Pod's 11 in its own bank), the sounds a race holds keep sounding while those played once
// end, and the music list names one song, a stereo ADPCM stream, for the races and the demo race.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "demo_sounds.h"
#include "engine/sound/bgm_files.h"
#include "engine/sound/bgm_list.h"
#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/effect_banks.h"
#include "log_capture.h"
#include "sound_memory_fixture.h"

using namespace kzqx_sound;

namespace {

// The loudness of the mix over a stretch, as the root mean square of its left channel.
double mixedRms(int frames) {
    std::vector<float> out(2 * size_t(frames));
    {
        std::lock_guard lock(spu2::get_state().lock);
        spu2::mix(out.data(), frames);
    }
    double sum = 0;
    for (int i = 0; i < frames; ++i) sum += double(out[2 * size_t(i)]) * out[2 * size_t(i)];
    return std::sqrt(sum / frames);
}

const std::string* demoFile(const demo_disc::DemoFiles& files, const std::string& path) {
    for (const auto& [name, bytes] : files)
        if (name == path) return &bytes;
    return nullptr;
}

}  // namespace

class DemoSoundsTest : public SoundMemoryTest {
protected:
    void putEffects() {
        demo_disc::DemoFiles files;
        demo_disc::add_sound_effects(files);
        for (const auto& [path, bytes] : files) put(path, bytes);
        start_files();
    }
};

TEST_F(DemoSoundsTest, EveryBankFitsItsPlaceAndEverySoundHasItsTone) {
    putEffects();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(log.contains("snd: 11 of 11 Pod sounds ready")) << log.text();
    EXPECT_FALSE(log.contains("window")) << log.text();
    EXPECT_FALSE(log.contains("silent")) << log.text();
    // The system bank in the system place; the others one after the other in the effects place
    // (kz8se01, kz8se02, rn_01.es, kz8pod), all inside it.
    EXPECT_EQ(effectBank(0).sound_address, 0x1E0000u);
    EXPECT_LE(effectBank(0).sound_address + uint32_t(effectBank(0).sample_size), 0x1F9020u);
    uint32_t next = 0x5040;
    for (int bank : {1, 2, 4, 3}) {
        SCOPED_TRACE(bank);
        EXPECT_GT(effectBank(bank).header_size, 0);
        EXPECT_EQ(effectBank(bank).sound_address, next);
        next += uint32_t(effectBank(bank).sample_size);
    }
    EXPECT_LE(next, 0xAC000u);
    for (int i = 0; i < kSoundNames; ++i) {
        BankTone tone{};
        EXPECT_TRUE(i < kFirstPodSound ? toneByName(i, false, &tone) : checkedToneByName(i, 3, &tone)) << soundName(i);
    }
    // The two tunnels play two programs each, one a side.
    for (int tunnel : {38, 39}) {
        BankTone first{}, second{};
        ASSERT_TRUE(toneByName(tunnel, false, &first) && toneByName(tunnel, true, &second));
        EXPECT_NE(first.sampleAddress, second.sampleAddress) << soundName(tunnel);
    }
}

TEST_F(DemoSoundsTest, HeldSoundsKeepSoundingAndOneShotsEnd) {
    putEffects();
    loadSoundEffectBanks(false);
    // The race holds these on a note for as long as they sound: they loop.
    for (int held : {14, 23, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}) {
        SCOPED_TRACE(soundName(held));
        // The voices afresh; the samples stay where the banks put them.
        eeVoices().shutDown();
        eeVoices().setUp();
        BankTone tone{};
        ASSERT_TRUE(toneByName(held, false, &tone));
        SoundNote note;
        note.set(&tone);
        note.play(-1, 1.0f, 1.0f, 1.0f);
        eeVoices().commit(-1.0);
        mixedRms(48000);  // a second
        EXPECT_GT(mixedRms(4800), 0.01) << "still sounding after a second";
        note.stop(true);
        eeVoices().commit(-1.0);
    }
    // Effects, knocks, the count-down and the Pod's voice are played once and end.
    for (int once : {0, 4, 13, 15, 16, 17, 20, 21, 24, 27, 40, 50}) {
        SCOPED_TRACE(soundName(once));
        // The voices afresh; the samples stay where the banks put them.
        eeVoices().shutDown();
        eeVoices().setUp();
        BankTone tone{};
        ASSERT_TRUE(toneByName(once, false, &tone));
        playTone(tone, 64, 1.0f, -1);
        eeVoices().commit(-1.0);
        EXPECT_GT(mixedRms(4800), 0.005) << "heard";
        mixedRms(48000);
        EXPECT_LT(mixedRms(4800), 0.0005) << "over within a second";
    }
}

TEST_F(DemoSoundsTest, TheMusicListNamesOneSongInStereoAdpcmForTheRacesAndTheDemo) {
    demo_disc::DemoFiles files;
    demo_disc::add_race_music(files);
    const std::string* text = demoFile(files, "bgm/ads.txt");
    ASSERT_NE(text, nullptr);
    spu2::BgmTrackList list;
    std::vector<std::string> warnings;
    spu2::bgm_list_parse(*text, &list, &warnings);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The race songs (group 2) and the demo race's music (group 16).
    for (int g = 0; g < spu2::kBgmGroups; ++g) EXPECT_EQ(list.groups[g].size(), g == 2 || g == 16 ? 1u : 0u) << "group " << g;
    ASSERT_EQ(list.groups[2].size(), 1u);
    ASSERT_EQ(list.groups[16].size(), 1u);
    EXPECT_EQ(list.groups[16][0].file, list.groups[2][0].file);
    const spu2::BgmTrack& song = list.groups[2][0];
    EXPECT_EQ(song.title, "Demo Lap");
    const std::string* ads = demoFile(files, "bgm/" + song.file);
    ASSERT_NE(ads, nullptr);
    spu2::BgmFileInfo info;
    auto read = [](void* context, uint32_t offset, void* buffer, uint32_t count) {
        const std::string& bytes = *static_cast<const std::string*>(context);
        if (offset >= bytes.size()) return 0;
        const uint32_t n = std::min<uint32_t>(count, uint32_t(bytes.size() - offset));
        std::memcpy(buffer, bytes.data() + offset, n);
        return int(n);
    };
    ASSERT_TRUE(spu2::audio_file_probe(read, const_cast<std::string*>(ads), uint32_t(ads->size()), &info, false, false));
    EXPECT_EQ(info.kind, spu2::kBgmAds);
    EXPECT_EQ(info.ads.format, 16u);  // ADPCM
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.rate, 24000u);
    EXPECT_GE(info.frames, 16u * 24000u);  // at least its 16 seconds (the last run padded)
}
