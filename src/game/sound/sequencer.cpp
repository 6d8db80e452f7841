// The slots and the playing sequence are shared by game threads (start, stop, gain) and the
// sound thread (tick); every access is inside the console's interrupt lock.
#include "game/sound/sequencer.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "kernel/kernel.h"

namespace kzqx_sound {
namespace {

// Steps a song's tracks through their byte-coded events and turns the notes into voice requests.
// start() resets the sequence and reads the first wait of its tracks. From then on tick() works
// out how many sequencer ticks have passed, lets runEvent() handle the events that fall due, with
// noteOn() filling slots, and has updateVoices() bring the sounding slots in line with their
// tracks. Nothing is stepped before setUp() and attach(), and start() builds its volumes on the
// master that setMusicGain() left. Volumes are fixed point, with 16384 standing for 1.0.
constexpr uint8_t kFree = 255;
// A damaged track that loops without ever waiting would hold the sound thread for ever: this
// many events in one tick, and the rest wait for the next.
constexpr int kEventsPerTick = 4096;

// Sums of several pans can leave the range: 100 + 128 + 40 - 128 = 140 becomes 127.
int clampPan(int pan) {
    return pan < 0 ? 0 : pan > 127 ? 127 : pan;
}

}  // namespace

Sequencer& sequencer() {
    static Sequencer s;
    return s;
}

void Sequencer::setUp() {
    KernelInterruptsOff off;
    for (SeqSlot& s : slots_) {
        s = SeqSlot{};
        // A zeroed slot would claim voice 0, so the free mark has to be written after the reset.
        // The byte is signed and holds 255 as -1, which is why it is cast to uint8_t wherever it
        // is compared with kFree.
        s.voice = int8_t(kFree);
    }
    master_ = 16383;
    lastSlot_ = 0;
    tempoBase_ = 60;
    setUp_ = true;
}

// Both pointers change under one lock, so a tick sees either the old pair or the new one. The
// objects must outlive their use here: attach nulls before closing or freeing them.
void Sequencer::attach(const MusicSeqFile* seq, const InstBank* bank) {
    KernelInterruptsOff off;
    seq_ = seq;
    bank_ = bank;
}

// 50 percent at gain 1.0 gives 8192; 100 percent gives 16384, which is capped to 16383.
int Sequencer::wantedVolume(int menuPercent) const {
    const int v = int(float(menuPercent) / 100.0f * musicGain_ * 16384.0f);
    return std::min(16383, v);
}

// Recomputes the sequence volume, then the tracks' products from it. With master 8192 and base
// 12000 the volume is 6000, and a track at level 8192 gets 3000. Sounding notes follow later, when
// updateVoices() finds that scaled differs from levelSeen.
void Sequencer::applyVolumes() {
    Sequence& q = sequence_;
    q.volume = int16_t(int32_t(master_) * q.baseVolume >> 14);
    for (SeqTrack& t : q.tracks) t.scaled = uint16_t(int32_t(q.volume) * t.level >> 14);
}

void Sequencer::setMusicGain(float gain, int menuPercent) {
    KernelInterruptsOff off;
    musicGain_ = gain;
    sequenced_volume = wantedVolume(menuPercent);
    master_ = uint16_t(sequenced_volume);
    if (sequence_.playing) applyVolumes();
}

bool Sequencer::followMenuVolume(int menuPercent) {
    KernelInterruptsOff off;
    // Still -1 until setMusicGain() has run, so the menu setting alone does not touch the master.
    if (sequenced_volume < 0) return false;
    const int v = wantedVolume(menuPercent);
    if (v == sequenced_volume) return false;
    sequenced_volume = v;
    master_ = uint16_t(v);
    if (sequence_.playing) applyVolumes();
    return true;
}

// A variable-length number of at most four bytes; false ends the track (it ran past the file).
bool Sequencer::readDelta(SeqTrack& t, int32_t* value) {
    const ByteView& v = seq_->view();
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) {
        if (uint32_t(t.at) >= v.size) break;
        const uint8_t b = v.data[t.at++];
        // Seven bits a byte, highest first, with the top bit meaning that more follow: 0x81 0x00
        // gives 1 << 7 | 0 = 128. Four bytes make 28 bits at most, so the value cannot turn
        // negative.
        n = n << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            *value = int32_t(n);
            return true;
        }
    }
    t.at = -1;
    return false;
}

