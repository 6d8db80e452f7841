// The sound trace. Sound that goes wrong (a voice keyed on where nothing was uploaded, samples
// overwritten under a sounding voice, a loop back to a stale address) cannot be seen from
// outside; these lines show it. All of it runs under the state lock, and the sink is called
// with the lock held. A line budget per summary period and a cap on the game's own lines keep a
// broken bank from flooding the log.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

// Size of the stack buffer that emit fills, prefix and terminator included. Longer text is cut by
// vsnprintf, not split over two lines.
constexpr int kLineLimit = 1200;
constexpr uint32_t kBudget = 40;        // lines a summary period
constexpr uint32_t kEeLinesLimit = 300;  // game lines in 60 batches
// Must stay a power of two, since probes wrap with kKeyonLogSize - 1, and must match both the
// keyon_log array and the 10-bit result of keyon_slot.
constexpr int kKeyonLogSize = 1024;

// Indexed by suspicious_read::kind. Entry 0 is only a filler, as trace_batch_step turns a kind
// outside 1..3 into 1.
const char* const kReadKinds[4] = {"", "reads a block nothing was uploaded to", "reads data that is not ADPCM",
                                   "loops back to a loop address it never passed (stale)"};

// Stamps the line with sound time, not wall time: 72000 samples at 48000 a second print as
// t=1.500. The text goes to the sink in a stack buffer, so a sink that keeps it must copy it
// before returning.
void emit(state& s, uint64_t samples, const char* format, va_list args) {
    if (!s.trace_sink) return;
    char line[kLineLimit];
    const int head = std::snprintf(line, sizeof line, "snd: t=%.3f ", double(samples) / 48000.0);
    std::vsnprintf(line + head, sizeof line - size_t(head), format, args);
    s.trace_sink(line);
}

// The attribute makes the compiler check the arguments against the format: parameter 3 is the
// format, and the variable arguments begin at 4.
void emitAt(state& s, uint64_t samples, const char* format, ...) __attribute__((format(printf, 3, 4)));
void emitAt(state& s, uint64_t samples, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(s, samples, format, args);
    va_end(args);
}

// Looks at s.regs and not registers(), so asking for the time never creates the register block.
// Without a block the time is 0.
uint64_t now_samples(state& s) {
    return s.regs ? s.regs->output_samples : 0;
}

// The line budget: true when one more line may be logged.
bool budget(state& s) {
    if (s.trace.logged < kBudget) {
        ++s.trace.logged;
        return true;
    }
    ++s.trace.not_logged;
    return false;
}

// Takes a byte address. In a record covering 0x5000..0x6000, address 0x5010 gives the record's
// name and +0x10. name_upload keeps the records from overlapping, so the first match is the only
// one.
std::string describe(const state& s, uint32_t address) {
    for (const NamedUpload& u : s.named_uploads) {
        if (address >= u.start && address < u.end) {
            char text[80];
            std::snprintf(text, sizeof text, "%s +0x%X", u.name, address - u.start);
            return text;
        }
    }
    return "no named upload";
}

// The map holds one bit per 16-byte block. Byte address 0x5010 is block 0x501, which is bit 1 of
// map byte 160.
bool uploaded(const core_registers& r, uint32_t address) {
    const uint32_t block = (address & kByteMask) >> 4;
    return r.upload_map[block >> 3] >> (block & 7) & 1;
}

// Multiplicative hash of the key's low 32 bits. The shift by 22 leaves the top 10 bits, so the
// slot is 0..1023; key 1 lands in slot 632.
uint32_t keyon_slot(uintptr_t key) {
    return uint32_t(uint32_t(key) * 0x9E3779B1u) >> 22;
}

}  // namespace

// Summary counters and the key-on log survive this. Only upload names and suspicious reads not yet
// printed are dropped, since both refer to what sound memory held.
void trace_reset(state& s) {
    s.named_uploads.clear();
    if (s.regs) s.regs->suspicious_count = 0;
}

void set_trace(int level, TraceSink sink) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    // Without a sink the level is forced to 0, so the level checks elsewhere also skip work whose
    // lines could go nowhere.
    s.trace_level = !sink || level <= 0 ? 0 : level;
    s.trace_sink = sink;
    if (core_registers* r = registers()) r->trace_on = s.trace_level > 0;
}

