/*
 * Keeps PNG files in a map from lower-case key to bytes, filled at start-up and then looked up by
 * name. stills_init turns each movie name into a key and a cache file name, loads the cached
 * pictures, has worker threads make the missing ones and tries those again. The course pictures
 * follow, and a key already taken is skipped, so a movie's picture wins over a course picture of
 * the same key. The workers write files only; the map and its byte count are filled by the thread
 * that runs stills_init.
 */
#include "engine/movie/stills/stills.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <thread>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/movie/mp4/mp4_probe.h"
#include "files/game/data_file.h"
#include "files/game/game_file.h"
#include "files/settings/paths.h"

namespace {
struct StillEntry {
    std::vector<uint8_t> bytes;
    uint8_t kind = 0;
};

// The map is built on first use. Later insertions do not move the bytes of an entry, so pointers
// given out by stills_get survive them.
std::unordered_map<std::string, StillEntry>& store() {
    static std::unordered_map<std::string, StillEntry> entries;
    return entries;
}
// Compared with kStillsMemoryLimit by stills_add; it has to be zeroed together with the map.
uint64_t stills_bytes = 0;

std::string lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Callback of the folder listing; context must be a vector of strings.
void collect_name(const char* name, void* context) {
    static_cast<std::vector<std::string>*>(context)->push_back(name);
}

// The course pictures: read whole, not decoded until a menu shows one.
void stills_scan_course(const std::string& name) {
    const std::string key = stills_course_key(name.c_str());
    if (key.empty() || store().count(key)) return;
    std::string bytes;
    if (!data_file_read(("stream/course/" + name).c_str(), bytes)) return;
    if (bytes.empty() || bytes.size() > kStillFileLimit) return;
    stills_add(key, std::vector<uint8_t>(bytes.begin(), bytes.end()), 0);
}
// A movie of the stream folder with its cache file; false when it has no first picture.
bool stills_scan_movie(const std::string& name, StillSource* source) {
    const std::string key = stills_movie_key(name.c_str());
    if (key.empty()) return false;
    char host[1024];
    wchar_t wide[1024];
    const std::string game_path = "host:data/stream/" + name;
    if (game_file_host_path(game_path.c_str(), host, sizeof host) != 0 ||
        game_file_host_path_wide(game_path.c_str(), wide, 1024) != 0)
        return false;
    // The probe takes the wide path, the file stamp below the narrow one, hence the two
    // conversions.
    if (mp4_probe(wide) < 0) return false;
    uint64_t size = 0, written = 0;
    if (!stills_file_stamp(host, &size, &written)) return false;
    source->key = key;
    source->path = host;
    // A non-empty key guarantees more than 9 characters, so cutting 4 cannot underflow.
    // "Intro_FULL.mp4" has the key "intro" and a prefix ending in "intro_full.".
    source->cache_prefix = std::string(paths_exe_folder()) + "cache\\movie_frames\\" +
                           lower(name.substr(0, name.size() - 4)) + ".";
    // Size and write time are part of the name, so a changed movie finds no cache file and gets a
    // new picture.
    source->cache_file = source->cache_prefix + stills_cache_name(size, written);
    return true;
}

// Adds the cached first picture; false when it is missing, unreadable or not a PNG.
bool stills_load_cached(const StillSource& source) {
    std::vector<uint8_t> bytes;
    if (!stills_read_file(source.cache_file, &bytes) || !stills_png_readable(bytes)) return false;
    // The result of stills_add is not passed on: a picture left out for the memory limit still
    // counts as cached and is not made again.
    stills_add(source.key, std::move(bytes), 1);
    return true;
}

// One of the threads making first pictures: takes the next picture to make until none is left.
void stills_worker(const std::vector<const StillSource*>& missing, std::atomic<size_t>& next) {
    // The atomic increment gives each index to one thread. With 3 pictures the threads draw 0, 1
    // and 2, and one that draws 3 or more ends.
    for (size_t i = next++; i < missing.size(); i = next++) stills_save_first_picture(*missing[i]);
}

// Makes the missing first pictures on up to eight threads.
void stills_extract_all(const std::vector<const StillSource*>& missing) {
    stills_make_cache_folders();
    // hardware_concurrency may return 0, hence the 1. With 16 processors, 20 missing pictures get
    // 8 threads and 3 get 3.
    const size_t threads = std::min<size_t>({std::max(std::thread::hardware_concurrency(), 1u), 8, missing.size()});
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) workers.emplace_back(stills_worker, std::cref(missing), std::ref(next));
    // The threads hold references to next and missing, so they must end before this function
    // returns.
    for (std::thread& w : workers) w.join();
}

}  // namespace

