/*
 * Presents two folders on the host as two memory cards, with open files, listings, free space and
 * card changes reported the way a card would report them. Shared state sits in one card_state
 * behind a mutex that the public operations take, while the helpers in the unnamed namespace
 * expect it to be held already. An operation that names a card first goes through card_state_of,
 * then turns the card name into a checked host path; one that works on an open file looks up its
 * handle instead. A new folder for a slot waits until that slot has no open file, and the game
 * then learns of it through memcard_check.
 */
#include "console/memcard/memcard_card.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <mutex>

#include "base/log/log.h"
#include "console/memcard/memcard_folder.h"
#include "console/memcard/save_folders.h"
#include "files/settings/paths.h"

namespace {

// Handles are indexes into the handle table, so valid ones run from 0 to 15.
constexpr int k_handles = 16;
// How long memcard_busy goes on reporting activity after the last change to a card.
constexpr int64_t k_busy_ms = 2000;
constexpr int64_t k_list_cache_ms = 1000;
// A file created with truncation is written here first and put in place by its close. Card
// names cannot end in it, and listings never show it.
const char k_temp_suffix[] = ".kz8pc-new";

// One card slot. The path is the root, the folder name and a closing backslash, and an empty path
// means no card. While change_pending is set, pending_folder holds the name to come and folder the
// one still in use. The flag changed holds operations back after a swap until memcard_check clears
// it; seen makes the first check of a card report a change. The listing and cursor carry a
// directory read from one memcard_get_dir call to the next.
struct card_slot {
    std::string folder, path;
    bool change_pending = false;
    std::string pending_folder;
    bool changed = false;
    bool seen = false;
    std::vector<memcard_dir_entry> listing;
    size_t cursor = 0;
};

// One open file. A default-made value is a free entry, which is how close and reset release it.
// The FILE pointer is owned by the entry and closed just once, before the entry is overwritten.
struct card_handle {
    bool in_use = false;
    bool writable = false;
    bool failed = false;  // a write went wrong: the close keeps the card's old file
    std::FILE* file = nullptr;
    int port = 0;
    std::string temp_path, final_path;  // set for a file written under the temporary name
};

struct card_state {
    std::mutex lock;
    std::string root, ini;
    card_slot slots[2];
    card_handle handles[k_handles];
    // Time of the last change by g_now; 0 stands for no change yet, and memcard_busy tests for it.
    int64_t last_write = 0;
    std::vector<std::string> list_cache;
    // Negative while the list has not been read, which forces a scan whatever the clock says.
    int64_t list_time = -1;
};

// Built on first use, so it does not depend on the order in which static objects of other sources
// are set up.
card_state& state() {
    static card_state s;
    return s;
}

// The steady clock does not jump when the system time is set, so the busy and cache periods keep
// their length.
int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
int64_t (*g_now)() = steady_ms;
bool (*g_flush)(std::FILE*) = memcard_flush_file;

// Card paths use backslashes; the host's system wants slashes.
std::string os_path(std::string path) {
#ifndef _WIN32
    std::replace(path.begin(), path.end(), '\\', '/');
#endif
    return path;
}

std::string without_separator(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

bool is_dir(const std::string& path) { return memcard_path_kind(os_path(without_separator(path))) == 2; }
bool exists(const std::string& path) { return memcard_path_kind(os_path(without_separator(path))) != 0; }

// Folds only the letters A to Z, by adding 32 ('A' 65 becomes 'a' 97); other bytes have to match
// exactly.
bool card_same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? char(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

bool ends_with(const std::string& text, const char* tail) {
    size_t n = std::char_traits<char>::length(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

void touch() { state().last_write = g_now(); }

// The mutex must be held by the caller. Operations use this form because memcard_free_clusters
// takes the mutex itself, and a std::mutex cannot be taken twice by one thread.
int64_t free_clusters_locked(int port) {
    const card_slot& slot = state().slots[port];
    if (slot.path.empty() || !is_dir(slot.path)) return 0;
    return memcard_free_from_used(memcard_used_clusters(os_path(slot.path)));
}

bool port_has_open_file(int port) {
    for (const card_handle& h : state().handles) {
        if (h.in_use && h.port == port) return true;
    }
    return false;
}

// Puts a waiting folder change into effect, unless a file is still open on the port: open handles
// count free space through their port, so a swap under them would measure the wrong card. Runs at
// the start of operations that name a card, after a close and when a change is asked for. The old
// listing is dropped because it belongs to the previous folder.
void apply_pending(int port) {
    card_slot& slot = state().slots[port];
    if (!slot.change_pending || port_has_open_file(port)) return;
    slot.change_pending = false;
    slot.folder = slot.pending_folder;
    slot.path = slot.folder.empty() ? std::string() : state().root + slot.folder + "\\";
    slot.changed = true;
    slot.seen = false;
    slot.listing.clear();
    slot.cursor = 0;
    log_printf("memcard: slot %d: %s\n", port + 1, slot.folder.empty() ? "no card" : slot.folder.c_str());
}

// The folder is looked up on the host at each call, so a card whose folder is removed while the
// game runs turns into no card.
bool card_present(int port) {
    const card_slot& slot = state().slots[port];
    return !slot.path.empty() && is_dir(slot.path);
}

// The first step of every operation that names a card: 0 to go on, else the card's error.
int card_state_of(int port, int slot) {
    if ((port != 0 && port != 1) || slot != 0) return k_memcard_no_card;
    apply_pending(port);
    if (!card_present(port)) return k_memcard_no_card;
    // The flag is left set here: operations keep getting k_memcard_changed until the game calls
    // memcard_check.
    return state().slots[port].changed ? k_memcard_changed : 0;
}

// The host path of a card name; false for a name that could leave the card.
bool card_path(int port, const char* name, std::string* out) {
    std::string_view card_name = name ? name : "";
    // The game can neither make nor reach a half-written file by its temporary name.
    if (ends_with(std::string(card_name), k_temp_suffix)) return false;
    return memcard_card_path(state().slots[port].path, card_name, out);
}

// The pointer leads into the shared table, so it may be used only while the caller holds the
// mutex.
card_handle* handle_of(int handle) {
    if (handle < 0 || handle >= k_handles || !state().handles[handle].in_use) return nullptr;
    return &state().handles[handle];
}

int64_t file_size(std::FILE* file) {
    // Bytes still in the stream's buffer are not part of the size fstat reports, so they are
    // pushed out first.
    std::fflush(file);
    struct stat info;
    return fstat(fileno(file), &info) == 0 ? int64_t(info.st_size) : -1;
}

bool seek_to(std::FILE* file, int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin) == 0;
#else
    return fseeko(file, off_t(offset), origin) == 0;
#endif
}
int64_t position_of(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return int64_t(ftello(file));
#endif
}

void fill_entry(memcard_dir_entry* e, const std::string& host_path, const std::string& name, bool folder) {
    *e = memcard_dir_entry{};
    struct stat info;
    int64_t created = 0, modified = 0;
    // When stat fails, both times stay 0 and the size stays 0, but the entry is still filled and
    // listed.
    if (stat(os_path(without_separator(host_path)).c_str(), &info) == 0) {
        created = int64_t(info.st_ctime);
        modified = int64_t(info.st_mtime);
        if (!folder) e->size = uint32_t(uint64_t(info.st_size));
    }
    e->created = memcard_time_from_utc(created);
    e->modified = memcard_time_from_utc(modified);
    e->attributes = folder ? k_memcard_attr_dir : k_memcard_attr_file;
    if (folder) {
        std::vector<memcard_os_entry> inside;
        memcard_list_folder(os_path(host_path + "\\"), &inside);
        // A folder's size is its number of entries, with 2 added for "." and "..": three files
        // inside give 5.
        e->size = uint32_t(2 + inside.size());
    }
    memcard_entry_set_name(e, name);
}

int dir_entry_count(const std::string& path) {
    std::vector<memcard_os_entry> inside;
    // A folder that cannot be listed counts as empty; memcard_delete then leaves the outcome to
    // the removal itself.
    if (!memcard_list_folder(os_path(path + "\\"), &inside)) return 2;
    return int(2 + inside.size());
}

}  // namespace

void memcard_set_clock_for_test(int64_t (*now_ms)()) { g_now = now_ms ? now_ms : steady_ms; }
void memcard_set_flush_for_test(bool (*flush)(std::FILE* file)) { g_flush = flush ? flush : memcard_flush_file; }

void memcard_reset_for_test() {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    for (card_handle& h : s.handles) {
        // Files are closed before their temporary names are removed, since Windows does not delete
        // a file that is open this way.
        if (h.file) std::fclose(h.file);
        if (!h.temp_path.empty()) std::remove(os_path(h.temp_path).c_str());
        h = card_handle{};
    }
    for (card_slot& slot : s.slots) slot = card_slot{};
    s.root.clear();
    s.ini.clear();
    s.last_write = 0;
    s.list_cache.clear();
    s.list_time = -1;
}

void memcard_init_with(const std::string& saves_root, const std::string& engine_ini) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    s.root = saves_root;
    s.ini = engine_ini;
    log_printf("memcard: save folders %s (%s [Saves])\n", s.root.c_str(), s.ini.c_str());
    for (int i = 0; i < 2; ++i) {
        std::string name = save_slot_read(s.ini.c_str(), i);
        // The file is the user's to edit: a name that is not one save folder's (a path out of
        // the saves root, a device) would put the card, and a format's deletions, elsewhere.
        if (!name.empty() && !save_folder_name_check(name).empty()) {
            const char* fallback = i == 0 ? "default1" : "default2";
            log_printf("memcard: slot %d: \"%s\" is not a save folder's name: %s taken\n", i + 1, name.c_str(), fallback);
            name = fallback;
        }
        // Slot 1 is handled first, so its folder is already settled here. The comparison ignores
        // case because two spellings can name one folder on a host whose file system does.
        if (i == 1 && !name.empty() && card_same_ignoring_case(name, s.slots[0].folder)) {
            log_printf("memcard: slot 2: %s is slot 1's folder: no card\n", name.c_str());
            name.clear();
        }
        card_slot& slot = s.slots[i];
        slot.folder = name;
        slot.path = name.empty() ? std::string() : s.root + name + "\\";
        if (name.empty()) log_printf("memcard: slot %d: no card\n", i + 1);
        else log_printf("memcard: slot %d: %s%s\n", i + 1, name.c_str(), is_dir(slot.path) ? "" : " (not there: no card)");
    }
}

void memcard_init() { memcard_init_with(paths_save_folders(), paths_engine_ini()); }

int memcard_port_valid(int port) { return port == 0 || port == 1 ? 1 : 0; }

// Reports the card's type, free clusters and format state, and is the one place that clears the
// changed flag. After a swap the first check returns k_memcard_changed and the next one 0. The
// first check after start-up does the same, as seen starts out false.
int memcard_check(int port, int slot, int* type, int* free_clusters, int* formatted) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    // The caller may pass null for a value it does not want.
    auto put = [&](int t, int f, int fm) {
        if (type) *type = t;
        if (free_clusters) *free_clusters = f;
        if (formatted) *formatted = fm;
    };
    if ((port != 0 && port != 1) || slot != 0) {
        put(0, 0, 0);
        return k_memcard_no_card;
    }
    apply_pending(port);
    card_slot& card = s.slots[port];
    card.changed = false;
    if (!card_present(port)) {
        put(0, 0, 0);
        // A card that goes away and comes back is reported as changed again.
        card.seen = false;
        return k_memcard_no_card;
    }
    put(2, int(free_clusters_locked(port)), 1);
    if (!card.seen) {
        card.seen = true;
        return k_memcard_changed;
    }
    return 0;
}

int memcard_get_info(int port, int slot, const char*) {
    std::lock_guard guard(state().lock);
    int r = card_state_of(port, slot);
    return r < 0 ? r : 32;
}

// Opens a file, or makes a folder when the mkdir bit is set, and returns a handle from 0 to 15 or
// an error. The low two bits of the mode give the access: 2 and 3 allow writing, 1 only reading.
// The table entry is filled last, so a failed open leaves its handle free.
int memcard_open(int port, int slot, const char* name, int mode) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    std::string path;
    if (!card_path(port, name, &path)) return k_memcard_no_entry;
    if (mode & k_memcard_mkdir) {
        if (exists(path)) return k_memcard_no_entry;
        touch();
        return memcard_make_folder(os_path(path)) ? 0 : k_memcard_no_entry;
    }
    int index = -1;
    // Stops at the first free entry: with 0 and 1 in use, index stays -1 for both and becomes 2 on
    // the third pass.
    for (int i = 0; i < k_handles && index < 0; ++i) index = s.handles[i].in_use ? -1 : i;
    if (index < 0) return k_memcard_no_handle;
    if (is_dir(path)) return k_memcard_no_entry;
    const int access = mode & 3;
    const bool create = (mode & k_memcard_create) != 0, truncate = (mode & k_memcard_truncate) != 0;
    const bool present = exists(path);
    if (create) {
        size_t cut = path.find_last_of('\\');
        // The folder that is to hold the file must exist already; creating a file does not create
        // folders on the way. The cut keeps the backslash, so a file in the card's root is tested
        // against the root itself.
        if (cut == std::string::npos || !is_dir(path.substr(0, cut + 1))) return k_memcard_no_entry;
    }
    if (!present && !create) return k_memcard_no_entry;
    card_handle h;
    h.port = port;
    h.writable = access == 2 || access == 3;
    if (truncate && h.writable) {
        // A new file in full: written beside the old one, put in its place by the close.
        h.temp_path = path + k_temp_suffix;
        h.final_path = path;
        // The old file is not touched here. Mode "w+b" lets an access of 3 read back what it has
        // written.
        h.file = std::fopen(os_path(h.temp_path).c_str(), access == 3 ? "w+b" : "wb");
    } else if (truncate || (create && !present)) {
        // Neither "rb" nor "r+b" creates a file, so an empty one is made first and then opened
        // again with the wanted access.
        std::FILE* made = std::fopen(os_path(path).c_str(), "wb");
        if (made) std::fclose(made);
        h.file = made ? std::fopen(os_path(path).c_str(), access == 1 ? "rb" : "r+b") : nullptr;
    } else {
        h.file = std::fopen(os_path(path).c_str(), access == 1 || access == 0 ? "rb" : "r+b");
    }
    if (!h.file) {
        if (!h.temp_path.empty()) std::remove(os_path(h.temp_path).c_str());
        return k_memcard_no_entry;
    }
    h.in_use = true;
    if (h.writable) touch();
    s.handles[index] = h;
    return index;
}

