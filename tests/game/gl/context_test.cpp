// The register shadow and its flush, capabilities, setters, the current colour and the
// attribute stack.
#include "gl_fixture.h"
#include "support/log_capture.h"

namespace {

// Takes TEST from a recorded command, not from the live shadow, so it shows what the renderer was
// sent.
uint64_t testOf(const RvgRegsPayload& r) { return r.context[GS_TEST]; }

// The draw stream allows the first context's word only: the second context is never drawn in.
TEST_F(GlTest, FirstFlushOfAFrameSendsEveryRegister) {
    CommandList& list = begin();
    rvgFlushState();
    auto regs = ofKind(list, RVG_REGS);
    ASSERT_EQ(regs.size(), 1u);
    // Thirteen context registers and ten general ones, one mask bit for each, all set.
    EXPECT_EQ(GlTest::regs(regs[0]).context_mask, 0x1FFFu);
    EXPECT_EQ(GlTest::regs(regs[0]).general_mask, 0x3FFu);
    EXPECT_EQ(GlTest::regs(regs[0]).general[GS_COLCLAMP], 1u);
    EXPECT_EQ(GlTest::regs(regs[0]).general[GS_PRMODECONT], 1u);
    rvgFlushState();  // nothing dirty: nothing recorded
    EXPECT_EQ(ofKind(list, RVG_REGS).size(), 1u);
}

TEST_F(GlTest, TwoSettersOfOneRegisterGiveOneRegsCommandWithTheLastValue) {
    CommandList& list = begin();
    rvgFlushState();
    // The first pair of values must not show up anywhere: setters change the shadow and mark it
    // dirty, and only the flush records.
    rvgAlphaFunci(6, 10);
    rvgAlphaFunci(4, 20);
    rvgFlushState();
    auto regs = ofKind(list, RVG_REGS);
    ASSERT_EQ(regs.size(), 2u);
    // 0x40 is the bit of TEST alone, so a flush after the first sends just what changed.
    EXPECT_EQ(GlTest::regs(regs[1]).context_mask, 0x40u);
    EXPECT_EQ(GlTest::regs(regs[1]).general_mask, 0u);
    // The mask 0xFFE covers the alpha function in bits 1 to 3 and the reference in bits 4 to 11: 4
    // << 1 is 8, 20 << 4 is 320, together 328.
    EXPECT_EQ(testOf(GlTest::regs(regs[1])) & 0xFFE, (4u << 1) | (20u << 4));
}

TEST_F(GlTest, StateSetBetweenFramesReachesTheNextFrameWhole) {
    rvgAlphaFunci(6, 10);
    // Only the dirty bits go; the value stays in the shadow. The next frame sends every register,
    // which is how the reference 10 still arrives below.
    rvgFlushState();  // no frame: the dirty bits are dropped
    EXPECT_EQ(rvgContext.dirty.context, 0u);
    CommandList& list = begin();
    rvgFlushState();
    auto regs = ofKind(list, RVG_REGS);
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(GlTest::regs(regs[0]).context_mask, 0x1FFFu);
    EXPECT_EQ((testOf(GlTest::regs(regs[0])) >> 4) & 0xFF, 10u);
}

TEST_F(GlTest, TheUploadStreamFlushesNothingUnlessAllowed) {
    CommandList& list = begin();
    rvgFlushState();
    // On stream 1 the flush records nothing, yet the change stays pending: the same flush after
    // the return to stream 0 raises the count from 1 to 2.
    rvgSelectStream(1);
    rvgAlphaFunci(6, 10);
    rvgFlushState();
    EXPECT_EQ(ofKind(list, RVG_REGS).size(), 1u);
    rvgSelectStream(0);
    rvgFlushState();
    EXPECT_EQ(ofKind(list, RVG_REGS).size(), 2u);
}

TEST_F(GlTest, DepthFunctionWaitsForTheDepthTest) {
    rvgDisable(5);
    rvgDepthFunc(3);
    // With the depth test off, TEST holds comparison 1, which passes always, and bit 32 of ZBUF
    // blocks depth writes. Function 3 is only remembered until the test is enabled.
    EXPECT_EQ((rvgContext.context[GS_TEST] >> 17) & 3, 1u);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 32) & 1, 1u);
    rvgEnable(5);
    // Three bits are read together: the test's enable bit and the comparison above it, here 2 for
    // the function 3 set earlier, so the value is 5.
    EXPECT_EQ((rvgContext.context[GS_TEST] >> 16) & 7, 1u | (2u << 1));
    // The mask argument is the reverse of the register bit: 0 forbids writes and sets the bit, 1
    // allows them and clears it.
    rvgDepthMask(0);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 32) & 1, 1u);
    rvgDepthMask(1);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 32) & 1, 0u);
    rvgDepthFunc(7);  // outside the table: kept
    EXPECT_EQ((rvgContext.context[GS_TEST] >> 17) & 3, 2u);
}

