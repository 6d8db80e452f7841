// The state-object keys and the rings' arithmetic, against the tables the renderer is built to.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/d3d/rvg_ring_cpu.h"
#include "engine/d3d/rvg_state_keys.h"

namespace {

// --- keys ------------------------------------------------------------------------------------

TEST(StateKeys, DepthKeyPacking) {
    struct Case {
        uint8_t test, function, write, stencil, extra;
        uint32_t key;
    } cases[] = {
        {0, 0, 0, 0, 0, 0x000}, {1, 0, 0, 0, 0, 0x001}, {0, 7, 0, 0, 0, 0x00E}, {0, 0, 1, 0, 0, 0x010},
        {0, 0, 0, 6, 0, 0x0C0}, {0, 0, 0, 0, 1, 0x100}, {1, 3, 1, 2, 1, 0x157}, {0, 0, 0, 0, 3, 0x100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rvg_depth_key(c.test, c.function, c.write, c.stencil, c.extra), c.key) << c.key;
        EXPECT_LT(c.key, 512u);
    }
}

TEST(StateKeys, DepthFunctionCodes) {
    const uint8_t expected[8] = {kRvgCmpNever, kRvgCmpAlways,       kRvgCmpLess,    kRvgCmpLessEqual,
                                 kRvgCmpEqual, kRvgCmpGreaterEqual, kRvgCmpGreater, kRvgCmpNotEqual};
    for (uint8_t code = 0; code < 8; ++code) {
        RvgDepthDesc d = rvg_depth_desc(rvg_depth_key(1, code, 0, 0, 0));
        EXPECT_EQ(d.depth_func, expected[code]) << int(code);
        EXPECT_TRUE(d.depth_enable);
        EXPECT_FALSE(d.depth_write);
    }
    // Write-only: the test is off, so every pixel is written.
    RvgDepthDesc w = rvg_depth_desc(rvg_depth_key(0, 2, 1, 0, 0));
    EXPECT_TRUE(w.depth_enable);
    EXPECT_TRUE(w.depth_write);
    EXPECT_EQ(w.depth_func, kRvgCmpAlways);
    EXPECT_FALSE(rvg_depth_desc(rvg_depth_key(0, 2, 0, 0, 0)).depth_enable);
}

TEST(StateKeys, StencilModes) {
    struct Row {
        bool on;
        uint8_t write_mask, func, depth_fail, pass;
    } rows[7] = {
        {false, 2, kRvgCmpAlways, kRvgStencilKeep, kRvgStencilKeep},
        {true, 3, kRvgCmpAlways, kRvgStencilKeep, kRvgStencilReplace},
        {true, 2, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilKeep},
        {true, 2, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilInvert},
        {true, 2, kRvgCmpAlways, kRvgStencilReplace, kRvgStencilZero},
        {true, 2, kRvgCmpEqual, kRvgStencilInvert, kRvgStencilKeep},
        {true, 3, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilIncr},
    };
    for (uint8_t mode = 0; mode < 7; ++mode) {
        RvgDepthDesc d = rvg_depth_desc(rvg_depth_key(1, 2, 1, mode, 0));
        EXPECT_EQ(d.stencil_enable, rows[mode].on) << int(mode);
        EXPECT_EQ(d.stencil_read_mask, 2) << int(mode);
        EXPECT_EQ(d.stencil_write_mask, rows[mode].write_mask) << int(mode);
        EXPECT_EQ(d.stencil_func, rows[mode].func) << int(mode);
        EXPECT_EQ(d.stencil_depth_fail_op, rows[mode].depth_fail) << int(mode);
        EXPECT_EQ(d.stencil_pass_op, rows[mode].pass) << int(mode);
    }
    // The extra flag makes a key of its own with the same description.
    RvgDepthDesc a = rvg_depth_desc(rvg_depth_key(1, 4, 1, 3, 0));
    RvgDepthDesc b = rvg_depth_desc(rvg_depth_key(1, 4, 1, 3, 1));
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(StateKeys, BlendKeyPacking) {
    struct Case {
        RvgBlendChoice blend;
        uint8_t mask;
        bool dual;
        uint64_t key;
    } cases[] = {
        {{1, 2, 3, 0}, 15, false, 0x1032Fu},
        {{1, 6, 1, 2}, 7, true, 0x100012167ull},
        {{0, 2, 3, 1}, 15, false, 0x8000000Fu},  // factors with blending off do not count
        {{0, 0, 0, 0}, 15, false, 0x8000000Fu},
        {{0, 0, 0, 0}, 0, false, 0x80000000u},
        {{0, 0, 0, 0}, 8, true, 0x180000008ull},
    };
    for (const Case& c : cases) EXPECT_EQ(rvg_blend_key(c.blend, c.mask, c.dual), c.key) << std::hex << c.key;
}

TEST(StateKeys, BlendDescriptions) {
    const uint8_t factors[8] = {kRvgBlendZero,      kRvgBlendOne,          kRvgBlendSrc1Alpha,  kRvgBlendInvSrc1Alpha,
                                kRvgBlendDestAlpha, kRvgBlendInvDestAlpha, kRvgBlendDestColour, kRvgBlendOne};
    for (uint8_t code = 0; code < 8; ++code) {
        RvgBlendDesc d = rvg_blend_desc(rvg_blend_key({1, code, code, 0}, 15, false));
        EXPECT_EQ(d.source, factors[code]) << int(code);
        EXPECT_EQ(d.destination, factors[code]) << int(code);
    }
    EXPECT_EQ(rvg_blend_desc(rvg_blend_key({1, 2, 3, 0}, 15, false)).op, kRvgBlendAdd);
    EXPECT_EQ(rvg_blend_desc(rvg_blend_key({1, 2, 3, 1}, 15, false)).op, kRvgBlendSubtract);
    EXPECT_EQ(rvg_blend_desc(rvg_blend_key({1, 2, 3, 2}, 15, false)).op, kRvgBlendRevSubtract);
    RvgBlendDesc off = rvg_blend_desc(rvg_blend_key({0, 2, 3, 1}, 5, false));
    EXPECT_FALSE(off.enable);
    EXPECT_EQ(off.source, kRvgBlendOne);
    EXPECT_EQ(off.destination, kRvgBlendZero);
    EXPECT_EQ(off.op, kRvgBlendAdd);
    EXPECT_EQ(off.write_mask, 5);
    EXPECT_EQ(off.source_alpha, kRvgBlendOne);
    EXPECT_EQ(off.destination_alpha, kRvgBlendZero);
    EXPECT_EQ(rvg_blend_desc(rvg_blend_key({0, 0, 0, 0}, 15, true)).destination_alpha, kRvgBlendInvSrc1Alpha);
}

TEST(StateKeys, RasterKeys) {
    struct Case {
        int cull, scissor;
        uint32_t key;
        uint8_t mode;
    } cases[] = {
        {0, 0, 0, kRvgCullNone}, {1, 0, 1, kRvgCullBack}, {2, 1, 6, kRvgCullFront}, {3, 1, 7, kRvgCullNone},
    };
    for (const Case& c : cases) {
        uint32_t key = rvg_raster_key(c.cull, c.scissor);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(rvg_raster_desc(key).cull, c.mode);
        EXPECT_EQ(rvg_raster_desc(key).scissor, c.scissor == 1);
    }
}

TEST(StateKeys, SamplerKeys) {
    struct Case {
        int mag, min, u, v;
        uint32_t key;
        uint8_t filter, address_u, address_v;
    } cases[] = {
        {0, 0, 0, 0, 0x00, kRvgFilterPoint, kRvgAddressWrap, kRvgAddressWrap},
        {1, 1, 0, 0, 0x03, kRvgFilterLinear, kRvgAddressWrap, kRvgAddressWrap},
        {0, 1, 1, 0, 0x06, kRvgFilterMinLinear, kRvgAddressClamp, kRvgAddressWrap},
        {1, 0, 0, 1, 0x11, kRvgFilterMagLinear, kRvgAddressWrap, kRvgAddressClamp},
        {1, 1, 1, 1, 0x17, kRvgFilterLinear, kRvgAddressClamp, kRvgAddressClamp},
    };
    for (const Case& c : cases) {
        uint32_t key = rvg_sampler_key(c.mag, c.min, c.u, c.v);
        EXPECT_EQ(key, c.key);
        EXPECT_LT(key, 64u);
        RvgSamplerDesc d = rvg_sampler_desc(key);
        EXPECT_EQ(d.filter, c.filter) << key;
        EXPECT_EQ(d.address_u, c.address_u) << key;
        EXPECT_EQ(d.address_v, c.address_v) << key;
        EXPECT_EQ(d.max_anisotropy, 0u);
    }
}

TEST(StateKeys, AnisotropicSamplerKeys) {
    struct Case {
        int u, v, n;
        uint32_t key;
        uint8_t filter;
        uint32_t max;
    } cases[] = {
        {0, 0, 0, 0x10100, kRvgFilterLinear, 1},       {0, 0, -5, 0x10100, kRvgFilterLinear, 1},
        {1, 0, 1, 0x10104, kRvgFilterLinear, 1},       {0, 1, 2, 0x10210, kRvgFilterAnisotropic, 2},
        {1, 1, 16, 0x11014, kRvgFilterAnisotropic, 16}, {0, 0, 17, 0x11000, kRvgFilterAnisotropic, 16},
    };
    for (const Case& c : cases) {
        uint32_t key = rvg_sampler_aniso_key(c.u, c.v, c.n);
        EXPECT_EQ(key, c.key) << c.n;
        RvgSamplerDesc d = rvg_sampler_desc(key);
        EXPECT_EQ(d.filter, c.filter) << c.n;
        EXPECT_EQ(d.max_anisotropy, c.max) << c.n;
        EXPECT_EQ(d.address_u, c.u ? kRvgAddressClamp : kRvgAddressWrap);
        EXPECT_EQ(d.address_v, c.v ? kRvgAddressClamp : kRvgAddressWrap);
    }
}

// --- records ring ----------------------------------------------------------------------------

// The writers copy with memcpy: the shadow's alignment does not matter here.
using Shadow = std::unique_ptr<uint8_t[]>;
Shadow make_shadow() { return Shadow(new uint8_t[kRvgRingBytes]()); }

int g_waits = 0;
uint32_t g_wait_value = 0;
// The uploader "catches up" at once: what a flush does on a thread without a recording buffer.
void count_wait(const std::atomic<uint32_t>& progress, uint32_t value) {
    g_waits++;
    g_wait_value = value;
    const_cast<std::atomic<uint32_t>&>(progress).store(value);
}

struct Record {
    float f[16];
};
Record record(float tag) {
    Record r{};
    r.f[0] = tag;
    r.f[15] = 10;  // inst3.w
    return r;
}
const float* slot_of(RvgRecordsRing& ring, uint32_t n) {
    return reinterpret_cast<const float*>(ring.shadow + size_t(n % kRvgRecordSlots) * kRvgRecordBytes);
}

class RecordsRing : public testing::Test {
public:
    Shadow shadow = make_shadow();
    RvgRecordsRing ring;
    void SetUp() override {
        ring.shadow = shadow.get();
        g_waits = 0;
    }
};

TEST_F(RecordsRing, CopiesCountUpAndAnIdenticalDrawReusesThem) {
    Record r = record(1);
    EXPECT_EQ(rvg_records_write(ring, &r, 3, count_wait), 0u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(slot_of(ring, i)[15], 10.0f + float(i));
    EXPECT_EQ(rvg_records_write(ring, &r, 2, count_wait), 0u);  // fewer copies: the earlier ones serve
    EXPECT_EQ(ring.written, 3u);
    EXPECT_EQ(rvg_records_write(ring, &r, 4, count_wait), 3u);  // more copies: written again
    Record other = record(2);
    EXPECT_EQ(rvg_records_write(ring, &other, 1, count_wait), 7u);
    EXPECT_EQ(ring.published_written.load(), 8u);
}

TEST_F(RecordsRing, ADrawNeverStraddlesTheEndOfTheRing) {
    ring.written = ring.uploaded_seen = 65534;
    ring.published_uploaded = 65534;
    Record r = record(1);
    EXPECT_EQ(rvg_records_write(ring, &r, 2, count_wait), 65534u);  // fits exactly
    Record s = record(2);
    EXPECT_EQ(rvg_records_write(ring, &s, 2, count_wait), 65536u);
    EXPECT_EQ(slot_of(ring, 0)[0], 2.0f);
    ring.written = 2 * 65536 - 1;
    ring.uploaded_seen = ring.written;
    Record t = record(3);
    EXPECT_EQ(rvg_records_write(ring, &t, 2, count_wait), 2 * 65536u);  // the skipped slot is left alone
}

TEST_F(RecordsRing, TheWriterWaitsWhenAFullRingAhead) {
    Record r = record(1);
    for (uint32_t i = 0; i < 65536; ++i) {
        r.f[0] = float(i);
        rvg_records_write(ring, &r, 1, count_wait);
    }
    EXPECT_EQ(g_waits, 0);
    r.f[0] = -1;
    EXPECT_EQ(rvg_records_write(ring, &r, 1, count_wait), 65536u);
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_wait_value, 1u);  // slot 0 must have been uploaded
}

TEST_F(RecordsRing, UploadsDiscardPerGenerationAndCopyOnlyWhatIsNew) {
    Record r = record(1);
    for (int i = 0; i < 5; ++i) {
        r.f[0] = float(i);
        rvg_records_write(ring, &r, 1, count_wait);
    }
    RvgRecordsUpload first = rvg_records_upload_plan(ring, 2);
    EXPECT_TRUE(first.needed && first.discard);
    EXPECT_EQ(first.from, 0u);
    EXPECT_EQ(first.to, 5u);
    rvg_records_uploaded(ring, first.to);
    EXPECT_FALSE(rvg_records_upload_plan(ring, 4).needed);
    r.f[0] = 9;
    rvg_records_write(ring, &r, 1, count_wait);
    RvgRecordsUpload next = rvg_records_upload_plan(ring, 5);
    EXPECT_TRUE(next.needed);
    EXPECT_FALSE(next.discard);
    EXPECT_EQ(next.from, 5u);
    EXPECT_EQ(next.to, 6u);
    rvg_records_uploaded(ring, next.to);
    // A new generation starts with a discard at its first record.
    ring.written = 65535;
    rvg_records_write(ring, &r, 3, count_wait);
    RvgRecordsUpload gen = rvg_records_upload_plan(ring, 65538);
    EXPECT_TRUE(gen.discard);
    EXPECT_EQ(gen.from, 65536u);
    EXPECT_EQ(gen.to, 65539u);
}

TEST_F(RecordsRing, MergedWritesMarkWhereTheirPartsBegin) {
    Record parts[2] = {record(7), record(8)};
    Record draw = record(1);
    draw.f[15] = 4;
    ring.written = 65535;
    ring.uploaded_seen = 65535;
    uint32_t first = rvg_records_write_merged(ring, parts, 2, &draw, 2, count_wait);
    EXPECT_EQ(first, 65538u);  // parts at 65536 and 65537
    EXPECT_EQ(slot_of(ring, 65536)[0], 7.0f);
    EXPECT_EQ(slot_of(ring, 65538)[8], 0.0f);  // inst2.x: the parts begin at slot 0
    EXPECT_EQ(slot_of(ring, 65539)[15], 5.0f);
    // An identical following draw reuses the copies.
    Record again = draw;
    again.f[8] = 0;
    EXPECT_EQ(rvg_records_write(ring, &again, 2, count_wait), 65538u);
}

// --- light ring ------------------------------------------------------------------------------

struct Block {
    uint8_t b[kRvgLightBytes];
};
Block block(uint32_t tag) {
    Block k{};
    std::memcpy(k.b, &tag, 4);
    return k;
}

int g_pending = 0;
void pending() { g_pending++; }

class LightRing : public testing::Test {
public:
    Shadow shadow = make_shadow();
    RvgLightRing ring;
    void SetUp() override {
        ring.shadow = shadow.get();
        rvg_light_ring_clear_table(ring);
        g_pending = 0;
        g_waits = 0;
    }
};

TEST_F(LightRing, HashOfAKnownBlock) {
    Block k{};
    for (int i = 0; i < 64; ++i) {
        uint32_t w = uint32_t(i) * 0x01010101u;
        std::memcpy(k.b + i * 4, &w, 4);
    }
    EXPECT_EQ(rvg_light_hash(&k), 0xC1DD1F59u);  // worked out independently from the definition
}

TEST_F(LightRing, EqualBlocksAreStoredOnce) {
    Block a = block(1), b = block(2), c = block(3);
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 0);
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 0);  // same as the last
    EXPECT_EQ(rvg_light_store(ring, &b, pending, count_wait), 1);
    EXPECT_EQ(rvg_light_store(ring, &c, pending, count_wait), 2);
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 0);  // through the hash table
    EXPECT_EQ(ring.blocks, 3u);
    EXPECT_EQ(g_pending, 1);  // slot 0 started the ring
}

