// The game's view of a disc image: the files of its game volume found by lower-cased path,
// read as byte ranges of the volume, packed ones unpacked whole through a small cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct DiscImageFile {
    std::string name;  // relative to the data folder, '\\' between names
    uint64_t offset = 0;  // from the volume's first byte
    uint32_t size = 0;
    uint32_t stored_size = 0;
    bool packed = false;
};

constexpr uint64_t disc_image_cache_budget = 16777216;

// Once at start; the error text is UTF-8. An empty volume name means "KZ8.VOL".
bool disc_image_open(const std::string& image_path, const std::string& volume_name, const std::string& language,
                     std::string* error);
bool disc_image_in_use();
const std::vector<DiscImageFile>& disc_image_files();
// key: lower-cased, '\\' separated, relative to the data folder.
const DiscImageFile* disc_image_find(const std::string& key);
const std::string& disc_image_path();
bool disc_image_read(const DiscImageFile& file, uint64_t offset, void* buffer, uint32_t length);
std::shared_ptr<const std::vector<uint8_t>> disc_image_unpacked(const DiscImageFile& file);

// For tests: the unpacked bytes held and the number of items.
uint64_t disc_image_cache_bytes();
size_t disc_image_cache_items();
