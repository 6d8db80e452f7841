// Effect banks over a data folder of our own: their places in sound memory and the effects'
// window for a bank too large for its place, the Pod bank's checks and log lines, se.inf's names,
// stereo effects played hard left and hard right, and the effect volume of the calling thread.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/save/game_status.h"
#include "game/sound/ee_voices.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_options.h"
#include "game/sound/sound_windows.h"
#include "sound_memory_fixture.h"
#include "log_capture.h"
#include "files/settings/settings.h"
#include "music_builder/music_builder.h"

namespace mb = music_builder;
using namespace kzqx_sound;

namespace {

std::string banksText(const mb::Bytes& b) { return std::string(b.begin(), b.end()); }

mb::Bytes banksInst(int tones, size_t sampleBytes, int16_t volume = 16384) {
    std::vector<mb::Tone> list(static_cast<size_t>(tones));
    for (auto& t : list) {
        t.volume = volume;
        t.lowKey = 60;
    }
    return mb::instBank(list, {}, 0, mb::Bytes(sampleBytes, 0));
}

// The road noise: an ENGN bank of one sample.
mb::Bytes roadNoise(size_t sampleBytes) { return mb::engnBank({mb::EngineEntry{}}, {}, 0, mb::Bytes(sampleBytes, 0)); }

uint32_t code(int bank, int first, int second) { return uint32_t(bank) << 24 | uint32_t(first) << 12 | uint32_t(second); }

}  // namespace

class EffectBanksTest : public SoundMemoryTest {
public:
    void putBanks(size_t se02Samples) {
        put("sound/kz8sys.ins", banksText(banksInst(2, 0x100)));
        put("sound/kz8se01.ins", banksText(banksInst(4, 0x1000)));
        put("sound/kz8se02.ins", banksText(banksInst(4, se02Samples)));
        put("sound/rn_01.es", banksText(roadNoise(0x200)));
    }
    int keyedVoices() const {
        int n = 0;
        for (int i = 0; i < kEeVoices; ++i) n += eeVoices().voice(i).state == 1;
        return n;
    }
};

TEST(SoundWindows, FirstFitReservationsByOwner) {
    soundWindowsForget();
    int a, b, c;
    EXPECT_EQ(soundWindowReserve(kEffectsWindow, 1, &a), 0x200000);  // 64 bytes taken
    EXPECT_EQ(soundWindowReserve(kEffectsWindow, 100, &b), 0x200040);
    EXPECT_EQ(soundWindowReserve(kEffectsWindow, 64, &c), 0x2000C0);
    soundWindowRelease(kEffectsWindow, &b);
    EXPECT_EQ(soundWindowReserve(kEffectsWindow, 128, &c), 0x200040);  // the freed gap fits
    EXPECT_EQ(soundWindowReserve(kEffectsWindow, 0x800000, &c), -1);     // more than what is left
    EXPECT_EQ(soundWindowReserve(3, 64, &a), -1);
    EXPECT_EQ(soundWindowReserve(kCarsWindow, -1, &a), -1);
    EXPECT_EQ(soundWindowReserve(kCarsWindow, 0x1000, &a), 0x1200000);
    soundWindowsForget();
    for (int i = 0; i < 128; ++i) ASSERT_GE(soundWindowReserve(kMusicWindow, 64, &a), 0) << i;
    EXPECT_EQ(soundWindowReserve(kMusicWindow, 64, &a), -1);  // the 129th
    soundWindowsForget();
}

TEST_F(EffectBanksTest, BanksGoToTheirPlacesOrTheEffectsWindow) {
    putBanks(0x2000);
    put("sound/se.inf", seInfText({{"cursor", code(1, 2, 3)}, {"pod_wink", code(3, 0, 0)}, {"pod_iya", code(3, 1, 1)}}));
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_EQ(effectBank(0).sound_address, 0x1E0000u);
    EXPECT_EQ(effectBank(1).sound_address, 0x5040u);
    EXPECT_EQ(effectBank(2).sound_address, 0x6040u);
    EXPECT_EQ(effectBank(4).sound_address, 0x8040u);
    EXPECT_EQ(effectBank(2).sample_size, 0x2000);
    EXPECT_TRUE(log.contains("snd: sound/kz8pod.ins not found: the Pod's voice is off")) << log.text();
    EXPECT_TRUE(log.contains("snd: no Pod bank: its 11 sounds are silent (se.inf names 2)")) << log.text();
    EXPECT_FALSE(podVoiceOn());
    BankTone tone;
    EXPECT_TRUE(checkedToneByName(3, 1, &tone));   // cursor: bank 1
    EXPECT_FALSE(checkedToneByName(3, 2, &tone));  // not the wanted bank
    EXPECT_FALSE(checkedToneByName(40, -1, &tone));  // a Pod sound se.inf does not name

    freeSoundEffectBanks();
    putBanks(0xA8000);  // more than is left of the effects' place after kz8se01.ins
    start_files();
    log.clear();
    loadSoundEffectBanks(false);
    EXPECT_EQ(effectBank(2).sound_address, 0x200000u);
    EXPECT_EQ(effectBank(4).sound_address, 0x6040u);  // the place goes on after kz8se01.ins
    EXPECT_TRUE(log.contains("snd: sound/kz8se02.ins: 688128 bytes of samples, more than its PS2 place "
                             "(SPU 0x06040..0xAC000): at SPU 0x0200000 (the effects' window)"))
        << log.text();
}

