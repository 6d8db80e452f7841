// The race's car sound frame heard through the car sound: the engine layers take the race's
// levels, rpm and Doppler factor, and the budget's start and stop show in the record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "engine/sound/spu2.h"
#include "game/race/setup/race_services.h"
#include "music_builder/music_builder.h"

namespace {

class RaceCarSoundTest : public testing::Test {
protected:
    void SetUp() override {
        spu2::set_timed(false, nullptr);
        spu2::reset();
        kzqx_sound::eeVoices().setUp();
    }
    void TearDown() override { kzqx_sound::eeVoices().shutDown(); }
    // Layer n's bank: one sample recorded at 2000 rpm over 200..9000, at sound address.
    static void engineBank(CarSoundRecord& s, int n, uint32_t address) {
        music_builder::EngineEntry e;
        e.recordedRpm = 2000;
        e.low = 200;
        e.high = 9000;
        e.address = 0;
        music_builder::Bytes file = music_builder::engnBank({e}, {}, 0, {});
        ASSERT_TRUE(kzqx_sound::relocateBankHeader(file.data(), int32_t(file.size()), true, address));
        kzqx_sound::EngineSound& bank = s.voices.layer[n].sound;
        std::memcpy(bank.header, file.data(), file.size());
        bank.header_size = int32_t(file.size());
    }
    static const kzqx_sound::EeVoice* voiceAt(uint32_t address) {
        for (int i = 0; i < kzqx_sound::kEeVoices; ++i) {
            const kzqx_sound::EeVoice& v = kzqx_sound::eeVoices().voice(i);
            if (v.state == 1 && v.startAddress == address / 8) return &v;
        }
        return nullptr;
    }
    GameFpMode mode_;
};

TEST_F(RaceCarSoundTest, EngineLayersTakeTheFramesLevelsRpmAndDoppler) {
    CarSoundRecord sound;
    engineBank(sound, 0, 0x100000);
    engineBank(sound, 1, 0x200000);
    car_sound_start(sound);
    EXPECT_EQ(sound.playing, 1);
    CarSoundFrame frame{};
    frame.position[2] = -4.0f;  // ahead: each side at cos 45 degrees
    frame.engineLevel[0] = 1.0f;
    frame.engineLevel[1] = 0.5f;
    frame.doppler = 1.5f;
    frame.rpm = 3000;
    car_sound_update(sound, false, CarSoundHeader{1, 1.5f, 0}, frame);
    const kzqx_sound::EeVoice* first = voiceAt(0x100000);
    const kzqx_sound::EeVoice* second = voiceAt(0x200000);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // 3000 rpm over a sample recorded at 2000: 1.5 times, and 1.5 again for the Doppler factor.
    EXPECT_NEAR(first->pitch, 4096 * 1.5 * 1.5, 2);
    EXPECT_NEAR(first->volumeLeft, 16384 * 0.70710678, 8);
    EXPECT_NEAR(second->volumeLeft, 16384 * 0.70710678 * 0.5, 8);
    EXPECT_EQ(sound.updates, 1);
    // The road layer has no bank: nothing else sounds.
    int keyed = 0;
    for (int i = 0; i < kzqx_sound::kEeVoices; ++i) keyed += kzqx_sound::eeVoices().voice(i).state == 1;
    EXPECT_EQ(keyed, 2);
    car_sound_stop(sound);
    EXPECT_EQ(sound.playing, 0);
    EXPECT_FALSE(sound.voices.started());
}

TEST_F(RaceCarSoundTest, TheTurboAndEachWheelsSquealPlayTheirNotes) {
    CarSoundRecord sound;
    // A tone of its own for the turbo's note and for each wheel's road squeal.
    auto tone = [](uint32_t address) {
        kzqx_sound::BankTone t{};
        t.sampleAddress = address;
        t.volume = 16384;
        t.root = 60 * 256;
        t.lowKey = 60;
        return t;
    };
    const kzqx_sound::BankTone turbo = tone(0x100);
    sound.voices.note[1].note.set(&turbo);
    kzqx_sound::BankTone squeal[4];
    for (int w = 0; w < 4; ++w) {
        squeal[w] = tone(0x200 + 0x10 * uint32_t(w));
        sound.voices.note[4 + 7 * w + 1].note.set(&squeal[w]);
    }
    car_sound_start(sound);
    CarSoundFrame frame{};
    frame.position[2] = -4.0f;
    frame.doppler = 1.0f;
    frame.turboLevel = 0.5f;
    frame.turboPitch = 1.0f;
    for (int w = 0; w < 4; ++w) {
        frame.wheelPosition[w][2] = -4.0f;
        frame.tyreLevel[w] = 0.25f * float(w + 1);
        frame.tyrePitch[w] = 1.0f;
    }
    car_sound_update(sound, false, CarSoundHeader{1, 1.0f, 0}, frame);
    EXPECT_NE(voiceAt(0x100 * 8), nullptr);
    for (int w = 0; w < 4; ++w) {
        const kzqx_sound::EeVoice* v = voiceAt((0x200 + 0x10 * uint32_t(w)) * 8);
        ASSERT_NE(v, nullptr) << "wheel " << w;
        // Each wheel's level reaches its own note, ahead at cos 45 degrees a side.
        EXPECT_NEAR(v->volumeLeft, 16384 * 0.70710678 * 0.25 * (w + 1), 8) << "wheel " << w;
    }
    car_sound_stop(sound);
}

// Each wheel squeals on the note of its surface: tarmac and road codes 0/7/8/9 on its second
// note, dirt (5) on the third, a kerb (1, 13) rumbles on the fourth, grass and sand (2..4) on the
// fifth, the wet (6, 12, 14) on the seventh; other codes on none. The gear whine plays note 0.
TEST_F(RaceCarSoundTest, EachWheelsSquealPlaysTheNoteOfItsSurfaceAndTheGearWhineItsOwn) {
    const struct {
        uint8_t surface;
        int note;  // of the wheel's seven; -1 none
    } cases[] = {{0, 1}, {8, 1}, {5, 2}, {1, 3}, {13, 3}, {2, 4}, {4, 4}, {6, 6}, {14, 6}, {10, -1}, {11, -1}};
    for (const auto& c : cases) {
        kzqx_sound::eeVoices().shutDown();
        kzqx_sound::eeVoices().setUp();
        CarSoundRecord sound;
        auto tone = [](uint32_t address) {
            kzqx_sound::BankTone t{};
            t.sampleAddress = address;
            t.volume = 16384;
            t.root = 60 * 256;
            t.lowKey = 60;
            return t;
        };
        const kzqx_sound::BankTone whine = tone(0x80);
        sound.voices.note[0].note.set(&whine);
        kzqx_sound::BankTone wheelNotes[7];
        for (int k = 0; k < 7; ++k) {
            wheelNotes[k] = tone(0x400 + 0x10 * uint32_t(k));
            sound.voices.note[4 + 7 * 2 + k].note.set(&wheelNotes[k]);
        }
        car_sound_start(sound);
        CarSoundFrame frame{};
        frame.position[2] = -4.0f;
        frame.doppler = 1.0f;
        frame.whineLevel = 0.5f;
        frame.whinePitch = 2.0f;
        frame.wheelPosition[2][2] = -4.0f;
        frame.wheelSurface[2] = c.surface;
        frame.tyreLevel[2] = 0.5f;
        frame.tyrePitch[2] = 1.0f;
        car_sound_update(sound, false, CarSoundHeader{1, 1.0f, 0}, frame);
        const kzqx_sound::EeVoice* w = voiceAt(0x80 * 8);
        ASSERT_NE(w, nullptr) << int(c.surface);
        EXPECT_NEAR(w->volumeLeft, 16384 * 0.70710678 * 0.5, 8);
        EXPECT_NEAR(w->pitch, 4096 * 2, 2);
        for (int k = 0; k < 7; ++k) {
            const kzqx_sound::EeVoice* v = voiceAt((0x400 + 0x10 * uint32_t(k)) * 8);
            if (k == c.note) {
                ASSERT_NE(v, nullptr) << "surface " << int(c.surface) << " note " << k;
                EXPECT_NEAR(v->volumeLeft, 16384 * 0.70710678 * 0.5, 8);
            } else {
                EXPECT_EQ(v, nullptr) << "surface " << int(c.surface) << " note " << k;
            }
        }
        car_sound_stop(sound);
    }
}

TEST_F(RaceCarSoundTest, TheBudgetStartsAndStopsTheRecord) {
    std::vector<CarSoundRecord> sounds(9);
    kzqx_sound::CarBudgetCar cars[9] = {};
    for (int i = 0; i < 9; ++i) {
        cars[i].hasBody = true;
        cars[i].position[0] = float(i);
    }
    const int followed[1] = {0};
    RaceSoundCameras cameras;
    cameras.budget = kzqx_sound::CarSoundRace{&cars, 9, cars, followed, 1, {0, 0, 0}};
    int sounding = 0;
    for (int i = 0; i < 9; ++i) sounding += engine_sound_budget(sounds[size_t(i)], i, cameras) ? 1 : 0;
    EXPECT_EQ(sounding, 8);
    EXPECT_EQ(sounds[0].playing, 1);
    EXPECT_EQ(sounds[8].playing, 0);
}

}  // namespace

