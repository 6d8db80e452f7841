/*
 * Recognises runs of commands that come back from frame to frame, records what executing one
 * resolved, and hands that back when the run is met again. find() measures a run and hashes it
 * into a key, and lookup() answers with record, replay or neither. While recording, the note
 * functions fill recording_ until finish() seals it into table_; while replaying, the take
 * functions move cursors through the record until endReplay() checks that they reached its end.
 * Palette loads take a second path through g_clut, which puts them off between
 * rvg_run_clut_begin() and rvg_run_clut_end() and makes only those still needed.
 */
#include "engine/rvg/exec/rvg_runs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "base/log/log.h"
#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/record/rvg_record.h"

namespace {

// The longest run find() takes in: one starting at command 100 ends before command 8292 at the
// latest.
constexpr uint32_t kMaxCommands = 8192;
// A record holds at most this many models, targets, states and matrix groups (their indices are
// 16-bit), and one fewer palette loads.
constexpr size_t kMostRecords = 0xFFFF;
constexpr int kLoggedRefusals = 8, kLoggedFaults = 8;

// Folds one word into a running hash. The result depends on the order of the words, so the same
// commands in another order give another key.
uint64_t mix(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

// Copies rather than casts the pointer, since a word inside a payload need not be aligned to 4
// bytes.
uint32_t u32_at(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// A model part the run cannot hold: one-shot vertices, the flare glow, a flare strip or table.
// Only those four words are read: the key walks every part of every candidate.
bool part_ends_run(const RvgCommand& c) {
    // A payload too short for the whole structure ends the run, so the reads below stay inside it.
    if (c.size < sizeof(RvgModelPayload)) return true;
    const uint8_t* part = c.payload + offsetof(RvgModelPayload, part);
    return u32_at(part + offsetof(RvgModelPart, extra_vertices)) != 0 ||
           u32_at(part + offsetof(RvgModelPart, light_program)) == 0x2F7 ||
           int32_t(u32_at(part + offsetof(RvgModelPart, flare_strip_rows))) > 0 ||
           u32_at(part + offsetof(RvgModelPart, flare_results)) != 0;
}

// An FNV-1a style step over a whole 32-bit word instead of a byte. recordHash() and stepsHash()
// chain it, so the order of the words counts as well as their values.
uint64_t fnv_word(uint64_t h, uint32_t word) {
    h ^= word;
    return h * 0x100000001B3ull;
}

// Hashes the bits, not the values: 0.0 and -0.0 count as different, and a NaN whose bits are
// unchanged counts as the same.
uint64_t fnv_floats(uint64_t h, const float* values, int n) {
    for (int i = 0; i < n; ++i) {
        uint32_t word;
        std::memcpy(&word, &values[i], 4);
        h = fnv_word(h, word);
    }
    return h;
}

}  // namespace

// Returns 1 to 5 for a command that touches texture state or draws a model, the range
// recordFault() accepts in a recorded op, and 0 for the others. A payload too short to inspect is
// counted as touching texture state.
uint16_t rvg_run_op_kind(const RvgCommand& c) {
    switch (c.kind) {
    case RVG_REGS: {
        if (c.size < sizeof(RvgRegsPayload)) return 1;
        RvgRegsPayload p;
        std::memcpy(&p, c.payload, sizeof p);
        // TEX2 and TEX0 of either context, TEXFLUSH.
        const uint32_t texture = 1u << GS_TEX2 | 1u << GS_TEX0;
        // The second context has its bits 16 places higher in context_mask, hence the shifted copy
        // of the mask.
        return (p.context_mask & (texture | texture << 16)) || (p.general_mask >> GS_TEXFLUSH & 1) ? 1 : 0;
    }
    case RVG_AD: {
        // A payload without room for an address is taken as 0x06, one of the addresses tested
        // next, and so comes out as 2 and not 0. In the GS register map the five are TEX0 and TEX2
        // of both contexts and TEXFLUSH.
        const uint32_t address = c.size >= 4 ? u32_at(c.payload) : 0x06;
        return address == 0x06 || address == 0x07 || address == 0x16 || address == 0x17 || address == 0x3F ? 2 : 0;
    }
    case RVG_TEX1_UPLOAD: return 3;
    case RVG_TEX_SOURCE: return 4;
    case RVG_MODEL: return 5;
    default: return 0;
    }
}

// Walks the list from start and returns the index just past the run. The command that stops the
// walk is neither in the run nor in the key, so a result equal to start means an empty run. parts
// receives the number of model commands taken in.
uint32_t RvgRuns::find(const CommandList& list, uint32_t start, uint32_t* parts, uint64_t* key,
                       const uint64_t* snapshot) {
    uint64_t h = 0x2545F4914F6CDD1Dull;
    uint32_t counted = 0, i = start;
    const uint32_t limit = std::min<uint32_t>(list.count(), start + kMaxCommands);
    for (; i < limit; ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_REGS) {
            h = mix(h, c.hash);
        } else if (c.kind == RVG_AD) {
            // A zero hash gives the key nothing to tell this command by, so the run ends before
            // it.
            if (c.hash == 0) break;
            h = mix(h, c.hash);
        } else if (c.kind == RVG_MODEL) {
            if (part_ends_run(c)) break;
            ++counted;
            h = mix(h, c.hash);
        } else if (c.kind == RVG_TEX1_UPLOAD) {
            // An upload may stand only before the first model part; one met later closes the run.
            // Its first payload word alone enters the key, and the constant keeps it apart from
            // the same word in an RVG_TEX_SOURCE.
            if (counted > 0 || c.size < 4) break;
            h = mix(h, uint64_t(u32_at(c.payload)) ^ 0x2000);
        } else if (c.kind == RVG_TEX_SOURCE) {
            if (c.size < 16) break;
            h = mix(h, uint64_t(u32_at(c.payload)) ^ 0x3000);
            // The masks drop the low 14 bits of the first word and bits 5 to 18 of the second, so
            // sources that differ only there share a key.
            const uint64_t low = u32_at(c.payload + 8) & 0xFFFFC000u, high = u32_at(c.payload + 12) & 0xFFF8001Fu;
            h = mix(h, low | high << 32);
        } else {
            break;
        }
    }
    h = mix(h, uint64_t(i - start));
    // From 8 parts on, the register snapshot becomes part of the key; the key of a shorter run
    // says nothing about the registers it was met under.
    if (counted > 7 && snapshot) h = keyWithRegisters(h, snapshot);
    *parts = counted;
    *key = h;
    return i;
}

// snapshot must hold at least 38 words. The same commands met under other register values get
// another key and so a record of their own.
uint64_t RvgRuns::keyWithRegisters(uint64_t key, const uint64_t* snapshot) {
    for (int w = 0; w < 38; ++w) key = mix(key, snapshot[w]);
    return key;
}

// Decides what happens to a run. Record opens recording_, which finish() must close; Replay sets
// replaying_ and rewinds the cursors, which endReplay() must close. A key that is not in table_
// has to be met in two different frames before it is recorded, while a record that fails a check
// is dropped and recorded afresh in the same call.
RvgRunAction RvgRuns::lookup(uint64_t key, uint32_t commands, const uint32_t* kinds, uint32_t parts,
                             uint64_t frame, double now, int32_t anisotropy,
                             bool (*models_same)(const RvgRunRecord&)) {
    // One run at a time is recorded or replayed.
    if (recording_ || replaying_) return RvgRunAction::None;
    auto found = table_.find(key);
    if (found != table_.end()) {
        RvgRunRecord* run = found->second;
        // Done once at most. Since 100 % 32 is 4, the periodic check does not run in this same
        // call; its next turn is at count 128.
        if (damage_ && !damaged_ && run->replays == 100 && run->ops.size() >= 4 && !run->part_records.empty()) damage(*run);
        std::string fault;
        // Equal keys do not prove equal runs, so the size is compared too. The filtering is not
        // hashed by find(), so a change of it has to be caught here.
        if (run->commands != commands) fault = "its size";
        else if (run->anisotropy != anisotropy) fault = "the filtering";
        else {
            // A note an earlier replay left (a step it did not find as recorded) is the fault
            // every time; the record itself is checked on its first replay and every 32nd.
            // Logged: a damaged record, not a frame that no longer matches it.
            bool damaged = true;
            if (!run->replay_note.empty()) {
                fault = run->replay_note;
                // Only a note with this phrase counts as damage and is logged. The notes set by
                // the take functions and endReplay() lack it, so they lead to a new recording
                // without a log line.
                damaged = fault.find("found by the replay") != std::string::npos;
            } else if (check_ && run->replays % 32 == 0) {
                fault = recordFault(*run);
            }
            if (!fault.empty() && damaged && faults_ < kLoggedFaults) {
                ++faults_;
                log_printf("rvg runs: a run's record damaged since it was recorded - %s (the run: %u commands, %u "
                           "ops, %u parts, %u steps, at %p; recorded %.1f s ago, replayed %u times): not replayed, "
                           "resolved again%s",
                           fault.c_str(), run->commands, unsigned(run->ops.size()), unsigned(run->part_records.size()),
                           unsigned(run->draws.size()), static_cast<void*>(run), now - run->recorded_at, run->replays,
                           faults_ == kLoggedFaults ? " (no more of these lines)" : "");
            }
        }
        // Its meshes are asked for only once the record itself holds (its models' indices then
        // lie in range).
        if (fault.empty() && models_same && !models_same(*run)) fault = "its models";
        if (fault.empty()) {
            // Counted when the replay starts, so replays that break later are included.
            run->replays++;
            run->last_used = now;
            replaying_ = run;
            ++replay_serial_;
            cursor_ = part_cursor_ = texture_cursor_ = 0;
            broken_ = false;
            return RvgRunAction::Replay;
        }
        // Buried and not deleted, so pointers into the record stay valid until emptyGraveyard().
        // Control then falls through to the recording below without asking seen_.
        bury(run);
        table_.erase(found);
    } else {
        // Bits 20 to 31 of the key pick one of 4096 slots, and another key in the slot is simply
        // replaced, which only delays a recording. A run first seen in frame 100 is recorded if
        // met again in frames 101 to 108; in frame 109, or a second time in frame 100, it just
        // renews its slot.
        Seen& seen = seen_[(uint32_t(key) >> 20) & 4095];
        const bool again = seen.key == key && frame > seen.frame && frame - seen.frame <= 8;
        if (!again) {
            seen.key = key;
            seen.frame = frame;
            return RvgRunAction::None;
        }
    }
    // Both maps hold indices into the record being filled, so entries from an earlier one would
    // point at the wrong models and targets.
    model_at_.clear();
    target_at_.clear();
    recording_ = new RvgRunRecord;
    recording_->key = key;
    recording_->commands = commands;
    recording_->anisotropy = anisotropy;
    recording_->parts = parts;
    if (kinds) std::memcpy(recording_->kinds, kinds, sizeof recording_->kinds);
    return RvgRunAction::Record;
}

// Appends one draw state as a block of fixed size, so state n starts at n * state_size in
// state_bytes. The first state sets that size; an empty one or one of another size refuses the
// run. Each colour and depth pair is stored once as a target, and the state keeps its index.
void RvgRuns::noteState(uint32_t command, const uint8_t* bytes, uint32_t size, const RvgRunTarget& target) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused) return;
    if (size == 0 || (run->state_size && run->state_size != size)) {
        refuse("a draw without its target");
        return;
    }
    auto known = target_at_.find({target.colour, target.depth});
    size_t t = known == target_at_.end() ? run->targets.size() : known->second;
    // One stored target serves all states that name it, so it cannot stand for two different
    // mirror values.
    if (known != target_at_.end() && run->targets[t].mirror != target.mirror) {
        refuse("the target took its alpha mirror in the run");
        return;
    }
    if (known == target_at_.end()) {
        if (t >= kMostRecords) {
            refuse("too many targets");
            return;
        }
        target_at_.emplace(std::make_pair(target.colour, target.depth), uint32_t(t));
        run->targets.push_back(target);
    }
    if (run->state_commands.size() >= kMostRecords) {
        refuse("too many states");
        return;
    }
    run->state_size = size;
    run->state_commands.push_back(command);
    run->state_targets.push_back(uint32_t(t));
    run->state_bytes.insert(run->state_bytes.end(), bytes, bytes + size);
}

