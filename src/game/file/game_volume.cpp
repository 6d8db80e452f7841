/*
 * Resolves game paths against the host folder "host:data/" and walks a table of that folder held
 * in memory. A lookup joins the host path, refuses one that leads outside, takes the plain file's
 * status, then lets a ".gz" beside it correct the sizes. The size functions go through the waiting
 * lookup, so they block until the file exists. Table walks depend on fso_open having filled the
 * volume's holder; file lookups ask the host each time and work without it.
 */
#include "game/file/game_volume.h"

#include <cstring>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "base/stdlib/path_join.h"
#include "console/storage/host_files.h"
#include "files/game/data_index.h"
#include "files/game/file_wait.h"
#include "files/game/game_path.h"
#include "kernel/game_heap.h"

namespace {

// Head of a doubly linked list, newest volume first. Its null is set before constructors run, so a
// global volume can link itself in.
GameVolume* g_volumes = nullptr;

// Copied rather than cast, so the offset needs no alignment; offset + 4 must lie within the table.
uint32_t word(const uint8_t* table, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, table + offset, 4);
    return value;
}

// Taken from the game heap because gameVolumeClose gives the table back with gameHeapFree.
void* table_block(uint32_t bytes) { return gameHeapMemalign(64, bytes); }

// The component [name, name + length) against a zero-ended entry name, as unsigned bytes; a
// proper prefix is the smaller.
int compare(const char* component, size_t length, const char* name) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t a = uint8_t(component[i]), b = uint8_t(name[i]);
        // The entry name ended first: "ab" against "a" gives 1, while "a" against "ab" reaches the
        // last line and gives -1.
        if (b == 0) return 1;
        if (a != b) return a < b ? -1 : 1;
    }
    return name[length] == 0 ? 0 : -1;
}