int trace_level() {
    return get_state().trace_level;
}

// Takes no lock, unlike ee_trace, so it can be called where the state lock is already held.
void trace_line(const char* format, ...) {
    state& s = get_state();
    va_list args;
    va_start(args, format);
    emit(s, now_samples(s), format, args);
    va_end(args);
}

// Takes the state lock itself, and std::mutex is not recursive, so the caller must not hold it.
// The report is built from the old records first; only then are they trimmed to make room for the
// new one.
void name_upload(uint32_t byte_address, uint32_t size, const char* name) {
    state& s = get_state();
    if (s.trace_level <= 0 || size == 0) return;
    std::lock_guard lock(s.lock);
    core_registers* r = registers();
    const uint32_t start = byte_address & kByteMask;
    // The sum is made in 64 bits because start 0x100 with size 0xFFFFFFFF would wrap to 0xFF in
    // 32. The range is then cut at the end of memory and does not continue at address 0.
    const uint32_t end = uint32_t(std::min<uint64_t>(uint64_t(start) + size, kMemoryBytes));
    const char* shown = name && *name ? name : "?";
    std::string covers;
    for (const NamedUpload& u : s.named_uploads) {
        // Ends are exclusive, so ranges that merely touch do not overlap. The size test stops the
        // list early: with parts of at most 95 characters it cannot pass 510.
        if (u.end <= start || u.start >= end || covers.size() >= 416) continue;
        char part[96];
        std::snprintf(part, sizeof part, "%s%s 0x%07X..0x%07X", covers.empty() ? "" : ", ", u.name, u.start, u.end);
        covers += part;
    }
    std::string sounding;
    int count = 0;
    if (r) {
        for (int c = 0; c < 2; ++c) {
            for (int v = 0; v < kVoices; ++v) {
                const voice_state& vs = r->cores[c].voices[v];
                // Voices 22 and 23 of core 1 are passed over, so the "no voice sounds there" note
                // says nothing about them.
                if (vs.env_phase == kEnvOff || (c == 1 && (v == 22 || v == 23))) continue;
                // Voice addresses count halfwords and upload ranges bytes, hence the doubling.
                // Only the present read position is tested, so a voice about to run into the range
                // is not counted.
                const uint32_t at = (vs.current_address * 2) & kByteMask;
                if (at < start || at >= end) continue;
                ++count;
                // Past this length voices are still counted but no longer listed, so the printed
                // count can exceed the list.
                if (sounding.size() < 464) {
                    char part[64];
                    std::snprintf(part, sizeof part, " c%dv%d at 0x%07X (envelope 0x%04X)", c, v, at,
                                  unsigned(vs.env_level) & 0xFFFF);
                    sounding += part;
                }
            }
        }
    }
    const uint64_t t = now_samples(s);
    emitAt(s, t, "upload %s -> SPU 0x%07X..0x%07X (%u bytes)%s%s%s", shown, start, end, size,
           covers.empty() ? "" : "; covers ", covers.c_str(), count ? "" : "; no voice sounds there");
    if (count) emitAt(s, t, "  %d voice(s) still sounding in that range:%s", count, sounding.c_str());
    // Every overlapped record keeps its parts outside the new range.
    std::vector<NamedUpload> kept;
    for (const NamedUpload& u : s.named_uploads) {
        if (u.end <= start || u.start >= end) {
            kept.push_back(u);
            continue;
        }
        // A new upload 0x2000..0x3000 inside a record 0x1000..0x4000 leaves 0x1000..0x2000 and
        // 0x3000..0x4000, both under the old name.
        if (u.start < start) {
            NamedUpload before = u;
            before.end = start;
            kept.push_back(before);
        }
        if (u.end > end) {
            NamedUpload after = u;
            // describe measures offsets from the new start, so 0x3010 in that example shows as
            // +0x10.
            after.start = end;
            kept.push_back(after);
        }
    }
    NamedUpload added{start, end, {}};
    std::snprintf(added.name, sizeof added.name, "%s", shown);
    kept.push_back(added);
    s.named_uploads.swap(kept);
}

