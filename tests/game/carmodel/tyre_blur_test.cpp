// A made-up car's tyres drawn with the spin blur: the tread drawn into its buffer and blended
// onto itself shifted round the tyre (shifts worked out by hand from the spin step), used as the
// tread texture; the wheel face taken plain or pre-blurred, in the wheel's colour, or turned to
// and fro into its own buffer; and the draws that must not blur.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tyre_frame_fixture.h"
#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/carmodel/race_car_model.h"
#include "game/carmodel/tyre_blur.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/model_set.h"
#include "kernel/game_heap.h"
#include "model_set_builder/model_set_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace {

constexpr uint32_t kTbFrameBytes = 256 * 1024;
constexpr uint32_t kTbScreenBlock = 0x1000;
// The blur buffers' blocks in graphics memory, wherever the allocator placed them.
uint32_t treadBlock() { return uint32_t(tyreTreadBlurAddress()) / 64; }
uint32_t faceBlock() { return uint32_t(tyreWheelFaceBlurAddress()) / 64; }
constexpr uint32_t kTbTreadTexBlock = 0x2000;
// The wheel's three texture sets: 0 another part, 1 the face, 2 the pre-blurred face.
constexpr uint32_t kTbWheelTexBlock[3] = {0x2400, 0x2800, 0x2C00};
constexpr uint16_t kTbClutBase = 0x300;

uint64_t tbTex0(uint32_t block, int widthCode, int heightCode) {
    return uint64_t(block) | 1ull << 14 | uint64_t(widthCode) << 26 | uint64_t(heightCode) << 30 | 1ull << 34;
}

// One texture, with CLUT variations 0 and 1 when asked (variation 1 five blocks on).
std::vector<uint8_t> tbTexSet(uint64_t tex0, bool variations) {
    Tex1Build b;
    b.baseBlock = kTbClutBase;
    b.textures.resize(1);
    b.textures[0].tex0 = tex0;
    if (variations) {
        b.variationTable = true;
        b.variations = {{0u}, {5u << 5}};
    }
    return tex1_build(b, 0);
}

// Wheel face textures of 64 x 64 unless the test asks another width code.
int g_tbFaceWidthCode = 6;
std::vector<uint8_t> tbWheelSet(int n, uint32_t address) {
    Tex1Build b;
    b.baseBlock = kTbClutBase;
    b.textures.resize(1);
    b.textures[0].tex0 = tbTex0(kTbWheelTexBlock[n], g_tbFaceWidthCode, g_tbFaceWidthCode);
    b.variationTable = true;
    b.variations = {{0u}, {5u << 5}};
    return tex1_build(b, address);
}
std::vector<uint8_t> tbWheelTex0(uint32_t a) { return tbWheelSet(0, a); }
std::vector<uint8_t> tbWheelTex1(uint32_t a) { return tbWheelSet(1, a); }
std::vector<uint8_t> tbWheelTex2(uint32_t a) { return tbWheelSet(2, a); }

// What a draw recorded, in order: buffers drawn into, primitives and model draws, each with the
// registers in force.
struct TbDraw {
    uint8_t kind;
    RvgTargetPayload target{};
    uint32_t prim = 0;
    std::vector<RvgPrimVertex> vertices;
    uint32_t model = 0;
    uint64_t tex0 = 0, clamp = 0, alpha = 0;
};

class TyreBlurTest : public TyreFrameTest {
public:
    void SetUp() override {
        setUpFrame(kTbFrameBytes);
        if (HasFatalFailure()) return;
        setModelSetCallback(nullptr);
        g_tbFaceWidthCode = 6;
    }
    void TearDown() override {
        setModelSetCallback(nullptr);
        tearDownFrame();
    }

    // Bytes placed in the game's memory.
    uint8_t* inGameMemory(const std::vector<uint8_t>& bytes) {
        auto* p = static_cast<uint8_t*>(gameHeapMemalign(64, uint32_t(bytes.size())));
        if (p) std::memcpy(p, bytes.data(), bytes.size());
        return p;
    }

