// The voice records are shared by the race and menu code and the sound thread; every access is
// inside the console's interrupt lock, taken only when the caller does not hold it already.
#include "game/sound/ee_voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernel/kernel.h"

namespace kzqx_sound {
namespace {

// Interrupts off for a scope, switched back on only when this scope switched them off.
struct Tables {
    // One octave in 384 steps, from 16384 up to just under 32768, so every entry fits 16 bits.
    uint16_t pitch[384];
    uint16_t pan[128];
    uint16_t level[128];
    Tables() {
        for (int i = 0; i < 384; ++i) pitch[i] = uint16_t(std::lround(16384.0 * std::pow(2.0, i / 384.0)));
        for (int i = 0; i < 128; ++i) {
            pan[i] = uint16_t(std::lround(16384.0 * std::sin(i / 127.0 * 3.14159265358979323846 / 2)));
            level[i] = uint16_t(std::lround(i * 16384.0 / 127.0));
        }
    }
};

const Tables& tables() {
    // Built on the first call; C++ makes that initialisation happen once even if two threads
    // arrive together.
    static const Tables t;
    return t;
}

}  // namespace

// The pitch for key a of a sample recorded at key b, with 3072 units to the octave. Equal keys
// give 4096, an octave up 8192 and an octave down 2048.
uint16_t key_pitch(int a, int b) {
    const int d = a - b;
    const int octave = d >= 0 ? d / 3072 : -((-d + 3071) / 3072);  // floor division
    // Rounding the octave down keeps this in 0..3071 for negative differences too, so the table
    // index stays in 0..383: a difference of -8 is octave -1 and index 383.
    const int within = d - octave * 3072;
    const uint32_t t = tables().pitch[within / 8];
    const int shift = 2 - octave;
    // Shifting a 32-bit value by 32 or more is undefined, hence the limits on both sides.
    return uint16_t(shift >= 0 ? (shift < 32 ? t >> shift : 0) : t << (-shift < 16 ? -shift : 16));
}

void panVolumes(int volume, int pan, int* left, int* right) {
    // Keeps both table indices within 0..127. Pan 0 is fully left, 127 fully right, and 64 gives
    // the sides about 0.70 and 0.71 of the volume.
    pan = pan < 0 ? 0 : pan > 127 ? 127 : pan;
    *left = volume * tables().pan[127 - pan] >> 14;
    *right = volume * tables().pan[pan] >> 14;
}

int levelGain(int level) {
    // The mask keeps the index in the table by wrapping, not by limiting: 128 reads entry 0.
    return tables().level[level & 127];
}

EeVoices& eeVoices() {
    static EeVoices voices;
    return voices;
}

// EE voices 46.. live in the voice block: image records 46 and 47 are core 1's streamed pair.
spu2::VoiceRecord& EeVoices::record(int n) {
    return n < 46 ? image_.voices[n] : block_.voices[n - 46];
}

void EeVoices::setUp() {
    KernelInterruptsOff off;
    voicesUp_ = true;
    std::memset(&image_, 0, sizeof image_);
    for (auto& r : image_.voices) r.flags = 0x50;
    for (int c = 0; c < 2; ++c) {
        spu2::CoreRecord& k = image_.cores[c];
        k.unused0 = k.unused2 = 16383;
        k.effect_volume_left = k.effect_volume_right = 32767;
        k.effect_enable = 0;
        k.mmix = c == 0 ? 4032 : 4044;
        k.reverb_mode = 0;  // bytes 16..19 hold the core number, written below
        std::memcpy(reinterpret_cast<uint8_t*>(&k) + 16, &c, 4);
    }
    image_.unused840 = 16383u | 16383u << 16;
    image_.effect_attributes_present = 0;
    std::memset(&block_, 0, sizeof block_);
    for (auto& r : block_.voices) r.flags = 0x50;
    // All zero means free and without an owner, which is what allocate looks for.
    std::memset(voices_, 0, sizeof voices_);
    // The scale for 60 ticks a second; setTickRate gives the same 256 for 60 and 213 for 50.
    durationScale_ = 256;
}

void EeVoices::shutDown() {
    if (!voicesUp_) return;
    // Cleared before allOff, which puts back the value it finds, so the voices stay down
    // afterwards.
    voicesUp_ = false;
    allOff();
}

void EeVoices::setTickRate(int rate) {
    durationScale_ = 256 * rate / 60;
}

// Takes the first free voice, or else steals one whose priority number is at least the caller's,
// since a higher number is more expendable. A request at 100 fails when all voices are in use at
// 50. The caller must hold the interrupt lock.
int EeVoices::allocate(uint8_t priority) {
    int candidate = -1;
    for (int n = 0; n < kEeVoices; ++n) {
        EeVoice& v = voices_[n];
        if (v.state == 0) {
            v.priority = priority;
            return n;
        }
        if (v.priority < priority) continue;
        if (candidate < 0) {
            candidate = n;
            continue;
        }
        const EeVoice& c = voices_[candidate];
        // The most expendable; then the oldest; then the later number.
        if (v.priority > c.priority || (v.priority == c.priority && v.age >= c.age)) candidate = n;
    }
    if (candidate < 0) return -1;
    EeVoice& v = voices_[candidate];
    // The old owner's voice number is overwritten, so it can see that its voice is gone and its
    // later calls do nothing.
    if (v.owner) {
        if (spu2::trace_level() >= 2) {
            spu2::keyon_log_put(reinterpret_cast<uintptr_t>(v.owner), kTraceStolen, candidate, v.priority, priority);
        }
        *v.owner = kNoVoice;
        v.owner = nullptr;
    }
    // Drops whatever the old sound had not yet sent. The keyed flag stays set, which makes
    // commitLocked send a key-off along with the new key-on.
    v.updateMask = 0;
    v.keyOnRequest = 0;
    v.releaseRequest = 1;
    v.priority = priority;
    return candidate;
}

// The number alone proves nothing, as the voice may have passed to another sound; the voice must
// also point back at this very byte. The byte must therefore stay at its address while it owns a
// voice.
EeVoice* EeVoices::owned(int8_t* owner) {
    if (!owner || *owner < 0 || *owner >= kEeVoices) return nullptr;
    EeVoice& v = voices_[*owner];
    return v.owner == owner ? &v : nullptr;
}

int EeVoices::keyOn(int8_t* owner, const KeyOnRequest& r) {
    KernelInterruptsOff off;
    const int n = allocate(r.priority);
    // A null owner is allowed: such a voice cannot be changed later and is freed by commitLocked
    // when it ends.
    if (owner) *owner = n < 0 ? kNoVoice : int8_t(n);
    if (n < 0) return -1;
    EeVoice& v = voices_[n];
    v.state = 1;
    v.owner = owner;
    // Stays 0 until the key-on is sent, so commitLocked does not take a voice that has not started
    // for one that has ended.
    v.sounding = 0;
    v.priority = r.priority;
    // Pitch, volumes and address are all new and must all be written.
    v.updateMask = 7;
    v.keyOnRequest = 1;
    v.releaseRequest = 0;
    v.volumeLeft = r.volumes[0];
    v.volumeRight = r.volumes[1];
    v.pitch = r.pitch;
    v.startAddress = r.startAddress;
    v.adsr1 = uint16_t(r.adsr);
    v.adsr2 = uint16_t(r.adsr >> 16);
    v.age = 0;
    v.duration = uint32_t(r.duration) * uint32_t(durationScale_);
    v.reverbSend = r.flags & 1;
    return n;
}

void EeVoices::release(int8_t* owner) {
    KernelInterruptsOff off;
    if (EeVoice* v = owned(owner)) {
        v->keyOnRequest = 0;
        // The owner keeps the voice while it fades. Setting sounding lets commitLocked free it
        // once it is no longer busy, even if its key-on was never sent.
        v->releaseRequest = 1;
        v->sounding = 1;
    }
}

void EeVoices::disown(int8_t* owner) {
    KernelInterruptsOff off;
    if (EeVoice* v = owned(owner)) {
        // The voice plays on without an owner, and its end is left to commitLocked.
        v->owner = nullptr;
        *owner = kNoVoice;
    }
}

void EeVoices::setPitch(int8_t* owner, uint16_t pitch) {
    KernelInterruptsOff off;
    if (EeVoice* v = owned(owner)) {
        v->pitch = pitch;
        // Only marks the change; it goes out with the next commit, and of several calls before
        // that the last one wins.
        v->updateMask |= 1;
    }
}

void EeVoices::setVolumes(int8_t* owner, int16_t left, int16_t right) {
    KernelInterruptsOff off;
    if (EeVoice* v = owned(owner)) {
        v->volumeLeft = left;
        v->volumeRight = right;
        v->updateMask |= 2;
    }
}

void EeVoices::setPriority(int8_t* owner, uint8_t priority) {
    KernelInterruptsOff off;
    // No update bit is needed, as priority matters only to allocate and the trace.
    if (EeVoice* v = owned(owner)) v->priority = priority;
}

void EeVoices::allOff() {
    KernelInterruptsOff off;
    for (EeVoice& v : voices_) {
        v.updateMask = 2;
        v.keyOnRequest = 0;
        v.volumeLeft = v.volumeRight = 0;
        v.releaseRequest = 1;
        // The voice is free at once, without waiting for its release to end; the zero volumes sent
        // along keep the tail silent.
        v.state = 0;
        if (v.owner) *v.owner = kNoVoice;
        v.owner = nullptr;
    }
    const bool wasUp = voicesUp_;
    voicesUp_ = false;  // the sound thread skips its own commit meanwhile
    // Sent under the same lock, so no keyOn can clear the release requests before they have gone
    // out.
    commitLocked(-1.0);
    voicesUp_ = wasUp;
}

void EeVoices::reverbAttributes(int mode, int delay, int feedback, int depthLeft, int depthRight) {
    KernelInterruptsOff off;
    for (auto& k : image_.cores) {
        k.reverb_mode = uint32_t(mode);
        k.reverb_depth_left = mode ? uint16_t(depthLeft) : 0;
        k.reverb_depth_right = mode ? uint16_t(depthRight) : 0;
        // The delay is passed on for modes 7 and 8 and the feedback for mode 7 only; other modes
        // get 0.
        k.reverb_extra1 = mode == 7 || mode == 8 ? uint32_t(delay) : 0;
        k.reverb_extra2 = mode == 7 ? uint32_t(feedback) : 0;
    }
    // Asks for the attributes to go out with the next batch; commitLocked clears the flag after
    // copying it.
    image_.effect_attributes_present = 1;
}

void EeVoices::reverbReturnVolume(uint16_t left, uint16_t right) {
    KernelInterruptsOff off;
    for (auto& k : image_.cores) {
        k.effect_volume_left = left;
        k.effect_volume_right = right;
    }
}

void EeVoices::reverbOn(uint8_t core0, uint8_t core1) {
    KernelInterruptsOff off;
    image_.cores[0].effect_enable = core0;
    image_.cores[1].effect_enable = core1;
}

// What the voices are doing, for the sound trace: free, owned, ownerless and still keyed on (a
// one-shot or a disowned voice that never ends would hold a voice for good), releasing.
void EeVoices::report() const {
    int free = 0, owned = 0, lowest = 256, highest = -1, expendable = 0, ownerless = 0, old = 0, releasing = 0;
    for (const EeVoice& v : voices_) {
        if (v.state == 0) {
            ++free;
        } else if (v.owner) {
            ++owned;
            lowest = std::min<int>(lowest, v.priority);
            highest = std::max<int>(highest, v.priority);
            expendable += v.priority >= 254;
        } else if (v.keyed) {
            ++ownerless;
            // Age counts commits, so 300 is five seconds at 60 commits a second.
            old += v.age > 300;
        } else {
            ++releasing;
        }
    }
    spu2::ee_trace("EE voices: %d free, %d owned (priority %d..%d, %d at 254/255), %d ownerless keyed on (%d of them "
                   "for over 5 s), %d keyed off and releasing",
                   free, owned, owned ? lowest : -1, highest, expendable, ownerless, old, releasing);
}

void EeVoices::commit(double tickTime) {
    KernelInterruptsOff off;
    commitLocked(tickTime);
}

void EeVoices::commitLocked(double tickTime) {
    uint32_t busy[4];
    spu2::busy_voices(busy);
    for (int n = 0; n < kEeVoices; ++n) {
        EeVoice& v = voices_[n];
        // One bit for each voice, 32 to a word: voice 37 is bit 5 of word 1.
        const bool busyBit = busy[n >> 5] >> (n & 31) & 1;
        // The voice was started and has since fallen silent, by itself or after a release. A
        // pending key-on rules this out, because the busy bit still describes the earlier sound.
        if (v.sounding && !v.keyOnRequest && !busyBit) {
            v.sounding = 0;
            // Handled further down in this same pass, where it clears keyed and sends the key-off.
            v.releaseRequest = 1;
            if (v.state == 1) {
                if (v.owner && spu2::trace_level() >= 2) {
                    spu2::keyon_log_put(reinterpret_cast<uintptr_t>(v.owner), kTraceEnded, n, v.priority, 0);
                }
                if (v.owner) *v.owner = kNoVoice;
                v.owner = nullptr;
                v.state = 0;
            }
        }
        spu2::VoiceRecord& r = record(n);
        // The bits in this mask, among them the 0x50 from setUp, last from commit to commit; the
        // others are cleared and set again below when they apply.
        uint16_t flags = r.flags & 0xF05C;
        if (v.releaseRequest) {
            if (v.keyed) {
                v.keyed = 0;
                flags |= spu2::kRecordKeyOff;
            }
            v.releaseRequest = 0;
        }
        // Comes after the release step, so a new key-on has the last word on keyed and sounding.
        if (v.keyOnRequest) {
            flags |= spu2::kRecordKeyOn;
            if (v.keyed) flags |= spu2::kRecordKeyOff;  // restarted
            v.sounding = 1;
            v.keyed = 1;
            v.keyOnRequest = 0;
            ++v.age;
        } else if (v.sounding) {
            ++v.age;
        }
        if (v.reverbSend) flags |= spu2::kRecordVmixEL | spu2::kRecordVmixER;
        if (v.duration) flags |= spu2::kRecordFinishOnEnd;
        if (v.updateMask & 1) flags |= spu2::kRecordWritePitch;
        if (v.updateMask & 2) flags |= spu2::kRecordWriteVolume;
        if (v.updateMask & 4) flags |= spu2::kRecordWriteAddress;
        v.updateMask = 0;
        r.flags = flags;
        // Scales by 3763/4096, so 4096 becomes 3763; the product is made in 32 bits because it
        // does not fit 16.
        r.pitch = uint16_t(uint32_t(v.pitch) * 3763 >> 12);
        // Keeps 15 bits, so a negative volume, as from a flipped channel, stays in two's
        // complement: -1 becomes 0x7FFF.
        r.volume_left = uint16_t(v.volumeLeft & 0x7FFF);
        r.volume_right = uint16_t(v.volumeRight & 0x7FFF);
        // The voice's address counts units of 8 bytes, the record's single bytes.
        r.start_address = v.startAddress * 8;
        r.adsr1 = v.adsr1;
        r.adsr2 = v.adsr2;
    }
    if (spu2::trace_level() >= 2 && ++reportCount_ >= 60) {
        reportCount_ = 0;
        report();
    }
    // Copied before the flag is cleared, so a change of reverb attributes goes out in one batch
    // only.
    const spu2::RegisterImage image = image_;
    image_.effect_attributes_present = 0;
    spu2::queue_batch(&image, &block_, 80, tickTime);
}

}  // namespace kzqx_sound