// A negative start leaves the track ended. The sequence volume must already be computed, because
// scaled is copied from it for a level of 1.0; loopDepth -1 means that no loop is open.
void Sequencer::setUpTrack(SeqTrack& t, int32_t start) {
    t = SeqTrack{};
    t.at = start;
    t.level = 16384;
    t.scaled = uint16_t(sequence_.volume);
    t.loopDepth = -1;
    if (t.at >= 0) {
        int32_t delta;
        if (readDelta(t, &delta)) t.countdown = delta;
    }
}

bool Sequencer::start(int song) {
    KernelInterruptsOff off;
    // The old song stops even when the new one is then refused.
    stop();
    if (!seq_ || !bank_ || song < 0 || song >= seq_->songCount()) return false;
    if (seq_->tempo(song) <= 0) {
        // The tick divides sound ticks by the tempo: a song without one cannot be stepped.
        gamePrintf("snd: music/music.seq song %d has no tempo: not played\n", song);
        return false;
    }
    Sequence& q = sequence_;
    q = Sequence{};
    q.baseVolume = seq_->baseVolume(song);
    q.tempo = seq_->tempo(song);
    // At 60 sound ticks a second the step is 8000000. A tempo of 500000 then gives 16 sequencer
    // ticks a sound tick, or 960 a second: two quarter notes of 480.
    q.step = 480000000 / tempoBase_;
    // Starting with one full step makes the first tick advance the song at once.
    q.accumulator = q.step;
    applyVolumes();
    for (int i = 0; i < kSequenceTracks; ++i) setUpTrack(q.tracks[i], seq_->trackStart(song, i));
    q.playing = true;
    return true;
}

void Sequencer::stop() {
    KernelInterruptsOff off;
    if (!sequence_.playing) return;
    sequence_.playing = false;
    // The slots stay taken until that update, so notes that a new song keys in its first tick have
    // to find other slots.
    for (SeqSlot& s : slots_) s.hasSequence = false;  // the next voice update releases them
}

uint16_t Sequencer::slotPitch(const SeqSlot& s, const BankTone& tone, int bend) const {
    int h = s.key * 256;
    // A full bend spans 8192 and a key is 256 units, hence the shift by 5: with bendUp 2, a bend
    // of -4096 or 4096 moves half the range, 4096 * 2 >> 5 = 256, one key.
    if (bend != 0) h += bend * (bend > 0 ? tone.bendUp : tone.bendDown) >> 5;
    return key_pitch(h, tone.root);
}

// Gives a sounding note its volumes again from the slot's own program, so a later program change
// on the track leaves the note alone. The factors and shifts must match those in noteOn(), or the
// volume would jump at the first update.
void Sequencer::slotVolumes(const SeqSlot& s, const BankTone& tone, int* left, int* right) const {
    int count = 0;
    uint8_t panOffset = 128;
    int16_t instrumentVolume = 0;
    const uint8_t* numbers = nullptr;
    bank_->instrument(s.program, &count, &panOffset, &instrumentVolume, &numbers);
    const SeqTrack& t = sequence_.tracks[s.track];
    const int level =
        tone.volume * (levelGain(s.velocity) * (instrumentVolume * int32_t(t.scaled) >> 14) >> 14) >> 14;
    const int pan = clampPan(panOffset + tone.pan + t.pan - 128);
    // The level is squared before panning: 8192, a half, becomes 4096, a quarter.
    panVolumes(level * level >> 14, pan, left, right);
}

