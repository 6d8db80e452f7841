/*
 * Checks data_file_read, which fills a string with the bytes of a file under the data folder, and
 * the notice naming files that are held up. Plain files, SQLite databases and refused names are
 * read straight from a prepared folder. The waiting cases run the read on a second thread while an
 * open transaction or a helper process holds the file. The test thread watches the captured log
 * for the waiting line, ends the hold, joins, and only then looks at the result. The cases with a
 * helper process or a message box are built on Windows alone.
 */
#include "files/game/data_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "files_fixture.h"
#include "base/text/util.h"
#include "support/log_capture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Polls, because the awaited line is logged by the reading thread at no fixed moment. After 30
// seconds without it the answer is false, so a read that never reports waiting fails the test
// instead of hanging it.
bool data_file_waits_for(const LogCapture& log, const std::string& part) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!log.contains(part)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

// A database made through SQLite in the data folder, with one row whose text tells it apart.
void data_file_make_db(const GameFolders& f, const std::string& relative, const char* journal) {
    // sqlite3_open creates a missing file but not a missing folder, so the folder has to come
    // first.
    f.folder("data\\database");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(GameFolders::native(f.program + relative).c_str(), &db), SQLITE_OK);
    // The journal mode is set before the table is made. WAL is recorded in the database file
    // itself, so a later reader meets it without setting anything.
    std::string sql = std::string("PRAGMA journal_mode=") + journal +
                      "; CREATE TABLE t(v TEXT); INSERT INTO t VALUES('kept row');";
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    // Closing the last connection moves what a write-ahead log still holds into the main file, so
    // the row is in the database file when a test reads it.
    sqlite3_close(db);
}

