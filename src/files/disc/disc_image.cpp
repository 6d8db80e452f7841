/*
 * Opens one volume inside a disc image and serves its members from a single index shared by the
 * whole process. Opening finds the volume in the ISO file system, reads its table through a
 * callback and builds a lookup by lower-cased path. A caller finds a record, then reads its stored
 * bytes by range or asks for the whole member unpacked, which goes through a cache that drops the
 * least recently used items. The mutex covers the cache and the damaged set but not the records or
 * the image, so an open must not overlap with lookups or reads.
 */
#include "files/disc/disc_image.h"

#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/game_name.h"
#include "files/disc/iso9660.h"
#include "files/disc/volume.h"

namespace {

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// The record's address is the cache key, so a lookup must pass the record held in the index, not a
// copy of it. The bytes are shared: an item dropped from the cache stays alive for a caller still
// holding it.
struct CacheItem {
    const DiscImageFile* file;
    Bytes bytes;
};

struct DiscIndex {
    bool in_use = false;
    std::string path;
    IsoImage image;
    IsoEntry volume;
    // Pointers to these records are handed out and kept in the cache, so the vector must not grow
    // or shrink once the open is done.
    std::vector<DiscImageFile> files;
    std::unordered_map<std::string, size_t> by_key;

    std::mutex cache_mutex;
    std::list<CacheItem> cache;  // most recently used first
    // Members found damaged: a later read of them fails at once instead of reading and
    // unpacking them again.
    std::unordered_set<const DiscImageFile*> damaged;
    size_t cache_items = 0;
    uint64_t cache_bytes = 0;
};

DiscIndex& disc_index() {
    static DiscIndex* the_index = new DiscIndex;  // lives for the run; never destroyed under a reader
    return *the_index;
}

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    }
    return text;
}

}  // namespace

bool disc_image_open(const std::string& image_path, const std::string& volume_name, const std::string& language,
                     std::string* error) {
    DiscIndex& d = disc_index();
    // Cleared first and set again only at the end, so after a failed open the lookups and reads
    // find nothing.
    d.in_use = false;
    d.files.clear();
    d.by_key.clear();
    {
        // Items point at records of an earlier open; they must not outlive them.
        std::lock_guard lock(d.cache_mutex);
        d.cache.clear();
        d.cache_items = 0;
        d.cache_bytes = 0;
        d.damaged.clear();
    }
    d.path = image_path;
    auto fail = [&](std::string message) {
        iso9660_close(d.image);
        if (error) *error = std::move(message);
        return false;
    };

    std::wstring message;
    if (!iso9660_open(d.image, utf8_or_ansi_to_wide(image_path), &message)) return fail(wide_to_utf8(message));
    std::string name = volume_name.empty() ? "KZ8.VOL" : volume_name;
    if (!iso9660_find(d.image, name, d.volume, nullptr) || d.volume.folder) {
        return fail("it has no " + name + " (another disc image is at this path now?)");
    }
    // Checked before the table is read, so an image cut short is refused here and not at some
    // later read of a member near the volume's end.
    if (!iso9660_entry_inside(d.image, d.volume)) return fail("it ends before " + name + " does (the image is incomplete)");

    std::vector<VolumeFile> table;
    // Offsets are relative to the volume, and iso9660_read turns them into positions in the image.
    VolumeReader reader = [&d](uint64_t offset, void* buffer, uint32_t length) {
        return iso9660_read(d.image, d.volume, offset, buffer, length, nullptr);
    };
    if (!volume_read_toc(reader, d.volume.size, table, &message)) return fail(name + ": " + wide_to_utf8(message));

    bool flat = volume_has_courses(table);
    std::string region = volume_region_code(language);
    d.files.reserve(table.size());
    unsigned packed = 0;
    for (const VolumeFile& file : table) {
        if (file.packed) ++packed;
        DiscImageFile record;
        volume_course_path(record.name, file, flat, region);
        for (char& c : record.name) {
            if (c == '/') c = '\\';
        }
        // The launcher's install makes files of these names, and a game path naming one must
        // not find it: a device name would reach the device.
        if (game_name_has_device(record.name)) {
            log_printf("disc image: %s left out (a device name)\n", record.name.c_str());
            continue;
        }
        // Table positions count blocks; widening before the multiplication keeps offsets beyond 4
        // GB intact.
        record.offset = uint64_t(file.position) * volume_block_size;
        record.size = file.size;
        record.stored_size = file.stored_size;
        record.packed = file.packed;
        // The index is taken before the push, so it is the place the record will get. Of two names
        // that differ only in ASCII case the first wins, and the later one is dropped without
        // disturbing the numbering.
        if (d.by_key.emplace(lower(record.name), d.files.size()).second) d.files.push_back(std::move(record));
    }
    d.in_use = true;
    log_printf("disc image: %s\n", image_path.c_str());
    log_printf("disc image: %s, %llu bytes at sector %u: %u files, %u of them packed%s\n", name.c_str(),
               (unsigned long long)d.volume.size, d.volume.extents.empty() ? 0u : d.volume.extents.front().block,
               unsigned(d.files.size()), packed, flat ? (", its courses in courses\\" + region).c_str() : "");
    return true;
}

