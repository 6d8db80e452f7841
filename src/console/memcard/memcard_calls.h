// The console's memory-card calls as the game's code makes them: each takes the card lock and
// forwards to the card back end, which keeps the cards as folders. The memory-card library
// connects its back end with memcard_calls_connect; without one every call reports no card.
#pragma once

#include <cstdint>

struct MemcardBackEnd {
    void (*init)();
    int (*portValid)(int port);
    int (*getInfo)(int port, int slot);
    int (*check)(int port, int slot, int* type, int* freeClusters, int* format);
    int (*format)(int port, int slot);
    int (*getDir)(int port, int slot, const char* path, int mode, int maximum, void* table);
    int (*mkdir)(int port, int slot, const char* path);
    int (*open)(int port, int slot, const char* path, int mode);
    int (*close)(int file);
    int (*read)(int file, void* buffer, int size);
    int (*write)(int file, const void* data, int size);
    int (*seek)(int file, int offset, int origin);
    int (*remove)(int port, int slot, const char* path);
    int (*rename)(int port, int slot, const char* oldPath, const char* newPath);
    int (*setFileInfo)(int port, int slot, const char* path, const void* information, unsigned flags);
};

// The result of every call while no back end is connected (the console library's "no card").
constexpr int kMemcardNoBackEnd = -10;

void memcard_calls_connect(const MemcardBackEnd* backEnd);
// Tests: the lock and the first-call state forgotten.
void memcard_calls_forget();

int mc_init();
int mc_port_valid(int port);
int mc_get_info(int port, int slot, int unused);
int mc_check(int port, int slot, int* type, int* freeClusters, int* format);
int mc_format(int port, int slot);
int mc_get_dir(int port, int slot, const char* path, int mode, int maximum, void* table);
int mc_mkdir(int port, int slot, const char* path);
int mc_open(int port, int slot, const char* path, int mode);
int mc_close(int file);
int mc_read(int file, void* buffer, int size);
int mc_write(int file, const void* data, int size);
int mc_seek(int file, int offset, int origin);
int mc_delete(int port, int slot, const char* path);
int mc_rename(int port, int slot, const char* oldPath, const char* newPath);
int mc_set_file_info(int port, int slot, const char* path, const void* information, unsigned flags);