// The row read back from an image, opened in memory as the loaders open it.
std::string data_file_row_of(const std::string& image) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // SQLITE_DESERIALIZE_FREEONCLOSE makes SQLite free the buffer itself, even when the call
    // fails. It must therefore come from SQLite's allocator and cannot be the string's own memory.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(image.size()));
    std::memcpy(copy, image.data(), image.size());
    // Stays empty if any step below fails, so a comparison with the expected text fails without a
    // separate error path.
    std::string row;
    if (sqlite3_deserialize(db, "main", copy, sqlite3_int64(image.size()), sqlite3_int64(image.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            row = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // A failed prepare leaves st null, which sqlite3_finalize accepts. It has to run before
        // the close, since sqlite3_close refuses a connection with unfinished statements.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return row;
}

}  // namespace

TEST(DataFile, NoticeTextsNameTheFilesWithTheWordingForTheirCount) {
    const std::string tail = "\n\nClose the file in that program. An SQLite database (.sqlite3) is read under SQLite's "
                             "own locks: an editor connected to it does not hold it up, only a change under way does - "
                             "commit or roll it back there.";
    // One name takes the singular wording ("This game file is", "it is free"); the three names
    // below take the plural, one to a line in the order given. The tail is the same for both.
    EXPECT_EQ(file_lock_notice_text({"C:\\g\\data\\stills\\a.png"}),
              "This game file is in use by another program:\n\nC:\\g\\data\\stills\\a.png\n\nThe game is waiting, "
              "and goes on by itself as soon as it is free." + tail);
    EXPECT_EQ(file_lock_notice_text({"a", "b", "c"}),
              "These game files are in use by another program:\n\na\nb\nc\n\nThe game is waiting, and goes on by "
              "itself as soon as they are free." + tail);
}

TEST(DataFile, PlainFilesAreReadWholeAndAbsentOrEscapingNamesGiveFalseQuietly) {
    GameFolders f("data_plain");
    // 70000 bytes is more than 65536, so a length kept in 16 bits would show up as a short read.
    f.put("data\\stills\\a.png", bytes_of(70000, 'p'));
    f.put("data\\empty.bin", "");
    f.put("outside.bin", "not data");
    f.start();
    LogCapture log;
    std::string bytes = "stale";
    ASSERT_TRUE(data_file_read("stills/a.png", bytes));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 70000
    // characters.
    EXPECT_TRUE(bytes == bytes_of(70000, 'p'));
    // An empty file is a success with no bytes, unlike an absent one. The string still holds the
    // previous file here, so the read must clear it.
    ASSERT_TRUE(data_file_read("empty.bin", bytes));
    EXPECT_TRUE(bytes.empty());
    // In turn: an absent file, a file that exists but lies above the data folder, a folder, and an
    // empty name. Each must return false and leave the caller's string as it was.
    for (const char* name : {"none.bin", "../outside.bin", "stills", ""}) {
        bytes = "kept";
        EXPECT_FALSE(data_file_read(name, bytes)) << name;
        EXPECT_EQ(bytes, "kept") << name;
    }
    EXPECT_FALSE(data_file_read(nullptr, bytes));
    EXPECT_EQ(log.text().find("PC: "), std::string::npos) << log.text();
}

TEST(DataFile, DatabasesComeAsImagesAndDamagedOnesAreRefusedWithTheirReason) {
    GameFolders f("data_sqlite");
    data_file_make_db(f, "data\\database\\common.sqlite3", "DELETE");
    data_file_make_db(f, "data\\database\\wal.SQLITE3", "WAL");
    // SQLite by itself takes a file of zero bytes as a new, empty database, so this refusal cannot
    // come from SQLite's own error text.
    f.put("data\\database\\zero.sqlite3", "");
    f.put("data\\database\\text.sqlite3", std::string(4096, 'x'));
    f.start();
    LogCapture log;
    std::string image;
    ASSERT_TRUE(data_file_read("database/common.sqlite3", image));
    EXPECT_EQ(data_file_row_of(image), "kept row");
    ASSERT_TRUE(data_file_read("database/wal.SQLITE3", image)) << "the form is told by its ending in any case";
    // An SQLite header is 100 bytes long. The assertion stops the test before bytes 18 and 19 are
    // indexed in a shorter string.
    ASSERT_GE(image.size(), 100u);
    // Bytes 18 and 19 are the header's write and read versions: 2 marks write-ahead logging, 1 the
    // older journal. With 2 left there, an image deserialized into memory could not be opened for
    // queries.
    EXPECT_EQ(image[18], 1) << "a write-ahead-log database opens as an ordinary one from memory";
    EXPECT_EQ(image[19], 1);
    EXPECT_EQ(data_file_row_of(image), "kept row");
    EXPECT_EQ(log.text().find("PC: "), std::string::npos) << log.text();

    const struct {
        const char* name;
        const char* line;
    } refused[] = {
        {"database/zero.sqlite3", "PC: database/zero.sqlite3 cannot be read as an SQLite database: it holds no pages\n"},
        {"database/text.sqlite3", "PC: database/text.sqlite3 cannot be read as an SQLite database: file is not a database\n"},
    };
    for (const auto& c : refused) {
        // Each case starts with an empty log, so a line from the case before cannot satisfy it.
        log.clear();
        EXPECT_FALSE(data_file_read(c.name, image)) << c.name;
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        // Damage is not a lock: the read must give up at once instead of waiting for the file to
        // change.
        EXPECT_FALSE(log.contains("waiting")) << c.name;
    }
}

TEST(DataFile, ADatabaseWithAChangeUnderWayIsReadWhenTheChangeEnds) {
    GameFolders f("data_locked");
    data_file_make_db(f, "data\\database\\common.sqlite3", "DELETE");
    f.start();
    sqlite3* editor = nullptr;
    ASSERT_EQ(sqlite3_open(GameFolders::native(f.program + "data\\database\\common.sqlite3").c_str(), &editor), SQLITE_OK);
    {
        // An editor merely connected holds nothing up.
        LogCapture log;
        std::string image;
        ASSERT_TRUE(data_file_read("database/common.sqlite3", image));
        EXPECT_FALSE(log.contains("waiting"));
    }
    // With the DELETE journal chosen above, an exclusive transaction shuts out readers. In WAL
    // mode readers would carry on and there would be nothing to wait for.
    ASSERT_EQ(sqlite3_exec(editor, "BEGIN EXCLUSIVE; UPDATE t SET v='changed row';", nullptr, nullptr, nullptr), SQLITE_OK);
    // Made before the thread starts, so that the waiting line cannot be logged ahead of the
    // capture.
    LogCapture log;
    std::string image;
    bool read = false;
    std::thread reader([&] { read = data_file_read("database/common.sqlite3", image); });
    // An EXPECT, not an ASSERT: returning here would destroy a joinable std::thread, which ends
    // the whole program.
    EXPECT_TRUE(data_file_waits_for(log, "PC: database/common.sqlite3 is locked by another program's transaction: "
                                         "waiting for it\n")) << log.text();
    sqlite3_exec(editor, "COMMIT;", nullptr, nullptr, nullptr);
    // The thread writes read and image through references, so neither is looked at until it has
    // been joined.
    reader.join();
    sqlite3_close(editor);
    ASSERT_TRUE(read);
    // The new text shows that the read took place after the commit and did not return the state
    // from before the transaction.
    EXPECT_EQ(data_file_row_of(image), "changed row");
    EXPECT_TRUE(log.contains("PC: database/common.sqlite3 is free again\n")) << log.text();
    EXPECT_TRUE(file_lock_notice_names().empty());
}

#ifdef _WIN32
namespace {

// The helper program beside this test: it opens the file sharing nothing and lets it go when the
// event is set (or after its longest hold); "delete" removes the file as it lets it go.
struct HeldByHelper {
    // Returns once the file is seen to be held, the helper has ended, or time has run out. It does
    // not throw or assert; tests check held and print why() before going on.
    HeldByHelper(const std::string& path, const wchar_t* mode) {
        wchar_t own[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
        std::wstring folder(own, n);
        // Cuts the program's path after its last backslash: "C:\t\tests.exe" becomes "C:\t\",
        // ready for the helper's name to be added.
        folder.resize(folder.find_last_of(L'\\') + 1);
        wchar_t event_name[64];
        // The process id keeps test programs running side by side from releasing each other's
        // files.
        swprintf(event_name, 64, L"kz8_hold_%lu", GetCurrentProcessId());
        // A manual-reset event, created unset before the helper starts. Once set it stays set, so
        // a release that comes before the helper waits is not lost, and let_go may be called
        // repeatedly.
        release = CreateEventW(nullptr, TRUE, FALSE, event_name);
        std::wstring command = L"\"" + folder + L"kz8_hold_file.exe\" \"" + utf8_to_wide(path) + L"\" " + mode + L" " +
                               event_name + L" 30000";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // A start refused on a busy machine is tried again a few times before the test gives up.
        for (int attempt = 0; attempt < 5 && !process; ++attempt) {
            // CreateProcessW may write into its command line, hence data() of a string that is not
            // const.
            if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
                process = pi.hProcess;
                // Only the process handle is needed, for waiting and for the exit code; the thread
                // handle would otherwise leak.
                CloseHandle(pi.hThread);
            } else {
                start_error = GetLastError();
                Sleep(200);
            }
        }
        // Held once an open that shares reads meets the sharing error.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (process && std::chrono::steady_clock::now() < until) {
            HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                // The open succeeded, so the helper does not hold the file yet. The handle is
                // closed at once, because keeping it would block the helper's own open, which
                // shares nothing.
                CloseHandle(h);
            } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
                held = true;
                break;
            }
            // Waits one millisecond between tries and also notices a helper that ended early, so
            // the loop need not run its full 30 seconds.
            if (WaitForSingleObject(process, 1) == WAIT_OBJECT_0) {
                GetExitCodeProcess(process, &exit_code);
                break;
            }
        }
    }
    // Why a hold did not come about, for the failure message.
    std::string why() const {
        if (!process) return "the helper could not be started (Windows error " + std::to_string(start_error) + ")";
        return "the helper ended with code " + std::to_string(exit_code) + " before holding the file";
    }
    void let_go() { SetEvent(release); }
    // The event is set before the wait, or the helper would sit out its hold. Waiting for its end,
    // for at most 30 seconds, normally has the file closed before the test's folders object,
    // declared earlier, is destroyed.
    ~HeldByHelper() {
        let_go();
        if (process) {
            WaitForSingleObject(process, 30000);
            CloseHandle(process);
        }
        CloseHandle(release);
    }
    HANDLE release = nullptr;
    HANDLE process = nullptr;
    bool held = false;
    DWORD start_error = 0;
    // Keeps this value unless the constructor sees the helper end before the hold.
    DWORD exit_code = STILL_ACTIVE;
};

