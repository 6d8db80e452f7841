// Resolved runs: a stretch of model-part commands that repeats frame after frame with the same
// decisions is keyed, recorded once (the draw states its draws were given, the commands a replay
// must walk and the registers the others leave) while the executor executes it normally, and
// replayed in later frames: only the walked commands (the parts and what changes textures) run
// again, the register writes left out are put back from the record, and each whole draw state is
// taken from the record instead of being worked out from the registers. The targets and
// textures of a taken state are checked at every replay (its textures looked up again), so a
// target made anew, a texture changed or a palette loaded anew never draws from a stale record.
// Portable: the draw states are bytes the draw side saves and puts back.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/textures/rvg_clut.h"

// A palette load made while a run was recorded: its TEX0 words, what it was read from (valid only
// for a set's palette) and the rows of the CLUT buffer it writes.
struct RvgRunClut {
    uint32_t low = 0, high = 0, rows = 0;
    ClutNote note;
};

// A command a replay walks: its index within the run, its kind (1 a "regs" command that writes
// TEX0, TEX2 or TEXFLUSH, 2 such an "ad" command, 3 a "tex1 upload", 4 a "tex source", 5 a model
// part) and the registers to put back before it (an index into the record's, or kNoRegs when no
// command left out came before it).
struct RvgRunOp {
    uint32_t command;
    uint16_t kind;
    uint16_t regs;
};
constexpr uint16_t kRvgRunNoRegs = 0xFFFF;

// A model part's mesh the run draws, found while recording: the packet and part it was found
// for, the mesh and the number it was read under. A replay finds it again once (at the lookup)
// for every part of the run that draws it.
struct RvgRunModel {
    uint32_t model = 0;
    int32_t part = 0;
    const void* mesh = nullptr;
    uint32_t version = 0;
    uint32_t command = 0;  // where it first appears, within the run
};

// A model-part command of a run: its mesh (an index into the run's models), its lighting
// program, its draws (a range of the run's draws) and the PRIM it leaves behind.
struct RvgRunPart {
    uint32_t command = 0;
    uint32_t first_draw = 0, draws = 0;
    uint16_t model = 0;
    uint8_t spare[2] = {};  // no meaning; in the record's hash like every other byte
    int32_t kind = 0, exponent = 0;
    uint32_t prim_after = 0;
    bool prim_set = false;
};

// One draw of a part: one batch of its mesh, with the PRIM the command forces on it, its
// vertices' alphas (the lowest, the highest and the largest squared length of their normals),
// its box when it has one and the matrix group it was drawn in.
struct RvgRunDraw {
    uint32_t prim = 0;
    uint32_t first_index = 0, index_count = 0;
    int32_t batch = -1;  // -1: streamed (refuses the run)
    int32_t alpha_low = 0, alpha_high = 255;
    float normal_square = 0;
    bool has_bounds = false;
    float box_min[3] = {}, box_max[3] = {};
    uint16_t group = 0;
};

// Consecutive draws under one matrix: the box of all their boxes, tested once against the
// screen at a replay for the draws that share that matrix again.
struct RvgRunGroup {
    float box_min[3] = {}, box_max[3] = {};
    bool all_bounded = true;
};

// The targets a run's draw states draw into: the colour and depth targets and whether the colour
// target kept an alpha mirror when the run met it first.
struct RvgRunTarget {
    const void* colour = nullptr;
    const void* depth = nullptr;
    uint8_t mirror = 0;
};

// The op kind of a command of this kind and payload (0: a replay leaves it out; its register
// writes are all in the key, so the record's registers stand for them).
uint16_t rvg_run_op_kind(const RvgCommand& c);

struct RvgRunRecord {
    uint64_t key = 0;
    uint32_t commands = 0;
    int32_t anisotropy = 1;
    uint32_t parts = 0;
    uint32_t kinds[32] = {};
    // The whole draw states worked out while recording: the command (within the run) each was
    // worked out at, and its bytes (state_size each, back to back).
    std::vector<uint32_t> state_commands;
    std::vector<uint8_t> state_bytes;
    uint32_t state_size = 0;
    std::vector<uint32_t> state_targets;  // each state's index into targets
    // The texture sides that changes of texture registers alone gave while recording (one a
    // change, kept or not): the command each was at, and its bytes (texture_size each).
    std::vector<uint32_t> texture_commands;
    std::vector<uint8_t> texture_bytes;
    uint32_t texture_size = 0;
    std::vector<RvgRunTarget> targets;
    std::vector<RvgRunClut> cluts;
    std::vector<RvgRunModel> models;
    std::vector<RvgRunPart> part_records;
    std::vector<RvgRunDraw> draws;
    std::vector<RvgRunGroup> groups;
    std::vector<RvgRunOp> ops;
    std::vector<RvgGsRegs> regs;  // put back before the ops that name them
    RvgGsRegs end_state{};        // the registers at the run's end
    uint64_t record_hash = 0;  // of the ops and parts
    uint64_t steps_hash = 0;   // of the draws and states
    std::string replay_note;  // set when a replay met a state the record does not hold
    double recorded_at = 0, last_used = 0;
    uint32_t replays = 0;
    bool refused = false;
    const char* reason = nullptr;
    // While recording: the matrix of the newest group.
    RvgModelContext last_matrix{};
    bool last_matrix_valid = false;
};

