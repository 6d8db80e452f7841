// The game's sampled effects: the effect banks in their sound memory places, sound/se.inf
// naming each of the 51 sounds by bank and program, and the small sound objects that play
// tones on the game's voices: the note (a tone and the voice it owns), the cue (a note that
// plays once each time it is armed) and ownerless one-shots, all scaled by the effect volumes.
#pragma once

#include <cstdint>
#include <string>

#include "game/sound/music_data.h"
#include "game/sound/sound_banks.h"

namespace kzqx_sound {

constexpr int kSoundNames = 51;
constexpr int kSoundDisable = 4;
constexpr int kFirstPodSound = 40;
constexpr int kEffectBanks = 5;

const char* soundName(int index);

// The banks and se.inf, once (waiting for their files when asked, as the boot does).
void loadSoundEffectBanks(bool wait = true);
void freeSoundEffectBanks();
const KZSOUNDINSTRUMENT& effectBank(int bank);
bool podVoiceOn();

bool toneByName(int index, bool second, BankTone* out);
// None when se.inf or the name's entry is missing, the bank is not the wanted one (unless -1),
// the bank is past 3 or not loaded, the Pod's voice is off for bank 3, or the program is beyond it.
bool checkedToneByName(int index, int wantedBank, BankTone* out);

// The car note a key-on on the calling thread belongs to, for the key-on trace: the car, its
// note 0..31 and, for a wheel's notes, that wheel's surface, squeal level and load as the race's
// step left them. Car -1: not a car's note.
struct SoundNoteTraceMark {
    int32_t car = -1, note = -1;
    int32_t surface = 0;
    float squeal = 0.0f, load = 0.0f;
};
void setSoundNoteTraceMark(const SoundNoteTraceMark& mark);
void clearSoundNoteTraceMark();
// The key-on trace's name of the marked note ("not a car slot" with none).
std::string soundNoteTraceSlot();

// What a race's sounds played, for the race's summary in the log at its end: lines of the Pod's
// voice begun, frames of a wheel's kerb rumble sounding, frames of a tunnel's notes sounding.
struct RaceSoundsHeard {
    int32_t podLines = 0, rumbleFrames = 0, tunnelFrames = 0;
};
RaceSoundsHeard& raceSoundsHeard();

// The effect volume of the calling thread (1.0 on every thread).
float threadEffectVolume();
void setThreadEffectVolume(float volume);
void setRaceEffects(float factor, bool on);
void setEffectsLevel(float level);
void setEffectsMuted(bool muted);
// The race's effects factor, and the effects level times the race's effects switch (0 or 1).
float raceEffectsFactor();
float raceEffectsLevel();

void playTone(const BankTone& tone, int pan, float volume, int priority);
void playBankSound(int index, int pan, int priority, float volume);
void playSoundEffect(int index);
void playMenuEffect(int index, float menuVolume, bool effectsOn);

class SoundNote {
public:
    SoundNote() = default;
    SoundNote(const SoundNote&) = delete;
    SoundNote& operator=(const SoundNote& other);  // stops this note's voice, copies the tone only
    void set(const BankTone* tone);
    void play(int priority, float left, float right, float pitchFactor);
    void stop(bool zero);
    int8_t voice() const { return voice_; }

protected:
    bool hasTone_ = false;
    BankTone tone_{};
    int8_t voice_ = -1;
};

class SoundCue : public SoundNote {
public:
    void arm(const BankTone* tone);
    void play(int priority, float left, float right, float pitchFactor);
    void stop(bool zero);
    bool armed() const { return armed_; }

private:
    bool armed_ = false;
};

}  // namespace kzqx_sound
