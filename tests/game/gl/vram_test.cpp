// Graphics memory: image sizes by pixel format, whole-page blocks, merging on free, eviction of
// retired texture blocks, uploads of texture sets only when they are not in place, and where the
// screen's buffers and the glyph page lie.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/gl/frame_buffer.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "gl_fixture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

int blocks(const VramList& list) {
    int n = 0;
    for (const VramNode* b = list.head; b; b = b->next) ++n;
    return n;
}

TEST(VramWords, ImagesTakeWholePagesOfTheirFormat) {
    struct Case {
        uint32_t psm;
        int width, height;
        int32_t words;
        int bufferWidth;
    } cases[] = {
        {0x14, 100, 100, 128 * 128 / 8, 128},  // 4-bit: 128 x 128 pages
        {0x13, 129, 1, 256 * 64 / 4, 256},     // 8-bit: 128 x 64 pages
        {0x02, 100, 10, 128 * 64 / 2, 128},    // 16-bit: 64 x 64 pages
        {0x3A, 64, 64, 64 * 64 / 2, 64},
        {0x01, 640, 224, 640 * 224, 640},       // 32-bit layouts: 64 x 32 pages
        {0x31, 640, 448, 640 * 448, 640},
        {0x00, 1, 1, 64 * 32, 64},
    };
    for (const Case& c : cases) {
        int width = -1;
        EXPECT_EQ(vram_words_for(c.psm, c.width, c.height, &width), c.words) << c.psm;
        EXPECT_EQ(width, c.bufferWidth) << c.psm;
    }
    EXPECT_EQ(vram_words_for(0x05, 16, 16), -1);  // no such format
}

TEST(Vram, RequestsAreWholePagesTakenInOrder) {
    VramAllocator a;
    a.init();
    EXPECT_EQ(a.allocate(0), -1);
    EXPECT_EQ(a.allocate(1), 0);
    EXPECT_EQ(a.allocate(2049), 2048);  // two pages
    EXPECT_EQ(a.allocate(1), 2048 + 4096);
    EXPECT_EQ(a.largestFree(), kVramWords - 4 * 2048u);
}

TEST(Vram, FreeingBetweenTwoFreeBlocksLeavesOneBlock) {
    VramAllocator a;
    a.init();
    int32_t first = a.allocate(2048), middle = a.allocate(2048), last = a.allocate(2048);
    int32_t rest = a.allocate(kVramWords - 3 * 2048);
    ASSERT_EQ(rest, 3 * 2048);
    EXPECT_EQ(a.freeList().head, nullptr);
    EXPECT_EQ(a.allocate(1), -1);  // every word taken, nothing retired to evict
    a.release(first);
    a.release(last);
    ASSERT_EQ(blocks(a.freeList()), 2);
    int pool = a.poolCount();
    a.release(middle);
    ASSERT_EQ(blocks(a.freeList()), 1);
    EXPECT_EQ(a.freeList().head->address, 0u);
    EXPECT_EQ(a.freeList().head->size, 3 * 2048);
    EXPECT_EQ(a.poolCount(), pool + 2);
    EXPECT_EQ(a.largestFree(), 3 * 2048u);
    a.release(rest);
    EXPECT_EQ(a.freeList().head->size, int32_t(kVramWords));
    EXPECT_EQ(a.poolCount(), kVramNodes - 1);
}