// Stores texture changes in equal blocks, as noteState() does for states, but one that cannot be
// stored is passed over without refusing the run.
void RvgRuns::noteTexture(uint32_t command, const uint8_t* bytes, uint32_t size) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused || size == 0 || (run->texture_size && run->texture_size != size)) return;
    if (run->texture_commands.size() >= kMostRecords) return;
    run->texture_size = size;
    run->texture_commands.push_back(command);
    run->texture_bytes.insert(run->texture_bytes.end(), bytes, bytes + size);
}

// Replaces the kinds lookup() may have copied. The size comes from the record's array, so kinds
// must point to at least that many words.
void RvgRuns::noteKinds(const uint32_t* kinds) {
    if (recording_) std::memcpy(recording_->kinds, kinds, sizeof recording_->kinds);
}

// Spoils a record on purpose to exercise recordFault(). Setting 1 writes command 65556, beyond the
// 8192 commands find() allows, which the range check catches. Any other setting changes a spare
// byte that no range check looks at, so only recordHash() shows it. lookup() makes sure there are
// at least 4 ops and one part, so both indices exist.
void RvgRuns::damage(RvgRunRecord& run) {
    damaged_ = true;
    if (damage_ == 1) {
        const uint32_t at = uint32_t(run.ops.size()) - 4;
        run.ops[at].command = 0x00010014;
        log_printf("rvg runs: KZ8PC_RVG_RUN_DAMAGE=1: op %u of a run's %u written over (command 0x00010014)", at,
                   unsigned(run.ops.size()));
    } else {
        run.part_records.back().spare[1] ^= 0x5A;
        log_printf("rvg runs: KZ8PC_RVG_RUN_DAMAGE=2: a padding byte of part %u of a run's %u written over",
                   unsigned(run.part_records.size() - 1), unsigned(run.part_records.size()));
    }
}