int memcard_mkdir(int port, int slot, const char* name) { return memcard_open(port, slot, name, k_memcard_mkdir); }

// Ends a file in a fixed order: flush to the disk, close the stream, put the temporary file in
// place, free the entry, then apply folder changes that were waiting. Closing before the
// replacement matters because fclose can still write buffered bytes and can still fail, and a
// failure there keeps the old file.
int memcard_close(int handle) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    card_handle* h = handle_of(handle);
    if (!h) return k_memcard_failed;
    // A file written beside the old one reaches the disk before it takes the old one's place: a
    // stop in between then leaves the old file or the whole new one, never an empty one.
    bool flushed = h->temp_path.empty() || h->failed || g_flush(h->file);
    if (!flushed) {
        log_printf("memcard: card %d: a written file could not be flushed to the disk\n", h->port + 1);
        h->failed = true;
    }
    bool ok = std::fclose(h->file) == 0;
    if (!h->temp_path.empty()) {
        if (ok && !h->failed) {
            ok = memcard_replace_file(os_path(h->temp_path), os_path(h->final_path));
        } else {
            log_printf("memcard: card %d: a file was not written whole: the card keeps its old file\n", h->port + 1);
        }
        // Whatever was not put in place is removed, so no temporary file is left in the card's
        // folder.
        if (!ok || h->failed) std::remove(os_path(h->temp_path).c_str());
    }
    // Starts the busy period again, as the replacement above has just changed the card.
    if (h->writable) touch();
    *h = card_handle{};
    // Must follow the clearing of the entry: port_has_open_file would otherwise still find this
    // file and hold the change back.
    apply_pending(0);
    apply_pending(1);
    return ok && flushed ? 0 : k_memcard_failed;
}

