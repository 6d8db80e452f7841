// A car's engine sound: the samples chosen and crossfaded by rpm with their pitch and volume
// against the curves worked out here in doubles, the pitch's and volume's smoothing, where a
// sound lies from the listener, the car sound budget's choice, the engine banks' places in
// sound memory, and the mix of the sound processor with an engine running, its pitch rising
// with the rpm.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/file/file_queue.h"
#include "game/sound/car_sound.h"
#include "game/sound/sound_windows.h"
#include "tools/adpcm/adpcm_encoder.h"
#include "log_capture.h"
#include "music_builder/music_builder.h"
#include "sound_memory_fixture.h"

namespace mb = music_builder;
using namespace kzqx_sound;

namespace {

// The game threads' floating-point mode: round toward zero, denormals flushed.
class CarSoundFpMode {
public:
    CarSoundFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~CarSoundFpMode() { _mm_setcsr(saved_); }
    CarSoundFpMode(const CarSoundFpMode&) = delete;
    CarSoundFpMode& operator=(const CarSoundFpMode&) = delete;

private:
    unsigned saved_;
};

constexpr double kPi = 3.141592653589793;

std::string carText(const mb::Bytes& b) { return std::string(b.begin(), b.end()); }

// An engine bank record built in memory: the header as the loader leaves it.
void carBankInMemory(EngineSound& bank, const std::vector<mb::EngineEntry>& table, uint32_t address) {
    mb::Bytes file = mb::engnBank(table, {}, address, {});
    const int32_t n = int32_t(file.size());
    ASSERT_TRUE(relocateBankHeader(file.data(), n, true, address));
    ASSERT_TRUE(bank.makeRoom(n));
    std::memcpy(bank.header, file.data(), size_t(n));
    bank.header_size = n;
    bank.sound_address = address;
}

// The expected volume of a sample at fraction f of its crossfade: 16383 x sin(pi/2 x f) scaled
// by the sample's volume and the pair's.
double carExpectedVolume(double fraction, int sampleVolume, int pairVolume) {
    return 16383.0 * std::sin(kPi / 2 * fraction) * sampleVolume / 16384.0 * pairVolume / 16384.0;
}

struct SoundingVoice {
    uint16_t pitch;
    int16_t left, right;
    uint32_t address;
};

std::vector<SoundingVoice> carVoices() {
    std::vector<SoundingVoice> out;
    for (int i = 0; i < kEeVoices; ++i) {
        const EeVoice& v = eeVoices().voice(i);
        if (v.state == 1) out.push_back({v.pitch, v.volumeLeft, v.volumeRight, v.startAddress});
    }
    return out;
}

const SoundingVoice* carVoiceAt(const std::vector<SoundingVoice>& voices, uint32_t address) {
    for (const SoundingVoice& v : voices)
        if (v.address == address) return &v;
    return nullptr;
}

}  // namespace

class CarSoundTest : public SoundMemoryTest {
protected:
    CarSoundFpMode fp_;
};