// Starts a part; the noteDraw() calls that follow add to it. Its draws are a contiguous range of
// the run's shared list, beginning at first_draw. A model and part number pair is stored once,
// with the mesh and version it had, and a change of either within the run refuses it, since one
// entry cannot describe both.
void RvgRuns::notePart(uint32_t command, uint32_t model, int32_t part, const void* mesh, uint32_t version,
                       int32_t kind, int32_t exponent) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused) return;
    if (!mesh) {
        refuse("a streamed part");
        return;
    }
    const uint64_t identity = uint64_t(model) << 32 | uint32_t(part);
    auto known = model_at_.find(identity);
    size_t m = known == model_at_.end() ? run->models.size() : known->second;
    if (known != model_at_.end()) {
        const RvgRunModel& kept = run->models[m];
        if (kept.mesh != mesh || kept.version != version) {
            refuse("a model decoded again within the run");
            return;
        }
    } else {
        if (m >= kMostRecords) {
            refuse("too many models");
            return;
        }
        model_at_.emplace(identity, uint32_t(m));
        run->models.push_back(RvgRunModel{model, part, mesh, version, command});
    }
    RvgRunPart p;
    p.command = command;
    p.first_draw = uint32_t(run->draws.size());
    p.model = uint16_t(m);
    p.kind = kind;
    p.exponent = exponent;
    run->part_records.push_back(p);
}