namespace {
std::vector<std::string> g_traced;
void keepTraceLine(const char* line) { g_traced.emplace_back(line); }
bool traced(const std::string& part) {
    for (const std::string& line : g_traced)
        if (line.find(part) != std::string::npos) return true;
    return false;
}
}  // namespace

// The key-on trace names the car note a voice was keyed for: the car and its slot, the whine,
// turbo, road and silent notes by name, a wheel's notes with the wheel, the surfaces they are
// for and that wheel's surface, squeal level (thousandths) and load; other notes are no car's.
TEST_F(RaceCarSoundTest, TheKeyOnTraceNamesTheCarNote) {
    g_traced.clear();
    spu2::set_trace(2, keepTraceLine);
    CarSoundRecord sound;
    auto tone = [](uint32_t address) {
        kzqx_sound::BankTone t{};
        t.sampleAddress = address;
        t.volume = 16384;
        t.root = 60 * 256;
        t.lowKey = 60;
        return t;
    };
    const kzqx_sound::BankTone whine = tone(0x80), turbo = tone(0x90), sand = tone(0xA0), roll = tone(0xB0);
    sound.voices.note[0].note.set(&whine);
    sound.voices.note[1].note.set(&turbo);
    sound.voices.note[4 + 7 * 2 + 4].note.set(&sand);  // wheel 2's squeal on grass and sand
    sound.voices.note[4 + 7 * 3 + 5].note.set(&roll);  // wheel 3's rolling on the road
    car_sound_start(sound);
    CarSoundFrame frame{};
    frame.position[2] = -4.0f;
    frame.doppler = 1.0f;
    frame.whineLevel = frame.whinePitch = 1.0f;
    frame.turboLevel = frame.turboPitch = 1.0f;
    for (int w = 0; w < 4; ++w) {
        frame.wheelPosition[w][2] = -4.0f;
        frame.tyrePitch[w] = frame.rollPitch[w] = 1.0f;
    }
    frame.wheelSurface[2] = 3;
    frame.tyreLevel[2] = 0.5f;
    frame.traceSqueal[2] = 0.75f;
    frame.traceLoad[2] = 2940.5f;
    frame.wheelSurface[3] = 0;
    frame.rollLevel[3] = 0.5f;
    frame.traceSqueal[3] = 0.0f;
    frame.traceLoad[3] = 3100.0f;
    frame.traceCar = 3;
    car_sound_update(sound, false, CarSoundHeader{1, 1.0f, 0}, frame);
    EXPECT_TRUE(traced("EE key-on car 3 slot 0 (gear whine) -> voice ")) << ::testing::PrintToString(g_traced);
    EXPECT_TRUE(traced("EE key-on car 3 slot 1 (turbo) -> voice "));
    EXPECT_TRUE(traced("EE key-on car 3 slot 22 (wheel 2 squeal 2/3/4: surface 3, squeal 750, load 2940) -> voice "));
    EXPECT_TRUE(traced("EE key-on car 3 slot 30 (wheel 3 roll 0/7/8/9: surface 0, squeal 0, load 3100) -> voice "));
    // A note of no car keyed after the car's: not a car slot.
    kzqx_sound::SoundNote plain;
    const kzqx_sound::BankTone other = tone(0xC0);
    plain.set(&other);
    plain.play(-1, 0.5f, 0.5f, 1.0f);
    EXPECT_TRUE(traced("EE key-on not a car slot -> voice ")) << ::testing::PrintToString(g_traced);
    plain.stop(true);
    car_sound_stop(sound);
    spu2::set_trace(0, nullptr);
}
