// Part files of a car (a tyre file, a wheel file) read beside its car model file: the block each
// is read into, and the game's file layer as the race hands it over (its size lookup and its
// queue of loads, run in the order of the files' places on the volume).
#pragma once

#include <cstddef>
#include <cstdint>

struct CarPartFiles {
    // The size of a game file; false when it is not there.
    bool (*size)(const char* path, uint32_t* bytes) = nullptr;
    // Queues the load of path into buffer (bytes long); done(user, buffer or null on failure)
    // runs when the queue is run. The path lies in the buffer and must live until the load.
    void (*queue)(const char* path, void* buffer, uint32_t bytes, void (*done)(void* user, void* result),
                  void* user) = nullptr;
    // Reads a whole game file into a new 64-aligned block of the game heap; null when it cannot.
    uint8_t* (*load)(const char* path, uint32_t* bytes) = nullptr;
};
void setCarPartFiles(const CarPartFiles& files);
const CarPartFiles& carPartFiles();

// A block of the game heap (64-aligned) for a part file: its size rounded up to 64, but room
// for the path at least. A file larger than the console's limit (limit 0: none) is logged and
// still read. Null (logged) when the file is not there or there is no memory; *sizeOut gets
// the block's size (0 on failure) and *fileBytes the file's.
uint8_t* carPartBuffer(const char* what, const char* path, uint32_t limit, const char* limitName, uint32_t* sizeOut,
                       uint32_t* fileBytes);
// A 64-aligned copy of a part block; null for no source, or (logged) without memory.
uint8_t* carPartCopy(const char* what, const uint8_t* source, uint32_t size);

// A tyre file's game path into buffer: "menu/tire/n<number>" for the menu's tyre, else
// "tire/n<number>"; the buffer is the result.
char* tyreFileName(char* buffer, size_t size, int32_t number, bool menu);

// Formats folder + name into out; false when the name would leave the folder (a separator, a
// drive, a parent step, an empty name) or the path does not fit.
bool carPartPath(char* out, size_t size, const char* folder, const char* name);

// The settings the car models follow ([Graphics] MenuWheels, MenuWheelsSpeed, MenuTires), read
// at each use so that a change during a race takes effect at the next frame; the platform's
// settings unless replaced.
struct CarModelSettings {
    bool (*menuWheels)();
    int (*menuWheelsSpeed)();  // km/h
    bool (*menuTires)();
};
CarModelSettings& carModelSettings();
