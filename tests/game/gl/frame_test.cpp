// Frames, the packet buffer and its two ends, streams, the draw buffer, the viewport and the
// field modes.
#include "gl_fixture.h"
#include "support/log_capture.h"

namespace {

// Checks the frame layer by the state and bytes it leaves: register values in rvgContext, tags and
// links in the packet buffer, and commands in the recorded list. Most tests open a frame with
// begin(), make a few calls and compare the results with fixed values. word() reads the 32-bit
// words of a packet, four to each 16-byte unit. Packets grow up from the head of the buffer while
// tail allocations come down from its end, so both draw on the same space.
uint32_t word(const void* p, int i) {
    uint32_t w;
    std::memcpy(&w, static_cast<const uint8_t*>(p) + 4 * i, 4);
    return w;
}

TEST_F(GlTest, DrawBufferSetsOffsetsAndViewport) {
    CommandList& list = begin();
    rvgDrawBuffer(0x4000 * 64, 2, 640, 448);
    const RvgBuffer& b = rvgContext.drawBuffer;
    // Offsets are in sixteenths of a pixel around the centre 2048: (2048 - 320) * 16 = 0x6C00 and
    // (2048 - 224) * 16 = 0x7200. The far corner adds the half sizes instead, giving 0x9400 and
    // 0x8E00.
    EXPECT_EQ(b.baseX, 0x6C00);
    EXPECT_EQ(b.baseY, 0x7200);
    EXPECT_EQ(b.farX, 0x9400);
    EXPECT_EQ(b.farY, 0x8E00);
    EXPECT_EQ(rvgContext.context[GS_XYOFFSET], 0x6C00u | uint64_t(0x7200) << 32);
    // The address becomes a page number, 0x4000 * 64 / 2048 = 512, and the width a count of
    // 64-pixel steps, 640 / 64 = 10.
    EXPECT_EQ(rvgContext.context[GS_FRAME] & 0x3F3FFFFF, (0x4000u * 64 >> 11) | 10u << 16 | 2u << 24);
    int x, y, w, h;
    rvgGetViewport(&x, &y, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 448);
    auto targets = ofKind(list, RVG_TARGET);
    ASSERT_EQ(targets.size(), 1u);
    auto* t = reinterpret_cast<const RvgTargetPayload*>(targets[0].payload);
    EXPECT_EQ(t->block, 0x4000u);
    EXPECT_EQ(t->buffer_width, 640u);
    EXPECT_EQ(t->height, 448);
    // The screen transform: half sizes and the centre in screen units.
    EXPECT_EQ(rvgContext.screen[0][0], 320.0f);
    // Negative because y grows downwards on the screen.
    EXPECT_EQ(rvgContext.screen[0][1], -224.0f);
    EXPECT_EQ(rvgContext.screen[1][0], 2048.0f);
    EXPECT_EQ(rvgContext.screen[1][1], 2048.0f);
}

TEST_F(GlTest, FieldDrawingHalvesTheStoredViewport) {
    rvgDrawBuffer(0, 0, 640, 448);
    rvgFieldMode(1);
    rvgViewport(0, 0, 640, 448);
    // Only the stored height is halved, 448 / 2 = 224; rvgGetViewport doubles it back, so callers
    // keep working in full-frame lines.
    EXPECT_EQ(rvgContext.viewport[3], 224);
    int x, y, w, h;
    rvgGetViewport(&x, &y, &w, &h);
    EXPECT_EQ(h, 448);
    // The scissor's last line is inclusive: 224 - 1 = 223.
    EXPECT_EQ((rvgContext.context[GS_SCISSOR] >> 48) & 0x7FF, 223u);
    rvgFieldMode(9);
    EXPECT_EQ(rvgContext.fieldDrawing, 0);
    EXPECT_EQ(rvgContext.fullHeight, 1);
}

TEST_F(GlTest, OriginShiftsWithADesignScaleNeverDrift) {
    begin();
    rvgDrawBuffer(0, 0, 640, 448);
    rvgDesignSize(1.5f, 1.5f);
    uint32_t ofx = uint32_t(rvgContext.context[GS_XYOFFSET] & 0xFFFF);
    rvgShiftOrigin(0.5f, 0);
    // 0.5 * 1.5 * 16 = 12 sixteenths. The second shift must land on exactly 24, so no rounding
    // builds up between calls.
    EXPECT_EQ(uint32_t(rvgContext.context[GS_XYOFFSET] & 0xFFFF), ofx + 12);
    rvgShiftOrigin(0.5f, 0);
    EXPECT_EQ(uint32_t(rvgContext.context[GS_XYOFFSET] & 0xFFFF), ofx + 24);
    rvgDesignSize(0, -1);  // back to no scale
    rvgShiftOrigin(0.3f, 1);
    // Without the scale, 0.3 * 16 = 4.8 is cut to 4, and the y shift of 1 adds a whole pixel, 16.
    EXPECT_EQ(uint32_t(rvgContext.context[GS_XYOFFSET] & 0xFFFF), ofx + 24 + 4);
    EXPECT_EQ(uint32_t((rvgContext.context[GS_XYOFFSET] >> 32) & 0xFFFF), 0x7200u + 16);
}

TEST_F(GlTest, FrameStartWritesItsHeaderAndEndClosesTheStreams) {
    auto* header = static_cast<uint8_t*>(rvgBeginFrame());
    ASSERT_EQ(header, packet_);
    EXPECT_TRUE(rvgFrameOpen());
    EXPECT_EQ(rvgBeginFrame(), nullptr);  // already open
    EXPECT_EQ(word(header, 8), 0x10000001u);
    EXPECT_EQ(word(header, 11), 0x020001B3u);
    EXPECT_EQ(word(header, 15), 0xC0C0C0C0u);
    // The header fills four 16-byte units, so the first packet starts at byte 64.
    EXPECT_EQ(rvgContext.head, packet_ + 64);
    rvgSelectStream(1);  // the upload stream takes over at a reserved link unit
    EXPECT_EQ(word(header + 16, 0), 0x20000000u);
    rvgEndFrame();
    EXPECT_FALSE(rvgFrameOpen());
    // The draw stream's open link and the upload stream's end at the write position.
    EXPECT_EQ(word(packet_ + 64, 0), 0x70000000u);
    EXPECT_EQ(word(packet_ + 80, 0), 0x70000000u);
    rvgEndFrame();  // outside a frame: nothing
    // 64 for the header, 16 for the draw stream's link and 16 for the upload stream's end make 96.
    // The second rvgEndFrame must not add another unit.
    EXPECT_EQ(rvgContext.head, packet_ + 96);
}

TEST_F(GlTest, LockedUploadStreamCannotBeSelected) {
    begin();
    rvgDisable(1);
    EXPECT_EQ(rvgSelectStream(1), 0);
    // rvgSelectStream returns the stream selected before the call, so the 0 above would come back
    // on success too; this check is what shows the refusal.
    EXPECT_EQ(rvgContext.stream, 0);
    rvgEnable(1);
    rvgSelectStream(1);
    EXPECT_EQ(rvgContext.stream, 1);
    uint32_t* kind = rvgMarker(0x20000);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(*kind, 0x90020000u);
    EXPECT_EQ(rvgSelectStream(0), 1);
    kind = rvgMarker(5);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(*kind, 0x91000005u);
}

TEST_F(GlTest, PacketBufferEndsAreChecked) {
    LogCapture log;
    // Eight units in all: the header takes 4 and the tail 3, so the tail block starts at unit 5
    // and only unit 4 is left.
    gfx_set_buffer(packet_, 16 * 8);
    CommandList& list = begin();  // 4 header units
    void* low = gfx_alloc_tail(3);
    EXPECT_EQ(low, packet_ + 16 * 5);
    EXPECT_EQ(gfx_alloc_tail(2), nullptr);  // only one unit is left between head and tail
    EXPECT_EQ(rvgGifPacket(1), nullptr);    // header and data need two
    // A packet that does not fit must leave no command behind, or the list would refer to data
    // that was not written.
    EXPECT_TRUE(ofKind(list, RVG_GIF).empty());
    void* last = rvgGifPacketFull(0);
    EXPECT_EQ(last, nullptr);
    EXPECT_TRUE(log.contains("PC: gfx_alloc_tail: the frame's packet buffer (0x80 bytes) is full"));
    int lines = 0;
    for (const std::string& line : log.lines()) lines += line.find("packet buffer") != std::string::npos;
    // Several requests fail above, but the full buffer is reported once.
    EXPECT_EQ(lines, 1);
    // With no buffer set, even one unit is refused.
    gfx_set_buffer(nullptr, 0);
    EXPECT_EQ(gfx_alloc_tail(1), nullptr);
}

TEST_F(GlTest, GifPacketsRecordTheirUnits) {
    CommandList& list = begin();
    rvgFieldMode(1);
    auto* data = static_cast<uint8_t*>(rvgGifPacket(3));
    ASSERT_EQ(data, packet_ + 64 + 16);
    EXPECT_EQ(word(data - 16, 0), 0x10000003u);
    // The data count stands in both the first and the last word of the header unit, so the two
    // must agree.
    EXPECT_EQ(word(data - 16, 3), 0x50000003u);
    auto gifs = ofKind(list, RVG_GIF);
    ASSERT_EQ(gifs.size(), 1u);
    EXPECT_EQ(word(gifs[0].payload, 1), 3u);
    EXPECT_EQ(word(gifs[0].payload, 2), 1u);  // field adjusted
    rvgGifPacketFull(2);
    gifs = ofKind(list, RVG_GIF);
    ASSERT_EQ(gifs.size(), 2u);
    // Field mode is still on here; the full variant records its packet without the adjustment.
    EXPECT_EQ(word(gifs[1].payload, 2), 0u);
}

}  // namespace
