// The memory-card calls: one lock made once, the back end reached with the caller's arguments
// and its results passed through, and "no card" while no back end is connected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/memcard/memcard_calls.h"
#include "kernel_fixture.h"

namespace {

// Only init, getDir, mkdir and rename record here; the other fakes show by their return values
// that they were reached. The list is compared whole at the end, so an extra entry or a changed
// order fails too.
std::vector<std::string> g_calls;
void init() { g_calls.push_back("init"); }
int portValid(int port) { return port == 0 || port == 1; }
// Mixes both arguments so that a swap shows: port 1, slot 0 gives 10, while slot and port
// exchanged would give 1.
int getInfo(int port, int slot) { return port * 10 + slot; }
int check(int, int, int* type, int* freeClusters, int* format) {
    *type = 2;
    *freeClusters = 8000;
    *format = 1;
    return 0;
}
int format(int, int) { return -4; }
int getDir(int, int, const char* path, int, int maximum, void*) {
    g_calls.push_back(std::string("dir ") + path);
    return maximum;
}
int mkdir(int, int, const char* path) {
    g_calls.push_back(std::string("mkdir ") + path);
    return 0;
}
// Mode 1 yields handle 3, the one handle that close accepts, so the test's final close returns 0
// only if the handle came through unchanged.
int open(int, int, const char*, int mode) { return mode == 1 ? 3 : -4; }
int close(int file) { return file == 3 ? 0 : -5; }
// Half the size, unlike write, so the two calls cannot be confused: 16 bytes read as 8 but write
// as 16.
int read(int, void*, int size) { return size / 2; }
int write(int, const void*, int size) { return size; }
int seek(int, int offset, int) { return offset; }
int remove(int, int, const char*) { return -6; }
int rename(int, int, const char* a, const char* b) {
    g_calls.push_back(std::string("rename ") + a + " " + b);
    return 0;
}
int setFileInfo(int, int, const char*, const void*, unsigned flags) { return static_cast<int>(flags); }

// Filled by position, so the order must follow the struct's members. Some neighbours in kind share
// a signature (getInfo and format, mkdir and remove, portValid and close), and exchanging those
// would still compile.
const MemcardBackEnd k_back = {init, portValid, getInfo, check, format, getDir, mkdir, open,
                               close, read, write, seek, remove, rename, setFileInfo};

// Forgets the connection on both sides of each test, while the kernel fixture is up, so no back
// end carries over from one test to the next.
class MemcardCallsTest : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        memcard_calls_forget();
        g_calls.clear();
    }
    void TearDown() override {
        memcard_calls_forget();
        KernelTest::TearDown();
    }
};

TEST_F(MemcardCallsTest, ForwardsUnderOneLockMadeOnce) {
    memcard_calls_connect(&k_back);
    run([] {
        mc_init();
        mc_init();  // neither a second lock nor a second back-end start
        int type = 0, freeClusters = 0, fmt = 0;
        EXPECT_EQ(mc_check(0, 0, &type, &freeClusters, &fmt), 0);
        EXPECT_EQ(freeClusters, 8000);
        EXPECT_EQ(mc_port_valid(1), 1);
        EXPECT_EQ(mc_port_valid(2), 0);
        // The third argument, 99, has no counterpart in the back end's getInfo; the result is 1 *
        // 10 + 0.
        EXPECT_EQ(mc_get_info(1, 0, 99), 10);
        EXPECT_EQ(mc_format(0, 0), -4);
        EXPECT_EQ(mc_get_dir(0, 0, "/BESLUS-*", 0, 18, nullptr), 18);
        EXPECT_EQ(mc_mkdir(0, 0, "/SAVE"), 0);
        int file = mc_open(0, 0, "/SAVE/DATA", 1);
        EXPECT_EQ(file, 3);
        char buffer[16];
        EXPECT_EQ(mc_read(file, buffer, 16), 8);
        EXPECT_EQ(mc_write(file, buffer, 16), 16);
        EXPECT_EQ(mc_seek(file, 12, 0), 12);
        EXPECT_EQ(mc_close(file), 0);
        EXPECT_EQ(mc_delete(0, 0, "/SAVE/X"), -6);
        EXPECT_EQ(mc_rename(0, 0, "/A", "/B"), 0);
        EXPECT_EQ(mc_set_file_info(0, 0, "/A", nullptr, 0x10), 0x10);
        // The lock is free again after every call.
        EXPECT_EQ(mc_port_valid(0), 1);
    });
    EXPECT_EQ(g_calls, (std::vector<std::string>{"init", "dir /BESLUS-*", "mkdir /SAVE", "rename /A /B"}));
}

TEST_F(MemcardCallsTest, NoBackEndReportsNoCard) {
    memcard_calls_connect(nullptr);
    run([] {
        // Starting without a back end still returns 0; it is the calls after it that report
        // kMemcardNoBackEnd.
        EXPECT_EQ(mc_init(), 0);
        EXPECT_EQ(mc_port_valid(0), kMemcardNoBackEnd);
        EXPECT_EQ(mc_open(0, 0, "/A", 1), kMemcardNoBackEnd);
    });
}

}  // namespace
