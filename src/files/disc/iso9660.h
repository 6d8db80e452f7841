// Reader of ISO 9660 disc images with 2048-byte logical blocks: the primary volume descriptor
// and the plain directory records only (no Joliet, no Rock Ridge, no path tables).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t iso_block_size = 2048;

struct IsoExtent {
    uint32_t block = 0;   // first logical block; byte position = block * 2048
    uint32_t length = 0;  // bytes
};

// One file or folder of an image; a plain value that outlives the image it came from.
struct IsoEntry {
    std::string name;  // without version suffix or trailing dot
    bool folder = false;
    uint64_t size = 0;  // sum of the extents' lengths
    std::vector<IsoExtent> extents;
};

struct IsoImage {
    intptr_t file = -1;
    std::wstring path;
    uint64_t file_size = 0;
    uint32_t volume_blocks = 0;
    std::string volume_id;
    IsoEntry root;

    IsoImage() = default;
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;
    ~IsoImage();
};

// Every call that can fail stores its message in error (when given) and returns false.
bool iso9660_open(IsoImage& image, const std::wstring& path, std::wstring* error);
void iso9660_close(IsoImage& image);
bool iso9660_find(const IsoImage& image, const std::string& path, IsoEntry& entry, std::wstring* error);
bool iso9660_read_dir(const IsoImage& image, const IsoEntry& folder, std::vector<IsoEntry>& entries,
                      std::wstring* error);
bool iso9660_read(const IsoImage& image, const IsoEntry& entry, uint64_t offset, void* buffer, uint32_t length,
                  std::wstring* error);
bool iso9660_read_all(const IsoImage& image, const IsoEntry& entry, std::string& bytes, std::wstring* error);
bool iso9660_read_sectors(const IsoImage& image, uint64_t position, void* buffer, uint32_t length,
                          std::wstring* error);
bool iso9660_entry_inside(const IsoImage& image, const IsoEntry& entry);
bool iso9660_names_equal(std::string_view a, std::string_view b);
std::string iso9660_clean_name(std::string_view recorded);
