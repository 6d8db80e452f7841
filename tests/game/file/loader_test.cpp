#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file/background_loader.h"
#include "game/file/preloader.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "support/log_capture.h"
#include "volume_builder/gzip_pack.h"

namespace {

struct Calls {
    std::vector<intptr_t> values;
    int callbacks = 0;
    void* last = nullptr;
};

void record(void* object, intptr_t value) { static_cast<Calls*>(object)->values.push_back(value); }

void loaded(void* user, void* buffer) {
    auto* calls = static_cast<Calls*>(user);
    ++calls->callbacks;
    calls->last = buffer;
}

class LoaderTest : public LoadsTest {
public:
    // One poll of the preloader on a game thread.
    void* poll(const char* path, Calls* calls) {
        void* result = nullptr;
        run([&] { result = thePreloader->poll(path, thePreloader->buffer, thePreloader->capacity, loaded, calls); });
        return result;
    }

    // Lets the loader thread run a round: the clock passes the fields it waits for.
    void fields() {
        clock += 0.05;
        pass_at(clock);
    }

    // Stops the loader thread and destroys the preloader from another game thread, letting the
    // fields pass until both are done; whether they were.
    bool stopWithThePreloader() {
        bool stopped = false;
        spawn([&] {
            stopLoaderThread();
            destroyPreloader();
            stopped = true;
        }, 10);
        for (int i = 0; i < 200 && !stopped; ++i) fields();
        return stopped;
    }

    double clock = 0;
};

}  // namespace

TEST_F(LoaderTest, DeferredCallsRunInOrderAndTheRingGrows) {
    LogCapture log;
    Calls calls;
    int capacity = 0;
    run([&] {
        for (int i = 0; i < 17; ++i) loaderDefer(record, &calls, i);
        capacity = loaderRingCapacity();
        for (int i = 17; i < 40; ++i) loaderDefer(record, &calls, i);
        loaderRunDeferred();
    });
    EXPECT_EQ(capacity, 32);
    std::vector<intptr_t> expected;
    for (int i = 0; i < 40; ++i) expected.push_back(i);
    EXPECT_EQ(calls.values, expected);
    int lines = 0;
    for (const auto& line : log.lines()) lines += line.find("more than 16 deferred calls queued") != std::string::npos;
    EXPECT_EQ(lines, 1);
    // Wrapped round the ring and grown again: the order holds.
    calls.values.clear();
    run([&] {
        for (int i = 0; i < 20; ++i) loaderDefer(record, &calls, i);
        loaderRunDeferred();
        for (int i = 0; i < 70; ++i) loaderDefer(record, &calls, 100 + i);
        loaderRunDeferred();
    });
    ASSERT_EQ(calls.values.size(), 90u);
    for (int i = 0; i < 70; ++i) EXPECT_EQ(calls.values[20 + i], 100 + i);
}

TEST_F(LoaderTest, ThePreloaderSettlesLoadsAndReports) {
    put("menu/a.bin", pattern(1000, 1));
    put("menu/b.bin", pattern(900, 2));
    start_files();
    run([] {
        createPreloader(4096);
        startLoaderThread();
    });
    Calls calls;
    EXPECT_EQ(poll("menu/a.bin", &calls), nullptr);
    EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    EXPECT_EQ(thePreloader->countdown, 3);
    for (int countdown : {2, 1, 0}) {
        EXPECT_EQ(poll("menu/a.bin", &calls), nullptr);
        EXPECT_EQ(thePreloader->countdown, countdown);
        EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    }
    EXPECT_EQ(poll("menu/a.bin", &calls), nullptr);  // the fifth poll asks the loader
    EXPECT_EQ(thePreloader->phase, Preloader::kLoading);
    EXPECT_EQ(std::string(thePreloader->name), "menu/a.bin");
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    ASSERT_TRUE(loaderIdle());
    void* buffer = poll("menu/a.bin", &calls);
    EXPECT_EQ(buffer, thePreloader->buffer);
    EXPECT_EQ(calls.callbacks, 1);
    EXPECT_EQ(std::string(static_cast<char*>(buffer), 1000), pattern(1000, 1));
    EXPECT_EQ(poll("menu/a.bin", &calls), buffer) << "held: given at once";
    EXPECT_EQ(calls.callbacks, 1);

    // Another wish: the held file is forgotten and the new one settles and loads.
    EXPECT_EQ(poll("menu/b.bin", &calls), nullptr);
    EXPECT_EQ(thePreloader->holding, 0);
    EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    for (int i = 0; i < 4; ++i) poll("menu/b.bin", &calls);
    EXPECT_EQ(thePreloader->phase, Preloader::kLoading);
    // The wish changes while the load is still asked for: it is cancelled.
    EXPECT_EQ(poll("menu/a.bin", &calls), nullptr);
    EXPECT_EQ(thePreloader->phase, Preloader::kCancelling);
    EXPECT_EQ(thePreloader->name[0], 0);
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    poll("menu/a.bin", &calls);
    EXPECT_EQ(thePreloader->phase, Preloader::kWaiting);
    poll("menu/a.bin", &calls);
    EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    for (int i = 0; i < 3; ++i) poll("menu/a.bin", &calls);
    EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    poll("menu/a.bin", &calls);  // four polls later
    EXPECT_EQ(thePreloader->phase, Preloader::kLoading);

    // Stopping while a load may run: the thread ends and the loader is idle.
    EXPECT_TRUE(stopWithThePreloader());
    EXPECT_EQ(loaderIdle(), 1);
    EXPECT_EQ(thePreloader, nullptr);
}