TEST_F(GlTest, ColoursAndTheirConsoleForm) {
    rvgColor(0xFFFFFFFF);
    // White's 0xFF becomes 0x80 in each colour channel, the console's full strength for a
    // modulated texture, while alpha is passed on unchanged.
    EXPECT_EQ(rvgContext.consoleColour, 0xFF808080u);
    rvgColor3f(1, 1, 1);
    // The call without an alpha takes 0x80, which is opaque on the console's scale.
    EXPECT_EQ(rvgContext.colour, 0x80FFFFFFu);
    EXPECT_EQ(rvgContext.consoleColour, 0x80808080u);
    // The last argument scales red, green and blue, while alpha is scaled by 128: 0.5 gives 0x80,
    // -1 is held at 0, 2 at 0xFF, and 0.25 * 128 is 0x20. Red is in the lowest byte.
    EXPECT_EQ(rvgPackColor(0.5f, -1.0f, 2.0f, 0.25f, 255.0f), 0x20FF0080u);
}

TEST_F(GlTest, AlphaTestReference) {
    const struct {
        int func;
        float ref;
        // The reference is scaled by 128 and held to 0..255: 0.5 gives 64, 3.0 would be 384 and
        // gives 255, -1 gives 0. Function 9 lies outside the table and comes out as 1.
        uint64_t atst, aref;
    } cases[] = {{6, 0.5f, 6, 64}, {6, 3.0f, 6, 255}, {9, -1.0f, 1, 0}};
    for (const auto& c : cases) {
        rvgAlphaFunc(c.func, c.ref);
        EXPECT_EQ((rvgContext.context[GS_TEST] >> 1) & 7, c.atst) << c.ref;
        EXPECT_EQ((rvgContext.context[GS_TEST] >> 4) & 0xFF, c.aref) << c.ref;
    }
}

// One number stands for the whole choice of culling. A mirrored scale turns the winding round, so
// it lands on the same mode, 840, as culling the other face without mirroring. Mode 0, from face 3
// with culling on, is the one for which the drawing calls record nothing.
TEST_F(GlTest, DrawModeFollowsCullingAndMirroring) {
    EXPECT_EQ(rvgContext.drawMode, 830);
    rvgEnable(15);
    EXPECT_EQ(rvgContext.drawMode, 850);
    rvgWorldScale(1, -1, 1, 1);
    EXPECT_EQ(rvgContext.drawMode, 840);
    rvgWorldScale(0, 1, 1, 1);
    rvgCullFace(1);
    EXPECT_EQ(rvgContext.drawMode, 840);
    rvgDisable(17);
    EXPECT_EQ(rvgContext.drawMode, 810);
    rvgCullFace(3);
    EXPECT_EQ(rvgContext.drawMode, 0);
    rvgDisable(15);
    EXPECT_EQ(rvgContext.drawMode, 800);
}

TEST_F(GlTest, ScissorCountsHalfLinesWhileFieldDrawing) {
    rvgFieldMode(1);
    rvgScissor(0, 0, 640, 448);
    uint64_t s = rvgContext.context[GS_SCISSOR];
    EXPECT_EQ(s & 0x7FF, 0u);
    EXPECT_EQ((s >> 16) & 0x7FF, 639u);
    EXPECT_EQ((s >> 48) & 0x7FF, 223u);
    rvgScissorShiftTop(0.5f);
    EXPECT_EQ((rvgContext.context[GS_SCISSOR] >> 32) & 0x7FF, 112u);
}