// What a lookup decided for a candidate.
enum class RvgRunAction { None, Record, Replay };

class RvgRuns {
public:
    RvgRuns() = default;
    ~RvgRuns() { clear(); }
    RvgRuns(const RvgRuns&) = delete;
    RvgRuns& operator=(const RvgRuns&) = delete;

    // The key of the candidate run that starts at `start`; returns the index just past it (start
    // when none). `parts` is the number of model parts it holds. `snapshot` (38 words) is mixed in
    // when more than 7 parts were counted.
    static uint32_t find(const CommandList& list, uint32_t start, uint32_t* parts, uint64_t* key,
                         const uint64_t* snapshot);
    // Whether a command of this kind may start a candidate (find holds none at any other).
    static bool mayStart(uint8_t kind) {
        return kind == RVG_REGS || kind == RVG_AD || kind == RVG_MODEL || kind == RVG_TEX1_UPLOAD ||
               kind == RVG_TEX_SOURCE;
    }
    // The key of a candidate found without the register snapshot (more than 7 parts) with it.
    static uint64_t keyWithRegisters(uint64_t key, const uint64_t* snapshot);

    // The lookup of a candidate of `commands` commands seen in frame `frame` at time `now`: a
    // sound record is replayed; else the run is recorded when its key was seen 1 to 8 frames ago.
    // `kinds` (null: noted later by noteKinds) are the run's commands of each kind.
    // `models_same` (null: not asked) tells whether every model a record draws is still the
    // mesh it was recorded with; a record whose models changed is dropped and recorded anew.
    RvgRunAction lookup(uint64_t key, uint32_t commands, const uint32_t* kinds, uint32_t parts, uint64_t frame,
                        double now, int32_t anisotropy, bool (*models_same)(const RvgRunRecord&) = nullptr);

    // The number of commands of each kind (kind & 31) the run being recorded covers.
    void noteKinds(const uint32_t* kinds);

    // The command being executed (or replayed), within the run recorded or replayed.
    void at(uint32_t command) { command_ = command; }
    uint32_t command() const { return command_; }

    // Recording.
    bool recording() const { return recording_ != nullptr; }
    // A whole draw state worked out at `command`, drawing into `target`: a target met again with
    // another alpha mirror than when first met refuses the run.
    void noteState(uint32_t command, const uint8_t* bytes, uint32_t size, const RvgRunTarget& target = {});
    void noteClut(const RvgRunClut& load);
    // The texture side a change of texture registers alone gave at `command` (the first 65,535 of
    // a run are kept; a replay looks the others up).
    void noteTexture(uint32_t command, const uint8_t* bytes, uint32_t size);
    // A command walked at replay, before it is executed; `left_out` when commands a replay leaves
    // out came before it since the last op (the registers now are then kept for it).
    void noteOp(uint32_t command, uint16_t kind, bool left_out);
    // A model part executed at `command` (within the run): its mesh, found for `model` and
    // `part`, and its lighting program; a part drawn without the mesh's own buffers (null
    // `mesh`) refuses the run.
    void notePart(uint32_t command, uint32_t model, int32_t part, const void* mesh, uint32_t version, int32_t kind,
                  int32_t exponent);
    // A draw of the part noted last at `command`, under `matrix`: a draw with a box under the
    // matrix of the draw before joins its group, another starts a group.
    void noteDraw(uint32_t command, const RvgRunDraw& draw, const RvgModelContext& matrix = {});
    // The PRIM the part noted last at `command` leaves after its draws.
    void notePartEnd(uint32_t command, uint32_t prim);
    void refuse(const char* reason);
    // Ends the recording: a refused run is dropped (its first 8 refusals logged), another goes
    // into the table under its key. True when it was kept.
    bool finish(double now);
    // The record being replayed, to walk its ops (null when none).
    RvgRunRecord* replayRecord() { return replaying_; }

    // Replay: the recorded state for the next whole evaluation at `command`; null when the record
    // holds none there (the replay is then broken and the record dropped at its end).
    const uint8_t* takeState(uint32_t command);
    // Replay: the recorded texture side for the next change of texture registers alone, at
    // `command`; null when none was kept there (a change the record does not hold breaks the
    // replay).
    const uint8_t* takeTexture(uint32_t command);
    void replayBroken(const std::string& why);
    // Replay: the part record of the model-part command at `command` (the next one in order);
    // null when the record holds none there (a part whose mesh was not found: executed in full).
    const RvgRunPart* takePart(uint32_t command);
    bool replaying() const { return replaying_ != nullptr; }
    const RvgRunRecord* replayed() const { return replaying_; }
    // Numbers the replays (one more at each): what a replay works out once for all its parts is
    // kept under its number, never under a record's address, which a later record may take.
    uint64_t replaySerial() const { return replay_serial_; }
    // Ends the replay; true when it went as recorded.
    bool endReplay();

