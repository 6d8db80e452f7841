// What the databases take from the base library and the file layer: blocks come from the game
// heap; files come through the game file layer (mods, the data folder, the disc image), or,
// for tests, from a folder of their own with standard C++. These are the only places that do
// either.
#pragma once

#include <cstddef>
#include <string>

// A block aligned to at least the alignment, or null.
void* database_heap_memalign(size_t alignment, size_t size);
void database_heap_free(void* block);

// Tests: the folder that names such as "database/paramdb.sqlite3" are found in; empty (the
// game's case) reads them through the file layer as "host:data/" and the name.
void database_set_data_folder(const std::string& folder);
// The whole file, or false when it is absent or cannot be read.
bool database_file_read(const char* path, std::string& bytes);
bool database_file_exists(const char* path);
