// Copies, resolves, the mirror stencil and re-made targets on a Direct3D 11 device: what the
// copies and re-made surfaces hold is read back and compared pixel for pixel.
#include <cstring>
#include <string>
#include <vector>

#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "targets_fixture.h"

namespace {

// A picture whose every pixel differs: 0xFF000000 | seed << 16 | index.
std::vector<uint32_t> pattern(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | (seed << 16) | uint32_t(i);
    return pixels;
}

RvgCopyCounters counters() {
    RvgCopyCounters c{};
    rvg_copy_counters(&c);
    return c;
}

// The copies the draws ask for are counted in the frame's statistics: whole or partial, by reason;
// an up-to-date copy is none.
TEST_F(Targets, TheDrawsCopiesAreCountedInTheFramesStatistics) {
    NativeTarget* t = rvg_target_create(0x400, false, 1, 0, 32, 32, 32, 32, 1);
    ASSERT_NE(t, nullptr);
    upload(t, pattern(32, 32, 3));
    const RvgExecCounters& c = rvg_exec_counters();
    struct Figures {
        uint32_t whole, partial, date, cad, tex, z;
    };
    auto figures = [&] { return Figures{c.copies_whole, c.copies_partial, c.copies_date, c.copies_cad, c.copies_tex, c.copies_z}; };
    const Figures start = figures();
    ASSERT_NE(rvg_exec_target_copy(t, false, kRvgCopyDate), nullptr);
    ASSERT_NE(rvg_exec_target_copy(t, false, kRvgCopyDate), nullptr);  // nothing drawn since
    rvg_target_mark_drawn(t, 0, 0, 4, 4);
    ASSERT_NE(rvg_exec_target_copy(t, false, kRvgCopyAd), nullptr);
    rvg_target_mark_drawn(t, 8, 8, 12, 12);
    ASSERT_NE(rvg_exec_target_copy(t, false, kRvgCopyZTexture), nullptr);
    rvg_target_mark_drawn(t, 8, 8, 12, 12);
    ASSERT_NE(rvg_exec_target_copy(t, false, kRvgCopyTargetTexture), nullptr);
    const Figures end = figures();
    EXPECT_EQ(end.whole - start.whole, 1u);
    EXPECT_EQ(end.partial - start.partial, 3u);
    EXPECT_EQ(end.date - start.date, 1u);
    EXPECT_EQ(end.cad - start.cad, 1u);
    EXPECT_EQ(end.z - start.z, 1u);
    EXPECT_EQ(end.tex - start.tex, 1u);
}

TEST_F(Targets, ACopyIsWholeFirstThenOnlyThePartDrawnSinceTheLast) {
    NativeTarget* t = rvg_target_create(0x400, false, 1, 0, 32, 32, 32, 32, 1);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> first = pattern(32, 32, 1);
    upload(t, first);
    RvgCopyCounters before = counters();

    // The first copy is whole even when a small part was drawn.
    rvg_target_mark_drawn(t, 4, 4, 8, 8);
    ID3D11ShaderResourceView* view = rvg_target_copy(t, false, kRvgCopyDate);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view, t->copySrv.get());
    EXPECT_EQ(read(t->copyTexture.get()), first);
    RvgCopyCounters after = counters();
    EXPECT_EQ(after.whole, before.whole + 1);
    EXPECT_EQ(after.reasons[kRvgCopyDate], before.reasons[kRvgCopyDate] + 1);
    // Nothing drawn since: the same view, nothing copied or counted.
    EXPECT_EQ(rvg_target_copy(t, false, kRvgCopyDate), view);
    RvgCopyCounters idle = counters();
    EXPECT_EQ(idle.whole, after.whole);
    EXPECT_EQ(idle.reasons[kRvgCopyDate], after.reasons[kRvgCopyDate]);

    // Two draws make one rectangle; a draw outside the target changes none but is a change.
    std::vector<uint32_t> second = pattern(32, 32, 2);
    upload(t, second);
    rvg_target_mark_drawn(t, 0, 0, 10, 10);
    rvg_target_mark_drawn(t, 20, 20, 30, 30);
    uint64_t version = t->contentsVersion;
    rvg_target_mark_drawn(t, 40, 40, 50, 50);
    EXPECT_EQ(t->contentsVersion, version + 1);
    EXPECT_EQ(t->drawnLeft, 0);
    EXPECT_EQ(t->drawnTop, 0);
    EXPECT_EQ(t->drawnRight, 30);
    EXPECT_EQ(t->drawnBottom, 30);
    EXPECT_EQ(rvg_target_copy(t, false, kRvgCopyTargetTexture), view);
    RvgCopyCounters partial = counters();
    EXPECT_EQ(partial.partial, idle.partial + 1);
    EXPECT_EQ(partial.whole, idle.whole);
    std::vector<uint32_t> copied = read(t->copyTexture.get());
    ASSERT_EQ(copied.size(), first.size());
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            size_t i = size_t(y) * 32 + size_t(x);
            EXPECT_EQ(copied[i], x < 30 && y < 30 ? second[i] : first[i]) << x << "," << y;
        }
    }
    EXPECT_EQ(t->drawnRight, 0);

    // A rectangle over the whole target is a whole copy; an unknown reason counts nowhere.
    rvg_target_mark_drawn(t, -5, -5, 100, 100);
    rvg_target_copy(t, false, 7);
    RvgCopyCounters whole = counters();
    EXPECT_EQ(whole.whole, partial.whole + 1);
    for (int r = 0; r < kRvgCopyReasons; ++r) EXPECT_EQ(whole.reasons[r], partial.reasons[r]) << r;
    EXPECT_STREQ(rvg_copy_reason_label(7), "copy: other");
    EXPECT_STREQ(rvg_copy_reason_label(kRvgCopyAd), "copy: C = Ad");
}

