// The installer's file-system helpers. The operating-system calls live in install_files_win.cpp
// (and a POSIX stand-in for the host tests); the retry policy and the ".part" writes are
// portable and tested under the sanitizers.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/disc/volume.h"
#include "launcher/install/install_types.h"

// Windows error codes the retry policy and the install's messages tell apart (the host half
// maps errno onto them).
constexpr uint32_t error_path_not_found = 3;
constexpr uint32_t error_access_denied = 5;
constexpr uint32_t error_write_protect = 19;
constexpr uint32_t error_not_ready = 21;
constexpr uint32_t error_sharing_violation = 32;
constexpr uint32_t error_lock_violation = 33;
constexpr uint32_t error_handle_disk_full = 39;
constexpr uint32_t error_disk_full = 112;
constexpr uint32_t error_name_too_long = 206;

#ifdef _WIN32
constexpr wchar_t path_separator = L'\\';
#else
constexpr wchar_t path_separator = L'/';
#endif

// True when the path exists and is a folder.
bool is_directory(const std::wstring& path);

namespace install {

struct FolderItem {
    std::wstring name;
    bool folder = false;
    bool hidden = false;  // marked hidden or system
};

// The OS half.
bool is_file(const std::wstring& path);
// The names in a folder without "." and ".."; false when it cannot be listed.
bool list_folder(const std::wstring& folder, std::vector<FolderItem>& items);
// The system's absolute form of the path (the path as given when it fails or needs more than
// `room` characters), with nothing added.
std::wstring full_path(const std::wstring& path, size_t room);
// Absolute, with a separator added unless empty or already ending in one.
std::wstring full_folder_path(const std::wstring& path);
// Written in pieces of 1 MiB: one call for a whole large file copies it into the system's cache
// several times slower than cache-sized pieces do.
constexpr size_t write_piece_bytes = 1048576;
bool write_file(const std::wstring& path, const void* bytes, size_t length, uint32_t& error);
// A new file written in several calls, as its bytes come (an unpacked member while it is being
// unpacked): created empty, appended to, closed (always, even after a failed append).
constexpr intptr_t new_file_none = -1;
intptr_t create_new_file(const std::wstring& path, uint32_t& error);
bool append_to_file(intptr_t file, const void* bytes, size_t length, uint32_t& error);
// Puts what was written on the disk: a file that is moved over another one next is flushed
// first, so that a power cut after the move never leaves the name holding an empty file.
bool flush_new_file(intptr_t file, uint32_t& error);
bool close_new_file(intptr_t file, uint32_t& error);
bool read_small_file(const std::wstring& path, uint32_t limit, std::string& bytes);
// Opens an existing file for the positioned reads of iso9660_file.h, sharing read, write and
// delete: a marker or volume looked at never blocks its replacement by another program.
bool open_shared_for_reading(const std::wstring& path, intptr_t& handle);
// One write-through move; `replace` lets a file replace an existing file.
bool move_path(const std::wstring& from, const std::wstring& to, bool replace, uint32_t& error);
bool delete_file(const std::wstring& path);
// Deletes a folder and everything in it. A junction or link inside is removed without being
// entered, so that deleting a replaced data folder never reaches into the folder it points at.
bool remove_tree(const std::wstring& folder);
// The code of the last failed system call on this thread (after create_folders, for one).
uint32_t last_error();
uint64_t tick_ms();
// The bytes free to the caller on the volume holding the folder.
bool system_free_space(const std::wstring& folder, uint64_t& free);
void sleep_ms(uint32_t ms);

// The portable half.
// Translates the format, then fills its first "%s" with a and the next with b (a's own text is
// never scanned for placeholders).
std::wstring tr_format2(const std::wstring& format, const std::wstring& a, const std::wstring& b);
std::wstring join_path(const std::wstring& folder, const std::wstring& name);

// Files that other runs read back (markers, replays, the launcher's lists) are written under
// the final name with ".part" added, flushed, and moved over the final name only when whole, so
// neither a failed write nor a kill at any point leaves a truncated file that reads as valid.
bool write_file_via_part(const std::wstring& path, const std::string& bytes, uint32_t& error);

// Tests make the writes of chosen files fail as the system would (a full disk): the rule gives
// the system's code for a path, 0 for none. An empty rule restores the system's own outcomes.
using WriteFault = std::function<uint32_t(const std::wstring& path)>;
void set_write_fault(WriteFault rule);
// The code the rule gives a file about to be created (0: none); asked by the OS halves.
uint32_t write_fault(const std::wstring& path);

// Time as the folder move sees it; the tests pass a clock of their own.
class RetryClock {
public:
    virtual ~RetryClock() = default;
    virtual uint64_t now_ms() = 0;
    virtual void sleep_ms(uint32_t ms) = 0;
};

constexpr uint64_t move_retry_limit_ms = 120000;
constexpr uint32_t move_retry_interval_ms = 250;

// One try at the move; false with the system error code.
using MoveAttempt = std::function<bool(uint32_t& error)>;

// Retries while another program holds a file (access denied, sharing violation), for at most
// two minutes, telling the listener once that it waits; other errors give up at once.
bool move_with_retry(const MoveAttempt& attempt, Listener* listener, RetryClock& clock, uint32_t& error);
bool move_with_retry(const std::wstring& from, const std::wstring& to, Listener* listener, uint32_t& error);

// Volume readers: a volume inside a disc image (the image must outlive the reader), and a
// loose volume file opened with image_file_open (positioned reads until the length arrived).
VolumeReader image_volume_reader(const IsoImage& image, const IsoEntry& volume);
VolumeReader file_volume_reader(intptr_t handle);

}  // namespace install
