// Doubles of what the race's information, organisation and music call outside the race: a table
// of made-up EVENT rows, locked cars, colour lists, the settings' car count, a scripted music
// stream and a record of every music call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/race/setup/race_services.h"

// The event handle the race tests register their calls under.
inline constexpr uint64_t kEvent = 0x4556454E54ull;

struct RaceDoubles {
    struct Event {
        uint64_t code;
        RaceEventRow row;
    };
    std::vector<Event> events;
    std::vector<uint64_t> lockedCars;
    int colours = 0;          // every model's colour list length
    int gridCarCount = 0;     // 0: the race's own
    bool raceMusicOn = true;
    bool replayMusicOn = true;
    bool ghostOn = true;
    int courseKind = 0;          // the surface of every course
    bool modelFiles = true;      // every car model has a file
    int soundsLeft = 8;          // cars that may still sound this frame
    std::vector<std::string> soundCalls;
    // The clutch pedal reads (player, wheel first) and the byte each writes (0 none).
    struct ClutchRead {
        int player;
        bool wheelFirst;
    };
    std::vector<ClutchRead> clutchReads;
    uint8_t clutchByte = 0;

    // The music stream.
    std::vector<MusicSongRow> raceSongs;
    std::vector<MusicSongRow> demoSongs;
    float streamSeconds = 0.0f;
    uint32_t streamIdentity = 0;
    int streamEnded = 0;
    int pickedSong = -1;
    std::vector<std::string> calls;  // "play source index level", "stop", ...

    void reset() { *this = RaceDoubles(); }
};

RaceDoubles& raceDoubles();
