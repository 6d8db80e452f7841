// The stills store: pictures the menus show in place of the console's picture archives, held as
// PNG bytes from start-up on: the first pictures of the MP4 movies "host:data/stream/*_full.mp4"
// (cached as PNG files under "cache\movie_frames\" beside the program, made again when a movie
// changes) and the course pictures, the ".png" files of "host:data/stream/course" the launcher
// writes from the disc's archive. A menu asks for one by name and gets it decoded into one of its
// picture slots, a host image the renderer draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct StillBytes {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    uint8_t kind = 0;  // 1: the first picture of an MP4 movie; 0: a course picture
};

constexpr uint64_t kStillsMemoryLimit = 0x20000000;  // PNG bytes held, at most
constexpr uint64_t kStillFileLimit = 268435456;      // a still file larger is not read
constexpr int kStillSlots = 2;

// Fills the store; called once at start-up before any game thread runs (the store is read
// without a lock afterwards).
void stills_init();
// The bytes stay valid for the rest of the run. The name is looked up in lower case.
bool stills_get(const char* name, StillBytes* out);

// Adds a still unless the memory limit would be passed (then it stays on the disk, logged).
// False when left out.
bool stills_add(const std::string& key, std::vector<uint8_t>&& bytes, uint8_t kind);
// Empties the store (tests).
void stills_clear();
// A course picture's key from its file name: the name less ".png" in lower case; empty unless
// the name ends in ".png" (any case) after at least one character.
std::string stills_course_key(const char* file_name);
// A movie's key from its file name: the name less "_full.mp4" in lower case; empty unless the
// name ends so (any case) after at least one character.
std::string stills_movie_key(const char* file_name);
// The cache file name's tail for a movie of that size and last write time (a Windows file time):
// the size in hex, "-", the time's 16 hex digits, ".png".
std::string stills_cache_name(uint64_t size, uint64_t write_time);

// A movie whose first picture is cached, during start-up.
struct StillSource {
    std::string key;
    std::string path;          // host path of the MP4
    std::string cache_prefix;  // the program's folder + "cache\movie_frames\" + name less ".mp4" + "."
    std::string cache_file;    // cache prefix + stills_cache_name
};

// The system's half: the MP4's size and write time; the cache folders; whether bytes are a PNG
// the program reads; the first picture made (Media Foundation, the imaging component) and the
// older cache files of the movie deleted.
bool stills_file_stamp(const std::string& path, uint64_t* size, uint64_t* write_time);
void stills_make_cache_folders();
bool stills_png_readable(const std::vector<uint8_t>& bytes);
void stills_save_first_picture(const StillSource& source);
// Starts the imaging component ahead of the menus' first picture by decoding a still (none: the
// store is empty).
void stills_codec_ready(const std::vector<uint8_t>* still);
// A file of 1 byte to kStillFileLimit read whole; false for anything else.
bool stills_read_file(const std::string& path, std::vector<uint8_t>* bytes);

// The console's alpha (0..128) of a PNG alpha.
uint8_t still_alpha(uint8_t alpha);

// Puts the still of that name into the menu picture slot (0 or 1): from the store, else read
// from "stream/course/<name>.png"; false when there is none, it is not a PNG the game can read
// or the slot cannot be drawn (the menu then uses the console's archive).
bool course_still_load(int slot, const char* name);
// The slot's display shape (width / height of an MP4 first picture; 0 for others or none).
float still_slot_shape(int slot);
// The host image slot the slot's picture is drawn from (the low 14 bits of its TEX0), -1 none.
int32_t still_slot_block(int slot);
// The slot's pixels as the renderer takes them (RGBA, alpha 0..128), its size (tests).
bool still_slot_picture(int slot, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height);
