// The process-wide sound processor state, the register block and its operations.
#include "engine/sound/spu2_state.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/log/log.h"

namespace spu2 {
namespace {

// Size of the stretch upload() copies under one hold of the lock. A 0x28000-byte upload goes in as
// pieces of 0x10000, 0x10000 and 0x8000.
constexpr uint32_t kUploadPiece = 0x10000;
// Sound memory counted in 16-byte blocks, the unit of the upload map. mark_uploaded() wraps with
// kMemoryBlocks - 1, so the count must stay a power of two.
constexpr uint32_t kMemoryBlocks = kMemoryBytes / 16;

// One-shot: create_registers() clears it as it fails, so the next attempt is a real one.
bool g_fail_next_allocation = false;

// The shift drops bit 15 and makes bit 14 the sign. 0x3FFF becomes 0x7FFE (32766), 0x4000 becomes
// -32768 and 0x7FFF becomes -2.
int32_t doubled_volume(uint16_t raw) {
    return int16_t(uint16_t(raw << 1));
}

// The raw value is stored even when the level is not changed, so read-back returns exactly what
// was written.
void set_volume(uint16_t& raw, int32_t& effective, uint16_t value) {
    raw = value;
    // Bit 15 asks the console for a sweep; sweeps are not run, so the level stays.
    if (!(value & 0x8000)) effective = doubled_volume(value);
}

// Also cleans up a half-built block, since deleting a null pointer does nothing. The sound memory
// must be released with the same 16-byte alignment it was allocated with.
void free_registers(core_registers* r) {
    if (!r) return;
    ::operator delete(r->memory, std::align_val_t(16));
    delete[] r->upload_map;
    delete r;
}

// Returns either a complete, reset block or null, never a partial one. The caller owns the result
// and releases it with free_registers().
core_registers* create_registers() {
    if (g_fail_next_allocation) {
        g_fail_next_allocation = false;
        return nullptr;
    }
    core_registers* r = new (std::nothrow) core_registers;
    if (!r) return nullptr;
    r->memory = static_cast<uint8_t*>(::operator new(kMemoryBytes, std::align_val_t(16), std::nothrow));
    r->upload_map = new (std::nothrow) uint8_t[kMemoryBlocks / 8];
    // Both pointers have been assigned by now, so free_registers() can release whichever
    // allocation succeeded.
    if (!r->memory || !r->upload_map) {
        free_registers(r);
        return nullptr;
    }
    interpolation_table();
    registers_reset(*r);
    return r;
}

// Sets one bit for each 16-byte block the range touches, even partly. Address 0x18 with size 0x10
// gives first = 1 and count = (8 + 16 + 15) >> 4 = 2, so blocks 1 and 2 are marked. A range
// running past the end of memory continues at block 0.
void mark_uploaded(core_registers& r, uint32_t byte_address, uint32_t size) {
    uint32_t first = byte_address >> 4;
    uint32_t count = ((byte_address & 15) + size + 15) >> 4;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t block = (first + k) & (kMemoryBlocks - 1);
        r.upload_map[block >> 3] |= uint8_t(1u << (block & 7));
    }
}

// Numbers outside the range are folded by the masks rather than rejected: core 2 means core 0, and
// voice 64 means voice 0.
voice_state& voice_of(core_registers& r, int core, int voice) {
    return r.cores[core & 1].voices[voice & 63];
}

// The byte-wise clear needs voice_state to stay a plain type without constructors or virtual
// functions. The index is set after it, to one past the last sample of a block, so that no decoded
// samples count as left over.
void zero_voice(voice_state& v) {
    std::memset(&v, 0, sizeof v);
    v.decoded_index = kBlockSamples;
    v.source = nullptr;
}

}  // namespace

// Initialisation of the local static is thread-safe, so the first call may come from any thread.
// Later access to the contents needs the state's lock.
state& get_state() {
    static state* s = new state;  // lives until exit: the audio thread may still use it
    return *s;
}

// Call with the lock held. The block is created on first use, so even a read can trigger the
// allocation. A failure is remembered, which keeps later calls from retrying and logging each
// time; reset() and shutdown() clear that memory.
core_registers* registers() {
    state& s = get_state();
    if (!s.regs && !s.regs_failed) {
        s.regs = create_registers();
        if (!s.regs) {
            s.regs_failed = true;
            log_printf("snd: could not allocate the 64 MiB of sound memory; the sound processor stays silent");
        } else {
            // Copied only when the block is created; registers_reset() leaves it alone.
            s.regs->clamping_off = s.timed;
        }
    }
    return s.regs;
}

