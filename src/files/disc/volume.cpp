/*
 * Turns a volume's RoFS table into a flat list of files with full paths, and answers questions
 * about the course files among those paths. volume_read_toc checks the header, loads the table
 * into memory and restores complemented names before volume_read_entries starts the recursive
 * walk. The walk works on the loaded table alone and treats its offsets and names as untrusted
 * input. Once it has finished, the files' positions are compared with the volume's size.
 */
#include "files/disc/volume.h"

#include <cstring>

#include "base/text/util.h"

namespace {

constexpr uint32_t header_size = 64;
constexpr uint32_t names_minimum = 32;
// 64 MiB: bounds the allocation, whose size comes from the header.
constexpr uint64_t toc_limit = 67108864;
// The root folder's record follows the 4-byte signature and four 32-bit words.
constexpr uint32_t root_node = 20;
constexpr int depth_limit = 32;
constexpr uint32_t kind_folder = 1;
constexpr uint32_t kind_packed = 2;

bool volume_fail(std::wstring* error, const wchar_t* message) {
    if (error) *error = tr_wide(message);
    return false;
}

uint32_t volume_le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Whether `size` bytes at `offset` lie inside the table.
bool inside(const std::vector<uint8_t>& toc, uint64_t offset, uint64_t size) { return offset + size <= toc.size(); }

bool word_at(const std::vector<uint8_t>& toc, uint64_t offset, uint32_t& value) {
    if (!inside(toc, offset, 4)) return false;
    value = volume_le32(toc.data() + offset);
    return true;
}

// A file directly in "courses/" other than its ".list": the rest after the folder's 8 bytes.
bool is_course_file(const std::string& path, bool& in_subfolder) {
    // Cleared before any return, because volume_has_courses reads it even when the answer is
    // false.
    in_subfolder = false;
    if (path.size() <= 8 || !ascii_equal_nocase(std::string_view(path).substr(0, 8), "courses/")) return false;
    std::string_view rest = std::string_view(path).substr(8);
    if (rest.find('/') != std::string_view::npos) {
        in_subfolder = true;
        return false;
    }
    return !ascii_equal_nocase(rest, ".list");
}

}  // namespace

// The low 24 bits of a record's first word are the name's offset from the start of the table, not
// from the names area; the top byte is the kind. For 0x01000040 that is a folder whose name begins
// at byte 64. The terminating zero has to lie inside the table, or the name is refused.
bool volume_toc_name(const std::vector<uint8_t>& toc, uint32_t node, std::string& name) {
    uint32_t word;
    if (!word_at(toc, node, word)) return false;
    uint32_t offset = word & 0xFFFFFF;
    if (offset >= toc.size()) return false;
    const void* nul = std::memchr(toc.data() + offset, 0, toc.size() - offset);
    if (!nul) return false;
    name.assign(reinterpret_cast<const char*>(toc.data() + offset), static_cast<const uint8_t*>(nul) - (toc.data() + offset));
    return true;
}

namespace {

struct Walk {
    std::vector<bool> seen;  // by node offset
    uint64_t path_bytes = 0;  // what the paths built so far hold
    uint64_t path_budget = 0;
};

// A real tree lists every node once, so a node met again is refused: tables whose folders list
// one node over and over would otherwise build paths without end. The path bytes are bounded
// too, by what the table can name: depth limit + 1 names per byte of the table.
bool walk(const std::vector<uint8_t>& toc, uint32_t folder, const std::string& prefix, int depth,
          std::vector<VolumeFile>& files, Walk& w) {
    // The top folder has depth 0, so folders down to depth 32 are read: 33 levels, which is where
    // the budget's factor comes from.
    if (depth > depth_limit) return false;
    if (!inside(toc, folder, 8)) return false;
    // The count includes the folder itself: 1 is an empty folder, 4 means three children, and 0 is
    // damage. The children's offsets start at byte 12 of the record.
    uint32_t n = volume_le32(toc.data() + folder + 4);
    if (n == 0) return false;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t node;
        if (!word_at(toc, uint64_t(folder) + 12 + 4 * uint64_t(i), node)) return false;
        // This also proves node is below toc.size(), which the index into seen and the reads up to
        // p + 12 below rely on.
        if (!inside(toc, node, 16)) return false;
        if (w.seen[node]) return false;
        w.seen[node] = true;
        std::string name;
        if (!volume_toc_name(toc, node, name) || name.empty() || name == "." || name == "..") return false;
        // Names become paths in the data folder: one with a separator or a drive colon would
        // leave its folder.
        if (name.find_first_of("/\\:") != std::string::npos) return false;
        // Counted before the path is built, so a table over budget is stopped before it costs the
        // memory.
        w.path_bytes += prefix.size() + name.size() + 1;
        if (w.path_bytes > w.path_budget) return false;
        const uint8_t* p = toc.data() + node;
        // The top byte of the little-endian first word. A kind that is neither folder nor packed
        // is taken as a plain file.
        uint32_t kind = p[3];
        if (kind == kind_folder) {
            if (!walk(toc, node, prefix + name + "/", depth + 1, files, w)) return false;
            continue;
        }
        VolumeFile file;
        file.path = prefix + name;
        file.position = volume_le32(p + 4);
        file.size = volume_le32(p + 8);
        file.packed = kind == kind_packed;
        // The fourth word is read for packed files alone; a plain file takes as much room in the
        // volume as its size.
        file.stored_size = file.packed ? volume_le32(p + 12) : file.size;
        files.push_back(std::move(file));
    }
    return true;
}

}  // namespace