TEST_F(CarSoundTest, EngineSamplesFollowTheRpmWithTheirPitchAndCrossfade) {
    const uint32_t base = 0x100000;
    // Three samples: two ranges with gaps between them, the last at half pitch and quieter.
    EngineSound bank;
    carBankInMemory(bank,
                    {{1000, 200, 1500, 16384, 4096, base + 0x000},
                     {3000, 2000, 3500, 16384, 4096, base + 0x400},
                     {6000, 4000, 8000, 12000, 2048, base + 0x800}},
                    base);
    struct Case {
        int rpm;
        uint32_t address[2];  // sounding samples (8-byte units); 0 none
        double fraction[2];   // their crossfade
        int recorded[2], volume[2], pitch[2];
    };
    const uint32_t a0 = base / 8, a1 = (base + 0x400) / 8, a2 = (base + 0x800) / 8;
    const Case cases[] = {
        {100, {a0, 0}, {1, 0}, {1000, 0}, {16384, 0}, {4096, 0}},     // below 200 counts as 200
        {200, {a0, 0}, {1, 0}, {1000, 0}, {16384, 0}, {4096, 0}},     // on its low end: alone at full gain
        {1500, {a0, 0}, {1, 0}, {1000, 0}, {16384, 0}, {4096, 0}},    // on its high end
        {1750, {a0, a1}, {0.5, 0.5}, {1000, 3000}, {16384, 16384}, {4096, 4096}},  // halfway: both at 0.71
        {1600, {a0, a1}, {0.8, 0.2}, {1000, 3000}, {16384, 16384}, {4096, 4096}},
        {3000, {a1, 0}, {1, 0}, {3000, 0}, {16384, 0}, {4096, 0}},
        {3875, {a1, a2}, {0.25, 0.75}, {3000, 6000}, {16384, 12000}, {4096, 2048}},
        {7000, {a2, 0}, {1, 0}, {6000, 0}, {12000, 0}, {2048, 0}},
    };
    for (const Case& c : cases) {
        EngineVoicePair pair;
        pair.reset(3);
        pair.rpm = uint16_t(c.rpm);
        pair.update(bank);
        const std::vector<SoundingVoice> voices = carVoices();
        const int r = std::max(c.rpm, 200);
        for (int k = 0; k < 2; ++k) {
            if (c.address[k] == 0) continue;
            const SoundingVoice* v = carVoiceAt(voices, c.address[k]);
            ASSERT_NE(v, nullptr) << "rpm " << c.rpm << " sample " << k;
            const double pitch = std::floor(double(r) * c.pitch[k] / c.recorded[k]);
            EXPECT_NEAR(v->pitch, pitch, 0.5) << "rpm " << c.rpm;
            const double volume = carExpectedVolume(c.fraction[k], c.volume[k], 16383);
            // The sine is looked up in 1024 steps over the quarter: one step is 25 at most.
            EXPECT_NEAR(v->left, volume, 26.0) << "rpm " << c.rpm << " sample " << k;
            EXPECT_NEAR(v->right, volume, 26.0) << "rpm " << c.rpm << " sample " << k;
        }
        EXPECT_EQ(voices.size(), size_t(c.address[1] ? 2 : 1)) << "rpm " << c.rpm;
        // Engine voices hold their note with the fastest attack, no time limit and the reverb.
        for (int i = 0; i < kEeVoices; ++i) {
            const EeVoice& v = eeVoices().voice(i);
            if (v.state != 1) continue;
            EXPECT_EQ(v.adsr1, 0x000F);
            EXPECT_EQ(v.adsr2, 0x0003);
            EXPECT_EQ(v.duration, 0u);
            EXPECT_EQ(v.reverbSend, 1);
        }
        pair.release();
        eeVoices().commit(-1.0);
        eeVoices().allOff();
        eeVoices().commit(-1.0);
    }
}

TEST_F(CarSoundTest, APitchAtMostDoublesAndAVolumeMovesByAQuarterPerUpdate) {
    EngineSound bank;
    carBankInMemory(bank, {{1000, 200, 9000, 16384, 4096, 0x100000}}, 0x100000);
    EngineVoicePair pair;
    pair.reset(1);
    pair.rpm = 1000;
    pair.update(bank);
    ASSERT_EQ(carVoices().size(), 1u);
    EXPECT_EQ(carVoices()[0].pitch, 4096);
    EXPECT_EQ(carVoices()[0].left, 16382);  // 16383 x 16383 >> 14
    // 8000 rpm wants 8 times the pitch: 2x, 4x, then 8x, one step per update.
    pair.rpm = 8000;
    const int pitches[] = {8192, 16384, 32768, 32768};
    for (int p : pitches) {
        pair.update(bank);
        EXPECT_EQ(carVoices()[0].pitch, p);
    }
    // Back down: at most halved per update.
    pair.rpm = 1000;
    for (int p : {16384, 8192, 4096, 4096}) {
        pair.update(bank);
        EXPECT_EQ(carVoices()[0].pitch, p);
    }
    // The pair's volume to 0 and one side inverted: the magnitudes fall by 4096 a step, each
    // taking the new sign.
    pair.volumeLeft = 0;
    pair.volumeRight = -16383;
    const int lefts[] = {16382 - 4096, 16382 - 8192, 16382 - 12288, 0, 0};
    for (int l : lefts) {
        pair.update(bank);
        EXPECT_EQ(carVoices()[0].left, l);
        EXPECT_EQ(carVoices()[0].right, -16383);  // -16383 x 16383 >> 14, rounded down
    }
    pair.release();
}