void fail_next_allocation_for_test() {
    g_fail_next_allocation = true;
}

// Returns an existing block to its starting values without reallocating it. Voice sources are
// dropped too, and their owners have to set them again.
void registers_reset(core_registers& r) {
    std::memset(r.memory, 0, kMemoryBytes);
    std::memset(r.upload_map, 0, kMemoryBlocks / 8);
    r.suspicious_count = 0;
    for (int c = 0; c < 2; ++c) {
        core_state& k = r.cores[c];
        for (voice_state& v : k.voices) zero_voice(v);
        k.pmon = k.non = k.endx = 0;
        // All 64 bits are set, including those for voices above 23, which the 24-bit writes in
        // reset() do not reach.
        k.vmixl = k.vmixr = k.vmixel = k.vmixer = ~uint64_t(0);
        k.mmix = c == 0 ? 0xFF0 : 0xFFC;
        k.master_left_raw = k.master_right_raw = 0;
        k.master_left = k.master_right = 0;
        k.effect_left = k.effect_right = 0;
        k.effect_enable = 0;
        // key_on() only ever raises this count; this is the place where it drops back to 24.
        k.active_voices = 24;
        k.input_left = k.input_right = 0x7FFF;
        k.external_left = k.external_right = 0x7FFF;
        reverb_init(k.reverb, c == 0 ? 0x7FFFF : 0xFFFFF);
    }
    r.output_samples = 0;
}

// Needs the lock held, like the other regs_ functions here. Unknown kinds are ignored. The kind
// numbers match those of read_voice(), so change both together.
void regs_write_voice(core_registers& r, int core, int voice, int kind, uint16_t value) {
    voice_state& v = voice_of(r, core, voice);
    switch (kind) {
    case 0: set_volume(v.volume_left_raw, v.volume_left, value); break;
    case 1: set_volume(v.volume_right_raw, v.volume_right, value); break;
    case 2: v.pitch = value; break;
    case 3: v.adsr1 = value; break;
    case 4: v.adsr2 = value; break;
    default: break;
    }
}

// Addresses are kept in halfwords and rounded down to a 16-byte block. Byte address 0x1234 becomes
// halfword 0x91A, then 0x918, and voice_address() reports 0x1230. A sounding voice keeps its
// current position; the new start counts from the next key_on().
void regs_write_voice_address(core_registers& r, int core, int voice, uint32_t byte_address) {
    voice_of(r, core, voice).start_address = ((byte_address / 2) & ~7u) & kHalfwordMask;
}

// Only the master volumes go through the doubling and the bit 15 rule. The other levels are taken
// as signed 16-bit values as they stand, so full scale is 0x3FFF for a master but 0x7FFF for the
// rest.
void regs_write_core(core_registers& r, int core, int kind, uint16_t value) {
    core_state& k = r.cores[core & 1];
    switch (kind) {
    case 0: k.mmix = value & 0xFFF; break;
    case 1: set_volume(k.master_left_raw, k.master_left, value); break;
    case 2: set_volume(k.master_right_raw, k.master_right, value); break;
    case 3: k.effect_left = int16_t(value); break;
    case 4: k.effect_right = int16_t(value); break;
    case 5: k.input_left = int16_t(value); break;
    case 6: k.input_right = int16_t(value); break;
    case 7: k.external_left = int16_t(value); break;
    case 8: k.external_right = int16_t(value); break;
    default: break;
    }
}

// Only the bits in valid are affected. With a mask of 0xF0, value 0x03 and valid 0x0F, the result
// is 0xF3. Kinds 2 and 3 store nothing: they key voices on or off for each set bit. Kind 4 is
// read-only, through read_core_mask().
void regs_write_core_mask(core_registers& r, int core, int kind, uint64_t value, uint64_t valid) {
    core_state& k = r.cores[core & 1];
    value &= valid;
    auto replace = [&](uint64_t& mask) { mask = (mask & ~valid) | value; };
    switch (kind) {
    case 0:
        replace(k.pmon);
        k.pmon &= ~uint64_t(1);  // voice 0 has no previous voice
        break;
    case 1: replace(k.non); break;
    case 2:
        for (int v = 0; v < kVoices; ++v) {
            if (value >> v & 1) key_on(r, core, v);
        }
        break;
    case 3:
        for (int v = 0; v < kVoices; ++v) {
            if (value >> v & 1) key_off(r, core, v);
        }
        break;
    case 5: replace(k.vmixl); break;
    case 6: replace(k.vmixel); break;
    case 7: replace(k.vmixr); break;
    case 8: replace(k.vmixer); break;
    default: break;
    }
}

