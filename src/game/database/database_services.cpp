#include "game/database/database_services.h"

#include <cstdint>
#include <cstdlib>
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

// The block's start is kept just below the aligned address so that it can be freed.
void* database_heap_memalign(size_t alignment, size_t size) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (size > SIZE_MAX - alignment - sizeof(void*)) return nullptr;
    void* raw = std::malloc(size + alignment + sizeof(void*));
    if (!raw) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    uintptr_t aligned = (start + alignment - 1) / alignment * alignment;
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void database_heap_free(void* block) {
    if (block) std::free(static_cast<void**>(block)[-1]);
}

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
