/*
 * Lays out an ISO 9660 image in memory and returns or writes it as one string. The builder queues
 * folders and files, and build() turns their paths into a tree of Node. Passes over that tree then
 * fix, in this order, the extents of the files, the length and place of the folders, and the place
 * of the file data. Only then are descriptors, records and contents written, because a record
 * holds block numbers that must be final, while its size depends only on names and extent counts.
 */
#include "disc_builder/iso_builder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace {

constexpr uint32_t block = 2048;

// One name in the tree being laid out. The file pointer borrows from the builder's own list, so a
// Node must not outlive the build() call that made it.
struct Node {
    std::string name;
    bool folder = false;
    const IsoBuildFile* file = nullptr;
    // The map keeps names sorted, and the directory records come out in this same order on every
    // walk.
    std::map<std::string, std::unique_ptr<Node>> children;
    uint32_t first_block = 0;
    uint32_t length = 0;  // folders: bytes of their records
    std::vector<std::pair<uint32_t, uint32_t>> extents;  // files: block, length
};

void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v);
    s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
// ISO 9660 stores such numbers twice, little-endian and then big-endian: 0x0102 becomes the bytes
// 02 01 01 02.
void both16(std::string& s, size_t at, uint16_t v) {
    put16(s, at, v);
    s[at + 2] = char(v >> 8);
    s[at + 3] = char(v);
}
void both32(std::string& s, size_t at, uint32_t v) {
    put32(s, at, v);
    for (int i = 0; i < 4; ++i) s[at + 4 + i] = char(v >> (8 * (3 - i)));
}

// Empty parts are dropped, so leading, doubled and trailing separators do no harm: "/a//b/" gives
// a and b, and "/" gives nothing.
std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Walks down the first `count` names and creates the folders that do not exist yet, so a file may
// be added without its folders having been added before it.
Node* folder_node(Node& root, const std::vector<std::string>& parts, size_t count) {
    Node* at = &root;
    for (size_t i = 0; i < count; ++i) {
        auto& child = at->children[parts[i]];
        if (!child) {
            child = std::make_unique<Node>();
            child->name = parts[i];
            child->folder = true;
        }
        at = child.get();
    }
    return at;
}

// A file's identifier carries a version number after a semicolon. A name that already has one
// keeps it, and folders have none.
std::string record_name(const Node& node) {
    if (node.folder || node.name.find(';') != std::string::npos) return node.name;
    return node.name + ";1";
}

// One directory record: identifier, extent, length, flags and the interleave fields.
std::string make_record(const std::string& id, uint32_t extent, uint32_t length, uint8_t flags, uint8_t unit,
                        uint8_t gap) {
    // The fixed fields take 33 bytes, and a record's length must be even: "AB;1" gives 37, padded
    // to 38.
    size_t size = 33 + id.size();
    if (size & 1) ++size;
    std::string r(size, '\0');
    r[0] = char(size);
    both32(r, 2, extent);
    both32(r, 10, length);
    r[25] = char(flags);
    r[26] = char(unit);
    r[27] = char(gap);
    both16(r, 28, 1);
    r[32] = char(id.size());
    r.replace(33, id.size(), id);
    return r;
}

// The records of a folder, each kept inside one block (a record never crosses a block's end).
std::vector<std::string> folder_records(const Node& folder, const Node& parent) {
    std::vector<std::string> records;
    // Each folder starts with two special records, itself (a zero byte) and its parent (a one
    // byte). The root is passed as its own parent.
    records.push_back(make_record(std::string(1, '\0'), folder.first_block, folder.length, 2, 0, 0));
    records.push_back(make_record(std::string(1, '\1'), parent.first_block, parent.length, 2, 0, 0));
    for (const auto& [name, child] : folder.children) {
        if (child->folder) {
            records.push_back(make_record(record_name(*child), child->first_block, child->length, 2, 0, 0));
            continue;
        }
        const auto& extents = child->extents;
        for (size_t i = 0; i < extents.size(); ++i) {
            // A file in several extents has one record for each under the same name. All but the
            // last carry 0x80, which tells a reader that more follows.
            uint8_t flags = i + 1 < extents.size() ? 0x80 : 0;
            records.push_back(make_record(record_name(*child), extents[i].first, extents[i].second, flags,
                                          child->file->unit_size, child->file->gap));
        }
    }
    return records;
}