class VramSets : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        std::memset(memory_, 0, sizeof memory_);
        rvg_game_memory_set(memory_, sizeof memory_);
        gfx_set_buffer(memory_, kPacket);
        tex1NoVramClear();
    }
    void TearDown() override {
        GlTest::TearDown();
        tex1NoVramClear();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    // A relocated set of `blocks` 64-word blocks at place `at` of the game's memory.
    void* set(uint32_t at, uint16_t blocks) {
        Tex1Build b;
        b.sizeBlocks = blocks;
        Tex1BuildTexture t;
        t.tex0 = uint64_t(0x14) << 20;
        b.textures = {t};
        Tex1BuildUpload u;
        u.psm = 0x14;
        u.width = u.height = 8;
        u.data.assign(32, 0x11);
        b.uploads = {u};
        std::vector<uint8_t> bytes = tex1_build(b);
        std::memcpy(memory_ + at, bytes.data(), bytes.size());
        EXPECT_TRUE(texture_set_relocate(memory_ + at, uint32_t(bytes.size())));
        return memory_ + at;
    }
    int uploads() {
        return int(ofKind(*rvg_current_list(), RVG_TEX1_UPLOAD).size());
    }

    static constexpr uint32_t kPacket = 64 * 1024;
    alignas(64) uint8_t memory_[256 * 1024];
};

TEST_F(VramSets, ASetIsUploadedOnceWhileItStaysInPlace) {
    void* a = set(kPacket, 32);
    void* b = set(kPacket + 4096, 64);
    VramAllocator v;
    v.init();
    begin();
    EXPECT_EQ(v.makeResident(a), -1);  // outside a locked frame: not placed, not noted
    EXPECT_EQ(tex1NoVramCount(), 0);
    v.lock();
    int32_t at = v.makeResident(a);
    EXPECT_EQ(at, 0);
    EXPECT_EQ(v.makeResident(a), at);
    EXPECT_EQ(uploads(), 1);
    EXPECT_EQ(v.makeResident(b), 2048);  // a is retired, b takes the next page
    ASSERT_NE(v.retiredList().head, nullptr);
    EXPECT_EQ(v.retiredList().head->address, uint32_t(at));
    EXPECT_EQ(v.retiredList().head->next, nullptr);
    EXPECT_EQ(v.makeResident(a), at);    // back from the retired list, still in place
    EXPECT_EQ(uploads(), 2);
    RvgTexRecord r{};
    ASSERT_TRUE(texture_set_record(b, 0, &r));
    EXPECT_EQ(r.tex0 & 0x3FFF, 2048u / 64);  // moved to its block
    v.unlock();
    // The next frame's first draw of a uploads it again (the frame's blocks were freed).
    v.lock();
    v.makeResident(a);
    EXPECT_EQ(uploads(), 3);
    v.unlock();
}