// These lines have their own allowance, apart from budget(). trace_batch_step reports the dropped
// ones and renews the allowance every 60 batches.
void ee_trace(const char* format, ...) {
    state& s = get_state();
    if (s.trace_level < 2 || !s.trace_sink) return;
    std::lock_guard lock(s.lock);
    if (s.ee_logged >= kEeLinesLimit) {
        ++s.ee_dropped;
        return;
    }
    ++s.ee_logged;
    va_list args;
    va_start(args, format);
    emit(s, now_samples(s), format, args);
    va_end(args);
}

// Hash table with at most 8 probes from the key's slot. Key 0 marks an empty slot and is therefore
// refused.
void keyon_log_put(uintptr_t key, int32_t first, int32_t second, int32_t third, int32_t fourth) {
    state& s = get_state();
    if (s.trace_level < 2 || key == 0) return;
    std::lock_guard lock(s.lock);
    const uint32_t start = keyon_slot(key);
    KeyonLogEntry* chosen = nullptr;
    // All 8 slots are searched for the key before an empty one is accepted. keyon_log_take leaves
    // holes, and filling a hole first could store the same key twice.
    for (uint32_t i = 0; i < 8 && !chosen; ++i) {
        KeyonLogEntry& e = s.keyon_log[(start + i) & (kKeyonLogSize - 1)];
        if (e.key == key) chosen = &e;
    }
    for (uint32_t i = 0; i < 8 && !chosen; ++i) {
        KeyonLogEntry& e = s.keyon_log[(start + i) & (kKeyonLogSize - 1)];
        if (e.key == 0) chosen = &e;
    }
    // With all 8 slots taken by other keys, the entry with the lowest batch stamp is overwritten;
    // on a tie the earliest probe loses.
    if (!chosen) {
        chosen = &s.keyon_log[start];
        for (uint32_t i = 1; i < 8; ++i) {
            KeyonLogEntry& e = s.keyon_log[(start + i) & (kKeyonLogSize - 1)];
            if (e.stamp < chosen->stamp) chosen = &e;
        }
    }
    *chosen = KeyonLogEntry{key, {first, second, third, fourth}, s.batch_count};
}

// Finds and removes the entry. On a miss it returns 0 and leaves the outputs untouched, which a
// stored first value of 0 resembles. Age counts batches: put at batch 100 and taken at 103 gives
// 3.
int32_t keyon_log_take(uintptr_t key, int32_t* second, int32_t* third, int32_t* fourth, uint32_t* age) {
    state& s = get_state();
    if (s.trace_level < 2 || key == 0) return 0;
    std::lock_guard lock(s.lock);
    const uint32_t start = keyon_slot(key);
    // An empty slot does not end the search, because the key may sit beyond a hole left by an
    // earlier take.
    for (uint32_t i = 0; i < 8; ++i) {
        KeyonLogEntry& e = s.keyon_log[(start + i) & (kKeyonLogSize - 1)];
        if (e.key != key) continue;
        *second = e.values[1];
        *third = e.values[2];
        *fourth = e.values[3];
        *age = s.batch_count - e.stamp;
        const int32_t first = e.values[0];
        e = KeyonLogEntry{};
        return first;
    }
    return 0;
}