// Must skip to the next block by the same rule as the writing loop in build(), or the records
// would overrun the room given here. With 2040 bytes used, a 40-byte record moves to 2048 and ends
// at 2088, so the folder takes 4096 bytes.
uint32_t laid_length(const std::vector<std::string>& records) {
    uint32_t at = 0;
    for (const std::string& r : records) {
        if (at % block + r.size() > block) at = (at / block + 1) * block;
        at += uint32_t(r.size());
    }
    return (at + block - 1) / block * block;
}

// Visits a folder before its subfolders, so the passes of build() meet the folders in the same
// order and the root gets the first block after the descriptors.
void for_each_folder(Node& node, Node& parent, const auto& visit) {
    visit(node, parent);
    for (auto& [name, child] : node.children) {
        if (child->folder) for_each_folder(*child, node, visit);
    }
}

namespace fs = std::filesystem;

// Going through u8string makes the path read as UTF-8 whatever the host's narrow encoding is.
fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string from_path(const fs::path& path) {
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

void IsoBuilder::add_folder(const std::string& path) { folders_.push_back(path); }

void IsoBuilder::add_file(const std::string& path, std::string bytes, uint32_t extent_size) {
    add({path, std::move(bytes), extent_size, 0, 0});
}

void IsoBuilder::add(IsoBuildFile file) { files_.push_back(std::move(file)); }

std::string IsoBuilder::build(const IsoBuildOptions& options) const {
    Node root;
    root.folder = true;
    for (const std::string& path : folders_) {
        auto parts = split(path);
        folder_node(root, parts, parts.size());
    }
    for (const IsoBuildFile& file : files_) {
        auto parts = split(file.path);
        // A path without a single name has nothing to record and is skipped.
        if (parts.empty()) continue;
        Node* parent = folder_node(root, parts, parts.size() - 1);
        auto node = std::make_unique<Node>();
        node->name = parts.back();
        node->file = &file;
        // When the same path was added twice, the later file replaces the earlier one.
        parent->children[parts.back()] = std::move(node);
    }

    // Folder lengths first (they depend on the number of extents, not on block numbers).
    uint32_t next = 16 + uint32_t(options.descriptors_before.size()) + 2;
    for_each_folder(root, root, [&](Node& folder, Node&) {
        for (auto& [name, child] : folder.children) {
            if (child->folder) continue;
            uint64_t size = child->file->bytes.size();
            // Without a limit the piece is the largest multiple of 2048 that fits the 32-bit
            // length field, so only huge files are split.
            uint32_t piece = child->file->extent_size ? child->file->extent_size : 0xFFFFF800u;
            child->extents.clear();
            uint64_t done = 0;
            // The body runs at least once, which gives an empty file one extent of length 0 and so
            // a record. A file of 5000 bytes with pieces of 2048 gets 2048, 2048 and 904.
            do {
                uint32_t n = uint32_t(std::min<uint64_t>(piece, size - done));
                child->extents.push_back({0, n});
                done += n;
            } while (done < size);
        }
    });
    for_each_folder(root, root, [&](Node& folder, Node& parent) {
        // The block numbers in these records are still provisional; only the sizes of the records
        // count here. The extents must already be listed, as each adds a record.
        folder.length = laid_length(folder_records(folder, parent));
        folder.first_block = next;
        next += folder.length / block;
    });
    for_each_folder(root, root, [&](Node& folder, Node&) {
        for (auto& [name, child] : folder.children) {
            if (child->folder) continue;
            for (auto& extent : child->extents) {
                extent.first = next;
                // Data starts on a block boundary and its length is rounded up, so 904 bytes take
                // one block. An empty extent takes none and shares its number with whatever comes
                // next.
                next += (extent.second + block - 1) / block;
            }
        }
    });

    // The image starts as zeros, so the 16 leading blocks, unset descriptor fields and padding
    // need no writing.
    std::string image(size_t(next) * block, '\0');
    size_t d = 16 * block;
    for (uint8_t type : options.descriptors_before) {
        image[d] = char(type);
        image.replace(d + 1, 5, "CD001");
        image[d + 6] = 1;
        d += block;
    }
    image[d] = 1;
    image.replace(d + 1, 5, "CD001");
    image[d + 6] = 1;
    // The volume name field is exactly 32 bytes, cut or filled with spaces. A longer replacement
    // would shift everything behind it.
    std::string id = options.volume_id.substr(0, 32);
    id.resize(32, ' ');
    image.replace(d + 8, 32, std::string(32, ' '));
    image.replace(d + 40, 32, id);
    // After the placing passes `next` is the block count of the whole image.
    both32(image, d + 80, next);
    both16(image, d + 120, 1);
    both16(image, d + 124, 1);
    // Only the recorded value changes with this option; the layout still uses blocks of 2048.
    both16(image, d + 128, options.block_size);
    std::string root_record = make_record(std::string(1, '\0'), root.first_block, root.length, 2, 0, 0);
    // The root's record has a one-byte identifier, so it is exactly the 34 bytes this field holds.
    image.replace(d + 156, 34, root_record.substr(0, 34));
    image[d + 881] = 1;
    d += block;
    // Type 255 ends the list of descriptors.
    image[d] = char(255);
    image.replace(d + 1, 5, "CD001");
    image[d + 6] = 1;

    for_each_folder(root, root, [&](Node& folder, Node& parent) {
        size_t at = 0;
        size_t base = size_t(folder.first_block) * block;
        // The records are made again, now that every block number in them is final.
        for (const std::string& r : folder_records(folder, parent)) {
            if (at % block + r.size() > block) at = (at / block + 1) * block;
            image.replace(base + at, r.size(), r);
            at += r.size();
        }
        for (auto& [name, child] : folder.children) {
            if (child->folder) continue;
            size_t from = 0;
            // The extents cut the contents in order, and `from` carries on where the last one
            // stopped.
            for (auto& [first, length] : child->extents) {
                image.replace(size_t(first) * block, length, child->file->bytes, from, length);
                from += length;
            }
        }
    });
    return image;
}

bool write_bytes(const std::string& file_path, const std::string& bytes) {
    std::ofstream out(to_path(file_path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool IsoBuilder::write(const std::string& file_path, const IsoBuildOptions& options) const {
    return write_bytes(file_path, build(options));
}

// Queues the tree under paths relative to `folder`. On failure it returns false with the reason in
// `error`, if given, and what was added before stays in the builder.
bool iso_add_folder_tree(IsoBuilder& builder, const std::string& folder, uint32_t extent_size, std::string* error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(to_path(folder), ec), end;
    if (ec) {
        if (error) *error = folder + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        std::string relative = from_path(fs::relative(it->path(), to_path(folder), ec));
        if (it->is_directory()) {
            // Folders are added by themselves so that empty ones appear in the image too.
            builder.add_folder(relative);
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that could not be opened leaves the stream failed without end of file, which
        // tells it from an empty file.
        if (!in && !in.eof()) {
            if (error) *error = relative + ": could not be read";
            return false;
        }
        builder.add_file(relative, std::move(bytes), extent_size);
    }
    // An error while stepping to the next entry ends the loop, so it has to be told apart from a
    // normal end here.
    if (ec) {
        if (error) *error = folder + ": " + ec.message();
        return false;
    }
    return true;
}