// Adds a draw to the newest part, which must belong to the same command, or the contiguous ranges
// that parts rely on would mix. It also sorts the draw into a matrix group.
void RvgRuns::noteDraw(uint32_t command, const RvgRunDraw& draw, const RvgModelContext& matrix) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused) return;
    if (run->part_records.empty() || run->part_records.back().command != command) {
        refuse("a draw outside a part");
        return;
    }
    if (draw.batch < 0 || draw.batch > 0xFFFF) {
        refuse("a streamed draw");
        return;
    }
    // A draw with a box under the newest group's matrix widens that group; any other starts one
    // (a group started by a draw without a box is never tested: its draws are tested each).
    RvgRunDraw d = draw;
    // Compared byte by byte: matrices equal in value but not in bits only cost an extra group.
    const bool same = run->last_matrix_valid && !run->groups.empty() &&
                      std::memcmp(&run->last_matrix, &matrix, sizeof matrix) == 0;
    // Take three draws under one matrix: with a box, without, with. The first opens group 0, the
    // second opens group 1 with all_bounded false, and the third joins group 1, widening its box
    // but leaving all_bounded false.
    if (d.has_bounds && same) {
        RvgRunGroup& g = run->groups.back();
        for (int k = 0; k < 3; ++k) {
            g.box_min[k] = std::min(g.box_min[k], d.box_min[k]);
            g.box_max[k] = std::max(g.box_max[k], d.box_max[k]);
        }
    } else {
        if (run->groups.size() >= kMostRecords) {
            refuse("too many matrix groups");
            return;
        }
        RvgRunGroup g;
        std::memcpy(g.box_min, d.box_min, sizeof g.box_min);
        std::memcpy(g.box_max, d.box_max, sizeof g.box_max);
        g.all_bounded = d.has_bounds;
        run->groups.push_back(g);
        run->last_matrix = matrix;
        run->last_matrix_valid = true;
    }
    d.group = uint16_t(run->groups.size() - 1);
    run->draws.push_back(d);
    run->part_records.back().draws++;
}

// Completes the newest part with the prim value in force after it. A call for another command is
// ignored, so the value cannot land on the wrong part.
void RvgRuns::notePartEnd(uint32_t command, uint32_t prim) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused || run->part_records.empty() || run->part_records.back().command != command) return;
    run->part_records.back().prim_after = prim;
    run->part_records.back().prim_set = true;
}

// Loads are kept in the order they were made, because replayed_load() pairs them with the loads it
// meets by place alone.
void RvgRuns::noteClut(const RvgRunClut& load) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused) return;
    if (run->cluts.size() >= kMostRecords - 1) {
        refuse("too many CLUT loads");
        return;
    }
    run->cluts.push_back(load);
}

// With left_out set, the registers as they stand at this moment are saved too, and the op keeps
// their index.
void RvgRuns::noteOp(uint32_t command, uint16_t kind, bool left_out) {
    RvgRunRecord* run = recording_;
    if (!run || run->refused) return;
    uint16_t regs = kRvgRunNoRegs;
    if (left_out) {
        // The index has to stay below kRvgRunNoRegs, or a saved set would read as none.
        if (run->regs.size() >= kRvgRunNoRegs) {
            refuse("too many states");
            return;
        }
        regs = uint16_t(run->regs.size());
        run->regs.emplace_back();
        rvg_gs_regs_take(&run->regs.back());
    }
    run->ops.push_back(RvgRunOp{command, kind, regs});
}

// Keeps the first reason and ignores later ones. The recording stays open but takes in no more
// entries until finish() deletes it. Only the pointer is stored, so the text must outlive the
// recording, as a string literal does.
void RvgRuns::refuse(const char* reason) {
    if (recording_ && !recording_->refused) {
        recording_->refused = true;
        recording_->reason = reason;
    }
}

// Closes the recording and returns true if the record went into table_. A refused run, or one
// without a draw state, is deleted and leaves no entry, so a later lookup() may try it again.
bool RvgRuns::finish(double now) {
    RvgRunRecord* run = recording_;
    recording_ = nullptr;
    model_at_.clear();
    target_at_.clear();
    if (!run) return false;
    if (run->refused || run->state_commands.empty()) {
        ++refusals_;
        last_refusal_ = run->reason ? run->reason : "no draw state";
        if (refusals_ <= uint32_t(kLoggedRefusals)) {
            log_printf("rvg runs: a run of %u commands not resolved (%s)%s", run->commands,
                       run->reason ? run->reason : "no draw state", refusals_ == kLoggedRefusals ? " (no more of these lines)" : "");
        }
        delete run;
        return false;
    }
    run->state_commands.shrink_to_fit();
    run->state_targets.shrink_to_fit();
    run->state_bytes.shrink_to_fit();
    run->texture_commands.shrink_to_fit();
    run->texture_bytes.shrink_to_fit();
    run->targets.shrink_to_fit();
    run->groups.shrink_to_fit();
    run->ops.shrink_to_fit();
    run->regs.shrink_to_fit();
    run->models.shrink_to_fit();
    run->part_records.shrink_to_fit();
    run->draws.shrink_to_fit();
    // Replaces the count given to lookup() by the number of parts really recorded.
    run->parts = uint32_t(run->part_records.size());
    rvg_gs_regs_take(&run->end_state);
    // Taken once the hashed contents are final, since recordFault() reports a later change to them
    // as damage. The replay count, last use and replay note are outside both hashes, so they may
    // still be updated.
    run->record_hash = recordHash(*run);
    run->steps_hash = stepsHash(*run);
    run->recorded_at = run->last_used = now;
    RvgRunRecord*& slot = table_[run->key];
    if (slot) bury(slot);
    slot = run;
    return true;
}

