/*
 * Checks the crash report rules that can be tested without a crash: recognising a call in the
 * bytes before an address, naming access kinds and report files, and turning memory figures into a
 * line of text. The functions take plain values and return a result or fill a caller's buffer, so
 * tables of input and expected output cover them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "kernel/crash_rules.h"
#include "kernel/memory_line.h"

TEST(CrashRules, CallInstructionsBeforeAnAddressMarkItAsAReturnAddress) {
    // The opcode must sit exactly its instruction's length back: E8 with four offset bytes is five
    // long, so it counts at index 2, not at 1 or 3. After FF, the middle three bits of the next
    // byte pick the operation, 2 for call and 4 for jmp, which separates D0 from E0 and 55 from
    // 65.
    struct Case {
        uint8_t before[7];  // the byte just before the address last
        bool call;
    } cases[] = {
        {{0x90, 0x90, 0xE8, 0x10, 0x20, 0x30, 0x40}, true},   // call rel32
        {{0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xD0}, true},   // call eax
        {{0x90, 0x90, 0x90, 0x90, 0xFF, 0x55, 0x08}, true},   // call [ebp+8]
        {{0x90, 0xFF, 0x15, 0x00, 0x10, 0x40, 0x00}, true},   // call [abs32]
        {{0xFF, 0x94, 0x24, 0x10, 0x00, 0x00, 0x00}, true},   // call [esp+disp32]
        {{0x90, 0x90, 0x90, 0x90, 0x90, 0xFF, 0xE0}, false},  // jmp eax
        {{0x90, 0x90, 0x90, 0x90, 0xFF, 0x65, 0x08}, false},  // jmp [ebp+8]
        {{0x90, 0x90, 0xE9, 0x10, 0x20, 0x30, 0x40}, false},  // jmp rel32
        {{0x90, 0xE8, 0x10, 0x20, 0x30, 0x40, 0x50}, false},  // E8 six back
        {{0x90, 0x90, 0x90, 0xE8, 0x10, 0x20, 0x30}, false},  // E8 four back
        {{0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(crash_bytes_end_with_call(c.before), c.call)
            << int(c.before[0]) << " " << int(c.before[1]) << " " << int(c.before[2]) << " " << int(c.before[5]);
    }
}

TEST(CrashRules, AccessKindsAndReportNames) {
    EXPECT_STREQ(crash_access_word(0), "reading");
    EXPECT_STREQ(crash_access_word(1), "writing");
    EXPECT_STREQ(crash_access_word(8), "executing");
    char name[32];
    ASSERT_TRUE(crash_report_stem(1, name, sizeof name));
    EXPECT_STREQ(name, "kz8pc_crash");
    ASSERT_TRUE(crash_report_stem(2, name, sizeof name));
    EXPECT_STREQ(name, "kz8pc_crash_2");
    ASSERT_TRUE(crash_report_stem(1000, name, sizeof name));
    EXPECT_STREQ(name, "kz8pc_crash_1000");
    // The full name needs 14 bytes with its terminator. Cut to 12 it would read "kz8pc_crash", the
    // first report's name, so a short buffer has to fail.
    EXPECT_FALSE(crash_report_stem(2, name, 12));
}

TEST(MemoryLine, PiecesFollowEachOtherAndAreCutToTheBuffer) {
    memory_figures all;
    all.have_virtual = true;
    all.virtual_used = 1536ull << 20;
    all.virtual_total = 4095ull << 20;
    all.have_process = true;
    all.private_bytes = (700ull << 20) + 12345;
    all.working_set = 650ull << 20;
    all.have_gpu = true;
    all.gpu_local_used = 300ull << 20;
    all.gpu_local_budget = 3000ull << 20;
    all.gpu_non_local_used = 40ull << 20;
    memory_figures process_only;
    process_only.have_process = true;
    process_only.private_bytes = 5ull << 20;
    process_only.working_set = 6ull << 20;
    memory_figures gpu_only;
    gpu_only.have_gpu = true;
    gpu_only.gpu_local_budget = 1ull << 30;
    struct Case {
        memory_figures figures;
        int size;
        std::string line;
    } cases[] = {
        {all, 200,
         "virtual 1536 MB of 4095, private 700 MB, working set 650 MB; GPU local 300 MB of 3000, non-local 40 MB"},
        {process_only, 200, "private 5 MB, working set 6 MB"},
        {gpu_only, 200, "GPU local 0 MB of 1024, non-local 0 MB"},
        {memory_figures{}, 200, "not known"},
        {all, 12, "virtual 153"},
        {all, 1, ""},
    };
    for (const Case& c : cases) {
        char buffer[256];
        // The filler shows where writing stopped: at size 12 the text takes 11 characters and a
        // terminator, and buffer[12] must still be x.
        std::memset(buffer, 'x', sizeof buffer);
        memory_line_format(c.figures, buffer, c.size);
        EXPECT_EQ(std::string(buffer), c.line);
        EXPECT_EQ(buffer[c.size], 'x');
    }
    // Size 0 leaves no room even for a terminator, so nothing may be written.
    char untouched = 'x';
    memory_line_format(all, &untouched, 0);
    EXPECT_EQ(untouched, 'x');
}