TEST(CarSoundPan, WhereASoundLiesFromTheListener) {
    CarSoundFpMode fp;
    struct Case {
        float x, y, z;
        float lateral, forward, distance;
        float left, right;  // gains with their flips
    };
    // The listener looks along -z. A sound behind has one channel in opposite phase.
    const Case cases[] = {
        {0, 1, -10, 0, -1, 10, 0.70710678f, 0.70710678f},   // ahead
        {10, 0, 0, 1, 0, 10, 0.0f, 1.0f},                    // to the right, counted as behind: the left flips
        {-3, 0, -4, -0.6f, -0.8f, 5, 0.95105652f, 0.30901699f},  // ahead and to the left: 18 degrees
        {3, 0, 4, 0.6f, 0.8f, 5, -0.30901699f, 0.95105652f},     // behind to the right: the left side flipped
        {0, 0, 0.1f, 0, -1, 0.05f, 0.70710678f, 0.70710678f},    // closer than 0.25: nudged ahead
    };
    for (const Case& c : cases) {
        PanState s;
        const float g = panStateUpdate(s, c.x, c.y, c.z);
        EXPECT_NEAR(s.lateral, c.lateral, 1e-5f) << c.x << " " << c.z;
        EXPECT_NEAR(s.forward, c.forward, 1e-5f) << c.x << " " << c.z;
        EXPECT_NEAR(s.distance, c.distance, 1e-5f) << c.x << " " << c.z;
        EXPECT_NEAR(g, 32.0f / c.distance, 1e-3f);
        EXPECT_EQ(s.height, c.y);
        float l = 0, r = 0;
        panStateGains(s, &l, &r);
        EXPECT_NEAR(l, c.left, 1e-5f) << c.x << " " << c.z;
        EXPECT_NEAR(r, c.right, 1e-5f) << c.x << " " << c.z;
    }
    // Straight above the listener the sound is still somewhere.
    PanState above;
    EXPECT_TRUE(std::isfinite(panStateUpdate(above, 0, 5, 0.125f)));
    EXPECT_TRUE(std::isfinite(above.lateral));
    // The flip stays with the side: behind to the left flips the right, and coming round to the
    // front both channels take that flip.
    PanState s;
    panStateUpdate(s, -3, 0, 4);
    EXPECT_EQ(s.flipLeft, 0);
    EXPECT_EQ(s.flipRight, 1);
    panStateUpdate(s, -3, 0, -4);
    EXPECT_EQ(s.flipLeft, 0);
    EXPECT_EQ(s.flipRight, 0);
    EXPECT_EQ(levelPriority(1.5f), 0);
    EXPECT_EQ(levelPriority(-1.0f), 0);
    EXPECT_EQ(levelPriority(0.5f), 127);
    EXPECT_EQ(levelPriority(0.0f), 255);
}

