// The sizes.txt of pack folders that lack one (made before the file existed, or put together by
// hand): read from the packs of the disc image the data folder was installed from, else taken
// from the PNG files as they are.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace image_packs {

// Appends the pack folders under `relative` (empty, or ending in a separator) that hold PNG files
// and no sizes.txt, each relative to the data folder and ending in a separator; a qualifying
// folder is not looked into, others down to `depth` more levels.
void list_folders_without_sizes(const std::wstring& data_folder, const std::wstring& relative, int depth,
                                std::vector<std::wstring>& folders);
bool has_folders_without_sizes(const std::wstring& data_folder);
// True when no folder had to take the sizes of its PNG files (also when there was nothing to
// do); the report is cleared first.
bool write_sizes_from_disc(const std::wstring& data_folder, std::wstring& report);
// The size in a PNG file's header; 0 x 0 when the header does not read as one.
void png_size(const std::wstring& path, uint32_t& width, uint32_t& height);
// The last "source " line of an install marker's text, without trailing blanks.
std::string marker_source(const std::string& marker);

}  // namespace image_packs
