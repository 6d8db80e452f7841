// Game files of a data folder that plays from a registered disc image, read from the image:
// one opened image and volume table per data folder, kept in a process-wide cache until the
// task that needed them is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/disc/iso9660.h"

namespace disc_files {

struct Entry {
    std::string name;  // the volume path with '\' between names, as an installed folder has it
    uint64_t offset = 0;  // in the volume
    uint32_t size = 0;
    uint32_t stored_size = 0;
    bool packed = false;
};

// Immutable once listed, so several threads read it without a lock (every read names its
// position in the image).
class Disc {
public:
    bool open_volume(const std::wstring& image_path, const std::string& volume_name, const std::string& language);
    const Entry* find_entry(const std::string& path) const;
    std::vector<const Entry*> list_folder(const std::string& folder) const;
    bool read_all(const Entry& entry, std::vector<uint8_t>& bytes) const;
    bool read(const Entry& entry, uint64_t offset, void* buffer, uint32_t length) const;

    const std::wstring& image_path() const { return image_path_; }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    bool read_volume(uint64_t position, void* buffer, uint32_t length) const;

    IsoImage image_;
    IsoEntry volume_;
    std::wstring image_path_;
    std::vector<Entry> entries_;
};

std::shared_ptr<const Disc> open(const std::wstring& data_folder);
void clear_cache();
std::wstring cache_key(const std::wstring& data_folder);
std::string normalise_path(const std::string& path);
// How many times an image was opened since the program started (the tests watch the cache).
uint64_t images_opened();

}  // namespace disc_files
