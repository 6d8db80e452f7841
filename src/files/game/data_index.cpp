/*
 * Builds a RoFS table in memory that lists a game folder, in the record layout volume.cpp reads.
 * The names are first gathered in a tree: from the folder on disk, and for the whole data folder
 * also from the disc image in use and the mods, later sources replacing the sizes of earlier ones.
 * The finished tree is walked twice, once to give each record its offset and once to write records
 * and names. The table is then copied to a block from the caller's allocator.
 */
#include "files/game/data_index.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/disc_image.h"
#include "files/game/file_os.h"
#include "files/game/game_path.h"
#include "files/game/mods.h"

namespace {

// Owns its children. The pointers in by_key stay good when children is sorted, because sorting
// moves the owning pointers and not the nodes.
struct Node {
    std::string name;
    bool folder = false;
    uint32_t size = 0;
    std::vector<std::unique_ptr<Node>> children;
    std::unordered_map<std::string, Node*> by_key;  // lower-cased name: the first entry so named
    uint32_t offset = 0;

    Node* add(std::unique_ptr<Node> child) {
        Node* added = child.get();
        // emplace keeps an existing key: of two names differing in case alone, both become
        // children but lookups find the first.
        by_key.emplace(game_path_key(added->name), added);
        children.push_back(std::move(child));
        return added;
    }
};

// The counts leave out the root itself.
struct Tree {
    Tree() { root.folder = true; }
    Node root;
    unsigned files = 0;
    unsigned folders = 0;
};

bool ends_gz(const std::string& name) {
    return name.size() >= 3 && game_path_key(name.substr(name.size() - 3)) == ".gz";
}

bool is_install_marker(const std::string& name) { return game_path_key(name) == "kz8pc_install.txt"; }

// Compares bytes, so "B" comes before "a"; equal names keep the order they were added in.
void sort_entries(Node& node) {
    std::stable_sort(node.children.begin(), node.children.end(),
                     [](const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) { return a->name < b->name; });
}

void sort_all(Node& node) {
    sort_entries(node);
    for (auto& child : node.children) {
        if (child->folder) sort_all(*child);
    }
}

// Returns false only when the top folder cannot be listed.
bool list_into(Node& node, const std::string& path, int depth, Tree& tree) {
    if (depth > data_index_max_depth) {
        log_printf("data: %s is more than %d folders deep; its files are not listed", path.c_str(), data_index_max_depth);
        return true;
    }
    std::vector<os_entry> entries;
    uint32_t error = 0;
    if (!os_list(ansi_to_wide(path + "\\*"), [&](const os_entry& e) { entries.push_back(e); }, &error)) {
        if (depth == 0) return false;
        log_printf("data: %s could not be listed (error %lu); its files are left out", path.c_str(), (unsigned long)error);
        return true;
    }
    for (const os_entry& entry : entries) {
        if (entry.name == L"." || entry.name == L".." || entry.hidden_or_system) continue;
        bool whole = false;
        std::string name = os_wide_to_ansi(entry.name, &whole);
        // The ".gz" test applies to folders as well as files, so such a folder is skipped with its
        // contents.
        if (ends_gz(name) || (depth == 0 && is_install_marker(name))) continue;
        auto child = std::make_unique<Node>();
        child->name = name;
        if (entry.folder) {
            ++tree.folders;
            child->folder = true;
            list_into(*child, path + "\\" + name, depth + 1, tree);
        } else {
            ++tree.files;
            // A size of 4 GiB or more is held at the largest 32-bit value: 5 GiB would otherwise
            // be cut to 1 GiB.
            child->size = entry.size >> 32 ? 0xFFFFFFFFu : uint32_t(entry.size);
        }
        node.add(std::move(child));
    }
    sort_entries(node);
    return true;
}

Node* find_nocase(Node& folder, const std::string& name) {
    auto it = folder.by_key.find(game_path_key(name));
    return it == folder.by_key.end() ? nullptr : it->second;
}

// Adds one file by its backslash-separated path, creating missing folders, or replaces the size of
// a file already there. An existing entry keeps its spelling, since lookups ignore case. Every
// part is checked before the tree is touched, so a refused name leaves no empty folders behind.
void insert(Tree& tree, const std::string& path, uint32_t size, const char* source, const char* place) {
    if (ends_gz(path) || is_install_marker(path)) return;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Names from a disc image are outside input: none may lead the game's walks out of the
    // data folder once they are turned back into game paths.
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || !game_name_contained(part)) {
            log_printf("%s: %s is not a name inside %s; left out", source, path.c_str(), place);
            return;
        }
    }
    Node* at = &tree.root;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool want_folder = i + 1 < parts.size();
        Node* found = find_nocase(*at, parts[i]);
        // A file cannot stand where a folder is, nor the reverse. This is met before anything was
        // added: below a newly created folder there is nothing to clash with.
        if (found && found->folder != want_folder) {
            log_printf("%s: %s is a %s in %s; left out", source, path.c_str(), found->folder ? "folder" : "file", place);
            return;
        }
        if (!found) {
            auto child = std::make_unique<Node>();
            child->name = parts[i];
            child->folder = want_folder;
            found = at->add(std::move(child));
            // Counts new nodes alone; the log line about replaced files in data_index_build
            // depends on that.
            ++(want_folder ? tree.folders : tree.files);
        }
        at = found;
    }
    at->size = size;
}

