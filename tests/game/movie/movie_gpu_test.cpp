// MP4 frames on the graphics card, without a card: a stand-in video device of the test's own
// hands out numbered samples at a chosen picture rate and records what the decoder copies where.
// The frame record, the process's serials, the choice of slots, seeks, the hand-over to the
// renderer's movie slots and the fall-back to the CPU decoder are checked.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/movie/decode/movie_cpu.h"
#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/decode/movie_gpu.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

// What the stand-in device saw; shared with the test after the decoder owns the device.
struct VideoLog {
    std::mutex lock;
    std::vector<std::pair<int, int>> fills;  // (slot, sample number)
    std::vector<int64_t> seeks;
    std::vector<int> released;
    bool closed = false;
    int samples_out = 0;
};

// Samples numbered from 0, one every `interval` (100 ns units), `count` of them.
class StandInVideo final : public MovieGpuVideo {
public:
    StandInVideo(VideoLog* log, int64_t interval, int count) : log_(log), interval_(interval), count_(count) {}
    bool failStart = false, failSlots = false, failFill = false;
    int64_t firstTime = 0;

    bool start(const std::string&, MovieGpuFormat* format) override {
        format->width = 320;
        format->height = 240;
        format->shape = 4.0 / 3.0;
        return !failStart;
    }
    void* read(int64_t* time) override {
        if (next_ >= count_) return nullptr;
        *time = firstTime + next_ * interval_;
        std::lock_guard hold(log_->lock);
        ++log_->samples_out;
        return new int(next_++);
    }
    void release(void* sample) override {
        std::lock_guard hold(log_->lock);
        log_->released.push_back(*static_cast<int*>(sample));
        delete static_cast<int*>(sample);
    }
    bool makeSlots(void*, void* handles[kMovieGpuSlots]) override {
        for (int s = 0; s < kMovieGpuSlots; ++s) handles[s] = reinterpret_cast<void*>(intptr_t(0x100 + s));
        return !failSlots;
    }
    bool fill(int slot, void* sample) override {
        std::lock_guard hold(log_->lock);
        if (failFill) return false;  // the slot's keyed mutex not had in time
        log_->fills.emplace_back(slot, *static_cast<int*>(sample));
        return true;
    }
    void seek(int64_t time) override {
        std::lock_guard hold(log_->lock);
        log_->seeks.push_back(time);
        next_ = int(time / interval_);
        if (next_ > 0 && time % interval_) ++next_;
    }
    void closeReader() override {}
    void close() override {
        std::lock_guard hold(log_->lock);
        log_->closed = true;
    }

private:
    VideoLog* log_;
    int64_t interval_;
    int count_;
    int next_ = 0;
};

constexpr int64_t kPerFrame = 333667;   // 10^7 / 29.97
constexpr int64_t kPerPicture = 166833;  // 10^7 / 59.94

