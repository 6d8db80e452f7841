// Files on the development host ("host:" paths) as the console's system library served them:
// 32 slots over the game file layer's handles, each with its own byte position.
#pragma once

#include <cstdint>

constexpr int host_file_slots = 32;

// Modes with any of these bits open for writing (created or emptied).
constexpr int host_file_write_bits = 0x2 | 0x200 | 0x400;

// The status the console's stat gives: the first word 17 for a file, then the size.
struct host_file_status {
    uint32_t mode;
    uint32_t size;
};
constexpr uint32_t host_file_mode_file = 17;
constexpr uint32_t host_file_mode_folder = 0x20;

int host_file_open(const char* path, int mode);
int host_file_close(int slot);
int host_file_seek(int slot, int32_t offset, int origin);
int host_file_read(int slot, void* buffer, int32_t length);
int host_file_write(int slot, const void* data, int32_t length);
int host_file_stat(const char* path, host_file_status* out);

// Tests: every slot free, without closing.
void host_files_forget();