bool disc_image_in_use() { return disc_index().in_use; }

const std::vector<DiscImageFile>& disc_image_files() { return disc_index().files; }

// The key is compared as given, so the caller must lower-case it and use backslashes. The pointer
// stays valid until the next disc_image_open.
const DiscImageFile* disc_image_find(const std::string& key) {
    DiscIndex& d = disc_index();
    if (!d.in_use) return nullptr;
    auto it = d.by_key.find(key);
    return it == d.by_key.end() ? nullptr : &d.files[it->second];
}

const std::string& disc_image_path() { return disc_index().path; }

bool disc_image_read(const DiscImageFile& file, uint64_t offset, void* buffer, uint32_t length) {
    DiscIndex& d = disc_index();
    // The offset is tested before the subtraction, which therefore cannot wrap: with 100 stored
    // bytes, offset 90 allows a length of 10 but not 11.
    if (!d.in_use || offset >= 0x100000000ull || offset > file.stored_size || length > file.stored_size - offset) {
        return false;
    }
    if (length == 0) return true;
    std::wstring message;
    if (!iso9660_read(d.image, d.volume, file.offset + offset, buffer, length, &message)) {
        log_printf("disc image: %s: read of %u bytes at %llu failed (%s)\n", file.name.c_str(), length,
                   (unsigned long long)offset, wide_to_utf8(message).c_str());
        return false;
    }
    return true;
}

// The lock is held for the cache lookup and again for storing the result, but not while reading
// and unpacking, so other threads can still take cached members meanwhile. An empty pointer means
// failure.
std::shared_ptr<const std::vector<uint8_t>> disc_image_unpacked(const DiscImageFile& file) {
    DiscIndex& d = disc_index();
    {
        std::lock_guard lock(d.cache_mutex);
        for (auto it = d.cache.begin(); it != d.cache.end(); ++it) {
            if (it->file == &file) {
                // Splicing moves the list node to the front without copying it, which marks the
                // item as most recently used.
                d.cache.splice(d.cache.begin(), d.cache, it);
                return d.cache.front().bytes;
            }
        }
        if (d.damaged.count(&file)) return {};
    }
    std::vector<uint8_t> stored(file.stored_size);
    // A failed read does not mark the member as damaged, so a later call tries again.
    if (!disc_image_read(file, 0, stored.data(), file.stored_size)) return {};
    auto bytes = std::make_shared<std::vector<uint8_t>>();
    std::wstring message;
    // The record's size is the one the member must unpack to: a trailer that says otherwise is
    // refused before any room is taken for it.
    size_t n = stored.size();
    // A gzip stream ends with its unpacked size, low byte first: 00 10 00 00 means 4096. The n >=
    // 4 test comes first because a shorter member has no such trailer to index.
    bool sized = n >= 4 && (uint32_t(stored[n - 4]) | uint32_t(stored[n - 3]) << 8 | uint32_t(stored[n - 2]) << 16 |
                            uint32_t(stored[n - 1]) << 24) == file.size;
    bool ok = sized && gzip_check_sized(stored.data(), n, file.size, *bytes, &message);
    std::lock_guard lock(d.cache_mutex);
    if (!ok) {
        log_printf("disc image: %s could not be unpacked (%s): the image is damaged\n", file.name.c_str(),
                   sized ? wide_to_utf8(message).c_str() : "wrong size");
        d.damaged.insert(&file);
        return {};
    }
    d.cache.push_front({&file, bytes});
    ++d.cache_items;
    d.cache_bytes += bytes->size();
    // The newest item stays even when it alone exceeds the budget. With a budget of 16 MB, adding
    // 8 MB to a cached 10 MB makes 18, so the older item goes and 8 remain.
    while (d.cache_items > 1 && d.cache_bytes > disc_image_cache_budget) {
        d.cache_bytes -= d.cache.back().bytes->size();
        d.cache.pop_back();
        --d.cache_items;
    }
    return bytes;
}

uint64_t disc_image_cache_bytes() {
    std::lock_guard lock(disc_index().cache_mutex);
    return disc_index().cache_bytes;
}

size_t disc_image_cache_items() {
    std::lock_guard lock(disc_index().cache_mutex);
    return disc_index().cache_items;
}
