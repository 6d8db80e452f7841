// The race music play list kept in the options: the songs of the race-song group, each on or off,
// played shuffled or in order. Songs are named by the code of their console stream name, so a
// list stays valid when the music files are converted or replaced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct SaveCursor;

struct MusicSong {
    uint64_t code;
    uint8_t played;
    uint8_t on;
    int16_t order;
    uint8_t unused[4];
};
static_assert(sizeof(MusicSong) == 16);

struct MusicPlayListData {
    uint32_t count;
    uint16_t position;
    uint8_t shuffle;
    uint8_t allOff;
    uint16_t seed;
    uint8_t unused[6];
    MusicSong songs[64];
};
static_assert(sizeof(MusicPlayListData) == 1040);

// The race-song group of the music list, by file name (the sound side fills it when it reads the
// music list).
void setMusicBgmSongs(const std::vector<std::string>& names);
const std::vector<std::string>& musicBgmSongs();

// Whether a song's file can be played (the sound side checks the music folder); without a check
// every file counts as there.
using MusicFileCheck = bool (*)(const char* name);
void setMusicFileCheck(MusicFileCheck check);

class MusicPlayList {
public:
    static constexpr uint32_t kInline = 64;
    MusicPlayList() = default;
    MusicPlayList(const MusicPlayList&) = delete;
    ~MusicPlayList();
    MusicPlayList& operator=(const MusicPlayList& other);

    // The code of a stream name: ".wav" and ".mp3" read as ".ads" first.
    static uint64_t trackCode(const char* name);
    void rebuild();
    MusicSong* song(uint32_t i);
    MusicSong* findSong(uint32_t track);
    MusicSong* next();
    // The next song whose file can be played; null when none is found within count songs or a
    // second.
    MusicSong* nextRaceSong();
    // The BGM list index of a song's code (0 when none has it).
    static uint32_t findTrack(const MusicSong& song);
    void setShuffle(int flag);
    void newRound();
    void shuffle();
    void sequential();
    void startRound();
    void limitCount();
    void writeList(SaveCursor* cursor);
    const uint8_t* loadList(const uint8_t* position, const uint8_t* end);
    void checkOld();

    MusicPlayListData data{};

private:
    struct Match {
        std::vector<uint64_t> codes;
        std::vector<bool> used;
        uint32_t count = 0;
        bool changed = false;
    };
    bool matchSong(Match* match, const uint8_t* entry);
    void keepRaw(const MusicSong& song);
    void check(Match* match);
};
static_assert(sizeof(MusicPlayList) == 1040);