TEST_F(LightRing, TheTableIsEmptiedWhenTheRingStartsOver) {
    ring.blocks = ring.uploaded_seen = 16384 - 2;
    ring.published_uploaded = ring.blocks;
    Block a = block(1), b = block(2);
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 16382);
    EXPECT_EQ(rvg_light_store(ring, &b, pending, count_wait), 16383);
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 16382);  // still within the ring
    Block c = block(3);
    EXPECT_EQ(rvg_light_store(ring, &c, pending, count_wait), 0);
    EXPECT_EQ(g_pending, 1);
    // The table was emptied at slot 0, so the block of slot 16,382 is stored anew.
    EXPECT_EQ(rvg_light_store(ring, &a, pending, count_wait), 1);
}

TEST_F(LightRing, TheWriterWaitsForTheUploaderAndUploadsStopAtTheRingsEnd) {
    ring.blocks = 16383;
    Block a = block(5);
    rvg_light_store(ring, &a, pending, count_wait);
    EXPECT_EQ(g_waits, 0);  // slot 16,383 was never used
    Block b = block(6);
    EXPECT_EQ(rvg_light_store(ring, &b, pending, count_wait), 0);
    EXPECT_EQ(g_waits, 1);
    EXPECT_EQ(g_wait_value, 1u);  // slot 0's first block must have been uploaded

    struct Run {
        bool discard;
        uint32_t from, to;
    };
    static std::vector<Run> runs;
    runs.clear();
    RvgLightRing up;
    up.uploaded = 16380;
    rvg_light_upload(
        up, 16390,
        [](void*, bool discard, uint32_t from, uint32_t to) {
            runs.push_back({discard, from, to});
            return true;
        },
        nullptr);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].discard);
    EXPECT_EQ(runs[0].from, 16380u);
    EXPECT_EQ(runs[0].to, 16384u);
    EXPECT_TRUE(runs[1].discard);
    EXPECT_EQ(runs[1].to, 16390u);
    EXPECT_EQ(up.published_uploaded.load(), 16390u);
    // A failed map counts the blocks as uploaded.
    rvg_light_upload(up, 16400, [](void*, bool, uint32_t, uint32_t) { return false; }, nullptr);
    EXPECT_EQ(up.published_uploaded.load(), 16400u);
}