std::string stills_movie_key(const char* file_name) {
    const std::string name = file_name ? file_name : "";
    // The suffix is 9 characters long, so a file named just "_full.mp4" yields no key.
    if (name.size() <= 9 || lower(name.substr(name.size() - 9)) != "_full.mp4") return {};
    return lower(name.substr(0, name.size() - 9));
}

std::string stills_cache_name(uint64_t size, uint64_t write_time) {
    char text[64];
    // The time is printed as two halves of 8 digits. Size 4096 with time 0x01D9000000000001 gives
    // "1000-01d9000000000001.png".
    std::snprintf(text, sizeof text, "%" PRIx64 "-%08" PRIx32 "%08" PRIx32 ".png", size, uint32_t(write_time >> 32),
                  uint32_t(write_time));
    return text;
}

std::string stills_course_key(const char* file_name) {
    const std::string name = file_name ? file_name : "";
    if (name.size() <= 4 || lower(name.substr(name.size() - 4)) != ".png") return {};
    return lower(name.substr(0, name.size() - 4));
}

// Maps 255 to 32767 / 255 = 128, 128 to 64 and 1 to 255 / 255 = 1, so an alpha that is not 0 does
// not become 0.
uint8_t still_alpha(uint8_t alpha) { return uint8_t((uint32_t(alpha) * 128 + 127) / 255); }

bool stills_add(const std::string& key, std::vector<uint8_t>&& bytes, uint8_t kind) {
    // Tested before the map is touched, so a refused still leaves no entry and its bytes are not
    // moved from.
    if (stills_bytes + bytes.size() > kStillsMemoryLimit) {
        log_printf("stills: %s stays on the disk: memory holds %u MB of them already\n", key.c_str(),
                   unsigned(stills_bytes >> 20));
        return false;
    }
    stills_bytes += bytes.size();
    StillEntry& entry = store()[key];
    entry.bytes = std::move(bytes);
    entry.kind = kind;
    return true;
}

void stills_clear() {
    store().clear();
    stills_bytes = 0;
}

// Hands out a pointer into the entry, not a copy, so stills_clear ends its validity. On a miss out
// is left unchanged.
bool stills_get(const char* name, StillBytes* out) {
    if (!name || !out) return false;
    auto found = store().find(lower(name));
    if (found == store().end()) return false;
    out->bytes = found->second.bytes.data();
    out->size = found->second.bytes.size();
    out->kind = found->second.kind;
    return true;
}

void stills_init() {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> movie_names;
    game_file_list_folder("host:data/stream", collect_name, &movie_names);
    std::vector<StillSource> sources;
    for (const std::string& name : movie_names) {
        StillSource source;
        if (stills_scan_movie(name, &source)) sources.push_back(std::move(source));
    }
    // Holds pointers into sources, which must not grow or be reordered from here on.
    std::vector<const StillSource*> missing;
    for (const StillSource& source : sources)
        if (!stills_load_cached(source)) missing.push_back(&source);
    if (!missing.empty()) {
        stills_extract_all(missing);
        // A picture that could not be made fails to load again and simply stays out of the store.
        for (const StillSource* source : missing) stills_load_cached(*source);
    }
    // Counted before the course pictures are added, while the store holds movies alone.
    const unsigned movies = unsigned(store().size()), made = unsigned(missing.size());
    std::vector<std::string> names;
    game_file_list_folder("host:data/stream/course", collect_name, &names);
    for (const std::string& name : names) stills_scan_course(name);
    stills_codec_ready(store().empty() ? nullptr : &store().begin()->second.bytes);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    log_printf("stills: %u in memory (%.1f MB), %u of them MP4 first pictures, %u saved now, in %lu ms\n",
               unsigned(store().size()), double(stills_bytes) / 1048576.0, movies, made, static_cast<unsigned long>(ms.count()));
}