// The low byte is the mode and bit 8 asks for the work area to be cleared first, so 0x104 clears
// and then selects mode 4. A mode above 9 rejects the whole call, depths included.
void regs_set_reverb(core_registers& r, int core, uint32_t mode_and_flags, uint16_t depth_left, uint16_t depth_right) {
    int mode = int(mode_and_flags & 0xFF);
    if (mode > 9) return;
    core_state& k = r.cores[core & 1];
    if (mode_and_flags & 0x100) reverb_clear(k.reverb, reinterpret_cast<int16_t*>(r.memory), mode);
    reverb_set_mode(k.reverb, mode);
    k.effect_left = int16_t(depth_left);
    k.effect_right = int16_t(depth_right);
}

// The end always lands on the last halfword of a 128 KiB bank within the first 2 MiB. 0x1DFFFF
// gives 0x1C0000, then 0x1DFFFE, and halved 0xEFFFF. The current mode is set again because the end
// has moved.
void regs_set_effect_end(core_registers& r, int core, uint32_t byte_address) {
    reverb_state& rv = r.cores[core & 1].reverb;
    rv.end = (((byte_address & 0x1E0000) | 0x1FFFE) / 2) & 0xFFFFF;
    reverb_set_mode(rv, rv.mode);
}

// Restarts the voice from its start address with decoder, interpolation and envelope history
// wiped, so nothing of the previous sound carries over. Volumes, pitch, envelope settings and the
// source are kept, so they can be written beforehand.
void key_on(core_registers& r, int core, int voice) {
    core_state& k = r.cores[core & 1];
    voice &= 63;
    voice_state& v = k.voices[voice];
    k.endx &= ~(uint64_t(1) << voice);
    v.current_address = v.start_address;
    v.last_flags = 0;
    v.block_fetched = 0;
    v.loop_start_seen = 0;
    v.suspicious_reported = 0;
    v.decoded_index = kBlockSamples;
    v.history[0] = v.history[1] = 0;
    std::memset(v.interp, 0, sizeof v.interp);
    v.pitch_counter = 0;
    v.env_phase = kEnvAttack;
    v.env_level = 0;
    v.env_counter = 0;
    v.last_output = 0;
    // Keying on voice 30 raises the count to 31; a lower voice leaves it as it is.
    k.active_voices = std::max(k.active_voices, voice + 1);
}

// The level is not touched, so the release starts from wherever the envelope stands. A voice that
// is already off stays off instead of entering release.
void key_off(core_registers& r, int core, int voice) {
    voice_state& v = voice_of(r, core, voice);
    if (v.env_phase == kEnvOff) return;
    v.env_phase = kEnvRelease;
    v.env_counter = 0;
}

// Entry points that take the lock. Without a register block (no sound memory) they do nothing.

void write_voice(int core, int voice, int kind, uint16_t value) {
    // The lock comes before registers(), which may create the block. Code that already holds the
    // lock uses the regs_ functions directly, as reset() does.
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) regs_write_voice(*r, core, voice, kind, value);
}

void write_voice_address(int core, int voice, uint32_t byte_address) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) regs_write_voice_address(*r, core, voice, byte_address);
}

void write_core(int core, int kind, uint16_t value) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) regs_write_core(*r, core, kind, value);
}

void write_core_mask(int core, int kind, uint32_t low, uint32_t high, uint32_t valid_low, uint32_t valid_high) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) {
        // The high words must be widened before the shift, as shifting a 32-bit value by 32 is
        // undefined. Bit 0 of high stands for voice 32.
        regs_write_core_mask(*r, core, kind, uint64_t(high) << 32 | low, uint64_t(valid_high) << 32 | valid_low);
    }
}

void set_reverb(int core, uint32_t mode_and_flags, uint16_t depth_left, uint16_t depth_right) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) regs_set_reverb(*r, core, mode_and_flags, depth_left, depth_right);
}

void set_effect_enable(int core, bool on) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) r->cores[core & 1].effect_enable = on ? 1 : 0;
}

void set_effect_end(int core, uint32_t byte_address) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) regs_set_effect_end(*r, core, byte_address);
}

