// Loaded Tex1 texture sets: relocation in place (and refusal of damaged sets), moving a set in
// graphics memory, CLUT variations, the sets without graphics memory and the texture source
// that binding one of their textures records.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/gl/gl_tex1.h"
#include "gl_fixture.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {


// A set with every part: two textures, an upload with pixels, two CLUT variations (one empty)
// and one CLUT animation of two keys, built for file position 4096.
Tex1Build fullSet() {
    // Two textures differ on purpose: the first has no mip levels and loads its CLUT (bits 61 to
    // 63 hold 1), the second has six mip pointers and a CLUT entry offset of 0xF. Tests can then
    // tell which fields an operation moves and which it must leave alone. The texture and CLUT
    // pointers lie at or above base block 0x100, so a rebase has a difference to apply to them.
    Tex1Build b;
    b.baseBlock = 0x100;
    b.sizeBlocks = 32;
    Tex1BuildTexture plain;
    plain.tex0 = 0x100 | 0x13ull << 20 | 0x120ull << 37 | 1ull << 61;
    Tex1BuildTexture mipped;
    mipped.tex0 = 0x108 | 0x13ull << 20 | 0x121ull << 37 | 0xFull << 56;
    mipped.tex1 = 4 << 2;  // MXL 4: both mip pointer registers in use
    // Each register packs three 14-bit block pointers 20 bits apart. The values run on from 0x110
    // to 0x115, which lets the rebase test work out each expected pointer as 0x110 + k or 0x113 +
    // k.
    mipped.miptbp1 = 0x110 | 0x111ull << 20 | 0x112ull << 40;
    mipped.miptbp2 = 0x113 | 0x114ull << 20 | 0x115ull << 40;
    b.textures = {plain, mipped};
    Tex1BuildUpload u;
    u.block = 0x100;
    u.fbw = 2;
    u.psm = 0x13;
    u.width = 16;
    u.height = 16;
    u.data.assign(256, 0x5A);
    b.uploads = {u};
    b.variationTable = true;
    // The code packs its fields from the bottom: CSA 3 in bits 0 to 4, the CLUT block 0x40 counted
    // from the set's base at bit 5, CPSM 2 at bit 19 and the texture index at bit 23. 0x00800000
    // is 1 << 23, so it names texture 1.
    b.variations = {{0x00800000u | 0x40u << 5 | 0x2u << 19 | 3u}, {}};
    b.animationTable = true;
    Tex1BuildTrack t;
    // The relocated animation test advances its tracks by this id, so the two must stay equal.
    t.id = 7;
    t.mode = 2;
    t.clut = {0, 0};
    t.keys = {{1.0f, {0x10101010u, 0x10101010u}}, {1.0f, {0x20202020u, 0x20202020u}}};
    b.tracks = {t};
    b.extra.assign(16, 0xEE);
    return b;
}

class Tex1Test : public GlTest {
public:
    // The two differ so that a field left unrelocated cannot pass: a part at offset 48 reads 4144
    // in the file and must read 304 once placed.
    static constexpr uint32_t kAt = 256, kFile = 4096;

    void SetUp() override {
        GlTest::SetUp();
        rvgResetTextureState();
        tex1NoVramClear();
        std::memset(memory_, 0, sizeof memory_);
        // From here a game reference is a byte offset into memory_, which is why the expected
        // references below are simply kAt plus an offset.
        rvg_game_memory_set(memory_, sizeof memory_);
    }
    void TearDown() override {
        tex1NoVramClear();
        // memory_ goes away with the fixture, so the game's memory must stop pointing at it before
        // the next test.
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        GlTest::TearDown();
    }

    // The set's bytes placed at kAt in the game's memory.
    uint8_t* place(const std::vector<uint8_t>& bytes, uint32_t at = kAt) {
        // Nothing checks the length here: the bytes and their offset must fit in the 16384 of
        // memory_.
        std::memcpy(memory_ + at, bytes.data(), bytes.size());
        return memory_ + at;
    }
    uint8_t* placeFull(Tex1Layout* layout = nullptr) {
        // The set is copied into memory, so set_ keeps the bytes as built and its size serves as
        // the block size in the calls that follow.
        set_ = tex1_build(fullSet(), kFile, layout);
        return place(set_);
    }
    RvgTexRecord* record(const uint8_t* set, int i) {
        // Holds only after relocation: until then the word at 24 is still a file offset based on
        // 4096, not a place in memory_. Records are 40 bytes each.
        return reinterpret_cast<RvgTexRecord*>(memory_ + tex1_get32(set, 24) + 40 * i);
    }

