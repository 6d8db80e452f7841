// Textures decoded ahead: a set the game loads is decoded on the worker into entries that its
// draws find instead of decoding (one entry for two identical textures, the same colours as a
// decode at the draw); entries whose set bytes, palette or TEXA differ from what the draw sees
// are not found, and a result that comes after the draw decoded the texture is dropped.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/meshes/rvg_decode_ahead.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_texture_jobs.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"
#include "textures_fixture.h"

namespace {

constexpr uint32_t kTjSetRef = 0x8000, kTjIndexes = 0x2000, kTjClut = 0x2010, kTjImage = 0x2040;
// The TEXA the jobs take at the start (TA0 0, AEM 0, TA1 0x80), and another one.
constexpr uint64_t kTjTexa = uint64_t(0x80) << 32, kTjOtherTexa = 0x40u | uint64_t(0x80) << 32;

uint64_t tj_tex0(uint32_t tbp, uint32_t psm, uint32_t tw, uint32_t th, uint32_t cbp = 0, uint32_t cld = 0) {
    GsTex0Wide t{tbp, 1, psm, tw, th, 1, 0, cbp, GS_PSM_CT32, 0, 0, cld};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}
const uint64_t kTjIndexed = tj_tex0(kTjIndexes, GS_PSM_T8, 4, 4, kTjClut);
const uint64_t kTjDirect = tj_tex0(kTjImage, GS_PSM_CT16, 6, 5);

// A set at its own base 0x2000: a 16 x 16 PSMT8 texture with its 256-colour CLUT, and a 64 x 32
// PSMCT16 picture named by two identical register blocks.
std::vector<uint8_t> tj_set(uint8_t seed = 0, bool uploads = true) {
    Tex1Build b;
    b.baseBlock = 0x2000;
    b.sizeBlocks = 0x60;
    b.textures.push_back({kTjIndexed, 0, 0, 0, 0});
    b.textures.push_back({kTjDirect, 0, 0, 0, 0});
    b.textures.push_back({kTjDirect, 0, 0, 0, 0});
    if (!uploads) return tex1_build(b, kTjSetRef);
    std::vector<uint8_t> indexes(16 * 16), clut(256 * 4), image(64 * 32 * 2);
    for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = uint8_t(i * 7 + seed);
    for (size_t i = 0; i < clut.size(); ++i) clut[i] = uint8_t(i * 29 + 3);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + 5 + seed);
    b.uploads.push_back({kTjIndexes, 1, uint8_t(GS_PSM_T8), 16, 16, indexes});
    b.uploads.push_back({kTjClut, 1, uint8_t(GS_PSM_CT32), 16, 16, clut});
    b.uploads.push_back({kTjImage, 1, uint8_t(GS_PSM_CT16), 64, 32, image});
    return tex1_build(b, kTjSetRef);
}

// Waits until every job queued so far has run.
void tj_drain() {
    std::promise<void> done;
    struct Last : rvgr::pre::Job {
        std::promise<void>* done;
        void run() override { done->set_value(); }
    };
    auto last = std::make_unique<Last>();
    last->done = &done;
    auto ready = done.get_future();
    rvg_decode_ahead_queue(std::move(last));
    ready.wait();
}

