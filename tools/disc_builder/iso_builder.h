// Writes small ISO 9660 images for tests and fixtures: 2048-byte blocks, a primary volume
// descriptor (optionally after others), plain directory records, and files split over several
// extents on request. No path tables, Joliet or Rock Ridge: nothing of ours reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct IsoBuildFile {
    std::string path;  // '/' between names; a name holding ';' is recorded exactly as given
    std::string bytes;
    uint32_t extent_size = 0;  // 0: one extent; else extents of at most this many bytes (a multiple of 2048)
    uint8_t unit_size = 0;  // interleaving fields, for images our reader must refuse
    uint8_t gap = 0;
};

struct IsoBuildOptions {
    std::string volume_id = "KZ8";
    std::vector<uint8_t> descriptors_before;  // types written before the primary one (2: Joliet, 255)
    uint16_t block_size = 2048;  // as written in the primary descriptor
};

class IsoBuilder {
public:
    void add_folder(const std::string& path);
    void add_file(const std::string& path, std::string bytes, uint32_t extent_size = 0);
    void add(IsoBuildFile file);
    std::string build(const IsoBuildOptions& options = {}) const;
    bool write(const std::string& file_path, const IsoBuildOptions& options = {}) const;

private:
    std::vector<std::string> folders_;
    std::vector<IsoBuildFile> files_;
};

// Adds every file under a host folder (names kept as they are).
bool iso_add_folder_tree(IsoBuilder& builder, const std::string& folder, uint32_t extent_size, std::string* error);
bool write_bytes(const std::string& file_path, const std::string& bytes);
