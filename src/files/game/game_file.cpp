/*
 * Opens, reads, writes and lists game files through small integer handles that index one fixed
 * table of slots. An open tries an enabled mod's file, then the data folder, then the disc image,
 * and puts either a system file or a disc member in a slot. Reads, writes and size queries copy
 * the slot out under the table's mutex and do their work outside it. Absolute paths skip mods and
 * disc and go straight to the system. The quiet flag and the last lock error are kept per thread,
 * so one thread's opens do not disturb another's. A handle stays valid until game_file_close frees
 * its slot.
 */
#include "files/game/game_file.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/disc_image.h"
#include "files/game/file_os.h"
#include "files/game/game_path.h"
#include "files/game/mods.h"
#include "files/settings/settings.h"

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Holds one of two things: a system file with a null member, or a disc member with file left at
// os_no_file. Code that finds a member must not use the file.
struct Slot {
    bool in_use = false;
    os_file file = os_no_file;
    const DiscImageFile* member = nullptr;
    // Filled by the first read of a packed member. A reader keeps its own reference, so the bytes
    // outlive a close that happens while they are being copied.
    Bytes member_bytes;
};

std::mutex g_table_mutex;
Slot g_slots[game_file_handles];

thread_local bool t_quiet = false;
// The first refusal met by this thread's latest game_file_open, or 0. It tells a file that is held
// by another program from one that is missing.
thread_local uint32_t t_lock_error = 0;

// Takes over the file in either case: it goes into the lowest free slot, or is closed when the
// table is full and -1 is returned. The caller must not close it after a failure.
int new_slot(os_file file, const DiscImageFile* member) {
    {
        std::lock_guard lock(g_table_mutex);
        for (int i = 0; i < game_file_handles; ++i) {
            Slot& s = g_slots[i];
            if (s.in_use) continue;
            s.in_use = true;
            s.member_bytes.reset();
            s.file = file;
            s.member = member;
            return i;
        }
    }
    os_close(file);
    return -1;
}

// Gives copies, so the lock is not held during disk access. False means that the handle is out of
// range or not open.
bool slot_copy(int handle, os_file* file, const DiscImageFile** member) {
    if (handle < 0 || handle >= game_file_handles) return false;
    std::lock_guard lock(g_table_mutex);
    const Slot& s = g_slots[handle];
    if (!s.in_use) return false;
    *file = s.file;
    *member = s.member;
    return true;
}

// Looks for kept bytes under the lock, unpacks without it so that other handles stay usable, then
// locks again to store the result. Two threads may both unpack the same member; each returns its
// own complete copy, and the later one is kept. The result is null if unpacking gave nothing.
Bytes member_bytes(int handle, const DiscImageFile* member) {
    {
        std::lock_guard lock(g_table_mutex);
        Slot& s = g_slots[handle];
        if (s.in_use && s.member == member && s.member_bytes) return s.member_bytes;
    }
    Bytes fetched = disc_image_unpacked(*member);
    std::lock_guard lock(g_table_mutex);
    Slot& s = g_slots[handle];
    // The handle may have been closed (and reused) while the member was unpacked.
    if (s.in_use && s.member == member) s.member_bytes = fetched;
    return fetched;
}

void note_open_error(uint32_t error, const std::wstring& path) {
    // The first refusal stays, so a mod's file that is held is still reported when the data folder
    // then has no such file.
    if (t_lock_error != 0) return;
    if (error != os_error_access_denied && error != os_error_sharing && error != os_error_lock) return;
    // A folder refuses to open as a file with "access denied" too; that is no other program's
    // hold, and waiting for it would never end.
    if (error == os_error_access_denied && os_kind_of(path) == os_kind::folder) return;
    t_lock_error = error;
}

const DiscImageFile* disc_member_for_path(const std::string& normalised) {
    std::string name;
    // Only names under the data folder can come from the disc image; for other paths the answer is
    // null.
    if (!disc_image_in_use() || !game_path_data_relative(normalised, &name)) return nullptr;
    return disc_image_find(game_path_key(name));
}

std::wstring windows_wide(const char* path) { return ansi_to_wide(game_path_to_windows(path)); }

}  // namespace

bool game_file_log_on() { return settings_file_log() && !t_quiet; }

void game_file_quiet(bool quiet) { t_quiet = quiet; }

uint32_t game_file_lock_error() { return t_lock_error; }