// Only the pointer is stored and nothing here deletes it, so the source must outlive its use by
// the voice. It survives key_on() and goes away when replaced or when the registers are reset.
void set_voice_source(int core, int voice, VoiceSource* source) {
    std::lock_guard lock(get_state().lock);
    if (core_registers* r = registers()) voice_of(*r, core, voice).source = source;
}

// Kinds 0 and 1 return the volume as written, 6 and 7 the level in effect as an unsigned 16-bit
// pattern: a level of -2 reads as 65534. The two differ in meaning after a write with bit 15 set,
// which changes only the raw value.
int read_voice(int core, int voice, int kind) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) return 0;
    const voice_state& v = voice_of(*r, core, voice);
    switch (kind) {
    case 0: return v.volume_left_raw;
    case 1: return v.volume_right_raw;
    case 2: return v.pitch;
    case 3: return v.adsr1;
    case 4: return v.adsr2;
    case 5: return v.env_level;
    case 6: return uint16_t(v.volume_left);
    case 7: return uint16_t(v.volume_right);
    default: return 0;
    }
}

// Positions are held in halfwords, hence the doubling back to byte addresses.
uint32_t voice_address(int core, int voice, int which) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) return 0;
    const voice_state& v = voice_of(*r, core, voice);
    switch (which) {
    case 0: return v.start_address * 2;
    case 1: return v.loop_address * 2;
    case 2: return v.current_address * 2;
    default: return 0;
    }
}

// Master volumes come back raw, as written; the remaining levels are signed and can be negative.
int read_core(int core, int kind) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) return 0;
    const core_state& k = r->cores[core & 1];
    switch (kind) {
    case 0: return k.mmix;
    case 1: return k.master_left_raw;
    case 2: return k.master_right_raw;
    case 3: return k.effect_left;
    case 4: return k.effect_right;
    case 5: return k.input_left;
    case 6: return k.input_right;
    case 7: return k.external_left;
    case 8: return k.external_right;
    default: return 0;
    }
}

// Kinds 2 and 3 are key-on and key-off actions with no stored mask, so they read as 0.
uint64_t read_core_mask(int core, int kind) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) return 0;
    const core_state& k = r->cores[core & 1];
    switch (kind) {
    case 0: return k.pmon;
    case 1: return k.non;
    case 4: return k.endx;
    case 5: return k.vmixl;
    case 6: return k.vmixel;
    case 7: return k.vmixr;
    case 8: return k.vmixer;
    default: return 0;
    }
}

// A voice in its release phase still counts as sounding.
bool voice_sounding(int core, int voice) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    return r && voice_of(*r, core, voice).env_phase != kEnvOff;
}

void upload(uint32_t byte_address, const void* data, uint32_t size) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    uint32_t done = 0;
    // Piece by piece, so the audio thread never waits for a whole bank.
    while (done < size) {
        uint32_t piece = std::min(kUploadPiece, size - done);
        uint32_t at = (byte_address + done) & kByteMask;
        {
            std::lock_guard lock(get_state().lock);
            // Fetched anew for each piece, because shutdown() may free the block while the lock is
            // released between pieces.
            core_registers* r = registers();
            if (!r) return;
            if (at + piece <= kMemoryBytes) {
                std::memcpy(r->memory + at, from + done, piece);
            } else {
                // A piece that crosses the end of memory wraps byte by byte to address 0, which a
                // single memcpy cannot do.
                for (uint32_t i = 0; i < piece; ++i) r->memory[(at + i) & kByteMask] = from[done + i];
            }
            mark_uploaded(*r, at, piece);
        }
        done += piece;
    }
}

// Unlike upload(), this holds the lock for the whole copy, so a large read keeps other users
// waiting. Without sound memory the destination is zero-filled, so the caller never sees
// uninitialised bytes.
void read_memory(uint32_t byte_address, void* destination, uint32_t size) {
    uint8_t* to = static_cast<uint8_t*>(destination);
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) {
        std::memset(to, 0, size);
        return;
    }
    for (uint32_t i = 0; i < size; ++i) to[i] = r->memory[(byte_address + i) & kByteMask];
}

uint32_t memory_size() {
    return kMemoryBytes;
}