TEST(CarSoundBudget, TheFollowedAndThePlayersCarThenTheNearest) {
    CarSoundFpMode fp;
    CarBudgetCar cars[12] = {};
    for (int i = 0; i < 12; ++i) {
        cars[i].hasBody = true;
        cars[i].position[2] = float(10 * (12 - i));  // car 11 nearest, car 0 farthest
    }
    const float listener[3] = {0, 0, 0};
    const int followed[1] = {5};
    // Cars 5 and 0, then the six nearest others: 11, 10, 9, 8, 7, 6.
    EXPECT_EQ(carSoundBudgetMask(cars, 12, followed, 1, listener), 0xFE1u);
    // A sounding car counts as 20 % nearer: car 4 at 80 m weighs as 64 m (0.64 x 6400 = 4096),
    // so it keeps its place against a silent car up to 25 % nearer than itself.
    cars[4].started = true;
    cars[6].position[2] = 64.5f;  // 4160.25 > 4096: the sounding car 4 is nearer
    EXPECT_EQ(carSoundBudgetMask(cars, 12, followed, 1, listener) & 0x50u, 0x10u);
    cars[6].position[2] = 63.5f;  // 4032.25 < 4096: car 6 wins
    EXPECT_EQ(carSoundBudgetMask(cars, 12, followed, 1, listener) & 0x50u, 0x40u);
    // A car without a body comes last; two views each bring their car.
    cars[11].hasBody = false;
    const int two[2] = {5, 3};
    const uint32_t mask = carSoundBudgetMask(cars, 12, two, 2, listener);
    EXPECT_EQ(mask & 0x829u, 0x29u);  // 0, 3 and 5 in, 11 out
    EXPECT_EQ(__builtin_popcount(mask), kCarsSounding);
}

TEST_F(CarSoundTest, EightCarsOrFewerAllSoundAndMoreAreStartedAndStoppedByTheBudget) {
    std::vector<std::unique_ptr<CarSound>> sounds;
    CarBudgetCar cars[12] = {};
    for (int i = 0; i < 12; ++i) {
        sounds.push_back(std::make_unique<CarSound>());
        cars[i].hasBody = true;
        cars[i].position[0] = float(i);
    }
    const int followed[1] = {0};
    CarSoundRace race{&cars, 8, cars, followed, 1, {0, 0, 0}};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(engine_sound_budget(*sounds[size_t(i)], i, race), 1);
    EXPECT_FALSE(sounds[0]->started());  // the race starts them, not the budget
    race.carCount = 12;
    LogCapture log;
    int sounding = 0;
    for (int i = 0; i < 12; ++i) sounding += engine_sound_budget(*sounds[size_t(i)], i, race);
    EXPECT_EQ(sounding, 8);
    EXPECT_TRUE(sounds[7]->started());
    EXPECT_FALSE(sounds[8]->started());
    EXPECT_TRUE(log.contains("snd: 12 cars: the car sound budget - 8 of them sound (the followed and the player's, "
                             "then the nearest)"))
        << log.text();
    // Car 11 comes nearest of all: it starts, and the farthest sounding car stops.
    cars[11].position[0] = -0.5f;
    for (int i = 0; i < 12; ++i) engine_sound_budget(*sounds[size_t(i)], i, race);
    EXPECT_TRUE(sounds[11]->started());
    EXPECT_FALSE(sounds[7]->started());
}