// Returns the next recorded state, which must belong to this very command; anything else breaks
// the replay, and null follows from then on. The pointer leads into the record and lasts no longer
// than it does.
const uint8_t* RvgRuns::takeState(uint32_t command) {
    RvgRunRecord* run = replaying_;
    if (!run || broken_) return nullptr;
    if (cursor_ >= run->state_commands.size() || run->state_commands[cursor_] != command) {
        replayBroken("a draw state the record does not hold");
        return nullptr;
    }
    const size_t at = size_t(cursor_++) * run->state_size;
    if (at + run->state_size > run->state_bytes.size()) {
        replayBroken("a state beyond the record");
        return nullptr;
    }
    return run->state_bytes.data() + at;
}

// Running out of texture changes gives null without breaking the replay, unlike takeState(). A
// next change that belongs to another command does break it.
const uint8_t* RvgRuns::takeTexture(uint32_t command) {
    RvgRunRecord* run = replaying_;
    if (!run || broken_ || texture_cursor_ >= run->texture_commands.size()) return nullptr;
    if (run->texture_commands[texture_cursor_] != command) {
        replayBroken("a texture change the record does not hold");
        return nullptr;
    }
    const size_t at = size_t(texture_cursor_++) * run->texture_size;
    if (at + run->texture_size > run->texture_bytes.size()) {
        replayBroken("a texture beyond the record");
        return nullptr;
    }
    return run->texture_bytes.data() + at;
}

// A mismatch returns null and leaves the cursor in place, so the same part is offered to the next
// command. A recorded part that is never claimed shows up in endReplay() as a short count.
const RvgRunPart* RvgRuns::takePart(uint32_t command) {
    RvgRunRecord* run = replaying_;
    if (!run || broken_) return nullptr;
    // A part noted without its mesh (none was found) has no record: executed in full.
    if (part_cursor_ >= run->part_records.size() || run->part_records[part_cursor_].command != command) return nullptr;
    return &run->part_records[part_cursor_++];
}

// Leaves the first reason on the record itself, where the next lookup() of its key finds it and
// has the run recorded again.
void RvgRuns::replayBroken(const std::string& why) {
    if (replaying_ && !broken_) {
        broken_ = true;
        replaying_->replay_note = why;
    }
}

// Ends the replay; true means that every recorded state, part and texture change was used. A
// shortfall leaves a note on the record, just as replayBroken() does.
bool RvgRuns::endReplay() {
    RvgRunRecord* run = replaying_;
    replaying_ = nullptr;
    if (!run) return false;
    // A replay that drew fewer states than recorded met another run of commands.
    if (!broken_ && cursor_ != run->state_commands.size()) {
        broken_ = true;
        run->replay_note = "fewer draw states than recorded";
    }
    if (!broken_ && part_cursor_ != run->part_records.size()) {
        broken_ = true;
        run->replay_note = "fewer model parts than recorded";
    }
    if (!broken_ && texture_cursor_ != run->texture_commands.size()) {
        broken_ = true;
        run->replay_note = "fewer texture changes than recorded";
    }
    return !broken_;
}