    // A car whose tyres have a blurrable tread of repeat count 4 (a 64 x 32 texture).
    void loadCar(RaceCarModel& car) {
        carmodelbuild::Spec s;
        std::vector<uint8_t> file = carmodelbuild::build(s);
        ASSERT_TRUE(car.load(file.data(), uint32_t(file.size()), "cars/day/blur"));
        const float sizes[2][3] = {{0.2f, 0.3f, 0.1f}, {0.25f, 0.33f, 0.12f}};
        car.setUpTyres(sizes);
        ASSERT_TRUE(car.tyre(0).levels[0].built);
        std::vector<uint8_t> tread = tbTexSet(tbTex0(kTbTreadTexBlock, 6, 5), false);
        uint8_t* set = inGameMemory(tread);
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(texture_set_relocate(set, uint32_t(tread.size())));
        for (int i = 0; i < 4; ++i) {
            RaceTireModel& t = car.tyre(i);
            t.tyre.textures = set;
            t.tyre.repeat = 4;
            t.tyre.flags = 1;
        }
    }

    // A wheel model set whose one model draws one part that takes the library's texture table,
    // with texture sets 0 and 1 and, when asked, 2 (the pre-blurred face).
    void* wheelSet(bool preBlurred) {
        modelsetbuild::Spec s;
        s.streams = {{4, 0, 0}};
        s.packets = {modelsetbuild::Packet{{511}}};
        s.textureSets = {tbWheelTex0, tbWheelTex1};
        if (preBlurred) s.textureSets.push_back(tbWheelTex2);
        constexpr uint32_t kFileAddress = 0x00500000;
        std::vector<uint8_t> bytes = modelsetbuild::build(s, kFileAddress);
        uint8_t* set = inGameMemory(bytes);
        if (!set || !relocateModelSet(set, uint32_t(bytes.size()))) return nullptr;
        return set;
    }

    // The game-memory reference of the wheel's one packet.
    static uint32_t wheelPacket(void* set) {
        uint32_t table, packet = 0;
        std::memcpy(&table, static_cast<uint8_t*>(set) + 36, 4);
        if (const uint8_t* t = rvg_game_ptr(table, 4)) std::memcpy(&packet, t, 4);
        return packet;
    }

    void mark() { from_ = list_->count(); }
    // The draws since mark(), with the registers in force at each.
    std::vector<TbDraw> draws() const {
        std::vector<TbDraw> out;
        uint64_t ctx[GS_CONTEXT_COUNT];
        std::memcpy(ctx, rvgContext.context, sizeof ctx);
        // Registers set before mark() are the shadow's values at the last flush: start from the
        // first regs command's, refreshed by every later one.
        bool seen = false;
        for (uint32_t i = 0; i < list_->count(); ++i) {
            RvgCommand c = rvg_list_command(*list_, i);
            if (c.kind == RVG_REGS) {
                const RvgRegsPayload& r = regs(c);
                for (int k = 0; k < GS_CONTEXT_COUNT; ++k)
                    if (!seen || (r.context_mask & (1u << k))) ctx[k] = r.context[k];
                seen = true;
            }
            if (i < from_) continue;
            TbDraw d;
            d.kind = c.kind;
            d.tex0 = ctx[GS_TEX0];
            d.clamp = ctx[GS_CLAMP];
            d.alpha = ctx[GS_ALPHA];
            if (c.kind == RVG_TARGET) {
                std::memcpy(&d.target, c.payload, sizeof d.target);
            } else if (c.kind == RVG_PRIM) {
                d.prim = primOf(c);
                d.vertices = verticesOf(c);
            } else if (c.kind == RVG_MODEL) {
                d.model = reinterpret_cast<const RvgModelPayload*>(c.payload)->part.model;
            } else {
                continue;
            }
            out.push_back(d);
        }
        return out;
    }
    static uint32_t surfaceOf(RaceCarModel& car, int wheel, int level) {
        const RaceTireModel& t = car.tyre(wheel);
        const int64_t at = t.levels[level].packets.surface;
        return at < 0 ? 0 : rvg_game_ref(t.packetSpace() + at);
    }
    // A view that shows wheel 0 (x along its axle) from its outer side.
    static void viewFrom(float x) {
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, 224, -224, 1, 100000, 320);
        rvgMatrixMode(0);
        rvgLoadIdentity();
        rvgTranslate(x, 0, -5);
    }

    uint32_t from_ = 0;
};

uint32_t tbBlock(uint64_t tex0) { return uint32_t(tex0 & 0x3FFF); }

}  // namespace