// The entry's node offset, or 0 when the folder holds no such name.
uint32_t search(const uint8_t* table, uint32_t folder, const char* component, size_t length) {
    // A folder node holds its count at +4, its parent at +8 and its entries from +12. The count is
    // one more than the entries: a stored 4 means three names.
    int32_t count = int32_t(word(table, folder + 4)) - 1;
    if (count <= 0) return 0;
    const char* names = reinterpret_cast<const char*>(table);  // name offsets count from the table's start
    auto entry = [&](int32_t i) { return word(table, folder + 12 + 4 * uint32_t(i)); };
    // An entry is the offset of a node, whose first word has the kind in the top byte and the name
    // offset in the low 24 bits.
    auto name = [&](int32_t i) { return names + (word(table, entry(i)) & 0xFFFFFF); };
    int32_t lo = 0, hi = count - 1;
    // Halving needs the entries sorted in compare's order. It stops at eight or fewer, which are
    // then scanned: with 20 entries, 0..19 may become 9..19, then 9..14. Above that width mid lies
    // strictly between lo and hi, so the range always shrinks.
    while (hi - lo > 7) {
        int32_t mid = (lo + hi) / 2;
        int c = compare(component, length, name(mid));
        if (c == 0) return entry(mid);
        if (c < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    for (int32_t i = lo; i <= hi; ++i) {
        if (compare(component, length, name(i)) == 0) return entry(i);
    }
    return 0;
}

// The last four bytes of a packed file: its unpacked size modulo 2^32.
bool read_isize(const char* gz_path, uint32_t stored, uint32_t* isize) {
    // A gzip member has at least a 10-byte header and an 8-byte trailer, so 17 bytes cannot hold
    // one.
    if (stored <= 17) return false;
    int slot = host_file_open(gz_path, 0);
    if (slot < 0) return false;
    uint8_t bytes[4];
    bool ok = host_file_seek(slot, -4, 2) >= 0 && host_file_read(slot, bytes, 4) == 4;
    host_file_close(slot);
    // The trailer is little-endian: bytes 00 10 00 00 give 4096.
    if (ok) *isize = bytes[0] | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    return ok;
}

// Names can come from data (a folder walk, a file's own table): they never lead outside.
bool allowed(const char* host_path) {
    if (game_path_contained(host_path)) return true;
    // Logged once for a path, since a caller may repeat the same lookup many times.
    if (log_once("outside", host_path)) gamePrintf("PC: %s leads outside the game data; not read\n", host_path);
    return false;
}

}  // namespace

GameVolume gameVolume;

// Globals are built on one thread before anything runs, so the list needs no lock here.
GameVolume::GameVolume() {
    next = g_volumes;
    if (g_volumes) g_volumes->previous = this;
    g_volumes = this;
}

// Both neighbours are joined before the table is freed, and the head moves on if this volume was
// the newest.
GameVolume::~GameVolume() {
    if (previous) previous->next = next;
    if (next) next->previous = previous;
    if (g_volumes == this) g_volumes = next;
    gameVolumeClose(this);
}

// Harmless on a volume that was never opened or is already closed. Holders copied from it earlier
// still point into the freed block and must not be used afterwards.
void gameVolumeClose(GameVolume* volume) {
    if (volume->tableBlock) gameHeapFree(volume->tableBlock);
    volume->tableBlock = nullptr;
    volume->holder = RofsHolder{nullptr, 0};
    volume->tableSize = 0;
    volume->open = 0;
}

// The table is built from the data folder whatever the kind or file name, which are just recorded.
// The name is kept as a pointer, so the string must outlive its use through the volume.
void fso_open(GameVolume* volume, int kind, const char* fileName, uint32_t) {
    volume->kind = kind;
    volume->fileName = fileName;
    uint32_t size = 0;
    void* table = data_index_build("host:data", table_block, &size);
    if (!table) fatal_error("the game files in data\\ could not be listed");
    volume->tableBlock = table;
    volume->tableSize = size;
    volume->holder = RofsHolder{static_cast<const uint8_t*>(table), kRofsRoot};
    volume->open = 1;
}

void fsHostPath(const char* path, char* hostPath, int capacity, const char* suffix) {
    path_join(hostPath, capacity, "host:data/", path, suffix ? suffix : "");
}

// Gives 0 when found and -1 when not, with the entry zeroed first so a failure leaves no old
// flags. The plain file must exist: a ".gz" alone is not found.
int fsFindEntry(const char* path, FileEntry* entry, GameVolume*) {
    *entry = FileEntry{};
    char host[512];
    fsHostPath(path, host, sizeof host);
    if (!allowed(host)) return -1;
    host_file_status status{};
    if (host_file_stat(host, &status) < 0) return -1;
    if (status.mode & host_file_mode_folder) {
        // A folder returns here with both sizes still 0.
        entry->flags = kFileEntryFolder;
        return 0;
    }
    entry->flags = kFileEntryFile;
    entry->storedSize = entry->size = status.size;
    char gz[512];
    fsHostPath(path, gz, sizeof gz, ".gz");
    host_file_status packed{};
    if (host_file_stat(gz, &packed) == 0) {
        // The stored size is now the packed one, while the size changes only for a believable
        // trailer. A 1000-byte file whose 400-byte ".gz" ends in 1200 gives 400 and 1200; a
        // trailer of 0 leaves 1000.
        entry->flags |= kFileEntryPacked;
        entry->storedSize = packed.size;
        uint32_t isize = 0;
        // A trailer the packed bytes cannot unpack to (a damaged or cut member) sizes nothing:
        // it would only ask for a block of that size.
        if (read_isize(gz, packed.size, &isize) && isize != 0 && isize != status.size &&
            inflate_size_possible(packed.size, isize)) {
            entry->size = isize;
            if (log_once("isize", host)) {
                gamePrintf("PC: %s.gz unpacks to %u bytes (%s has %u): sized by the .gz\n", host, isize, host,
                           status.size);
            }
        }
    }
    return 0;
}

// The host path written is the plain file's, even when the stored size is that of its ".gz".
// Position and stored size may be null; on failure no output is written.
int fsLocate(const char* path, char* hostPath, int capacity, uint32_t* position, uint32_t* storedSize,
             GameVolume* volume) {
    FileEntry entry;
    if (fsFindEntry(path, &entry, volume) < 0) return -1;
    fsHostPath(path, hostPath, capacity);
    if (position) *position = 0;
    if (storedSize) *storedSize = entry.storedSize;
    return 0;
}

// The caller's buffer must hold 512 bytes.
int fsLocateDefault(const char* path, char* hostPath, uint32_t* position, uint32_t* storedSize, GameVolume* volume) {
    return fsLocate(path, hostPath, 512, position, storedSize, volume);
}

bool fsFindEntryWaiting(const char* path, FileEntry* entry, GameVolume* volume) {
    char host[512];
    fsHostPath(path, host, sizeof host);
    // Refused before the loop: fsFindEntry would fail on such a path every time and the wait would
    // never end.
    if (!allowed(host)) {
        *entry = FileEntry{};
        return false;
    }
    while (fsFindEntry(path, entry, volume) < 0) file_wait_missing(path);
    return true;
}

// A nonzero packed asks for the size on disk. A path leading outside gives 0, and so does a
// folder.
uint32_t fileSize(const char* path, int packed, GameVolume* volume) {
    FileEntry entry;
    if (!fsFindEntryWaiting(path, &entry, volume)) return 0;
    return packed && (entry.flags & kFileEntryPacked) ? entry.storedSize : entry.size;
}

// The bytes a load yields: the unpacked size if it unpacks, else the bytes as stored. For a file
// without a ".gz" the two are equal.
uint32_t fileLoadSize(const char* path, int unpack) {
    FileEntry entry;
    if (!fsFindEntryWaiting(path, &entry)) return 0;
    return unpack && (entry.flags & kFileEntryPacked) ? entry.size : entry.storedSize;
}

// Up to the next multiple of 64: 100 becomes 128, 128 stays, 0 stays 0.
uint32_t fileSizeRounded(const char* path, int unpack) { return (fileLoadSize(path, unpack) + 63) & ~63u; }

// Walks the table one component at a time. The result is cleared before the start's node is read,
// so the two must be different objects; a failed walk leaves the null table in it.
RofsHolder* rofsFindPath(RofsHolder* result, const RofsHolder* start, const char* path) {
    const uint8_t* table = start->table;
    *result = RofsHolder{nullptr, 0};
    if (!table || !path) return result;
    uint32_t node = start->node;
    if (*path == '/') {
        node = kRofsRoot;
        ++path;
    }
    for (;;) {
        // A slash where a component should begin restarts at the root, so "a//b" finds "b" in the
        // root folder.
        if (*path == '/') {
            node = kRofsRoot;
            ++path;
            continue;
        }
        const char* end = std::strchr(path, '/');
        size_t length = end ? size_t(end - path) : std::strlen(path);
        // Only a folder has entries to walk into.
        if (word(table, node) >> 24 != kRofsNodeFolder) return result;
        if (length == 2 && path[0] == '.' && path[1] == '.') {
            // A parent of 0 marks the top, where ".." stays in place.
            uint32_t parent = word(table, node + 8);
            if (parent != 0) node = parent;
        } else {
            // Offset 0 can mean "not found" because the root node itself sits at 20.
            node = search(table, node, path, length);
            if (node == 0) return result;
        }
        if (!end) {
            *result = RofsHolder{table, node};
            return result;
        }
        path = end + 1;
    }
}