// Drops records unused for more than 10 seconds, then thins the table down to 2048. They are
// deleted at once and not buried, so no pointer to them may still be in use; only the record being
// replayed is spared.
void RvgRuns::evict(double now) {
    for (auto it = table_.begin(); it != table_.end();) {
        if (it->second != replaying_ && now - it->second->last_used > 10.0) {
            delete it->second;
            it = table_.erase(it);
        } else {
            ++it;
        }
    }
    // Each pass removes a half-second band: if the oldest was last used at 12.0, those last used
    // up to 12.5 go, so the table can end well under 2048.
    while (table_.size() > 2048) {
        double oldest = now;
        for (const auto& entry : table_) oldest = std::min(oldest, entry.second->last_used);
        for (auto it = table_.begin(); it != table_.end();) {
            if (it->second != replaying_ && it->second->last_used <= oldest + 0.5) {
                delete it->second;
                it = table_.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Takes over a record that leaves table_, keeping it readable until emptyGraveyard().
void RvgRuns::bury(RvgRunRecord* run) { graveyard_.push_back(run); }

// Call this only when nothing still points into a buried record.
void RvgRuns::emptyGraveyard() {
    for (RvgRunRecord* run : graveyard_) delete run;
    graveyard_.clear();
}

// The record being replayed belongs to table_ and is deleted with it, so replaying_ is only reset;
// deleting it too would free it twice. An open recording is not in the table yet and needs its own
// delete.
void RvgRuns::clear() {
    for (auto& entry : table_) delete entry.second;
    table_.clear();
    emptyGraveyard();
    delete recording_;
    recording_ = nullptr;
    replaying_ = nullptr;
    // The slot count has to match the 4095 mask in lookup().
    seen_.assign(4096, Seen{});
}

// The record stays owned by the table, so evict() or clear() may end its life.
const RvgRunRecord* RvgRuns::find(uint64_t key) const {
    auto it = table_.find(key);
    return it == table_.end() ? nullptr : it->second;
}

// Covers the ops and parts; stepsHash() covers draws, groups, states and textures.
uint64_t RvgRuns::recordHash(const RvgRunRecord& run) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const RvgRunOp& op : run.ops) {
        h = fnv_word(h, op.command);
        h = fnv_word(h, uint32_t(op.kind) | uint32_t(op.regs) << 16);
    }
    for (const RvgRunPart& p : run.part_records) {
        // The spare bytes are included so that a stray write there is noticed, though no range
        // check looks at them.
        const uint32_t model = uint32_t(p.model) | uint32_t(p.spare[0]) << 16 | uint32_t(p.spare[1]) << 24;
        for (uint32_t word : {p.command, p.first_draw, p.draws, model, uint32_t(p.kind), uint32_t(p.exponent),
                              p.prim_after, uint32_t(p.prim_set)})
            h = fnv_word(h, word);
    }
    h = fnv_word(h, uint32_t(run.ops.size()));
    return fnv_word(h, uint32_t(run.part_records.size()));
}

// Hashes field by field and not whole structures, so padding with undefined contents cannot change
// the result.
uint64_t RvgRuns::stepsHash(const RvgRunRecord& run) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (const RvgRunDraw& d : run.draws) {
        uint32_t square;
        std::memcpy(&square, &d.normal_square, 4);
        for (uint32_t word : {d.prim, d.first_index, d.index_count, uint32_t(d.batch), uint32_t(d.alpha_low),
                              uint32_t(d.alpha_high), square, uint32_t(d.group) | uint32_t(d.has_bounds) << 16})
            h = fnv_word(h, word);
        h = fnv_floats(h, d.box_min, 3);
        h = fnv_floats(h, d.box_max, 3);
    }
    for (const RvgRunGroup& g : run.groups) {
        h = fnv_floats(h, g.box_min, 3);
        h = fnv_floats(h, g.box_max, 3);
        h = fnv_word(h, uint32_t(g.all_bounded));
    }
    for (uint32_t t : run.state_targets) h = fnv_word(h, t);
    for (uint32_t c : run.state_commands) h = fnv_word(h, c);
    for (size_t i = 0; i + 4 <= run.state_bytes.size(); i += 4) h = fnv_word(h, u32_at(run.state_bytes.data() + i));
    for (uint32_t c : run.texture_commands) h = fnv_word(h, c);
    for (size_t i = 0; i + 4 <= run.texture_bytes.size(); i += 4) h = fnv_word(h, u32_at(run.texture_bytes.data() + i));
    // The lists above are chained without separators, so their lengths are hashed as well to fix
    // where each one ends.
    h = fnv_word(h, uint32_t(run.texture_commands.size()));
    h = fnv_word(h, uint32_t(run.draws.size()));
    h = fnv_word(h, uint32_t(run.groups.size()));
    h = fnv_word(h, uint32_t(run.state_commands.size()));
    return fnv_word(h, run.state_size);
}

// Returns an empty string if the record holds, otherwise a text naming the first thing wrong. The
// range checks come before the hashes because they can point at the exact entry, while a hash
// tells only that something changed.
std::string RvgRuns::recordFault(const RvgRunRecord& run) {
    char text[200];
    const uint32_t ops = uint32_t(run.ops.size());
    for (uint32_t i = 0; i < ops; ++i) {
        const RvgRunOp& op = run.ops[i];
        // Ops must rise strictly, with at most one to a command. State and texture commands
        // further down may repeat, since one command can leave several.
        if (op.command >= run.commands || op.kind < 1 || op.kind > 5 || (i > 0 && op.command <= run.ops[i - 1].command) ||
            (op.regs != kRvgRunNoRegs && op.regs >= run.regs.size())) {
            std::snprintf(text, sizeof text, "op %u of %u at %p (+%u of %u bytes): command %u, kind %u, registers %u", i,
                          ops, static_cast<const void*>(&op), unsigned(i * sizeof op), unsigned(ops * sizeof op),
                          op.command, unsigned(op.kind), unsigned(op.regs));
            return text;
        }
    }
    const uint32_t models = uint32_t(run.models.size());
    for (uint32_t i = 0; i < models; ++i) {
        if (run.models[i].command >= run.commands) {
            std::snprintf(text, sizeof text, "model %u of %u: command %u", i, models, run.models[i].command);
            return text;
        }
    }
    const uint32_t parts = uint32_t(run.part_records.size()), draws = uint32_t(run.draws.size());
    for (uint32_t i = 0; i < parts; ++i) {
        const RvgRunPart& p = run.part_records[i];
        // Written as a subtraction so that a huge count cannot wrap round: with 10 draws and
        // first_draw 8, a count of 3 exceeds the 2 left. first_draw is tested first, which keeps
        // the subtraction from going below zero.
        if (p.command >= run.commands || p.model >= models || p.first_draw > draws || p.draws > draws - p.first_draw) {
            std::snprintf(text, sizeof text, "part %u of %u at %p: command %u, model %u of %u, steps %u + %u of %u", i,
                          parts, static_cast<const void*>(&p), p.command, unsigned(p.model), models, p.first_draw,
                          p.draws, draws);
            return text;
        }
    }
    const uint32_t groups = uint32_t(run.groups.size());
    for (uint32_t i = 0; i < draws; ++i) {
        if (run.draws[i].group >= groups) {
            std::snprintf(text, sizeof text, "draw %u of %u: matrix group %u of %u", i, draws,
                          unsigned(run.draws[i].group), groups);
            return text;
        }
    }
    const uint32_t n = uint32_t(run.state_commands.size());
    if (run.state_targets.size() != n) {
        std::snprintf(text, sizeof text, "its states (%u) name %u targets", n, unsigned(run.state_targets.size()));
        return text;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (run.state_targets[i] >= run.targets.size()) {
            std::snprintf(text, sizeof text, "state %u of %u: target %u of %u", i, n, run.state_targets[i],
                          unsigned(run.targets.size()));
            return text;
        }
    }
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t c = run.state_commands[i];
        if (c >= run.commands || (i > 0 && c < run.state_commands[i - 1])) {
            std::snprintf(text, sizeof text, "state %u of %u: command %u of %u", i, n, c, run.commands);
            return text;
        }
    }
    // Ensures that each state command has its full block, which takeState() reads by position.
    if (run.state_bytes.size() != size_t(n) * run.state_size) {
        std::snprintf(text, sizeof text, "its states (%u of %u bytes) hold %zu bytes", n, run.state_size,
                      run.state_bytes.size());
        return text;
    }
    const uint32_t textures = uint32_t(run.texture_commands.size());
    for (uint32_t i = 0; i < textures; ++i) {
        const uint32_t c = run.texture_commands[i];
        if (c >= run.commands || (i > 0 && c < run.texture_commands[i - 1])) {
            std::snprintf(text, sizeof text, "texture %u of %u: command %u of %u", i, textures, c, run.commands);
            return text;
        }
    }
    if (run.texture_bytes.size() != size_t(textures) * run.texture_size) {
        std::snprintf(text, sizeof text, "its textures (%u of %u bytes) hold %zu bytes", textures, run.texture_size,
                      run.texture_bytes.size());
        return text;
    }
    if (recordHash(run) != run.record_hash) {
        std::snprintf(text, sizeof text, "its ops (%u at %p) or parts (%u at %p) changed, every index still in range",
                      ops, static_cast<const void*>(run.ops.data()), parts,
                      static_cast<const void*>(run.part_records.data()));
        return text;
    }
    if (stepsHash(run) != run.steps_hash) {
        std::snprintf(text, sizeof text, "its states (%u at %p) or draws (%u at %p) changed, every index still in range",
                      n, static_cast<const void*>(run.state_bytes.data()), draws,
                      static_cast<const void*>(run.draws.data()));
        return text;
    }
    return "";
}

