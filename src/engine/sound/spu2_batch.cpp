// Register batches: the register image and voice block the game commits each sound tick,
// turned into register writes, key-offs and key-ons in a fixed order, and the busy voice sets
// the game reads back to allocate voices.
#include <cstring>

#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

constexpr uint64_t kConsoleVoices = 0xFFFFFF;

// Without a voice block a batch says nothing about voices 24 and up, so their mask bits must be
// kept as they are.
uint64_t valid_voices(const VoiceBlock* block) {
    return block ? ~uint64_t(0) : kConsoleVoices;
}

// Per core and flag bit 0..8, the voices whose records have it.
void gather(const RegisterImage* image, const VoiceBlock* block, uint64_t sets[2][9]) {
    // The size is spelled out because an array parameter is only a pointer, and sizeof sets would
    // give the pointer's size.
    std::memset(sets, 0, sizeof(uint64_t) * 2 * 9);
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kVoices; ++v) {
            const VoiceRecord* rec = voice_record(image, block, c, v);
            if (!rec) continue;
            for (int b = 0; b < 9; ++b) {
                if (rec->flags >> b & 1) sets[c][b] |= uint64_t(1) << v;
            }
        }
    }
}

// Rebuilds the game's view from busy. The extra voices alternate between the cores: core 1's voice
// 30 is (30 - 24) * 2 + 1 = 13, so bit 13 of the first word.
void rebuild_ee_masks(state& s) {
    s.ee_busy48 = (s.busy[0] & kConsoleVoices) | (s.busy[1] & kConsoleVoices) << 24;
    s.ee_busy80[0] = s.ee_busy80[1] = 0;
    for (int i = 0; i < 80; ++i) {
        if (s.busy[i & 1] >> ((i >> 1) + 24) & 1) s.ee_busy80[i >> 6] |= uint64_t(1) << (i & 63);
    }
}

}  // namespace

// Extra voices are numbered from 46, two to a step: core 1's voice 30 is 46 + (1 | 12) = 59. The
// numbers 46 and 47 therefore mean voice 24 of each core, although core 1's voices 22 and 23 also
// work out to them.
int ee_voice_number(int core, int voice) {
    return voice < 24 ? core * 24 + voice : 46 + (core | (voice * 2 - 48));
}

// Null for voices from 24 up when the batch has no block, so callers must test it unless a flag
// already proved the record exists.
const VoiceRecord* voice_record(const RegisterImage* image, const VoiceBlock* block, int core, int voice) {
    core &= 1;
    voice &= 63;
    if (voice < 24) return &image->voices[core * 24 + voice];
    return block ? &block->voices[(voice - 24) * 2 + core] : nullptr;
}

void batch_masks(const RegisterImage* image, const VoiceBlock* block, uint64_t key_on[2], uint64_t key_off[2]) {
    uint64_t sets[2][9];
    gather(image, block, sets);
    for (int c = 0; c < 2; ++c) {
        key_on[c] = sets[c][1];
        key_off[c] = sets[c][0];
    }
}