    // Every run unused for more than 10 s goes; then, while more than 2048 remain, those used
    // within 0.5 s of the oldest.
    void evict(double now);
    // Frees the records dropped or replaced since the last call: the jobs of a frame may read a
    // record it replayed until the frame's submissions are done, so a record dropped in the
    // frame is kept until then (the executor calls this at the frame's close).
    void emptyGraveyard();
    void clear();
    size_t size() const { return table_.size(); }
    const RvgRunRecord* find(uint64_t key) const;
    uint32_t refusals() const { return refusals_; }
    // The reason the last refused recording gave (null before any).
    const char* lastRefusal() const { return last_refusal_; }

    static uint64_t recordHash(const RvgRunRecord& run);
    static uint64_t stepsHash(const RvgRunRecord& run);
    // KZ8PC_RVG_RUN_CHECK (records checked: on by default) and KZ8PC_RVG_RUN_DAMAGE (0 to 2: at the
    // lookup of a run replayed 100 times, an op or a part written over once in the process).
    void setChecks(bool check, int damage) {
        check_ = check;
        damage_ = damage;
    }
    // The first fault of a record (empty when none): checked on the first replay and every 32nd.
    static std::string recordFault(const RvgRunRecord& run);

private:
    struct Seen {
        uint64_t key = 0, frame = 0;
    };
    std::unordered_map<uint64_t, RvgRunRecord*> table_;
    std::vector<RvgRunRecord*> graveyard_;
    // While recording: where each model (packet and part) and each target pair lies in the record.
    std::unordered_map<uint64_t, uint32_t> model_at_;
    std::map<std::pair<const void*, const void*>, uint32_t> target_at_;
    std::vector<Seen> seen_ = std::vector<Seen>(4096);
    RvgRunRecord* recording_ = nullptr;
    RvgRunRecord* replaying_ = nullptr;
    uint32_t cursor_ = 0, part_cursor_ = 0, texture_cursor_ = 0, command_ = 0;
    uint64_t replay_serial_ = 0;
    bool broken_ = false;
    uint32_t refusals_ = 0, faults_ = 0;
    const char* last_refusal_ = nullptr;
    bool check_ = true, damaged_ = false;
    int damage_ = 0;
    void damage(RvgRunRecord& run);
    void bury(RvgRunRecord* run);
};

// The executor's run table.
RvgRuns& rvg_runs();

// The executor's use of the table (rvg_exec.cpp): the candidate run that starts at `start` of the
// executing list, its end and key (the registers in it when it holds 8 parts or more, `models`
// of them); and its lookup: a sound record replayed (true), or the run recorded as the executor
// executes it, or nothing (false).
uint32_t rvg_run_find(const CommandList& list, uint32_t start, uint32_t* models, uint64_t* key);
bool rvg_run_replay(const CommandList& list, uint32_t start, uint32_t end, uint64_t key);

// The recording hooks of the model-part path, on the executor's table, each at the command being
// executed: a part and its mesh (null: drawn without the mesh's own buffers), a draw of it and
// the PRIM it leaves. No-ops while nothing is recorded or once the run is refused.
void rvg_run_note_part(uint32_t model, int32_t part, const void* mesh, uint32_t version, int32_t kind,
                       int32_t exponent);
void rvg_run_note_draw(const RvgRunDraw& draw, const RvgModelContext& matrix);
void rvg_run_part_end(uint32_t prim);
// Refuses the run being recorded (the first reason stays).
void rvg_run_refuse(const char* reason);

// A palette load. While a run is recorded it is done at once and kept in the record. While a
// replay verifies its loads, a load whose words and source are those recorded at its place is
// deferred: the rows it writes point at it, and it is done only when a texture is looked up or the
// replay ends (a load whose rows a later load all wrote is never done). Any other load is done
// at once, after the pending ones it does not overwrite whole; so is every load past the record's.
void rvg_run_clut_load(uint32_t tex0_low, uint32_t tex0_high);
// Starts verifying the replayed run's loads (null: none verified).
void rvg_run_clut_begin(const RvgRunRecord* run);
// Whether every row of the palette a texture of these TEX0 words reads was last written, in this
// replay, by a deferred (matching) load: the palette then is the one the run was recorded with.
bool rvg_run_clut_verify(uint32_t tex0_low, uint32_t tex0_high);
// Does the pending loads, in their order.
void rvg_run_clut_flush();
// Ends the verification: pending loads done; returns the loads left undone.
uint32_t rvg_run_clut_end();
// The rows of the CLUT buffer a palette of this PSM, CPSM and CSA occupies.
uint32_t rvg_clut_rows(uint32_t psm, uint32_t cpsm, uint32_t csa);
