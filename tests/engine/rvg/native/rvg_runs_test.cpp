// Resolved runs' table: where a candidate run ends and what its key takes in, when a run seen
// again is recorded, how a replay follows its record and is dropped when it does not, the record
// check, eviction and the capped refusal lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "support/log_capture.h"

namespace {

// A list built by hand: each command's kind, payload and hash.
struct ListBuilder {
    CommandList list;
    void regs(uint64_t hash) { add(RVG_REGS, 8, hash); }
    void ad(uint64_t hash) { add(RVG_AD, 16, hash); }
    void prim() { add(RVG_PRIM, 16, 5); }
    void model(uint64_t hash, const RvgModelPart& part = RvgModelPart{}) {
        uint8_t* p = add(RVG_MODEL, sizeof(RvgModelPayload), hash);
        std::memcpy(p + offsetof(RvgModelPayload, part), &part, sizeof part);
    }
    void models(int n, uint64_t first = 100) {
        for (int k = 0; k < n; ++k) model(first + uint64_t(k));
    }
    void tex1(uint32_t set) {
        uint8_t* p = add(RVG_TEX1_UPLOAD, 16, 0);
        std::memcpy(p, &set, 4);
    }
    uint8_t* add(uint8_t kind, uint32_t size, uint64_t hash) {
        uint8_t* p = rvg_list_append(&list, kind, size);
        list.hashes.back() = hash;
        return p;
    }
};

// The key as described: h from 0x2545F4914F6CDD1D, each value mixed by a multiply and a shift.
uint64_t model_key(const std::vector<uint64_t>& values) {
    uint64_t h = 0x2545F4914F6CDD1Dull;
    for (uint64_t v : values) {
        h = (h ^ v) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    return h;
}

struct Found {
    uint32_t end, parts;
    uint64_t key;
};
Found find(const ListBuilder& b, uint32_t start = 0, const uint64_t* snapshot = nullptr) {
    Found f{};
    f.end = RvgRuns::find(b.list, start, &f.parts, &f.key, snapshot);
    return f;
}

TEST(ResolvedRuns, ACandidateEndsAtTheFirstCommandARunCannotHold) {
    struct Case {
        const char* what;
        void (*build)(ListBuilder&);
        uint32_t end, parts;
    };
    const Case cases[] = {
        {"parts and registers to the list's end", [](ListBuilder& b) { b.regs(1); b.models(3); b.ad(2); b.models(2); },
         7, 5},
        {"a primitive", [](ListBuilder& b) { b.models(2); b.prim(); b.models(2); }, 2, 2},
        {"an ad register that is not hashed", [](ListBuilder& b) { b.models(2); b.ad(0); b.models(2); }, 2, 2},
        {"a tex1 upload before the first part", [](ListBuilder& b) { b.tex1(0x4000); b.models(2); }, 3, 2},
        {"a tex1 upload after the first part", [](ListBuilder& b) { b.models(2); b.tex1(0x4000); b.models(2); }, 2, 2},
        {"one-shot vertices",
         [](ListBuilder& b) {
             b.models(1);
             RvgModelPart p{};
             p.extra_vertices = 0x40;
             b.model(9, p);
         },
         1, 1},
        {"the flare glow program",
         [](ListBuilder& b) {
             b.models(1);
             RvgModelPart p{};
             p.light_program = 0x2F7;
             b.model(9, p);
         },
         1, 1},
        {"a flare strip with rows",
         [](ListBuilder& b) {
             b.models(1);
             RvgModelPart p{};
             p.flare_strip_rows = 2;
             b.model(9, p);
         },
         1, 1},
        {"a flare results table",
         [](ListBuilder& b) {
             b.models(1);
             RvgModelPart p{};
             p.flare_results = 0x800;
             b.model(9, p);
         },
         1, 1},
    };
    for (const Case& c : cases) {
        ListBuilder b;
        c.build(b);
        const Found f = find(b);
        EXPECT_EQ(f.end, c.end) << c.what;
        EXPECT_EQ(f.parts, c.parts) << c.what;
    }
}

TEST(ResolvedRuns, TheKeyMixesEachCommandsHashThenTheCountAndTheRegistersFromEightPartsOn) {
    ListBuilder b;
    b.regs(0x11);
    b.model(0x22);
    b.ad(0x33);
    EXPECT_EQ(find(b).key, model_key({0x11, 0x22, 0x33, 3}));

    uint64_t snapshot[38], other[38];
    for (int i = 0; i < 38; ++i) snapshot[i] = other[i] = uint64_t(i) * 77;
    other[37] ^= 1;
    ListBuilder seven, eight;
    seven.models(7);
    eight.models(8);
    EXPECT_EQ(find(seven, 0, snapshot).key, find(seven, 0, other).key) << "seven parts: the registers are not mixed";
    EXPECT_NE(find(eight, 0, snapshot).key, find(eight, 0, other).key) << "eight parts: they are";
    std::vector<uint64_t> values;
    for (int k = 0; k < 8; ++k) values.push_back(100 + uint64_t(k));
    values.push_back(8);
    values.insert(values.end(), snapshot, snapshot + 38);
    EXPECT_EQ(find(eight, 0, snapshot).key, model_key(values));

    // A "tex source": the set's address (XOR 0x3000), then its TEX0 without TBP0 and CBP.
    auto tex_source = [](uint32_t set, uint32_t low, uint32_t high) {
        ListBuilder s;
        uint8_t* p = s.add(RVG_TEX_SOURCE, 24, 0);
        std::memcpy(p, &set, 4);
        std::memcpy(p + 8, &low, 4);
        std::memcpy(p + 12, &high, 4);
        s.model(0x44);
        return find(s).key;
    };
    EXPECT_EQ(tex_source(0x9000, 0x12345678, 0x9ABCDEF0),
              model_key({0x9000 ^ 0x3000, (0x12345678u & 0xFFFFC000u) | uint64_t(0x9ABCDEF0u & 0xFFF8001Fu) << 32, 0x44,
                         2}));
}

// Which commands a replay walks: those that write a texture register (TEX0 or TEX2 of either
// context, TEXFLUSH), upload or name a texture set, and the model parts.
TEST(ResolvedRuns, AReplayWalksTheCommandsThatChangeTexturesAndTheParts) {
    struct Case {
        const char* what;
        uint8_t kind;
        uint32_t context_mask, general_mask, address;
        uint16_t op;
    };
    const Case cases[] = {
        {"regs: TEX0_1", RVG_REGS, 1u << 10, 0, 0, 1},
        {"regs: TEX0_2", RVG_REGS, 1u << 26, 0, 0, 1},
        {"regs: TEX2_1", RVG_REGS, 1u << 8, 0, 0, 1},
        {"regs: TEX2_2 among others", RVG_REGS, 1u << 24 | 1u << 5, 1, 0, 1},
        {"regs: TEXFLUSH", RVG_REGS, 0, 1u << 9, 0, 1},
        {"regs: FRAME, ALPHA, CLAMP, TEX1 of both contexts", RVG_REGS, 0x2A1u | 0x2A1u << 16, 0, 0, 0},
        {"regs: TEXA and TEXCLUT", RVG_REGS, 0, 1u << 7 | 1u << 8, 0, 0},
        {"ad: TEX0_1", RVG_AD, 0, 0, 0x06, 2},
        {"ad: TEX0_2", RVG_AD, 0, 0, 0x07, 2},
        {"ad: TEX2_1", RVG_AD, 0, 0, 0x16, 2},
        {"ad: TEX2_2", RVG_AD, 0, 0, 0x17, 2},
        {"ad: TEXFLUSH", RVG_AD, 0, 0, 0x3F, 2},
        {"ad: ALPHA_1", RVG_AD, 0, 0, 0x42, 0},
        {"ad: TEX1_1", RVG_AD, 0, 0, 0x14, 0},
        {"ad: CLAMP_2", RVG_AD, 0, 0, 0x09, 0},
        {"ad: TEXA", RVG_AD, 0, 0, 0x3B, 0},
        {"ad: PRIM", RVG_AD, 0, 0, 0x00, 0},
        {"tex1 upload", RVG_TEX1_UPLOAD, 0, 0, 0, 3},
        {"tex source", RVG_TEX_SOURCE, 0, 0, 0, 4},
        {"model", RVG_MODEL, 0, 0, 0, 5},
    };
    for (const Case& c : cases) {
        CommandList list;
        if (c.kind == RVG_REGS) {
            RvgRegsPayload p{};
            p.context_mask = c.context_mask;
            p.general_mask = c.general_mask;
            std::memcpy(rvg_list_append(&list, RVG_REGS, sizeof p), &p, sizeof p);
        } else if (c.kind == RVG_AD) {
            uint8_t* p = rvg_list_append(&list, RVG_AD, 16);
            std::memset(p, 0, 16);
            std::memcpy(p, &c.address, 4);
        } else {
            std::memset(rvg_list_append(&list, c.kind, sizeof(RvgModelPayload)), 0, sizeof(RvgModelPayload));
        }
        EXPECT_EQ(rvg_run_op_kind(rvg_list_command(list, 0)), c.op) << c.what;
    }
}

constexpr uint32_t kKinds[32] = {};

// Looks a key up in frame `frame` and returns the action.
RvgRunAction look(RvgRuns& runs, uint64_t key, uint64_t frame, double now = 1.0, uint32_t commands = 10) {
    return runs.lookup(key, commands, kKinds, 8, frame, now, 1);
}

// Records a run of two states at commands 1 and 4.
void record(RvgRuns& runs, uint64_t key, double now = 1.0) {
    ASSERT_EQ(look(runs, key, 1, now), RvgRunAction::None);
    ASSERT_EQ(look(runs, key, 2, now), RvgRunAction::Record);
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    runs.noteState(1, a, 8);
    runs.noteState(4, b, 8);
    ASSERT_TRUE(runs.finish(now));
}

TEST(ResolvedRuns, ARunIsRecordedWhenSeenAgainOneToEightFramesLater) {
    struct Case {
        uint64_t first, second;
        bool recorded;
    };
    const Case cases[] = {{10, 18, true}, {10, 11, true}, {10, 19, false}, {10, 10, false}};
    for (const Case& c : cases) {
        RvgRuns runs;
        EXPECT_EQ(look(runs, 0xABC00000ull, c.first), RvgRunAction::None);
        EXPECT_EQ(look(runs, 0xABC00000ull, c.second) == RvgRunAction::Record, c.recorded)
            << c.first << " then " << c.second;
    }
    // Seen at 10 and 19: the entry now holds 19, so 20 records it.
    RvgRuns runs;
    look(runs, 7, 10);
    look(runs, 7, 19);
    EXPECT_EQ(look(runs, 7, 20), RvgRunAction::Record);
}

TEST(ResolvedRuns, AReplayTakesTheRecordedStatesInOrderAndABrokenOneIsRecordedAnew) {
    RvgRuns runs;
    record(runs, 5);
    ASSERT_EQ(look(runs, 5, 3), RvgRunAction::Replay);
    EXPECT_EQ(runs.takeState(0), nullptr) << "no state was recorded at the run's first command";
    EXPECT_FALSE(runs.endReplay());
    EXPECT_EQ(look(runs, 5, 4), RvgRunAction::Record) << "the broken record is dropped at its next lookup";
    runs.refuse("a small target");
    EXPECT_FALSE(runs.finish(1.0));
    EXPECT_EQ(runs.find(5), nullptr);

    record(runs, 6);
    ASSERT_EQ(look(runs, 6, 3), RvgRunAction::Replay);
    const uint8_t* first = runs.takeState(1);
    const uint8_t* second = runs.takeState(4);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first[0], 1);
    EXPECT_EQ(second[0], 9);
    EXPECT_TRUE(runs.endReplay());
    EXPECT_EQ(look(runs, 6, 4), RvgRunAction::Replay);
    EXPECT_NE(runs.takeState(1), nullptr);
    EXPECT_FALSE(runs.endReplay()) << "a replay that ends before its second state";
    EXPECT_EQ(look(runs, 6, 5), RvgRunAction::Record);
}

// The texture sides of texture-register changes are taken in the order recorded, each at its
// command; a change at another command, or fewer changes than recorded, is a replay that did not
// go as recorded (the record is dropped at its next lookup). A change past the last recorded
// takes none (its texture is looked up) and keeps the replay.
TEST(ResolvedRuns, AReplayTakesTheRecordedTexturesInOrderAndAnotherChangeBreaksIt) {
    auto recorded = [](RvgRuns& runs, uint64_t key) {
        ASSERT_EQ(look(runs, key, 1), RvgRunAction::None);
        ASSERT_EQ(look(runs, key, 2), RvgRunAction::Record);
        const uint8_t state[8] = {}, first[4] = {3, 0, 0, 0}, second[4] = {7, 0, 0, 0}, other[6] = {};
        runs.noteState(1, state, 8);
        runs.noteTexture(2, first, 4);
        runs.noteTexture(2, second, 4);
        runs.noteTexture(5, other, 6);  // of another size than the run's: not kept
        ASSERT_TRUE(runs.finish(1.0));
    };
    struct Case {
        const char* what;
        std::vector<uint32_t> commands;  // where the replay changes texture registers alone
        std::vector<int> taken;          // the first byte of what each took (-1 none)
        bool kept;
    };
    const Case cases[] = {
        {"as recorded", {2, 2}, {3, 7}, true},
        {"one more change past the record", {2, 2, 6}, {3, 7, -1}, true},
        {"a change at another command", {3}, {-1}, false},
        {"fewer changes than recorded", {2}, {3}, false},
    };
    uint64_t key = 60;
    for (const Case& c : cases) {
        RvgRuns runs;
        recorded(runs, key);
        ASSERT_EQ(look(runs, key, 3), RvgRunAction::Replay) << c.what;
        EXPECT_NE(runs.takeState(1), nullptr) << c.what;
        for (size_t i = 0; i < c.commands.size(); ++i) {
            const uint8_t* t = runs.takeTexture(c.commands[i]);
            EXPECT_EQ(t ? int(t[0]) : -1, c.taken[i]) << c.what << ", change " << i;
        }
        EXPECT_EQ(runs.endReplay(), c.kept) << c.what;
        EXPECT_EQ(look(runs, key, 4), c.kept ? RvgRunAction::Replay : RvgRunAction::Record) << c.what;
        ++key;
    }
}

TEST(ResolvedRuns, ARecordOfAnotherSizeOrFilteringIsRecordedAnew) {
    RvgRuns runs;
    record(runs, 8);
    EXPECT_EQ(look(runs, 8, 3, 1.0, 11), RvgRunAction::Record);
    runs.finish(1.0);
    record(runs, 9);
    EXPECT_EQ(runs.lookup(9, 10, kKinds, 8, 3, 1.0, 4), RvgRunAction::Record) << "anisotropy 4, recorded at 1";
}

// A frame's jobs may still read a record the frame replayed after a later lookup in the same
// frame dropped it: the dropped record stays whole until the frame's close empties the graveyard
// (read after it was freed, the sanitiser would stop the test).
TEST(ResolvedRuns, ARecordDroppedInAFrameStaysReadableUntilTheGraveyardIsEmptied) {
    RvgRuns runs;
    record(runs, 5);
    const RvgRunRecord* held = runs.find(5);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(look(runs, 5, 3, 1.0, 11), RvgRunAction::Record) << "another size: dropped, recorded anew";
    const uint8_t c[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    runs.noteState(2, c, 8);
    ASSERT_TRUE(runs.finish(1.0));
    EXPECT_NE(runs.find(5), held);
    const std::vector<uint8_t> recorded = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(held->state_bytes, recorded);
    EXPECT_EQ(held->state_commands, (std::vector<uint32_t>{1, 4}));
    runs.emptyGraveyard();
    EXPECT_EQ(runs.find(5)->state_commands, (std::vector<uint32_t>{2}));
}

TEST(ResolvedRuns, ARecordChangedAfterItWasRecordedIsFoundOnTheNextThirtySecondReplay) {
    RvgRuns runs;
    record(runs, 11);
    auto replay = [&](uint64_t frame) {
        const RvgRunAction a = look(runs, 11, frame);
        if (a == RvgRunAction::Replay) {
            runs.takeState(1);
            runs.takeState(4);
            runs.endReplay();
        }
        return a;
    };
    EXPECT_EQ(replay(3), RvgRunAction::Replay);
    const_cast<RvgRunRecord*>(runs.find(11))->state_bytes[5] ^= 0x5A;
    LogCapture log;
    for (uint64_t n = 1; n < 32; ++n) EXPECT_EQ(replay(3 + n), RvgRunAction::Replay) << "replay " << n;
    EXPECT_EQ(replay(40), RvgRunAction::Record) << "checked at the 32nd replay";
    EXPECT_TRUE(log.contains("rvg runs: a run's record damaged since it was recorded - its states (2 at "));
    EXPECT_TRUE(log.contains("changed, every index still in range"));
}

// A way of damaging a record and the fault the record check gives for it.
struct DamageCase {
    const char* what;
    void (*damage)(RvgRunRecord&);
    const char* fault;
};

// The walked commands are part of the record: their registers are kept only where commands left
// out came before them, and an op damaged since is found by the record check.
TEST(ResolvedRuns, TheRecordKeepsItsOpsAndADamagedOpIsFound) {
    const DamageCase cases[] = {
        {"a command past the run", [](RvgRunRecord& r) { r.ops[1].command = 10; }, "op 1 of 3 at "},
        {"a kind of none", [](RvgRunRecord& r) { r.ops[2].kind = 0; }, "op 2 of 3 at "},
        {"a kind past the parts", [](RvgRunRecord& r) { r.ops[2].kind = 6; }, "op 2 of 3 at "},
        {"out of order", [](RvgRunRecord& r) { r.ops[1].command = 0; }, "op 1 of 3 at "},
        {"registers not kept", [](RvgRunRecord& r) { r.ops[2].regs = 2; }, "op 2 of 3 at "},
        {"another kind, in range", [](RvgRunRecord& r) { r.ops[0].kind = 5; }, "changed, every index still in range"},
    };
    for (const DamageCase& c : cases) {
        RvgRuns runs;
        ASSERT_EQ(look(runs, 21, 1), RvgRunAction::None);
        ASSERT_EQ(look(runs, 21, 2), RvgRunAction::Record);
        runs.noteOp(0, 1, false);
        runs.noteOp(2, 2, true);
        runs.noteOp(3, 5, true);
        const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        runs.noteState(3, a, 8);
        ASSERT_TRUE(runs.finish(1.0));
        auto* run = const_cast<RvgRunRecord*>(runs.find(21));
        ASSERT_EQ(run->ops.size(), 3u);
        EXPECT_EQ(run->ops[0].regs, kRvgRunNoRegs) << "nothing left out before the first op";
        EXPECT_EQ(run->ops[1].regs, 0u);
        EXPECT_EQ(run->ops[2].regs, 1u);
        EXPECT_EQ(run->regs.size(), 2u);
        EXPECT_TRUE(RvgRuns::recordFault(*run).empty());
        c.damage(*run);
        EXPECT_NE(RvgRuns::recordFault(*run).find(c.fault), std::string::npos)
            << c.what << ": " << RvgRuns::recordFault(*run);
        LogCapture log;
        EXPECT_EQ(look(runs, 21, 3), RvgRunAction::Record) << c.what << ": the first replay checks the record";
    }
}

TEST(ResolvedRuns, EvictionDropsRunsUnusedForTenSecondsThenTheOldestWhileTooMany) {
    RvgRuns runs;
    record(runs, 1, 0.0);
    record(runs, 2, 5.0);
    runs.evict(10.5);
    EXPECT_EQ(runs.find(1), nullptr);
    EXPECT_NE(runs.find(2), nullptr);

    RvgRuns many;
    for (uint64_t k = 0; k < 2049; ++k) {
        // Each key in its own seen slot (bits 20..31 of the low word); the first ten the oldest.
        const uint64_t key = ((k + 1) << 32) | (k % 4096) << 20;
        const double now = k < 10 ? 1.0 : 3.0;
        ASSERT_EQ(many.lookup(key, 10, kKinds, 8, 1, now, 1), RvgRunAction::None);
        ASSERT_EQ(many.lookup(key, 10, kKinds, 8, 2, now, 1), RvgRunAction::Record);
        const uint8_t s[4] = {1, 2, 3, 4};
        many.noteState(0, s, 4);
        ASSERT_TRUE(many.finish(now));
    }
    many.evict(4.0);
    EXPECT_EQ(many.size(), 2039u);
}

TEST(ResolvedRuns, TheFirstEightRefusalsAreLogged) {
    RvgRuns runs;
    LogCapture log;
    for (uint64_t k = 0; k < 9; ++k) {
        look(runs, (k + 1) << 20, 1);
        ASSERT_EQ(look(runs, (k + 1) << 20, 2), RvgRunAction::Record);
        runs.refuse("a DATE copy");
        runs.refuse("a small target");
        EXPECT_FALSE(runs.finish(1.0));
    }
    int lines = 0;
    for (const std::string& line : log.lines()) {
        if (line.find("rvg runs: a run of 10 commands not resolved (a DATE copy)") != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 8);
    EXPECT_TRUE(log.contains("not resolved (a DATE copy) (no more of these lines)"));
    EXPECT_EQ(runs.size(), 0u);
}

// What a run's model parts keep: each distinct mesh once (by packet and part), each part its
// program and its range of draws; a replay takes the parts in their commands' order.
const int g_mesh_a = 0, g_mesh_b = 0;
bool g_models_same = true;
bool models_same(const RvgRunRecord&) { return g_models_same; }

RvgRunDraw draw_of(uint32_t first, uint32_t count, int32_t batch) {
    RvgRunDraw d;
    d.prim = 0x14;
    d.first_index = first;
    d.index_count = count;
    d.batch = batch;
    d.alpha_low = 0x20;
    d.alpha_high = 0x80;
    d.normal_square = 1.0f;
    return d;
}

// Records parts at commands 2 (two draws), 5 and 7 (the mesh of 2's packet and part again).
void record_parts(RvgRuns& runs, uint64_t key) {
    ASSERT_EQ(look(runs, key, 1), RvgRunAction::None);
    ASSERT_EQ(look(runs, key, 2), RvgRunAction::Record);
    runs.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
    runs.noteDraw(2, draw_of(0, 6, 0));
    runs.noteDraw(2, draw_of(6, 3, 1));
    runs.notePart(5, 0x100, 1, &g_mesh_b, 9, 2, 8);
    runs.noteDraw(5, draw_of(9, 12, 2));
    runs.notePart(7, 0x100, 0, &g_mesh_a, 7, 1, 0);
    runs.noteDraw(7, draw_of(0, 6, 0));
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    runs.noteState(2, a, 8);
    ASSERT_TRUE(runs.finish(1.0));
}

TEST(ResolvedRuns, ARunsPartsKeepTheirMeshOnceAndTheirDrawsAndAReplayTakesThemInOrder) {
    g_models_same = true;
    RvgRuns runs;
    record_parts(runs, 31);
    const RvgRunRecord& run = *runs.find(31);
    ASSERT_EQ(run.models.size(), 2u) << "packet 0x100's part 0 drawn twice, its part 1 once";
    EXPECT_EQ(run.models[0].mesh, &g_mesh_a);
    EXPECT_EQ(run.models[0].command, 2u);
    EXPECT_EQ(run.models[1].version, 9u);
    ASSERT_EQ(run.part_records.size(), 3u);
    ASSERT_EQ(run.draws.size(), 4u);
    const uint32_t firsts[3] = {0, 2, 3}, counts[3] = {2, 1, 1}, models[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(run.part_records[k].first_draw, firsts[k]) << "part " << k;
        EXPECT_EQ(run.part_records[k].draws, counts[k]) << "part " << k;
        EXPECT_EQ(run.part_records[k].model, models[k]) << "part " << k;
    }
    EXPECT_EQ(run.part_records[1].exponent, 8);
    EXPECT_EQ(run.draws[1].first_index, 6u);

    ASSERT_EQ(runs.lookup(31, 10, kKinds, 8, 3, 1.0, 1, models_same), RvgRunAction::Replay);
    EXPECT_NE(runs.takeState(2), nullptr);
    EXPECT_EQ(runs.takePart(2), &run.part_records[0]);
    EXPECT_EQ(runs.takePart(4), nullptr) << "a part not in the record is executed in full";
    EXPECT_EQ(runs.takePart(5), &run.part_records[1]);
    EXPECT_EQ(runs.takePart(7), &run.part_records[2]);
    EXPECT_TRUE(runs.endReplay());

    ASSERT_EQ(runs.lookup(31, 10, kKinds, 8, 4, 1.0, 1, models_same), RvgRunAction::Replay);
    runs.takeState(2);
    runs.takePart(2);
    runs.takePart(5);
    EXPECT_FALSE(runs.endReplay()) << "a replay that ends before its last part";
    EXPECT_EQ(runs.lookup(31, 10, kKinds, 8, 5, 1.0, 1, models_same), RvgRunAction::Record);
    runs.finish(1.0);

    // A mesh read again since (or found no more): the record is dropped and the run recorded anew.
    record_parts(runs, 32);
    g_models_same = false;
    EXPECT_EQ(runs.lookup(32, 10, kKinds, 8, 3, 1.0, 1, models_same), RvgRunAction::Record);
    g_models_same = true;
    EXPECT_TRUE(runs.recording());
}

RvgRunTarget target_of(uintptr_t colour, uint8_t mirror = 0) {
    return RvgRunTarget{reinterpret_cast<const void*>(colour), reinterpret_cast<const void*>(colour + 1), mirror};
}

RvgModelContext matrix_of(float x) {
    RvgModelContext m{};
    m.matrix[12] = x;
    return m;
}

// Every reason a run cannot be kept, each met on its own by an otherwise sound run: the run is
// dropped, its first reason logged. The reasons the draw side gives (its states) come through
// the refusal of the run being recorded; the counts a record's 16-bit indices cap are met one
// past their last.
TEST(ResolvedRuns, EachReasonARunCannotBeKeptRefusesTheRun) {
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* reason;
        void (*note)(RvgRuns&);
    };
    const Case cases[] = {
        {"a streamed part", [](RvgRuns& r) { r.notePart(2, 0x100, 0, nullptr, 7, 1, 0); }},
        {"too many models",
         [](RvgRuns& r) {
             for (uint32_t m = 0; m <= 0xFFFF; ++m) r.notePart(2, 0x100 + 16 * m, 0, &g_mesh_a, 7, 1, 0);
         }},
        {"a model decoded again within the run",
         [](RvgRuns& r) {
             r.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
             r.notePart(3, 0x100, 0, &g_mesh_a, 8, 1, 0);
         }},
        {"a draw outside a part",
         [](RvgRuns& r) {
             r.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
             r.noteDraw(3, draw_of(0, 3, 0));
         }},
        {"a streamed draw",
         [](RvgRuns& r) {
             r.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
             r.noteDraw(2, draw_of(0, 3, -1));
         }},
        {"a streamed draw",
         [](RvgRuns& r) {
             r.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
             r.noteDraw(2, draw_of(0, 3, 0x10000));
         }},
        {"too many matrix groups",
         [](RvgRuns& r) {
             r.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
             for (uint32_t g = 0; g <= 0xFFFF; ++g) r.noteDraw(2, draw_of(0, 3, 0), matrix_of(float(g)));
         }},
        {"a draw without its texture", [](RvgRuns& r) { r.refuse("a draw without its texture"); }},
        {"a small target", [](RvgRuns& r) { r.refuse("a small target"); }},
        {"a DATE copy", [](RvgRuns& r) { r.refuse("a DATE copy"); }},
        {"a draw without its target",
         [](RvgRuns& r) {
             const uint8_t b[4] = {};
             r.noteState(3, b, 4, target_of(0x40));  // a state of another size than the run's
         }},
        {"the target took its alpha mirror in the run",
         [](RvgRuns& r) {
             const uint8_t b[8] = {};
             r.noteState(3, b, 8, target_of(0x40, 0));
             r.noteState(4, b, 8, target_of(0x40, 1));
         }},
        {"too many targets",
         [](RvgRuns& r) {
             const uint8_t b[8] = {};
             for (uintptr_t t = 1; t <= 0xFFFF; ++t) r.noteState(3, b, 8, target_of(0x40 + 16 * t));
         }},
        {"too many states",
         [](RvgRuns& r) {
             const uint8_t b[8] = {};
             for (uint32_t n = 1; n <= 0xFFFF; ++n) r.noteState(3, b, 8, target_of(0x40));
         }},
        {"too many CLUT loads",
         [](RvgRuns& r) {
             for (uint32_t n = 0; n <= 0xFFFE; ++n) r.noteClut(RvgRunClut{n, 0, 1, {}});
         }},
    };
    for (const Case& c : cases) {
        RvgRuns runs;
        LogCapture log;
        ASSERT_EQ(look(runs, 41, 1), RvgRunAction::None);
        ASSERT_EQ(look(runs, 41, 2), RvgRunAction::Record);
        runs.noteState(2, a, 8, target_of(0x40));
        c.note(runs);
        EXPECT_FALSE(runs.finish(1.0)) << c.reason;
        EXPECT_TRUE(log.contains(std::string("rvg runs: a run of 10 commands not resolved (") + c.reason + ")"))
            << c.reason << ": " << (log.lines().empty() ? "" : log.lines().back());
        EXPECT_EQ(runs.find(41), nullptr) << c.reason;
    }
    // One short of each count is kept.
    RvgRuns runs;
    ASSERT_EQ(look(runs, 42, 1), RvgRunAction::None);
    ASSERT_EQ(look(runs, 42, 2), RvgRunAction::Record);
    for (uint32_t n = 0; n < 0xFFFF; ++n) runs.noteState(2, a, 8, target_of(0x40 + 16 * (n % 0xFFFF)));
    for (uint32_t n = 0; n < 0xFFFD; ++n) runs.noteClut(RvgRunClut{n, 0, 1, {}});
    for (uint32_t m = 0; m < 0xFFFF; ++m) runs.notePart(2, 0x100 + 16 * m, 0, &g_mesh_a, 7, 1, 0);
    for (uint32_t g = 0; g < 0xFFFF; ++g) runs.noteDraw(2, draw_of(0, 3, 0), matrix_of(float(g)));
    EXPECT_TRUE(runs.finish(1.0));
    ASSERT_NE(runs.find(42), nullptr);
    EXPECT_EQ(runs.find(42)->targets.size(), 0xFFFFu);
    EXPECT_EQ(runs.find(42)->groups.size(), 0xFFFFu);
}

// Consecutive draws under one matrix are one group whose box holds all their boxes; a draw under
// another matrix, or without a box, starts a group (one started without a box is never tested
// whole); the PRIM a part leaves is kept with the part.
TEST(ResolvedRuns, DrawsUnderOneMatrixShareAGroupAndItsBox) {
    RvgRuns runs;
    runs.notePartEnd(2, 0x81C);  // no run recorded: nothing to keep it in
    ASSERT_EQ(look(runs, 43, 1), RvgRunAction::None);
    ASSERT_EQ(look(runs, 43, 2), RvgRunAction::Record);
    const uint8_t a[8] = {};
    runs.noteState(2, a, 8, target_of(0x40));
    auto boxed = [](float x0, float x1) {
        RvgRunDraw d = draw_of(0, 3, 0);
        d.has_bounds = true;
        d.box_min[0] = x0;
        d.box_max[0] = x1;
        d.box_min[1] = d.box_min[2] = -1;
        d.box_max[1] = d.box_max[2] = 1;
        return d;
    };
    runs.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
    runs.noteDraw(2, boxed(0, 1), matrix_of(1));
    runs.noteDraw(2, boxed(4, 5), matrix_of(1));
    runs.notePartEnd(2, 0x81C);
    runs.notePart(3, 0x100, 1, &g_mesh_b, 9, 1, 0);
    runs.noteDraw(3, boxed(-3, -2), matrix_of(1));  // the next part, the same matrix
    runs.noteDraw(3, boxed(0, 1), matrix_of(2));
    runs.noteDraw(3, draw_of(0, 3, 1), matrix_of(2));  // no box
    runs.noteDraw(3, boxed(7, 8), matrix_of(2));
    ASSERT_TRUE(runs.finish(1.0));
    const RvgRunRecord& run = *runs.find(43);
    ASSERT_EQ(run.groups.size(), 3u);
    const uint16_t groups[6] = {0, 0, 0, 1, 2, 2};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(run.draws[k].group, groups[k]) << "draw " << k;
    EXPECT_EQ(run.groups[0].box_min[0], -3.0f);
    EXPECT_EQ(run.groups[0].box_max[0], 5.0f);
    EXPECT_TRUE(run.groups[0].all_bounded);
    EXPECT_EQ(run.groups[1].box_max[0], 1.0f);
    EXPECT_FALSE(run.groups[2].all_bounded);
    EXPECT_TRUE(run.part_records[0].prim_set);
    EXPECT_EQ(run.part_records[0].prim_after, 0x81Cu);
    EXPECT_FALSE(run.part_records[1].prim_set);
    // A record whose draw names a group past its groups is damaged.
    const_cast<RvgRunRecord&>(run).draws[5].group = 3;
    EXPECT_NE(RvgRuns::recordFault(run).find("draw 5 of 6: matrix group 3 of 3"), std::string::npos);
}

// A part record damaged since it was recorded is found by the record check: an index out of
// range by the check of its range, a value in range by the record's hash.
TEST(ResolvedRuns, ADamagedPartRecordIsFound) {
    const DamageCase cases[] = {
        {"a model past the models", [](RvgRunRecord& r) { r.part_records[1].model = 2; }, "part 1 of 3 at "},
        {"draws past the draws", [](RvgRunRecord& r) { r.part_records[2].draws = 2; }, "part 2 of 3 at "},
        {"a command past the run", [](RvgRunRecord& r) { r.part_records[0].command = 10; }, "part 0 of 3 at "},
        {"a model's command past the run", [](RvgRunRecord& r) { r.models[1].command = 12; }, "model 1 of 2: command 12"},
        {"a draw's indices", [](RvgRunRecord& r) { r.draws[2].index_count = 11; }, "changed, every index still in range"},
        {"a part's program", [](RvgRunRecord& r) { r.part_records[0].kind = 3; }, "changed, every index still in range"},
    };
    for (const DamageCase& c : cases) {
        RvgRuns runs;
        record_parts(runs, 51);
        auto* run = const_cast<RvgRunRecord*>(runs.find(51));
        EXPECT_TRUE(RvgRuns::recordFault(*run).empty());
        c.damage(*run);
        EXPECT_NE(RvgRuns::recordFault(*run).find(c.fault), std::string::npos)
            << c.what << ": " << RvgRuns::recordFault(*run);
        LogCapture log;
        EXPECT_EQ(look(runs, 51, 3), RvgRunAction::Record) << c.what << ": the first replay checks the record";
    }
}

// A run of four ops and three parts, replayed `times` times (each replay taking all it holds).
void record_walked(RvgRuns& runs, uint64_t key) {
    ASSERT_EQ(look(runs, key, 1), RvgRunAction::None);
    ASSERT_EQ(look(runs, key, 2), RvgRunAction::Record);
    runs.noteOp(0, 1, false);
    runs.noteOp(2, 5, true);
    runs.noteOp(5, 5, false);
    runs.noteOp(7, 5, false);
    runs.notePart(2, 0x100, 0, &g_mesh_a, 7, 1, 0);
    runs.noteDraw(2, draw_of(0, 6, 0));
    runs.notePart(5, 0x100, 1, &g_mesh_b, 9, 2, 8);
    runs.noteDraw(5, draw_of(9, 12, 2));
    runs.notePart(7, 0x100, 0, &g_mesh_a, 7, 1, 0);
    runs.noteDraw(7, draw_of(0, 6, 0));
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    runs.noteState(2, a, 8);
    ASSERT_TRUE(runs.finish(1.0));
}

RvgRunAction replay_all(RvgRuns& runs, uint64_t key, uint64_t frame) {
    const RvgRunAction a = look(runs, key, frame);
    if (a == RvgRunAction::Replay) {
        runs.takeState(2);
        for (uint32_t c : {2u, 5u, 7u}) runs.takePart(c);
        runs.endReplay();
    }
    return a;
}

// The damage switch: value 2 writes over a padding byte of the last part at the lookup of a run
// replayed 100 times; the record is replayed up to its 127th time and dropped at the lookup of
// the 128th (the next full check), the fault logged. Value 1 writes over the op fourth from the
// end; the replay that leaves it out notes it and the next lookup drops the record.
TEST(ResolvedRuns, TheDamageSwitchWritesOverARecordOnceAndTheDamageIsFound) {
    {
        RvgRuns runs;
        runs.setChecks(true, 2);
        record_walked(runs, 61);
        LogCapture log;
        uint64_t frame = 3;
        for (int n = 0; n < 128; ++n) ASSERT_EQ(replay_all(runs, 61, frame++), RvgRunAction::Replay) << "replay " << n;
        EXPECT_TRUE(log.contains("rvg runs: KZ8PC_RVG_RUN_DAMAGE=2: a padding byte of part 2 of a run's 3 written over"));
        EXPECT_EQ(runs.find(61)->replays, 128u);
        EXPECT_EQ(look(runs, 61, frame), RvgRunAction::Record);
        EXPECT_TRUE(log.contains("rvg runs: a run's record damaged since it was recorded - its ops (4 at "));
        EXPECT_TRUE(log.contains("or parts (3 at "));
        EXPECT_TRUE(log.contains("replayed 128 times): not replayed, resolved again"));
        runs.finish(1.0);
        // Once in the process: the run recorded anew is not damaged at its 100th replay.
        record_walked(runs, 61);
        for (int n = 0; n < 140; ++n) ASSERT_EQ(replay_all(runs, 61, frame++), RvgRunAction::Replay) << "replay " << n;
    }
    {
        RvgRuns runs;
        runs.setChecks(true, 1);
        record_walked(runs, 62);
        LogCapture log;
        for (int n = 0; n < 100; ++n) ASSERT_EQ(replay_all(runs, 62, 3 + n), RvgRunAction::Replay);
        ASSERT_EQ(look(runs, 62, 103), RvgRunAction::Replay);
        EXPECT_TRUE(log.contains("rvg runs: KZ8PC_RVG_RUN_DAMAGE=1: op 0 of a run's 4 written over (command 0x00010014)"));
        EXPECT_EQ(runs.find(62)->ops[0].command, 0x00010014u);
        runs.replayBroken("op 0 of 4 at 0 (+0 of 32 bytes): command 65556, kind 1, registers 65535 - found by the "
                          "replay, left out of it");
        runs.endReplay();
        EXPECT_EQ(look(runs, 62, 104), RvgRunAction::Record);
        EXPECT_TRUE(log.contains("- found by the replay, left out of it (the run: 10 commands, 4 ops, 3 parts"));
    }
}

// With the records' check off a damaged record is replayed on; a frame that no longer matches
// its record (a step not found) still drops it, without a damage line.
TEST(ResolvedRuns, WithTheCheckOffADamagedRecordIsReplayedButABrokenReplayStillDropsIt) {
    RvgRuns runs;
    runs.setChecks(false, 0);
    record_walked(runs, 71);
    const_cast<RvgRunRecord*>(runs.find(71))->part_records[0].kind = 6;
    LogCapture log;
    for (int n = 0; n < 40; ++n) ASSERT_EQ(replay_all(runs, 71, 3 + n), RvgRunAction::Replay) << "replay " << n;
    ASSERT_EQ(look(runs, 71, 50), RvgRunAction::Replay);
    runs.replayBroken("its targets changed");
    runs.endReplay();
    EXPECT_EQ(look(runs, 71, 51), RvgRunAction::Record);
    EXPECT_FALSE(log.contains("damaged since it was recorded"));
}

}  // namespace