TEST_F(LoaderTest, TheLoaderLoadsIntoANewBlockOrTheGivenBuffer) {
    put("x.bin", pattern(700, 3));
    start_files();
    run([] { startLoaderThread(); });
    int accepted[2] = {};
    run([&] {
        accepted[0] = loaderRequest("x.bin", nullptr, 0);
        accepted[1] = loaderRequest("x.bin", nullptr, 0);
    });
    EXPECT_EQ(accepted[0], 1);
    EXPECT_EQ(accepted[1], 0) << "refused while busy";
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    void* block = loaderResult();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(block), 700), pattern(700, 3));
    std::vector<uint8_t> buffer(256, 0xAA);
    run([&] { loaderRequest("x.bin", buffer.data(), 200); });
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 200), pattern(700, 3).substr(0, 200));
    EXPECT_EQ(buffer[200], 0xAA);
    bool stopped = false;
    spawn([&] {
        stopLoaderThread();
        stopped = true;
    }, 10);
    for (int i = 0; i < 200 && !stopped; ++i) fields();
    EXPECT_TRUE(stopped);
    run([&] { gameHeapFree(block); });
}

TEST_F(LoaderTest, AStopAskedDuringALongLoadEndsTheThread) {
    start_files();
    LogCapture log;
    run([] { startLoaderThread(); });
    std::vector<uint8_t> buffer(128, 0);
    run([&] { loaderRequest("late.bin", buffer.data(), 0); });
    // The file is not there yet: the load waits for it for as long as it takes.
    for (int i = 0; i < 100 && !log.contains("late.bin is not in the game data; waiting"); ++i) fields();
    ASSERT_TRUE(log.contains("late.bin is not in the game data; waiting")) << log.text();
    bool stopped = false;
    spawn([&] {
        stopLoaderThread();
        stopped = true;
    }, 10);
    // Well past the two fields the stop waits before it asks: the load still runs.
    for (int i = 0; i < 10; ++i) fields();
    EXPECT_FALSE(stopped);
    put("late.bin", "at last");
    for (int i = 0; i < 200 && !stopped; ++i) fields();
    EXPECT_TRUE(stopped) << "the load's end must not undo the stop";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data())), "at last");
}

TEST_F(LoaderTest, AFailedLoadIsNeitherHeldNorReported) {
    std::string data = pattern(3000, 4);
    std::string damaged = gzip_pack(data);
    damaged[damaged.size() - 8] ^= 1;  // the CRC-32
    put("menu/bad.bin", data);
    put("menu/bad.bin.gz", damaged);
    start_files();
    run([] {
        createPreloader(4096);
        startLoaderThread();
    });
    Calls calls;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll("menu/bad.bin", &calls), nullptr);
    ASSERT_EQ(thePreloader->phase, Preloader::kLoading);
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    ASSERT_TRUE(loaderIdle());
    EXPECT_EQ(poll("menu/bad.bin", &calls), nullptr);
    EXPECT_EQ(thePreloader->holding, 0);
    EXPECT_EQ(calls.callbacks, 0);
    EXPECT_EQ(poll("menu/bad.bin", &calls), nullptr) << "not held: asked again";
    EXPECT_TRUE(stopWithThePreloader());
}

// The short forms load into the preloader's own buffer or the caller's; a paused preloader does
// not begin; a reset stops a load in progress and starts the settling over.
TEST_F(LoaderTest, ThePreloadersShortFormsPauseAndReset) {
    put("menu/a.bin", pattern(1000, 3));
    put("menu/b.bin", pattern(700, 4));
    start_files();
    run([] {
        createPreloader(4096);
        startLoaderThread();
    });
    auto poll1 = [&](const char* path) {
        void* r = nullptr;
        run([&] { r = thePreloader->poll(path); });
        return r;
    };
    auto poll2 = [&](const char* path, void* target) {
        void* r = nullptr;
        run([&] { r = thePreloader->poll(path, target); });
        return r;
    };
    thePreloader->setPaused(1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(poll1("menu/a.bin"), nullptr);
    EXPECT_EQ(thePreloader->phase, Preloader::kWaiting) << "paused: no load begins";
    thePreloader->setPaused(0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll1("menu/a.bin"), nullptr);
    ASSERT_EQ(thePreloader->phase, Preloader::kLoading);
    run([] { thePreloader->reset(); });
    EXPECT_EQ(thePreloader->phase, Preloader::kWaiting);
    EXPECT_EQ(thePreloader->name[0], 0);
    EXPECT_EQ(thePreloader->countdown, 0);
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    ASSERT_TRUE(loaderIdle()) << "the reset cancelled the load";

    // Settling again from the start: four polls wait, the fifth asks.
    for (int i = 0; i < 4; ++i) poll1("menu/a.bin");
    EXPECT_EQ(thePreloader->phase, Preloader::kSettling);
    poll1("menu/a.bin");
    ASSERT_EQ(thePreloader->phase, Preloader::kLoading);
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    void* own = poll1("menu/a.bin");
    ASSERT_EQ(own, thePreloader->buffer);
    EXPECT_EQ(std::string(static_cast<char*>(own), 1000), pattern(1000, 3));

    // Into the caller's buffer.
    std::vector<char> mine(2048, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(poll2("menu/b.bin", mine.data()), nullptr);
    ASSERT_EQ(thePreloader->phase, Preloader::kLoading);
    for (int i = 0; i < 100 && !loaderIdle(); ++i) fields();
    EXPECT_EQ(poll2("menu/b.bin", mine.data()), mine.data());
    EXPECT_EQ(std::string(mine.data(), 700), pattern(700, 4));
    EXPECT_EQ(poll2("menu/b.bin", mine.data()), mine.data()) << "held";

    EXPECT_TRUE(stopWithThePreloader());
}
