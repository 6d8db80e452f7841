// The RoFS table of contents at the start of a game volume, read through the caller's reads
// (the launcher reads volumes inside images and as loose files).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr uint32_t volume_block_size = 2048;

// Fills the buffer with the volume's bytes from the offset; false on any failure.
using VolumeReader = std::function<bool(uint64_t offset, void* buffer, uint32_t length)>;

struct VolumeFile {
    std::string path;  // names from the root joined by '/'
    uint32_t position = 0;  // in 2048-byte blocks
    uint32_t size = 0;  // unpacked
    uint32_t stored_size = 0;  // in the volume
    bool packed = false;
};

bool volume_read_toc(const VolumeReader& read, uint64_t volume_size, std::vector<VolumeFile>& files,
                     std::wstring* error);
bool volume_read_entries(const std::vector<uint8_t>& toc, uint32_t folder, const std::string& prefix, int depth,
                         std::vector<VolumeFile>& files);
bool volume_toc_name(const std::vector<uint8_t>& toc, uint32_t node, std::string& name);
bool volume_has_courses(const std::vector<VolumeFile>& files);
void volume_course_path(std::string& out, const VolumeFile& file, bool flat, const std::string& region);
std::string volume_region_code(const std::string& language);
