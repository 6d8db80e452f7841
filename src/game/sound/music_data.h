// The sequenced music's files read where they lie in memory: music.seq (songs of event tracks),
// the INST bank header of music.ins (tones and instruments) and music.inf (the menus' sets of
// songs). Their pointers are 32-bit addresses relative to the file's base word; they stay as
// they are and are resolved as offsets with a bounds check, so a damaged file is refused, or
// its bad part ignored, instead of followed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzqx_sound {

constexpr int kMusicSources = 18;     // the sequenced menu sets
constexpr int kSequenceTracks = 16;

// A bounded little-endian view of a loaded file.
struct ByteView {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    bool has(uint32_t offset, uint32_t count) const { return offset <= size && size - offset >= count; }
    uint32_t u32(uint32_t offset) const;
    int32_t i32(uint32_t offset) const { return int32_t(u32(offset)); }
    uint16_t u16(uint32_t offset) const;
    int16_t i16(uint32_t offset) const { return int16_t(u16(offset)); }
    uint8_t u8(uint32_t offset) const { return offset < size ? data[offset] : 0; }
};

// music.seq: "SEQG", base, song count, then 72 bytes per song.
class MusicSeqFile {
public:
    // False (and logged) when the file is not a song file or its table runs past its end.
    bool open(const void* data, size_t size);
    void close() { view_ = {}; songs_ = 0; }
    bool isOpen() const { return view_.data != nullptr; }
    int songCount() const { return songs_; }
    int16_t baseVolume(int song) const;
    int32_t tempo(int song) const;
    // Offset of a track's event stream in the file, or -1 (no track, or one pointing outside).
    int32_t trackStart(int song, int track) const;
    const ByteView& view() const { return view_; }

private:
    ByteView view_;
    uint32_t base_ = 0;
    int songs_ = 0;
};

// One tone of an INST bank, the fields the music reads.
struct BankTone {
    uint32_t sampleAddress;  // 8-byte units, moved to where the samples were uploaded
    int16_t volume;
    uint16_t root;
    uint16_t duration;
    int8_t priority;
    uint8_t pan;
    uint8_t reverb;
    uint8_t lowKey, highKey;
    uint8_t bendDown, bendUp;
    uint32_t adsr;
};

// The header of an INST bank as the bank loader leaves it (pointers as written).
class InstBank {
public:
    // soundAddress: where the bank's samples were uploaded. False when damaged (and logged as
    // the music's bank unless the caller logs for itself).
    bool open(const void* header, size_t size, uint32_t soundAddress, bool logged = true);
    void close() { view_ = {}; tones_ = instruments_ = 0; }
    bool isOpen() const { return view_.data != nullptr; }
    int toneCount() const { return tones_; }
    int instrumentCount() const { return instruments_; }
    bool tone(int index, BankTone* out) const;
    // An instrument's tone count, pan offset, volume and tone numbers; false when it has none.
    bool instrument(int program, int* toneCount, uint8_t* panOffset, int16_t* volume, const uint8_t** toneNumbers) const;

private:
    ByteView view_;
    uint32_t base_ = 0;
    uint32_t toneTable_ = 0;
    uint32_t instrumentTable_ = 0;
    int tones_ = 0;
    int instruments_ = 0;
    int64_t sampleShift_ = 0;  // 8-byte units
};

// A song entry of music.inf: its name and its music.seq song number.
struct MusicSong {
    const char* name;
    int32_t seqSong;
};

// music.inf: sets of songs for the menus, each attached to the source its first song names.
class MusicInfFile {
public:
    bool open(const void* data, size_t size);
    void close();
    bool isOpen() const { return view_.data != nullptr; }
    // The song count of a source (0..17, or -1 for every song of the file); 0 for none.
    int songCount(int source) const;
    bool song(int source, int index, MusicSong* out) const;

private:
    bool songAt(uint32_t offset, MusicSong* out) const;
    ByteView view_;
    uint32_t base_ = 0;
    uint32_t sourceSongs_[kMusicSources] = {};  // offset of the set's first entry
    int sourceCounts_[kMusicSources] = {};
    uint32_t allSongs_ = 0;
    int allCount_ = 0;
};

// The 18 sequenced music sources by number.

}  // namespace kzqx_sound