class TextureJobsTest : public TexturesTest {
protected:
    void SetUp() override {
        rvg_decode_ahead_start();
        ASSERT_TRUE(rvg_decode_ahead_running());
        tj_drain();
        TexturesTest::SetUp();
        counters_ = RvgExecCounters{};
        rvg_exec_counters_install(&counters_);
        rvg_decode_ahead_counters_reset();
    }
    void TearDown() override {
        tj_drain();
        rvg_texjobs_clear();
        rvg_exec_counters_install(nullptr);
        rvg_decode_ahead_counters_reset();
        TexturesTest::TearDown();
    }
    uint32_t decodes() const { return counters_.counts[3]; }
    // The set loaded, then (after its job ran) uploaded at its own base as a frame would.
    uint8_t* load(const std::vector<uint8_t>& bytes) {
        uint8_t* set = place(kTjSetRef, bytes);
        rvg_tex1_set_loaded(set);
        return set;
    }
    static void upload(uint8_t* set) {
        rvg_tex1_upload_execute(set, 0x2000, nullptr);
        const uint64_t clut_load = tj_tex0(kTjIndexes, GS_PSM_T8, 4, 4, kTjClut, 1);
        rvg_clut_load(uint32_t(clut_load), uint32_t(clut_load >> 32));
    }
    static TextureLookupResult draw(uint64_t tex0, uint64_t texa = kTjTexa) {
        TextureLookupResult r;
        EXPECT_TRUE(rvg_texture_find(tex0, 0, 0, texa, 15, nullptr, &r));
        return r;
    }
    // The counters as the report writes them (and starts again from 0).
    static std::string counts() {
        LogCapture log;
        rvg_decode_ahead_note_done(kRvgAheadModels, 32, 0);
        rvg_decode_ahead_report(0);
        const std::string line = log.lines().empty() ? "" : log.lines()[0];
        const size_t at = line.find("the draws took ");
        return at == std::string::npos ? line : line.substr(at);
    }

    RvgExecCounters counters_{};
};

TEST_F(TextureJobsTest, ASetDecodedAheadIsFoundByItsDrawsWithTheColoursOfADecodeThere) {
    uint8_t* set = load(tj_set());
    tj_drain();
    EXPECT_EQ(rvg_texjobs_waiting(), 2u);  // the two identical register blocks made one
    upload(set);
    const TextureLookupResult indexed = draw(kTjIndexed), direct = draw(kTjDirect);
    EXPECT_EQ(decodes(), 0u);
    EXPECT_EQ(rvg_texjobs_waiting(), 0u);
    ASSERT_NE(indexed.entry, nullptr);
    ASSERT_NE(direct.entry, nullptr);
    EXPECT_EQ(indexed.entry->ahead, 1);
    EXPECT_EQ(direct.entry->ahead, 1);
    EXPECT_EQ(indexed.entry->unusedSinceAhead, 0);
    EXPECT_EQ(direct.entry->setAddress, kTjSetRef);
    EXPECT_EQ(rvg_textures().table.size(), 2u);
    EXPECT_EQ(rvg_textures().decodedBytes, 16u * 16 * 4 + 64 * 32 * 4);
    EXPECT_EQ(counts(), "the draws took 0 models and 2 textures decoded ahead, decoded 0 models and 0 Tex1 textures themselves");
    const uint32_t means[2] = {indexed.entry->meanColour, direct.entry->meanColour};

    // The same set drawn without a job: decoded at the draw, with the same colours.
    rvg_vram_reset();
    rvg_textures_reset();
    upload(set);
    const TextureLookupResult at_draw[2] = {draw(kTjIndexed), draw(kTjDirect)};
    EXPECT_EQ(decodes(), 2u);
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(at_draw[i].entry, nullptr);
        EXPECT_EQ(at_draw[i].entry->ahead, 0);
        EXPECT_EQ(at_draw[i].entry->meanColour, means[i]) << i;
        EXPECT_NE(means[i], 0u);
    }
    EXPECT_EQ(counts(), "the draws took 0 models and 0 textures decoded ahead, decoded 0 models and 2 Tex1 textures themselves");
}