TEST_F(CarSoundTest, EngineBanksTakeTheCarsSlotsAndTheNinthCarGoesToTheCarsWindow) {
    // Each bank's samples filled with a byte of its own, to find them in sound memory.
    put("sound/engine/00012", carText(mb::engnBank({{1000, 200, 9000, 16384, 4096, 0}}, {}, 0, mb::Bytes(0x8000, 0x11))));
    put("sound/normal1/00012", carText(mb::engnBank({{1000, 200, 9000, 16384, 4096, 0x10}}, {}, 0, mb::Bytes(0x1000, 0x22))));
    start_files();
    std::vector<std::unique_ptr<CarSound>> cars;
    LogCapture log;
    for (int i = 0; i < 9; ++i) {
        cars.push_back(std::make_unique<CarSound>());
        cars.back()->takeSlot();
        cars.back()->load(12, 1);
    }
    // The banks load with the race's queued files.
    fileQueueRun();
    for (int i = 0; i < 8; ++i) {
        const CarSound& c = *cars[size_t(i)];
        EXPECT_EQ(c.slot_address, 0xAC000u + 153600u * uint32_t(i)) << "car " << i;
        EXPECT_EQ(c.layer[0].sound.sound_address, c.slot_address);
        // The kind's bank follows the engine's samples in the slot, in the room left.
        EXPECT_EQ(c.layer[1].sound.sound_address, c.slot_address + 0x8000u);
        EXPECT_EQ(c.layer[1].sound.room, 153600 - 0x8000);
        EngineSample e{};
        ASSERT_TRUE(engineSample(c.layer[1].sound, 0, 0, &e));
        EXPECT_EQ(e.address, c.slot_address + 0x8000u + 0x10u);
    }
    EXPECT_EQ(cars[8]->slot_address, 0x1200000u);
    // The queued loads put each bank's samples where its record says, the kind's right after
    // the engine's, and nothing beyond them.
    {
        std::lock_guard lock(spu2::get_state().lock);
        const uint8_t* memory = spu2::registers()->memory;
        for (const auto& c : cars) {
            const uint32_t at = c->slot_address;
            EXPECT_EQ(memory[at], 0x11);
            EXPECT_EQ(memory[at + 0x7FFF], 0x11);
            EXPECT_EQ(memory[at + 0x8000], 0x22);
            EXPECT_EQ(memory[at + 0x8FFF], 0x22);
            EXPECT_EQ(memory[at + 0x9000], 0x00);
        }
    }
    EXPECT_EQ(currentLoadPointer(), 0x1D8000u);  // the 9th car found no room and left it
    EXPECT_TRUE(log.contains("snd: sound/engine/00012 + sound/normal1/00012: 36864 bytes of samples, the PS2 slot runs "
                             "into the reverb (the 9th car on): at SPU 0x1200000 (the cars' window)"))
        << log.text();
    // A missing engine sound stays silent and says so.
    CarSound missing;
    missing.takeSlot();
    log.clear();
    missing.load(99, 4);
    EXPECT_TRUE(log.contains("snd: sound/engine/00099 not found: that engine sound is silent")) << log.text();
    EXPECT_TRUE(log.contains("snd: sound/turbo0/00099 not found: that engine sound is silent")) << log.text();
    EXPECT_EQ(engineSampleCount(missing.layer[0].sound, 0), 0);
}

// A car whose banks are larger together than its slot, with the cars' window full, keeps what
// fits its slot in the banks' order: the engine's bank sounds, the kind's falls silent and says so.
TEST_F(CarSoundTest, WithTheCarsWindowFullTheBanksBeyondTheSlotFallSilent) {
    put("sound/engine/00012", carText(mb::engnBank({{1000, 200, 9000, 16384, 4096, 0}}, {}, 0, mb::Bytes(0x20000, 0x11))));
    put("sound/normal1/00012", carText(mb::engnBank({{1000, 200, 9000, 16384, 4096, 0x10}}, {}, 0, mb::Bytes(0x10000, 0x22))));
    start_files();
    const int filler = 0;
    const uint32_t end = std::min<uint32_t>(0x4000000, spu2::memory_size());
    ASSERT_EQ(soundWindowReserve(kCarsWindow, int32_t(end - 0x1200000), &filler), 0x1200000);
    LogCapture log;
    CarSound car;
    car.takeSlot();
    car.load(12, 1);
    fileQueueRun();
    soundWindowRelease(kCarsWindow, &filler);
    EXPECT_TRUE(log.contains("snd: sound/engine/00012 + sound/normal1/00012: 196608 bytes of samples, the cars' window is "
                             "full: what fits the car's PS2 slot"))
        << log.text();
    EXPECT_TRUE(log.contains("snd: sound/normal1/00012: no room for its 65536 bytes of samples: that engine sound is silent"))
        << log.text();
    EXPECT_FALSE(log.contains("snd: sound/engine/00012: no room")) << log.text();
    EXPECT_GT(engineSampleCount(car.layer[0].sound, 0), 0);
    EXPECT_EQ(engineSampleCount(car.layer[1].sound, 0), 0);
}

