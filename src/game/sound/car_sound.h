// A race car's sound: three engine layers (the engine's bank, the normal or turbo bank and the
// shared road-noise bank), each a pair of voices crossfading between the bank's samples by rpm;
// 32 notes for whines, road, wheel and surface sounds; four one-shots (blow-off and three
// collisions) and the Pod's voice. The race fills an input record each frame; a budget keeps at
// most 8 cars sounding when more are in the race.
#pragma once

#include <cstdint>

#include "game/sound/ee_voices.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_banks.h"

namespace kzqx_sound {

constexpr int kCarSoundLayers = 3;
constexpr int kCarSoundNotes = 32;
constexpr int kCarOneShots = 4;
constexpr int kCarsSounding = 8;
constexpr int kCarsCounted = 32;
constexpr int32_t kCarSlotBytes = 153600;  // 0x25800
constexpr uint32_t kCarPlaceEnd = 0x1D9020;
constexpr int kEngineLowestRpm = 200;

// Where a sound lies from the listener, who looks along -z.
struct PanState {
    uint8_t flipLeft = 0, flipRight = 0;
    float lateral = 0, height = 0, forward = 0, distance = 0;
};
// Takes the position relative to the listener; gives the distance gain 32 / distance.
float panStateUpdate(PanState& s, float x, float y, float z);
// The two channels' gains (cos and sin of the pan angle), negated where a channel is flipped.
void panStateGains(const PanState& s, float* left, float* right);
// 0 at full level, up to 255 as the level falls.
int levelPriority(float level);

// One sample of an ENGN bank's table: recorded at an rpm, played over its own rpm range.
struct EngineSample {
    int16_t recordedRpm, low, high, volume;
    uint32_t pitch;    // at the recorded rpm, 4096 = the recorded rate
    uint32_t address;  // sound memory, bytes
};
int engineSampleCount(const KZSOUNDINSTRUMENT& bank, int table);
bool engineSample(const KZSOUNDINSTRUMENT& bank, int table, int index, EngineSample* out);

// The sine crossfade's gain (16383 = full) for a fraction f of 16384.
int engineCrossfadeGain(int fraction);
// A slot's pitch at rpm r (at least 200) before smoothing, at least 1.
uint16_t engineSamplePitch(const EngineSample& e, int r, int pitchScale);

struct EngineVoiceSlot {
    int8_t voice = kNoVoice;
    int8_t sample = -1, previous = -1;
    int16_t volumes[2] = {};
    uint16_t pitch = 0;
    uint32_t address = 0;  // 8-byte units
};

// Two voices that crossfade between a bank's samples by rpm.
struct EngineVoicePair {
    uint8_t count = 0;
    uint8_t priority = 0;
    uint16_t rpm = 0;
    int16_t pitchScale = 4096;
    int16_t volumeLeft = 16383, volumeRight = 16383;
    EngineVoiceSlot slot[2];

    // Back to the bank's table 0 (count samples), no voices, full volumes.
    void reset(int samples);
    // The rpm crossfade: chooses the samples, keys them on and follows pitch and volumes.
    void update(const KZSOUNDINSTRUMENT& bank);
    void release();

private:
    void slotLevels(const KZSOUNDINSTRUMENT& bank, int n, int r, bool smooth);
};

struct CarSoundLayer {
    PanState pan;
    EngineVoicePair pair;
    EngineSound sound;
};

struct CarSoundNote {
    PanState pan;
    SoundNote note;
};

// The race's per-frame input: positions relative to the listener.
struct CarSoundInput {
    float position[3];
    float distanceFactor;
    struct Layer {
        float position[3];
        float unused;
        float volume;
        float pitchFactor;  // the Doppler factor
        float rpm;
    } layer[kCarSoundLayers];
    struct Note {
        float position[3];
        float unused;
        float volume;
        float pitchFactor;
    } note[kCarSoundNotes];
    float oneShot[kCarOneShots];  // "b_off", "clash", "clash2", "clash3"
    // For the key-on trace: the car's index and each wheel's surface, squeal level and load.
    struct Trace {
        int32_t car = -1;
        int32_t surface[4] = {};
        float squeal[4] = {}, load[4] = {};
    } trace;
};

struct PodSoundState {
    float volume;
    float pitchFactor;
    int32_t kind;  // 0..10
};

class CarSound {
public:
    CarSound();  // the layers built, the notes given their tones, not started
    ~CarSound();
    CarSound(const CarSound&) = delete;
    // Replays' copies: no voices of either side carry over.
    CarSound& operator=(const CarSound& other);

    // At race entry, car by car: the next 153600 bytes of the music and car place.
    void takeSlot();
    // The engine's banks by sound number and engine kind index 0..7 (normal0..3, turbo0..3).
    void load(int soundNumber, int engineKind);
    void startCarSound();
    void stopCarSound();
    void updateCarSound(const CarSoundInput& in, const PodSoundState* pod);
    bool started() const { return started_ != 0; }

    int index = 0;  // the car's place in the race, for the trace
    PanState pan;
    CarSoundLayer layer[kCarSoundLayers];
    CarSoundNote note[kCarSoundNotes];
    uint32_t slot_address = 0;
    char engine_path[32] = {};
    char kind_path[32] = {};
    PanState podPan;
    SoundCue podCue;

private:
    void engine_sound_banks_place(bool kept[2]);
    void updateLayer(int n, const CarSoundInput& in);
    void playOneShots(const CarSoundInput& in);
    void playPod(const CarSoundInput& in, const PodSoundState& pod);
    int32_t started_ = 0;
};

// The cars the budget lets sound: the views' followed cars, car 0, then the nearest others (a
// sounding car counts as 20 % nearer). Bit i for car i.
struct CarBudgetCar {
    bool hasBody;
    float position[3];
    bool started;
};
uint32_t carSoundBudgetMask(const CarBudgetCar* cars, int count, const int* followed, int views,
                            const float listener[3]);

// The race as the budget sees it.
struct CarSoundRace {
    const void* identity;  // the race's car list: a new one is logged
    int carCount;
    const CarBudgetCar* cars;
    const int* followed;
    int views;
    float listener[3];
};
// 1 when the car may sound: starts or stops its sound as the budget moves.
int engine_sound_budget(CarSound& car, int index, const CarSoundRace& race);

}  // namespace kzqx_sound