// The one instance shared by the free functions below, built on first use.
RvgRuns& rvg_runs() {
    static RvgRuns runs;
    return runs;
}

// Callable at any time: without an open recording it does nothing. The part is filed under the
// command the runs object currently holds, and the draw and part-end functions use the same one,
// which is how they find their part.
void rvg_run_note_part(uint32_t model, int32_t part, const void* mesh, uint32_t version, int32_t kind,
                       int32_t exponent) {
    RvgRuns& runs = rvg_runs();
    if (runs.recording()) runs.notePart(runs.command(), model, part, mesh, version, kind, exponent);
}

void rvg_run_note_draw(const RvgRunDraw& draw, const RvgModelContext& matrix) {
    RvgRuns& runs = rvg_runs();
    if (runs.recording()) runs.noteDraw(runs.command(), draw, matrix);
}

void rvg_run_part_end(uint32_t prim) {
    RvgRuns& runs = rvg_runs();
    if (runs.recording()) runs.notePartEnd(runs.command(), prim);
}

// Needs no test of its own, as refuse() ignores the call when nothing is being recorded.
void rvg_run_refuse(const char* reason) { rvg_runs().refuse(reason); }

namespace {

// The palette loads of the run being replayed.
struct ClutReplay {
    const RvgRunRecord* run = nullptr;  // null: not verifying
    uint32_t next = 0;                  // the loads replayed so far
    // deferred counts the loads put off, done those made after all; the difference is what the
    // replay saved.
    uint32_t deferred = 0, done = 0;
    std::vector<uint64_t> words;        // each deferred load's TEX0, by its place
    int32_t row_load[32] = {};          // the place of the load that last wrote each row, -1 none
    uint32_t pending = 0;               // rows whose load is not done yet
    uint32_t matched = 0;               // rows last written by a deferred load
};
ClutReplay g_clut;

}  // namespace

// Returns a bit for each of the 32 palette rows a load writes, or 0 for a format without a
// palette. An 8-bit format takes 16 rows from csa on, the others one. For a single row at csa 3, a
// 16-bit palette gives 0x00000008 and a wider one 0x00080008.
uint32_t rvg_clut_rows(uint32_t psm, uint32_t cpsm, uint32_t csa) {
    if (!gs_psm_indexed(psm)) return 0;
    const uint32_t groups = (psm == GS_PSM_T8 || psm == GS_PSM_T8H) ? 16 : 1;
    uint32_t rows = 0;
    for (uint32_t i = 0; i < groups; ++i) {
        if (gs_clut_is_16bit(cpsm)) {
            rows |= uint32_t(1) << ((csa + i) % 32);
        } else {
            const uint32_t row = (csa + i) % 16;
            // A wider entry occupies a row in both halves, so the row number wraps at 16 and its
            // partner lies 16 higher.
            rows |= uint32_t(1) << row | uint32_t(1) << (row + 16);
        }
    }
    return rows;
}

