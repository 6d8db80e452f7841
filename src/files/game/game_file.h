// The game's files by game path: a path under "data" is served by an enabled mod, then the
// data folder, then the disc image's game volume; reads and writes go through 64 handles.
#pragma once

#include <cstdint>

constexpr int game_file_handles = 64;

// A handle (0 to 63) for reading, or -1. A file another program holds fails with the thread's
// lock error set, and then the disc image is not asked.
int game_file_open(const char* path);
// Bytes read at the offset; 0 at or past the end; -1 on an error or a bad handle.
int64_t game_file_read(int handle, uint64_t offset, void* buffer, uint32_t count);
// All bits set for a bad handle or when the size cannot be had.
uint64_t game_file_size(int handle);
bool game_file_exists(const char* path);
// Creates or empties the path's file in the data folder or beside it; a path that would lead
// elsewhere is refused.
int game_file_create(const char* path);
int64_t game_file_write_at(int handle, uint64_t offset, const void* buffer, uint32_t count);
void game_file_close(int handle);
// Per thread: no "file: " lines while on (around opens expected to fail).
void game_file_quiet(bool quiet);
// Per thread: access denied (5), sharing (32) or lock violation (33) met by the last open.
uint32_t game_file_lock_error();
// The system's path of the file that would serve the path (never the disc image): 0, or -1
// when it does not fit with its terminating zero (the buffer is then untouched).
int game_file_host_path(const char* path, char* buffer, int capacity);
int game_file_host_path_wide(const char* path, wchar_t* buffer, int capacity);

// Each file name directly in the folder, once, from the mods, the data folder and the disc
// image; not sorted.
using game_file_list_fn = void (*)(const char* name, void* context);
void game_file_list_folder(const char* path, game_file_list_fn callback, void* context);

// "file: " lines are written: the file log is on and this thread is not quiet.
bool game_file_log_on();