TEST_F(CarSoundTest, ARunningEngineIsHeardInTheMixItsPitchRisingWithTheRpm) {
    // A looping sine of 10 cycles in 1120 samples, recorded at 2000 rpm: 393.75 Hz at the
    // game's recorded rate of 44.1 kHz.
    std::vector<int16_t> sine(1120);
    for (size_t i = 0; i < sine.size(); ++i) sine[i] = int16_t(12000.0 * std::sin(2 * kPi * 10.0 * double(i) / 1120.0));
    std::vector<uint8_t> adpcm = adpcm_encode(sine.data(), sine.size());
    adpcm[1] = 0x04;                  // loop start
    adpcm[adpcm.size() - 15] = 0x03;  // loop end, repeat
    put("sound/engine/00003",
        carText(mb::engnBank({{2000, 200, 9000, 16384, 4096, 0}}, {}, 0, mb::Bytes(adpcm.begin(), adpcm.end()))));
    start_files();
    CarSound car;
    car.takeSlot();
    car.load(3, 0);
    fileQueueRun();
    car.startCarSound();
    CarSoundInput in{};
    in.distanceFactor = 1.0f;
    for (auto& l : in.layer) {
        l.position[2] = -4.0f;  // four metres ahead
        l.pitchFactor = 1.0f;
    }
    in.layer[0].volume = 1.0f;
    auto mixedFrequency = [&](int rpm, double* rms) {
        in.layer[0].rpm = float(rpm);
        // A few updates so that the pitch has settled.
        for (int i = 0; i < 4; ++i) {
            car.updateCarSound(in, nullptr);
            eeVoices().commit(-1.0);
        }
        std::vector<float> out(2 * 9600);
        {
            std::lock_guard lock(spu2::get_state().lock);
            spu2::mix(out.data(), 4800);  // settle
            spu2::mix(out.data(), 9600);
        }
        int crossings = 0;
        double sum = 0;
        for (size_t i = 0; i < 9600; ++i) {
            sum += double(out[2 * i]) * out[2 * i];
            if (i > 0 && (out[2 * (i - 1)] < 0) != (out[2 * i] < 0)) ++crossings;
        }
        *rms = std::sqrt(sum / 9600);
        return crossings / 2.0 / 0.2;  // 9600 frames: 0.2 s
    };
    double rms = 0;
    const double low = mixedFrequency(2000, &rms);
    EXPECT_GT(rms, 0.01);
    EXPECT_NEAR(low, 44100.0 * 10 / 1120, 6.0);
    const double high = mixedFrequency(4000, &rms);
    EXPECT_GT(rms, 0.01);
    EXPECT_NEAR(high, 2 * 44100.0 * 10 / 1120, 10.0);
    // Stopped: silence.
    car.stopCarSound();
    eeVoices().commit(-1.0);
    std::vector<float> out(2 * 4800);
    {
        std::lock_guard lock(spu2::get_state().lock);
        spu2::mix(out.data(), 4800);
        spu2::mix(out.data(), 4800);
    }
    double tail = 0;
    for (float v : out) tail = std::max(tail, double(std::fabs(v)));
    EXPECT_LT(tail, 0.001);
}

