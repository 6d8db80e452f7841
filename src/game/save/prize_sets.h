// The prize sets already received and the championship series the player left in the middle.
#pragma once

#include <cstdint>

struct SaveCursor;

class PrizeSetFlags {
public:
    static constexpr int kInline = 200;
    void reset();
    int size() const;
    uint8_t* entry(int index);
    bool isReceived(const char* set);
    // The set's flag set to 1; null when the set is unknown.
    uint8_t* markReceived(const char* set);
    void writeList(SaveCursor* cursor);
    const uint8_t* readList(const uint8_t* position, const uint8_t* end);
    void readOld(const uint8_t* block);

    uint8_t flags[kInline];
};
static_assert(sizeof(PrizeSetFlags) == 200);

constexpr int kSavedCarSize = 464;  // the saved car equipment

struct ChampionshipEntrant {
    uint8_t car[kSavedCarSize];
    int32_t value;
};
static_assert(sizeof(ChampionshipEntrant) == 468);

struct ChampionshipHead {
    int32_t stored;
    char returnPage[64];
    char raceCode[32];
    char secondRaceCode[32];
    int32_t values[2];
};
static_assert(sizeof(ChampionshipHead) == 140);

class ChampionshipSave {
public:
    static constexpr int kInline = 8, kMaxExtra = 24;
    static constexpr uint32_t kSection = 7;
    void reset();
    int count() const;
    // 8 to 32; the entrants past 8 live in the side store.
    bool setCount(int count);
    // Entrant i (0 .. count-1); copied out and in, as the extra ones live in the side store.
    bool entrant(int i, ChampionshipEntrant* out) const;
    bool setEntrant(int i, const ChampionshipEntrant& in);
    void writeFixed(SaveCursor* cursor) const;
    void readFixed(const uint8_t* block);
    void writeSection(SaveCursor* cursor) const;
    void readSection(const uint8_t* data, uint32_t size);
    void release();

    ChampionshipHead head;
    ChampionshipEntrant entrants[kInline];
};
static_assert(sizeof(ChampionshipSave) == 3884);
