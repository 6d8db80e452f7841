// The texture cache's upkeep: which textures a scripted run of draws leaves in the cache under a
// small budget (least recently used first, the key deciding between equals, never one drawn
// within the evictable age), old textures dropped however far under the budget, the eviction
// period, the evict stress, the counts and the upkeep line, and a texture evicted then drawn again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_texrepl.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

constexpr uint64_t kUpTexa = 0x80u | uint64_t(0x80) << 32;
constexpr uint32_t kUpBytes = 64 * 32 * 4;  // one decoded 64 x 32 texture

class TextureUpkeepTest : public TexturesTest {
protected:
    void SetUp() override {
        TexturesTest::SetUp();
        counters_ = RvgExecCounters{};
        rvg_exec_counters_install(&counters_);
    }
    void TearDown() override {
        rvg_exec_counters_install(nullptr);
        rvg_texture_stress_set(nullptr);
        TexturesTest::TearDown();
    }
    uint32_t decodes() const { return counters_.counts[3]; }

    // A 64 x 32 16-bit picture at `tbp` (16 blocks), different for each seed.
    static void upload(uint32_t tbp, uint32_t seed) {
        std::vector<uint16_t> p(64 * 32);
        for (size_t i = 0; i < p.size(); ++i) p[i] = uint16_t(i * 5 + seed * 977);
        rvg_vram_image_upload(tbp, 1, GS_PSM_CT16, 0, 0, 64, 32, p.data(), uint32_t(p.size() * 2));
    }
    static uint64_t tex0(uint32_t tbp) {
        GsTex0Wide t{tbp, 1, GS_PSM_CT16, 6, 5, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
        uint32_t lo, hi;
        gs_tex0_encode(t, &lo, &hi);
        return uint64_t(lo) | uint64_t(hi) << 32;
    }
    // Draws the texture at `tbp` at the frame time `now`; its table key.
    static uint64_t draw(uint32_t tbp, double now) {
        rvg_textures().frameTime = now;
        TextureLookupResult r;
        EXPECT_TRUE(rvg_texture_find(tex0(tbp), 0, 0, kUpTexa, 15, nullptr, &r));
        for (const auto& [key, entry] : rvg_textures().table) {
            if (&entry == r.entry) return key;
        }
        ADD_FAILURE() << "the drawn texture is not in the table";
        return 0;
    }
    // Runs the upkeep of frames until the next eviction run, at the frame time `now`.
    static void upkeep_until_eviction(double now) {
        RvgTextures& t = rvg_textures();
        t.frameTime = now;
        do rvg_textures_frame();
        while (t.frameCount % t.limits.evictionPeriod != 0);
    }
    static bool kept(uint64_t key) { return rvg_textures().table.count(key) != 0; }

    RvgExecCounters counters_{};
};

TEST_F(TextureUpkeepTest, OverTheBudgetTheLeastRecentlyUsedGoFirstAndTiesGoInKeyOrder) {
    RvgTextures& t = rvg_textures();
    t.limits.evictionPeriod = 4;
    t.limits.budgetBytes = 4 * kUpBytes;
    const uint32_t at[5] = {0x000, 0x100, 0x200, 0x300, 0x400};
    for (uint32_t i = 0; i < 5; ++i) upload(at[i], i + 1);
    // A and B drawn at 100 s, C at 101 s, D at 102 s, E at 110 s.
    uint64_t a = draw(at[0], 100.0), b = draw(at[1], 100.0), c = draw(at[2], 101.0), d = draw(at[3], 102.0);
    uint64_t e = draw(at[4], 110.0);
    ASSERT_EQ(t.decodedBytes, 5 * kUpBytes);
    const uint64_t first = std::min(a, b), second = std::max(a, b);

    // Frames between eviction runs leave everything, however far over the budget.
    t.limits.budgetBytes = 0;
    t.frameTime = 200.0;
    for (int i = 0; i < 3; ++i) rvg_textures_frame();
    EXPECT_EQ(t.table.size(), 5u);
    rvg_textures_frame();  // the fourth: an eviction run with A to D candidates, E too
    EXPECT_TRUE(t.table.empty());
    EXPECT_EQ(t.decodedBytes, 0u);

    // Again, now over a budget of four textures by one: the lower key of the two drawn at 100 s.
    t.limits.budgetBytes = 4 * kUpBytes;
    a = draw(at[0], 100.0);
    b = draw(at[1], 100.0);
    c = draw(at[2], 101.0);
    d = draw(at[3], 102.0);
    e = draw(at[4], 110.0);
    const uint64_t epoch = t.epoch;
    upkeep_until_eviction(110.0);
    EXPECT_FALSE(kept(first));
    EXPECT_TRUE(kept(second) && kept(c) && kept(d) && kept(e));
    EXPECT_EQ(t.decodedBytes, 4 * kUpBytes);
    EXPECT_EQ(t.epoch, epoch + 1);

    // A budget of two: the other one drawn at 100 s, then C; D and E stay.
    t.limits.budgetBytes = 2 * kUpBytes;
    upkeep_until_eviction(110.0);
    EXPECT_FALSE(kept(second) || kept(c));
    EXPECT_TRUE(kept(d) && kept(e));

    // A budget of none: D goes, E (drawn within the evictable age of 5 s) is never evicted for it.
    t.limits.budgetBytes = 0;
    upkeep_until_eviction(110.0);
    EXPECT_FALSE(kept(d));
    EXPECT_TRUE(kept(e));
    EXPECT_EQ(t.decodedBytes, kUpBytes);
    EXPECT_EQ(t.evictedForBudget, 5u + 1 + 2 + 1);
    EXPECT_EQ(t.evictedOld, 0u);

    // Under the budget nothing goes, and the epoch stays.
    t.limits.budgetBytes = 4 * kUpBytes;
    const uint64_t quiet = t.epoch;
    upkeep_until_eviction(200.0);
    EXPECT_TRUE(kept(e));
    EXPECT_EQ(t.epoch, quiet);
}

TEST_F(TextureUpkeepTest, TexturesAllDrawnWithinTheEvictableAgeStayOverTheBudget) {
    RvgTextures& t = rvg_textures();
    t.limits.budgetBytes = kUpBytes;
    for (uint32_t i = 0; i < 4; ++i) {
        upload(i * 0x100, i + 1);
        draw(i * 0x100, 50.0 + i);
    }
    upkeep_until_eviction(55.0);  // the first drawn 5 s ago: none is a candidate
    EXPECT_EQ(t.table.size(), 4u);
    EXPECT_EQ(t.decodedBytes, 4 * kUpBytes);
    upkeep_until_eviction(55.5);  // the first drawn over 5 s ago: it alone may go
    EXPECT_EQ(t.table.size(), 3u);
}

TEST_F(TextureUpkeepTest, ATextureUnusedForOverTheAlwaysAgeGoesFarUnderTheBudget) {
    RvgTextures& t = rvg_textures();
    upload(0x000, 1);
    upload(0x100, 2);
    const uint64_t old = draw(0x000, 10.0), recent = draw(0x100, 400.0);
    upkeep_until_eviction(610.0);  // 600 s after: not yet more than the always-age
    EXPECT_TRUE(kept(old));
    upkeep_until_eviction(610.5);
    EXPECT_FALSE(kept(old));
    EXPECT_TRUE(kept(recent));
    EXPECT_EQ(t.evictedOld, 1u);
    EXPECT_EQ(t.evictedForBudget, 0u);
    EXPECT_EQ(t.evictionRuns, 2u);
    EXPECT_EQ(t.frameCount, 128u);
}

TEST_F(TextureUpkeepTest, UnderTheEvictStressEveryFrameEvictsWhatTheFrameDidNotDraw) {
    rvg_texture_stress_set("evict");
    rvg_textures_init();
    RvgTextures& t = rvg_textures();
    ASSERT_EQ(t.limits.evictionPeriod, 1u);
    t.limits.budgetBytes = kUpBytes;  // the stress's 64 MB, scaled to the test's textures
    upload(0x000, 1);
    upload(0x100, 2);
    upload(0x200, 3);
    const uint64_t a = draw(0x000, 1.0), b = draw(0x100, 1.0);
    t.frameTime = 1.0;
    rvg_textures_frame();  // both drawn in this frame: over the budget, neither a candidate
    EXPECT_TRUE(kept(a) && kept(b));
    const uint64_t c = draw(0x200, 1.5);
    t.frameTime = 1.5;
    rvg_textures_frame();  // A and B not drawn in this frame: candidates, both go
    EXPECT_FALSE(kept(a) || kept(b));
    EXPECT_TRUE(kept(c));
    // Under the budget: C stays until it is unused for over 2 s.
    t.frameTime = 3.5;
    rvg_textures_frame();
    EXPECT_TRUE(kept(c));
    t.frameTime = 3.6;
    rvg_textures_frame();
    EXPECT_FALSE(kept(c));
    EXPECT_EQ(t.evictedOld, 1u);
    EXPECT_EQ(t.evictedForBudget, 2u);
}

TEST_F(TextureUpkeepTest, ATextureEvictedAndDrawnAgainIsDecodedAgainToTheSameTexels) {
    RvgTextures& t = rvg_textures();
    upload(0x000, 7);
    TextureLookupResult first;
    t.frameTime = 1.0;
    ASSERT_TRUE(rvg_texture_find(tex0(0x000), 0, 0, kUpTexa, 15, nullptr, &first));
    const uint32_t mean = first.meanColour;
    const uint8_t low = first.alphaMin, high = first.alphaMax;
    EXPECT_EQ(decodes(), 1u);
    t.limits.budgetBytes = 0;
    upkeep_until_eviction(10.0);
    ASSERT_TRUE(t.table.empty());
    // The front slot it filled names the evicted entry: the new epoch makes it miss.
    TextureLookupResult again;
    ASSERT_TRUE(rvg_texture_find(tex0(0x000), 0, 0, kUpTexa, 15, nullptr, &again));
    EXPECT_EQ(again.frontCache, 0);
    EXPECT_EQ(decodes(), 2u);
    EXPECT_EQ(again.meanColour, mean);
    EXPECT_EQ(again.alphaMin, low);
    EXPECT_EQ(again.alphaMax, high);
    EXPECT_EQ(again.width, 64.0f);
    EXPECT_EQ(t.decodedBytes, kUpBytes);
}

TEST_F(TextureUpkeepTest, AnEvictionRunThatEvictsWritesTheUpkeepLineAtMost32Times) {
    LogCapture log;
    RvgTextures& t = rvg_textures();
    t.limits.evictionPeriod = 1;
    t.limits.budgetBytes = 0;
    t.limits.evictableAge = 0.0;
    upload(0x000, 1);
    draw(0x000, 1.0);
    upload(0x100, 2);
    draw(0x100, 1.0);
    upkeep_until_eviction(1.0);  // nothing evicted: no line
    EXPECT_EQ(log.text(), "");
    upkeep_until_eviction(2.0);
    EXPECT_TRUE(log.contains("rvg: texture upkeep at frame 2: evicted 0 unused for over 600 s and 2 over the 0 MB "
                             "budget (0 MB freed); 0 textures (0 MB) kept"))
        << log.text();
    for (int i = 0; i < 40; ++i) {
        draw(0x000, 3.0 + i);
        upkeep_until_eviction(3.5 + i);
    }
    const std::vector<std::string> lines = log.lines();
    EXPECT_EQ(lines.size(), 32u);
    EXPECT_NE(lines.back().find(" (no more of these lines)"), std::string::npos) << lines.back();
    EXPECT_EQ(t.evictionRuns, 42u);
}

TEST_F(TextureUpkeepTest, TheUpkeepLineCountsTheMegabytesFreedAndKept) {
    // Three 512 x 256 pictures, each 512 KB decoded: two evicted (1 MB), one kept.
    std::vector<uint16_t> picture(512 * 256, 0x7FFF);
    GsTex0Wide wide{0, 8, GS_PSM_CT16, 9, 8, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    RvgTextures& t = rvg_textures();
    for (uint32_t i = 0; i < 3; ++i) {
        wide.tbp0 = i * 0x400;
        rvg_vram_image_upload(wide.tbp0, 8, GS_PSM_CT16, 0, 0, 512, 256, picture.data(), 512 * 256 * 2);
        uint32_t lo, hi;
        gs_tex0_encode(wide, &lo, &hi);
        t.frameTime = i < 2 ? 1.0 : 9.0;
        TextureLookupResult r;
        ASSERT_TRUE(rvg_texture_find(uint64_t(lo) | uint64_t(hi) << 32, 0, 0, kUpTexa, 15, nullptr, &r));
    }
    t.limits.budgetBytes = 1048575;
    LogCapture log;
    upkeep_until_eviction(9.0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"rvg: texture upkeep at frame 64: evicted 0 unused for over 600 s "
                                                    "and 2 over the 0 MB budget (1 MB freed); 1 textures (0 MB) kept"});
}

TEST_F(TextureUpkeepTest, OwnersThatOwnNothingAreSweptOnlyByAnEvictionRun) {
    RvgTextures& t = rvg_textures();
    upload(0x000, 1);
    const uint32_t first = owner_at(RVG_HALF_RGB, 0x000);
    upload(0x000, 2);  // the same blocks again: the first upload owns nothing now
    ASSERT_NE(owner_at(RVG_HALF_RGB, 0x000), first);
    t.frameTime = 1.0;
    for (int i = 0; i < 63; ++i) rvg_textures_frame();
    EXPECT_NE(rvg_vram_owner_find(first), nullptr);
    rvg_textures_frame();
    EXPECT_EQ(rvg_vram_owner_find(first), nullptr);
}

TEST_F(TextureUpkeepTest, ASetDroppedByTheSweepIsNoLongerTheTextureSource) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 16;
    b.textures.push_back({});
    b.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT16), 64, 32, std::vector<uint8_t>(64 * 32 * 2, 7)});
    uint8_t* set = place(0x4000, tex1_build(b, 0x4000));
    RvgTextures& t = rvg_textures();
    t.frameTime = 1.0;
    rvg_tex_source_set(set, 0x1000, uint32_t(tex0(0x1000)), uint32_t(tex0(0x1000) >> 32), nullptr);
    ASSERT_NE(t.source.owner, nullptr);
    upkeep_until_eviction(2.0);  // in use within the always-age: kept
    EXPECT_NE(t.source.owner, nullptr);
    upkeep_until_eviction(700.0);  // owning no block and unused for 699 s: dropped
    EXPECT_EQ(t.source.owner, nullptr);
}

}  // namespace