// A set whose memory its holder freed is uploaded again when next drawn, though a block still
// holds its old copy: by its own place, or by a range that covers it; the others stay.
TEST_F(VramSets, AForgottenSetIsUploadedAgainWhenNextDrawn) {
    struct Case {
        const char* what;
        uint32_t from, bytes;  // from the first set's place
        int uploadsA, uploadsB;  // the new uploads when each is drawn again
    };
    const Case cases[] = {
        {"the first set's place", 0, 0, 1, 0},
        {"a range over both", 0, 8192, 1, 1},
        {"a range that ends before the second", 0, 4096, 1, 0},
        {"a place between them", 16, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* a = set(kPacket, 32);
        void* b = set(kPacket + 4096, 32);
        VramAllocator v;
        v.init();
        begin();
        v.lock();
        v.makeResident(a);
        v.makeResident(b);  // a retired, b the current block
        v.forget(static_cast<uint8_t*>(a) + c.from, c.bytes);
        const int before = uploads();
        v.makeResident(a);
        EXPECT_EQ(uploads() - before, c.uploadsA);
        v.makeResident(b);
        EXPECT_EQ(uploads() - before - c.uploadsA, c.uploadsB);
        v.unlock();
    }
}

TEST_F(VramSets, ARetiredBlockIsEvictedWhenRoomRunsOut) {
    void* a = set(kPacket, 32);
    void* b = set(kPacket + 4096, 32);
    VramAllocator v;
    v.init();
    begin();
    v.lock();
    ASSERT_EQ(v.allocate(kVramWords - 2048), 0);  // one page left
    EXPECT_EQ(v.makeResident(a), int32_t(kVramWords - 2048));
    EXPECT_EQ(v.makeResident(b), int32_t(kVramWords - 2048));  // a evicted for it
    EXPECT_EQ(v.makeResident(a), int32_t(kVramWords - 2048));  // and b for a: uploaded again
    EXPECT_EQ(uploads(), 3);
    // A set larger than the room left is drawn from its own memory.
    void* big = set(kPacket + 8192, 64);
    EXPECT_EQ(v.makeResident(big), -1);
    EXPECT_EQ(tex1NoVramCount(), 1);
    v.unlock();
}

// A texture of its own takes the set's size in memory and uploads the set there (recorded in a
// frame, at once outside one); with no room the set is drawn from its own memory. Destroyed, it
// gives the memory back.
TEST_F(VramSets, ATextureOfItsOwnPlacesTheSetItLoads) {
    struct Case {
        const char* what;
        bool inFrame;
        uint32_t taken;  // words held by others first
        int recorded;    // uploads recorded in the frame
        bool placed;
    };
    const Case cases[] = {
        {"outside a frame", false, 2048, 0, true},
        {"in a frame", true, 2048, 1, true},
        {"without room", true, kVramWords, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VramAllocator& v = vramAllocator();
        v.init();
        tex1NoVramClear();
        void* a = set(kPacket, 32);  // 32 blocks of 64 words: one page
        ASSERT_EQ(v.allocate(c.taken, nullptr, "others"), 0);
        if (c.inFrame && !rvgFrameOpen()) begin();
        const int before = c.inFrame ? uploads() : 0;
        {
            VramTexture t;
            t.loadSet(a);
            EXPECT_EQ(t.address, c.placed ? 2048 : -1);
            EXPECT_EQ(t.records, texture_set_record_in(a, 0));
            EXPECT_EQ(t.count, 1);
            EXPECT_FALSE(t.ownsRecords);
            if (c.inFrame) {
                EXPECT_EQ(uploads() - before, c.recorded);
            }
            EXPECT_EQ(tex1NoVramCount(), c.placed ? 0 : 1);
            RvgTexRecord r{};
            ASSERT_TRUE(texture_set_record(a, 0, &r));
            if (c.placed) {
                EXPECT_EQ(r.tex0 & 0x3FFF, 2048u / 64);  // the set moved to its page
                const int32_t after = v.allocate(2048, nullptr, "after");
                EXPECT_EQ(after, 4096) << "the set took its one page";
                v.release(after);
            }
        }
        if (c.placed) {
            EXPECT_EQ(v.allocate(2048, nullptr, "next"), 2048) << "the set's page was given back";
        }
    }
    vramAllocator().init();
}

TEST(FrameBuffers, DrawHeightByFieldMode) {
    FrameBuffer b;
    b.width = 640;
    b.height = 224;
    b.setFieldMode(1);
    EXPECT_EQ(b.drawHeight(), 448);
    b.setFieldMode(9);
    EXPECT_EQ(b.drawHeight(), 224);
    b.setViewport(0, 0, 320, 200);
    EXPECT_EQ(b.drawHeight(), 200);
}

TEST(ScreenBufferPlaces, TheScreenLaysOutItsBuffersInOneAllocation) {
    ScreenBuffers& s = screenBuffers();
    s.init();
    struct Place {
        const FrameBuffer& buffer;
        int32_t address;
        uint32_t psm;
        int width, height, fieldMode;
    } places[] = {
        {s.colour.buffer[0], 0, 0x01, 640, 224, 1},       {s.colour.buffer[1], 0x46000, 0x01, 640, 224, 1},
        {s.depth.buffer[0], 0, 0x31, 640, 448, 9},        {s.depth.buffer[1], 0x23000, 0x31, 640, 448, 9},
        {s.fieldDepth, 0x23000, 0x31, 640, 224, 1},
    };
    for (const Place& p : places) {
        EXPECT_EQ(p.buffer.address, p.address);
        EXPECT_EQ(p.buffer.psm, p.psm);
        EXPECT_EQ(p.buffer.width, p.width);
        EXPECT_EQ(p.buffer.height, p.height);
        EXPECT_EQ(p.buffer.fieldMode, p.fieldMode);
        EXPECT_FALSE(p.buffer.ownsVram);
    }
    EXPECT_EQ(s.screenAddress, 0);
    EXPECT_EQ(s.glyphPage, 0x69000);  // the page after the screen's 430,080 words
    EXPECT_EQ(s.displayWidth, 640);
    EXPECT_EQ(s.displayHeight, 448);
    // The options' screen position is kept for the display as two 16-bit words.
    struct Adjust {
        int32_t x, y;
        uint16_t keptX, keptY;
    };
    for (Adjust a : {Adjust{6, -4, 6, 0xFFFC}, Adjust{-20, 30, 0xFFEC, 30}, Adjust{0, 0, 0, 0}}) {
        setScreenAdjust(a.x, a.y);
        EXPECT_EQ(rvgDisplay.adjust[0], a.keptX) << a.x;
        EXPECT_EQ(rvgDisplay.adjust[1], a.keptY) << a.y;
    }
    // A buffer made later takes memory after them.
    FrameBuffer blur;
    blur.create(0x00, 128, 64);
    EXPECT_EQ(blur.address, 0x69000 + 2048);
    EXPECT_TRUE(blur.ownsVram);
}

// Memory taken again by a buffer that already holds some gives the old block back: the blocks held
// afterwards are the buffer's one block.
TEST(FrameBuffers, TakingMemoryAgainGivesTheOldBack) {
    ScreenBuffers& s = screenBuffers();
    s.init();
    const int screenBlocks = blocks(s.allocator.usedList());
    enum Step { kCreate, kCreateLike, kAllocate };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"create, then allocate", {kCreate, kAllocate}},
        {"create twice", {kCreate, kCreate}},
        {"made like another, then allocate", {kCreateLike, kAllocate}},
        {"allocate three times", {kCreate, kAllocate, kAllocate}},
    };
    FrameBuffer like;
    like.psm = 0, like.width = 64, like.height = 64;
    for (const Case& c : cases) {
        {
            FrameBuffer b;
            for (Step step : c.steps) {
                if (step == kCreate) b.create(0x00, 64, 64, "test");
                if (step == kCreateLike) b.createLike(like, 0x00, "test");
                if (step == kAllocate) b.allocate("test");
                ASSERT_GE(b.address, 0) << c.name;
            }
            EXPECT_EQ(blocks(s.allocator.usedList()), screenBlocks + 1) << c.name;
            EXPECT_EQ(s.allocator.usedList().head->size, 64 * 64) << c.name;
        }
        EXPECT_EQ(blocks(s.allocator.usedList()), screenBlocks) << c.name << ": given back with the buffer";
    }
}

// The logs' account of the memory held: by name in the order first taken, blocks of a name summed.
TEST(Vram, TheHeldMemoryIsDescribedByItsHolders) {
    VramAllocator a;
    const int32_t screen = a.allocate(210 * 2048, nullptr, "screen");
    a.allocate(2048, nullptr, "glyphs");
    a.allocate(2048, nullptr, "flare queries");
    a.allocate(3 * 2048, nullptr, "flare queries");
    a.allocate(2048);
    char text[128];
    a.describeHeld(text, sizeof text);
    EXPECT_STREQ(text, "screen 210, glyphs 1, flare queries 4 (2 blocks), unnamed 1");
    a.release(screen);
    a.describeHeld(text, sizeof text);
    EXPECT_STREQ(text, "glyphs 1, flare queries 4 (2 blocks), unnamed 1");
    // Cut at a whole holder when the room runs out.
    char small[24];
    a.describeHeld(small, sizeof small);
    EXPECT_STREQ(small, "glyphs 1");
}

}  // namespace