// Only this program's own box: other test programs may show windows on the same desktop.
HWND data_file_box_window() {
    HWND found = nullptr;
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and gets the
    // address of found through the LPARAM. Returning TRUE goes on to the next window, FALSE stops
    // at the match.
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != GetCurrentProcessId()) return TRUE;
            // Longer names are cut to 15 characters and a terminator, which leaves room for both
            // texts compared below.
            wchar_t name[16] = {}, title[16] = {};
            GetClassNameW(window, name, 16);
            GetWindowTextW(window, title, 16);
            if (std::wstring(name) != L"#32770" || std::wstring(title) != L"Veloran 3") return TRUE;
            *reinterpret_cast<HWND*>(context) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The reading thread is joined however the test ends, the file let go first.
struct DataFileReader {
    // The thread starts during construction, so other is declared, and therefore bound, before it.
    // Whatever the body captures by reference must be declared ahead of the reader in the test, so
    // that it outlives the join.
    DataFileReader(HeldByHelper& other, std::function<void()> body) : other(other), thread(std::move(body)) {}
    ~DataFileReader() { join(); }
    void join() {
        // Released first, since the thread may be waiting for this very file. The joinable check
        // lets the destructor call this again after an explicit join.
        other.let_go();
        if (thread.joinable()) thread.join();
    }
    HeldByHelper& other;
    std::thread thread;
};

// The box appears some time after the waiting line or the notice call, so it is polled for. Null
// comes back when 30 seconds pass without one.
HWND data_file_box_shown() {
    HWND box = nullptr;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         !(box = data_file_box_window()) && std::chrono::steady_clock::now() < until;)
        std::this_thread::yield();
    return box;
}