namespace {

uint32_t rows_of(uint32_t low, uint32_t high) {
    GsTex0Wide tex0;
    gs_tex0_decode(low, high, &tex0);
    return rvg_clut_rows(tex0.psm, tex0.cpsm, tex0.csa);
}

// Compares a load with the recorded one at the same place. A match is put off; a mismatch is made
// at once, after the pending loads it depends on. Loads that write no rows take no place, just as
// rvg_run_clut_load() does not record them.
void replayed_load(uint32_t low, uint32_t high) {
    ClutReplay& r = g_clut;
    const uint32_t rows = rows_of(low, high);
    if (rows == 0) {
        rvg_clut_load(low, high);  // no palette: only counted
        return;
    }
    const uint32_t place = r.next++;
    if (place >= r.run->cluts.size()) {
        // More loads than recorded: nothing after this is verified.
        rvg_run_clut_flush();
        r.matched = 0;
        r.run = nullptr;
        rvg_clut_load(low, high);
        return;
    }
    const RvgRunClut& recorded = r.run->cluts[place];
    const bool same = recorded.low == low && recorded.high == high && recorded.rows == rows &&
                      rvg_clut_note_check(low, high, recorded.note);
    // A later load takes over its rows here, so an earlier pending one that has lost all of its
    // rows is no longer referenced and is never made.
    for (uint32_t m = rows; m; m &= m - 1) r.row_load[__builtin_ctz(m)] = int32_t(place);
    if (!same) {
        // Its palette may differ from the recorded one: loaded now, in order.
        r.pending &= ~rows;
        // Rows about to be overwritten need no pending load. One that still owns other rows is
        // flushed first: if it covers rows 0 to 15 and this load writes row 3, making it
        // afterwards would overwrite row 3 with the old palette.
        rvg_run_clut_flush();
        r.matched &= ~rows;
        rvg_clut_load(low, high);
        return;
    }
    r.words[place] = uint64_t(low) | uint64_t(high) << 32;
    r.pending |= rows;
    r.matched |= rows;
    ++r.deferred;
}

}  // namespace

// The entry point for palette loads, with three paths: compared during a replay, made and noted
// during a recording, simply made otherwise.
void rvg_run_clut_load(uint32_t tex0_low, uint32_t tex0_high) {
    if (g_clut.run) {
        replayed_load(tex0_low, tex0_high);
        return;
    }
    RvgRuns& runs = rvg_runs();
    if (!runs.recording()) {
        rvg_clut_load(tex0_low, tex0_high);
        return;
    }
    RvgClut& c = rvg_clut();
    const bool noting = c.noting;
    // Switched on for this one load so that it leaves its note for the record, then put back to
    // what it was.
    c.noting = true;
    rvg_clut_load(tex0_low, tex0_high);
    c.noting = noting;
    const uint32_t rows = rows_of(tex0_low, tex0_high);
    if (rows) runs.noteClut(RvgRunClut{tex0_low, tex0_high, rows, c.note});
}

// Starts comparing against run, or stops if it is null. Pending loads are forgotten without being
// made, so rvg_run_clut_end() flushes before it calls this. run must stay alive until then.
void rvg_run_clut_begin(const RvgRunRecord* run) {
    ClutReplay& r = g_clut;
    r.run = run;
    r.next = r.deferred = r.done = 0;
    r.pending = r.matched = 0;
    for (int32_t& row : r.row_load) row = -1;
    r.words.assign(run ? run->cluts.size() : 0, 0);
}

// True only if all rows this TEX0 uses were last written by loads that matched the record. One
// unmatched row is enough for false, as is a format without a palette.
bool rvg_run_clut_verify(uint32_t tex0_low, uint32_t tex0_high) {
    const uint32_t rows = rows_of(tex0_low, tex0_high);
    return rows != 0 && (rows & g_clut.matched) == rows;
}

// Makes the loads still pending, for when the real palette contents are needed. The rows stay in
// matched, since their contents are still those recorded.
void rvg_run_clut_flush() {
    ClutReplay& r = g_clut;
    if (r.pending == 0) return;
    // Each pending load once, in the order they were met.
    uint32_t places[32];
    uint32_t n = 0;
    for (uint32_t m = r.pending; m; m &= m - 1) {
        // A load owning several rows turns up once for each, so there are at most 32 entries, and
        // the duplicates are removed below.
        const int32_t place = r.row_load[__builtin_ctz(m)];
        if (place >= 0) places[n++] = uint32_t(place);
    }
    r.pending = 0;
    // Places follow the order of the loads, so sorting them lets a later load overwrite an earlier
    // one where their rows overlap.
    std::sort(places, places + n);
    n = uint32_t(std::unique(places, places + n) - places);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t w = r.words[places[i]];
        rvg_clut_load(uint32_t(w), uint32_t(w >> 32));
        ++r.done;
    }
}

// Ends the comparison and returns how many loads were never made. With 10 put off and 3 made after
// all, it returns 7 and adds 7 to the counter.
uint32_t rvg_run_clut_end() {
    rvg_run_clut_flush();
    ClutReplay& r = g_clut;
    const uint32_t skipped = r.deferred - r.done;
    // The frame's statistics count the loads as if every one was made.
    rvg_exec_counters().counts[RVG_COUNT_CLUTS] += skipped;
    rvg_run_clut_begin(nullptr);
    return skipped;
}