TEST_F(TextureJobsTest, ResultsAreNotFoundWhenTheMemoryThePaletteOrTheTexaDrawnDiffer) {
    struct Case {
        const char* what;
        void (*change)(uint8_t* set);
        uint64_t tex0, texa;
    };
    const Case cases[] = {
        {"the set's bytes rewritten after its job was queued",
         [](uint8_t* set) {
             const std::vector<uint8_t> other = tj_set(1);
             std::memcpy(set, other.data(), other.size());
         },
         kTjDirect, kTjTexa},
        {"another CLUT loaded for the draw",
         [](uint8_t*) {
             std::vector<uint32_t> clut(256, 0xFF00FF00u);
             rvg_vram_image_upload(0x3000, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
             const uint64_t load = tj_tex0(kTjIndexes, GS_PSM_T8, 4, 4, 0x3000, 1);
             rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
         },
         kTjIndexed, kTjTexa},
        {"the CLUT's blocks written over", [](uint8_t*) {
             std::vector<uint32_t> clut(256, 0xFF0000FFu);
             rvg_vram_image_upload(kTjClut, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
             const uint64_t load = tj_tex0(kTjIndexes, GS_PSM_T8, 4, 4, kTjClut, 1);
             rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
         },
         kTjIndexed, kTjTexa},
        {"a 16-bit texture drawn with another TEXA", [](uint8_t*) {}, kTjDirect, kTjOtherTexa},
    };
    for (const Case& c : cases) {
        rvg_vram_reset();
        rvg_textures_reset();
        uint8_t* set = load(tj_set());
        tj_drain();
        ASSERT_EQ(rvg_texjobs_waiting(), 2u) << c.what;
        const uint32_t before = decodes();
        if (c.change == cases[0].change) c.change(set);
        upload(set);
        if (c.change != cases[0].change) c.change(set);
        const TextureLookupResult r = draw(c.tex0, c.texa);
        ASSERT_NE(r.entry, nullptr) << c.what;
        EXPECT_EQ(r.entry->ahead, 0) << c.what;
        EXPECT_EQ(decodes(), before + 1) << c.what;
        // The result waits in the table unused: nothing drew it.
        size_t unused = 0;
        for (const auto& [key, e] : rvg_textures().table) unused += e.unusedSinceAhead;
        EXPECT_GE(unused, 1u) << c.what;
    }
}

TEST_F(TextureJobsTest, AResultForATextureTheDrawDecodedFirstIsDropped) {
    std::promise<void> open;
    struct Gate : rvgr::pre::Job {
        std::shared_future<void> gate;
        void run() override { gate.wait(); }
    };
    auto gate = std::make_unique<Gate>();
    gate->gate = open.get_future().share();
    rvg_decode_ahead_queue(std::move(gate));
    uint8_t* set = load(tj_set());
    upload(set);
    const TextureLookupResult first = draw(kTjDirect);
    ASSERT_NE(first.entry, nullptr);
    EXPECT_EQ(first.entry->ahead, 0);
    open.set_value();
    tj_drain();
    EXPECT_EQ(rvg_texjobs_waiting(), 2u);
    EXPECT_TRUE(rvg_texjobs_publish());
    EXPECT_FALSE(rvg_texjobs_publish());  // nothing waits any more
    EXPECT_EQ(rvg_textures().table.size(), 2u);  // the draw's entry and the indexed texture's
    EXPECT_EQ(rvg_textures().decodedBytes, 64u * 32 * 4 + 16 * 16 * 4);
    const TextureLookupResult again = draw(kTjDirect);
    EXPECT_EQ(again.entry, first.entry);
    EXPECT_EQ(again.entry->ahead, 0);
    EXPECT_EQ(decodes(), 1u);
}

TEST_F(TextureJobsTest, SetsWithNothingToDecodeMakeNoJob) {
    EXPECT_FALSE(rvg_texjob_create(place(kTjSetRef, tj_set(0, false)), 5));  // no upload
    Tex1Build empty;
    empty.uploads.push_back({0x2000, 1, uint8_t(GS_PSM_CT32), 8, 8, std::vector<uint8_t>(256, 1)});
    EXPECT_FALSE(rvg_texjob_create(place(kTjSetRef, tex1_build(empty, kTjSetRef)), 6));  // no texture
    std::vector<uint8_t> broken = tj_set();
    broken[0] ^= 0xFF;  // no Tex1 mark
    EXPECT_FALSE(rvg_texjob_create(place(kTjSetRef, broken), 7));
    EXPECT_FALSE(rvg_texjob_create(nullptr, 8));
    EXPECT_TRUE(rvg_texjob_create(place(kTjSetRef, tj_set()), 9));
    tj_drain();
    EXPECT_EQ(rvg_texjobs_waiting(), 2u);
    // The upkeep at a frame's close publishes them.
    rvg_textures_frame();
    EXPECT_EQ(rvg_texjobs_waiting(), 0u);
    EXPECT_EQ(rvg_textures().table.size(), 2u);
}

}  // namespace