// The reported number is a mode, not the register's value: 2 is reported as 3 and 3 as 4. Setting
// a reported mode gives the same register value again, so a caller can save and restore it.
TEST_F(GlTest, ScanMaskModes) {
    const struct {
        int mode;
        uint64_t value;
        int reported;
    } cases[] = {{1, 2, 3}, {2, 3, 4}, {0, 0, 0}, {4, 3, 4}, {7, 3, 4}, {3, 2, 3}};
    for (const auto& c : cases) {
        // Cleared for each case, so the equality below proves that the setter marks this one
        // register, even when its value has not changed (modes 4 and 7 both write 3).
        rvgContext.dirty.general = 0;
        rvgScanMask(c.mode);
        EXPECT_EQ(rvgContext.general[GS_SCANMSK], c.value) << c.mode;
        EXPECT_EQ(rvgGetScanMask(), c.reported) << c.mode;
        EXPECT_EQ(rvgContext.dirty.general, 1u << GS_SCANMSK) << c.mode;
    }
}

// The format is passed as a character whose low four bits go into ZBUF: '1' is 0x31 and gives 1,
// ':' is 0x3A and gives 0xA. The depth limit follows from the format, and screenDepth carries it
// under a top byte of 0xFF.
TEST_F(GlTest, DepthBufferFormatsSetTheNearestDepth) {
    rvgDepthBuffer(0x40000, '1');
    EXPECT_EQ(rvgContext.depthMaximum, 16776191.0f);
    EXPECT_EQ(rvgContext.screenDepth, 0xFF000000u | 16776191u);
    // The register counts in pages of 2048 words, so 0x40000 becomes 0x80.
    EXPECT_EQ(rvgContext.context[GS_ZBUF] & 0x1FF, 0x40000u >> 11);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 24) & 0xF, 1u);
    rvgDepthBuffer(0, ':');
    EXPECT_EQ(rvgContext.screenDepth, 0xFF000000u | 65531u);
    EXPECT_EQ((rvgContext.context[GS_ZBUF] >> 24) & 0xF, 0xAu);
    rvgDepthBuffer(0, '0');
    EXPECT_EQ(rvgContext.screenDepth, 0xFFFFFFFFu);
}

TEST_F(GlTest, FogColourAndColourMask) {
    EXPECT_EQ(rvgFogColor(0x11223344), 0u);
    EXPECT_EQ(rvgGetFogColor(), 0x223344u);
    rvgFogColor3f(1.0f, 0.5f, -2.0f);
    // Half strength is cut down to 0x7F here, whereas rvgPackColor gives 0x80 for the same 0.5.
    // Negative blue is held at 0.
    EXPECT_EQ(rvgGetFogColor(), 0x00007FFFu);
    rvgColorMask(1, 0, 0x100, 1);
    // A set bit in the upper half of FRAME blocks writing, hence the inverted mask. Red and alpha
    // stay open; 0x100 counts as off because its low byte is 0.
    EXPECT_EQ(rvgContext.context[GS_FRAME] >> 32, ~0xFF0000FFu);
}

TEST_F(GlTest, PushedAttributesComeBack) {
    rvgDrawBuffer(0x2000 * 64, 0, 640, 448);
    rvgBlendBuffer(0x3000 * 64, 0, 320, 224);
    rvgDepthBuffer(0x40000, '2');
    rvgEnable(5);
    rvgViewport(10, 20, 300, 200);
    ASSERT_TRUE(rvgPushAttrib(0x887));
    RvgBuffer draw = rvgContext.drawBuffer, blend = rvgContext.blendBuffer;
    uint64_t zbuf = rvgContext.context[GS_ZBUF];
    // Everything that was pushed is now given other values, so a part the pop missed would show.
    rvgDrawBuffer(0, 0, 256, 256);
    rvgBlendBuffer(0, 0, 64, 64);
    rvgDepthBuffer(0, '0');
    rvgDisable(5);
    rvgViewport(0, 0, 5, 5);
    // Cleared so that the bits checked below come from the pop alone; restored registers must be
    // dirty or the next flush would not send them.
    rvgContext.dirty = {0, 0};
    ASSERT_TRUE(rvgPopAttrib());
    EXPECT_EQ(std::memcmp(&rvgContext.drawBuffer, &draw, sizeof draw), 0);
    EXPECT_EQ(std::memcmp(&rvgContext.blendBuffer, &blend, sizeof blend), 0);
    EXPECT_EQ(rvgContext.context[GS_ZBUF], zbuf);
    // The limit belonging to format '2', not the one left by '0': values derived from the format
    // come back too.
    EXPECT_EQ(rvgContext.depthMaximum, 65531.0f);
    EXPECT_EQ(rvgContext.depthTestOn, 1u);
    EXPECT_EQ(rvgContext.viewport[0], 10);
    EXPECT_EQ(rvgContext.viewport[3], 200);
    EXPECT_EQ(rvgContext.dirty.context & 0x0B, 0x0Bu);  // FRAME, XYOFFSET, ZBUF
    EXPECT_NE(rvgContext.dirty.general & (1u << GS_SCANMSK), 0u);
    EXPECT_EQ(rvgContext.attribTop, 0u);
}

