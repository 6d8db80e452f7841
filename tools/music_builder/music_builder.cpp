/*
 * Builds sequence, bank and name files in memory, each as one growing byte vector. A builder lays
 * down a zeroed header first, appends the parts of varying length behind it, and patches their
 * places into the slots left for them. Stored pointers are the caller's base plus an offset into
 * the vector. Track gathers event bytes through chained calls and checks nothing about their
 * order; seqFile copies the finished streams in, and demoMusic shows the whole chain at work.
 */
#include "music_builder/music_builder.h"

#include <cstring>

namespace music_builder {
namespace {

// Copies the value in the host's byte order, so the files come out little-endian on a
// little-endian machine. A field reaching past the end grows the vector with zeros first, so
// writing at the end appends.
void put32(Bytes& b, size_t at, uint32_t v) {
    if (b.size() < at + 4) b.resize(at + 4);
    std::memcpy(b.data() + at, &v, 4);
}

void put16(Bytes& b, size_t at, uint16_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    std::memcpy(b.data() + at, &v, 2);
}

}  // namespace

// Cuts the number into groups of 7 bits, lowest first, then writes them highest first with bit 7
// set on all but the last. 960 is 7 * 128 + 64, so it becomes 0x87 0x40; 0 still gives one zero
// byte. Five groups hold 35 bits, enough for any 32-bit value.
Track& Track::delta(uint32_t ticks) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(ticks & 0x7F);
        ticks >>= 7;
    } while (ticks && n < 5);
    while (n > 0) {
        --n;
        bytes.push_back(uint8_t(groups[n] | (n > 0 ? 0x80 : 0)));
    }
    return *this;
}

// The key shares its byte with the event mark in bit 7, so keys run from 0 to 127: key 60 gives
// 0xBC. The length uses the coding of delta() but belongs to the event; the delta to the next
// event is still the caller's to add.
Track& Track::note(int key, int velocity, uint32_t length) {
    bytes.push_back(uint8_t(0x80 + key));
    bytes.push_back(uint8_t(velocity));
    return delta(length);
}

// Shifts the range to 0..16383 so that no sign is stored. A bend of 0 becomes 0x2000 and is
// written 0x60 0x00; 8191 gives 0x7F 0xFF.
Track& Track::bend(int value) {
    const int raw = value + 8192;  // 14 bits: the high 6 in the event byte
    bytes.push_back(uint8_t(0x40 | (raw >> 8 & 0x3F)));
    bytes.push_back(uint8_t(raw & 0xFF));
    return *this;
}

Track& Track::loopStart(int countByte) {
    bytes.push_back(0x01);
    bytes.push_back(uint8_t(countByte));
    return *this;
}

Track& Track::loopEnd() {
    bytes.push_back(0x02);
    return *this;
}

Track& Track::program(int p) {
    bytes.push_back(0x03);
    bytes.push_back(uint8_t(p));
    return *this;
}

Track& Track::level(int index) {
    bytes.push_back(0x04);
    bytes.push_back(uint8_t(index));
    return *this;
}

Track& Track::pan(int p) {
    bytes.push_back(0x05);
    bytes.push_back(uint8_t(p));
    return *this;
}

// Three bytes, highest first, unlike the files' other numbers: 500000 is 0x07A120 and follows the
// event byte as 07 A1 20. Bits above the 24th are dropped.
Track& Track::tempo(uint32_t microseconds) {
    bytes.push_back(0x06);
    bytes.push_back(uint8_t(microseconds >> 16));
    bytes.push_back(uint8_t(microseconds >> 8));
    bytes.push_back(uint8_t(microseconds));
    return *this;
}

Track& Track::end() {
    bytes.push_back(0x00);
    return *this;
}

// A song's record is 72 bytes: volume, tempo and 16 track pointers. Pointers of tracks the song
// lacks stay 0, and tracks past the sixteenth are left out.
Bytes seqFile(const std::vector<Song>& songs, uint32_t base) {
    Bytes b(12 + 72 * songs.size(), 0);
    std::memcpy(b.data(), "SEQG", 4);
    put32(b, 4, base);
    put32(b, 8, uint32_t(songs.size()));
    for (size_t s = 0; s < songs.size(); ++s) {
        const size_t at = 12 + 72 * s;
        put32(b, at, songs[s].baseVolume);
        put32(b, at + 4, songs[s].tempo);
        for (size_t t = 0; t < songs[s].tracks.size() && t < 16; ++t) {
            // The vector's size is the stream's offset only until the stream is appended, so the
            // pointer goes first. With one song and base 0x1000 the first stream lies at 12 + 72 =
            // 84, stored as 0x1054.
            put32(b, at + 8 + 4 * t, base + uint32_t(b.size()));
            b.insert(b.end(), songs[s].tracks[t].bytes.begin(), songs[s].tracks[t].bytes.end());
        }
    }
    return b;
}