// Carries over files with their paths rebuilt from the root, so a folder without files is not
// carried over.
void insert_files_of(Tree& into, const Node& folder, const std::string& prefix) {
    for (const auto& child : folder.children) {
        std::string path = prefix.empty() ? child->name : prefix + "\\" + child->name;
        if (child->folder) {
            insert_files_of(into, *child, path);
        } else {
            insert(into, path, child->size, "data", "the disc image");
        }
    }
}

// A folder takes 12 bytes plus 4 for each child, but no less than a file: none or one child gives
// 16, three give 24. The walk in volume.cpp asks for 16 bytes at any child record.
uint32_t node_bytes(const Node& node) {
    if (!node.folder) return 16;
    return std::max<uint32_t>(16, 12 + 4 * uint32_t(node.children.size()));
}

// Gives out offsets parent first, then children in their sorted order, so sorting has to be
// finished by now. The sums are 64-bit, so the limit check afterwards sees the true totals.
void layout(Node& node, uint64_t& next, uint64_t& names) {
    node.offset = uint32_t(next);
    next += node_bytes(node);
    names += node.name.size() + 1;
    for (auto& child : node.children) layout(*child, next, names);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Follows the same order as layout. It needs the offsets of all nodes set beforehand, as a
// folder's record holds those of its children.
void write_nodes(const Node& node, uint32_t parent, std::vector<uint8_t>& out, uint32_t& name_at) {
    // The name's offset shares this word with the kind in the top byte, so it has to stay below
    // 0x1000000.
    uint32_t word0 = name_at | (node.folder ? 0x01000000u : 0);
    std::memcpy(out.data() + name_at, node.name.c_str(), node.name.size() + 1);
    name_at += uint32_t(node.name.size() + 1);
    put32(out, node.offset, word0);
    if (node.folder) {
        // The count includes the folder itself: two children are written as 3.
        put32(out, node.offset + 4, uint32_t(node.children.size()) + 1);
        put32(out, node.offset + 8, parent);
        for (size_t i = 0; i < node.children.size(); ++i) put32(out, node.offset + 12 + 4 * i, node.children[i]->offset);
    } else {
        // The word at byte 4, a file's position in a real volume, stays zero from the table's
        // initial fill.
        put32(out, node.offset + 8, node.size);
    }
    for (const auto& child : node.children) write_nodes(*child, node.offset, out, name_at);
}

}  // namespace

// Returns a block from the caller's allocator, or null with size set to 0. The allocator is called
// last, once the table is complete, so no earlier failure leaves a block behind.
void* data_index_build(const char* game_path, data_index_allocator allocate, uint32_t* size) {
    if (size) *size = 0;
    if (!game_path || !allocate) return nullptr;
    std::string windows = game_path_to_windows(game_path);
    while (!windows.empty() && windows.back() == '\\') windows.pop_back();
    bool whole_data = game_path_key(game_path_normalise(game_path)) == "data";
    Tree tree;

    if (!whole_data || !disc_image_in_use()) {
        if (!list_into(tree.root, windows, 0, tree)) {
            log_printf("data: %s could not be listed", windows.c_str());
            return nullptr;
        }
        mods_load();
    } else {
        Tree folder;
        if (!list_into(folder.root, windows, 0, folder)) {
            log_printf("data: %s could not be listed", windows.c_str());
            return nullptr;
        }
        for (const DiscImageFile& file : disc_image_files()) insert(tree, file.name, file.size, "disc image", "the disc image");
        unsigned disc_files = tree.files;
        // Comes after the disc's files so that the data folder's sizes win.
        insert_files_of(tree, folder.root, std::string());
        sort_all(tree.root);
        // A replaced file adds nothing to tree.files: 100 disc files and 10 of the folder making
        // 107 together means 3 were replaced.
        log_printf("data: %u files of the disc image, %u of the data folder (%u of them in place of the disc's)",
                   disc_files, folder.files, disc_files + folder.files - tree.files);
        mods_load();
    }

    if (whole_data && !mods_files().empty()) {
        // Sorted by key so that a folder's first spelling does not depend on the hash order.
        std::vector<const ModFile*> files;
        for (const auto& [key, file] : mods_files()) files.push_back(&file);
        std::sort(files.begin(), files.end(), [](const ModFile* a, const ModFile* b) {
            return game_path_key(a->relative_path) < game_path_key(b->relative_path);
        });
        for (const ModFile* file : files) insert(tree, file->relative_path, file->size, "mods", "the data folder");
        sort_all(tree.root);
    }

    // Records start after the 20-byte header, where volume.cpp expects the root.
    uint64_t node_end = 20, names = 0;
    layout(tree.root, node_end, names);
    if (node_end + names >= data_index_limit) {
        log_printf("data: %s holds too many files to list", windows.c_str());
        return nullptr;
    }
    uint32_t total = uint32_t(node_end + names);
    std::vector<uint8_t> table(total, 0);
    std::memcpy(table.data(), "RoFS", 4);
    put32(table, 4, data_index_version);
    put32(table, 8, total);
    put32(table, 12, uint32_t(node_end));
    put32(table, 16, uint32_t(names));
    uint32_t name_at = uint32_t(node_end);
    write_nodes(tree.root, 0, table, name_at);

    void* block = allocate(total);
    if (!block) return nullptr;
    std::memcpy(block, table.data(), total);
    if (size) *size = total;
    log_printf("data: %u files in %u folders listed (a %u-byte table)", tree.files, tree.folders, total);
    return block;
}