int memcard_read(int handle, void* buffer, int count) {
    std::lock_guard guard(state().lock);
    card_handle* h = handle_of(handle);
    if (!h || count < 0 || (count > 0 && !buffer)) return k_memcard_failed;
    size_t got = std::fread(buffer, 1, size_t(count), h->file);
    // Fewer bytes than asked for are normal at the end of the file and returned as the count; only
    // a stream error is a failure.
    if (got < size_t(count) && std::ferror(h->file)) return k_memcard_failed;
    return int(got);
}

// Checks the room on the card before writing, then writes and flushes at once. A result below
// count means a short write. On a full card nothing of the request is written.
int memcard_write(int handle, const void* data, int count) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    card_handle* h = handle_of(handle);
    if (!h || !h->writable || count < 0 || (count > 0 && !data)) return k_memcard_failed;
    int64_t position = position_of(h->file), size = file_size(h->file);
    if (position < 0 || size < 0) return k_memcard_failed;
    int64_t needed = memcard_write_needs(uint64_t(position), uint64_t(count), uint64_t(size));
    // The card's used space is counted only when the write needs more clusters.
    if (needed > 0) {
        int64_t free = free_clusters_locked(h->port);
        // The old file of a file written beside it goes when the new one takes its place.
        if (!h->final_path.empty()) {
            struct stat info;
            // With 10 clusters free and an old file of 30, a write that needs 25 passes, because
            // 40 are counted as free.
            if (stat(os_path(h->final_path).c_str(), &info) == 0) free += memcard_file_clusters(uint64_t(info.st_size));
        }
        if (free < needed) {
            log_printf("memcard: card %d full: a write of %d bytes needs %d more 1 KB clusters, %d free\n", h->port + 1,
                       count, int(needed), int(free));
            // A file written beside the old one is not whole now: its close keeps the old file
            // (or, for a new one, makes none) instead of putting a cut file in its place.
            if (!h->temp_path.empty()) h->failed = true;
            return k_memcard_full;
        }
    }
    touch();
    size_t written = std::fwrite(data, 1, size_t(count), h->file);
    // Flushing after each write brings disk errors to the call that caused them. A count of 0 also
    // writes 0 bytes, so the second test leaves it out.
    if (std::fflush(h->file) != 0 || (written == 0 && count > 0)) {
        log_printf("memcard: card %d: write of %d bytes failed (error %lu)\n", h->port + 1, count,
                   static_cast<unsigned long>(errno));
        h->failed = true;
        return k_memcard_failed;
    }
    if (written != size_t(count)) {
        log_printf("memcard: card %d: short write, %d of %d bytes\n", h->port + 1, int(written), count);
        h->failed = true;
    }
    return int(written);
}