// Keys one voice for each tone of the instrument whose key range holds the key, so a single note
// can take several slots.
void Sequencer::noteOn(SeqTrack& t, int track, int key, int velocity, int32_t length, EeVoices& voices) {
    int count = 0;
    uint8_t panOffset = 128;
    int16_t instrumentVolume = 0;
    const uint8_t* numbers = nullptr;
    if (!bank_->instrument(t.program, &count, &panOffset, &instrumentVolume, &numbers)) return;
    const int gain = levelGain(velocity) * (int32_t(t.scaled) * instrumentVolume >> 14) >> 14;
    for (int i = 0; i < count; ++i) {
        BankTone tone;
        if (!bank_->tone(numbers[i], &tone) || key < tone.lowKey || key > tone.highKey) continue;
        int found = -1;
        // The search begins after the slot used last and comes back to it at the end: after slot
        // 46 it tries 0 first.
        for (int k = 1; k <= kSequencerSlots; ++k) {
            const int n = (lastSlot_ + k) % kSequencerSlots;
            if (uint8_t(slots_[n].voice) == kFree) {
                found = n;
                break;
            }
        }
        if (found < 0) continue;  // every slot sounds: the tone is dropped
        lastSlot_ = found;
        SeqSlot& s = slots_[found];
        s.hasSequence = true;
        s.track = int8_t(track);
        s.program = t.program;
        s.tone = numbers[i];
        s.key = uint8_t(key);
        s.velocity = uint8_t(velocity);
        s.bendSeen = t.bend;
        // The voice update of this same tick takes one step off.
        s.remaining = length + t.countdown + 2 * sequence_.ticks;
        s.levelSeen = int16_t(t.scaled);
        s.panSeen = t.pan;
        const int level = gain * tone.volume >> 14;
        const int pan = clampPan(t.pan + panOffset + tone.pan - 128);
        int left, right;
        panVolumes(level * level >> 14, pan, &left, &right);
        KeyOnRequest r{};
        r.volumes[0] = int16_t(left);
        r.volumes[1] = int16_t(right);
        r.pitch = slotPitch(s, tone, t.bend);
        r.startAddress = tone.sampleAddress;
        r.adsr = tone.adsr;
        r.duration = tone.duration;
        r.priority = uint8_t(tone.priority);
        r.flags = tone.reverb;
        voices.keyOn(&s.voice, r);
    }
}

// Runs the one event at t.at and leaves t.at on the wait that follows it, or at -1 when the track
// ends. Codes 0x07 to 0x1F have no branch and are passed over as single bytes.
void Sequencer::runEvent(SeqTrack& t, int track, EeVoices& voices) {
    const ByteView& v = seq_->view();
    auto next = [&](uint8_t* b) {
        if (t.at < 0 || uint32_t(t.at) >= v.size) return false;
        *b = v.data[t.at++];
        return true;
    };
    uint8_t e, a = 0;
    if (!next(&e)) {
        t.at = -1;
        return;
    }
    const int32_t eventStart = t.at - 1;
    bool ok = true;
    if (e >= 0x80) {
        // 0xBC 0x64 0x60 is key 60 at velocity 100 for 96 ticks.
        int32_t length = 0;
        ok = next(&a) && readDelta(t, &length);
        if (ok) noteOn(t, track, e - 0x80, a & 0x7F, length, voices);
    } else if (e >= 0x40) {
        ok = next(&a);
        // Fourteen bits, six from the code and eight from the next byte, centred on 8192: 0x60
        // 0x00 gives 0, and 0x40 0x00 gives -8192.
        if (ok) t.bend = int16_t((((e * 256) & 0x3FFF) | a) - 8192);
    } else if (e >= 0x20 || e == 0x01) {
        int count = (e & 0x1F) + 1;
        if (e == 0x01) {
            ok = next(&a);
            count = a;
        }
        // Depth is counted past the four stored levels so that the loop ends still pair up; such
        // deeper loops play once. The limit keeps the int8_t from overflowing.
        if (ok && t.loopDepth < 127) {
            ++t.loopDepth;
            if (t.loopDepth <= 3) {
                t.loopCount[t.loopDepth] = uint8_t(count);
                t.loopReturn[t.loopDepth] = t.at;
            }
        }
    } else if (e == 0x00) {
        t.at = -1;
    } else if (e == 0x02) {
        if (t.loopDepth >= 0) {
            uint8_t& counter = t.loopCount[t.loopDepth <= 3 ? t.loopDepth : 0];
            // The count is of repeats: code 0x20 stores 1, so the body plays, jumps back once,
            // then finds 0 and leaves the loop.
            if (t.loopDepth <= 3 && counter != 0) {
                if (counter != 255) --counter;  // 255 loops for ever
                t.at = t.loopReturn[t.loopDepth];
            } else {
                --t.loopDepth;
            }
        }
    } else if (e == 0x03) {
        ok = next(&a);
        if (ok) t.program = a;
    } else if (e == 0x04) {
        ok = next(&a);
        if (ok) {
            t.level = uint16_t(levelGain(a));
            t.scaled = uint16_t(int32_t(sequence_.volume) * t.level >> 14);
        }
    } else if (e == 0x05) {
        ok = next(&a);
        if (ok) t.pan = a;
    } else if (e == 0x06) {
        uint8_t b[3];
        ok = next(&b[0]) && next(&b[1]) && next(&b[2]);
        const int32_t tempo = b[0] << 16 | b[1] << 8 | b[2];
        // tick() divides by the tempo, so it must stay above 0. A new tempo counts from the next
        // tick.
        if (ok && tempo > 0) {
            sequence_.tempo = tempo;
        } else if (ok && log_once("seqtempo", "0")) {
            gamePrintf("snd: music/music.seq: a tempo of 0 at byte %d is ignored\n", eventStart);
        }
    }
    if (!ok) t.at = -1;  // the event runs past the file: the track ends
}