TEST_F(GlTest, AttributeStackRefusesOverflowAndUnderflow) {
    LogCapture log;
    EXPECT_FALSE(rvgPopAttrib());
    int pushes = 0;
    while (rvgPushAttrib(0x8C7) && pushes < 1000) ++pushes;
    // The sum is the size in bytes of one push with this mask: 128, so 4096 bytes hold 32 pushes.
    EXPECT_EQ(pushes, 4096 / (4 + 16 + 8 + 24 + 14 + 38 + 24));
    uint32_t top = rvgContext.attribTop;
    EXPECT_FALSE(rvgPushAttrib(0x8C7));
    // A refused push must leave the top where it was, or the pops below would no longer match the
    // pushes.
    EXPECT_EQ(rvgContext.attribTop, top);
    for (int i = 0; i < pushes; ++i) EXPECT_TRUE(rvgPopAttrib());
    EXPECT_FALSE(rvgPopAttrib());
    EXPECT_TRUE(log.contains("the attribute stack (4096 bytes) is full: push refused"));
    EXPECT_TRUE(log.contains("holds no push: pop refused"));
    int lines = 0;
    for (const std::string& line : log.lines()) lines += line.find("push refused") != std::string::npos;
    // Two pushes were refused, the one that ended the loop and the one after it, but the message
    // is logged once.
    EXPECT_EQ(lines, 1);
}

// Mode 5 sets DATM, 2 clears it, any other value leaves it; TEST goes out dirty in every case.
TEST_F(GlTest, DestinationAlphaModeSetsAndClearsDatm) {
    const struct {
        int mode;
        uint64_t before, after;
    } cases[] = {{5, 0, 1}, {5, 1, 1}, {2, 1, 0}, {2, 0, 0}, {0, 1, 1}, {0, 0, 0}, {3, 1, 1}};
    for (const auto& c : cases) {
        // Bit 15 is written straight into the shadow, so that each mode is tried from a known
        // state; the other bits are kept to be compared afterwards.
        rvgContext.context[GS_TEST] = (rvgContext.context[GS_TEST] & ~(1ull << 15)) | c.before << 15;
        const uint64_t others = rvgContext.context[GS_TEST] & ~(1ull << 15);
        rvgContext.dirty.context = 0;
        rvgDestAlphaMode(c.mode);
        EXPECT_EQ((rvgContext.context[GS_TEST] >> 15) & 1, c.after) << c.mode << " from " << c.before;
        EXPECT_EQ(rvgContext.context[GS_TEST] & ~(1ull << 15), others) << c.mode;
        EXPECT_NE(rvgContext.dirty.context & (1u << GS_TEST), 0u) << c.mode;
    }
}

TEST_F(GlTest, CapabilitiesSetTheirBits) {
    const struct {
        int n;
        int slot;  // -1: primitive attributes, -2: general DTHE, -3: general COLCLAMP
        uint64_t bit;
    } cases[] = {{2, -1, 0x10}, {6, -1, 0x40}, {8, -1, 0x20}, {9, -1, 0x80}, {3, GS_TEST, 1u << 14},
                 {4, GS_TEST, 1}, {7, -2, 1}, {12, -3, 1}};
    // Negative slots are marks for values outside the context registers, so they must be caught
    // before the slot is used as an index.
    auto value = [](int slot) -> uint64_t {
        if (slot == -1) return rvgContext.primAttributes;
        if (slot == -2) return rvgContext.general[GS_DTHE];
        if (slot == -3) return rvgContext.general[GS_COLCLAMP];
        return rvgContext.context[slot];
    };
    for (const auto& c : cases) {
        rvgEnable(c.n);
        EXPECT_EQ(value(c.slot) & c.bit, c.bit) << c.n;
        rvgDisable(c.n);
        EXPECT_EQ(value(c.slot) & c.bit, 0u) << c.n;
    }
    rvgEnable(999);  // no such capability
    // With the four attributes switched off again, bit 0x8 is what remains beside the 0x100 asked
    // for.
    EXPECT_EQ(rvgPrimAttributes(0x100), 0x108u);
}

}  // namespace
