/*
 * Picks a course folder, keeps its file names sorted by name code, and turns a code into a name, a
 * path, a size or a loaded block. Everything shares one state object, so courseSetRegion comes
 * first, then courseRegionFolderFrom, then the lookups. Size and load both go through
 * courseFilePath and courseFileNameOf, so a substitution or a fallback name applies to them alike.
 * The file system and the listed names are borrowed and must outlive their use here.
 */
#include "game/dynamics/course_files.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/stdlib/console_stdlib.h"
#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"

namespace {

const char* const kRegionFolders[5] = {"courses/US", "courses/JP", "courses/US", "courses/UK", "courses/EU"};

struct CourseFiles {
    int region = 0;
    const char* folder = nullptr;
    CourseFileSystem* files = nullptr;
    std::vector<CourseFileEntry> list;
    uint64_t from = 0, to = 0;
};

CourseFiles& state() {
    static CourseFiles s;
    return s;
}

// Compares instead of subtracting, because a 64-bit difference cut down to int could lose its sign
// and spoil the order indexOf relies on.
int compareCodes(const void* a, const void* b) {
    uint64_t x = static_cast<const CourseFileEntry*>(a)->code, y = static_cast<const CourseFileEntry*>(b)->code;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Binary search over the sorted list; a code that is not there gives -1.
int indexOf(uint64_t code) {
    const auto& list = state().list;
    size_t low = 0, high = list.size();
    // The code, if listed, lies in [low, high); high is excluded, so it moves to middle while low
    // moves past it.
    while (low < high) {
        size_t middle = (low + high) / 2;
        if (list[middle].code == code) return int(middle);
        if (code > list[middle].code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return -1;
}

// An index outside 0 to 4 falls back to entry 2, so the table is never read out of bounds.
const char* folderOf(int index) { return kRegionFolders[index >= 0 && index <= 4 ? index : 2]; }

}  // namespace

void courseSetRegion(int index) { state().region = index; }

void courseRegionFolderFrom(CourseFileSystem& files) {
    CourseFiles& s = state();
    s.files = &files;
    s.folder = nullptr;
    s.list.clear();
    // The region's own folder is tried first, then US, JP, UK and EU; the first one that exists
    // wins.
    const int candidates[5] = {s.region, 2, 1, 3, 4};
    for (int c : candidates) {
        if (files.folderExists(folderOf(c))) {
            s.folder = folderOf(c);
            break;
        }
    }
    if (!s.folder) {
        gamePrintf("PC: courses: none of courses/US, JP, UK, EU: no courses\n");
        return;
    }
    // Compares the text, not the index, since entries 0 and 2 name the same folder.
    if (std::strcmp(s.folder, folderOf(s.region)) != 0)
        gamePrintf("PC: courses: the region's folder is not there: %s\n", s.folder);
    files.listFolder(
        s.folder,
        [](const char* name, void* user) {
            static_cast<std::vector<CourseFileEntry>*>(user)->push_back(CourseFileEntry{nameToCode(name), name});
        },
        &s.list);
    if (!s.list.empty()) ps2_qsort(s.list.data(), s.list.size(), sizeof(CourseFileEntry), compareCodes);
}

// Also puts the region back to 0 and drops the file system, so both must be set again before files
// can be loaded.
void courseFilesReset() {
    CourseFiles& s = state();
    s = CourseFiles{};
}

int courseFileCount() { return int(state().list.size()); }

const char* courseFileNameAt(int i) {
    const auto& list = state().list;
    return i >= 0 && size_t(i) < list.size() ? list[size_t(i)].name : nullptr;
}

const char* courseFileFind(uint64_t code) {
    int i = indexOf(code);
    return i < 0 ? nullptr : state().list[size_t(i)].name;
}

const char* courseFileNameOf(uint64_t code) {
    CourseFiles& s = state();
    // Applied once: the replacing code is not substituted again, and if it is not listed the first
    // entry is used, not the replaced file.
    if (s.from != 0 && code == s.from) code = s.to;
    if (s.list.empty()) {
        // There is no first entry to fall back on.
        gamePrintf("PC: courses: no course files listed, course %08x%08x not found\n", unsigned(code >> 32), unsigned(code));
        return nullptr;
    }
    int i = indexOf(code);
    return s.list[size_t(i < 0 ? 0 : i)].name;
}

char* courseFilePath(uint64_t code, char* buffer) {
    const char* name = courseFileNameOf(code);
    if (!name) {
        buffer[0] = 0;
        return nullptr;
    }
    const char* folder = state().folder ? state().folder : folderOf(state().region);
    std::snprintf(buffer, 256, "%s/%s", folder, name);
    return buffer;
}

uint32_t courseFileSize(uint64_t code) {
    char path[256];
    if (!courseFilePath(code, path) || !state().files) return 0;
    uint32_t size = state().files->fileSize(path);
    // Rounds up to a multiple of 64: 100 becomes 163, then 128. Above 0xFFFFFFC0 the addition
    // would wrap to a tiny size, so 0 is returned.
    return size > 0xFFFFFFC0u ? 0 : (size + 63) & ~63u;
}

void* courseFileLoad(uint64_t code, void* block, uint32_t blockSize) {
    char path[256];
    if (!courseFilePath(code, path) || !state().files || !block) return nullptr;
    // This is the rounded size, so a file of 100 bytes needs a block of at least 128.
    uint32_t size = courseFileSize(code);
    if (size == 0) {
        gamePrintf("PC: course %s: not found\n", path);
        return nullptr;
    }
    if (size > blockSize) {
        // A cut course would be relocated and raced with its end missing.
        gamePrintf("PC: course %s: %u bytes, its block %u: too large, not loaded\n", path, size, blockSize);
        return nullptr;
    }
    if (!state().files->loadFile(path, block, blockSize)) {
        gamePrintf("PC: course %s: not read\n", path);
        return nullptr;
    }
    return block;
}

void courseFileSubstitute(uint64_t from, uint64_t to) {
    state().from = from;
    // Clearing with from 0 also zeroes the replacing code, whatever was passed.
    state().to = from ? to : 0;
}

uint64_t courseFileSubstituteFrom() { return state().from; }
uint64_t courseFileSubstituteTo() { return state().to; }

// Takes the name as given, with no substitution or first-entry fallback, and sizes the buffer to
// the exact byte count. Every failure leaves the output empty, so a partly read file is not handed
// on.
bool courseFileReadNamed(const char* name, std::vector<uint8_t>& out) {
    out.clear();
    CourseFiles& s = state();
    if (!name || !s.files) return false;
    char path[256];
    std::snprintf(path, sizeof path, "%s/%s", s.folder ? s.folder : folderOf(s.region), name);
    const uint32_t size = s.files->fileSize(path);
    if (size == 0 || size > 0x10000000u) return false;
    out.resize(size);
    if (s.files->loadFile(path, out.data(), size)) return true;
    out.clear();
    return false;
}