TEST_F(CarSoundTest, NotesAndOneShotsPlayTheirOwnSounds) {
    // Eight tones, each its own sample; se.inf names them.
    std::vector<mb::Tone> tones(12);
    for (size_t i = 0; i < tones.size(); ++i) {
        tones[i].sampleAddress = uint32_t(0x20 * i);
        tones[i].lowKey = 60;
    }
    put("sound/kz8se01.ins", carText(mb::instBank(tones, {}, 0, mb::Bytes(0x800, 0))));
    auto code = [](int program) { return uint32_t(1) << 24 | uint32_t(program) << 12 | uint32_t(program); };
    put("sound/se.inf", seInfText({{"turbine", code(1)}, {"off_skill", code(2)}, {"rumble", code(3)},
                                   {"on_skill", code(4)}, {"clash", code(5)}, {"b_off", code(6)},
                                   {"turbine2", code(7)}, {"in_car", code(8)}, {"body_noiz", code(9)}}));
    start_files();
    loadSoundEffectBanks(false);
    auto address = [](int name) {
        BankTone t{};
        EXPECT_TRUE(toneByName(name, false, &t));
        return t.sampleAddress;
    };
    CarSound car;
    car.startCarSound();
    CarSoundInput in{};
    in.distanceFactor = 1.0f;
    in.position[0] = -10.0f;  // to the left
    for (auto& n : in.note) {
        n.position[2] = -5.0f;
        n.pitchFactor = 1.0f;
    }
    for (auto& l : in.layer) l.pitchFactor = 1.0f;
    in.note[0].volume = 0.5f;           // the gear whine
    in.note[1].volume = 0.5f;           // the turbo
    in.note[2].volume = 0.5f;           // the road
    in.note[3].volume = 0.5f;           // the body
    in.note[4 + 7 * 2 + 3].volume = 1;  // wheel 2's kerb rumble
    in.note[4 + 7 * 3 + 1].volume = 1;  // wheel 3's squeal
    in.oneShot[0] = 1.0f;               // the blow-off
    in.oneShot[1] = 1.0f;               // a collision with a car
    raceSoundsHeard() = {};
    car.updateCarSound(in, nullptr);
    // The race's summary counts the frame of the kerb's rumble (the squeal is not a rumble).
    EXPECT_EQ(raceSoundsHeard().rumbleFrames, 1);
    const std::vector<SoundingVoice> voices = carVoices();
    EXPECT_EQ(voices.size(), 8u);
    EXPECT_NE(carVoiceAt(voices, address(33)), nullptr);  // turbine2
    EXPECT_NE(carVoiceAt(voices, address(32)), nullptr);  // turbine
    EXPECT_NE(carVoiceAt(voices, address(23)), nullptr);  // in_car
    EXPECT_NE(carVoiceAt(voices, address(14)), nullptr);  // body_noiz
    EXPECT_NE(carVoiceAt(voices, address(31)), nullptr);  // rumble
    EXPECT_NE(carVoiceAt(voices, address(29)), nullptr);  // on_skill
    // The blow-off sounds where the car is, straight from the left; the collision on both sides
    // at the louder side's level.
    const SoundingVoice* blowOff = carVoiceAt(voices, address(13));
    ASSERT_NE(blowOff, nullptr);
    EXPECT_EQ(blowOff->left, 16383);
    EXPECT_EQ(blowOff->right, 0);
    const SoundingVoice* clash = carVoiceAt(voices, address(15));
    ASSERT_NE(clash, nullptr);
    EXPECT_EQ(clash->left, 16383);
    EXPECT_EQ(clash->right, 16383);
    EXPECT_EQ(clash->pitch, 4096);  // its key is its root: the recorded rate
    // A quiet one-shot below 2^-14 plays nothing; stopping the car silences its notes.
    in.oneShot[0] = 0.0f;
    in.oneShot[1] = 0.00006f;
    in.note[1].volume = 0;
    car.updateCarSound(in, nullptr);
    EXPECT_EQ(carVoices().size(), 8u);  // the turbo's note released (still ringing), nothing new
    EXPECT_EQ(raceSoundsHeard().rumbleFrames, 2);
    // Stopped, the car's notes fall to zero and let their voices go; an update keys nothing.
    car.stopCarSound();
    car.updateCarSound(in, nullptr);
    for (int i = 0; i < kEeVoices; ++i) EXPECT_EQ(eeVoices().voice(i).owner, nullptr) << "voice " << i;
    EXPECT_EQ(raceSoundsHeard().rumbleFrames, 2) << "a stopped car's rumble is not heard";
    const std::vector<SoundingVoice> after = carVoices();
    const SoundingVoice* rumble = carVoiceAt(after, address(31));
    ASSERT_NE(rumble, nullptr);
    EXPECT_EQ(rumble->left, 0);
    EXPECT_EQ(rumble->right, 0);
    EXPECT_EQ(after.size(), 8u);
}