// Appends to files without clearing it, and leaves what was already added there on failure. The
// starting folder is marked as met, so a child pointing back to it is refused. A 1000-byte table
// gets a budget of 33000 path bytes.
bool volume_read_entries(const std::vector<uint8_t>& toc, uint32_t folder, const std::string& prefix, int depth,
                         std::vector<VolumeFile>& files) {
    Walk w;
    w.seen.assign(toc.size(), false);
    if (folder < toc.size()) w.seen[folder] = true;
    w.path_budget = uint64_t(toc.size()) * (depth_limit + 1);
    return walk(toc, folder, prefix, depth, files, w);
}

bool volume_read_toc(const VolumeReader& read, uint64_t volume_size, std::vector<VolumeFile>& files,
                     std::wstring* error) {
    files.clear();
    uint8_t header[header_size];
    if (volume_size < header_size || !read(0, header, header_size)) return volume_fail(error, L"the volume could not be read");
    static constexpr uint8_t plain[4] = {'R', 'o', 'F', 'S'};
    static constexpr uint8_t complemented[4] = {0xAD, 0x90, 0xB9, 0xAC};
    bool names_complemented = std::memcmp(header, complemented, 4) == 0;
    if (!names_complemented && std::memcmp(header, plain, 4) != 0) {
        return volume_fail(error, L"the volume has no RoFS table of contents");
    }
    uint32_t names = volume_le32(header + 12);
    uint32_t names_size = volume_le32(header + 16);
    // Added in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass the checks below.
    uint64_t toc_size = uint64_t(names) + names_size;
    if (names < names_minimum || toc_size > 0xFFFFFFFFu || toc_size > volume_size || toc_size > toc_limit) {
        return volume_fail(error, L"the volume's table of contents does not fit the volume");
    }
    std::vector<uint8_t> toc(static_cast<size_t>(toc_size));
    if (!read(0, toc.data(), uint32_t(toc_size))) return volume_fail(error, L"the volume's table of contents could not be read");
    // Just the names area is complemented, the records before it are not. This has to come before
    // the walk, which checks the names' characters: a stored 0xD0 becomes 0x2F, a slash.
    if (names_complemented) {
        for (uint64_t i = names; i < toc_size; ++i) toc[size_t(i)] = uint8_t(255 - toc[size_t(i)]);
    }
    if (!volume_read_entries(toc, root_node, "", 0, files)) return volume_fail(error, L"the volume's table of contents is damaged");
    for (const VolumeFile& file : files) {
        // Block 3 with 100 stored bytes ends at 3 * 2048 + 100 = 6244, which may equal the
        // volume's size but not exceed it. A false return here leaves files filled.
        if (uint64_t(file.position) * volume_block_size + file.stored_size > volume_size) {
            return volume_fail(error, L"a file of the volume lies past its end");
        }
    }
    return true;
}

std::string volume_region_code(const std::string& language) {
    if (ascii_equal_nocase(language, "JP")) return "JP";
    if (ascii_equal_nocase(language, "US")) return "US";
    if (ascii_equal_nocase(language, "BR")) return "UK";
    return "EU";
}

// One file in a subfolder of "courses/" makes the answer false, whatever lies directly in the
// folder; without any course file it is false too.
bool volume_has_courses(const std::vector<VolumeFile>& files) {
    bool any = false;
    for (const VolumeFile& file : files) {
        bool in_subfolder;
        if (is_course_file(file.path, in_subfolder)) any = true;
        if (in_subfolder) return false;
    }
    return any;
}

// With flat set and region "EU", "courses/a.bin" becomes "courses/EU/a.bin". The folder keeps its
// recorded spelling; ".list" and paths elsewhere come out unchanged.
void volume_course_path(std::string& out, const VolumeFile& file, bool flat, const std::string& region) {
    bool in_subfolder;
    if (flat && is_course_file(file.path, in_subfolder)) {
        out = file.path.substr(0, 8) + region + "/" + file.path.substr(8);
    } else {
        out = file.path;
    }
}
