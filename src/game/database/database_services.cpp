/*
 * Serves the databases' requests for memory and files. Blocks come straight from the game heap.
 * File reads and existence checks go through the game file layer while the data folder is empty,
 * and through plain C++ streams once a folder is set. That folder is shared state behind a mutex;
 * each call works on its own copy, so a change made meanwhile affects later calls only.
 */
#include "game/database/database_services.h"

#include "files/game/data_file.h"
#include "files/game/game_file.h"
#include "files/game/game_path.h"
#include "kernel/game_heap.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace {
std::mutex g_folder_lock;
std::string g_data_folder;

std::string folder() {
    std::lock_guard<std::mutex> lock(g_folder_lock);
    return g_data_folder;
}

// The folder must not be empty, since back() needs a character; both callers branch off before
// that. "a" and "a/" both give "a/x" for the path "x".
std::string full_path(const std::string& folder, const char* path) {
    char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + path;
}

// Names of database files can come from data: they never lead out of the data folder.
std::string game_path_of(const char* path) {
    std::string game_path = std::string("host:data/") + path;
    return game_path_contained(game_path.c_str()) ? game_path : std::string();
}

}  // namespace

void* database_heap_memalign(size_t alignment, size_t size) { return gameHeapMemalign(alignment, size); }

void database_heap_free(void* block) { gameHeapFree(block); }

void database_set_data_folder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folder_lock);
    g_data_folder = folder;
}

bool database_file_read(const char* path, std::string& bytes) {
    std::string base = folder();
    // The game waits for a file another program holds, and reads databases under their locks.
    if (base.empty()) return data_file_read(path, bytes);
    std::ifstream in(full_path(base, path), std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    // Assigned only after the whole read succeeded, so a failed read from the folder leaves the
    // caller's bytes as they were.
    bytes = std::move(content);
    return true;
}

bool database_file_exists(const char* path) {
    std::string base = folder();
    if (base.empty()) {
        std::string game_path = game_path_of(path);
        return !game_path.empty() && game_file_exists(game_path.c_str());
    }
    std::ifstream in(full_path(base, path), std::ios::binary);
    return bool(in);
}
