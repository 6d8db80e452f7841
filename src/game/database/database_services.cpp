#include "game/database/database_services.h"

#include "game/base/game_heap.h"

#include <fstream>
#include <iterator>
#include <mutex>

namespace {
std::mutex g_folder_lock;
std::string g_data_folder;

std::string full_path(const char* path) {
    std::lock_guard<std::mutex> lock(g_folder_lock);
    if (g_data_folder.empty()) return path;
    char last = g_data_folder.back();
    return g_data_folder + (last == '/' || last == '\\' ? "" : "/") + path;
}
}  // namespace

void* database_heap_memalign(size_t alignment, size_t size) { return gameHeapMemalign(alignment, size); }

void database_heap_free(void* block) { gameHeapFree(block); }

void database_set_data_folder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_folder_lock);
    g_data_folder = folder;
}

bool database_file_read(const char* path, std::string& bytes) {
    std::ifstream in(full_path(path), std::ios::binary);
    if (!in) return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return false;
    bytes = std::move(content);
    return true;
}

bool database_file_exists(const char* path) {
    std::ifstream in(full_path(path), std::ios::binary);
    return bool(in);
}