// Judges each voice by its start address and envelope at the time of the call. The new start
// address must already be written, while an envelope already restarted would make the voice count
// as cut.
void trace_key_on(const uint64_t key_on[2], const RegisterImage* image, const VoiceBlock* block) {
    state& s = get_state();
    core_registers* r = registers();
    if (!r) return;
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < kVoices; ++v) {
            if (!(key_on[c] >> v & 1)) continue;
            const voice_state& vs = r->cores[c].voices[v];
            const uint32_t pos = (vs.start_address * 2) & kByteMask;
            const bool cut = vs.env_phase != kEnvOff;
            ++s.trace.key_ons;
            if (cut) ++s.trace.key_ons_cut;
            const char* reason = nullptr;
            if (!uploaded(*r, pos)) {
                reason = "nothing was uploaded there";
            } else if (!adpcm_header_valid(r->memory[pos], r->memory[pos + 1])) {
                reason = "not ADPCM";
            } else {
                // A sample plausibly starts here if the 16-byte block before it carries the ADPCM
                // end flag, bit 0 of its second byte: for 0x5000 that is byte 0x4FF1. The start of
                // a named upload also counts. Testing pos first avoids reading before memory.
                bool start = pos > 15 && (r->memory[pos - 16 + 1] & 1);
                for (const NamedUpload& u : s.named_uploads) start = start || u.start == pos;
                if (!start) reason = "not the start of a sample";
            }
            if (reason) {
                // Counted before the budget is asked, so the summary totals include key-ons whose
                // lines were refused.
                ++s.trace.suspicious_key_ons;
            } else if (s.trace_level < 2) {
                continue;  // a plain key-on is shown from level 2
            }
            if (!budget(s)) continue;
            const VoiceRecord* rec = voice_record(image, block, c, v);
            // With no record for the voice, the line prints zeros for pitch, volumes, ADSR and
            // flags.
            const VoiceRecord blank{};
            if (!rec) rec = &blank;
            emitAt(s, now_samples(s),
                   "%skey-on c%dv%d (EE voice %d) at 0x%07X [%s]%s%s%s: pitch 0x%04X, volume 0x%04X / 0x%04X, ADSR "
                   "0x%04X / 0x%04X, flags 0x%03X, header %02X %02X",
                   reason ? "SUSPICIOUS " : "", c, v, ee_voice_number(c, v), pos, describe(s, pos).c_str(),
                   cut ? " (cuts a sounding voice)" : "", reason ? ": " : "", reason ? reason : "", rec->pitch,
                   rec->volume_left, rec->volume_right, rec->adsr1, rec->adsr2, rec->flags, r->memory[pos],
                   r->memory[pos + 1]);
        }
    }
}

void trace_batch_step() {
    state& s = get_state();
    core_registers* r = registers();
    if (!r) return;
    for (int i = 0; i < r->suspicious_count; ++i) {
        const suspicious_read& q = r->suspicious[i];
        ++s.trace.suspicious_reads;
        if (!budget(s)) continue;
        const int kind = q.kind >= 1 && q.kind <= 3 ? q.kind : 1;
        // Stamped with the time of the read itself, which can be earlier than the present sample
        // count.
        emitAt(s, q.sample_counter,
               "SUSPICIOUS read: c%dv%d (EE voice %d), keyed on at 0x%07X [%s], %s at 0x%07X [%s] (header %02X %02X)",
               q.core, q.voice, ee_voice_number(q.core, q.voice), q.keyon_address, describe(s, q.keyon_address).c_str(),
               kReadKinds[kind], q.read_address, describe(s, q.read_address).c_str(), q.header[0], q.header[1]);
    }
    // Emptied even if the budget refused some lines, so old reads are not counted again after the
    // next batch.
    r->suspicious_count = 0;
    if (++s.batch_count % 60 == 0) {
        if (s.ee_dropped) emitAt(s, now_samples(s), "  (%u EE lines not logged in the last 60 frames)", s.ee_dropped);
        s.ee_logged = s.ee_dropped = 0;
    }
    int sounding = 0;
    for (int c = 0; c < 2; ++c) {
        // Sampled once per batch, so the peak misses voices that start and fall silent between two
        // steps.
        for (int v = 0; v < kVoices; ++v) sounding += r->cores[c].voices[v].env_phase != kEnvOff;
    }
    s.trace.peak = std::max(s.trace.peak, sounding);
    // A period is 600 batches at level 1 and 60 otherwise. The summary itself does not spend the
    // budget. Latency is held in samples: 960 prints as 20.0 ms.
    if (++s.trace.frames >= (s.trace_level == 1 ? 600u : 60u)) {
        emitAt(s, now_samples(s),
               "summary of %u frames: %u key-ons (%u cut a sounding voice), %u suspicious key-ons, %u suspicious reads "
               "(%u lines not logged), voices sounding %d (peak %d); scheduled %s, delay %.1f ms, %u blocks late, %u "
               "held for a note's tick, %u applied early (queue full) so far",
               s.trace.frames, s.trace.key_ons, s.trace.key_ons_cut, s.trace.suspicious_key_ons,
               s.trace.suspicious_reads, s.trace.not_logged, sounding, s.trace.peak, s.timed ? "on" : "off",
               s.latency * 1000.0 / 48000.0, s.late, s.held, s.applied_early);
        // Also renews the line budget, since logged goes back to 0. The late, held and
        // applied_early counts live outside this struct and keep running.
        s.trace = TraceCounters{};
    }
}

}  // namespace spu2