bool take(MovieGpuDecoder* d, int32_t index, uint8_t* record, int tries_allowed = 2000) {
    for (int tries = 0; tries < tries_allowed; ++tries) {
        if (movie_gpu_take_frame(d, index, record)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

MovieGpuDecoder* open(VideoLog* log, int64_t interval, int count, int32_t frames, bool wrap,
                      StandInVideo** video = nullptr) {
    auto made = std::make_unique<StandInVideo>(log, interval, count);
    if (video) *video = made.get();
    return movie_gpu_open_on(std::move(made), "stand-in.mp4", frames, wrap);
}

// The renderer's side as a table of its own: opens succeed, copies run at once and are counted.
struct Renderer {
    static inline std::atomic<int> copies{0};
    static inline std::atomic<uint32_t> copied_frame{0};
    static inline void* copied_from = nullptr;
    static bool open(void* handle, void** texture, void** mutex) {
        *texture = handle;
        *mutex = handle;
        return true;
    }
    static bool makeShown(void*, void** texture, void** view) {
        *texture = reinterpret_cast<void*>(intptr_t(1));
        *view = reinterpret_cast<void*>(intptr_t(2));
        return true;
    }
    static void release(void*) {}
    static void copy(int slot, uint32_t frame, void* shown, void* texture, void* mutex) {
        rvg_movie_copy_run(slot, frame, shown, texture, mutex);
    }
    static bool acquire(void*, uint32_t) { return true; }
    static void unlock(void*) {}
    static void copyResource(void*, void* from) {
        copied_from = from;
        ++copies;
    }
};
const RvgMovieDevice kRenderer{Renderer::open,    Renderer::makeShown, Renderer::release,     Renderer::copy,
                               Renderer::acquire, Renderer::unlock,    Renderer::copyResource};

}  // namespace

TEST(MovieGpu, FrameRecordLayout) {
    uint8_t record[kMovieGpuRecordBytes];
    const int32_t slots[2] = {3, -1};
    const uint32_t serials[2] = {0x01020304u, 0xA0B0C0D0u};
    movie_gpu_record_write(record, slots, serials);
    const uint8_t expected[24] = {'K', 'Z', '8', 'G', 'P', 'U', 0x00, 0x01, 3,    0,    0,    0,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    EXPECT_EQ(std::memcmp(record, expected, sizeof expected), 0);
    EXPECT_TRUE(movie_gpu_is_record(record));
    EXPECT_EQ(movie_gpu_record_slot(record, 1), -1);
    // A picture of pixels (alpha 0x80 in every fourth byte) is never taken for a record.
    uint8_t pixels[24];
    std::memcpy(pixels, "KZ8GPU\0\1", 8);
    pixels[3] = 0x80;
    EXPECT_FALSE(movie_gpu_is_record(pixels));
    EXPECT_FALSE(movie_gpu_frame_draw(pixels, 0));
}

TEST(MovieGpu, TheFirstSerialIsOne) {
    // Nothing in this program has handed out a picture before this test.
    EXPECT_EQ(movie_gpu_next_serial(), 1u);
    EXPECT_EQ(movie_gpu_released_serial(), 1u);
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerFrame, 10, 10, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    ASSERT_TRUE(take(d, 0, record));
    EXPECT_EQ(movie_gpu_record_serial(record, 0), 1u);
    EXPECT_EQ(movie_gpu_record_slot(record, 0), 0);
    movie_gpu_frame_release(record);
    movie_gpu_close(d);
}

TEST(MovieGpu, PicturesAreCopiedOnceIntoFreeSlots) {
    for (const bool twoPerFrame : {false, true}) {
        VideoLog log;
        const uint32_t first = movie_gpu_next_serial();
        MovieGpuDecoder* d = open(&log, twoPerFrame ? kPerPicture : kPerFrame, 100, 20, false);
        ASSERT_NE(d, nullptr);
        EXPECT_DOUBLE_EQ(movie_gpu_shape(d), 4.0 / 3.0);
        uint8_t record[kMovieGpuRecordBytes];
        ASSERT_TRUE(take(d, 0, record));
        movie_gpu_frame_release(record);
        if (twoPerFrame) {
            // Sample 0 then sample 1: two slots, serials in order.
            EXPECT_EQ(movie_gpu_record_slot(record, 0), 0);
            EXPECT_EQ(movie_gpu_record_slot(record, 1), 1);
            EXPECT_EQ(movie_gpu_record_serial(record, 1), movie_gpu_record_serial(record, 0) + 1);
        } else {
            // One sample for both pictures: copied once, the same slot and serial twice.
            EXPECT_EQ(movie_gpu_record_slot(record, 0), movie_gpu_record_slot(record, 1));
            EXPECT_EQ(movie_gpu_record_serial(record, 0), movie_gpu_record_serial(record, 1));
        }
        EXPECT_EQ(movie_gpu_record_serial(record, 0), first);
        for (int32_t i = 1; i < 6; ++i) {
            ASSERT_TRUE(take(d, i, record)) << i;
            movie_gpu_frame_release(record);
        }
        movie_gpu_close(d);
        std::lock_guard hold(log.lock);
        EXPECT_TRUE(log.closed);
        EXPECT_TRUE(log.seeks.empty());
        // Every sample copied at most once.
        for (size_t a = 0; a < log.fills.size(); ++a)
            for (size_t b = a + 1; b < log.fills.size(); ++b) EXPECT_NE(log.fills[a].second, log.fills[b].second);
        // The samples read were all given back.
        EXPECT_EQ(int(log.released.size()), log.samples_out);
    }
}

TEST(MovieGpu, AFirstSampleLaterThanTheTargetIsStillShown) {
    VideoLog log;
    StandInVideo* video = nullptr;
    auto made = std::make_unique<StandInVideo>(&log, kPerFrame, 10);
    video = made.get();
    video->firstTime = 3 * kPerFrame;
    MovieGpuDecoder* d = movie_gpu_open_on(std::move(made), "late.mp4", 4, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    ASSERT_TRUE(take(d, 0, record));
    EXPECT_GE(movie_gpu_record_slot(record, 0), 0);
    movie_gpu_close(d);
}

TEST(MovieGpu, SeeksFreeEverySlotAndMoveTheVideo) {
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerFrame, 300, 200, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    ASSERT_TRUE(take(d, 0, record));
    // Frame 50 is not queued: the decoder seeks there, and every picture so far is released.
    EXPECT_FALSE(movie_gpu_take_frame(d, 50, record));
    ASSERT_TRUE(take(d, 50, record));
    // The mark stands at the first serial handed out after the seek: frame 50's first picture.
    EXPECT_EQ(movie_gpu_released_serial(), movie_gpu_record_serial(record, 0));
    {
        std::lock_guard hold(log.lock);
        ASSERT_FALSE(log.seeks.empty());
        EXPECT_EQ(log.seeks.back(), movie_frame_time(50));
    }
    movie_gpu_close(d);
}

TEST(MovieGpu, PastTheVideosEndAPictureHasNoSlot) {
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerFrame, 3, 20, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    ASSERT_TRUE(take(d, 0, record));
    // Frame 10 lies after the last sample: the seek finds nothing to show.
    ASSERT_TRUE(take(d, 10, record));
    EXPECT_EQ(movie_gpu_record_slot(record, 0), -1);
    EXPECT_EQ(movie_gpu_record_slot(record, 1), -1);
    movie_gpu_close(d);
}

TEST(MovieGpu, WithoutReleasesTheDecoderRunsOutOfSlotsAndWaits) {
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerPicture, 200, 100, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    // Take frames without giving any back: ten slots hold five frames of two pictures.
    int32_t taken = 0;
    while (take(d, taken, record, 300)) ++taken;
    EXPECT_LE(taken, 6);
    EXPECT_GE(taken, 4);
    movie_gpu_frame_release(record);
    movie_gpu_release_upto(movie_gpu_record_serial(record, 1) + 1);
    EXPECT_TRUE(take(d, taken, record)) << taken;
    movie_gpu_close(d);
}

TEST(MovieGpu, APictureTheDeviceCannotCopyHasNoSlot) {
    VideoLog log;
    auto made = std::make_unique<StandInVideo>(&log, kPerPicture, 20);
    made->failFill = true;
    MovieGpuDecoder* d = movie_gpu_open_on(std::move(made), "stand-in.mp4", 10, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    // The frame still comes, with neither picture in a slot; the decoder goes on.
    ASSERT_TRUE(take(d, 0, record));
    EXPECT_EQ(movie_gpu_record_slot(record, 0), -1);
    EXPECT_EQ(movie_gpu_record_slot(record, 1), -1);
    ASSERT_TRUE(take(d, 1, record));
    EXPECT_EQ(movie_gpu_record_slot(record, 0), -1);
    movie_gpu_close(d);
    std::lock_guard hold(log.lock);
    EXPECT_TRUE(log.fills.empty());
}

TEST(MovieGpu, WrapGoesBackToTheStart) {
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerFrame, 3, 3, true);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    for (int32_t i : {0, 1, 2, 0, 1}) {
        ASSERT_TRUE(take(d, i, record)) << i;
        movie_gpu_frame_release(record);
    }
    movie_gpu_close(d);
    std::lock_guard hold(log.lock);
    ASSERT_FALSE(log.seeks.empty());
    EXPECT_EQ(log.seeks.front(), 0);
}

TEST(MovieGpu, AFailedStartIsLoggedAndOpensNothing) {
    for (const bool slots : {false, true}) {
        LogCapture capture;
        VideoLog log;
        auto made = std::make_unique<StandInVideo>(&log, kPerFrame, 10);
        (slots ? made->failSlots : made->failStart) = true;
        EXPECT_EQ(movie_gpu_open_on(std::move(made), "refused.mp4", 10, false), nullptr);
        EXPECT_TRUE(capture.contains("movie: refused.mp4: the GPU does not decode it: on the CPU, at the slot's size"))
            << capture.text();
        std::lock_guard hold(log.lock);
        EXPECT_TRUE(log.closed);
        EXPECT_EQ(int(log.released.size()), log.samples_out);
    }
}

TEST(MovieGpu, FramesReachTheRendererThroughTheSharedSlots) {
    rvg_movie_device_set(&kRenderer);
    VideoLog log;
    MovieGpuDecoder* d = open(&log, kPerPicture, 100, 50, false);
    ASSERT_NE(d, nullptr);
    uint8_t record[kMovieGpuRecordBytes];
    ASSERT_TRUE(take(d, 0, record));
    RvgTextureLookup bound;
    // The movie code names picture 1 of the frame; the renderer copies that slot's texture.
    Renderer::copies = 0;
    ASSERT_TRUE(movie_gpu_frame_draw(record, 1));
    ASSERT_TRUE(rvg_movie_bind(&bound));
    EXPECT_EQ(Renderer::copies.load(), 1);
    EXPECT_EQ(Renderer::copied_from, reinterpret_cast<void*>(intptr_t(0x100 + movie_gpu_record_slot(record, 1))));
    // Drawn again without a new frame: no copy.
    ASSERT_TRUE(rvg_movie_bind(&bound));
    EXPECT_EQ(Renderer::copies.load(), 1);
    movie_gpu_close(d);
    // The decoder's end takes the textures away from the renderer.
    EXPECT_FALSE(rvg_movie_bind(&bound));
    rvg_movie_device_set(rvg_movie_platform_device());
}

TEST(MovieGpu, TheDecoderInterfaceFallsBackToTheCpu) {
    // No video device in a test program (no renderer): the CPU decodes, and says why.
    for (const bool cpuAsked : {false, true}) {
        LogCapture log;
        set_env("KZ8PC_MOVIE_CPU", cpuAsked ? "1" : nullptr);
        mpeg_decoder_context* c = mpeg_decoder_create();
        std::vector<uint8_t> r(1044, 0);
        std::memcpy(r.data(), "KZ8MP4\0\1", 8);
        r[12] = 1;  // one frame
        std::strcpy(reinterpret_cast<char*>(r.data() + 20), "nodevice.mp4");
        mpeg_decoder_feed(c, r.data(), int32_t(r.size()), -1);
        int32_t width = 0, height = 0, got = -1;
        for (int tries = 0; tries < 2000 && got < 0; ++tries) {
            got = mpeg_decoder_picture(c, &width, &height);
            if (got < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(got, 1);
        std::vector<uint8_t> frame(640 * 448 * 8, 1);
        mpeg_decoder_copy_picture(c, frame.data(), uint32_t(frame.size()));
        EXPECT_FALSE(movie_gpu_is_record(frame.data()));
        EXPECT_EQ(frame[3], 0x80);  // pixels
        mpeg_decoder_destroy(c);
        EXPECT_EQ(log.contains("movie: nodevice.mp4: the GPU does not decode it: on the CPU, at the slot's size"),
                  !cpuAsked)
            << log.text();
    }
    set_env("KZ8PC_MOVIE_CPU", nullptr);
}

// Last: the mark it moves past every serial handed out frees every slot for the rest of the program.
TEST(MovieGpu, TheReleaseMarkOnlyGrows) {
    const uint32_t mark = movie_gpu_released_serial();
    movie_gpu_release_upto(mark + 5);
    EXPECT_EQ(movie_gpu_released_serial(), mark + 5);
    movie_gpu_release_upto(mark + 2);  // below the mark: nothing changes
    EXPECT_EQ(movie_gpu_released_serial(), mark + 5);
    // A released record moves the mark to its picture 0's serial.
    uint8_t record[kMovieGpuRecordBytes];
    const int32_t slots[2] = {0, 1};
    const uint32_t serials[2] = {mark + 9, mark + 10};
    movie_gpu_record_write(record, slots, serials);
    movie_gpu_frame_release(record);
    EXPECT_EQ(movie_gpu_released_serial(), mark + 9);
}
