/*
 * Reads whole data files into memory and keeps trying while another program holds one.
 * data_file_read sends a name either to plain_read, which goes through the game's file layer, or
 * to sqlite_read, which repeats sqlite_file_probe until it is no longer busy. Both report the
 * start of a wait once and its end once. Those reports pass through file_lock_notice, which
 * compares the wanted names with those last shown to decide what happens to the message box.
 */
#include "files/game/data_file.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "base/text/util.h"
#include "files/game/data_file_notice.h"
#include "files/game/game_file.h"
#include "files/game/game_path.h"
#include "kernel/kernel.h"

namespace {

// One notice for the program; two threads waiting at once share it, so its state is guarded.
// No kernel call is made while the lock is held, so a game thread never yields holding it.
std::mutex g_notice_lock;
// The names last passed to file_lock_notice; they stay here even when the player has closed the
// box.
std::vector<std::string> g_shown;
void (*g_box_hook)() = nullptr;

const bool g_box_hook_listed = service_hook_slot_listed<g_box_hook>("files.data_file.boxHook");

// Keeps the size within 32 bits, so the cast for game_file_read in plain_read loses nothing.
constexpr uint64_t kLargestDataFile = 0xFFFFFFF;
constexpr int32_t kRetryMicroseconds = 250000;

// The name has to be longer than the suffix, so a bare ".sqlite3" is read as a plain file. Case is
// folded for ASCII letters alone.
bool sqlite_form(const std::string& name) {
    if (name.size() <= 8) return false;
    const char* tail = name.c_str() + name.size() - 8;
    for (int i = 0; i < 8; ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != ".sqlite3"[i]) return false;
    }
    return true;
}

// A game thread gives the processor to the others meanwhile; any other thread just sleeps.
void wait_before_retry() {
    if (kernel_delay_thread(kRetryMicroseconds) < 0) std::this_thread::sleep_for(std::chrono::microseconds(kRetryMicroseconds));
}

bool plain_read(const char* name, const std::string& game_path, std::string& bytes) {
    game_file_quiet(true);
    int handle = -1;
    bool waited = false;
    for (;;) {
        handle = game_file_open(game_path.c_str());
        // Zero ends the loop whether the open worked or failed for a reason other than a lock; the
        // handle tells the two apart after the loop.
        uint32_t lock_error = game_file_lock_error();
        if (lock_error == 0) break;
        // A handle that came along with a lock error is given back, or each retry would leak one.
        if (handle >= 0) game_file_close(handle);
        handle = -1;
        if (!waited) {
            char reason[80];
            std::snprintf(reason, sizeof reason, "is held by another program (Windows error %u)", unsigned(lock_error));
            file_lock_waiting(name, game_path.c_str(), reason);
            waited = true;
        }
        wait_before_retry();
    }
    if (waited) file_lock_free(name);
    game_file_quiet(false);
    if (handle < 0) return false;
    uint64_t size = game_file_size(handle);
    // An empty file skips the read and succeeds with no bytes. A read shorter than the size counts
    // as failure, and the caller's bytes are then left as they were.
    bool ok = size <= kLargestDataFile;
    std::string content;
    if (ok && size > 0) {
        content.resize(size_t(size));
        ok = game_file_read(handle, 0, content.data(), uint32_t(size)) == int64_t(size);
    }
    game_file_close(handle);
    if (ok) bytes = std::move(content);
    return ok;
}

bool sqlite_read(const char* name, const std::string& game_path, std::string& bytes) {
    wchar_t host_path[1024];
    if (game_file_host_path_wide(game_path.c_str(), host_path, 1024) != 0) return false;
    const std::wstring path(host_path);
    bool waited = false;
    // A busy attempt can itself wait about 2 s inside SQLite before the quarter-second pause here,
    // so a released lock may be noticed at once or after the pause.
    for (;;) {
        std::string image, error;
        int status = sqlite_file_probe(path, image, error);
        if (status == sqlite_probe_read) {
            if (waited) file_lock_free(name);
            bytes = std::move(image);
            return true;
        }
        if (status == sqlite_probe_failed) {
            // The error is SQLite's own text, bounded so no file makes the line without end.
            gamePrintf("PC: %s cannot be read as an SQLite database: %.300s\n", name, error.c_str());
            if (waited) file_lock_free(name);
            return false;
        }
        if (!waited) {
            file_lock_waiting(name, game_path.c_str(), "is locked by another program's transaction");
            waited = true;
        }
        wait_before_retry();
    }
}

}  // namespace

