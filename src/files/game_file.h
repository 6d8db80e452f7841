// The game's files by game path: a path under "data" is served by an enabled mod, then the
// data folder, then the disc image's game volume; reads and writes go through 64 handles.
#pragma once

#include <cstdint>

constexpr int game_file_handles = 64;

int game_file_open(const char* path);
int64_t game_file_read(int handle, uint64_t offset, void* buffer, uint32_t count);
uint64_t game_file_size(int handle);
bool game_file_exists(const char* path);
int game_file_create(const char* path);
int64_t game_file_write_at(int handle, uint64_t offset, const void* buffer, uint32_t count);
void game_file_close(int handle);
void game_file_quiet(bool quiet);
uint32_t game_file_lock_error();
int game_file_host_path(const char* path, char* buffer, int capacity);
int game_file_host_path_wide(const char* path, wchar_t* buffer, int capacity);

using game_file_list_fn = void (*)(const char* name, void* context);
void game_file_list_folder(const char* path, game_file_list_fn callback, void* context);

bool game_file_log_on();