// The Pod says the sound of the face it takes (the Part's table of kinds 1..10), once each time
// it is told, from where the car is, at its own pitch factor; kind 0 says nothing new, and a
// car given no Pod state has no voice.
TEST_F(CarSoundTest, ThePodSaysTheSoundOfEachFaceOnce) {
    // Bank 3's program p for the Pod's sound 40 + p, each with a sample of its own.
    std::vector<mb::Tone> tones(11);
    std::vector<std::pair<std::string, uint32_t>> names;
    for (int p = 0; p < 11; ++p) {
        tones[size_t(p)].sampleAddress = uint32_t(0x20 * p);
        tones[size_t(p)].lowKey = 60;
        names.emplace_back(soundName(40 + p), uint32_t(3) << 24 | uint32_t(p) << 12 | uint32_t(p));
    }
    put("sound/kz8pod.ins", carText(mb::instBank(tones, {}, 0, mb::Bytes(0x800, 0))));
    put("sound/se.inf", seInfText(names));
    start_files();
    loadSoundEffectBanks(false);
    ASSERT_TRUE(podVoiceOn());
    const char* const byKind[11] = {nullptr,   "pod_wink", "pod_genki",    "pod_kyoro",  "pod_okoru", "pod_odoroku",
                                    "pod_iya", "pod_sabishii", "pod_kowai1", "pod_naku", "pod_nemui"};
    CarSoundInput in{};
    in.distanceFactor = 1.0f;
    in.position[2] = -4.0f;  // ahead: each side at cos 45 degrees
    for (auto& l : in.layer) l.pitchFactor = 1.0f;
    for (int kind = 1; kind <= 10; ++kind) {
        SCOPED_TRACE(byKind[kind]);
        eeVoices().shutDown();
        eeVoices().setUp();
        BankTone tone{};
        int name = -1;
        for (int i = 40; i <= 50; ++i)
            if (std::string(soundName(i)) == byKind[kind]) name = i;
        ASSERT_TRUE(checkedToneByName(name, 3, &tone));
        CarSound car;
        car.startCarSound();
        raceSoundsHeard() = {};
        const PodSoundState quiet{0.5f, 1.5f, 0};
        car.updateCarSound(in, &quiet);
        EXPECT_TRUE(carVoices().empty()) << "kind 0 says nothing";
        EXPECT_EQ(raceSoundsHeard().podLines, 0);
        const PodSoundState says{0.5f, 1.5f, kind};
        car.updateCarSound(in, &says);
        EXPECT_EQ(raceSoundsHeard().podLines, 1) << "the race's summary counts the line";
        std::vector<SoundingVoice> voices = carVoices();
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0].address, tone.sampleAddress);
        EXPECT_NEAR(voices[0].left, 16384 * 0.70710678 * 0.5, 8);
        EXPECT_NEAR(voices[0].right, 16384 * 0.70710678 * 0.5, 8);
        EXPECT_EQ(voices[0].pitch, 6144);  // its root's rate times 1.5
        // Kind 0 next frame: the same voice goes on; no Pod state: nothing more is keyed.
        car.updateCarSound(in, &quiet);
        car.updateCarSound(in, nullptr);
        voices = carVoices();
        ASSERT_EQ(voices.size(), 1u);
        EXPECT_EQ(voices[0].address, tone.sampleAddress);
        EXPECT_EQ(raceSoundsHeard().podLines, 1) << "a line goes on, it is not said again";
        EXPECT_EQ(raceSoundsHeard().rumbleFrames, 0);
        car.stopCarSound();
    }
}
