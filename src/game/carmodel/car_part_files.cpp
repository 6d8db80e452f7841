/*
 * Holds the file callbacks and settings callbacks that the car model code shares, and makes the
 * heap blocks part files are read into. setCarPartFiles has to run before the first lookup: until
 * then the size callback is null and carPartBuffer reports a file as not found. carPartBuffer only
 * looks up the size and allocates; filling and freeing the block are left to the caller.
 */
#include "game/carmodel/car_part_files.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "kernel/game_heap.h"

namespace {

CarPartFiles g_partFiles;
CarModelSettings g_carModelSettings{settings_menu_wheels, settings_menu_wheels_speed, settings_menu_tires};

}  // namespace

void setCarPartFiles(const CarPartFiles& files) { g_partFiles = files; }

const CarPartFiles& carPartFiles() { return g_partFiles; }

uint8_t* carPartBuffer(const char* what, const char* path, uint32_t limit, const char* limitName, uint32_t* sizeOut,
                       uint32_t* fileBytes) {
    *sizeOut = 0;
    *fileBytes = 0;
    uint32_t bytes = 0;
    // The console waited for a missing file; a part file missing from a mod would hang the race.
    if (!g_partFiles.size || !g_partFiles.size(path, &bytes) || bytes == 0) {
        if (gameLogFirstTime(path)) gamePrintf("PC: %s %s: not found, not loaded\n", what, path);
        return nullptr;
    }
    // Keeps the rounding below from wrapping to 0: 0xFFFFFFC0 + 63 still fits in 32 bits. A file
    // of 100 bytes gives 128.
    if (bytes > 0xFFFFFFC0u) bytes = 0xFFFFFFC0u;
    const uint32_t size = (bytes + 63) & ~63u;
    uint32_t n = size;
    // Room for the path and its terminator: 63 characters need 64 bytes, 64 need 128. It can make
    // the block larger than the file, so the limit is tested against size, not n.
    const uint32_t least = uint32_t(std::strlen(path) + 64) & ~63u;
    if (n < least) n = least;
    if (limit && size > limit)
        gamePrintf("PC: %s %s: %u bytes, over %s (0x%x): a buffer of its own\n", what, path, size, limitName, limit);
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, n));
    if (!block) {
        gamePrintf("PC: %s %s: no memory for %u bytes, not loaded\n", what, path, n);
        return nullptr;
    }
    *sizeOut = n;
    *fileBytes = bytes;
    return block;
}

uint8_t* carPartCopy(const char* what, const uint8_t* source, uint32_t size) {
    if (!source) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, size ? size : 64));
    if (!block) {
        gamePrintf("PC: %s file copy: no memory for %u bytes, the car file's own kept\n", what, size);
        return nullptr;
    }
    std::memcpy(block, source, size);
    return block;
}

char* tyreFileName(char* buffer, size_t size, int32_t number, bool menu) {
    std::snprintf(buffer, size, menu ? "menu/tire/n%d" : "tire/n%d", number);
    return buffer;
}

bool carPartPath(char* out, size_t size, const char* folder, const char* name) {
    if (!out || !size) return false;
    out[0] = '\0';
    if (!name || !name[0] || std::strcmp(name, ".") == 0 || std::strstr(name, "..")) return false;
    for (const char* c = name; *c; ++c)
        if (*c == '/' || *c == '\\' || *c == ':' || static_cast<unsigned char>(*c) < 0x20) return false;
    const int n = std::snprintf(out, size, "%s%s", folder, name);
    // snprintf returns the length it wanted, so n == size already means the terminator did not
    // fit.
    if (n < 0 || size_t(n) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

CarModelSettings& carModelSettings() { return g_carModelSettings; }
