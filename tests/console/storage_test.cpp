/*
 * Checks the console's storage calls against small files put in a test data folder: host files,
 * sequential streams, uploads fed from a stream, sector reads from a disc image, and the movie
 * stream's size arithmetic. Apart from the last, the tests make their calls inside a body given to
 * run, which notes results in locals captured by reference; most checks follow once it returns.
 * Slots are closed within the body that opened them, as the tables are of fixed size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/storage/cd_stream.h"
#include "console/storage/disc_reads.h"
#include "console/storage/host_files.h"
#include "console/storage/sound_upload.h"
#include "engine/sound/spu2.h"
#include "game/movie/movie_calls.h"
#include "loads_fixture.h"
#include "support/log_capture.h"

TEST_F(LoadsTest, HostFilesOpenForReadingOrWritingByMode) {
    put("old.bin", "twelve bytes");
    int results[8] = {};
    std::string written;
    run([&] {
        // No new.bin was put in the folder, so a valid slot here shows that this mode creates the
        // file.
        int created = host_file_open("host:data/new.bin", 0x601);
        results[0] = created >= 0;
        results[1] = host_file_write(created, "abc", 3);
        host_file_close(created);
        // The mode doubles as the index: mode 0 fills results[2] and mode 1 fills results[3].
        for (int mode : {0, 1}) {
            int slot = host_file_open("host:data/old.bin", mode);
            results[2 + mode] = slot >= 0;
            host_file_close(slot);
        }
        int slot = host_file_open("host:data/old.bin", 0);
        results[4] = host_file_seek(slot, 0, 2);
        char byte;
        results[5] = host_file_read(slot, &byte, 1);
        // The failed read left the position at 12, so six back from there is 6, where " bytes"
        // starts.
        results[6] = host_file_seek(slot, -6, 1);
        char tail[6];
        results[7] = host_file_read(slot, tail, 6);
        written.assign(tail, 6);
        host_file_close(slot);
    });
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 3);
    EXPECT_EQ(results[2], 1);
    EXPECT_EQ(results[3], 1);
    EXPECT_EQ(results[4], 12) << "seek to the end gives the size";
    EXPECT_EQ(results[5], 0) << "nothing to read at the end";
    EXPECT_EQ(results[6], 6);
    EXPECT_EQ(results[7], 6);
    EXPECT_EQ(written, " bytes");
    int empty_size = -1;
    run([&] {
        // The file held "abc" from the first body; opening it again in the creating mode and
        // writing nothing must leave size 0.
        int slot = host_file_open("host:data/new.bin", 0x601);  // emptied
        host_file_close(slot);
        host_file_status status{};
        if (host_file_stat("host:data/new.bin", &status) == 0) empty_size = int(status.size);
    });
    EXPECT_EQ(empty_size, 0);
}

TEST_F(LoadsTest, HostFileSlotsAndStatusOfMissingFiles) {
    put("x.bin", "x");
    LogCapture log;
    int stat_missing = 0, opened = 0, extra = 0, bad = 0;
    host_file_status status{};
    run([&] {
        stat_missing = host_file_stat("host:data/missing.bin", &status);
        std::vector<int> slots;
        for (int i = 0; i < host_file_slots; ++i) slots.push_back(host_file_open("host:data/x.bin", 0));
        for (int s : slots) opened += s >= 0;
        extra = host_file_open("host:data/x.bin", 0);
        for (int s : slots) host_file_close(s);
        // Each bad slot should give -1, so the sum is -3. Slot 3 counts as bad because every slot
        // was closed just before.
        bad = host_file_close(40) + host_file_seek(3, 0, 0) + host_file_read(-1, nullptr, 1);
    });
    EXPECT_EQ(stat_missing, -1);
    // Asking for the status of a missing file is an ordinary question and must not log its name.
    EXPECT_FALSE(log.contains("missing.bin")) << log.text();
    EXPECT_EQ(opened, host_file_slots);
    EXPECT_EQ(extra, -1);
    EXPECT_EQ(bad, -3);
}

TEST_F(LoadsTest, AStreamGivesItsBytesThenZeros) {
    std::string bytes = pattern(5000, 3);
    put("stream.bin", bytes);
    std::vector<int> got;
    std::vector<std::string> blocks;
    int missing_slot = -1, missing_got = -1;
    bool missing_readable = true, zeros = true;
    run([&] {
        int slot = cd_stream_open(0, 5000, 0, "host:data/stream.bin");
        for (int i = 0; i < 4; ++i) {
            // The filler is not zero, so the zeros checked later must have been written by the
            // read itself.
            std::string block(2048, '\x55');
            got.push_back(cd_stream_read(slot, block.data(), 2048));
            blocks.push_back(block);
        }
        cd_stream_close(slot);
        missing_slot = cd_stream_open(0, 100, 0, "host:data/none.bin");
        missing_readable = cd_stream_readable(missing_slot);
        char buffer[100];
        std::memset(buffer, 1, sizeof buffer);
        missing_got = cd_stream_read(missing_slot, buffer, 100);
        for (char c : buffer) zeros = zeros && c == 0;
        cd_stream_close(missing_slot);
    });
    // 5000 bytes are two full blocks and 904 more; the third block's other 1144 bytes and the
    // whole fourth block are zeros. The return value counts file bytes only, not the padding.
    EXPECT_EQ(got, (std::vector<int>{2048, 2048, 904, 0}));
    EXPECT_EQ(blocks[0] + blocks[1] + blocks[2].substr(0, 904), bytes);
    EXPECT_EQ(blocks[2].substr(904), std::string(1144, '\0'));
    EXPECT_EQ(blocks[3], std::string(2048, '\0'));
    EXPECT_GE(missing_slot, 0) << "a stream whose file is missing still takes a slot";
    EXPECT_FALSE(missing_readable);
    EXPECT_EQ(missing_got, 0);
    EXPECT_TRUE(zeros);
}

TEST_F(LoadsTest, StreamsFromAnOffsetAndAFullTable) {
    put("stream.bin", pattern(300, 4));
    std::string middle(50, '\0');
    int extra = 0;
    run([&] {
        // Start comes first, then length: this stream covers bytes 100 to 149 of the file.
        int slot = cd_stream_open(100, 50, 0, "host:data/stream.bin");
        cd_stream_read(slot, middle.data(), 50);
        cd_stream_close(slot);
        std::vector<int> slots;
        for (int i = 0; i < cd_stream_slots; ++i) slots.push_back(cd_stream_open(0, 1, 0, "host:data/stream.bin"));
        // With every slot held, one more open must be refused; the file itself is fine, so only
        // the full table can cause it.
        extra = cd_stream_open(0, 1, 0, "host:data/stream.bin");
        for (int s : slots) cd_stream_close(s);
    });
    EXPECT_EQ(middle, pattern(300, 4).substr(100, 50));
    EXPECT_EQ(extra, -1);
}

TEST_F(LoadsTest, UploadsReachSoundMemoryAndMainMemory) {
    std::string bytes = pattern(4096, 5);
    put("samples.bin", bytes);
    std::string main(4096, '\0');
    run([&] {
        int slot = cd_stream_open(0, 4096, 0, "host:data/samples.bin");
        spu_upload(slot, 0x20000, 2048, 1);
        // Both uploads draw on the same stream, so this one carries on at byte 2048. The last
        // argument picks the target: 1 went to sound memory, 0 goes to a main memory address.
        spu_upload(slot, reinterpret_cast<uintptr_t>(main.data()), 2048, 0);
        cd_stream_close(slot);
    });
    std::string sound(2048, '\0');
    spu2::read_memory(0x20000, sound.data(), 2048);
    EXPECT_EQ(sound, bytes.substr(0, 2048));
    EXPECT_EQ(main.substr(0, 2048), bytes.substr(2048));
}

TEST_F(LoadsTest, DiscSectorsComeFromTheImageFileOnceOneIsOpen) {
    // The image is 6244 bytes: sectors 0 to 2 are whole and sector 3 has only 100 bytes.
    std::string image = pattern(3 * 2048 + 100, 9);
    folders.put("disc.iso", image);
    std::string path = GameFolders::native(folders.program + "disc.iso");
    LogCapture log;
    std::string sectors(4096, '\0'), past(2048, '\0');
    int before = -1, read = -1, beyond = -1;
    run([&] {
        before = disc_read_sectors(sectors.data(), 0, 2048, 0);
        // A failed open comes first to show that it is logged and does not stop the next open from
        // working.
        EXPECT_FALSE(disc_file_open((path + ".none").c_str()));
        EXPECT_TRUE(disc_file_open(path.c_str()));
        // The sector number sets the start and the size is in bytes, so this reads sectors 1 and
        // 2, image bytes 2048 to 6143.
        read = disc_read_sectors(sectors.data(), 1, 4096, 0);
        beyond = disc_read_sectors(past.data(), 3, 2048, 0);
    });
    EXPECT_EQ(before, 0) << "no image: every read fails";
    EXPECT_EQ(read, 1);
    EXPECT_EQ(sectors, image.substr(2048, 4096));
    EXPECT_EQ(beyond, 0) << "the image ends 100 bytes into the sector";
    EXPECT_EQ(disc_read_status(), 0);
    EXPECT_EQ(disc_file_size(), image.size());
    EXPECT_TRUE(log.contains("disc: cannot open")) << log.text();
    // Sector 3 starts at 6144. After its 100 bytes the read stands at 6244, which is 0x1864, with
    // 2048 - 100 = 1948 bytes still wanted.
    EXPECT_TRUE(log.contains("disc: read of 1948 bytes at 0x1864 failed")) << log.text();
}

TEST(ConsoleStorage, MovieStreamSizesArePowersOfTwo) {
    // The arguments are exponents: 2^3 = 8 blocks of 2^11 = 2048 bytes, 16384 in total.
    movie_stream_sizes(3, 11);
    EXPECT_EQ(movie_stream_block_count(), 8u);
    EXPECT_EQ(movie_stream_block_size(), 2048u);
    EXPECT_EQ(movie_stream_total(), 16384u);
    // An exponent past 31 wraps to its low five bits: 33 & 31 = 1, and 2^1 = 2 blocks.
    movie_stream_sizes(33, 0);
    EXPECT_EQ(movie_stream_block_count(), 2u);
}