namespace {

// Replacements held by the cache have a budget of their own (512 MiB when the device gives no
// answer, always so on the host): over it the least recently used of the textures that hold a
// replacement go, oldest first, those without one stay, and one drawn within the evictable age
// stays whatever it holds.
class ReplacementBudgetTest : public TextureUpkeepTest {};

TEST_F(ReplacementBudgetTest, OverTheReplacementBudgetTheOldestHoldersGoFirst) {
    RvgTextures& t = rvg_textures();
    t.limits.evictionPeriod = 4;
    constexpr uint32_t kMiB = 1u << 20;
    struct Case {
        uint32_t tbp;
        double drawn;
        uint32_t replacement_mib;
        bool kept;
    } cases[] = {
        {0x000, 100.0, 0, true},     // the oldest, but holds no replacement
        {0x100, 101.0, 200, false},  // the oldest holder: goes first
        {0x200, 102.0, 200, false},  // the next: goes too (still over after the first)
        {0x300, 103.0, 200, true},   // under the budget once the two went
        {0x400, 119.0, 300, true},   // drawn within the evictable age
    };
    std::vector<uint64_t> keys;
    for (uint32_t i = 0; i < 5; ++i) upload(cases[i].tbp, i + 1);
    for (const Case& c : cases) keys.push_back(draw(c.tbp, c.drawn));
    for (size_t i = 0; i < keys.size(); ++i) {
        TextureEntry& e = t.table.at(keys[i]);
        e.replacementBytes = cases[i].replacement_mib * kMiB;
        t.replacementBytes += e.replacementBytes;
    }
    ASSERT_EQ(t.replacementBytes, 900 * kMiB);
    upkeep_until_eviction(120.0);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(kept(keys[i]), cases[i].kept) << "texture " << i;
    EXPECT_EQ(t.replacementBytes, 500 * kMiB);
}

}  // namespace