namespace {

TEST(TyreBlurShifts, HalvedStepsRoundTheTreadInSixteenthsOfAPixel) {
    GameFpMode fp;
    struct Case {
        uint32_t repeat;
        float step;
        bool odd;
        int mode;
        std::vector<int32_t> shifts;
    };
    // h = repeat x 325.9493 x step / 2, then halved before each pass, truncated and masked.
    const Case cases[] = {
        {4, 0.1f, false, 16, {32, 16, 8}},              // h 65.19: 32.59, 16.30, 8.15
        {4, 0.1f, true, 16, {2016, 2032, 2040}},        // the same, negated: -32, -16, -8
        {7, 2.0f, false, 16, {1140, 570, 285}},         // h 2281.6
        {7, 2.0f, true, 16, {908, 1478, 1763}},         // -1140, -570, -285 within 0x800
        {10, 3.0f, false, 16, {396, 1222, 611}},        // h 4889.2: 2444 wraps to 396
        {4, 0.1f, false, 4, {32}},                      // l = 2 only
        {4, 0.1f, false, 2, {}},
        {4, 0.1f, false, 0, {}},
        {4, 0.1f, false, -1, {}},
        {4, 0.0f, false, 16, {}},
    };
    for (const Case& c : cases) {
        int32_t shifts[8] = {};
        const int n = tyreTreadBlurShifts(c.repeat, c.step, c.odd, c.mode, shifts, 8);
        EXPECT_EQ(std::vector<int32_t>(shifts, shifts + n), c.shifts) << c.repeat << " " << c.step << " " << c.mode;
    }
    // A blur mode near the int range still ends.
    EXPECT_LE(tyreTreadBlurShifts(4, 0.1f, false, 0x7FFFFFFF, nullptr, 0), 31);
}

TEST(TyreBlurTurns, TheFaceTurnsBothWaysByHalfTheStepThenHalvedEachPass) {
    float turns[16];
    ASSERT_EQ(tyreWheelFaceTurns(16, 0.2f, turns, 16), 8);
    const float want[8] = {0.1f, -0.1f, 0.05f, -0.05f, 0.025f, -0.025f, 0.0125f, -0.0125f};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(turns[i], want[i]) << i;
    EXPECT_EQ(tyreWheelFaceTurns(0, 0.2f, turns, 16), 0);
    EXPECT_EQ(tyreWheelFaceTurns(-1, 0.2f, turns, 16), 0);
    EXPECT_EQ(tyreWheelFaceTurns(16, 0.0f, turns, 16), 0);
}

TEST_F(TyreBlurTest, TheTreadBlursIntoItsBufferWhichThenTexturesTheTread) {
    struct Case {
        const char* name;
        int wheel, request;
        float viewX;  // the eye's side of wheel 0 (levels above 0 test the view)
        uint32_t flags;
        int mode;
        float step;
        std::vector<int32_t> shifts;  // none: no blur
    };
    const Case cases[] = {
        {"level 0", 0, 0, 2, 1, 16, 0.1f, {32, 16, 8}},
        {"level 1", 0, 1, 2, 1, 16, 0.1f, {32, 16, 8}},
        {"odd wheel", 1, 0, 2, 1, 16, 0.1f, {2016, 2032, 2040}},
        {"level 2", 0, 2, 2, 1, 16, 0.1f, {}},
        {"flag bit 0 clear", 0, 0, 2, 0, 16, 0.1f, {}},
        {"blur index 0", 0, 0, 2, 1, 0, 0.1f, {}},
        {"blur index 2", 0, 0, 2, 1, -1, 0.1f, {}},
        {"no step", 0, 0, 2, 1, 16, 0.0f, {}},
        {"outer face hidden", 0, 1, -2, 1, 16, 0.1f, {}},
        {"outer face hidden, flat-sided", 0, 1, -2, 3, 16, 0.1f, {32, 16, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceCarModel car;
        loadCar(car);
        car.tyre(c.wheel).tyre.flags = c.flags;
        viewFrom(c.viewX);
        mark();
        car.tyre(c.wheel).draw(c.request, 0, 0, 0, 0, c.mode, c.step);
        rvgLoadIdentity();
        const std::vector<TbDraw> d = draws();
        const int level = c.request;
        const uint32_t surface = surfaceOf(car, c.wheel, level);
        size_t at = 0;
        while (at < d.size() && !(d[at].kind == RVG_TARGET && d[at].target.block == treadBlock())) ++at;
        if (c.shifts.empty()) {
            EXPECT_EQ(at, d.size()) << "no tread buffer";
            bool drewSurface = false;
            for (const TbDraw& x : d)
                if (x.kind == RVG_MODEL && x.model == surface) {
                    drewSurface = true;
                    EXPECT_EQ(tbBlock(x.tex0), kTbTreadTexBlock);
                }
            EXPECT_TRUE(drewSurface);
            continue;
        }
        ASSERT_LT(at, d.size());
        EXPECT_EQ(d[at].target.width, 128);
        EXPECT_EQ(d[at].target.height, 64);
        EXPECT_EQ(d[at].target.psm, 0u);
        std::vector<TbDraw> prims;
        size_t i = at + 1;
        for (; i < d.size() && d[i].kind != RVG_TARGET; ++i)
            if (d[i].kind == RVG_PRIM) prims.push_back(d[i]);
        ASSERT_EQ(prims.size(), c.shifts.size() + 1);
        // The tread texture drawn whole over the buffer, without blending.
        EXPECT_EQ(tbBlock(prims[0].tex0), kTbTreadTexBlock);
        EXPECT_EQ(prims[0].prim & 0x40u, 0u);
        ASSERT_EQ(prims[0].vertices.size(), 2u);
        EXPECT_EQ(prims[0].vertices[1].u - prims[0].vertices[0].u, 64 * 16);
        EXPECT_EQ(prims[0].vertices[1].v - prims[0].vertices[0].v, 32 * 16);
        for (size_t p = 0; p < c.shifts.size(); ++p) {
            const TbDraw& x = prims[p + 1];
            SCOPED_TRACE(p);
            EXPECT_EQ(tbBlock(x.tex0), treadBlock());
            EXPECT_EQ(x.alpha, 100u | 64ull << 32);  // blend 100 at one half
            EXPECT_NE(x.prim & 0x40u, 0u);
            ASSERT_EQ(x.vertices.size(), 2u);
            EXPECT_EQ(x.vertices[0].u, c.shifts[p] + 8);  // u in sixteenths, half a texel in
            EXPECT_EQ(x.vertices[1].u, c.shifts[p] + 128 * 16 + 8);
            EXPECT_EQ(x.vertices[1].x - x.vertices[0].x, 128 * 16);
        }
        // Back to the screen, where the tread draws from the buffer, repeating round the tyre.
        ASSERT_LT(i, d.size());
        EXPECT_EQ(d[i].target.block, kTbScreenBlock);
        EXPECT_EQ(d[i].target.width, 640);
        bool drewSurface = false;
        for (; i < d.size(); ++i)
            if (d[i].kind == RVG_MODEL && d[i].model == surface) {
                drewSurface = true;
                EXPECT_EQ(tbBlock(d[i].tex0), treadBlock());
                EXPECT_EQ(field(d[i].tex0, 26, 4), 7u);
                EXPECT_EQ(field(d[i].tex0, 30, 4), 6u);
                EXPECT_EQ(field(d[i].clamp, 0, 2), 0u);  // u repeats
            }
        EXPECT_TRUE(drewSurface);
    }
}

TEST_F(TyreBlurTest, TheWheelFaceIsPlainOrPreBlurredInTheWheelsColour) {
    constexpr float kDegree = 0.01745329252f;
    struct Case {
        const char* name;
        bool preBlurred;
        int mode;
        float step;
        uint32_t wheelFlags;
        uint32_t colour;
        int wheel;
        uint32_t block;      // the face texture drawn
        uint32_t clutBlock;  // its CLUT
    };
    const uint32_t plain = kTbWheelTexBlock[1], blurred = kTbWheelTexBlock[2];
    const uint32_t clut0 = kTbClutBase, clut1 = kTbClutBase + 5;
    const Case cases[] = {
        {"2 degrees", true, -1, 2 * kDegree, 0, 0, 0, plain, clut0},
        {"4 degrees", true, -1, 4 * kDegree, 0, 0, 0, blurred, clut0},
        {"4 degrees backwards", true, -1, -4 * kDegree, 0, 0, 0, blurred, clut0},
        {"4 degrees, none pre-blurred", false, -1, 4 * kDegree, 0, 0, 0, plain, clut0},
        {"no blur", true, 0, 4 * kDegree, 0, 0, 0, plain, clut0},
        {"the car's colour", true, -1, 4 * kDegree, 0, 1, 0, blurred, clut1},
        {"the side's colour", true, -1, 4 * kDegree, 2, 0, 1, blurred, clut1},
        {"the side's colour, even", true, -1, 4 * kDegree, 2, 1, 0, blurred, clut0},
        {"a model a wheel, in the car's colour", true, -1, 4 * kDegree, 1, 1, 0, blurred, clut1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RaceCarModel car;
        loadCar(car);
        void* set = wheelSet(c.preBlurred);
        ASSERT_NE(set, nullptr);
        RaceTireModel& t = car.tyre(c.wheel);
        t.wheel.modelSet = set;
        t.wheel.present = true;
        t.wheel.flags = c.wheelFlags;
        t.colour = c.colour;
        mark();
        t.draw(0, 0, 0, 0, 0, c.mode, c.step);
        const std::vector<TbDraw> d = draws();
        int faces = 0;
        for (const TbDraw& x : d) {
            EXPECT_FALSE(x.kind == RVG_TARGET && x.target.block == faceBlock());
            if (x.kind == RVG_MODEL && x.model == wheelPacket(set)) {
                ++faces;
                EXPECT_EQ(tbBlock(x.tex0), c.block);
                EXPECT_EQ(field(x.tex0, 37, 14), c.clutBlock);
            }
        }
        EXPECT_EQ(faces, 1);
    }
}

TEST_F(TyreBlurTest, ASpinningFaceIsTurnedToAndFroIntoItsBuffer) {
    struct Case {
        int widthCode;  // of the face texture
        int w;          // the buffer's width
    };
    const Case cases[] = {{6, 64}, {5, 32}, {7, 64}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widthCode);
        g_tbFaceWidthCode = c.widthCode;
        RaceCarModel car;
        loadCar(car);
        void* set = wheelSet(true);
        ASSERT_NE(set, nullptr);
        RaceTireModel& t = car.tyre(0);
        t.wheel.modelSet = set;
        t.wheel.present = true;
        mark();
        t.draw(0, 0, 0, 0, 0, 16, 0.2f);
        const std::vector<TbDraw> d = draws();
        size_t at = 0;
        while (at < d.size() && !(d[at].kind == RVG_TARGET && d[at].target.block == faceBlock())) ++at;
        ASSERT_LT(at, d.size());
        EXPECT_EQ(d[at].target.width, c.w);
        EXPECT_EQ(d[at].target.height, 3 * c.w);
        std::vector<TbDraw> fans;
        size_t i = at + 1;
        for (; i < d.size() && d[i].kind != RVG_TARGET; ++i)
            if (d[i].kind == RVG_PRIM && d[i].vertices.size() == 4) fans.push_back(d[i]);
        // Turned by +-0.1, +-0.05, +-0.025, +-0.0125 about the middle square's centre; the
        // first draw alone is not blended.
        const float want[8] = {0.1f, -0.1f, 0.05f, -0.05f, 0.025f, -0.025f, 0.0125f, -0.0125f};
        ASSERT_EQ(fans.size(), 8u);
        const float half = float(c.w) / 2, cx = half, cy = 1.5f * float(c.w);
        const float ox = float(0x8000 - (c.w / 2) * 16), oy = float(0x8000 - (3 * c.w / 2) * 16);
        const float corner[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        const int tw = 1 << c.widthCode;
        for (size_t f = 0; f < fans.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(tbBlock(fans[f].tex0), kTbWheelTexBlock[1]);
            EXPECT_EQ(fans[f].prim & 0x40u, f == 0 ? 0u : 0x40u);
            if (f > 0) {
                EXPECT_EQ(fans[f].alpha, 100u | 64ull << 32);
            }
            const double a = want[f];
            for (int k = 0; k < 4; ++k) {
                const double x = cx + corner[k][0] * std::cos(a) - corner[k][1] * std::sin(a);
                const double y = cy + corner[k][0] * std::sin(a) + corner[k][1] * std::cos(a);
                EXPECT_NEAR(fans[f].vertices[k].x, ox + x * 16, 1.5) << k;
                EXPECT_NEAR(fans[f].vertices[k].y, oy + y * 16, 1.5) << k;
            }
            EXPECT_EQ(fans[f].vertices[2].u, tw * 16 + 8);
        }
        // The wheel draws its face from the buffer's middle square: v wraps over w rows from row w.
        int faces = 0;
        for (; i < d.size(); ++i)
            if (d[i].kind == RVG_MODEL && d[i].model == wheelPacket(set)) {
                ++faces;
                EXPECT_EQ(tbBlock(d[i].tex0), faceBlock());
                const int code = c.w == 64 ? 6 : 5;
                EXPECT_EQ(field(d[i].tex0, 26, 4), uint64_t(code));
                EXPECT_EQ(field(d[i].tex0, 30, 4), uint64_t(code));
                EXPECT_EQ(field(d[i].clamp, 2, 2), 3u);
                EXPECT_EQ(field(d[i].clamp, 24, 10), uint64_t(c.w - 1));
                EXPECT_EQ(field(d[i].clamp, 34, 10), uint64_t(c.w));
            }
        EXPECT_EQ(faces, 1);
    }
}

// Each wheel's spin 5.729578 degrees (0.1 radian) behind where it is now, at any fraction.
float tbSpinBehind(void*, int, float) { return 30.0f - 5.729578f; }

TEST_F(TyreBlurTest, TheCarsBlurredTyresStepByTheSpinSinceTheirLastPlaceInRadians) {
    RaceCarModel car;
    loadCar(car);
    CarWheelsDraw wheels;
    wheels.halfWheelbase = 1.3f;
    for (auto& w : wheels.wheel) w.spin = 30.0f;
    wheels.spinAt = tbSpinBehind;
    wheels.k1 = 1.0f;
    // The first draw knows no earlier place on the screen: no step, no blur.
    mark();
    car.drawTyresBlurred(wheels, 1, 1.0f, 0);
    for (const TbDraw& x : draws()) EXPECT_FALSE(x.kind == RVG_TARGET && x.target.block == treadBlock());
    mark();
    car.drawTyresBlurred(wheels, 1, 1.0f, 0);
    // A step of -0.1 radian: h = 4 x 325.9493 x -0.1 / 2 = -65.19 for the even wheels, +65.19
    // for the odd ones.
    const std::vector<int32_t> even = {2016, 2032, 2040}, odd = {32, 16, 8};
    std::vector<std::vector<int32_t>> shifts;
    bool inTread = false;
    for (const TbDraw& x : draws()) {
        if (x.kind == RVG_TARGET) {
            inTread = x.target.block == treadBlock();
            if (inTread) shifts.emplace_back();
        } else if (inTread && x.kind == RVG_PRIM && tbBlock(x.tex0) == treadBlock()) {
            shifts.back().push_back(int32_t(x.vertices[0].u) - 8);
        }
    }
    EXPECT_EQ(shifts, (std::vector<std::vector<int32_t>>{even, odd, even, odd}));
}

TEST_F(TyreBlurTest, TheBlursLeaveTheDrawStateAsTheyFoundIt) {
    RaceCarModel car;
    loadCar(car);
    void* set = wheelSet(true);
    ASSERT_NE(set, nullptr);
    rvgBlendFunc(68, 0.25f);
    rvgColor(0x80402010u);
    rvgColorMask(1, 0, 1, 0);
    rvgEnable(5);
    const RvgContext before = rvgContext;
    RvgTexRecord out;
    ASSERT_TRUE(tyreTreadBlur(car.tyre(0).tyre.textures, 4, 0.1f, false, 16, &out));
    ASSERT_TRUE(tyreWheelFace(set, 0, 16, 0.2f, &out));
    for (int k : {GS_FRAME, GS_ZBUF, GS_ALPHA, GS_TEST, GS_TEX0, GS_TEX1, GS_CLAMP, GS_SCISSOR, GS_XYOFFSET})
        EXPECT_EQ(rvgContext.context[k], before.context[k]) << k;
    EXPECT_EQ(rvgContext.primAttributes, before.primAttributes);
    EXPECT_EQ(rvgContext.colour, before.colour);
    EXPECT_EQ(rvgContext.clearColour, before.clearColour);
    EXPECT_EQ(rvgContext.drawBuffer.block, kTbScreenBlock);
    EXPECT_EQ(std::memcmp(rvgContext.viewport, before.viewport, sizeof before.viewport), 0);
    EXPECT_EQ(rvgContext.attribTop, before.attribTop);
}

}  // namespace