TEST_F(Targets, ARemadeTargetKeepsItsPictureAndASmallBufferIsPinnedToGsSize) {
    NativeTarget* t = rvg_target_create(0x500, false, 1, 0, 4, 4, 4, 4, 1);
    ASSERT_NE(t, nullptr);
    std::vector<uint32_t> picture = pattern(4, 4, 3);
    upload(t, picture);
    rvg_target_srv(t);
    rvg_target_copy(t, true, kRvgCopyOther);
    uint64_t version = t->contentsVersion;
    uint32_t generation = rvg_targets_generation();

    ASSERT_TRUE(rvg_target_remake(t, 8, 8, false, 1));
    EXPECT_EQ(t->nativeWidth, 8);
    EXPECT_FLOAT_EQ(t->scaleX, 2.0f);
    EXPECT_EQ(t->contentsVersion, version + 1);
    EXPECT_NE(rvg_targets_generation(), generation);
    EXPECT_EQ(t->clearedColour, -1);
    EXPECT_EQ(t->copyVersion, 0u);
    EXPECT_EQ(t->copyTexture.get(), nullptr);
    ASSERT_NE(t->srv.get(), nullptr);
    std::vector<uint32_t> doubled = read(t->texture.get());
    ASSERT_EQ(doubled.size(), 64u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(doubled[size_t(y) * 8 + size_t(x)], picture[size_t(y / 2) * 4 + size_t(x / 2)]) << x << "," << y;
        }
    }
    // The next draw after a re-make makes the drawn rectangle the whole target.
    rvg_target_mark_drawn(t, 1, 1, 2, 2);
    EXPECT_EQ(t->drawnRight, 8);
    EXPECT_EQ(t->drawnBottom, 8);

    // Pinned at GS size: made again at 4 x 4 with the same picture, then left alone.
    {
        LogCapture log;
        EXPECT_TRUE(rvg_target_to_gs_resolution(t, false, "holds the flare query results"));
        EXPECT_TRUE(log.contains(
            "rvg: the 4x4 buffer at block 0x500 holds the flare query results: drawn at GS resolution from now on"));
    }
    EXPECT_EQ(read(t->texture.get()), picture);
    EXPECT_EQ(t->atGsResolution, 1);
    {
        LogCapture log;
        EXPECT_FALSE(rvg_target_to_gs_resolution(t, false, "holds the flare query results"));
        EXPECT_TRUE(log.lines().empty());
    }
    rvg_output_scale(3.0f, 3.0f);
    EXPECT_EQ(t->nativeWidth, 4);
    // A target at its scaled size is re-made at the new scale with its picture.
    NativeTarget* scaled = rvg_target_create(0x510, false, 1, 0, 2, 2, 6, 6, 1);
    ASSERT_NE(scaled, nullptr);
    const std::vector<uint32_t> small = pattern(6, 6, 4);
    upload(scaled, small);
    rvg_output_scale(1.0f, 1.0f);
    EXPECT_EQ(scaled->nativeWidth, 2);
    // Each new pixel's centre falls on the centre of source texel (3x + 1, 3y + 1).
    std::vector<uint32_t> shrunk = read(scaled->texture.get());
    ASSERT_EQ(shrunk.size(), 4u);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(shrunk[size_t(y) * 2 + size_t(x)], small[size_t(3 * y + 1) * 6 + size_t(3 * x + 1)]) << x << y;
        }
    }
    EXPECT_EQ(t->nativeWidth, 4);
    // A buffer already at its GS size with one sample is pinned without a re-make.
    NativeTarget* exact = rvg_target_create(0x520, false, 1, 0, 16, 16, 16, 16, 1);
    ASSERT_NE(exact, nullptr);
    LogCapture log;
    EXPECT_FALSE(rvg_target_to_gs_resolution(exact, true, "takes scan-masked rows"));
    EXPECT_EQ(exact->atGsResolution, 1);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Targets, MultisampledTargetsAreReadThroughTheirResolvedCopies) {
    if (rvg_msaa_supported(4) != 4) GTEST_SKIP() << "no 4x multisampling on this device";
    NativeTarget* c = rvg_target_create(0x600, false, 1, 0, 16, 16, 16, 16, 4);
    ASSERT_NE(c, nullptr);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    gpu_context()->ClearRenderTargetView(c->rtv.get(), red);
    rvg_target_mark_drawn(c, 0, 0, 16, 16);
    ID3D11Texture2D* single = rvg_target_single_sample(c);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(describe(single).SampleDesc.Count, 1u);
    EXPECT_EQ(rvg_target_srv(c), c->copySrv.get());
    for (uint32_t p : read(single)) ASSERT_EQ(p, 0xFF0000FFu);
    ASSERT_NE(c->copyRtv.get(), nullptr);

    // A part drawn since: resolved by the pass into that part only.
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    gpu_context()->ClearRenderTargetView(c->rtv.get(), blue);
    rvg_target_mark_drawn(c, 2, 3, 6, 7);
    rvg_target_copy(c, false, kRvgCopyDate);
    std::vector<uint32_t> part = read(c->copyTexture.get());
    ASSERT_EQ(part.size(), 256u);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x < 6 && y >= 3 && y < 7;
            EXPECT_EQ(part[size_t(y) * 16 + size_t(x)], inside ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    }

    // Re-made with one sample from the resolved picture.
    rvg_target_mark_drawn(c, 0, 0, 16, 16);
    ASSERT_TRUE(rvg_target_remake(c, 16, 16, false, 1));
    EXPECT_NE(c->srv.get(), nullptr);
    EXPECT_EQ(c->msSrv.get(), nullptr);
    EXPECT_EQ(c->samples, 1);
    for (uint32_t p : read(c->texture.get())) ASSERT_EQ(p, 0xFFFF0000u);

    // A 4-sample depth target is sampled through the depth resolve pass's copy.
    NativeTarget* d = rvg_target_create(0x610, true, 1, 0x31, 16, 16, 16, 16, 4);
    ASSERT_NE(d, nullptr);
    gpu_context()->ClearDepthStencilView(d->dsv.get(), D3D11_CLEAR_DEPTH, 0.5f, 0);
    ID3D11ShaderResourceView* depth_view = rvg_target_srv(d);
    EXPECT_EQ(depth_view, d->copySrv.get());
    // Its copy is a single-sampled depth surface that the pass draws into, every pixel at the
    // depth the samples hold.
    D3D11_TEXTURE2D_DESC copy = describe(d->copyTexture.get());
    EXPECT_EQ(copy.SampleDesc.Count, 1u);
    EXPECT_EQ(copy.Format, DXGI_FORMAT_R32G8X24_TYPELESS);
    EXPECT_NE(d->copyDsv.get(), nullptr);
    EXPECT_EQ(d->copyVersion, d->contentsVersion);
    rvg_d3d_flush();
    std::vector<uint8_t> depths = read_bytes(d->copyTexture.get(), 8);
    ASSERT_EQ(depths.size(), 16u * 16u * 8u);
    for (size_t p = 0; p < 16 * 16; ++p) {
        float z = 0.0f;
        std::memcpy(&z, &depths[p * 8], sizeof z);
        ASSERT_EQ(z, 0.5f) << p;
    }
}