void Sequencer::updateVoices(EeVoices& voices) {
    for (SeqSlot& s : slots_) {
        if (uint8_t(s.voice) == kFree) continue;
        if (!s.hasSequence) {
            voices.release(&s.voice);
            voices.disown(&s.voice);
            continue;
        }
        // Once the count has reached 0 it is left alone, so the release is sent once, while the
        // ringing note still follows bend, volume and pan below.
        if (s.remaining > 0) {
            s.remaining -= sequence_.ticks;
            if (s.remaining <= 0) voices.release(&s.voice);  // it rings out and frees itself
        }
        BankTone tone;
        if (!bank_->tone(s.tone, &tone)) continue;
        const SeqTrack& t = sequence_.tracks[s.track];
        if (t.bend != s.bendSeen) {
            voices.setPitch(&s.voice, slotPitch(s, tone, t.bend));
            s.bendSeen = t.bend;
        }
        if (int16_t(t.scaled) != s.levelSeen || t.pan != s.panSeen) {
            int left, right;
            slotVolumes(s, tone, &left, &right);
            voices.setVolumes(&s.voice, int16_t(left), int16_t(right));
            s.levelSeen = int16_t(t.scaled);
            s.panSeen = t.pan;
        }
    }
}

void Sequencer::tick(EeVoices& voices) {
    KernelInterruptsOff off;
    if (!setUp_ || !voices.up() || !seq_ || !bank_) return;
    Sequence& q = sequence_;
    if (q.playing) {
        // As many sequencer ticks as whole tempos fit the accumulator (480 a quarter note at
        // 60 sound ticks a second).
        q.ticks = 0;
        if (q.accumulator > 0) {
            // Rounds up and carries the excess as a debt. With tempo 600000, 8000000 gives 14
            // ticks and leaves -400000; the next two sound ticks give 13 each, 40 in all, exactly
            // three steps' worth.
            const int32_t n = (q.accumulator + q.tempo - 1) / q.tempo;
            q.ticks = n;
            q.accumulator -= n * q.tempo;
        }
        q.accumulator += q.step;
        for (int i = 0; i < kSequenceTracks; ++i) {
            SeqTrack& t = q.tracks[i];
            if (t.at < 0) continue;
            t.countdown -= q.ticks;
            int events = 0;
            while (t.at >= 0 && t.countdown <= 0) {
                if (++events > kEventsPerTick) {
                    if (log_once("seqspin", "0")) {
                        gamePrintf("snd: music/music.seq: track %d runs over %d events without waiting\n", i,
                                   kEventsPerTick);
                    }
                    break;
                }
                runEvent(t, i, voices);
                int32_t delta;
                // Adding the wait instead of storing it keeps the overshoot: -5 + 96 leaves 91, so
                // tracks do not drift apart.
                if (t.at >= 0 && readDelta(t, &delta)) t.countdown += delta;
            }
        }
    } else {
        q.ticks = 0;
    }
    // Runs after the events, so a bend or level change reaches the voices in the same tick.
    updateVoices(voices);
}

}  // namespace kzqx_sound
