/*
 * Exercises the file loaders, the load queue, the sound bank reader and the texture set reader
 * against files made up on the spot. Every test first writes its files with put, then calls
 * start_files, then does its loads inside a run or spawn lambda. Those lambdas capture locals by
 * reference, so the results are checked only after run returns or idle has been called. Blocks
 * that the loaders hand out come from the game heap, and the tests copy what they need before
 * freeing them. Filler bytes of 0xAA and non-null starting pointers show whether a call really
 * wrote its result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/sound/spu2.h"
#include "game/file/file_load.h"
#include "game/file/file_queue.h"
#include "game/file/sound_bank.h"
#include "game/file/texture_set.h"
#include "kernel/game_heap.h"
#include "tex1_builder/tex1_builder.h"
#include "loads_fixture.h"
#include "support/log_capture.h"
#include "volume_builder/gzip_pack.h"

namespace {

// Copies the bytes, so the text outlives a gameHeapFree of the block. The caller must ask for no
// more than the block holds. A null block becomes "(null)", so a failed load shows up as a failed
// comparison and not as a crash.
std::string text_of(const void* block, size_t size) {
    return block ? std::string(static_cast<const char*>(block), size) : std::string("(null)");
}

// Counts matching lines, not matches: a line that holds the part twice adds one.
int count_lines(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
}

// Writes the value low byte first over four bytes that must already be there; the string does not
// grow. For example, 300 (0x12C) is stored as 2C 01 00 00.
void put32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(value >> (8 * i));
}

// The last four bytes of a gzip member hold the unpacked length, so this changes what the file
// claims and leaves its packed data alone. The member is taken by value, so the caller's copy
// stays as it was.
std::string with_size(std::string member, uint32_t isize) {
    put32(member, member.size() - 4, isize);
    return member;
}

}  // namespace

// Sizes are rounded up to a multiple of 64: the 300-byte file fills 320 bytes of its own block,
// and the 70-byte file takes 128 bytes of the bounded buffer, 58 of them zeros. The 0xAA just past
// each end shows that nothing was written further.
TEST_F(LoadsTest, LoadsThatFitAreCutOrAreBounded) {
    std::string whole = pattern(300, 1);
    put("whole.bin", whole);
    put("small.bin", pattern(70, 2));
    start_files();
    LogCapture log;
    std::string own, cut, bounded;
    int32_t cut_count = 0;
    std::vector<uint8_t> buffer(4096, 0xAA), buffer2(4096, 0xAA);
    void* cut_result = nullptr;
    void* bounded_result = nullptr;
    run([&] {
        void* block = loadFile("whole.bin", nullptr, 0, 1);
        own = text_of(block, 320);
        gameHeapFree(block);
        // Loaded twice because the message about the cut is expected once for the file, not once
        // for each load.
        for (int i = 0; i < 2; ++i) cut_result = loadFile("whole.bin", buffer.data(), 100, 1);
        // Read straight after the loads, since the count belongs to the last load and the bounded
        // one below would replace it.
        cut_count = fileLoadLastCount();
        bounded_result = loadFileBounded("small.bin", buffer2.data(), 4096, 1);
    });
    EXPECT_EQ(own, whole + std::string(20, '\0')) << "the whole file, zeros to a multiple of 64";
    EXPECT_EQ(cut_result, buffer.data());
    EXPECT_EQ(cut_count, 100);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 100), whole.substr(0, 100));
    EXPECT_EQ(buffer[100], 0xAA);
    EXPECT_EQ(count_lines(log, "PC: whole.bin is 300 bytes, read into 100"), 1) << log.text();
    EXPECT_EQ(bounded_result, buffer2.data());
    EXPECT_EQ(std::string(buffer2.begin(), buffer2.begin() + 70), pattern(70, 2));
    EXPECT_EQ(std::string(buffer2.begin() + 70, buffer2.begin() + 128), std::string(58, '\0')) << "128 bytes asked";
    EXPECT_EQ(buffer2[128], 0xAA);
}

// The same 500-byte file is asked for twice: with 1024 bytes of room it goes into the buffer and
// the flag is 0, with 256 it comes back in a heap block and the flag is 1.
TEST_F(LoadsTest, LoadFitUsesABlockOfItsOwnWhenTheBufferIsTooSmall) {
    put("big.bin", pattern(500, 3));
    start_files();
    LogCapture log;
    std::vector<uint8_t> buffer(1024, 0);
    int own_small = -1, own_big = -1;
    void* small = nullptr;
    std::string big;
    run([&] {
        void* fitted = loadFileFit("big.bin", buffer.data(), 1024, 1, &gameVolume, &own_small);
        small = fitted;
        void* block = loadFileFit("big.bin", buffer.data(), 256, 1, &gameVolume, &own_big);
        big = text_of(block, 500);
        // The flag decides who owns the memory: only a block made by the loader may go back to the
        // game heap, not the vector's storage.
        if (own_big) gameHeapFree(block);
    });
    EXPECT_EQ(small, buffer.data());
    EXPECT_EQ(own_small, 0);
    EXPECT_EQ(own_big, 1);
    EXPECT_EQ(big, pattern(500, 3));
    EXPECT_TRUE(log.contains("PC: big.bin is 500 bytes, more than its 256-byte buffer")) << log.text();
}

TEST_F(LoadsTest, PackedFilesUnpackAndDamagedOnesFail) {
    // 40000 bytes: a patterned half, then a run of one letter, so the unpacker meets both varied
    // and highly repetitive data.
    std::string data = pattern(20000, 4) + std::string(20000, 'r');
    // The plain file holds different bytes from the packed one beside it, so getting the data back
    // proves that the .gz was the one read.
    put("p.bin", std::string(10, 'x'));
    put("p.bin.gz", gzip_pack(data));
    std::string damaged = gzip_pack(data);
    // Half of the member is dropped and eight zero bytes stand in for its trailer. with_size then
    // puts the true length back, so the size the file claims is right while the packed stream
    // stops early.
    damaged.resize(damaged.size() / 2);
    damaged += std::string(8, '\0');
    put("d.bin", "x");
    put("d.bin.gz", with_size(damaged, uint32_t(data.size())));
    start_files();
    LogCapture log;
    std::string unpacked, cut;
    // Starts non-null so that the null expected below can only have come from the load.
    void* damaged_result = reinterpret_cast<void*>(1);
    int32_t damaged_status = 0;
    std::vector<uint8_t> small(1000, 0xAA);
    run([&] {
        void* block = loadFile("p.bin", nullptr, 0, 1);
        unpacked = text_of(block, data.size());
        gameHeapFree(block);
        // The room is given as 1000 of 40000 bytes, so the unpacking has to stop at the end of the
        // buffer. The second pass checks that the message is not logged again.
        for (int i = 0; i < 2; ++i) loadFile("p.bin", small.data(), 1000, 1);
        damaged_result = loadFile("d.bin", nullptr, 0, 1);
        damaged_status = fileLoadLastStatus();
    });
    EXPECT_EQ(unpacked, data);
    EXPECT_EQ(std::string(small.begin(), small.end()), data.substr(0, 1000)) << "cut at the buffer's end";
    EXPECT_EQ(count_lines(log, "p.bin.gz unpacks to more than 1000 bytes: cut there"), 1) << log.text();
    EXPECT_EQ(damaged_result, nullptr);
    EXPECT_EQ(damaged_status, kLoadFailed);
    EXPECT_TRUE(log.contains("d.bin.gz is damaged")) << log.text();
}

// The files differ in size and pattern, so any mixing of the two loads' state would show as wrong
// bytes in one or both strings.
TEST_F(LoadsTest, TwoThreadsLoadingAtOnceEachGetTheirOwnFile) {
    put("one.bin", pattern(300000, 5));
    put("two.bin", pattern(70000, 6));
    start_files();
    std::string one, two;
    spawn([&] {
        void* block = loadFile("one.bin", nullptr, 0, 1);
        one = text_of(block, 300000);
        gameHeapFree(block);
    }, 10);
    spawn([&] {
        void* block = loadFile("two.bin", nullptr, 0, 1);
        two = text_of(block, 70000);
        gameHeapFree(block);
    }, 10);
    // Both lambdas write to locals of this test, so the strings must not be read before this call.
    idle();
    EXPECT_EQ(one, pattern(300000, 5));
    EXPECT_EQ(two, pattern(70000, 6));
}

TEST_F(LoadsTest, ACancelledLoadGivesNothingBack) {
    put("huge.bin", pattern(4 << 20, 7));
    start_files();
    // Asked from outside the game threads, again and again until the load has ended. On a busy
    // machine this thread may not run at all while the reader works through its pieces: such a
    // load ends whole, and the load is tried again until an ask lands.
    bool cancelled = false;
    for (int attempt = 0; attempt < 50 && !cancelled; ++attempt) {
        void* result = reinterpret_cast<void*>(1);
        int32_t status = 0;
        // Set last in the spawned lambda and polled here. Being atomic, it also makes the result
        // and status written before it visible to this thread.
        std::atomic<bool> done{false};
        spawn([&] {
            result = loadFile("huge.bin", nullptr, 0, 1);
            status = fileLoadLastStatus();
            done = true;
        }, 10);
        while (!done) {
            fileLoadCancel();
            std::this_thread::yield();
        }
        // The lambda refers to variables of this pass of the loop, so it has to be finished before
        // they go out of scope.
        idle();
        if (status == kLoadCancelled) {
            cancelled = true;
            EXPECT_EQ(result, nullptr);
        } else {
            // Any status other than done or cancelled ends the test here, so a failing load is not
            // taken for a cancel that came too late.
            ASSERT_EQ(status, kLoadDone) << "attempt " << attempt;
            ASSERT_NE(result, nullptr);
            gameHeapFree(result);
        }
    }
    EXPECT_TRUE(cancelled) << "no ask landed during 50 loads";
}

TEST_F(LoadsTest, TheQueueLoadsInTheOrderQueued) {
    for (int i = 0; i < 40; ++i) put("q/" + std::to_string(i) + ".bin", pattern(100 + i, i));
    start_files();
    LogCapture log;
    // What one callback needs: the shared list that records the order, the name to add to it, and
    // a place for the bytes.
    struct Done {
        std::vector<std::string>* names;
        std::string name;
        std::string bytes;
    };
    std::vector<std::string> order;
    // Both vectors get their full size before anything is queued. The queue is handed pointers
    // into them, and growing them later would move the elements.
    std::vector<Done> done(40);
    std::vector<std::string> paths(40);
    run([&] {
        for (int i = 0; i < 40; ++i) {
            // 7 and 40 share no factor, so each file is queued exactly once, but out of numeric
            // order: 0, 7, 14, 21, 28, 35, 2 and so on. A queue that sorted by name or number
            // would fail.
            paths[i] = "q/" + std::to_string((i * 7) % 40) + ".bin";
            done[i] = Done{&order, paths[i], {}};
            fileQueueAdd(paths[i].c_str(), nullptr, 0, [](void* user, void* result) {
                auto* d = static_cast<Done*>(user);
                d->names->push_back(d->name);
                // The shortest file is 100 bytes, so this length lies within every block.
                d->bytes = text_of(result, 100);
                gameHeapFree(result);
            }, &done[i], kQueuePlainLoad);
        }
        fileQueueRun();
    });
    ASSERT_EQ(order.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(order[i], paths[i]);
        // Entry 6, for example, is file 42 % 40 = 2, which was written with 102 bytes of pattern
        // 2; its first 100 are compared.
        EXPECT_EQ(done[i].bytes, pattern(100 + (i * 7) % 40, (i * 7) % 40).substr(0, 100));
    }
    // Eight entries go past the 32, yet one message is expected for all of them.
    EXPECT_EQ(count_lines(log, "PC: file queue: more than 32 loads queued"), 1) << log.text();
}

// The 40 loads go into buffers of the test's own, so what the full heap can deny is the queue's
// own entries beyond the first 32.
TEST_F(LoadsTest, QueueWithoutHeapMemoryLosesNoLoad) {
    for (int i = 0; i < 40; ++i) put("h/" + std::to_string(i) + ".bin", pattern(64, i));
    start_files();
    LogCapture log;
    std::vector<std::string> paths(40);
    std::vector<std::vector<uint8_t>> buffers(40, std::vector<uint8_t>(64));
    std::vector<int> calls(40, 0);
    std::vector<void*> held;
    run([&] {
        // Take the whole game heap so that entries past the static ones cannot be had.
        for (size_t size = size_t(1) << 24; size >= 64; size /= 2) {
            while (void* block = gameHeapAlloc(size)) held.push_back(block);
        }
        for (int i = 0; i < 40; ++i) {
            paths[i] = "h/" + std::to_string(i) + ".bin";
            fileQueueAdd(paths[i].c_str(), buffers[i].data(), 64, [](void* user, void* result) {
                // Counts only loads that gave a result. A count of 1 therefore rules out a lost
                // load, a failed one and one that was done twice.
                if (result) ++*static_cast<int*>(user);
            }, &calls[i], kQueuePlainLoad);
        }
        fileQueueRun();
        // Freed only after the queue has run, so the shortage lasts through both the adds and the
        // loads.
        for (void* block : held) gameHeapFree(block);
    });
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(calls[i], 1) << paths[i];
        EXPECT_EQ(std::string(buffers[i].begin(), buffers[i].end()), pattern(64, i)) << paths[i];
    }
    EXPECT_NE(log.text().find("PC: file queue: no memory for entry 32; it reuses one"), std::string::npos) << log.text();
}

// The banks here have a tag at the start, the size of the samples at +16, the size of the header
// at +20, and the samples right after the header. Results 0, 3 and 4 load good.bnk with no size
// given, too little room and enough room; results 1 and 2 are a damaged header and a file with
// another tag.
TEST_F(LoadsTest, SoundBankHeadersAndSamples) {
    std::string bank(64, '\0');
    std::memcpy(bank.data(), "ENGN", 4);
    put32(bank, 16, 256);
    put32(bank, 20, 64);
    // Gives the rest of the header distinct bytes, so that comparing it would notice a header
    // copied short or from the wrong place.
    for (int i = 24; i < 64; ++i) bank[i] = char(i);
    std::string samples = pattern(256, 8);
    put("good.bnk", bank + samples);
    std::string bad = bank;
    put32(bad, 20, 16);
    put("bad.bnk", bad);
    put("none.bnk", "RIFF and more bytes than thirty-two of them");
    start_files();
    LogCapture log;
    std::vector<uint8_t> buffer(128, 0xAA), untouched(128, 0xAA), small(32, 0xAA), roomy(96, 0xAA);
    void* results[5] = {};
    std::string own;
    void* header = nullptr;
    run([&] {
        // A buffer whose room is given and holds the header: the header is read into it.
        results[4] = loadSoundBankFile("good.bnk", 0x42000, roomy.data(), 96);
        results[0] = loadSoundBankFile("good.bnk", 0x40000, buffer.data(), 0);
        // Compared while the block is still allocated. After the free below, header serves only as
        // a yes or no and must not be read through.
        header = text_of(results[0], 64) == bank ? results[0] : nullptr;
        // The result may be the caller's own buffer, which does not belong to the game heap, so it
        // is freed only when it differs.
        if (results[0] != buffer.data()) gameHeapFree(results[0]);
        results[1] = loadSoundBankFile("bad.bnk", 0x40000, untouched.data(), 0);
        results[2] = loadSoundBankFile("none.bnk", 0x40000, untouched.data(), 0);
        // The 64-byte header does not fit in 32 bytes, so a block from the heap is expected in
        // place of the buffer.
        results[3] = loadSoundBankFile("good.bnk", 0x41000, small.data(), 32);
        own = text_of(results[3], 64);
        if (results[3] != small.data()) gameHeapFree(results[3]);
    });
    // A caller's buffer whose size is not given cannot be trusted with a size from the file.
    EXPECT_NE(results[0], buffer.data());
    EXPECT_NE(header, nullptr) << "the header is in a block of its own";
    EXPECT_EQ(buffer, std::vector<uint8_t>(128, 0xAA));
    std::string sound(256, '\0');
    // Reads the samples back from sound memory. The two refused banks were aimed at the same
    // address after the good one, so this also shows that they left it alone.
    spu2::read_memory(0x40000, sound.data(), 256);
    EXPECT_EQ(sound, samples);
    EXPECT_EQ(results[1], untouched.data());
    EXPECT_EQ(results[2], untouched.data());
    EXPECT_EQ(untouched, std::vector<uint8_t>(128, 0xAA));
    EXPECT_TRUE(log.contains("bad.bnk: a 16-byte sound bank header is damaged")) << log.text();
    EXPECT_NE(results[3], small.data());
    EXPECT_EQ(own, bank);
    EXPECT_TRUE(log.contains("its 64-byte sound bank header is bigger than the 32-byte buffer")) << log.text();
    EXPECT_EQ(results[4], roomy.data());
    EXPECT_EQ(text_of(roomy.data(), 64), bank);
    EXPECT_FALSE(log.contains("than the 96-byte buffer")) << log.text();
}

namespace {

// A texture set: records sorted by name, then the images, each a Tex1 set (its size at +12)
// with one texture, written for its place in the file and padded to the given size.
std::string texture_set(const std::vector<std::pair<std::string, uint32_t>>& records, const std::vector<uint32_t>& sizes) {
    // A 16-byte head and 64 bytes for each record: with three records the images start at 16 + 192
    // = 208.
    uint32_t table = 16 + 64 * uint32_t(records.size());
    std::string set(table, '\0');
    put32(set, 8, uint32_t(records.size()));
    put32(set, 12, table);
    for (size_t i = 0; i < records.size(); ++i) {
        // The name starts the record and the image's number sits at +60, so a name must stay under
        // 60 bytes to keep its closing zero. The records are written as given; the caller has to
        // pass them in sorted order.
        std::memcpy(set.data() + 16 + 64 * i, records[i].first.c_str(), records[i].first.size());
        put32(set, 16 + 64 * i + 60, records[i].second);
    }
    for (size_t i = 0; i < sizes.size(); ++i) {
        Tex1Build b;
        b.textures.resize(1);
        b.textures[0].tex0 = 0x40 + i;
        // The image is built for the offset it will have in the file, which is the length of the
        // set so far, so it must be appended right after this.
        std::vector<uint8_t> image = tex1_build(b, uint32_t(set.size()));
        // The size must be no smaller than the built image, or this would cut it instead of
        // padding it. The letter differs from one image to the next.
        image.resize(sizes[i], uint8_t('A' + i));
        std::string bytes(image.begin(), image.end());
        put32(bytes, 12, sizes[i]);
        set += bytes;
    }
    return set;
}

// The image's Tex1 word at +offset.
uint32_t image_word(void* set, ptrdiff_t image, uint32_t offset) {
    uint32_t v;
    // Copied rather than read through a cast pointer, so the address needs no alignment.
    std::memcpy(&v, static_cast<uint8_t*>(set) + image + offset, 4);
    return v;
}

}  // namespace

TEST_F(LoadsTest, TextureSetsResolveTheirRecordsAndDamagedOnesAreRefused) {
    put("good.tex", texture_set({{"00no_texture", 2}, {"body", 0}, {"wheel", 1}}, {96, 112, 128}));
    // Its second record names image 3, but the set has only images 0 and 1.
    put("bad.tex", texture_set({{"00no_texture", 0}, {"body", 3}}, {96, 112}));
    std::string long_size = texture_set({{"body", 1}}, {96, 112});
    // One record puts the images at 80 and the first takes 96 bytes, so the second starts at 176
    // and its size word is at 188. The 4096 written there reaches far past the end of the file.
    put32(long_size, 16 + 64 + 96 + 12, 4096);
    put("long.tex", long_size);
    // An image whose texture records lie past its end.
    std::string broken = texture_set({{"body", 0}, {"wheel", 1}}, {96, 112});
    // Two records put the images at 144, so the second starts at 240 and this changes its word at
    // +20.
    put32(broken, 16 + 128 + 96 + 20, 100);
    put("broken.tex", broken);
    start_files();
    LogCapture log;
    std::vector<ptrdiff_t> found;
    std::vector<uint32_t> selves, textures;
    void* bad = reinterpret_cast<void*>(1);
    void* longer = reinterpret_cast<void*>(1);
    void* damaged = reinterpret_cast<void*>(1);
    uint32_t heap_size = 0;
    void* heap = game_heap(&heap_size);
    // Must come before the loads: the references that the relocated images hold, and those
    // rvg_game_ref gives below, are worked out from this memory.
    rvg_game_memory_set(heap, heap_size);
    run([&] {
        void* set = loadTextureSet("good.tex");
        for (const char* name : {"body", "wheel", "00no_texture", "roof"}) {
            void* image = findTexture(set, name);
            // Kept as a distance from the start of the set, which still means something after the
            // set is freed and can be worked out by hand. -1 stands for no image.
            found.push_back(image ? static_cast<uint8_t*>(image) - static_cast<uint8_t*>(set) : -1);
            // Relocated: the image names itself, and its texture records by reference.
            if (image) selves.push_back(image_word(image, 0, 4) - rvg_game_ref(image));
            if (image) textures.push_back(image_word(image, 0, 24) - rvg_game_ref(image));
        }
        gameHeapFree(set);
        bad = loadTextureSet("bad.tex");
        longer = loadTextureSet("long.tex");
        damaged = loadTextureSet("broken.tex");
    });
    // Takes the heap out again, so the setting does not carry over into tests that run later in
    // the same process.
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    uint32_t first = 16 + 64 * 3;
    // The images lie at 208, 304 and 416. "roof" has no record and is expected to give the image
    // of "00no_texture", so 416 comes twice and all four lookups find something.
    EXPECT_EQ(found, (std::vector<ptrdiff_t>{first, first + 96, first + 208, first + 208}));
    EXPECT_EQ(selves, (std::vector<uint32_t>(4, 0)));
    EXPECT_EQ(textures, (std::vector<uint32_t>(4, 48)));
    EXPECT_EQ(bad, nullptr);
    EXPECT_EQ(longer, nullptr);
    EXPECT_EQ(damaged, nullptr);
    // This text is also part of the longer message counted next, so the three lines are the three
    // refused sets, and only broken.tex is blamed on its image.
    EXPECT_EQ(count_lines(log, "a damaged texture set"), 3) << log.text();
    EXPECT_EQ(count_lines(log, "a damaged texture set (a damaged texture image)"), 1) << log.text();
}

// The size of a header comes from the file, so it is checked both against a buffer of unstated
// size and against the length of the file itself.
TEST_F(LoadsTest, SoundBankHeaderSizesFromTheFileNeverOverrunABuffer) {
    // A header word of 4096 and a 256-byte buffer given without its size.
    std::string bank(4096 + 64, '\0');
    std::memcpy(bank.data(), "INST", 4);
    put32(bank, 16, 64);
    put32(bank, 20, 4096);
    put("big.bnk", bank);
    std::string lying = bank.substr(0, 64);
    put32(lying, 20, 100000);  // more header than the file holds
    put("lying.bnk", lying);
    start_files();
    LogCapture log;
    std::vector<uint8_t> buffer(256, 0xAA);
    std::string header;
    void* results[2] = {};
    run([&] {
        results[0] = loadSoundBankFile("big.bnk", 0x40000, buffer.data(), 0);
        header = text_of(results[0], 4096);
        // A refused bank gives the caller's buffer back, so both null and the buffer have to be
        // ruled out before freeing.
        if (results[0] && results[0] != buffer.data()) gameHeapFree(results[0]);
        results[1] = loadSoundBankFile("lying.bnk", 0x40000, buffer.data(), 0);
    });
    EXPECT_NE(results[0], buffer.data());
    EXPECT_EQ(header, bank.substr(0, 4096));
    EXPECT_EQ(buffer, std::vector<uint8_t>(256, 0xAA));
    EXPECT_EQ(results[1], buffer.data()) << "not loaded: the caller's buffer comes back";
    EXPECT_TRUE(log.contains("lying.bnk: a 100000-byte sound bank header is damaged")) << log.text();
}

TEST_F(LoadsTest, APackedFileWhoseCheckDoesNotMatchFails) {
    std::string data = pattern(5000, 9);
    std::string member = gzip_pack(data);
    // Bytes the decoder takes as sound: only the trailer can tell them from the file's. A
    // stored block keeps the data as it is, so a changed byte decodes cleanly to a wrong one.
    std::string stored = gzip_pack(data, GzipMode::stored);
    std::string changed = stored;
    // Flips one bit in the middle of the stored data. The length stays 5000, so the size in the
    // trailer still matches and only the CRC-32 can tell.
    changed[stored.size() / 2] ^= 0x20;
    // The opposite case: data and CRC-32 are intact and the claimed length is one byte too long.
    std::string wrong_size = with_size(member, 5001);
    put("a.bin", data);
    put("a.bin.gz", changed);
    put("b.bin", data);
    put("b.bin.gz", wrong_size);
    put("c.bin", data);
    // The same stored member unchanged, which shows that a.bin fails because of the flipped bit
    // and not because of the stored mode.
    put("c.bin.gz", stored);
    start_files();
    LogCapture log;
    void* results[3] = {};
    int32_t statuses[3] = {};
    std::string good;
    run([&] {
        const char* paths[3] = {"a.bin", "b.bin", "c.bin"};
        for (int i = 0; i < 3; ++i) {
            results[i] = loadFile(paths[i], nullptr, 0, 1);
            // Taken before the next load, which would replace the status.
            statuses[i] = fileLoadLastStatus();
        }
        good = text_of(results[2], data.size());
        gameHeapFree(results[2]);
    });
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(statuses[0], kLoadFailed);
    EXPECT_EQ(results[1], nullptr);
    EXPECT_EQ(statuses[1], kLoadFailed);
    EXPECT_EQ(statuses[2], kLoadDone);
    EXPECT_EQ(good, data);
    EXPECT_TRUE(log.contains("a.bin.gz is damaged (its CRC-32 or size does not match)")) << log.text();
}

TEST_F(LoadsTest, CancelledLoadsIntoACallersBufferAndWhileUnpacking) {
    put("huge.bin", pattern(4 << 20, 7));
    std::string packed_data = pattern(2 << 20, 3);
    put("packed.bin", packed_data);
    put("packed.bin.gz", gzip_pack(packed_data));
    start_files();
    // 64 bytes more than the file, so a load that runs to its end is not cut.
    std::vector<uint8_t> buffer((4 << 20) + 64);
    struct Outcome {
        void* result = reinterpret_cast<void*>(1);
        int32_t status = 0;
    } into_buffer, unpacking;
    // One loop covers both kinds of memory, because a cancel must end differently for each: the
    // caller's buffer is handed back, while a block the loader made is not.
    for (Outcome* o : {&into_buffer, &unpacking}) {
        // A cancel counts only while the load runs: on a busy machine the load may end before
        // this thread asks, so it is tried again until one lands. A load that ran to its end
        // must have given its data.
        for (int attempt = 0; attempt < 50 && o->status != kLoadCancelled; ++attempt) {
            std::atomic<bool> done{false};
            spawn([&] {
                if (o == &into_buffer) {
                    o->result = loadFile("huge.bin", buffer.data(), int32_t(buffer.size()), 1);
                } else {
                    o->result = loadFile("packed.bin", nullptr, 0, 1);
                }
                o->status = fileLoadLastStatus();
                // A load that beat the cancel hands over a block, and the next attempt overwrites
                // the pointer, so the block is freed here. The other case uses the vector and has
                // nothing to free.
                if (o == &unpacking && o->status == kLoadDone) gameHeapFree(o->result);
                done = true;
            }, 10);
            // Asked again and again from outside the game threads until the load has ended.
            while (!done) {
                fileLoadCancel();
                std::this_thread::yield();
            }
            idle();
            if (o->status != kLoadCancelled) {
                ASSERT_EQ(o->status, kLoadDone);
            }
        }
    }
    EXPECT_EQ(into_buffer.status, kLoadCancelled);
    EXPECT_EQ(into_buffer.result, buffer.data()) << "a caller's buffer comes back with what was read";
    EXPECT_EQ(unpacking.status, kLoadCancelled);
    EXPECT_EQ(unpacking.result, nullptr) << "a block of its own is freed";
}

TEST_F(LoadsTest, TheQueueLoadsByVolumePosition) {
    // Each file holds its own name, so the bytes loaded say which file it was.
    for (const char* name : {"p/first40.bin", "p/ten.bin", "p/second40.bin"}) put(name, name);
    start_files();
    std::vector<std::string> order;
    run([&] {
        auto note = [](void* user, void* result) {
            // 14 is the length of the longest name. Shorter ones are followed by the zero padding
            // of the block, and c_str() ends the text at the first zero.
            static_cast<std::vector<std::string>*>(user)->push_back(text_of(result, 14).c_str());
            gameHeapFree(result);
        };
        // Queued as 40, 10, 40: the expected order puts position 10 first and keeps the two at 40
        // in the order they were added.
        fileQueueAddAt(40, "p/first40.bin", nullptr, 0, note, &order, kQueuePlainLoad);
        fileQueueAddAt(10, "p/ten.bin", nullptr, 0, note, &order, kQueuePlainLoad);
        fileQueueAddAt(40, "p/second40.bin", nullptr, 0, note, &order, kQueuePlainLoad);
        fileQueueRun();
    });
    EXPECT_EQ(order, (std::vector<std::string>{"p/ten.bin", "p/first40.bin", "p/second40.bin"}));
}

TEST_F(LoadsTest, AnAddFromACompletionCallbackDuringADrainLosesNoLoad) {
    for (int i = 0; i < 4; ++i) put("c/" + std::to_string(i) + ".bin", "file " + std::to_string(i));
    start_files();
    LogCapture log;
    struct Drain {
        std::vector<std::string> order;
        bool added = false;
    } drain;
    static const char* const paths[4] = {"c/0.bin", "c/1.bin", "c/2.bin", "c/3.bin"};
    // Static so that the lambda can name itself without a capture; with a capture it would no
    // longer convert to the plain function pointer the queue takes. paths is static for the same
    // reason.
    static FileQueueCallback note = [](void* user, void* result) {
        auto* d = static_cast<Drain*>(user);
        d->order.push_back(text_of(result, 6).c_str());
        gameHeapFree(result);
        // The first completion queues one more: its slot (the count, now 2) is still queued.
        if (!d->added) {
            // Set before the add, because that load is done at once and calls this same callback
            // again from inside it. Set afterwards, the nested call would queue another load, and
            // so on without end.
            d->added = true;
            fileQueueAdd(paths[3], nullptr, 0, note, d, kQueuePlainLoad);
        }
    };
    bool later = false;
    run([&] {
        for (int i = 0; i < 3; ++i) fileQueueAdd(paths[i], nullptr, 0, note, &drain, kQueuePlainLoad);
        fileQueueRun();
        // The queue still works afterwards.
        fileQueueAdd(paths[0], nullptr, 0, [](void* user, void* result) {
            *static_cast<bool*>(user) = result != nullptr;
            gameHeapFree(result);
        }, &later, kQueuePlainLoad);
        fileQueueRun();
    });
    // "file 3" comes second because its load runs inside the completion of "file 0", before the
    // drain moves on to the two entries still waiting.
    EXPECT_EQ(drain.order, (std::vector<std::string>{"file 0", "file 3", "file 1", "file 2"}));
    EXPECT_TRUE(later);
    EXPECT_TRUE(log.contains("PC: file queue: c/3.bin loads at once (its entry is still queued)")) << log.text();
}