TEST_F(EffectBanksTest, PodSoundsAreCheckedOneByOne) {
    putBanks(0x100);
    put("sound/kz8pod.ins", banksText(banksInst(2, 0x100)));
    put("sound/se.inf", seInfText({{"pod_genki", code(3, 1, 1)},
                                     {"pod_iya", code(1, 0, 0)},
                                     {"pod_naku", code(3, 5, 5)},
                                     {"ok", code(1, 0, 1)}}));
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(podVoiceOn());
    const char* lines[] = {
        "snd: sound/kz8pod.ins -> bank 3, SPU 0x0006340..0x0006440, 2 programs",  // after 0x1000, 0x100 and 0x200 bytes
        "snd: pod_iya (se.inf 1) is on bank 1, not 3: silent",
        "snd: pod_naku (se.inf 2, program 5): no such program in bank 3: silent",
        "snd: pod_kowai1 is not in se.inf: silent",
        "snd: 1 of 11 Pod sounds ready",
    };
    for (const char* line : lines) EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
}

TEST_F(EffectBanksTest, DamagedBanksAndNamesStaySilent) {
    putBanks(0x100);
    mb::Bytes bad = banksInst(1, 0x100);
    std::memcpy(bad.data(), "INSX", 4);
    put("sound/kz8se01.ins", banksText(bad));
    put("sound/se.inf", seInfText({{"cursor", code(1, 0, 0)}, {"ok", code(2, 9, 9)}}));
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(log.contains("snd: sound/kz8se01.ins is not an ENGN / INST sound bank: not loaded")) << log.text();
    BankTone tone;
    EXPECT_FALSE(toneByName(3, false, &tone));  // its bank did not load
    EXPECT_FALSE(toneByName(7, false, &tone));  // program 9 of a 4-tone bank
    playBankSound(3, 64, -1, 1.0f);
    EXPECT_EQ(keyedVoices(), 0);
}

TEST_F(EffectBanksTest, StereoEffectsPlayHardLeftAndHardRight) {
    putBanks(0x100);
    put("sound/se.inf", seInfText({{"ok", code(1, 2, 2)}, {"cursor", code(1, 1, 2)}}));
    start_files();
    loadSoundEffectBanks(false);
    playBankSound(7, 64, -1, 0.5f);
    ASSERT_EQ(keyedVoices(), 2);
    int left = 0, right = 0;
    panVolumes(8192, 0, &left, &right);  // half of full, hard left
    EXPECT_EQ(eeVoices().voice(0).volumeLeft, left);
    EXPECT_EQ(eeVoices().voice(0).volumeRight, 0);
    EXPECT_EQ(eeVoices().voice(1).volumeLeft, 0);
    EXPECT_EQ(eeVoices().voice(1).volumeRight, left);
    playBankSound(3, 64, -1, 1.0f);  // two programs: once, at its pan
    EXPECT_EQ(keyedVoices(), 3);
    setThreadEffectVolume(0.0f);
    playBankSound(3, 64, -1, 1.0f);  // nothing keyed on at effect volume 0
    EXPECT_EQ(keyedVoices(), 3);
    setThreadEffectVolume(1.0f);
    setRaceEffects(1.0f, false);
    playSoundEffect(3);  // the race's effects off
    EXPECT_EQ(keyedVoices(), 3);
    setRaceEffects(1.0f, true);
}