    std::vector<uint8_t> set_;
    alignas(16) uint8_t memory_[16384];
};

TEST_F(Tex1Test, RelocationTurnsEveryOffsetIntoAReferenceOnce) {
    Tex1Layout l;
    uint8_t* set = placeFull(&l);
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    // Every offset field now names its part where the set lies: kAt plus its place in the set.
    EXPECT_EQ(tex1_get32(set, 4), kAt);
    EXPECT_EQ(tex1_get32(set, 8), kAt + l.extra);
    EXPECT_EQ(tex1_get32(set, 24), kAt + l.textures);
    EXPECT_EQ(tex1_get32(set, 28), kAt + l.uploads);
    EXPECT_EQ(tex1_get32(set, 32), kAt + l.variationTable);
    EXPECT_EQ(tex1_get32(set, 36), kAt + l.animationTable);
    EXPECT_EQ(tex1_get32(set, l.uploads), kAt + l.uploadData[0]);
    // The table opens with its count, so variation n has its reference at 4 + 4 * n.
    EXPECT_EQ(tex1_get32(set, l.variationTable + 4), kAt + l.variations[0]);
    EXPECT_EQ(tex1_get32(set, l.variationTable + 8), 0u);  // an empty variation stays empty
    EXPECT_EQ(tex1_get32(set, l.animationTable + 4), kAt + l.tracks);
    EXPECT_EQ(tex1_get32(set, l.tracks + 8), kAt + l.cluts[0]);
    EXPECT_EQ(tex1_get32(set, l.tracks + 12), kAt + l.keyTables[0]);
    // A key takes 8 bytes, a length and then a reference to its colours, so the second key's
    // reference is at 8 + 4 = 12.
    EXPECT_EQ(tex1_get32(set, l.keyTables[0] + 12), kAt + l.keyColours[0][1]);
    // Registers and blocks are not offsets.
    EXPECT_EQ(tex1_get64(set, l.textures), fullSet().textures[0].tex0);
    EXPECT_EQ(tex1_get16(set, l.uploads + 4), 0x100);

    // A second call must succeed and change no byte. Were the shift of 256 - 4096 = -3840 added
    // again, every reference would leave its part.
    std::vector<uint8_t> once(set, set + set_.size());
    EXPECT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    EXPECT_EQ(std::vector<uint8_t>(set, set + set_.size()), once);
}

TEST_F(Tex1Test, RelocatedAnimationRunsOnTheSetsOwnClut) {
    uint8_t* set = placeFull();
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    auto* block = reinterpret_cast<RvgPalAnimBlock*>(memory_ + tex1_get32(set, 36));
    // Once mode, two keys of 1: advanced by 5 it rests on the last key, whose colours it writes.
    rvgPalAnimAdvance(block, 5.0f, 7);
    rvgPalAnimApplyAll(block);
    // The track's address is itself a reference that relocation wrote, so a wrong one would show
    // up here as a wrong track.
    const auto* track = reinterpret_cast<const RvgPalTrack*>(memory_ + block->tracks);
    EXPECT_EQ(track->current, 1);
    EXPECT_EQ(track->next, 1);
    EXPECT_EQ(tex1_get32(memory_, track->destination), 0x20202020u);
    EXPECT_EQ(tex1_get32(memory_, track->destination + 4), 0x20202020u);
}

