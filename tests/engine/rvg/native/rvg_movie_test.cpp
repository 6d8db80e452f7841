// The renderer's movie slots on a stand-in device of the test's own: which shared textures are
// opened, when a published frame is copied into the shown texture (once, only while the slot
// still holds it and its mutex is taken), the busy counts the decoder reads, and the failures
// that leave the movie undrawn. The draw reaches the movie through the host-image lookup of the
// last block.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/rvg/textures/rvg_host_image.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "support/log_capture.h"

namespace {

void* handleOf(int s) { return reinterpret_cast<void*>(intptr_t(0x100 + s)); }
void* textureOf(void* handle) { return reinterpret_cast<void*>(reinterpret_cast<intptr_t>(handle) + 0x1000); }
void* const kShown = reinterpret_cast<void*>(intptr_t(0x7000));
void* const kView = reinterpret_cast<void*>(intptr_t(0x7001));

struct Device {
    std::vector<void*> opened, released, copiedFrom;
    std::vector<std::function<void()>> queued;
    bool failOpen = false, failShown = false, mutexFree = true, queueCopies = false;

    void reset() { *this = Device{}; }
};
Device g;

const RvgMovieDevice kStandIn{
    [](void* handle, void** texture, void** mutex) {
        g.opened.push_back(handle);
        *texture = g.failOpen ? nullptr : textureOf(handle);
        *mutex = g.failOpen ? nullptr : handle;
        return !g.failOpen;
    },
    [](void*, void** texture, void** view) {
        if (g.failShown) return false;
        *texture = kShown;
        *view = kView;
        return true;
    },
    [](void* object) { g.released.push_back(object); },
    [](int slot, uint32_t frame, void* shown, void* texture, void* mutex) {
        if (g.queueCopies) g.queued.push_back([=] { rvg_movie_copy_run(slot, frame, shown, texture, mutex); });
        else rvg_movie_copy_run(slot, frame, shown, texture, mutex);
    },
    [](void*, uint32_t milliseconds) { return g.mutexFree && milliseconds == 20; },
    [](void*) {},
    [](void* to, void* from) {
        if (to == kShown) g.copiedFrom.push_back(from);
    },
};

class RvgMovie : public ::testing::Test {
protected:
    void SetUp() override {
        g.reset();
        rvg_movie_device_set(&kStandIn);
    }
    void TearDown() override {
        rvg_movie_slots_set(nullptr, 0, 0, 0);
        rvg_movie_update();
        rvg_movie_device_set(rvg_movie_platform_device());
    }
    void setSlots(int count) {
        std::vector<void*> handles;
        for (int s = 0; s < count; ++s) handles.push_back(handleOf(s));
        rvg_movie_slots_set(handles.data(), count, 640, 448);
    }
    // A frame the decoder wrote into a slot and the draw asked for.
    static void write(int slot, uint32_t frame) { rvg_movie_frame_number(slot, frame); }
};

}  // namespace

TEST_F(RvgMovie, NothingIsDrawnBeforeTheSlotsAreSet) {
    RvgTextureLookup out;
    rvg_movie_slots_set(nullptr, 0, 0, 0);
    EXPECT_FALSE(rvg_movie_bind(&out));
    EXPECT_TRUE(g.opened.empty());
}

TEST_F(RvgMovie, OpensTheFirstTenHandlesAndDrawsTheShownTexture) {
    setSlots(12);
    RvgTextureLookup out;
    ASSERT_TRUE(rvg_movie_bind(&out));
    ASSERT_EQ(g.opened.size(), 10u);
    for (int s = 0; s < 10; ++s) EXPECT_EQ(g.opened[size_t(s)], handleOf(s));
    EXPECT_EQ(out.view, kView);
    EXPECT_EQ(out.region[0], 0);
    EXPECT_EQ(out.region[2], 1024);
    EXPECT_EQ(out.region[3], 1024);
    EXPECT_TRUE(g.copiedFrom.empty());  // nothing published: no copy
    // The draw of a host-image TEX0 naming the last block is the movie.
    RvgTextureLookup looked;
    EXPECT_TRUE(rvg_host_image_named(kRvgMovieBlock));
    ASSERT_TRUE(rvg_host_image_texture(kRvgMovieBlock, 0, &looked));
    EXPECT_EQ(looked.view, kView);
    EXPECT_EQ(g.opened.size(), 10u);  // opened once per set of slots
}

