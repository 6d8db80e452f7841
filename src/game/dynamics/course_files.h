// The course files of the game's region: the course folder, the list of its files sorted by
// name code, the substitution that the course forcer sets, and the path, size and load of one
// course file.
#pragma once

#include <cstdint>
#include <vector>

// What the course list needs of the game volume (the game's own goes through the volume; tests
// give their own).
class CourseFileSystem {
public:
    virtual ~CourseFileSystem() = default;
    virtual bool folderExists(const char* path) = 0;
    // Calls each(name) for the folder's course files; the names stay valid while the volume is
    // mounted (they are not copied).
    virtual void listFolder(const char* path, void (*each)(const char* name, void* user), void* user) = 0;
    // The file's unpacked size, 0 when missing.
    virtual uint32_t fileSize(const char* path) = 0;
    // Reads the file whole into the block; false when it could not.
    virtual bool loadFile(const char* path, void* block, uint32_t size) = 0;
};

struct CourseFileEntry {
    uint64_t code;
    const char* name;
};

void courseSetRegion(int index);
// Chooses the course folder and fills the sorted list, through the given file system, which
// the later path, size and load calls use too. The game's own goes through the game volume
// (courseRegionFolder).
void courseRegionFolderFrom(CourseFileSystem& files);
void courseRegionFolder();
// Forgets the folder, the list and the substitution (a new run, or a test).
void courseFilesReset();

int courseFileCount();
const char* courseFileNameAt(int i);
// The listed name of exactly that code, or null.
const char* courseFileFind(uint64_t code);
// The name that builds a path: the substitution applies, and a code that is not listed gives
// the first entry's name; null (logged) when no course file is listed at all.
const char* courseFileNameOf(uint64_t code);
// The course folder, "/" and the file's name in the 256-byte buffer; null when there is no name.
char* courseFilePath(uint64_t code, char* buffer);
// The file's unpacked size rounded up to 64 bytes; 0 when there is none.
uint32_t courseFileSize(uint64_t code);
// Loads the file into the block and returns it; null (logged) when the file is missing,
// unreadable or larger than the block, so a race never starts on a cut course.
void* courseFileLoad(uint64_t code, void* block, uint32_t blockSize);
void courseFileSubstitute(uint64_t from, uint64_t to);
// The substitution in force: the code whose file is replaced (0 none) and the replacing code.
uint64_t courseFileSubstituteFrom();
uint64_t courseFileSubstituteTo();
// A listed file of the folder read whole (unpacked) without a log line; false when it cannot be.
bool courseFileReadNamed(const char* name, std::vector<uint8_t>& out);
