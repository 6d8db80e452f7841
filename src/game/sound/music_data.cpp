/*
 * Turns three loaded music files into bounds-checked lookups without copying them. An open() first
 * closes the object, tests the file against its size and keeps a view only when that passes, so a
 * refused file leaves the object closed; the accessors then read through that view. File pointers
 * become offsets in resolve(). A menu source and song index lead through music.inf to a song
 * number, music.seq gives that song's track offsets, and the bank supplies instruments and tones.
 * Names and tone-number lists handed out point into the caller's buffer, which must outlive their
 * use.
 */
#include "game/sound/music_data.h"

#include <cstring>

#include "base/stdlib/game_printf.h"

namespace kzqx_sound {
namespace {

constexpr uint32_t kSeqMagic = 0x47514553;   // "SEQG"
constexpr uint32_t kInstMagic = 0x54534E49;  // "INST"
// 72 is two words (volume, then tempo) and 16 track pointers: 8 + 16 * 4.
constexpr uint32_t kSongBytes = 72;
constexpr uint32_t kToneBytes = 24;
constexpr uint32_t kInfSongBytes = 20;

// The position in this table is the source number, so the order must not change;
// MusicInfFile::open compares a set's first song name with these exactly, case included.
const char* const kSourceNames[kMusicSources] = {
    "arcade01", "battle2p01", "dealer01", "free01",  "gorace01", "kzmenu01",    "home01", "license01", "license02",
    "machtest01", "main01",   "mini01",   "option01", "theater01", "timetrial01", "tune01", "wash01",    "wheelshop01"};

// A pointer as written, relative to the file's base: its offset, or false when it is null or
// does not lead inside the file with room for count bytes.
bool resolve(const ByteView& v, uint32_t base, uint32_t pointer, uint32_t count, uint32_t* offset) {
    if (pointer == 0) return false;
    // A pointer below the base wraps to a huge offset, which has() then refuses. With base 0x1000,
    // pointer 0x1048 gives offset 72.
    const uint32_t at = pointer - base;
    if (!v.has(at, count)) return false;
    *offset = at;
    return true;
}

}  // namespace

uint32_t ByteView::u32(uint32_t offset) const {
    uint32_t value = 0;
    // The copy works at any alignment, and a read that does not fit leaves 0 instead of touching
    // memory past the end.
    if (has(offset, 4)) std::memcpy(&value, data + offset, 4);
    return value;
}

uint16_t ByteView::u16(uint32_t offset) const {
    uint16_t value = 0;
    if (has(offset, 2)) std::memcpy(&value, data + offset, 2);
    return value;
}

bool MusicSeqFile::open(const void* data, size_t size) {
    close();
    ByteView v{static_cast<const uint8_t*>(data), uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size)};
    if (!data || !v.has(0, 12) || v.u32(0) != kSeqMagic) {
        gamePrintf("snd: music/music.seq is not a song file: no sequenced music\n");
        return false;
    }
    const uint32_t count = v.u32(8);
    // Dividing the space left, rather than multiplying the count, keeps a huge count from
    // overflowing. A 156-byte file has room for (156 - 12) / 72 = 2 songs.
    if (count > (v.size - 12) / kSongBytes) {
        gamePrintf("snd: music/music.seq says %u songs, its %u bytes hold fewer: no sequenced music\n", count, v.size);
        return false;
    }
    view_ = v;
    base_ = v.u32(4);
    songs_ = int(count);
    return true;
}

int16_t MusicSeqFile::baseVolume(int song) const {
    // Only the low half of the song's first word is the volume, taken as signed. The song number
    // is not checked against the table here, so pass one below songCount().
    return int16_t(view_.u32(12 + uint32_t(song) * kSongBytes) & 0xFFFF);
}

int32_t MusicSeqFile::tempo(int song) const {
    return view_.i32(12 + uint32_t(song) * kSongBytes + 4);
}

int32_t MusicSeqFile::trackStart(int song, int track) const {
    if (song < 0 || song >= songs_ || track < 0 || track >= kSequenceTracks) return -1;
    // Song 1, track 2 has its pointer at 12 + 72 + 8 + 8 = 100.
    const uint32_t pointer = view_.u32(12 + uint32_t(song) * kSongBytes + 8 + uint32_t(track) * 4);
    uint32_t offset;
    return resolve(view_, base_, pointer, 1, &offset) ? int32_t(offset) : -1;
}

bool InstBank::open(const void* header, size_t size, uint32_t soundAddress, bool logged) {
    close();
    ByteView v{static_cast<const uint8_t*>(header), uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size)};
    // 40 bytes cover every header word read below, the last being the instrument table pointer at
    // 36.
    if (!header || !v.has(0, 40) || v.u32(0) != kInstMagic) {
        if (logged) gamePrintf("snd: music/music.ins is not an INST bank: no sequenced music\n");
        return false;
    }
    const uint32_t base = v.u32(4);
    const int32_t tones = v.i32(24);
    const int32_t instruments = v.i32(32);
    uint32_t toneTable = 0, instrumentTable = 0;
    // The count is limited by the file size before it is multiplied by 24, so the product cannot
    // overflow. A bank with no tones passes with table offset 0, as tone() then refuses every
    // index.
    const bool tonesFit =
        tones == 0 || (tones > 0 && uint32_t(tones) <= v.size / kToneBytes &&
                       resolve(v, base, v.u32(28), uint32_t(tones) * kToneBytes, &toneTable));
    const bool instrumentsFit =
        instruments == 0 || (instruments > 0 && uint32_t(instruments) <= v.size / 4 &&
                             resolve(v, base, v.u32(36), uint32_t(instruments) * 4, &instrumentTable));
    if (!tonesFit || !instrumentsFit) {
        if (logged) {
            gamePrintf("snd: music/music.ins: its tone or instrument table lies outside its %u-byte header: no sequenced music\n",
                       v.size);
        }
        return false;
    }
    view_ = v;
    base_ = base;
    toneTable_ = toneTable;
    instrumentTable_ = instrumentTable;
    tones_ = tones;
    instruments_ = instruments;
    // The tones' sample addresses assume the samples at the header's sample address.
    sampleShift_ = (int64_t(soundAddress) - int64_t(v.u32(12))) / 8;
    return true;
}

