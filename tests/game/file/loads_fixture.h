// Game threads of the console kernel over a data folder of our own: the test's thread stands in
// for the timer and moves a clock of its own; every storage and load table starts empty.
#pragma once

#include <string>

#include "console/storage/cd_stream.h"
#include "console/storage/host_files.h"
#include "console/storage/storage_locks.h"
#include "files_fixture.h"
#include "game/file/background_loader.h"
#include "game/file/file_load.h"
#include "game/file/file_queue.h"
#include "kernel_fixture.h"

class LoadsTest : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        forget();
        folders.start();
    }

    void TearDown() override {
        KernelTest::TearDown();
        forget();
    }

    // A file of the data folder, by game path ("cars/a.bin").
    void put(const std::string& path, const std::string& bytes) {
        std::string relative = "data\\" + path;
        for (char& c : relative) {
            if (c == '/') c = '\\';
        }
        folders.put(relative, bytes);
    }

    // The file system started on a game thread (the volume lists the data folder as it is now).
    void start_files() {
        run([] { fileSystemInit("kz8.vol"); });
    }

    static void forget() {
        storage_forget_locks();
        host_files_forget();
        cd_streams_forget();
        fileLoadsForget();
        fileQueueForget();
        loaderReset();
    }

    GameFolders folders{"loads"};
};

std::string pattern(size_t size, int seed);