// Order in the file: 40-byte header, 24-byte tones, instrument pointer table, instrument records,
// samples. The tones start right behind the header, hence the fixed base + 40.
Bytes instBank(const std::vector<Tone>& tones, const std::vector<Instrument>& instruments, uint32_t sampleAddress,
               const Bytes& samples, uint32_t base) {
    Bytes b(40, 0);
    std::memcpy(b.data(), "INST", 4);
    put32(b, 4, base);
    put32(b, 12, sampleAddress);
    put32(b, 16, uint32_t(samples.size()));
    put32(b, 24, uint32_t(tones.size()));
    put32(b, 28, base + 40);
    for (const Tone& t : tones) {
        const size_t at = b.size();
        b.resize(at + 24, 0);
        put32(b, at, t.sampleAddress);
        put16(b, at + 6, uint16_t(t.volume));
        put16(b, at + 8, t.root);
        put16(b, at + 10, t.duration);
        b[at + 12] = uint8_t(t.priority);
        b[at + 13] = t.pan;
        b[at + 14] = t.reverb;
        b[at + 16] = t.lowKey;
        b[at + 17] = t.highKey;
        b[at + 18] = t.bendDown;
        b[at + 19] = t.bendUp;
        put32(b, at + 20, t.adsr);
    }
    put32(b, 32, uint32_t(instruments.size()));
    const size_t table = b.size();
    put32(b, 36, base + uint32_t(table));
    // The whole table is reserved before the first record is appended, because the records differ
    // in length and their offsets are known only as they are written.
    b.resize(table + 4 * instruments.size(), 0);
    for (size_t i = 0; i < instruments.size(); ++i) {
        const size_t at = b.size();
        put32(b, table + 4 * i, base + uint32_t(at));
        // The count is one byte, so an instrument can name at most 255 tones. The indices follow
        // the 4-byte head, and zeros pad the record to a multiple of 4: three tones make 7 bytes,
        // padded to 8.
        b.push_back(uint8_t(instruments[i].tones.size()));
        b.push_back(instruments[i].panOffset);
        b.resize(at + 2);
        put16(b, at + 2, uint16_t(instruments[i].volume));
        b.insert(b.end(), instruments[i].tones.begin(), instruments[i].tones.end());
        while (b.size() % 4) b.push_back(0);
    }
    // The size before the samples, which is also their offset; both fields must be set before the
    // samples are appended.
    put32(b, 8, uint32_t(b.size()));
    put32(b, 20, base + uint32_t(b.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// Shares the INST header's first 24 bytes, then holds a count and a pointer for each of the two
// tables, at 24 and 32.
Bytes engnBank(const std::vector<EngineEntry>& table0, const std::vector<EngineEntry>& table1, uint32_t sampleAddress,
               const Bytes& samples, uint32_t base) {
    Bytes b(40, 0);
    std::memcpy(b.data(), "ENGN", 4);
    put32(b, 4, base);
    put32(b, 12, sampleAddress);
    put32(b, 16, uint32_t(samples.size()));
    const std::vector<EngineEntry>* tables[2] = {&table0, &table1};
    for (uint32_t t = 0; t < 2; ++t) {
        put32(b, 24 + 8 * t, uint32_t(tables[t]->size()));
        if (tables[t]->empty()) continue;  // a null pointer
        put32(b, 28 + 8 * t, base + uint32_t(b.size()));
        for (const EngineEntry& e : *tables[t]) {
            const size_t at = b.size();
            b.resize(at + 16, 0);
            put16(b, at, uint16_t(e.recordedRpm));
            put16(b, at + 2, uint16_t(e.low));
            put16(b, at + 4, uint16_t(e.high));
            put16(b, at + 6, uint16_t(e.volume));
            put32(b, at + 8, e.pitch);
            put32(b, at + 12, e.address);
        }
    }
    put32(b, 8, uint32_t(b.size()));
    put32(b, 20, base + uint32_t(b.size()));
    b.insert(b.end(), samples.begin(), samples.end());
    return b;
}

// The names follow the 8-byte entries, each ended by a zero byte and packed without alignment.
Bytes seInf(const std::vector<std::pair<std::string, uint32_t>>& entries, uint32_t base) {
    Bytes b(16 + 8 * entries.size(), 0);
    put32(b, 8, base);
    put32(b, 12, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put32(b, 16 + 8 * i, base + uint32_t(b.size()));
        put32(b, 20 + 8 * i, entries[i].second);
        b.insert(b.end(), entries[i].first.begin(), entries[i].first.end());
        b.push_back(0);
    }
    return b;
}

Bytes infFile(const std::vector<SongSet>& sets, uint32_t base) {
    size_t total = 0;
    for (const SongSet& s : sets) total += s.songs.size();
    Bytes b(20 + 8 * sets.size() + 20 * total, 0);
    put32(b, 8, base);
    put32(b, 12, uint32_t(sets.size()));
    put32(b, 16, uint32_t(total));
    // Runs on through the songs of all sets, so each set's entries are contiguous. With sets of
    // one and two songs the entries lie at 36, 56 and 76, and the names start at 96.
    size_t entry = 20 + 8 * sets.size();
    for (size_t s = 0; s < sets.size(); ++s) {
        put32(b, 20 + 8 * s, base + uint32_t(entry));
        put32(b, 20 + 8 * s + 4, uint32_t(sets[s].songs.size()));
        for (const auto& song : sets[s].songs) {
            const size_t name = b.size();
            b.insert(b.end(), song.first.begin(), song.first.end());
            b.push_back(0);
            put32(b, entry, base + uint32_t(name));
            put32(b, entry + 16, uint32_t(song.second));
            entry += 20;
        }
    }
    return b;
}

DemoMusic demoMusic() {
    Song song;
    // The delta after the note equals its length, so the loop's end comes just as the note runs
    // out.
    song.tracks = {Track().delta(0).loopStart(255).delta(0).note(60, 100, 960).delta(960).loopEnd().delta(0).end()};
    Bytes silence(32, 0);
    silence[1] = 0x06;   // a silent block that starts a loop
    silence[17] = 0x03;  // and one that ends it, repeating
    Instrument instrument;
    instrument.panOffset = 128;
    // Index of the single default tone handed to instBank below; the song number 0 given to
    // infFile likewise picks the only song in the sequence file.
    instrument.tones = {0};
    return {seqFile({song}), instBank({Tone{}}, {instrument}, 0, silence), infFile({{{{"main01", 0}}}})};
}

}  // namespace music_builder