// Counts voices that are not off and whose start or current position lies in the half-open range;
// a voice matching on both counts once. The range is not wrapped at the end of memory.
int voices_in_range(uint32_t byte_address, uint32_t size) {
    std::lock_guard lock(get_state().lock);
    core_registers* r = registers();
    if (!r) return 0;
    uint64_t lo = byte_address & kByteMask;
    // 64-bit arithmetic keeps the end from overflowing when size is large.
    uint64_t hi = lo + size;
    int count = 0;
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kVoices; ++i) {
            if (c == 1 && (i == 22 || i == 23)) continue;  // the streamed pair
            const voice_state& v = r->cores[c].voices[i];
            if (v.env_phase == kEnvOff) continue;
            uint64_t start = uint64_t(v.start_address) * 2, current = uint64_t(v.current_address) * 2;
            if ((start >= lo && start < hi) || (current >= lo && current < hi)) ++count;
        }
    }
    return count;
}

// Rebuilds the registers first, then the bookkeeping around them. The second part runs even when
// there is no sound memory.
void reset() {
    ads_stream_stop();
    state& s = get_state();
    std::lock_guard lock(s.lock);
    s.regs_failed = false;  // a reset tries again for sound memory
    core_registers* r = registers();
    if (r) {
        registers_reset(*r);
        for (int c = 0; c < 2; ++c) {
            regs_write_core(*r, c, 1, 0);
            regs_write_core(*r, c, 2, 0);
            r->cores[c].voices[22].source = nullptr;
            r->cores[c].voices[23].source = nullptr;
        }
        // Core 0 ends at halfword 0xEFFFF and core 1 at 0xFFFFF, one bank apart. The ends are set
        // before the work areas are cleared below.
        regs_set_effect_end(*r, 0, 0x1DFFFF);
        regs_set_effect_end(*r, 1, 0x1FFFFF);
        for (int c = 0; c < 2; ++c) {
            reverb_clear(r->cores[c].reverb, reinterpret_cast<int16_t*>(r->memory), 4);
            // Mode 0 without the clear flag, since the line above has already done the clearing.
            regs_set_reverb(*r, c, 0, 0, 0);
        }
        for (int c = 0; c < 2; ++c) {
            for (int v = 0; v < 24; ++v) {
                regs_write_voice(*r, c, v, 0, 0);
                regs_write_voice(*r, c, v, 1, 0);
            }
            // Limits the mask writes to voices 0 to 23. Higher voices keep what registers_reset()
            // gave them, so their effect sends stay on while the lower 24 are switched off.
            const uint64_t low24 = 0xFFFFFF;
            regs_write_core_mask(*r, c, 0, 0, low24);
            regs_write_core_mask(*r, c, 1, 0, low24);
            regs_write_core_mask(*r, c, 5, low24, low24);
            regs_write_core_mask(*r, c, 7, low24, low24);
            regs_write_core_mask(*r, c, 6, 0, low24);
            regs_write_core_mask(*r, c, 8, 0, low24);
            regs_write_core(*r, c, 0, c == 0 ? 0xFC0 : 0xFCC);
            regs_write_core(*r, c, 3, 0x7FFF);
            regs_write_core(*r, c, 4, 0x7FFF);
            regs_write_core(*r, c, 5, c == 0 ? 0 : 0x7FFF);
            regs_write_core(*r, c, 6, c == 0 ? 0 : 0x7FFF);
            regs_write_core(*r, c, 7, 0);
            regs_write_core(*r, c, 8, 0);
        }
        for (int c = 0; c < 2; ++c) {
            // Opens the masters after everything else is set; 0x3FFF doubles to 0x7FFE.
            regs_write_core(*r, c, 1, 0x3FFF);
            regs_write_core(*r, c, 2, 0x3FFF);
        }
    }
    for (int c = 0; c < 2; ++c) s.busy[c] = s.keyed_off[c] = s.finish_on_end[c] = 0;
    s.ee_busy48 = 0;
    s.ee_busy80[0] = s.ee_busy80[1] = 0;
    s.queue.clear();
    // Far earlier than any real time, so the first batch after a reset never looks recent.
    s.last_batch_time = -1e300;
    s.cleanup_countdown = -1;
    std::memset(s.keyon_stamps, 0, sizeof s.keyon_stamps);
    s.music_volume = 0x8000;
    s.streamed_voice_flags = 0;
    s.stream_gate = 0;
    trace_reset(s);
}

// Clearing the pointer makes the next entry point build a new block instead of using freed memory.
// The state object itself, with its lock, stays alive.
void shutdown() {
    ads_stream_stop();
    state& s = get_state();
    std::lock_guard lock(s.lock);
    free_registers(s.regs);
    s.regs = nullptr;
    s.regs_failed = false;
}

}  // namespace spu2