// Origin 1 counts from the current position, 2 from the end, and other values from the start.
// Returns the new position, which has to fit in an int.
int memcard_seek(int handle, int offset, int origin) {
    std::lock_guard guard(state().lock);
    card_handle* h = handle_of(handle);
    if (!h) return k_memcard_failed;
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    if (!seek_to(h->file, offset, whence)) return k_memcard_failed;
    int64_t at = position_of(h->file);
    return at < 0 || at > INT32_MAX ? k_memcard_failed : int(at);
}

// Mode 0 reads the folder and keeps the matching entries in the slot; another mode goes on from
// the cursor. With 30 matches and a max of 18, the first call returns 18, the next 12 and the one
// after 0. The kept list is a snapshot, so files made in between do not show up. A slot holds one
// such list, and a new mode 0 call replaces it.
int memcard_get_dir(int port, int slot, const char* name, int mode, int max, memcard_dir_entry* table) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    card_slot& card = s.slots[port];
    if (mode == 0) {
        card.listing.clear();
        card.cursor = 0;
        std::string pattern = name && name[0] ? name : "*";
        size_t lead = pattern.find_first_not_of("/\\");
        pattern = lead == std::string::npos ? std::string() : pattern.substr(lead);
        size_t cut = pattern.find_last_of("/\\");
        std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut);
        std::string files = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
        std::string folder;
        if (!memcard_card_path(card.path, dir, &folder)) return k_memcard_no_entry;
        // A missing folder inside a card that is there is no entry; if the card's own folder has
        // gone, the card reads as unformatted.
        if (!is_dir(folder)) return is_dir(card.path) ? k_memcard_no_entry : k_memcard_unformatted;
        // The two dot entries are made up for a subfolder listed in full; the card's root and
        // narrower patterns get none.
        if (!dir.empty() && files == "*") {
            for (const char* dots : {".", ".."}) {
                memcard_dir_entry e{};
                e.created = e.modified = memcard_time_from_utc(int64_t(std::time(nullptr)));
                e.attributes = k_memcard_attr_dir;
                memcard_entry_set_name(&e, dots);
                card.listing.push_back(e);
            }
        }
        std::string base = without_separator(folder);
        if (!dir.empty()) base += "\\";
        std::vector<memcard_os_entry> entries;
        memcard_list_folder(os_path(dir.empty() ? card.path : base), &entries);
        for (const memcard_os_entry& entry : entries) {
            if (ends_with(entry.name, k_temp_suffix) || !memcard_pattern_match(files, entry.name)) continue;
            memcard_dir_entry e;
            std::string host = (dir.empty() ? card.path : base) + entry.name;
            // A link to a folder is entered as a file, so its contents are not listed or counted.
            fill_entry(&e, host, entry.name, entry.folder && !entry.link);
            card.listing.push_back(e);
        }
    }
    int copied = 0;
    while (copied < max && card.cursor < card.listing.size()) table[copied++] = card.listing[card.cursor++];
    return copied;
}

