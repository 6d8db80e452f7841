// The card walks that need only a listing: the used clusters and the save-folder scan.
#include <algorithm>

#include "console/memcard/memcard_files.h"
#include "console/memcard/memcard_folder.h"

namespace {
char walk_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

#ifdef _WIN32
constexpr char k_separator = '\\';
#else
constexpr char k_separator = '/';
#endif
}  // namespace

// A folder with a 1500-byte file and an empty sub-folder uses 5 clusters: 2 for its own entries
// with the dots, 2 for the file and 1 for the sub-folder. A sub-folder that cannot be listed adds
// 1 and the count goes on.
int64_t memcard_used_clusters(const std::string& folder) {
    std::vector<memcard_os_entry> entries;
    if (!memcard_list_folder(folder, &entries)) return memcard_dir_clusters(0);
    std::string root = folder;
    if (!root.empty() && root.back() != '\\' && root.back() != '/') root += k_separator;
    int64_t used = memcard_dir_clusters(int64_t(entries.size()));
    for (const memcard_os_entry& e : entries) {
        // Skipping links also keeps the recursion finite when one points back to a parent folder.
        if (e.link) continue;  // counted as an entry above; what it points to is not the card's
        used += e.folder ? memcard_used_clusters(root + e.name + k_separator) : memcard_file_clusters(e.size);
    }
    return used;
}

std::vector<std::string> save_folders_scan(const std::string& root) {
    std::vector<memcard_os_entry> entries;
    std::vector<std::string> names;
    if (!memcard_list_folder(root, &entries)) return names;
    for (const memcard_os_entry& e : entries) {
        if (e.folder) names.push_back(e.name);
    }
    // Only ASCII letters are folded; two names that differ just in their case compare equal, so
    // their order is not fixed.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return walk_lower(x) < walk_lower(y); });
    });
    return names;
}
