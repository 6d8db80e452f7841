/*
 * Turns a list of files into a volume image, and gathers such a list from a host folder.
 * volume_build first makes a tree from the paths, then gives each node and name its offset, and
 * only then writes the table, since entries refer to nodes and names that come later. File data is
 * appended during that same last walk, so its order follows the sorted tree and not the input
 * list. volume_files_from_folder supplies paths and stored bytes in the form volume_build expects.
 */
#include "volume_builder/volume_builder.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "volume_builder/gzip_pack.h"

namespace {

constexpr uint32_t block = 2048;
// The kind goes in the top byte of a node's first word, above the name's offset, which therefore
// has 24 bits.
constexpr uint32_t kind_file = 0, kind_folder = 1, kind_packed = 2;

// A file or folder in the tree; a null file marks a folder. The file pointer borrows from the
// caller's vector, while children are owned through unique_ptr, so their addresses stay valid in
// the walk order list.
struct Node {
    std::string name;
    const VolumeBuildFile* file = nullptr;
    std::map<std::string, std::unique_ptr<Node>> children;  // sorted by unsigned bytes
    uint32_t offset = 0;
    uint32_t name_offset = 0;
    bool folder() const { return file == nullptr; }
};

// Overwrites four bytes in place, so s must already reach at + 4.
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A gzip member ends with its unpacked length, little-endian. Input shorter than four bytes gives
// 0.
uint32_t member_size(const std::string& member) {
    if (member.size() < 4) return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(member.data() + member.size() - 4);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace fs = std::filesystem;

// Going through u8string makes the path read as UTF-8 rather than in the host's narrow encoding.
fs::path to_path(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string from_path(const fs::path& path) {
    // The generic form has '/' between names on any host, which is what volume_build splits on.
    std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string volume_build(const std::vector<VolumeBuildFile>& files, const VolumeBuildOptions& options) {
    Node root;
    for (const VolumeBuildFile& file : files) {
        Node* at = &root;
        size_t start = 0;
        for (;;) {
            size_t slash = file.path.find('/', start);
            std::string name = file.path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
            // The lookup creates an empty slot on first use, so "a/b" and "a/c" share one node
            // "a". When a path occurs twice, the later file replaces the earlier one.
            auto& child = at->children[name];
            if (!child) {
                child = std::make_unique<Node>();
                child->name = name;
            }
            if (slash == std::string::npos) {
                child->file = &file;
                break;
            }
            at = child.get();
            start = slash + 1;
        }
    }

    // Nodes from offset 20 in walk order, then the name area.
    std::vector<Node*> order;
    uint32_t next = 20;
    std::string names(1, '\0');  // the root's empty name
    auto lay = [&](auto& self, Node& node) -> void {
        node.offset = next;
        // A folder takes three words plus one per child, a file four words. A root holding one
        // file sits at 20 and takes 16 bytes, the file sits at 36, and the nodes end at 52.
        next += node.folder() ? 12 + 4 * uint32_t(node.children.size()) : 16;
        order.push_back(&node);
        for (auto& [name, child] : node.children) self(self, *child);
    };
    lay(lay, root);
    for (Node* node : order) {
        if (node == &root) continue;
        node->name_offset = uint32_t(names.size());
        names += node->name;
        names.push_back('\0');
    }
    uint32_t names_at = next < 32 ? 32 : next;
    uint32_t toc_size = names_at + uint32_t(names.size());
    std::string volume(toc_size, '\0');
    // The complemented tag is 255 minus each byte of the plain one: 'R' is 0x52 and becomes 0xAD.
    volume.replace(0, 4, options.complemented ? "\xAD\x90\xB9\xAC" : "RoFS");
    put32(volume, 4, 0x00020002);
    put32(volume, 8, toc_size);
    put32(volume, 12, names_at);
    put32(volume, 16, uint32_t(names.size()));

    // The first block after the table, rounded up: a table of 2048 bytes gives block 1, one of
    // 2049 gives block 2.
    uint32_t data_block = (toc_size + block - 1) / block;
    // Writes a folder's record, then its children in name order, recursing into subfolders. The
    // generic lambda takes itself as a parameter because it cannot name itself.
    auto parent_of = [&](auto& self, Node& folder, uint32_t parent) -> void {
        put32(volume, folder.offset, (kind_folder << 24) | (names_at + folder.name_offset));
        // The parent counts as an entry: a folder with two children stores 3, then the parent's
        // offset and two child offsets. The root's parent is 0.
        put32(volume, folder.offset + 4, uint32_t(folder.children.size()) + 1);
        put32(volume, folder.offset + 8, parent);
        uint32_t i = 0;
        for (auto& [name, child] : folder.children) {
            put32(volume, folder.offset + 12 + 4 * i++, child->offset);
            if (child->folder()) {
                self(self, *child, folder.offset);
                continue;
            }
            const VolumeBuildFile& f = *child->file;
            // An explicit size wins; otherwise a packed file's size comes from its gzip trailer.
            uint32_t size = f.packed ? (f.size ? f.size : member_size(f.bytes)) : uint32_t(f.bytes.size());
            put32(volume, child->offset, ((f.packed ? kind_packed : kind_file) << 24) | (names_at + child->name_offset));
            put32(volume, child->offset + 4, data_block);
            put32(volume, child->offset + 8, size);
            put32(volume, child->offset + 12, f.packed ? uint32_t(f.bytes.size()) : 0);
            // Pads with zeros up to the file's start block, first after the table and later after
            // the previous file. An empty file advances data_block by 0, so the next file gets the
            // same block number.
            volume.resize(size_t(data_block) * block, '\0');
            volume += f.bytes;
            data_block += uint32_t((f.bytes.size() + block - 1) / block);
        }
    };
    parent_of(parent_of, root, 0);
    // The root's name word points at the empty name.
    put32(volume, 20, (kind_folder << 24) | names_at);
    // Only the bytes change, not their positions, so the name offsets already written stay valid.
    // The terminating zeros become 0xFF.
    std::string name_area = names;
    if (options.complemented) {
        for (char& c : name_area) c = char(255 - uint8_t(c));
    }
    volume.replace(names_at, name_area.size(), name_area);
    volume.resize(std::max<size_t>(size_t(data_block) * block, 64), '\0');
    return volume;
}

// Appends to files and returns false on a listing error, when files may already hold some entries.
// The host's listing order does not matter, since volume_build sorts names.
bool volume_files_from_folder(const std::string& folder, bool pack_all, std::vector<VolumeBuildFile>& files,
                              std::string* error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(to_path(folder), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Folders enter the volume only through the paths of their files, so an empty folder
        // leaves no trace.
        if (it->is_directory()) continue;
        std::string relative = from_path(fs::relative(it->path(), to_path(folder), ec));
        std::ifstream in(it->path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        VolumeBuildFile file;
        // The size test keeps a top-level file named just ".gz" from ending up with an empty path.
        // The packed file's size stays 0, so volume_build takes it from the trailer.
        if (relative.size() > 3 && relative.compare(relative.size() - 3, 3, ".gz") == 0) {
            file.path = relative.substr(0, relative.size() - 3);
            file.bytes = std::move(bytes);
            file.packed = true;
        } else if (pack_all) {
            file.path = relative;
            file.bytes = gzip_pack(bytes);
            file.packed = true;
        } else {
            file.path = relative;
            file.bytes = std::move(bytes);
        }
        files.push_back(std::move(file));
    }
    if (ec) {
        if (error) *error = folder + ": " + ec.message();
        return false;
    }
    return true;
}
