// Builders of the sequenced music's files, written from their byte layout independently of the
// game's readers. Pointers are written relative to a base word chosen by the caller, so tests
// also see files whose base is not 0.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace music_builder {

using Bytes = std::vector<uint8_t>;

// Event-stream writer: a stream starts with a delta and every event but the end of track is
// followed by one; the caller writes them with delta().
struct Track {
    Bytes bytes;
    Track& delta(uint32_t ticks);  // variable-length
    Track& note(int key, int velocity, uint32_t length);
    Track& bend(int value);  // -8192..8191
    Track& loopStart(int countByte);  // the two-byte form
    Track& loopEnd();
    Track& program(int p);
    Track& level(int index);
    Track& pan(int p);
    Track& tempo(uint32_t microseconds);
    Track& end();
};

struct Song {
    uint32_t baseVolume = 16384;
    uint32_t tempo = 500000;
    std::vector<Track> tracks;  // at most 16
};

Bytes seqFile(const std::vector<Song>& songs, uint32_t base = 0x1000);

struct Tone {
    uint32_t sampleAddress = 0;  // 8-byte units
    int16_t volume = 16384;
    uint16_t root = 60 * 256;
    uint16_t duration = 0;
    int8_t priority = 10;
    uint8_t pan = 64;
    uint8_t reverb = 0;
    uint8_t lowKey = 0, highKey = 127;
    uint8_t bendDown = 0, bendUp = 0;
    uint32_t adsr = 0x1FC0u << 16 | 0x00FF;
};

struct Instrument {
    uint8_t panOffset = 64;
    int16_t volume = 16384;
    std::vector<uint8_t> tones;
};

// A whole INST bank file: header, then sampleBytes of sample data.
Bytes instBank(const std::vector<Tone>& tones, const std::vector<Instrument>& instruments, uint32_t sampleAddress,
               const Bytes& samples, uint32_t base = 0);

// One sample of an ENGN bank's table.
struct EngineEntry {
    int16_t recordedRpm = 3000;
    int16_t low = 0, high = 0;
    int16_t volume = 16384;
    uint32_t pitch = 4096;  // at the recorded rpm
    uint32_t address = 0;   // sound memory, bytes, as the file assumes it (the bank's sample address + offset)
};

// A whole ENGN bank file: header with its two sample tables (table 1 may be empty), then the
// sample data.
Bytes engnBank(const std::vector<EngineEntry>& table0, const std::vector<EngineEntry>& table1, uint32_t sampleAddress,
               const Bytes& samples, uint32_t base = 0);

// sound/se.inf: names each sound by a code (bank << 24 | first program << 12 | second program);
// the names' pointers are written relative to base.
Bytes seInf(const std::vector<std::pair<std::string, uint32_t>>& entries, uint32_t base = 0x2000);

struct SongSet {
    std::vector<std::pair<std::string, int32_t>> songs;  // name, music.seq song number
};

Bytes infFile(const std::vector<SongSet>& sets, uint32_t base = 0x3000);

// The demo data's menu music: one song for the "main01" set, a held note over a silent sample.
struct DemoMusic {
    Bytes seq, ins, inf;
};
DemoMusic demoMusic();

}  // namespace music_builder
