/*
 * Maps a car's name code back to its file name, and that name to a path in one of four model
 * folders. The functions share one list, which carNameIndexLoadFrom empties, fills through the
 * lister's callback and sorts by code, as the binary search needs. Until it is loaded, lookups by
 * code find nothing.
 */
#include "game/carmodel/car_model_index.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/database/name_code.h"

namespace {

struct CarIndexEntry {
    uint64_t code;
    std::string name;
};

std::vector<CarIndexEntry>& carIndex() {
    static std::vector<CarIndexEntry> entries;
    return entries;
}

// A binary search over [0, count); not found gives 0, as the console's lookup did.
size_t carIndexFind(uint64_t code) {
    const std::vector<CarIndexEntry>& e = carIndex();
    size_t lo = 0, hi = e.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (e[mid].code == code) return mid;
        if (e[mid].code < code) lo = mid + 1;
        else hi = mid;
    }
    return 0;
}

void carIndexAdd(const char* name, void*) {
    if (name && name[0]) carIndex().push_back({nameToCode(name), name});
}

}  // namespace

void carNameIndexLoadFrom(CarModelFolderLister list) {
    carNameIndexReset();
    if (!list) return;
    list("cars/day", carIndexAdd, nullptr);
    // Stable, so names with equal codes stay in the order they were listed.
    std::stable_sort(carIndex().begin(), carIndex().end(),
                     [](const CarIndexEntry& a, const CarIndexEntry& b) { return a.code < b.code; });
}

void carNameIndexReset() { carIndex().clear(); }

int carNameIndexCount() { return int(carIndex().size()); }

const char* carFileName(uint64_t code) {
    if (carIndex().empty()) return nullptr;
    return carIndex()[carIndexFind(code)].name.c_str();
}

bool carModelExists(uint64_t code) {
    if (carIndex().empty()) return false;
    // A miss also comes back as position 0, so the code found there must be compared again.
    return carIndex()[carIndexFind(code)].code == code;
}

const char* carFileNameIfExists(uint64_t code) { return carModelExists(code) ? carFileName(code) : nullptr; }

bool carModelPath(uint64_t code, int set, char* out, size_t size) {
    return carModelFolderPath(carFileNameIfExists(code), set, out, size);
}

bool carModelFolderPath(const char* name, int set, char* out, size_t size) {
    static const char* const kFolders[4] = {"cars/day/", "cars/night/", "menu/cars/", "cars/eve/"};
    if (!name || set < 0 || set > 3) return false;
    const int n = std::snprintf(out, size, "%s%s", kFolders[set], name);
    // snprintf returns the full length even when it cuts the text: a size of 16 holds "cars/day/"
    // and six more characters, and a seventh makes this false.
    return n > 0 && size_t(n) < size;
}