int memcard_delete(int port, int slot, const char* name) {
    std::lock_guard guard(state().lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    std::string path;
    // A name that resolves to the card's own folder is refused, otherwise deleting an empty card
    // would remove the card itself.
    if (!card_path(port, name, &path) || without_separator(path) == without_separator(state().slots[port].path))
        return k_memcard_no_entry;
    if (!exists(path)) return k_memcard_no_entry;
    if (is_dir(path)) {
        // The count includes the 2 for the dot entries, so 3 means at least one real entry is
        // inside.
        if (dir_entry_count(path) >= 3) return k_memcard_not_empty;
        touch();
        return memcard_remove_folder(os_path(path)) ? 0 : k_memcard_failed;
    }
    touch();
    return memcard_remove_file(os_path(path)) ? 0 : k_memcard_failed;
}

int memcard_rename(int port, int slot, const char* name, const char* new_name) {
    std::lock_guard guard(state().lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    std::string path;
    if (!card_path(port, name, &path) || !exists(path) || !new_name || !memcard_entry_name_ok(new_name) ||
        ends_with(new_name, k_temp_suffix))
        return k_memcard_no_entry;
    // The new name replaces only the last part, so an entry stays in its folder: "A\B" renamed to
    // "C" becomes "A\C".
    std::string target = path.substr(0, path.find_last_of('\\') + 1) + new_name;
    if (!memcard_path_under(state().slots[port].path, target) || exists(target)) return k_memcard_no_entry;
    touch();
    return memcard_move(os_path(path), os_path(target)) ? 0 : k_memcard_failed;
}

// Flag 1 sets the creation time, 2 the modification time and 0x10 the name. The times are set
// first, while the entry can still be found under its old path.
int memcard_set_file_info(int port, int slot, const char* name, const memcard_dir_entry* info, int flags) {
    std::lock_guard guard(state().lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    std::string path;
    if (!info || !card_path(port, name, &path) || !exists(path)) return k_memcard_no_entry;
    touch();
    if (flags & 3) {
        // A calendar value the system rejects leaves that time as it was.
        int64_t created = 0, modified = 0;
        bool set_created = (flags & 1) && memcard_time_to_utc(info->created, &created);
        bool set_modified = (flags & 2) && memcard_time_to_utc(info->modified, &modified);
        if (set_created || set_modified) {
            memcard_set_times(os_path(without_separator(path)), set_created ? &created : nullptr,
                              set_modified ? &modified : nullptr);
        }
    }
    if ((flags & 0x10) && info->name[0]) {
        // The name field may be filled to its last byte with no terminator, so the length is
        // bounded by the field's size.
        std::string new_name(info->name, strnlen(info->name, sizeof info->name));
        if (!memcard_entry_name_ok(new_name) || ends_with(new_name, k_temp_suffix)) return k_memcard_no_entry;
        std::string target = without_separator(path);
        target = target.substr(0, target.find_last_of('\\') + 1) + new_name;
        if (!memcard_path_under(state().slots[port].path, target)) return k_memcard_no_entry;
        // Keeping the present name is a success; without this test the entry would collide with
        // itself in the check below.
        if (target != without_separator(path)) {
            if (exists(target) || !memcard_move(os_path(without_separator(path)), os_path(target)))
                return k_memcard_no_entry;
        }
    }
    return 0;
}

// Formatting means clearing out the card's folder; the slot keeps the same folder and path, so no
// card change is reported.
int memcard_format(int port, int slot) {
    std::lock_guard guard(state().lock);
    int r = card_state_of(port, slot);
    if (r < 0) return r;
    touch();
    const std::string& folder = state().slots[port].path;
    if (!is_dir(folder)) memcard_make_folder(os_path(without_separator(folder)));
    memcard_empty_folder(os_path(folder));
    log_printf("memcard: card %d formatted\n", port + 1);
    return 0;
}


int64_t memcard_free_clusters(int port) {
    std::lock_guard guard(state().lock);
    return port == 0 || port == 1 ? free_clusters_locked(port) : 0;
}

// True while a file is open for writing and for 2000 ms after the last change: a write at 5000
// still counts at 6999 but not at 7000.
bool memcard_busy() {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    for (const card_handle& h : s.handles) {
        if (h.in_use && h.writable) return true;
    }
    return s.last_write != 0 && g_now() - s.last_write < k_busy_ms;
}

// Gives the folder the slot is set to have, so a change that still waits for an open file already
// shows here.
std::string memcard_slot_folder(int slot) {
    std::lock_guard guard(state().lock);
    if (slot != 0 && slot != 1) return {};
    const card_slot& card = state().slots[slot];
    return card.change_pending ? card.pending_folder : card.folder;
}

bool memcard_slot_folder_exists(int slot) {
    // Called before the mutex is taken, because memcard_slot_folder takes it too.
    std::string folder = memcard_slot_folder(slot);
    std::lock_guard guard(state().lock);
    return !folder.empty() && is_dir(state().root + folder);
}

bool memcard_slot_change_pending(int slot) {
    std::lock_guard guard(state().lock);
    return (slot == 0 || slot == 1) && state().slots[slot].change_pending;
}

// Chooses the folder of a slot, with an empty name for no card. Returns false for a bad slot, a
// bad name or the folder the other slot is set to, and true when the choice is accepted, even if
// it has to wait.
bool memcard_set_slot_folder(int slot, const std::string& name) {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    if (slot != 0 && slot != 1) return false;
    if (!name.empty() && !save_folder_name_check(name).empty()) {
        log_printf("memcard: slot %d: \"%s\" is not a save folder's name: refused\n", slot + 1, name.c_str());
        return false;
    }
    // Names still waiting count as chosen: with slot 1 on "a" and "b" pending there, slot 2 is
    // refused "b".
    auto wanted = [&](int i) { return s.slots[i].change_pending ? s.slots[i].pending_folder : s.slots[i].folder; };
    if (!name.empty() && card_same_ignoring_case(name, wanted(1 - slot))) return false;
    if (name == wanted(slot)) return true;
    card_slot& card = s.slots[slot];
    card.change_pending = true;
    card.pending_folder = name;
    // Saved at once, so the choice holds for the next start even if the open file is not closed
    // before then.
    save_slot_write(s.ini.c_str(), slot, name);
    apply_pending(slot);
    if (card.change_pending)
        log_printf("memcard: slot %d: %s once the card's open file is closed\n", slot + 1,
                   name.empty() ? "no card" : name.c_str());
    return true;
}

// Scans the saves root at most once per 1000 ms and answers from the kept list in between, so a
// caller may ask often. A folder made meanwhile appears after that time. The result is a copy made
// under the mutex.
std::vector<std::string> save_folders_list() {
    card_state& s = state();
    std::lock_guard guard(s.lock);
    int64_t now = g_now();
    if (s.list_time < 0 || now - s.list_time >= k_list_cache_ms) {
        s.list_cache.clear();
        for (const std::string& name : save_folders_scan(os_path(s.root))) {
            // Uses the same check as memcard_set_slot_folder, so a name offered here is not
            // refused there as malformed.
            if (save_folder_name_check(name).empty()) s.list_cache.push_back(name);
        }
        s.list_time = now;
    }
    return s.list_cache;
}
