// Sound banks (INST: tones and instruments; ENGN: engine samples by rpm) and where their samples
// go in sound memory. A bank's header comes into game memory and its pointers are rebased to
// offsets from the header's own start (base 0), so that the header reads the same wherever it
// lies and in the 32-bit and the 64-bit build; a header whose tables lead outside it is refused.
#pragma once

#include <cstdint>

#include "game/file/sound_bank.h"

namespace kzqx_sound {

constexpr uint32_t kBankInstMagic = 0x54534E49;  // "INST"
constexpr uint32_t kBankEngnMagic = 0x4E474E45;  // "ENGN"
constexpr uint32_t kRaceLoadPointer = 0xAC000;   // the music and car place

// An engine bank with a header buffer of its own; next shares this record's room after it.
class EngineSound : public KZSOUNDINSTRUMENT {
public:
    static constexpr int32_t kInPlaceBytes = 256;

    EngineSound();
    EngineSound(const EngineSound& other);
    EngineSound& operator=(const EngineSound& other);
    ~EngineSound() override;
    void loaded() override;
    // The header buffer for a header of size bytes: the in-place one, or a heap block of size
    // rounded up to 256; false when no block could be had.
    bool makeRoom(int32_t size);

    // Back to the in-place buffer, freeing a heap block.
    void freeBlock();

    KZSOUNDINSTRUMENT* next = nullptr;

private:
    alignas(8) uint8_t inPlace_[kInPlaceBytes] = {};
};

// 0 with the sizes, -1 when missing, -2 when not a bank (waiting for a missing file when asked).
int checkBankFile(const char* path, bool wait, int32_t* headerSize, int32_t* sampleSize);
// Reads the bank into the record: samples at its sound address (kind 0: the current load pointer).
void loadBank(KZSOUNDINSTRUMENT* record, const char* path, bool engn);
// Installs a loaded header block h (from the game heap; freed or kept) into the record.
void installBankHeader(KZSOUNDINSTRUMENT* record, void* h, bool engn);
// Rebases the header's pointers to offsets from its start and moves its sample addresses to
// newSampleAddress; false (nothing changed) when a table or pointer leads outside size bytes.
bool relocateBankHeader(uint8_t* header, int32_t size, bool engn, uint32_t newSampleAddress);

uint32_t setCurrentLoadPointer(uint32_t address);  // gives the previous one
uint32_t currentLoadPointer();
void setSharedHeaderPool(void* pool, int32_t size);
void soundBanksResetForRace();

}  // namespace kzqx_sound
