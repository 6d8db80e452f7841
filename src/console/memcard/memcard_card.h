// The memory cards of the two card slots, each one save folder of the saves root: the card
// operations the game's memory-card library front calls (through the console-service shims,
// which add the card semaphore), the slot folders the settings menu shows and changes, and the
// busy test of the system menu. One card mutex guards all of it. Results are the console
// library's numbers (k_memcard_*).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/memcard/memcard_files.h"

constexpr int k_memcard_changed = -1;
constexpr int k_memcard_unformatted = -2;
constexpr int k_memcard_full = -3;
constexpr int k_memcard_no_entry = -4;
constexpr int k_memcard_failed = -5;
constexpr int k_memcard_not_empty = -6;
constexpr int k_memcard_no_handle = -7;
constexpr int k_memcard_no_card = -10;

// Mode bits of memcard_open.
constexpr int k_memcard_read = 1;
constexpr int k_memcard_write = 2;
constexpr int k_memcard_mkdir = 0x40;
constexpr int k_memcard_create = 0x200;
constexpr int k_memcard_truncate = 0x400;

// Once, when the library front starts: the saves root and the slots from [Saves].
void memcard_init();
// The same from a given saves root (with its trailing separator) and settings file.
void memcard_init_with(const std::string& saves_root, const std::string& engine_ini);

int memcard_port_valid(int port);
int memcard_check(int port, int slot, int* type, int* free_clusters, int* formatted);
int memcard_get_info(int port, int slot, const char* name);
// A file opened or created (or, with k_memcard_mkdir, a directory made): a handle 0..15. A
// file created with truncation is written under a temporary name and put in place by its
// close, so a write that never finishes leaves the card's old file as it was.
int memcard_open(int port, int slot, const char* name, int mode);
int memcard_mkdir(int port, int slot, const char* name);
int memcard_close(int handle);
int memcard_read(int handle, void* buffer, int count);
int memcard_write(int handle, const void* data, int count);
int memcard_seek(int handle, int offset, int origin);
// mode 0 starts a listing, any other goes on with the last one; the entries copied.
int memcard_get_dir(int port, int slot, const char* name, int mode, int max, memcard_dir_entry* table);
int memcard_delete(int port, int slot, const char* name);
int memcard_rename(int port, int slot, const char* name, const char* new_name);
// flags: 1 the created time, 2 the modified time, 0x10 the name (a bare name, checked).
int memcard_set_file_info(int port, int slot, const char* name, const memcard_dir_entry* info, int flags);
int memcard_format(int port, int slot);

int64_t memcard_free_clusters(int port);
// True while a card file is open for writing, or for 2000 ms after the last change to a card.
bool memcard_busy();

std::string memcard_slot_folder(int slot);
bool memcard_slot_folder_exists(int slot);
bool memcard_slot_change_pending(int slot);
// Chooses a slot's folder (empty: no card); false when refused (a bad slot, or the other slot's
// folder). Takes effect once no file of the card is open.
bool memcard_set_slot_folder(int slot, const std::string& name);
// The valid save folders of the saves root, kept for 1000 ms.
std::vector<std::string> save_folders_list();

// Tests: the millisecond clock of the busy test and the list cache, and a fresh state (every
// handle closed).
void memcard_set_clock_for_test(int64_t (*now_ms)());
// Tests: the flush of a file written beside the old one before it takes its place.
void memcard_set_flush_for_test(bool (*flush)(std::FILE* file));
void memcard_reset_for_test();
