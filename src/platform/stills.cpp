/*
 * Keeps still pictures in memory as undecoded bytes under lower-case names. stills_init lists the
 * course folder and passes each name to scan_course, which derives the key, reads the file and
 * hands the bytes to stills_add; stills_get then lends pointers into the store. The store and
 * g_bytes are shared without a lock, so adding or clearing must not overlap other use.
 */
#include "platform/stills.h"

#include <cctype>
#include <chrono>
#include <unordered_map>

#include "files/data_file.h"
#include "files/game_file.h"
#include "platform/log.h"

namespace {
struct StillEntry {
    std::vector<uint8_t> bytes;
    uint8_t kind = 0;
};

// Built on the first call, so the map exists even for a caller that runs during the initialisation
// of globals.
std::unordered_map<std::string, StillEntry>& store() {
    static std::unordered_map<std::string, StillEntry> entries;
    return entries;
}
uint64_t g_bytes = 0;

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void collect_course_still(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// The course pictures: read whole, not decoded until a menu shows one.
void scan_course(const std::string& name) {
    const std::string key = stills_course_key(name.c_str());
    // Names that differ only in case share a key: after "A.png", "a.PNG" is skipped before its
    // file is read.
    if (key.empty() || store().count(key)) return;
    std::string bytes;
    if (!data_file_read(("stream/course/" + name).c_str(), bytes)) return;
    if (bytes.empty() || bytes.size() > kStillFileLimit) return;
    stills_add(key, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0);
}
}  // namespace

std::string stills_course_key(const char* file_name) {
    const std::string name = file_name ? file_name : "";
    // A bare ".png" is refused too, since its key would be empty, which scan_course takes as no
    // picture.
    if (name.size() <= 4 || lower(name.substr(name.size() - 4)) != ".png") return {};
    return lower(name.substr(0, name.size() - 4));
}

// Rescales 0..255 to 0..128, rounding to nearest: 255 gives 32767 / 255 = 128, 1 gives 255 / 255 =
// 1, and 0 stays 0.
uint8_t still_alpha(uint8_t alpha) { return uint8_t((uint32_t(alpha) * 128 + 127) / 255); }

bool stills_add(const std::string& key, std::vector<uint8_t>&& bytes, uint8_t kind) {
    if (g_bytes + bytes.size() > kStillsMemoryLimit) {
        log_printf("stills: %s stays on the disk: memory holds %u MB of them already\n", key.c_str(),
                   unsigned(g_bytes >> 20));
        return false;
    }
    // Counted before the move below, which empties the caller's vector.
    g_bytes += bytes.size();
    StillEntry& entry = store()[key];
    entry.bytes = std::move(bytes);
    entry.kind = kind;
    return true;
}

void stills_clear() {
    store().clear();
    g_bytes = 0;
}

bool stills_get(const char* name, StillBytes* out) {
    if (!name || !out) return false;
    // Only the looked-up name is lowered here; stills_add stores its key as given, so keys must
    // arrive in lower case.
    auto found = store().find(lower(name));
    if (found == store().end()) return false;
    // The pointer is borrowed: it holds until the entry is replaced or stills_clear runs.
    out->bytes = found->second.bytes.data();
    out->size = found->second.bytes.size();
    out->kind = found->second.kind;
    return true;
}

void stills_init() {
    const auto start = std::chrono::steady_clock::now();
    // The first pictures of MP4 movies join the store when the program plays MP4 movies; until
    // then there are none, and none are made.
    const unsigned movies = 0, made = 0;
    std::vector<std::string> names;
    game_file_list_folder("host:data/stream/course", collect_course_still, &names);
    for (const std::string& name : names) scan_course(name);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log_printf("stills: %u in memory (%.1f MB), %u of them MP4 first pictures, %u saved now, in %lu ms\n",
               unsigned(store().size()), double(g_bytes) / 1048576.0, movies, made, static_cast<unsigned long>(ms.count()));
}
