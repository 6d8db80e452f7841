// The colour database (the colours each car model is offered in, and their names) and the
// race-mode database (each race mode's head-up display objects). Both images are checked
// whole when loaded; every lookup then stays inside them.
#pragma once

#include <cstddef>
#include <cstdint>

class CarColorDatabase {
public:
    int load();
    int loadFiles(uint8_t* buffer, size_t size);

    int colorCode(uint64_t modelCode, int n) const;
    int colorIndex(uint64_t modelCode, uint32_t colorCode) const;
    int colorCount(uint64_t modelCode) const;
    // The colour's 16-byte record: code, international name, Japanese name, swatch.
    const uint8_t* findColor(uint32_t colorCode) const;
    const char* colorName(uint32_t colorCode) const;

    const uint8_t* colours = nullptr;
    const uint8_t* names = nullptr;

private:
    // Checks the two images; on failure neither is kept.
    bool accept(const uint8_t* image, size_t imageSize, const uint8_t* strings, size_t stringsSize, const char* from);
    const uint8_t* modelEntry(uint64_t modelCode) const;
    void release();

    uint8_t* block_ = nullptr;  // what this object allocated
};

// The columns of a RACE_DETAIL row that the head-up display places by. The anchors keep their
// low byte only.
struct RaceDetailRow {
    uint16_t type = 0, subType = 0;
    uint8_t alignY = 0, alignX = 0;
    int16_t mode = 0, x = 0, y = 0, width = 0, height = 0;
};

class RaceModeDatabase {
public:
    RaceModeDatabase() = default;
    virtual ~RaceModeDatabase();

    int load();
    void release();
    int find(const char* modeName) const;
    int select(const char* modeName);
    int select(uint64_t modeCode);
    int selectModeById(int id);
    int detailCount() const;
    int selectDetail(int n);
    // The selected detail's columns; false when none is selected.
    bool detailRow(RaceDetailRow& row) const;

    const uint8_t* modes = nullptr;
    const uint8_t* details = nullptr;
    const uint8_t* currentMode = nullptr;
    const uint8_t* currentDetail = nullptr;

private:
    uint8_t* loadRecords(const char* name, size_t bufferSize, uint16_t minimumRecord);
    uint8_t* checked(uint8_t* block, size_t size, uint16_t minimumRecord, const char* name);

    uint8_t* modesBlock_ = nullptr;
    uint8_t* detailsBlock_ = nullptr;
};

extern CarColorDatabase globalCarColorDatabase;
extern RaceModeDatabase globalRaceModeDatabase;

// Record sizes the lookups rely on: a mode reads 32 detail codes up to byte 272, a detail is
// read up to byte 40 by the race display.
constexpr uint16_t kRaceModeRecordMin = 272;
constexpr uint16_t kRaceDetailRecordMin = 40;