TEST_F(RvgMovie, APublishedFrameIsCopiedOnce) {
    setSlots(10);
    RvgTextureLookup out;
    write(3, 7);
    rvg_movie_frame_publish(3, 7);
    ASSERT_TRUE(rvg_movie_bind(&out));
    ASSERT_EQ(g.copiedFrom.size(), 1u);
    EXPECT_EQ(g.copiedFrom[0], textureOf(handleOf(3)));
    rvg_movie_frame_publish(3, 7);  // the same value again
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_EQ(g.copiedFrom.size(), 1u);
    // Frame 0 and slots past 9 publish nothing.
    rvg_movie_frame_publish(4, 0);
    rvg_movie_frame_publish(10, 9);
    rvg_movie_frame_publish(-1, 9);
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_EQ(g.copiedFrom.size(), 1u);
    write(4, 8);
    rvg_movie_frame_publish(4, 8);
    ASSERT_TRUE(rvg_movie_bind(&out));
    ASSERT_EQ(g.copiedFrom.size(), 2u);
    EXPECT_EQ(g.copiedFrom[1], textureOf(handleOf(4)));
}

TEST_F(RvgMovie, ARewrittenOrLockedSlotIsNotCopied) {
    setSlots(10);
    RvgTextureLookup out;
    write(2, 5);
    rvg_movie_frame_publish(2, 5);
    write(2, 0);  // the decoder started to write another picture into it
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_TRUE(g.copiedFrom.empty());
    EXPECT_FALSE(rvg_movie_slot_busy(2));
    write(2, 6);
    rvg_movie_frame_publish(2, 6);
    g.mutexFree = false;  // not taken within 20 ms: the last frame stays
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_TRUE(g.copiedFrom.empty());
    EXPECT_FALSE(rvg_movie_slot_busy(2));
}

TEST_F(RvgMovie, ASlotIsBusyWhileItsCopyIsQueued) {
    setSlots(10);
    g.queueCopies = true;
    RvgTextureLookup out;
    write(1, 9);
    rvg_movie_frame_publish(1, 9);
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_TRUE(rvg_movie_slot_busy(1));
    EXPECT_FALSE(rvg_movie_slot_busy(0));
    EXPECT_FALSE(rvg_movie_slot_busy(10));
    ASSERT_EQ(g.queued.size(), 1u);
    g.queued[0]();
    EXPECT_FALSE(rvg_movie_slot_busy(1));
    EXPECT_EQ(g.copiedFrom.size(), 1u);
}

TEST_F(RvgMovie, NewSlotsDropTheOldObjectsAndThePublishedFrame) {
    setSlots(10);
    RvgTextureLookup out;
    write(0, 3);
    rvg_movie_frame_publish(0, 3);
    ASSERT_TRUE(rvg_movie_bind(&out));
    setSlots(10);
    rvg_movie_update();
    // Every slot's texture and mutex, the shown texture and its view.
    EXPECT_EQ(g.released.size(), 22u);
    ASSERT_TRUE(rvg_movie_bind(&out));
    EXPECT_EQ(g.copiedFrom.size(), 1u);  // what was published for the old set is not copied
    EXPECT_EQ(g.opened.size(), 20u);
}

TEST_F(RvgMovie, FailuresLeaveTheMovieUndrawnAndAreLoggedOnce) {
    LogCapture log;
    RvgTextureLookup out;
    g.failOpen = true;
    setSlots(10);
    EXPECT_FALSE(rvg_movie_bind(&out));
    setSlots(10);
    EXPECT_FALSE(rvg_movie_bind(&out));
    EXPECT_EQ(log.text().find("rvg: a movie's shared texture does not open here"),
              log.text().rfind("rvg: a movie's shared texture does not open here"));
    EXPECT_TRUE(log.contains("rvg: a movie's shared texture does not open here")) << log.text();
    g.failOpen = false;
    g.failShown = true;
    setSlots(10);
    EXPECT_FALSE(rvg_movie_bind(&out));
    EXPECT_TRUE(log.contains("rvg: no texture for a 640x448 movie")) << log.text();
    // What was opened is given back.
    EXPECT_EQ(g.released.size(), 20u);
}
