// Writes game volumes: a RoFS table of contents followed by the files' bytes, each file at a
// 2048-byte block, packed files stored as gzip members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct VolumeBuildFile {
    std::string path;  // '/' between names
    std::string bytes;  // as stored: the gzip member when packed
    bool packed = false;
    uint32_t size = 0;  // unpacked size; 0 with packed: taken from the member's trailer
};

struct VolumeBuildOptions {
    bool complemented = false;  // the complemented tag, with the name area complemented
};

std::string volume_build(const std::vector<VolumeBuildFile>& files, const VolumeBuildOptions& options = {});

// Every file under a host folder: a "x.gz" member becomes the packed file "x"; with pack_all,
// every other file is packed by our own gzip writer.
bool volume_files_from_folder(const std::string& folder, bool pack_all, std::vector<VolumeBuildFile>& files,
                              std::string* error);
