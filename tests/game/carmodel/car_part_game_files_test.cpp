// The car part files through the game's file layer: their sizes from the volume (a missing file
// reported at once, not waited for) and their loads run by the file queue into the car's block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "game/carmodel/car_part_files.h"
#include "game/file/car_part_game_files.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "support/log_capture.h"

namespace {

// What the completion callback leaves behind: how often it ran and which buffer it was handed.
struct CpgLoad {
    int calls = 0;
    void* result = nullptr;
};

TEST_F(LoadsTest, CarPartFilesAreSizedAndQueuedOnTheGameVolume) {
    // 4 + 96 = 100 bytes, which the buffer size rounds up to 128; that exceeds the limit of 64
    // passed below and brings the log line with 0x40.
    const std::string tyre = std::string("KZTR") + std::string(96, '\x11');
    put("tire/n7", tyre);
    start_files();
    useGameFilesForCarParts();
    LogCapture log;
    CpgLoad load;
    uint8_t* block = nullptr;
    uint32_t size = 0, bytes = 0;
    // Non-zero to start with, so the null and the zeros checked at the end must come from
    // carPartBuffer itself.
    uint8_t* missing = reinterpret_cast<uint8_t*>(1);
    uint32_t missingSize = 1, missingBytes = 1;
    run([&] {
        block = carPartBuffer("tyre", "tire/n7", 64, "the car file's tyre part", &size, &bytes);
        if (block)
            carPartFiles().queue("tire/n7", block, size, [](void* user, void* result) {
                auto* l = static_cast<CpgLoad*>(user);
                ++l->calls;
                l->result = result;
            }, &load);
        fileQueueRun();
        missing = carPartBuffer("wheel", "wheel/none", 0, "the car file's wheel part", &missingSize, &missingBytes);
    });
    // Put back before the first ASSERT, which on failure leaves the function and would hand this
    // file layer on to later tests.
    setCarPartFiles(CarPartFiles());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(bytes, tyre.size());
    EXPECT_EQ(size, 128u);
    EXPECT_EQ(load.calls, 1);
    EXPECT_EQ(load.result, block);
    EXPECT_EQ(std::memcmp(block, tyre.data(), tyre.size()), 0);
    EXPECT_TRUE(log.contains("PC: tyre tire/n7: 128 bytes, over the car file's tyre part (0x40): a buffer of its own"))
        << log.text();
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(missingSize, 0u);
    EXPECT_EQ(missingBytes, 0u);
    EXPECT_TRUE(log.contains("PC: wheel wheel/none: not found, not loaded")) << log.text();
    // The buffer is the caller's to free; the load only filled it.
    gameHeapFree(block);
}

}  // namespace
