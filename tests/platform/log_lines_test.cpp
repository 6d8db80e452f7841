#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log_lines.h"

namespace {

void record(const char* bytes, int length, void* context) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(bytes, size_t(length));
}

struct Write {
    uint32_t thread;
    std::string text;
};

}  // namespace

// What goes out, write by write, for writes of a few threads; "finish" closes the log.
TEST(LogLines, EachThreadsLineGoesOutWholeOnceItsLineFeedComes) {
    const std::string full(2048, 'f');
    const struct Case {
        const char* name;
        std::vector<Write> writes;
        bool finish;
        std::vector<std::string> out;
    } cases[] = {
        {"another thread's line while one waits", {{1, "a"}, {2, "X\n"}, {1, "b\n"}}, false, {"X\n", "ab\n"}},
        {"whole lines at once, the rest waits", {{1, "one\ntwo"}, {1, " more\n"}}, false, {"one\n", "two more\n"}},
        {"a line feed alone finishes the waiting text", {{1, "abc"}, {1, "\n"}}, false, {"abc\n"}},
        {"two threads' lines in the order they finish", {{1, "p"}, {2, "q"}, {2, "Q\n"}, {1, "P\n"}}, false,
         {"qQ\n", "pP\n"}},
        {"a waiting line finished at the close", {{1, "left"}, {2, "done\n"}}, true, {"done\n", "left\n"}},
        {"nothing waits: the close writes nothing", {{1, "done\n"}}, true, {"done\n"}},
        {"empty writes", {{1, ""}, {1, "x"}, {1, ""}, {1, "\n"}}, false, {"x\n"}},
        {"a line longer than its slot in pieces", {{1, full}, {1, "b"}, {1, "\n"}}, false, {full, "b", "\n"}},
        {"a piece past the slot's room", {{1, "a"}, {1, full}, {1, "\n"}}, false, {"a", full, "\n"}},
    };
    for (const Case& c : cases) {
        log_lines lines;
        std::vector<std::string> out;
        for (const Write& w : c.writes) log_lines_add(lines, w.thread, w.text.data(), int(w.text.size()), record, &out);
        if (c.finish) log_lines_finish(lines, record, &out);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// Lines of 600-character pieces (as the game's printf gives them in pieces) come out as one.
TEST(LogLines, PiecesMakeOneLineUpToTheSlotsSize) {
    log_lines lines;
    std::vector<std::string> out;
    const std::string piece(600, 'p');
    for (int i = 0; i < 3; ++i) log_lines_add(lines, 7, piece.data(), int(piece.size()), record, &out);
    EXPECT_TRUE(out.empty());
    log_lines_add(lines, 7, "\n", 1, record, &out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], piece + piece + piece + "\n");
}

// With every slot taken, a further thread's text goes out as it is, and the waiting lines stay.
TEST(LogLines, AThreadFindingNoSlotWritesAsItIs) {
    log_lines lines;
    std::vector<std::string> out;
    for (uint32_t t = 1; t <= uint32_t(log_lines::kSlots); ++t) log_lines_add(lines, t, "w", 1, record, &out);
    log_lines_add(lines, 99, "late", 4, record, &out);
    EXPECT_EQ(out, std::vector<std::string>{"late"});
    log_lines_add(lines, 3, "3\n", 2, record, &out);
    EXPECT_EQ(out.back(), "w3\n");
    // The freed slot takes the next thread's text.
    log_lines_add(lines, 99, "again", 5, record, &out);
    EXPECT_EQ(out.size(), 2u);
    log_lines_finish(lines, record, &out);
    EXPECT_EQ(out.size(), 2u + size_t(log_lines::kSlots));
    EXPECT_EQ(std::count(out.begin(), out.end(), "w\n"), log_lines::kSlots - 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), "again\n"), 1);
}

TEST(LogLines, EveryThreadHasAKeyOfItsOwn) {
    std::set<uint32_t> keys;
    const uint32_t mine = log_lines_thread();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(log_lines_thread(), mine);
    keys.insert(mine);
    // Threads one after another: an ended thread's key is not given again.
    for (int i = 0; i < 40; ++i) {
        uint32_t key = 0;
        std::thread([&key] { key = log_lines_thread(); }).join();
        EXPECT_NE(key, 0u);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 41u);
}