std::wstring data_file_box_text(HWND box) {
    wchar_t text[2048] = {};
    // Reads the dialog's child control with id 0xFFFF. The buffer starts zeroed, so a missing
    // control gives an empty text and the comparison fails.
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    return text;
}

}  // namespace

TEST(DataFile, AFileHeldByAnotherProgramIsWaitedForWithTheBoxThenRead) {
    GameFolders f("data_held");
    f.put("data\\stills\\a.png", "picture bytes");
    f.start();
    const std::string path = f.program + "data\\stills\\a.png";
    HeldByHelper other(path, L"keep");
    ASSERT_TRUE(other.held) << other.why();
    LogCapture log;
    std::string bytes;
    bool read = false;
    DataFileReader reader(other, [&] { read = data_file_read("stills/a.png", bytes); });
    EXPECT_TRUE(data_file_waits_for(log, "PC: stills/a.png is held by another program (Windows error 32): waiting for it\n"))
        << log.text();
    HWND box = data_file_box_shown();
    // Stopping here leaves no thread behind: the reader's destructor releases the file and joins.
    ASSERT_TRUE(box != nullptr) << "the notice box is shown while the game waits";
    EXPECT_NE(data_file_box_text(box).find(utf8_to_wide("This game file is in use by another program:\n\n" + path)),
              std::wstring::npos);
    reader.join();
    EXPECT_TRUE(read);
    EXPECT_EQ(bytes, "picture bytes");
    EXPECT_TRUE(log.contains("PC: stills/a.png is free again\n")) << log.text();
    // Checked after the join, so the box must already be gone when data_file_read returns, not
    // some time later.
    EXPECT_FALSE(IsWindow(box)) << "the box is closed when the file is free";
    EXPECT_TRUE(file_lock_notice_names().empty());
}

TEST(DataFile, AHeldFileThatIsGoneWhenLetGoIsGivenUp) {
    GameFolders f("data_gone");
    f.put("data\\stills\\b.png", "picture bytes");
    f.start();
    HeldByHelper other(f.program + "data\\stills\\b.png", L"delete");
    ASSERT_TRUE(other.held) << other.why();
    LogCapture log;
    std::string bytes = "kept";
    // Starts as true, so the false expected below can only have come from the call.
    bool read = true;
    DataFileReader reader(other, [&] { read = data_file_read("stills/b.png", bytes); });
    EXPECT_TRUE(data_file_waits_for(log, "PC: stills/b.png is held by another program (Windows error 32): waiting for it\n"));
    reader.join();
    EXPECT_FALSE(read);
    EXPECT_EQ(bytes, "kept");
    // The end of the wait is logged even though the file has vanished. The read then fails as for
    // an absent file and leaves the string alone.
    EXPECT_TRUE(log.contains("PC: stills/b.png is free again\n")) << log.text();
    EXPECT_TRUE(data_file_box_window() == nullptr);
}
#endif

TEST(DataFile, TheNoticeListGrowsShrinksAndClosesAsAsked) {
    file_lock_notice({"a", "b", "c"});
    EXPECT_EQ(file_lock_notice_names(), (std::vector<std::string>{"a", "b", "c"}));
#ifdef _WIN32
    HWND first = data_file_box_shown();
    ASSERT_TRUE(first != nullptr);
#endif
    // Dropping "b" leaves a subset of the names on show, so the same window must survive with a
    // shorter list.
    file_lock_notice({"a", "c"});
    EXPECT_EQ(file_lock_notice_names(), (std::vector<std::string>{"a", "c"}));
#ifdef _WIN32
    EXPECT_EQ(data_file_box_window(), first) << "names only going away change the text in place";
    EXPECT_NE(data_file_box_text(first).find(L"These game files are in use by another program:\n\na\nc\n\n"),
              std::wstring::npos);
#endif
    // "d" and "e" were not on show, so this call replaces the box. The old window must be gone by
    // the time the call returns.
    file_lock_notice({"a", "c", "d", "e"});
    EXPECT_EQ(file_lock_notice_names().size(), 4u);
#ifdef _WIN32
    EXPECT_FALSE(IsWindow(first)) << "a new name brings a new box to the front";
    HWND second = data_file_box_shown();
    ASSERT_TRUE(second != nullptr);
    // "e" directly before the closing paragraph shows that the new box carries the list through to
    // its last name.
    EXPECT_NE(data_file_box_text(second).find(L"e\n\nThe game is waiting"), std::wstring::npos);
#endif
    // An empty list closes the box before the call returns; the check below does not poll.
    file_lock_notice({});
    EXPECT_TRUE(file_lock_notice_names().empty());
#ifdef _WIN32
    EXPECT_TRUE(data_file_box_window() == nullptr);
#endif
}