bool data_file_read(const char* name, std::string& bytes) {
    if (!name) return false;
    // Names can come from data: they never lead out of the data folder.
    std::string game_path = std::string("host:data/") + name;
    // A missing file ends here at once; the waiting loops are entered just for files that exist.
    if (!game_path_contained(game_path.c_str()) || !game_file_exists(game_path.c_str())) return false;
    return sqlite_form(name) ? sqlite_read(name, game_path, bytes) : plain_read(name, game_path, bytes);
}

int sqlite_file_probe(const std::wstring& path, std::string& bytes, std::string& error) {
    bytes.clear();
    error.clear();
    std::string utf8 = wide_to_utf8(path);
#ifndef _WIN32
    // The host's file layer takes every backslash of a path as a separator.
    for (char& c : utf8) c = c == '\\' ? '/' : c;
#endif
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    if (sqlite3_open_v2(utf8.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when the open fails; it holds the message and
        // still has to be closed. Closing a null one does nothing.
        error = db ? sqlite3_errmsg(db) : "SQLite does not open it";
        sqlite3_close(db);
        return sqlite_probe_failed;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_int64 size = 0;
    // With flags 0 this is a separate copy of the database's pages, to be released with
    // sqlite3_free.
    unsigned char* image = sqlite3_serialize(db, "main", &size, 0);
    if (image && size > 0) {
        bytes.assign(reinterpret_cast<const char*>(image), size_t(size));
        sqlite3_free(image);
        sqlite3_close(db);
        // A database kept in write-ahead-log mode must open as an ordinary one from memory.
        if (bytes.size() >= 100) {
            // Bytes 18 and 19 of the header are the write and read format versions: 2 is
            // write-ahead logging, 1 the rollback journal. The copy alone is changed, not the
            // file.
            if (bytes[18] == 2) bytes[18] = 1;
            if (bytes[19] == 2) bytes[19] = 1;
        }
        return sqlite_probe_read;
    }
    // Code and message are taken before the close, since both belong to the connection. No image
    // with SQLITE_OK means an empty database, which counts as failed, not busy.
    int code = sqlite3_errcode(db);
    error = !image && code != SQLITE_OK ? sqlite3_errmsg(db) : "it holds no pages";
    sqlite3_free(image);
    sqlite3_close(db);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED ? sqlite_probe_busy : sqlite_probe_failed;
}

void file_lock_waiting(const char* name, const char* game_path, const char* reason) {
    gamePrintf("PC: %s %s: waiting for it\n", name, reason);
    void (*hook)() = nullptr;
    {
        // The hook is copied under the lock and called outside it: the mutex is not recursive, so
        // a hook that came back to the notice would otherwise block itself.
        std::lock_guard<std::mutex> lock(g_notice_lock);
        hook = g_box_hook;
    }
    if (hook) hook();
    char host_path[1024];
    // Without a host path that fits the buffer, the box shows the game path.
    std::string shown = game_file_host_path(game_path, host_path, sizeof host_path) == 0 ? host_path : game_path;
    file_lock_notice({shown});
}

void file_lock_free(const char* name) {
    gamePrintf("PC: %s is free again\n", name);
    file_lock_notice({});
}

std::string file_lock_notice_text(const std::vector<std::string>& names) {
    const bool one = names.size() == 1;
    std::string text = one ? "This game file is in use by another program:\n\n"
                           : "These game files are in use by another program:\n\n";
    for (const std::string& name : names) text += name + "\n";
    text += "\nThe game is waiting, and goes on by itself as soon as ";
    text += one ? "it is free." : "they are free.";
    text += "\n\nClose the file in that program. An SQLite database (.sqlite3) is read under SQLite's own locks: an "
            "editor connected to it does not hold it up, only a change under way does - commit or roll it back there.";
    return text;
}

// From {a} to {a, b} the box is started anew, from {a, b} to {a} just its text changes, and an
// empty list closes it. The same list again does nothing, so a box the player has closed does not
// come back for it. Closing waits for the box's thread with the lock held, so that thread must
// never take this lock.
void file_lock_notice(const std::vector<std::string>& names) {
    std::lock_guard<std::mutex> lock(g_notice_lock);
    if (names == g_shown) return;
    bool added = false;
    for (const std::string& name : names) {
        bool known = false;
        for (const std::string& old : g_shown) known = known || old == name;
        added = added || !known;
    }
    if (names.empty()) {
        notice_box_close();
    } else if (added) {
        // A new name brings the box to the front again.
        notice_box_close();
        notice_box_start(file_lock_notice_text(names));
    } else if (notice_box_running()) {
        notice_box_set_text(file_lock_notice_text(names));
    }
    g_shown = names;
}

std::vector<std::string> file_lock_notice_names() {
    std::lock_guard<std::mutex> lock(g_notice_lock);
    return g_shown;
}

void data_file_set_box_hook(void (*hook)()) {
    std::lock_guard<std::mutex> lock(g_notice_lock);
    g_box_hook = hook;
}