int game_file_open(const char* path) {
    // Cleared before anything can return, so that a refusal from an earlier open is not taken for
    // this one's.
    t_lock_error = 0;
    if (!path) return -1;
    uint32_t error = 0;
    if (game_path_is_absolute(path)) {
        // Opened with full sharing, so other programs may go on writing or deleting the file. A
        // refusal here is not noted as a lock error.
        os_file file = os_open_read(path_to_wide(path), true, &error);
        if (game_file_log_on()) log_printf(file == os_no_file ? "file: %s missing" : "file: %s (outside the data folder)", path);
        return file == os_no_file ? -1 : new_slot(file, nullptr);
    }
    std::string normalised = game_path_normalise(path);
    if (game_name_has_device(normalised)) {
        // Logged even when the file log is off or the thread is quiet.
        log_printf("file: %s refused (a device name)", normalised.c_str());
        return -1;
    }
    const ModFile* mod = nullptr;
    ModAnswer answer = mods_lookup(path, &mod);
    // A hidden answer skips the data folder and the disc alike, so the file is reported missing
    // even if both have it.
    if (answer != ModAnswer::hidden) {
        os_file file = os_no_file;
        bool from_mod = false;
        if (answer == ModAnswer::mods_file) {
            file = os_open_read(mod->full_path, false, &error);
            if (file != os_no_file) {
                from_mod = true;
            } else {
                note_open_error(error, mod->full_path);
            }
        }
        // Reached when no mod has the file and also when a mod's file could not be opened; the
        // data folder's own file is then used.
        if (file == os_no_file) {
            std::wstring windows = windows_wide(path);
            file = os_open_read(windows, false, &error);
            if (file == os_no_file) note_open_error(error, windows);
        }
        if (file != os_no_file) {
            if (game_file_log_on()) {
                uint64_t size = 0;
                if (os_size(file, &size)) {
                    log_printf("file: %s (%lld bytes%s)", normalised.c_str(), (long long)size, from_mod ? ", a mod's" : "");
                } else {
                    log_printf("file: %s%s", normalised.c_str(), from_mod ? " (a mod's)" : "");
                }
            }
            return new_slot(file, nullptr);
        }
        // A data file another program holds is waited for, never quietly replaced by the disc's.
        if (t_lock_error == 0) {
            if (const DiscImageFile* member = disc_member_for_path(normalised)) {
                if (game_file_log_on()) {
                    log_printf("file: %s (%u bytes, the disc image's%s)", normalised.c_str(), member->size,
                               member->packed ? ", packed" : "");
                }
                return new_slot(os_no_file, member);
            }
        }
    }
    if (game_file_log_on()) log_printf("file: %s missing", normalised.c_str());
    return -1;
}

int64_t game_file_read(int handle, uint64_t offset, void* buffer, uint32_t count) {
    os_file file = os_no_file;
    const DiscImageFile* member = nullptr;
    if (!slot_copy(handle, &file, &member)) return -1;
    if (!member) return os_read_at(file, offset, buffer, count);
    // Reading at or past the end gives 0 bytes, as with a system file. After this test the offset
    // fits in 32 bits and the subtraction below cannot wrap.
    if (offset >= 0x100000000ull || offset >= member->size) return 0;
    uint32_t left = member->size - uint32_t(offset);
    // Cuts the read at the member's end: for a size of 100, offset 90 and count 20, left is 10 and
    // 10 bytes are read.
    if (count > left) count = left;
    // A member that is not packed is read from the image at the offset. A packed one has to be
    // unpacked whole first, even for a small read.
    if (!member->packed) return disc_image_read(*member, offset, buffer, count) ? int64_t(count) : -1;
    Bytes bytes = member_bytes(handle, member);
    // Unpacked data shorter than the member's stated size fails the read instead of giving a part
    // of it.
    if (!bytes || bytes->size() < offset + count) return -1;
    if (count) std::memcpy(buffer, bytes->data() + offset, count);
    return int64_t(count);
}

uint64_t game_file_size(int handle) {
    os_file file = os_no_file;
    const DiscImageFile* member = nullptr;
    // All bits set marks a failure, since 0 is a valid size for an empty file.
    if (!slot_copy(handle, &file, &member)) return ~0ull;
    if (member) return member->size;
    uint64_t size = 0;
    return os_size(file, &size) ? size : ~0ull;
}

// Answers without opening anything or using a slot. A folder of that name does not count as a
// file.
bool game_file_exists(const char* path) {
    if (!path) return false;
    if (game_path_is_absolute(path)) return os_kind_of(path_to_wide(path)) == os_kind::file;
    if (game_name_has_device(game_path_normalise(path))) return false;
    const ModFile* mod = nullptr;
    switch (mods_lookup(path, &mod)) {
    case ModAnswer::hidden: return false;
    case ModAnswer::mods_file: return os_kind_of(mod->full_path) == os_kind::file;
    case ModAnswer::not_a_mods: break;
    }
    if (os_kind_of(windows_wide(path)) == os_kind::file) return true;
    return disc_member_for_path(game_path_normalise(path)) != nullptr;
}

int game_file_create(const char* path) {
    if (!path) return -1;
    std::string normalised = game_path_normalise(path);
    // Files are written only in the data folder and beside it, whatever the name says.
    if (!game_path_contained(path)) {
        log_printf("file: %s could not be written (it leads outside the game's folders)", path);
        return -1;
    }
    uint32_t error = 0;
    // Neither mods nor the disc image are asked: a new file goes to the path's own place among the
    // game's folders.
    os_file file = os_create(windows_wide(path), &error);
    if (game_file_log_on()) {
        log_printf(file == os_no_file ? "file: %s could not be written" : "file: %s written", normalised.c_str());
    }
    return file == os_no_file ? -1 : new_slot(file, nullptr);
}

