// Bank headers are rebased to offsets from their own start instead of to their address: the
// file's pointers are 32-bit, and an offset fits them in every build. Every table and pointer is
// checked against the header's size before anything is moved.
#include "game/sound/sound_banks.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/sound/spu2.h"
#include "files/game/game_file.h"
#include "game/file/game_volume.h"
#include "game/file/sound_bank.h"
#include "kernel/game_heap.h"

namespace kzqx_sound {
namespace {

// Loads sound banks and fits their headers for use in memory. loadBank() chooses where the samples
// go, reads the file and passes the header block to installBankHeader(), which checks it, has
// relocateBankHeader() rewrite its pointers and sample addresses, and copies it into the record's
// buffer or lets the record keep the block. Records of kind 0 share a load pointer and a header
// pool, both moved on after a load so that banks lie one behind another. Other kinds are
// EngineSound records, which have their own address and buffer. checkBankFile() reads just the
// first 32 bytes, so that a caller can size things beforehand.
constexpr int32_t kBankTableFields = 40;  // the header's fields up to the second table's pointer
constexpr uint32_t kBankToneBytes = 24;
constexpr uint32_t kBankEngineEntryBytes = 16;

// The place for the next kind 0 bank: its samples go to loadPointer, its header to pool, of which
// poolSize bytes are left. The pool belongs to whoever set it.
struct BankLoadState {
    uint32_t loadPointer = kRaceLoadPointer;
    uint8_t* pool = nullptr;
    int32_t poolSize = 0;
};

BankLoadState& bankLoadState() {
    static BankLoadState s;
    return s;
}

// Copying the bytes allows a word at any alignment.
uint32_t bankWord(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void putBankWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The offset a pointer leads to when count bytes from there lie inside the header.
bool bankTableInside(uint32_t pointer, uint32_t base, uint64_t count, int32_t size, uint32_t* offset) {
    *offset = pointer - base;
    // A pointer below base wraps to a huge offset and fails here: 0x0FFC - 0x1000 is 0xFFFFFFFC.
    // The sum is made in 64 bits so that it cannot wrap back into range.
    return uint64_t(*offset) + count <= uint64_t(size);
}

// Whether two runs of bytes share any.
bool bankOverlap(uint64_t a, uint64_t aBytes, uint64_t b, uint64_t bBytes) { return a < b + bBytes && b < a + aBytes; }

// The tables lie past the header's fields and apart from one another: relocation rewrites the
// tones' sample addresses and the instrument pointers in place, and a table over the fields or
// over another table would change what was checked (a count, a pointer) after the check.
bool bankCheckInst(const uint8_t* h, int32_t size, uint32_t base) {
    const int32_t tones = int32_t(bankWord(h + 24)), instruments = int32_t(bankWord(h + 32));
    uint32_t toneTable = 0, at;
    if (tones < 0 || instruments < 0) return false;
    const uint64_t toneBytes = uint64_t(tones) * kBankToneBytes, pointerBytes = uint64_t(instruments) * 4;
    if (tones > 0 && (!bankTableInside(bankWord(h + 28), base, toneBytes, size, &toneTable) ||
                      toneTable < uint32_t(kBankTableFields)))
        return false;
    uint32_t table = 0;
    if (instruments > 0 && (!bankTableInside(bankWord(h + 36), base, pointerBytes, size, &table) ||
                            table < uint32_t(kBankTableFields) || bankOverlap(table, pointerBytes, toneTable, toneBytes)))
        return false;
    for (int32_t i = 0; i < instruments; ++i) {
        // Two steps, because the record's length depends on its first byte: four bytes must lie
        // inside before that byte is read, then the whole record. A first byte of 5 makes it 9
        // bytes long.
        if (!bankTableInside(bankWord(h + table + 4 * uint32_t(i)), base, 4, size, &at)) return false;
        const uint64_t record = 4u + h[at];
        if (!bankTableInside(bankWord(h + table + 4 * uint32_t(i)), base, record, size, &at)) return false;
        // Records may share bytes with one another, since relocation writes to the pointers that
        // lead to them and not to the records.
        if (at < uint32_t(kBankTableFields) || bankOverlap(at, record, toneTable, toneBytes) ||
            bankOverlap(at, record, table, pointerBytes))
            return false;
    }
    return true;
}

// Checks the two engine tables, with count and pointer at 24 and 28 and at 32 and 36. A null
// pointer is accepted for an empty table and refused when the count is above 0.
bool bankCheckEngn(const uint8_t* h, int32_t size, uint32_t base) {
    uint64_t from[2] = {0, 0}, bytes[2] = {0, 0};
    for (int t = 0; t < 2; ++t) {
        const uint32_t field = t ? 32u : 24u;
        const int32_t count = int32_t(bankWord(h + field));
        const uint32_t pointer = bankWord(h + field + 4);
        uint32_t at = 0;
        if (count < 0 || (count > 0 && pointer == 0)) return false;
        if (pointer == 0) continue;
        bytes[t] = uint64_t(count) * kBankEngineEntryBytes;
        if (!bankTableInside(pointer, base, bytes[t], size, &at) || (count > 0 && at < uint32_t(kBankTableFields)))
            return false;
        from[t] = at;
    }
    return !bankOverlap(from[0], bytes[0], from[1], bytes[1]);
}

void bankRebase(uint8_t* field, uint32_t base) { putBankWord(field, bankWord(field) - base); }

// Leaves the block alone when it is the record's own buffer, which the record goes on using.
void bankReleaseHeader(KZSOUNDINSTRUMENT* r, void* h) {
    if (h && h != r->header) gameHeapFree(h);
}

}  // namespace

EngineSound::EngineSound() {
    // A kind other than 0 is what lets installBankHeader() cast a record to EngineSound, so no
    // other class may set one.
    kind = 1;
    header = inPlace_;
    buffer_size = kInPlaceBytes;
}

// The default constructor runs first because the assignment begins with freeBlock(), which needs a
// valid header pointer.
EngineSound::EngineSound(const EngineSound& other) : EngineSound() { *this = other; }

EngineSound& EngineSound::operator=(const EngineSound& other) {
    if (this == &other) return *this;
    // The base assignment below overwrites header, so an own heap block has to be freed before it.
    freeBlock();
    KZSOUNDINSTRUMENT::operator=(other);
    next = other.next;
    std::memcpy(inPlace_, other.inPlace_, sizeof inPlace_);
    // The base assignment has just copied the other record's pointer; without this reset both
    // records would use, and later free, one buffer.
    header = inPlace_;
    buffer_size = kInPlaceBytes;
    if (other.header && other.header != other.inPlace_ && makeRoom(other.header_size)) {
        std::memcpy(header, other.header, size_t(other.header_size));
    }
    return *this;
}

EngineSound::~EngineSound() { freeBlock(); }

void EngineSound::freeBlock() {
    if (header && header != inPlace_) gameHeapFree(header);
    header = inPlace_;
    buffer_size = kInPlaceBytes;
}

// Rounds up to 256, so 300 bytes take a block of 512. The old buffer is given up after the new
// block is there, so a failure changes nothing. The old contents are not carried over.
bool EngineSound::makeRoom(int32_t size) {
    if (size <= buffer_size) return true;
    const int32_t rounded = int32_t((uint32_t(size) + 255) & ~255u);
    void* block = gameHeapAlloc(size_t(rounded));
    if (!block) return false;
    freeBlock();
    header = block;
    buffer_size = rounded;
    return true;
}

// Places the next record's samples straight behind this one's. The size is taken off whatever
// next->room holds, so the room has to be set afresh before this record is loaded again.
void EngineSound::loaded() {
    if (!next) return;
    next->sound_address = sound_address + uint32_t(sample_size);
    next->room -= sample_size;
}

// The checks finish before the first write, so a refused header is unchanged. The base ends as 0
// and the sample address as the new one, which means that a header relocated once can be moved
// again by the same call.
bool relocateBankHeader(uint8_t* h, int32_t size, bool engn, uint32_t newSampleAddress) {
    if (!h || size < kBankTableFields) return false;
    const uint32_t base = bankWord(h + 4);
    if (engn ? !bankCheckEngn(h, size, base) : !bankCheckInst(h, size, base)) return false;
    // Signed and 64 bits wide, because the samples may move down as well as up.
    const int64_t move = int64_t(newSampleAddress) - int64_t(bankWord(h + 12));
    bankRebase(h + 20, base);
    if (engn) {
        for (uint32_t field : {24u, 32u}) {
            if (bankWord(h + field + 4) == 0) continue;
            bankRebase(h + field + 4, base);
            uint8_t* table = h + bankWord(h + field + 4);
            for (int32_t i = 0; i < int32_t(bankWord(h + field)); ++i) {
                uint8_t* address = table + kBankEngineEntryBytes * uint32_t(i) + 12;
                putBankWord(address, uint32_t(int64_t(bankWord(address)) + move));
            }
        }
    } else {
        const int32_t tones = int32_t(bankWord(h + 24)), instruments = int32_t(bankWord(h + 32));
        bankRebase(h + 28, base);
        bankRebase(h + 36, base);
        for (int32_t i = 0; i < tones; ++i) {
            uint8_t* address = h + bankWord(h + 28) + kBankToneBytes * uint32_t(i);
            // Tone addresses count units of 8 bytes, unlike the engine entries' byte addresses: a
            // move from 0 to 0xAC000 adds 0x15800 here.
            putBankWord(address, uint32_t(int64_t(bankWord(address)) + move / 8));
        }
        // Finds the pointers through the table offset at 36, so that field must have been rebased
        // already.
        for (int32_t i = 0; i < instruments; ++i) bankRebase(h + bankWord(h + 36) + 4 * uint32_t(i), base);
    }
    putBankWord(h + 4, 0);
    putBankWord(h + 12, newSampleAddress);
    return true;
}

// Takes charge of the block: it is freed after copying or on failure, or becomes the record's
// header. Both sizes at 0 tell the caller that no bank was installed.
void installBankHeader(KZSOUNDINSTRUMENT* r, void* block, bool engn) {
    auto* h = static_cast<uint8_t*>(block);
    if (h && bankWord(h) != (engn ? kBankEngnMagic : kBankInstMagic)) {
        bankReleaseHeader(r, h);
        h = nullptr;
    }
    if (!h) {
        gamePrintf("snd: the sound bank for SPU 0x%07X is not an ENGN / INST bank: not loaded\n", r->sound_address);
        r->header_size = r->sample_size = 0;
        return;
    }
    // The header bytes present in the file, from the words at 20 and 4: 0x1400 - 0x1000 is 1024,
    // so a stated size of 1100 is cut to 1024. This has to be read before relocation rewrites both
    // words.
    const int64_t part = int64_t(bankWord(h + 20)) - int64_t(bankWord(h + 4));
    int32_t n = int32_t(bankWord(h + 8));
    const int32_t s = int32_t(bankWord(h + 16));
    if (part < n) {
        gamePrintf("snd: a bank header says %d bytes, its file has %d: %d copied\n", n, int32_t(part), int32_t(part));
        n = int32_t(part);
    }
    if (s < 0 || !relocateBankHeader(h, n, engn, r->sound_address)) {
        gamePrintf("snd: the sound bank for SPU 0x%07X is damaged (its tables lie outside its %d-byte header, over its "
                   "fields or over one another): not loaded\n",
                   r->sound_address, n);
        bankReleaseHeader(r, h);
        r->header_size = r->sample_size = 0;
        return;
    }
    // The result can be ignored: without a larger buffer the size test below fails and the block
    // itself is kept.
    if (r->kind != 0) static_cast<EngineSound*>(r)->makeRoom(n);
    if (r->header && r->buffer_size >= n) {
        std::memcpy(r->header, h, size_t(n));  // offsets from the start: the copy reads as it is
        gameHeapFree(h);
    } else {
        gamePrintf("snd: a bank header of %d bytes does not fit its %d-byte buffer: kept in the file's buffer\n", n,
                   r->buffer_size);
        // An older heap block must go before header is overwritten, or nothing would point to it
        // any more.
        if (r->kind != 0) static_cast<EngineSound*>(r)->freeBlock();
        r->header = h;
        r->buffer_size = n;
    }
    r->header_size = n;
    r->sample_size = s;
    if (r->kind != 0 && r->room < s) {
        gamePrintf("snd: a bank's %d bytes of samples at SPU 0x%07X overran their %d bytes of room\n", s,
                   r->sound_address, r->room);
    }
    if (uint64_t(r->sound_address) + uint64_t(s) > spu2::memory_size()) {
        gamePrintf("snd: a bank's samples at SPU 0x%07X..0x%07X run past the sound memory's end 0x%07X\n",
                   r->sound_address, uint32_t(r->sound_address + uint32_t(s)), spu2::memory_size());
    }
    // Comes last because it passes on sample_size, which is set just above.
    r->loaded();
}

int checkBankFile(const char* path, bool wait, int32_t* headerSize, int32_t* sampleSize) {
    FileEntry entry;
    if (wait) {
        if (!fsFindEntryWaiting(path, &entry)) return -1;
    } else if (fsFindEntry(path, &entry) < 0) {
        return -1;
    }
    if (!(entry.flags & kFileEntryFile) || entry.size < 32) return -2;
    char host[512];
    fsHostPath(path, host, sizeof host);
    const int handle = game_file_open(host);
    if (handle < 0) return -1;
    uint8_t head[32];
    const bool read = game_file_read(handle, 0, head, 32) == 32;
    game_file_close(handle);
    if (!read) return -2;
    const uint32_t magic = bankWord(head);
    const int32_t n = int32_t(bankWord(head + 8)), s = int32_t(bankWord(head + 16));
    // The sizes are held against the file's length before a caller allocates by them; the outputs
    // are written on success alone.
    if ((magic != kBankInstMagic && magic != kBankEngnMagic) || n < kBankTableFields || uint32_t(n) > entry.size || s < 0 ||
        uint32_t(s) > entry.size) {
        return -2;
    }
    *headerSize = n;
    *sampleSize = s;
    return 0;
}

void loadBank(KZSOUNDINSTRUMENT* r, const char* path, bool engn) {
    BankLoadState& g = bankLoadState();
    const uint32_t address = r->kind != 0 ? r->sound_address : g.loadPointer;
    // A null result is passed on, and installBankHeader() reports it and sets the sizes to 0.
    void* h = loadSoundBankFile(path, address, nullptr, 0);
    if (r->kind == 0) {
        r->header = g.pool;
        r->buffer_size = g.poolSize;
        r->sound_address = g.loadPointer;
        r->room = 0;
    }
    installBankHeader(r, h, engn);
    // The pool shrinks only when the header was really copied into it, not when the record kept
    // the file's block.
    if (r->kind == 0 && g.pool && r->header == g.pool) {
        g.pool += r->header_size;
        g.poolSize -= r->header_size;
    }
    // A refused bank has sample_size 0, so the pointer stays and the next bank gets the same
    // place.
    g.loadPointer += uint32_t(r->sample_size);
}

// Returning the old value lets a caller borrow the pointer for one load and put it back.
uint32_t setCurrentLoadPointer(uint32_t address) {
    const uint32_t previous = bankLoadState().loadPointer;
    bankLoadState().loadPointer = address;
    return previous;
}

uint32_t currentLoadPointer() { return bankLoadState().loadPointer; }

void setSharedHeaderPool(void* pool, int32_t size) {
    bankLoadState().pool = static_cast<uint8_t*>(pool);
    bankLoadState().poolSize = size;
}

void soundBanksResetForRace() {
    setSharedHeaderPool(nullptr, 0);
    setCurrentLoadPointer(kRaceLoadPointer);
}

}  // namespace kzqx_sound