// --- constant ring ---------------------------------------------------------------------------

TEST(ConstantRing, TheFirstWriteDiscards) {
    RvgConstantRing ring;
    RvgConstantWrite w = rvg_constant_ring_plan(ring, 1, 464, 0);
    EXPECT_TRUE(w.discard);
    EXPECT_EQ(w.carried, 0u);
    EXPECT_EQ(w.offset, 0u);
    EXPECT_EQ(ring.first[1], 0u);
    EXPECT_EQ(ring.count[1], 32u);  // 512 bytes
    EXPECT_EQ(ring.position, 512u);
    RvgConstantWrite p = rvg_constant_ring_plan(ring, 0, 200, 464);
    EXPECT_FALSE(p.discard);
    EXPECT_EQ(p.offset, 512u);
    EXPECT_EQ(ring.first[0], 32u);
    EXPECT_EQ(ring.count[0], 16u);
}

TEST(ConstantRing, AWrapCarriesTheOtherStagesConstantsToTheStart) {
    RvgConstantRing ring;
    ring.position = kRvgRingBytes - 256;
    RvgConstantWrite w = rvg_constant_ring_plan(ring, 1, 300, 200);
    EXPECT_TRUE(w.discard);
    EXPECT_EQ(w.carried, 200u);
    EXPECT_EQ(ring.first[0], 0u);
    EXPECT_EQ(ring.count[0], 16u);
    EXPECT_EQ(w.offset, 256u);
    EXPECT_EQ(ring.first[1], 16u);
    EXPECT_EQ(ring.count[1], 32u);
    EXPECT_EQ(ring.position, 768u);
    // Exactly filling the ring does not wrap.
    ring.position = kRvgRingBytes - 256;
    EXPECT_FALSE(rvg_constant_ring_plan(ring, 0, 256, 0).discard);
}

