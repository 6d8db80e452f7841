// The game volume: how console-side code finds its files. Lookups go to the data folder
// through the host files ("host:data/" + game path); a table of the whole data folder in the
// RoFS table form serves folder walks.
#pragma once

#include <cstdint>

// The result of a lookup.
struct FileEntry {
    uint32_t flags;       // 1 a file, 2 a folder; 4 the file is stored packed
    uint32_t storedSize;  // the packed size when packed, else the size
    uint32_t size;
    uint32_t position;    // 0 for data-folder files
};
static_assert(sizeof(FileEntry) == 16);

constexpr uint32_t kFileEntryFile = 1, kFileEntryFolder = 2, kFileEntryPacked = 4;

// A place in a RoFS table: the table and a node offset in it; a null table means "not there".
struct RofsHolder {
    const uint8_t* table;
    uint32_t node;
};

constexpr uint32_t kRofsRoot = 20;
constexpr uint32_t kRofsNodeFile = 0, kRofsNodeFolder = 1, kRofsNodePacked = 2;

class GameVolume {
public:
    GameVolume();
    ~GameVolume();
    GameVolume(const GameVolume&) = delete;
    GameVolume& operator=(const GameVolume&) = delete;

    GameVolume* previous = nullptr;
    GameVolume* next = nullptr;
    int32_t kind = 0;
    const char* fileName = nullptr;
    RofsHolder holder{nullptr, 0};
    uint32_t tableSize = 0;
    int32_t open = 0;
    void* tableBlock = nullptr;
};

// The volume every console-side load uses.
extern GameVolume gameVolume;

void fso_open(GameVolume* volume, int kind, const char* fileName, uint32_t sizeHint);
int fsFindEntry(const char* path, FileEntry* entry, GameVolume* volume = &gameVolume);
int fsLocate(const char* path, char* hostPath, int capacity, uint32_t* position, uint32_t* storedSize,
             GameVolume* volume = &gameVolume);
int fsLocateDefault(const char* path, char* hostPath, uint32_t* position, uint32_t* storedSize,
                    GameVolume* volume = &gameVolume);
// The lookup repeated until the file is there. False only for a path that would lead outside
// the game data, which is never read.
bool fsFindEntryWaiting(const char* path, FileEntry* entry, GameVolume* volume = &gameVolume);
uint32_t fileSize(const char* path, int packed, GameVolume* volume = &gameVolume);
uint32_t fileLoadSize(const char* path, int unpack);
uint32_t fileSizeRounded(const char* path, int unpack);
RofsHolder* rofsFindPath(RofsHolder* result, const RofsHolder* start, const char* path);

// The host path of a game path: "host:data/" + path, cut to the capacity.
void fsHostPath(const char* path, char* hostPath, int capacity, const char* suffix = nullptr);

// Tests: the volume closed, its table given back.
void gameVolumeClose(GameVolume* volume);
