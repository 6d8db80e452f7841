// The portable rules of memory cards held in save folders: how a card name given by the game
// becomes a path under the slot's folder (and which names are refused), the card's directory
// record and times, the listing pattern and the card's 1 KB cluster counting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct memcard_time {
    uint8_t reserved;
    uint8_t second;
    uint8_t minute;
    uint8_t hour;
    uint8_t day;
    uint8_t month;
    uint16_t year;
};
static_assert(sizeof(memcard_time) == 8, "the card's time record is 8 bytes");

// The card directory record a listing hands to the game.
struct memcard_dir_entry {
    memcard_time created;
    memcard_time modified;
    uint32_t size;        // a file's size (low 32 bits), a directory's entry count
    uint16_t attributes;  // k_memcard_attr_dir or k_memcard_attr_file
    uint8_t zero[10];
    char name[32];  // NUL-terminated, at most 31 characters
};
static_assert(sizeof(memcard_dir_entry) == 64, "the card's directory record is 64 bytes");

constexpr uint16_t k_memcard_attr_dir = 0x8427;
constexpr uint16_t k_memcard_attr_file = 0x8497;
constexpr int64_t k_memcard_clusters = 8000;

// Card times run 9 hours ahead of UTC. Seconds since 1970 (UTC) to card time and back; false
// when the card time is not a calendar value.
memcard_time memcard_time_from_utc(int64_t utc_seconds);
bool memcard_time_to_utc(const memcard_time& time, int64_t* utc_seconds);

// Turns a card name ("/DIR/FILE", "DIR\\FILE", empty for the card's root) into the path under
// the slot's folder (which ends in a backslash). Names that could leave the folder or open
// something else are refused (false): a ".." or "." component, a drive or stream ":", a device
// name, control characters, a component of only dots and blanks or one the system would trim.
bool memcard_card_path(const std::string& slot_path, std::string_view card_name, std::string* out);

// A bare entry name for a rename (no separator allowed), checked the same way.
bool memcard_entry_name_ok(std::string_view name);

// Whether path lies inside folder (which ends in a backslash), letter case ignored, once "."
// and ".." components are resolved: the last check on every resolved path.
bool memcard_path_under(const std::string& folder, const std::string& path);

// Listing pattern match, letter case ignored: "*" any run (also none), "?" one character.
bool memcard_pattern_match(std::string_view pattern, std::string_view name);

// Copies a name into an entry, cut to 31 characters.
void memcard_entry_set_name(memcard_dir_entry* entry, std::string_view name);

// Clusters a file of size bytes takes.
int64_t memcard_file_clusters(uint64_t size);
// Clusters a folder's own entries take, two to a cluster, "." and ".." counted.
int64_t memcard_dir_clusters(int64_t entries_besides_dots);
// More clusters a write of count bytes at position needs in a file of size bytes (0 when the
// write stays inside the file).
int64_t memcard_write_needs(uint64_t position, uint64_t count, uint64_t size);
// Free clusters of a card that uses used clusters, never below 0.
int64_t memcard_free_from_used(int64_t used);
