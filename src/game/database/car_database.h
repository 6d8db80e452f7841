// The car and race database as the game reads it: three blocks (parameter tables, single-byte
// strings, text strings) and the lookup of a table row by its code.
#pragma once

#include <cstdint>

class CarDataBase {
public:
    CarDataBase();
    virtual ~CarDataBase();

    int copy(const CarDataBase& other);
    CarDataBase& operator=(const CarDataBase& other);

    const uint8_t* table(int index) const;
    int findRowIndex(int table, uint64_t code) const;
    const uint8_t* findRow(int table, uint64_t code) const;

    // (Re)loads the three blocks; the global instance calls it once at boot and owns them.
    void loadBlocks();

    const uint8_t* paramdb = nullptr;
    const uint8_t* paramstr = nullptr;
    const uint8_t* paramunistr = nullptr;
};

// Strings of a paramstr or paramunistr block.
class ParamStrings {
public:
    explicit ParamStrings(const uint8_t* block) : block_(block) {}
    const char* text(int n) const;
    uint16_t length(int n) const;

private:
    const uint8_t* block_;
};

extern CarDataBase globalCarDataBase;

int carCount();
uint64_t carCodeAt(int i);
int carTableRow(uint64_t code);
int courseCount();
uint64_t courseCodeAt(int i);
int courseTableRow(uint64_t code);
int eventTableRow(uint64_t code);
