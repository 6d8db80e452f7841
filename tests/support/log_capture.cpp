/*
 * Gathers log output through a tap and keeps it, the last fatal box text and the lists of
 * temporary folders in globals of the process. LogCapture holds no data of its own: its
 * constructor empties the shared text and sets the tap, its destructor takes the tap away, so two
 * captures alive at once would disturb each other. Folders go on a list when made, and removal
 * runs at a test's end and at the program's end. One mutex guards the texts, another the folders.
 */
#include "support/log_capture.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "base/log/log.h"
#include "base/log/log_os.h"

namespace {
std::mutex g_mutex;
std::string g_text;
std::string g_box;

void tap(const char* bytes, int length, void*) {
    std::lock_guard lock(g_mutex);
    g_text.append(bytes, size_t(length));
}
}  // namespace

LogCapture::LogCapture() {
    // Emptied before the tap is set, so that nothing logged from then on is lost.
    clear();
    log_set_tap(tap, nullptr);
}

LogCapture::~LogCapture() { log_set_tap(nullptr, nullptr); }

std::string LogCapture::text() const {
    std::lock_guard lock(g_mutex);
    return g_text;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    // A copy taken under the lock, so the splitting runs without holding it.
    std::string all = text();
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\n') {
            out.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    // An unfinished last line counts too: "a\nb" gives "a" and "b", while "a\n" gives only "a".
    if (start < all.size()) out.push_back(all.substr(start));
    return out;
}

bool LogCapture::contains(const std::string& part) const { return text().find(part) != std::string::npos; }

void LogCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_text.clear();
}

std::string last_fatal_box() {
    std::lock_guard lock(g_mutex);
    return g_box;
}

void test_record_fatal_box(const char* text) {
    std::lock_guard lock(g_mutex);
    g_box = text ? text : "";
}

namespace {
// Folders made inside a test go with that test; the others (made by a suite's set-up or a
// benchmark) at the program's end.
std::mutex g_folders_mutex;
std::vector<std::filesystem::path> g_test_folders, g_program_folders;
bool g_in_test = false;

// Folders that could not be removed yet (a file in them still open): tried again after each
// test and at the end.
std::vector<std::filesystem::path> g_pending_folders;

// The caller holds g_folders_mutex.
void remove_all_of(std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error && std::filesystem::exists(folder, error)) g_pending_folders.push_back(folder);
    }
    folders.clear();
}

void retry_pending() {
    std::vector<std::filesystem::path> pending;
    // Swapped out first, because remove_all_of appends to g_pending_folders while it walks its
    // argument and then clears it.
    pending.swap(g_pending_folders);
    remove_all_of(pending);
}

void remove_program_folders() {
    std::lock_guard lock(g_folders_mutex);
    retry_pending();
    remove_all_of(g_test_folders);
    remove_all_of(g_program_folders);
}
}  // namespace

std::string make_temp_folder(const char* tag) {
    static std::atomic<unsigned> counter{0};
    static const bool removed_at_exit = std::atexit(remove_program_folders) == 0;
    (void)removed_at_exit;
    std::random_device random;
    const auto temp = std::filesystem::temp_directory_path();
    std::filesystem::path folder;
    // A name nobody holds: other test programs make theirs in the same folder at the same time.
    for (;;) {
        folder = temp / (std::string("kz8test-") + tag + "-" + std::to_string(random()) + "-" +
                         std::to_string(counter.fetch_add(1)));
        std::error_code error;
        // False without an error means the folder already exists: the loop tries another name.
        if (std::filesystem::create_directory(folder, error)) break;
        if (error) throw std::filesystem::filesystem_error("temporary folder", folder, error);
    }
    {
        std::lock_guard lock(g_folders_mutex);
        (g_in_test ? g_test_folders : g_program_folders).push_back(folder);
    }
    std::string text = folder.string();
    text += char(std::filesystem::path::preferred_separator);
    return text;
}

void temp_folders_test_started() {
    std::lock_guard lock(g_folders_mutex);
    g_in_test = true;
}

void temp_folders_test_ended() {
    std::lock_guard lock(g_folders_mutex);
    g_in_test = false;
    // Before the removal below, so that a folder failing there is not tried again at once.
    retry_pending();
    remove_all_of(g_test_folders);
}

// The exit handler may run this again: the lists are then empty but for folders still pending.
void temp_folders_program_ended() { remove_program_folders(); }