// Writes one batch to the registers, in an order that matters: silence, key-offs, settings,
// key-ons, then the new volumes. It takes no lock itself.
void apply_batch(const RegisterImage* image, const VoiceBlock* block) {
    state& s = get_state();
    core_registers* r = registers();
    if (!r) return;  // no sound memory: nothing plays, so nothing becomes busy
    const uint64_t valid = valid_voices(block);
    uint64_t sets[2][9];
    gather(image, block, sets);
    uint64_t key_on[2] = {sets[0][1], sets[1][1]};
    uint64_t key_off[2] = {sets[0][0], sets[1][0]};

    for (int c = 0; c < 2; ++c) {
        s.busy[c] |= key_on[c];
        // A voice both keyed off and on in one batch counts as on. This agrees with the registers,
        // where the key-off is written first.
        s.keyed_off[c] = (s.keyed_off[c] | key_off[c]) & ~key_on[c];
        // The bits the batch covers are replaced, the rest stay.
        s.finish_on_end[c] = (s.finish_on_end[c] & ~valid) | sets[c][8];
    }
    // Marked at once, so the game finds the voices taken before the next rebuild of these masks.
    s.ee_busy48 |= (key_on[0] & kConsoleVoices) | (key_on[1] & kConsoleVoices) << 24;
    if (block) {
        for (int i = 0; i < 80; ++i) {
            if (key_on[i & 1] >> ((i >> 1) + 24) & 1) s.ee_busy80[i >> 6] |= uint64_t(1) << (i & 63);
        }
    }

    // Nothing of the old note may sound at the new note's settings.
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kVoices; ++v) {
            if (key_on[c] >> v & 1) {
                regs_write_voice(*r, c, v, 0, 0);
                regs_write_voice(*r, c, v, 1, 0);
            }
        }
    }
    for (int c = 0; c < 2; ++c) {
        if (key_off[c]) regs_write_core_mask(*r, c, 3, key_off[c], ~uint64_t(0));
    }
    if (image->effect_attributes_present) {
        for (int c = 0; c < 2; ++c) {
            const CoreRecord& k = image->cores[c];
            regs_set_reverb(*r, c, k.reverb_mode, k.reverb_depth_left, k.reverb_depth_right);
        }
    }
    for (int c = 0; c < 2; ++c) {
        const CoreRecord& k = image->cores[c];
        r->cores[c].effect_enable = k.effect_enable != 0;
        regs_write_core(*r, c, 0, k.mmix);
        regs_write_core(*r, c, 3, k.effect_volume_left);
        regs_write_core(*r, c, 4, k.effect_volume_right);
    }
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kVoices; ++v) {
            const VoiceRecord* rec = voice_record(image, block, c, v);
            if (!rec) continue;
            // A voice being keyed on keeps volume 0 for now; its volume follows the key-on below.
            const bool keyed = key_on[c] >> v & 1;
            if (rec->flags & kRecordWritePitch) regs_write_voice(*r, c, v, 2, rec->pitch);
            if ((rec->flags & kRecordWriteVolume) && !keyed) {
                regs_write_voice(*r, c, v, 0, rec->volume_left);
                regs_write_voice(*r, c, v, 1, rec->volume_right);
            }
            if (rec->flags & kRecordWriteAddress) {
                regs_write_voice_address(*r, c, v, rec->start_address);
                regs_write_voice(*r, c, v, 3, rec->adsr1);
                regs_write_voice(*r, c, v, 4, rec->adsr2);
            }
        }
        regs_write_core_mask(*r, c, 0, sets[c][2], valid);
        regs_write_core_mask(*r, c, 1, sets[c][3], valid);
        regs_write_core_mask(*r, c, 5, sets[c][4], valid);
        regs_write_core_mask(*r, c, 6, sets[c][5], valid);
        regs_write_core_mask(*r, c, 7, sets[c][6], valid);
        regs_write_core_mask(*r, c, 8, sets[c][7], valid);
    }
    if (s.trace_level > 0) trace_key_on(key_on, image, block);
    // Comes after the pitch, address and envelope writes, so the new note starts with its own
    // settings.
    for (int c = 0; c < 2; ++c) {
        if (key_on[c]) regs_write_core_mask(*r, c, 2, key_on[c], ~uint64_t(0));
    }
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kVoices; ++v) {
            if (key_on[c] >> v & 1) {
                // Cannot be null, since the key-on bit came from this record. The volume is
                // written whether or not the record asks for it, as the voice was silenced above.
                const VoiceRecord* rec = voice_record(image, block, c, v);
                regs_write_voice(*r, c, v, 0, rec->volume_left);
                regs_write_voice(*r, c, v, 1, rec->volume_right);
            }
        }
    }
}

// Frees a voice in two cases: its end flag is up and its record asked to finish there, or it was
// keyed off and its envelope has fallen to 0. A released note thus stays busy while it fades. The
// caller holds the state lock.
void retire_ended_voices() {
    state& s = get_state();
    core_registers* r = registers();
    for (int c = 0; c < 2; ++c) {
        uint64_t ended = 0;
        if (r) {
            ended = r->cores[c].endx & s.finish_on_end[c];
            for (int v = 0; v < kVoices; ++v) {
                if ((s.keyed_off[c] >> v & 1) && r->cores[c].voices[v].env_level == 0) ended |= uint64_t(1) << v;
            }
        }
        s.busy[c] &= ~ended;
        s.keyed_off[c] &= ~ended;
    }
    rebuild_ee_masks(s);
}

void retire_ended_voices_locked() {
    std::lock_guard lock(get_state().lock);
    retire_ended_voices();
}

void apply_now(const RegisterImage* image, const VoiceBlock* block) {
    apply_batch(image, block);
    retire_ended_voices();
    if (get_state().trace_level > 0) trace_batch_step();
}

// Voices keyed on by batches still in the queue count as busy too, or the game could hand out the
// same voice twice before the batch is applied.
uint64_t busy_console_voices() {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    uint64_t mask = s.ee_busy48;
    for (const Batch& b : s.queue) {
        for (int i = 0; i < 48; ++i) {
            if (b.image.voices[i].flags & kRecordKeyOn) mask |= uint64_t(1) << i;
        }
    }
    return mask;
}

// Gives 126 numbers in four words, as ee_voice_number counts them: number 59 is bit 27 of word 1.
// The console part stops at 46 because 46 and 47 belong to the extra voices here.
void busy_voices(uint32_t out[4]) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    uint32_t bits[4] = {};
    auto set = [&](int n) { bits[n >> 5] |= 1u << (n & 31); };
    for (int i = 0; i < 46; ++i) {
        if (s.ee_busy48 >> i & 1) set(i);
    }
    for (int i = 0; i < 80; ++i) {
        if (s.ee_busy80[i >> 6] >> (i & 63) & 1) set(46 + i);
    }
    for (const Batch& b : s.queue) {
        for (int i = 0; i < 46; ++i) {
            if (b.image.voices[i].flags & kRecordKeyOn) set(i);
        }
        // A batch without a block says nothing about the extra voices, so its block records are
        // not read.
        if (!b.has_block) continue;
        for (int i = 0; i < 80; ++i) {
            if (b.block.voices[i].flags & kRecordKeyOn) set(46 + i);
        }
    }
    std::memcpy(out, bits, sizeof bits);
}

}  // namespace spu2