TEST_F(Tex1Test, DamagedSetsAreRefusedWholeWithALogLine) {
    Tex1Layout l;
    std::vector<uint8_t> good = tex1_build(fullSet(), kFile, &l);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        uint32_t block;  // the bytes the block holds; 0: the set's size
        const char* why;
    };
    // The inner lambda copies at and v because it runs later, in the loop over the cases, when the
    // arguments of put32 no longer exist.
    auto put32 = [](uint32_t at, uint32_t v) { return [=](std::vector<uint8_t>& s) { tex1_put32(s.data(), at, v); }; };
    auto put16 = [](uint32_t at, uint16_t v) { return [=](std::vector<uint8_t>& s) { tex1_put16(s.data(), at, v); }; };
    // The first file offset after the set. An offset of past - 4 still starts inside it but leaves
    // room for just 4 bytes, which tests a part's length and not merely its start.
    const uint32_t past = kFile + uint32_t(good.size());
    // Each case spoils one thing in an otherwise good set, so the reason must name that very part.
    // The overlap cases use offsets that lie within the set: kFile + 40, for instance, falls in
    // the 48-byte header. The code 2u << 23 names texture 2 where the set has textures 0 and 1.
    const std::vector<Case> cases = {
        {"no magic", [](std::vector<uint8_t>& s) { s[0] = 'X'; }, 0, "no Tex1 magic"},
        {"block shorter than a header", [](std::vector<uint8_t>&) {}, 47, "shorter than its header"},
        {"size past the block", put32(12, uint32_t(good.size()) + 1), 0, "its size runs past its block"},
        {"extra block past the end", put32(8, past + 1), 0, "its extra block"},
        {"textures run past the end", put16(20, 500), 0, "its texture records"},
        {"a texture count without records", put32(24, 0), 0, "its texture records"},
        {"an offset before the set", put32(24, kFile - 40), 0, "its texture records"},
        {"uploads run past the end", put16(22, 400), 0, "its upload records"},
        {"pixels past the end", put32(l.uploads, past), 0, "an upload's pixels"},
        {"variation count beyond the set", put32(l.variationTable, 0x40000000u), 0, "its CLUT variation table"},
        {"a variation past the end", put32(l.variationTable + 4, past - 2), 0, "a CLUT variation lies"},
        {"a variation code beyond the textures", put32(l.variations[0] + 4, 2u << 23), 0, "names a texture"},
        {"animation table past the end", put32(36, past - 4), 0, "its CLUT animation table"},
        {"tracks past the end", put16(l.animationTable, 300), 0, "its CLUT animation tracks"},
        {"tracks off their boundary", put32(l.animationTable + 4, kFile + l.tracks + 2), 0, "its CLUT animation tracks"},
        {"colours past the end", put16(l.tracks + 4, 4000), 0, "a CLUT animation's colours"},
        {"keys past the end", put16(l.tracks + 6, 4000), 0, "a CLUT animation's keys"},
        {"key colours past the end", put32(l.keyTables[0] + 4, past - 4), 0, "key's colours"},
        {"animation table inside the header", put32(36, kFile + 40), 0, "its tables overlap"},
        {"an animated CLUT over the keys", put32(l.tracks + 8, kFile + l.keyTables[0]), 0, "its tables overlap"},
        {"variation codes over the header", put32(l.variationTable + 4, kFile + 40), 0, "its tables overlap"},
        {"texture records over the upload records", put32(24, kFile + l.uploads), 0, "its tables overlap"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        // The copy has the full length of the set, so it also wipes out the damage the previous
        // case left in memory.
        uint8_t* set = place(bytes);
        uint32_t block = c.block ? c.block : uint32_t(bytes.size());
        const char* why = texture_set_check(set, block);
        EXPECT_NE(why, nullptr) << c.what;
        // The expectation above does not stop the test, and building a string from a null pointer
        // is undefined, hence the test before the search.
        if (why) {
            EXPECT_NE(std::string(why).find(c.why), std::string::npos) << c.what << ": " << why;
        }
        // Captured anew for each case, so that a line logged for an earlier one cannot satisfy the
        // check below.
        LogCapture log;
        EXPECT_FALSE(texture_set_relocate(set, block)) << c.what;
        // Refusal must come before the first write: a set relocated halfway would mix file offsets
        // with references.
        EXPECT_EQ(std::vector<uint8_t>(set, set + bytes.size()), bytes) << c.what << ": changed";
        EXPECT_TRUE(log.contains("refused")) << c.what;
    }
    // The undamaged set passes the same checks.
    EXPECT_EQ(texture_set_check(place(good), uint32_t(good.size())), nullptr);
}

TEST_F(Tex1Test, SetsOutsideTheGamesMemoryAreRefused) {
    // These bytes live in the vector's own storage, outside memory_, so no game reference can name
    // them.
    std::vector<uint8_t> bytes = tex1_build(fullSet(), 0);
    LogCapture log;
    EXPECT_FALSE(texture_set_relocate(bytes.data(), uint32_t(bytes.size())));
    // Inside the game's memory, but the block would run past its end.
    uint8_t* set = place(bytes, sizeof memory_ - uint32_t(bytes.size()));
    EXPECT_FALSE(texture_set_relocate(set, uint32_t(bytes.size()) + 64));
    EXPECT_FALSE(texture_set_relocate(nullptr, 64));
}