#ifndef _WIN32
namespace {

// While Select dumping is on, every 10th frame the texture menu gets the keyed textures drawn
// in the last two frames, once per key, ascending by key.
TEST_F(TextureUpkeepTest, TheRecentListNamesTheKeyedTexturesOfTheLastFramesEveryTenthFrame) {
    std::vector<RecentTexture> recent;
    texrepl_host_select(true, &recent);
    RvgTextures& t = rvg_textures();
    struct Case {
        uint32_t tbp;
        uint64_t contentKey;  // 0: no key computed
        uint64_t used;        // the frame count it was last drawn at
    } cases[] = {
        {0x000, 0x30, 8},   // listed: drawn two frames before the list's frame count of 10
        {0x100, 0x10, 9},   // listed
        {0x200, 0x10, 9},   // the same key again: listed once
        {0x300, 0x20, 7},   // three frames before: not listed
        {0x400, 0, 9},      // no key: not listed
    };
    std::vector<uint64_t> keys;
    for (uint32_t i = 0; i < 5; ++i) {
        upload(cases[i].tbp, i + 1);
        keys.push_back(draw(cases[i].tbp, 1.0));
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        TextureEntry& e = t.table.at(keys[i]);
        e.keyComputed = cases[i].contentKey != 0;
        e.contentKey = cases[i].contentKey;
    }
    t.frameTime = 1.0;
    for (int frame = 1; frame < 10; ++frame) {
        for (size_t i = 0; i < keys.size(); ++i) t.table.at(keys[i]).used = cases[i].used;
        rvg_textures_frame();
        EXPECT_TRUE(recent.empty()) << "frame count " << frame;
    }
    rvg_textures_frame();
    ASSERT_EQ(t.frameCount, 10u);
    std::vector<uint64_t> listed;
    for (const RecentTexture& r : recent) listed.push_back(r.key);
    EXPECT_EQ(listed, (std::vector<uint64_t>{0x10, 0x30}));
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[1].width, 64);
    EXPECT_EQ(recent[1].height, 32);
    EXPECT_EQ(recent[1].replaced, 0);
    // Without Select dumping nothing is handed over.
    texrepl_host_select(false, &recent);
    recent.clear();
    for (int i = 0; i < 10; ++i) rvg_textures_frame();
    EXPECT_TRUE(recent.empty());
    texrepl_host_select(false, nullptr);
}

}  // namespace
#endif