int64_t game_file_write_at(int handle, uint64_t offset, const void* buffer, uint32_t count) {
    os_file file = os_no_file;
    const DiscImageFile* member = nullptr;
    // Disc members are read-only, so a write to one fails before any system call.
    if (!slot_copy(handle, &file, &member) || member) return -1;
    return os_write_at(file, offset, buffer, count);
}

void game_file_close(int handle) {
    if (handle < 0 || handle >= game_file_handles) return;
    Bytes released;
    std::unique_lock lock(g_table_mutex);
    Slot& s = g_slots[handle];
    if (!s.in_use) return;
    // The file is closed while the slot is still marked in use and the lock held, so no other
    // thread can take the slot in between. For a disc member this is os_no_file, which os_close
    // ignores.
    os_close(s.file);
    released = std::move(s.member_bytes);
    s = Slot{};
    lock.unlock();
    released.reset();  // a large unpacked member is freed outside the table's lock
}

int game_file_host_path(const char* path, char* buffer, int capacity) {
    if (!path) return -1;
    std::string out;
    const ModFile* mod = nullptr;
    if (game_path_is_absolute(path)) {
        out = path;
    } else {
        bool whole = false;
        // A mod's path with characters outside the ANSI code page cannot be given in this form.
        // whole then stays false, as it does when no mod has the file, and the ordinary Windows
        // path is used instead.
        if (mods_lookup(path, &mod) == ModAnswer::mods_file) out = os_wide_to_ansi(mod->full_path, &whole);
        if (!whole) out = game_path_to_windows(path);
    }
    // The capacity includes the terminator: a path of 3 characters needs 4. When it does not fit,
    // the buffer is left untouched.
    if (!buffer || capacity < 0 || size_t(capacity) < out.size() + 1) return -1;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return 0;
}

int game_file_host_path_wide(const char* path, wchar_t* buffer, int capacity) {
    if (!path) return -1;
    std::wstring out;
    const ModFile* mod = nullptr;
    if (game_path_is_absolute(path)) {
        out = path_to_wide(path);
    } else if (mods_lookup(path, &mod) == ModAnswer::mods_file) {
        out = mod->full_path;
    } else {
        out = windows_wide(path);
    }
    if (!buffer || capacity < 0 || size_t(capacity) < out.size() + 1) return -1;
    // The capacity is counted in characters but memcpy takes bytes, hence the multiplication.
    std::memcpy(buffer, out.c_str(), (out.size() + 1) * sizeof(wchar_t));
    return 0;
}

// Reports mods first, then the folder, then the disc image. The keys in reported keep a name given
// by an earlier source from being given again by a later one.
void game_file_list_folder(const char* path, game_file_list_fn callback, void* context) {
    if (!path || !callback) return;
    mods_load();
    std::unordered_set<std::string> reported;
    std::string normalised = game_path_normalise(path);
    bool data = normalised.size() >= 5 && game_path_key(normalised.substr(0, 5)) == "data\\";
    std::string prefix;
    if (data) {
        prefix = game_path_key(normalised.substr(5));
        while (!prefix.empty() && prefix.back() == '\\') prefix.pop_back();
        // The ending backslash keeps a folder from matching a longer name: `chr\` matches
        // `chr\a.bin` but not `chr2\a.bin`.
        if (!prefix.empty()) prefix += '\\';  // the top of the data folder has no prefix at all
        for (const auto& [key, file] : mods_files()) {
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
            // A further backslash means that the file lies in a subfolder: with prefix `chr\`,
            // `chr\a.bin` is listed and `chr\sub\b.bin` is not.
            if (key.find('\\', prefix.size()) != std::string::npos) continue;
            reported.insert(key.substr(prefix.size()));
            // The name is passed in the mod's own spelling. Cutting it at the prefix's length
            // relies on the key and the relative path having the same length up to there.
            callback(file.relative_path.c_str() + prefix.size(), context);
        }
    }

    std::wstring folder = windows_wide(path);
    while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    uint32_t error = 0;
    std::vector<std::string> names;
    // Names are gathered first and reported after the listing has ended, so the callback never
    // runs while the folder is being walked. A folder that cannot be listed gives no names, and
    // the disc image is still searched.
    os_list(folder + L"\\*", [&](const os_entry& e) {
        if (e.folder || e.hidden_or_system) return;
        bool whole = false;
        names.push_back(os_wide_to_ansi(e.name, &whole));
    }, &error);
    for (const std::string& name : names) {
        if (reported.insert(game_path_key(name)).second) callback(name.c_str(), context);
    }

    if (data && disc_image_in_use()) {
        for (const DiscImageFile& file : disc_image_files()) {
            // The length test drops the entry equal to the prefix itself, so the rest of the name
            // is never empty.
            if (file.name.size() <= prefix.size() || game_path_key(file.name.substr(0, prefix.size())) != prefix) continue;
            if (file.name.find('\\', prefix.size()) != std::string::npos) continue;
            std::string rest = file.name.substr(prefix.size());
            // A name from the disc never leads the caller out of the folder.
            if (!game_name_contained(rest) || rest == ".") continue;
            if (!reported.count(game_path_key(rest))) callback(rest.c_str(), context);
        }
    }
}
