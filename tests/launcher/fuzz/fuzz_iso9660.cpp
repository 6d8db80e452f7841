// Fuzz target: a disc image, opened and walked (folders, names, reads).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/text/util.h"
#include "files/disc/iso9660.h"

namespace {

std::string image_path() {
    const char* folder = std::getenv("TMPDIR");
    static int id = std::rand();
    return std::string(folder && *folder ? folder : "/tmp") + "/kz8fuzz-" + std::to_string(id) + ".iso";
}

// A damaged image can have a folder that leads back to itself or its parent. The depth limit ends
// such a loop, and the budget, shared by reference across the whole walk, limits how many folders
// are read when they branch widely.
void walk(const IsoImage& image, const IsoEntry& folder, int depth, int& budget) {
    std::vector<IsoEntry> entries;
    if (depth > 8 || --budget < 0 || !iso9660_read_dir(image, folder, entries, nullptr)) return;
    for (const IsoEntry& entry : entries) {
        if (entry.folder) {
            walk(image, entry, depth + 1, budget);
            continue;
        }
        // The answer is not used: the reads below are tried for entries outside the image too.
        iso9660_entry_inside(image, entry);
        char buffer[64];
        uint32_t n = entry.size < sizeof buffer ? uint32_t(entry.size) : uint32_t(sizeof buffer);
        // Aims at the end of the file, where a wrong size or position shows first.
        iso9660_read(image, entry, entry.size - n, buffer, n, nullptr);
        if (entry.size <= 65536) {
            std::string bytes;
            iso9660_read_all(image, entry, bytes, nullptr);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = image_path();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    IsoImage image;
    std::wstring error;
    if (iso9660_open(image, utf8_to_wide(path), &error)) {
        int budget = 64;
        walk(image, image.root, 0, budget);
        IsoEntry entry;
        // Lookups take a separate way through the reader from the walk: one plain name, and one
        // path with a folder and a version number.
        iso9660_find(image, "KZ8.VOL", entry, &error);
        iso9660_find(image, "/A/B;1", entry, &error);
    }
    std::remove(path.c_str());
    return 0;
}
