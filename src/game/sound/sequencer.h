// The menus' sequenced music: one song of up to 16 event tracks at a time, stepped by the sound
// thread every sound tick, keying its notes on 47 voice slots of its own and keeping their
// pitch, volume and pan following the tracks.
#pragma once

#include <cstdint>

#include "game/sound/ee_voices.h"
#include "game/sound/music_data.h"

namespace kzqx_sound {

constexpr int kSequencerSlots = 47;

struct SeqTrack {
    int32_t at;         // offset of the next event in music.seq; -1 when ended
    int32_t countdown;  // sequencer ticks to the next event
    uint16_t level;
    uint16_t scaled;  // sequence volume x level >> 14
    int16_t bend;
    uint8_t pan;
    uint8_t program;
    int8_t loopDepth;
    int32_t loopReturn[4];
    uint8_t loopCount[4];
};

struct Sequence {
    bool playing;
    int16_t baseVolume;
    int16_t volume;  // master x base >> 14
    int32_t tempo;   // microseconds per quarter note
    int32_t accumulator;
    int32_t step;
    int32_t ticks;  // sequencer ticks of this sound tick
    SeqTrack tracks[kSequenceTracks];
};

struct SeqSlot {
    bool hasSequence;
    int8_t track;
    int16_t program;
    int16_t tone;  // index into the bank's tone table
    int32_t remaining;
    int16_t levelSeen;
    int16_t bendSeen;
    uint8_t key;
    uint8_t velocity;
    uint8_t panSeen;
    int8_t voice;  // the owner's byte: 255 none
};

class Sequencer {
public:
    void setUp();
    bool isSetUp() const { return setUp_; }
    // The loaded song file and bank (both stay owned by the caller; null forgets them).
    void attach(const MusicSeqFile* seq, const InstBank* bank);
    bool loaded() const { return seq_ && bank_; }

    // Starts music.seq song n (a song the file does not hold plays nothing: false).
    bool start(int song);
    void stop();
    bool playing() const { return seq_ && sequence_.playing; }

    // The gain given at play and the menus' music volume in percent.
    void setMusicGain(float gain, int menuPercent);
    // The sound thread's volume follow: true when the wanted value changed and was applied.
    bool followMenuVolume(int menuPercent);
    int sequencedVolume() const { return sequenced_volume; }
    uint16_t masterVolume() const { return master_; }

    // One sound tick: the tracks' events, then the slots' voices.
    void tick(EeVoices& voices);

    const Sequence& sequence() const { return sequence_; }
    const SeqSlot& slot(int n) const { return slots_[n]; }

private:
    int wantedVolume(int menuPercent) const;
    void applyVolumes();
    void setUpTrack(SeqTrack& t, int32_t start);
    bool readDelta(SeqTrack& t, int32_t* value);
    void runEvent(SeqTrack& t, int track, EeVoices& voices);
    void noteOn(SeqTrack& t, int track, int key, int velocity, int32_t length, EeVoices& voices);
    uint16_t slotPitch(const SeqSlot& s, const BankTone& tone, int bend) const;
    void slotVolumes(const SeqSlot& s, const BankTone& tone, int* left, int* right) const;
    void updateVoices(EeVoices& voices);

    const MusicSeqFile* seq_ = nullptr;
    const InstBank* bank_ = nullptr;
    Sequence sequence_ = {};
    SeqSlot slots_[kSequencerSlots] = {};
    uint16_t master_ = 16383;
    int tempoBase_ = 60;
    int lastSlot_ = 0;
    int sequenced_volume = -1;  // -1 until sequenced music has been played
    float musicGain_ = 1.0f;
    bool setUp_ = false;
};

Sequencer& sequencer();

}  // namespace kzqx_sound