TEST_F(Tex1Test, RebaseMovesEveryBlockPointerByTheDifference) {
    Tex1Layout l;
    uint8_t* set = placeFull(&l);
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    Tex1Build b = fullSet();
    // The address counts words, 64 to a block, hence the shift by 6 wherever a block number is
    // passed.
    texture_set_rebase(set, 0x100 << 6);  // the same base block: nothing
    EXPECT_EQ(record(set, 0)->tex0, b.textures[0].tex0);

    texture_set_rebase(set, 0x3F80u << 6);  // 0x3E80 blocks up: pointers wrap at 14 bits
    const uint32_t d = 0x3E80;
    // The CLUT pointer 0x120, for example, becomes 0x3FA0.
    auto moved = [d](uint64_t v) { return uint64_t((v + d) & 0x3FFF); };
    EXPECT_EQ(tex1_get16(set, 16), 0x3F80);
    const RvgTexRecord* r0 = record(set, 0);
    const RvgTexRecord* r1 = record(set, 1);
    EXPECT_EQ(field(r0->tex0, 0, 14), moved(0x100));
    EXPECT_EQ(field(r0->tex0, 37, 14), moved(0x120));
    EXPECT_EQ(field(r0->tex0, 61, 3), 1u);  // the other fields kept
    EXPECT_EQ(field(r0->tex0, 20, 6), 0x13u);
    EXPECT_EQ(r0->miptbp1, 0u);  // MXL 0: mip pointers are not in use
    EXPECT_EQ(field(r1->tex0, 0, 14), moved(0x108));
    EXPECT_EQ(field(r1->tex0, 56, 5), 0xFu);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(field(r1->miptbp1, 20 * k, 14), moved(0x110 + k)) << k;
        EXPECT_EQ(field(r1->miptbp2, 20 * k, 14), moved(0x113 + k)) << k;
    }
    EXPECT_EQ(tex1_get16(set, l.uploads + 4), 0x3F80);

    // Back down: a negative difference.
    texture_set_rebase(set, 0x80 << 6);
    // The difference is now 0x80 - 0x3F80 = -0x3F00. The last mip pointer went from 0x115 to
    // 0x3F95 and comes back down to 0x95, as far above the new base as it was above the first.
    EXPECT_EQ(field(record(set, 0)->tex0, 0, 14), 0x80u);
    EXPECT_EQ(field(record(set, 1)->miptbp2, 40, 14), 0x95u);
    EXPECT_EQ(tex1_get16(set, l.uploads + 4), 0x80);
}

TEST_F(Tex1Test, ClutVariationsRepointTheirTexturesOnly) {
    uint8_t* set = placeFull();
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    EXPECT_EQ(texture_set_clut_variations(set), 2);
    Tex1Build b = fullSet();
    // Out of range: nothing changes.
    for (int n : {-1, 2, 1000}) {
        EXPECT_EQ(texture_set_clut_variation(set, n), 0);
        EXPECT_EQ(record(set, 1)->tex0, b.textures[1].tex0) << n;
    }
    // Variation 0: texture 1 gets CSA 3, CBP = base + 0x40, CPSM 2; everything else kept.
    EXPECT_EQ(texture_set_clut_variation(set, 0), 0);
    uint64_t t = record(set, 1)->tex0;
    EXPECT_EQ(field(t, 56, 5), 3u);
    EXPECT_EQ(field(t, 37, 14), 0x140u);
    EXPECT_EQ(field(t, 51, 4), 2u);
    // Bits 0 to 36 are all the fields below the CLUT pointer: the texture's address, width,
    // format, size and function.
    EXPECT_EQ(field(t, 0, 37), field(b.textures[1].tex0, 0, 37));
    EXPECT_EQ(field(t, 61, 3), field(b.textures[1].tex0, 61, 3));
    EXPECT_EQ(record(set, 0)->tex0, b.textures[0].tex0);
    // The empty variation changes nothing.
    EXPECT_EQ(texture_set_clut_variation(set, 1), 0);
    // The texture keeps what variation 0 gave it: choosing the empty one does not bring back the
    // CLUT the set was built with.
    EXPECT_EQ(record(set, 1)->tex0, t);

    Tex1Build plain;
    plain.textures = {Tex1BuildTexture{}};
    // Built without a variation table, and not relocated before it is asked for its count.
    uint8_t* other = place(tex1_build(plain), 4096);
    EXPECT_EQ(texture_set_clut_variations(other), 0);
}