// open() has proved that the whole tone table lies inside the view, so an index check is enough
// for the reads below.
bool InstBank::tone(int index, BankTone* out) const {
    if (index < 0 || index >= tones_) return false;
    const uint32_t at = toneTable_ + uint32_t(index) * kToneBytes;
    // The shift is in 8-byte units and may be negative: samples uploaded 0x1000 bytes above the
    // header's address add 512 to each tone's address.
    out->sampleAddress = uint32_t(int64_t(view_.u32(at)) + sampleShift_);
    out->volume = view_.i16(at + 6);
    out->root = view_.u16(at + 8);
    out->duration = view_.u16(at + 10);
    out->priority = int8_t(view_.u8(at + 12));
    out->pan = view_.u8(at + 13);
    out->reverb = view_.u8(at + 14) & 1;
    out->lowKey = view_.u8(at + 16);
    out->highKey = view_.u8(at + 17);
    out->bendDown = view_.u8(at + 18);
    out->bendUp = view_.u8(at + 19);
    out->adsr = view_.u32(at + 20);
    return true;
}

// An instrument is a 4-byte head (tone count, pan offset, volume) followed by one byte per tone
// number. The outputs are written only on success. The numbers are not compared with the tone
// count here; tone() refuses one that is too large.
bool InstBank::instrument(int program, int* toneCount, uint8_t* panOffset, int16_t* volume,
                          const uint8_t** toneNumbers) const {
    if (program < 0 || program >= instruments_) return false;
    uint32_t at;
    if (!resolve(view_, base_, view_.u32(instrumentTable_ + uint32_t(program) * 4), 4, &at)) return false;
    const int n = view_.u8(at);
    if (!view_.has(at + 4, uint32_t(n))) return false;  // its tone numbers run past the header
    *toneCount = n;
    *panOffset = view_.u8(at + 1);
    *volume = view_.i16(at + 2);
    *toneNumbers = view_.data + at + 4;
    return true;
}

bool MusicInfFile::open(const void* data, size_t size) {
    close();
    ByteView v{static_cast<const uint8_t*>(data), uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size)};
    const uint32_t sets = v.u32(12);
    // The size test comes before the subtraction, which would wrap for a file shorter than 20
    // bytes.
    if (!data || !v.has(0, 20) || sets > (v.size - 20) / 8) {
        gamePrintf("snd: music/music.inf is damaged: no menu music\n");
        return false;
    }
    // songAt() reads view_ and base_, so both must be set before the loop below.
    view_ = v;
    base_ = v.u32(8);
    for (uint32_t s = 0; s < sets; ++s) {
        const uint32_t count = v.u32(20 + s * 8 + 4);
        uint32_t first;
        MusicSong song;
        if (count == 0 || count > v.size / kInfSongBytes ||
            !resolve(v, base_, v.u32(20 + s * 8), count * kInfSongBytes, &first) || !songAt(first, &song)) {
            continue;  // an empty or damaged set belongs to no source
        }
        for (int source = 0; source < kMusicSources; ++source) {
            // If two sets start with the same name, the later one wins. A set whose name matches
            // no source is still reachable through source -1.
            if (std::strcmp(song.name, kSourceNames[source]) == 0) {
                sourceSongs_[source] = first;
                sourceCounts_[source] = int(count);
                break;
            }
        }
    }
    // Every song: the sets lie one after the other from the first set's songs.
    const uint32_t total = v.u32(16);
    uint32_t first;
    // When the total does not fit, allCount_ stays 0 and source -1 has no songs, while the sources
    // found above still work.
    if (sets > 0 && total <= v.size / kInfSongBytes && resolve(v, base_, v.u32(20), total * kInfSongBytes, &first)) {
        allSongs_ = first;
        allCount_ = int(total);
    }
    return true;
}

// The source tables must be cleared along with the view, because open() writes only the sources it
// finds.
void MusicInfFile::close() {
    *this = MusicInfFile();
}

bool MusicInfFile::songAt(uint32_t offset, MusicSong* out) const {
    uint32_t name;
    if (!resolve(view_, base_, view_.u32(offset), 1, &name)) return false;
    const void* end = std::memchr(view_.data + name, 0, view_.size - name);
    if (!end) return false;  // a name must end inside the file
    out->name = reinterpret_cast<const char*>(view_.data + name);
    out->seqSong = view_.i32(offset + 16);
    return true;
}

int MusicInfFile::songCount(int source) const {
    if (source == -1) return allCount_;
    return source >= 0 && source < kMusicSources ? sourceCounts_[source] : 0;
}

// songCount() gives 0 for an unknown source, so the index test also keeps sourceSongs_ from being
// read out of range.
bool MusicInfFile::song(int source, int index, MusicSong* out) const {
    const int count = songCount(source);
    if (index < 0 || index >= count) return false;
    const uint32_t first = source == -1 ? allSongs_ : sourceSongs_[source];
    return songAt(first + uint32_t(index) * kInfSongBytes, out);
}

}  // namespace kzqx_sound