// --- streams ---------------------------------------------------------------------------------

TEST(Streams, Placement) {
    struct Case {
        const char* what;
        uint32_t position, capacity, bytes, alignment;
        bool remake, discard;
        uint32_t new_capacity, offset;
    } cases[] = {
        {"aligned to the stride", 100, 0x400000, 480, 48, false, false, 0x400000, 144},
        {"indices on 4 bytes", 6, 0x100000, 8, 4, false, false, 0x100000, 8},
        {"the rest too short starts over", 0x400000 - 100, 0x400000, 480, 48, false, true, 0x400000, 0},
        {"exactly to the end", 0x400000 - 496, 0x400000, 480, 48, false, false, 0x400000, 0x400000 - 496},
        {"first use", 0, 0, 100, 48, true, true, 0x400000, 0},
        {"doubled until it fits", 10, 0x400000, 0x900000, 48, true, true, 0x1000000, 0},
        {"index stream grows from 1 MB", 0, 0, 0x180000, 4, true, true, 0x200000, 0},
    };
    for (const Case& c : cases) {
        uint32_t initial = c.alignment == 4 ? 0x100000 : 0x400000;
        RvgStreamPlan p = rvg_stream_plan(c.position, c.capacity, initial, c.bytes, c.alignment);
        EXPECT_TRUE(p.ok) << c.what;
        EXPECT_EQ(p.remake, c.remake) << c.what;
        EXPECT_EQ(p.discard, c.discard) << c.what;
        EXPECT_EQ(p.capacity, c.new_capacity) << c.what;
        EXPECT_EQ(p.offset, c.offset) << c.what;
    }
    EXPECT_EQ(rvg_stream_plan(100, 0x400000, 0x400000, 480, 48).offset / 48, 3u);
    EXPECT_FALSE(rvg_stream_plan(0, 0x400000, 0x400000, 0x90000000u, 48).ok);
}

}  // namespace