TEST_F(Tex1Test, SetsWithoutGraphicsMemoryAreListedOnceAndTheOldestDropped) {
    std::vector<uint8_t> bytes = tex1_build(fullSet(), 0);
    LogCapture log;
    uint8_t* a = place(bytes, 0);
    // Both the marking and its removal are repeated, since neither may count twice: one entry and
    // one log line, then no entry.
    tex1_set_no_vram(a, 1);
    tex1_set_no_vram(a, 1);
    EXPECT_EQ(tex1NoVramCount(), 1);
    EXPECT_TRUE(log.contains("Tex1 set")) << log.text();
    EXPECT_TRUE(log.contains("(32 blocks, 2 textures) found no VRAM: drawn from the set")) << log.text();
    EXPECT_EQ(log.lines().size(), 1u);
    tex1_set_no_vram(a, 0);
    tex1_set_no_vram(a, 0);
    EXPECT_EQ(tex1NoVramCount(), 0);

    // 257 sets: the first is forgotten. Each is a copy of the header in the game's memory.
    for (uint32_t i = 0; i < 257; ++i) {
        std::memcpy(memory_ + 48 * i, bytes.data(), 48);
        tex1_set_no_vram(memory_ + 48 * i, 1);
    }
    EXPECT_EQ(tex1NoVramCount(), 256);
    // The second set must still be listed, which lowers the count to 255. The first was pushed out
    // by the 257th, so removing it afterwards changes nothing.
    tex1_set_no_vram(memory_ + 48, 0);
    EXPECT_EQ(tex1NoVramCount(), 255);
    tex1_set_no_vram(memory_, 0);  // already dropped
    EXPECT_EQ(tex1NoVramCount(), 255);
}

TEST_F(Tex1Test, RelocationClearsTheNoVramNote) {
    uint8_t* set = placeFull();
    // Marked before relocation, as if an earlier set at this address had found no memory. A set
    // newly loaded there must not inherit the mark.
    tex1_set_no_vram(set, 1);
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    EXPECT_EQ(tex1NoVramCount(), 0);
}

TEST_F(Tex1Test, BindingFromASetWithoutGraphicsMemoryNamesTheSetToTheRenderer) {
    uint8_t* set = placeFull();
    ASSERT_TRUE(texture_set_relocate(set, uint32_t(set_.size())));
    tex1_set_no_vram(set, 1);
    RvgTexRecord outside;
    rvgTexRecordInit(&outside);
    CommandList& list = begin();
    rvgBindTexture(&outside);  // nothing to clear yet
    EXPECT_TRUE(ofKind(list, RVG_TEX_SOURCE).empty());
    rvgBindTexture(record(set, 1));
    rvgBindTexture(&outside);
    // The repeated bind must add no command, so two are expected: one naming the set and one
    // ending it.
    rvgBindTexture(&outside);
    std::vector<RvgCommand> sources = ofKind(list, RVG_TEX_SOURCE);
    ASSERT_EQ(sources.size(), 2u);
    const uint64_t bound = fullSet().textures[1].tex0;
    // The payload is read as 32-bit words: the set's reference, its base block, then the low and
    // high halves of TEX0. The mask on the high half drops bits 61 to 63, the CLUT load control.
    auto word = [](const RvgCommand& c, int i) { return tex1_get32(c.payload, uint32_t(4 * i)); };
    EXPECT_EQ(word(sources[0], 0), kAt);
    EXPECT_EQ(word(sources[0], 1), 0x100u);
    EXPECT_EQ(word(sources[0], 2), uint32_t(bound));
    EXPECT_EQ(word(sources[0], 3), uint32_t(bound >> 32) & 0x1FFFFFFFu);
    EXPECT_EQ(word(sources[1], 0), 0u);  // textures come from graphics memory again

    // Once the set has memory, its textures bind as any other.
    tex1_set_no_vram(set, 0);
    rvgBindTexture(record(set, 0));
    // Still the two from before: the source was already back to graphics memory, so this bind has
    // nothing to announce.
    EXPECT_EQ(ofKind(list, RVG_TEX_SOURCE).size(), 2u);
}

}  // namespace
