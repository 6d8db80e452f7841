/*
 * Tests the parts of the texture code that work without a real texture: the stress setting that
 * lowers cache limits, the slot sums, the signatures that tell whether a palette's uploads have
 * changed, the cache of decoded indexes and the move of an entry. The stress setting, the limits
 * and the log tap are shared state that outlives a test. A test that changes them therefore puts
 * them back at its end, or later tests would run with tiny caches or write to a dead log.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/log/log.h"
#include "textures_fixture.h"

namespace {

// The near misses matter here: "frontsx,clutter,evicted" begins with real names and "xall" ends
// with one, so a plain substring search would wrongly switch stresses on. "thread,," shows that
// empty items are passed over.
TEST(TextureStress, NamesAreWholeCommaSeparatedWords) {
    const struct {
        const char* value;
        bool fronts, clut, evict, thread;
    } cases[] = {
        {nullptr, false, false, false, false},      {"", false, false, false, false},
        {"all", true, true, true, true},            {"fronts", true, false, false, false},
        {"clut,evict", false, true, true, false},   {"frontsx,clutter,evicted", false, false, false, false},
        {"thread,,", false, false, false, true},    {"xall", false, false, false, false},
    };
    for (const auto& c : cases) {
        rvg_texture_stress_set(c.value);
        const char* v = c.value ? c.value : "(unset)";
        EXPECT_EQ(rvg_texture_stress("fronts"), c.fronts) << v;
        EXPECT_EQ(rvg_texture_stress("clut"), c.clut) << v;
        EXPECT_EQ(rvg_texture_stress("evict"), c.evict) << v;
        EXPECT_EQ(rvg_texture_stress("thread"), c.thread) << v;
    }
    rvg_texture_stress_set(nullptr);
}

TEST(TextureStress, EachStressLowersItsLimitsAndSaysSo) {
    rvg_texture_stress_set(nullptr);
    RvgTextureLimits none;
    EXPECT_EQ(rvg_texture_stress_setup(&none), "");
    EXPECT_EQ(none.texFronts, 32768u);
    EXPECT_EQ(none.budgetBytes, 268435456u);
    EXPECT_EQ(none.evictionPeriod, 64u);

    // "all" turns on thread too, yet the text has three parts: thread lowers no limit and so adds
    // nothing to it.
    rvg_texture_stress_set("all");
    RvgTextureLimits l;
    EXPECT_EQ(rvg_texture_stress_setup(&l),
              "; fronts: the texture and CLUT front caches (by TEX0 and by set) 8 slots, the palette memo 2"
              "; clut: the CLUT load memo emptied beyond 8 loads"
              "; evict: decoded textures beyond 64 MB evicted every frame, unused ones and unowned sets after 2 s");
    EXPECT_EQ(l.texFronts, 8u);
    EXPECT_EQ(l.setFronts, 8u);
    EXPECT_EQ(l.clutFrontsByLoad, 8u);
    EXPECT_EQ(l.clutFrontsByOwner, 8u);
    EXPECT_EQ(l.paletteSlots, 2u);
    EXPECT_EQ(l.clutMemoEntries, 8u);
    // 67108864 is 64 x 1024 x 1024, the 64 MB of the text; a period of 1 is its "every frame", and
    // the age of 2.0 its "after 2 s".
    EXPECT_EQ(l.budgetBytes, 67108864u);
    EXPECT_EQ(l.evictableAge, 0.0);
    EXPECT_EQ(l.alwaysAge, 2.0);
    EXPECT_EQ(l.evictionPeriod, 1u);
    rvg_texture_stress_set(nullptr);
}

struct TexStressLog {
    std::string text;
    // Static, so that it fits a plain function pointer; the object comes back through the context.
    // The length is passed on because append then needs no terminating zero.
    static void tap(const char* bytes, int length, void* context) {
        static_cast<TexStressLog*>(context)->text.append(bytes, size_t(length));
    }
};

using TexturesInitTest = TexturesTest;

TEST_F(TexturesInitTest, InitLogsTheStressesOnlyWhenThereAreAny) {
    TexStressLog log;
    // The tap holds the address of a local, so it must be taken out before the test returns.
    log_set_tap(&TexStressLog::tap, &log);
    rvg_texture_stress_set("");
    rvg_textures_init();
    EXPECT_EQ(log.text.find("KZ8PC_TEX_STRESS"), std::string::npos);
    EXPECT_EQ(rvg_textures().epoch, 2u);
    EXPECT_EQ(rvg_textures().texFronts.size(), 32768u);
    rvg_texture_stress_set("evict");
    rvg_textures_init();
    EXPECT_NE(log.text.find("rvg: KZ8PC_TEX_STRESS; evict: decoded textures beyond 64 MB"), std::string::npos);
    // The arrays keep their sizes: only the modulus is lowered.
    EXPECT_EQ(rvg_textures().texFronts.size(), 32768u);
    EXPECT_EQ(rvg_textures().limits.alwaysAge, 2.0);
    log_set_tap(nullptr, nullptr);
    rvg_texture_stress_set(nullptr);
    // The second init stored the lowered limits in the shared state, so the defaults are written
    // back by hand.
    rvg_textures().limits = RvgTextureLimits{};
}

TEST_F(TexturesInitTest, InitClearsOwnersButNotStamps) {
    VramOwner* image = rvg_vram_owner_create(RVG_OWNER_IMAGE);
    rvg_vram_mark(image, GS_PSM_CT32, 0, 1, 0, 0, 8, 8, 3, nullptr);
    // Planted by hand, so that the zero read after init proves a clearing and not a value that was
    // never set.
    rvg_vram().baseBlocks[RVG_HALF_TOP][5] = 9;
    uint64_t stamp = stamp_at(RVG_HALF_RGB, 0);
    rvg_texture_stress_set("");
    rvg_textures_init();
    EXPECT_EQ(owner_at(RVG_HALF_RGB, 0), 0u);
    EXPECT_EQ(rvg_vram().baseBlocks[RVG_HALF_TOP][5], 0u);
    EXPECT_EQ(stamp_at(RVG_HALF_RGB, 0), stamp);
    rvg_texture_stress_set(nullptr);
}

TEST(TextureSlots, SlotsComeFromTheKeysHighBits) {
    EXPECT_EQ(rvg_front_slot(0x0000123400000000ull, 32768), (0x1234u >> 8) % 32768);
    EXPECT_EQ(rvg_front_slot(0xFFFFFFFF00000000ull, 8), (0xFFFFFFFFu >> 8) % 8);
    // Bit 17 is folded onto bit 0: 0x20001 modulo 1024 is slot 1, where a bare modulo would give
    // 0.
    EXPECT_EQ(rvg_palette_slot(0x20000ull, 1024), uint32_t((0x20000ull ^ 1) % 1024));
}

// The range includes its last block, hence the + 1: blocks 4 to 7 make one run of 4 starting at 4.
// The run's start is cut to 14 bits, the range is not.
SetUpload tex_model_upload(uint32_t first, uint32_t last, uint64_t hash) {
    SetUpload u;
    u.range = {first, last};
    u.runs.push_back({uint16_t(first & 0x3FFF), uint16_t(last - first + 1)});
    u.hash = hash;
    return u;
}

TEST(UploadSignature, OverlapsCountsAndOverflow) {
    std::vector<SetUpload> uploads;
    // Upload i covers blocks 4i to 4i + 3, so the range 0 to 67 meets all 17 and misses the one at
    // 0x1000. That is more than a signature can list: its count becomes 255, and it then holds for
    // nothing, not even the unchanged uploads.
    for (uint32_t i = 0; i < 17; ++i) uploads.push_back(tex_model_upload(i * 4, i * 4 + 3, i + 1));
    uploads.push_back(tex_model_upload(0x1000, 0x1003, 99));
    UploadSignature s;
    uint64_t h = rvg_upload_signature_build(&s, uploads, {0, 16 * 4 + 3}, nullptr, 5);
    EXPECT_EQ(s.count, 255u);
    EXPECT_FALSE(rvg_upload_signature_holds(s, uploads));
    // The hash still takes in all 17, in list order from the seed 5, although their indexes are
    // not kept.
    uint64_t expected = 5;
    for (uint32_t i = 0; i < 17; ++i) expected = rvg_vram_mix(expected, i + 1);
    EXPECT_EQ(h, expected);

    EXPECT_EQ(rvg_upload_signature_build(&s, uploads, {0x2000, 0x2001}, nullptr, 5), 5u);
    EXPECT_EQ(s.count, 0u);
    EXPECT_TRUE(rvg_upload_signature_holds(s, {}));

    // Blocks 5 to 9 touch uploads 1 (4 to 7) and 2 (8 to 11).
    rvg_upload_signature_build(&s, uploads, {5, 9}, nullptr, 0);
    ASSERT_EQ(s.count, 2u);
    EXPECT_EQ(s.indexes[0], 1u);
    EXPECT_EQ(s.indexes[1], 2u);
    EXPECT_TRUE(rvg_upload_signature_holds(s, uploads));
    ++uploads[2].changeCount;
    EXPECT_FALSE(rvg_upload_signature_holds(s, uploads));
    // Index 2 now lies past the end of the list, which must count as changed and not be read.
    uploads.resize(2);
    EXPECT_FALSE(rvg_upload_signature_holds(s, uploads));

    // With a block map, only uploads with a mapped block count.
    std::vector<uint8_t> map(16384 / 8, 0);
    // One bit for each block: block 9 is bit 1 of byte 1, inside 8 to 11 but outside 4 to 7.
    map[9 / 8] |= 1 << (9 % 8);
    std::vector<SetUpload> two = {tex_model_upload(4, 7, 1), tex_model_upload(8, 11, 2)};
    rvg_upload_signature_build(&s, two, {0, 20}, map.data(), 0);
    ASSERT_EQ(s.count, 1u);
    EXPECT_EQ(s.indexes[0], 1u);
}

TEST(UploadSignature, RangesPastTheEndMeetTheStart) {
    SetUpload u = tex_model_upload(16380, 16389, 1);
    // Ten blocks from 16380: four up to 16383, then 0 to 5.
    u.runs = {{16380, 4}, {0, 6}};
    std::vector<uint8_t> map(16384 / 8, 0);
    map[0] = 1 << 3;
    EXPECT_TRUE(rvg_upload_overlaps(u, {2, 3}, nullptr));
    EXPECT_TRUE(rvg_upload_overlaps(u, {0, 4}, map.data()));
    // Block 7 is in the range asked for but past the second run's end at 5.
    map[0] = 1 << 7;
    EXPECT_FALSE(rvg_upload_overlaps(u, {0, 8}, map.data()));
}

using IndexCacheTest = TexturesTest;

TEST_F(IndexCacheTest, IndexesAreKeptFromTheSecondSightingWithin16MiB) {
    rvg_index_cache_store(1, std::vector<uint32_t>(16, 7));
    EXPECT_EQ(rvg_index_cache_find(1), nullptr);
    rvg_index_cache_store(1, std::vector<uint32_t>(16, 7));
    ASSERT_NE(rvg_index_cache_find(1), nullptr);
    EXPECT_EQ(rvg_textures().indexCacheBytes, 64u);
    // A store that would pass 16 MiB empties the cache first.
    const size_t quarter = (16u << 20) / 4 / 4;
    // Each pass first makes the key known, then stores 4 MiB. Keys 10 to 12 fit beside the first
    // 64 bytes; key 13 would reach 16 MiB + 64, so the rest goes and it stays alone.
    for (uint64_t k = 10; k < 14; ++k) {
        rvg_index_cache_store(k, {});
        rvg_index_cache_store(k, std::vector<uint32_t>(quarter, 1));
    }
    EXPECT_EQ(rvg_index_cache_find(1), nullptr);
    EXPECT_EQ(rvg_index_cache_find(12), nullptr);
    EXPECT_NE(rvg_index_cache_find(13), nullptr);
    EXPECT_EQ(rvg_textures().indexCacheBytes, quarter * 4);
}

// Had the source kept its pointers, two entries would own the same objects.
TEST(TextureEntryMove, TheSourceLosesItsObjects) {
    int texture = 0, view = 0;
    TextureEntry a;
    a.texture = &texture;
    a.view = &view;
    a.width = 16;
    TextureEntry b(std::move(a));
    EXPECT_EQ(a.texture, nullptr);
    EXPECT_EQ(a.view, nullptr);
    EXPECT_EQ(b.texture, &texture);
    EXPECT_EQ(b.width, 16u);
    b.texture = b.view = nullptr;  // fakes: not released
}

}  // namespace
