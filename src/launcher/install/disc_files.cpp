/*
 * Finds the disc image that a data folder's marker names, opens the game volume inside it and
 * reads files out of that volume. open looks up the folder under its cache_key and, on a miss,
 * builds a Disc, whose open_volume turns the volume's table into entries with backslash paths.
 * find_entry and list_folder hand out pointers into that table, and read_all and read take such an
 * entry to fetch its bytes, unpacking packed ones. open_volume must have returned true before the
 * rest is used; after that callers hold the disc as const.
 */
#include "launcher/install/disc_files.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <map>
#include <mutex>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/volume.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"

namespace disc_files {

namespace {

std::mutex g_cache_mutex;
// Keyed by cache_key and guarded by g_cache_mutex. A null disc is a remembered answer too: the
// folder's marker names no image.
std::map<std::wstring, std::shared_ptr<const Disc>> g_cache;
// Atomic because open_volume and images_opened touch it without taking g_cache_mutex. It counts
// attempts, so an image that fails to open is counted as well.
std::atomic<uint64_t> g_opened{0};

// Lowers ASCII letters only and leaves other bytes as they are, so the length stays the same and
// the result does not depend on the locale.
std::string folded(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// Little-endian, so the bytes 00 10 00 00 give 4096. The caller must make sure that there are at
// least four bytes.
uint32_t last_u32(const std::vector<uint8_t>& b) {
    size_t n = b.size();
    return uint32_t(b[n - 4]) | uint32_t(b[n - 3]) << 8 | uint32_t(b[n - 2]) << 16 | uint32_t(b[n - 1]) << 24;
}

}  // namespace

// The form in which paths are compared: "Cars/A/" becomes "cars\a".
std::string normalise_path(const std::string& path) {
    std::string out = folded(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

// Spellings of one folder that differ in case or in trailing separators share a key. The length
// test stops at three characters, so that "C:\" keeps its backslash.
std::wstring cache_key(const std::wstring& data_folder) {
    std::wstring key = install::full_path(data_folder, 2048);
    while (key.size() > 3 && (key.back() == L'\\' || key.back() == L'/')) key.pop_back();
    for (wchar_t& c : key) c = wchar_t(std::towlower(wint_t(c)));
    return key;
}

uint64_t images_opened() { return g_opened.load(); }

bool Disc::open_volume(const std::wstring& image_path, const std::string& volume_name, const std::string& language) {
    image_path_ = image_path;
    g_opened.fetch_add(1);
    if (!iso9660_open(image_, image_path, nullptr)) return false;
    std::string name = volume_name.empty() ? std::string("KZ8.VOL") : volume_name;
    if (!iso9660_find(image_, name, volume_, nullptr) || volume_.folder) return false;
    if (!iso9660_entry_inside(image_, volume_)) return false;
    std::vector<VolumeFile> files;
    if (!volume_read_toc(install::image_volume_reader(image_, volume_), volume_.size, files, nullptr)) return false;
    // Judged from the whole table before the loop, since the path of each single file depends on
    // it.
    bool flat = volume_has_courses(files);
    std::string region = volume_region_code(language);
    entries_.reserve(files.size());
    for (const VolumeFile& file : files) {
        Entry entry;
        volume_course_path(entry.name, file, flat, region);
        std::replace(entry.name.begin(), entry.name.end(), '/', '\\');
        // The table counts in blocks from the start of the volume. Widening before the
        // multiplication keeps the product from being formed in 32 bits.
        entry.offset = uint64_t(file.position) * volume_block_size;
        entry.size = file.size;
        entry.stored_size = file.stored_size;
        entry.packed = file.packed;
        entries_.push_back(std::move(entry));
    }
    return true;
}

// A linear search in which the first match wins. Normalising a stored name keeps its length, so
// the cheap size test can skip most of the work. The pointer lives as long as the disc.
const Entry* Disc::find_entry(const std::string& path) const {
    std::string wanted = normalise_path(path);
    for (const Entry& entry : entries_) {
        if (entry.name.size() == wanted.size() && normalise_path(entry.name) == wanted) return &entry;
    }
    return nullptr;
}

// Direct children only: for "cars", the entry "cars\a.bin" is listed and "cars\x\b.bin" is not,
// because another backslash follows the prefix.
std::vector<const Entry*> Disc::list_folder(const std::string& folder) const {
    std::string prefix = normalise_path(folder) + "\\";
    std::vector<const Entry*> out;
    for (const Entry& entry : entries_) {
        if (entry.name.size() <= prefix.size()) continue;
        std::string name = normalise_path(entry.name);
        if (name.compare(0, prefix.size(), prefix) == 0 && name.find('\\', prefix.size()) == std::string::npos) {
            out.push_back(&entry);
        }
    }
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return folded(a->name) < folded(b->name); });
    return out;
}

bool Disc::read_volume(uint64_t position, void* buffer, uint32_t length) const {
    return iso9660_read(image_, volume_, position, buffer, length, nullptr);
}

// On failure `bytes` is left empty, never partly filled.
bool Disc::read_all(const Entry& entry, std::vector<uint8_t>& bytes) const {
    bytes.clear();
    if (!entry.packed) {
        bytes.resize(entry.size);
        if (entry.size == 0) return true;
        if (read_volume(entry.offset, bytes.data(), entry.size)) return true;
        bytes.clear();
        return false;
    }
    // Both sizes come from the image, so they are checked against each other before memory is
    // taken for either.
    if (!install::unpacked_size_possible(entry.stored_size, entry.size)) return false;
    std::vector<uint8_t> stored(entry.stored_size);
    if (entry.stored_size > 0 && !read_volume(entry.offset, stored.data(), entry.stored_size)) return false;
    // The member's own size field must agree before the buffer for its contents is made.
    if (stored.size() < 8 || last_u32(stored) != entry.size) return false;
    if (!gzip_check(stored.data(), stored.size(), bytes, nullptr) || bytes.size() != entry.size) {
        bytes.clear();
        return false;
    }
    return true;
}

bool Disc::read(const Entry& entry, uint64_t offset, void* buffer, uint32_t length) const {
    // Compared as 64-bit numbers, so no sum can wrap.
    if (offset > entry.size || length > entry.size - offset) return false;
    if (length == 0) return true;
    if (!entry.packed) return read_volume(entry.offset + offset, buffer, length);
    // Nothing unpacked is kept between calls: each read of a packed entry decodes all of it, so a
    // caller that wants many pieces does better with one read_all.
    std::vector<uint8_t> whole;
    if (!read_all(entry, whole)) return false;
    std::copy_n(whole.begin() + ptrdiff_t(offset), length, static_cast<uint8_t*>(buffer));
    return true;
}

std::shared_ptr<const Disc> open(const std::wstring& data_folder) {
    std::wstring key = cache_key(data_folder);
    // Held while opening: a second caller for the same folder waits and takes the first's disc.
    std::lock_guard lock(g_cache_mutex);
    auto found = g_cache.find(key);
    // May return the remembered null, which spares reading the marker again.
    if (found != g_cache.end()) return found->second;
    std::string image = install::marker_value(data_folder, "image");
    if (image.empty()) {
        g_cache.emplace(key, nullptr);
        return nullptr;
    }
    auto disc = std::make_shared<Disc>();
    if (!disc->open_volume(utf8_to_wide(image), install::marker_value(data_folder, "volume"),
                           install::marker_value(data_folder, "language"))) {
        // Not remembered: the user may put the image back.
        log_printf("disc image: %s (named by %s) cannot be read; its game files are not available", image.c_str(),
                   wide_to_utf8(data_folder).c_str());
        return nullptr;
    }
    g_cache.emplace(key, disc);
    return disc;
}

// Discs still held by callers stay alive through their shared pointers. Folders remembered as
// having no image are forgotten too, so their markers are read again.
void clear_cache() {
    std::lock_guard lock(g_cache_mutex);
    g_cache.clear();
}

}  // namespace disc_files
