// The demo set-up of a time-trial course or licence test: "demo/" + the race id, a saved object
// whose body is a recorded run of the race. Loading it gives the race's player the run's driver
// settings and its recorded controls, which the race then plays back.
#pragma once

#include <cstddef>
#include <cstdint>

class RaceSolitaire;

class SettingSerialize {
public:
    // The console's largest demo set-up file.
    static constexpr uint32_t kDemoFileLimit = 0x41940;

    // Loads "demo/" + raceId into the race; false (the race unchanged) when the file is missing
    // or damaged.
    static bool loadDemoFile(RaceSolitaire& race, const char* raceId);
    // The buffer a demo file of fileSize bytes (rounded up to 64) is read into: the console's
    // limit, or the file's size when larger, which is logged with the path.
    static uint32_t demoBufferSize(const char* path, uint32_t fileSize);
    // The file as read (bytesRead bytes at block, its body restored in place when it checks)
    // into the race; false when its save header, CRC or saved race is damaged.
    static bool applyDemoFile(RaceSolitaire& race, uint8_t* block, size_t bytesRead);
};
