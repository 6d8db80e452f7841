// The game's 126 voices: allocation by priority with stealing, the owners' voice bytes, and the
// commit of all voices into the sound processor's register image once per sound tick.
#pragma once

#include <cstdint>

#include "engine/sound/spu2.h"

namespace kzqx_sound {

constexpr int kEeVoices = 126;
constexpr int8_t kNoVoice = -1;  // the owner's byte reads 255

// Events kept for an owner's byte in the sound trace's key-on log (the first value).
enum TraceEvent : int32_t { kTraceStolen = 1, kTraceEnded = 2, kTraceStop0 = 3, kTraceStop1 = 4 };

struct KeyOnRequest {
    int16_t volumes[2];
    uint16_t pitch;
    uint32_t startAddress;  // 8-byte units
    uint32_t adsr;          // ADSR1 low, ADSR2 high
    uint16_t duration;
    uint8_t priority;
    uint8_t flags;  // bit 0: reverb send
};

struct EeVoice {
    uint8_t state;  // 0 free, 1 allocated
    uint8_t sounding;
    uint8_t keyed;
    uint8_t priority;  // larger: more expendable
    uint8_t updateMask;  // 1 pitch, 2 volume, 4 address and envelope
    uint8_t keyOnRequest;
    uint8_t releaseRequest;
    int16_t volumeLeft, volumeRight;
    uint16_t pitch;
    uint32_t startAddress;
    uint16_t adsr1, adsr2;
    int8_t* owner;
    uint32_t age;
    uint32_t duration;
    uint8_t reverbSend;
};

class EeVoices {
public:
    void setUp();
    void shutDown();
    bool up() const { return voicesUp_; }
    void setTickRate(int rate);

    // The voice number, or -1 (and the byte 255) when none is free or expendable enough.
    int keyOn(int8_t* owner, const KeyOnRequest& request);
    void release(int8_t* owner);
    void disown(int8_t* owner);
    void setPitch(int8_t* owner, uint16_t pitch);
    void setVolumes(int8_t* owner, int16_t left, int16_t right);
    void setPriority(int8_t* owner, uint8_t priority);
    void allOff();

    // Modes 7 and 8 take the delay, mode 7 also the feedback; every mode but 0 the depths.
    void reverbAttributes(int mode, int delay, int feedback, int depthLeft, int depthRight);
    void reverbReturnVolume(uint16_t left, uint16_t right);
    void reverbOn(uint8_t core0, uint8_t core1);

    // Writes every voice into the register image and queues a copy stamped with the tick time.
    void commit(double tickTime);

    const EeVoice& voice(int n) const { return voices_[n]; }
    const spu2::RegisterImage& image() const { return image_; }
    const spu2::VoiceBlock& block() const { return block_; }

private:
    int allocate(uint8_t priority);
    EeVoice* owned(int8_t* owner);
    spu2::VoiceRecord& record(int n);
    void commitLocked(double tickTime);
    void report() const;

    EeVoice voices_[kEeVoices] = {};
    spu2::RegisterImage image_ = {};
    spu2::VoiceBlock block_ = {};
    bool voicesUp_ = false;
    int durationScale_ = 256;
    int reportCount_ = 0;
};

EeVoices& eeVoices();

// Pitch of key a against key b (1/256 semitone): 4096 x 2^((a - b) / 3072), 16 bits.
uint16_t key_pitch(int a, int b);
// Pan law: volume 0..16384, pan 0..127 (64 the centre).
void panVolumes(int volume, int pan, int* left, int* right);
// A level byte 0..127 as a linear gain of 16384 = full.
int levelGain(int level);

}  // namespace kzqx_sound