TEST_F(EffectBanksTest, NotesHoldTheirVoiceAndCuesPlayOncePerArming) {
    putBanks(0x100);
    put("sound/se.inf", seInfText({{"ok", code(1, 0, 1)}}));
    start_files();
    loadSoundEffectBanks(false);
    BankTone tone;
    ASSERT_TRUE(toneByName(7, false, &tone));
    SoundNote note;
    note.set(&tone);
    note.play(-1, 1.0f, 1.0f, 1.0f);
    const int8_t voice = note.voice();
    ASSERT_GE(voice, 0);
    note.play(-1, 0.5f, 0.5f, 1.0f);  // an update, not another key-on
    EXPECT_EQ(note.voice(), voice);
    EXPECT_EQ(eeVoices().voice(voice).volumeLeft, 8192);
    note.play(-1, 0.0f, 0.0f, 1.0f);  // levels of 0 stop it
    EXPECT_EQ(note.voice(), kNoVoice);

    SoundCue cue;
    cue.arm(&tone);
    cue.play(-1, 1.0f, 1.0f, 1.0f);
    ASSERT_GE(cue.voice(), 0);
    EXPECT_FALSE(cue.armed());
    cue.stop(true);
    cue.play(-1, 1.0f, 1.0f, 1.0f);  // not armed again: nothing
    EXPECT_EQ(cue.voice(), kNoVoice);
}

TEST_F(EffectBanksTest, MissingBanksAreLoggedWhenNotWaitedFor) {
    put("sound/kz8sys.ins", banksText(banksInst(2, 0x100)));
    put("sound/kz8se01.ins", banksText(banksInst(4, 0x1000)));
    put("sound/rn_01.es", banksText(roadNoise(0x200)));
    put("sound/se.inf", seInfText({{"cursor", code(1, 0, 1)}}));
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(log.contains("snd: sound/kz8se02.ins is not there: its sounds are silent")) << log.text();
    EXPECT_FALSE(log.contains("snd: sound/kz8se01.ins is not there")) << log.text();
    EXPECT_EQ(effectBank(2).header_size, 0);
    EXPECT_EQ(effectBank(4).sound_address, 0x6040u);  // the next bank takes the place
    BankTone tone;
    EXPECT_TRUE(toneByName(3, false, &tone));  // the banks that are there still play
}

// The menus' effects follow MenuSe and the menus' option; the race's follow RaceSe or ReplaySe
// and the race's or the replay's option. No saved game: no effects.
TEST_F(EffectBanksTest, EffectVolumesFollowTheSettingsAndTheOptions) {
    putBanks(0x100);
    put("sound/se.inf", seInfText({{"ok", code(1, 0, 1)}}));
    start_files();
    loadSoundEffectBanks(false);
    kzqx_game::GameStatus* saved = gameStatus;
    auto* status = new kzqx_game::GameStatus;
    status->reset();
    gameStatus = status;
    struct Case {
        const char* what;
        int option;  // the saved game's switch
        int volumeIndex;
        int percent;
        bool race, replay;
        int level;  // the key-on level before the pan law, 0 for no key-on
    } cases[] = {
        {"menus at 50 %", kOptMenuSe, 3, 50, false, false, 8191},  // 16383 x 0.5
        {"menus switched off", kOptMenuSe, 3, 100, false, false, 0},
        {"race at 25 %", kOptRaceSe, 4, 25, true, false, 4095},
        {"race switched off", kOptRaceSe, 4, 100, true, false, 0},
        {"replay at 100 %", kOptReplaySe, 5, 100, true, true, 16383},
        {"replay switched off", kOptReplaySe, 5, 100, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        eeVoices().setUp();
        status->options.values[c.option] = c.level != 0;
        settings_set_volume(c.volumeIndex, c.percent);
        if (c.race) {
            setRaceSoundVolumes(c.replay);
            playSoundEffect(7);
        } else {
            playMenuSoundEffect(7);
        }
        settings_set_volume(c.volumeIndex, settings_volume_default(c.volumeIndex));
        ASSERT_EQ(keyedVoices(), c.level != 0 ? 1 : 0);
        if (c.level == 0) continue;
        int left = 0, right = 0;
        panVolumes(c.level, 64, &left, &right);
        EXPECT_EQ(eeVoices().voice(0).volumeLeft, left);
        EXPECT_EQ(eeVoices().voice(0).volumeRight, right);
    }
    gameStatus = nullptr;
    eeVoices().setUp();
    playMenuSoundEffect(7);
    EXPECT_EQ(keyedVoices(), 0);
    setRaceEffects(1.0f, true);
    gameStatus = saved;
    delete status;
}

// A se.inf whose entry count runs past its bytes is refused whole: every sound by name is silent.
TEST_F(EffectBanksTest, ASeInfCountingMoreEntriesThanItHoldsIsRefused) {
    putBanks(0x100);
    std::string inf = seInfText({{"cursor", code(1, 0, 0)}});
    inf[12] = char(200);  // 200 entries in a file of one
    put("sound/se.inf", inf);
    start_files();
    LogCapture log;
    loadSoundEffectBanks(false);
    EXPECT_TRUE(log.contains("snd: sound/se.inf could not be read: the effects by name are silent")) << log.text();
    BankTone tone;
    EXPECT_FALSE(toneByName(3, false, &tone));
}