TEST_F(Targets, TheMirrorStencilIsTheZBuffersOrATargetsOwn) {
    NativeTarget* a = rvg_target_create(0x700, false, 1, 0, 8, 8, 16, 16, 1);
    NativeTarget* b = rvg_target_create(0x710, false, 1, 0, 8, 8, 16, 16, 1);
    NativeTarget* z = rvg_target_create(0x720, true, 1, 0x31, 8, 8, 16, 16, 1);
    ASSERT_TRUE(a && b && z);
    EXPECT_EQ(rvg_mirror_stencil(z, nullptr, true), nullptr);
    EXPECT_EQ(rvg_mirror_stencil(a, z, true), z->dsv.get());
    EXPECT_EQ(z->mirrorOwner, a);
    a->mirrorInStep = 1;
    // Another colour target without the claim gets the view but not the ownership.
    EXPECT_EQ(rvg_mirror_stencil(b, z, false), z->dsv.get());
    EXPECT_EQ(z->mirrorOwner, a);
    EXPECT_EQ(b->depthPartner, z);
    EXPECT_EQ(a->mirrorInStep, 1);
    // Without a Z buffer: the owner keeps using its partner's; the other makes a stencil of its own.
    EXPECT_EQ(rvg_mirror_stencil(a, nullptr, false), z->dsv.get());
    ID3D11DepthStencilView* own = rvg_mirror_stencil(b, nullptr, false);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own, b->mirrorDsv.get());
    EXPECT_EQ(b->depthPartner, nullptr);
    EXPECT_EQ(describe(b->mirrorTexture.get()).Width, 16u);
    // Taking the Z buffer over marks the old owner's mirror out of step.
    EXPECT_EQ(rvg_mirror_stencil(b, z, true), z->dsv.get());
    EXPECT_EQ(z->mirrorOwner, b);
    EXPECT_EQ(a->mirrorInStep, 0);
    rvg_target_forget_links(z);
    EXPECT_EQ(a->depthPartner, nullptr);
    EXPECT_EQ(b->depthPartner, nullptr);
}

}  // namespace
