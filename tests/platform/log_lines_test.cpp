#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "base/log/log_lines.h"
#include "base/stdlib/console_printf.h"
#include "support/log_capture.h"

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

namespace {
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

// Threads writing their lines in pieces at once: the file holds every line whole, and a line a
// thread left unfinished when it ended is written at the close.
TEST(LogLines, TheFileHoldsWholeLinesOfThreadsWritingAtOnce) {
    constexpr int kThreads = 6, kLines = 300;
    const std::string folder = make_temp_folder("log_lines");
    log_rotate_and_open(folder.c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < kLines; ++n) {
                console_printf("thread %d ", t);
                console_printf("line %d", n);
                console_puts("\n");
            }
            if (t == 0) console_puts("left unfinished");
        });
    }
    for (auto& thread : threads) thread.join();
    log_close_file();
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t) {
        for (int n = 0; n < kLines; ++n) expected.insert("thread " + std::to_string(t) + " line " + std::to_string(n));
    }
    expected.insert("left unfinished");
    std::set<std::string> found;
    std::istringstream text(read_all(folder + "kz8pc.log"));
    int count = 0;
    for (std::string line; std::getline(text, line); ++count) {
        EXPECT_EQ(expected.count(line), 1u) << "a line not written whole: " << line;
        found.insert(line);
    }
    EXPECT_EQ(count, kThreads * kLines + 1);
    EXPECT_EQ(found, expected);
}

// A fatal stop keeps the lines other threads had begun: they are in the file before it closes.
TEST(LogLines, AFatalStopWritesTheLinesBegun) {
    const std::string folder = make_temp_folder("log_fatal");
    log_rotate_and_open(folder.c_str());
    std::thread([] { console_puts("begun"); }).join();
    EXPECT_THROW(fatal_error("stopped"), FatalExit);
    EXPECT_EQ(read_all(folder + "kz8pc.log"), "FATAL: stopped\nbegun\n");
    log_close_file();
}
