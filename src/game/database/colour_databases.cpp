/*
 * Holds two databases in heap blocks: the car colours with their names, and the race modes with
 * their details. Each load asks shared_database_load_once first and reads the console files when
 * that gives nothing; the colours also fall back when the shared block is refused. The blocks are
 * checked at load because lookups then follow their offsets unchecked. Lookups by code are binary
 * searches, so the entries must be in ascending order of code. What lookups return points into the
 * blocks and is void after the next load or release.
 */
#include "game/database/colour_databases.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "game/database/car_database.h"
#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/database/shared_tables_loader.h"

CarColorDatabase globalCarColorDatabase;
RaceModeDatabase globalRaceModeDatabase;

namespace {
const char* const kColourImage = "database/carcolor.db";
const char* const kColourNames = "database/carcolor.sdb";

size_t colourRound64(size_t n) { return (n + 63) & ~size_t(63); }

// Zeroed, so whatever the files don't fill reads as 0; a size of 0 still gets 64 bytes.
uint8_t* heap_block(size_t size) {
    auto* block = static_cast<uint8_t*>(database_heap_memalign(64, size ? size : 64));
    if (block) std::memset(block, 0, size ? size : 64);
    return block;
}

// A string of the names file is read as a C string: it must end inside the file.
bool name_readable(Bytes names, uint32_t n) {
    if (names.size() < 16 || uint64_t(n) >= read_u32_le(names.data() + 4)) return false;
    // The offset leads to a two-byte length with the text behind it, hence the 2 added below. The
    // sums are done in 64 bits so that a huge offset can't wrap round and pass the test.
    uint64_t at = read_u32_le(names.data() + 16 + 4 * uint64_t(n));
    if (at + 2 > names.size()) return false;
    return std::memchr(names.data() + at + 2, 0, size_t(names.size() - at - 2)) != nullptr;
}

// The open-interval binary search of the car database over 16-byte or record-size entries.
template <class CodeAt>
int find_code(int count, uint64_t code, CodeAt codeAt) {
    // Codes at lo and below are smaller than the wanted one, those at hi and above greater. Both
    // ends start outside the table and mid lies strictly between them, so neither is ever read;
    // with a count of 0 the loop doesn't run.
    int lo = -1, hi = count;
    while (hi - lo > 1) {
        int mid = (lo + hi) >> 1;
        uint64_t at = codeAt(mid);
        if (at == code) return mid;
        if (at > code) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return -1;
}

// For tables with the row count at 8, the record size at 10 and the records from 16 on, each
// beginning with its 64-bit code. Null for no table or no match.
const uint8_t* record_by_code(const uint8_t* block, uint64_t code) {
    if (!block) return nullptr;
    int rows = read_u16_le(block + 8);
    size_t size = read_u16_le(block + 10);
    int row = find_code(rows, code, [&](int i) { return read_u64_le(block + 16 + size_t(i) * size); });
    return row < 0 ? nullptr : block + 16 + size_t(row) * size;
}
}  // namespace

// colours and names point into block_, so they are cleared along with it.
void CarColorDatabase::release() {
    database_heap_free(block_);
    block_ = nullptr;
    colours = nullptr;
    names = nullptr;
}

// Checks an image and its names, and sets the pointers lookups use. colours is set as soon as the
// image passes, before the names are looked at: on false it may therefore be set with names still
// null, and load relies on that to keep the colours usable without names.
bool CarColorDatabase::accept(const uint8_t* image, size_t imageSize, const uint8_t* strings, size_t stringsSize,
                              const char* from) {
    CarColorData data;
    std::string error;
    if (!carcolor_read(Bytes(image, imageSize), data, error)) {
        log_printf("PC: %s: %.200s: not loaded\n", from, error.c_str());
        return false;
    }
    colours = image;
    if (!strings) return false;
    std::vector<std::string> list;
    Bytes names_(strings, stringsSize);
    bool ok = string_file_read(names_, list);
    // Both names of every colour are tried now, because colorName later checks the index but not
    // that the text ends inside the file.
    for (size_t k = 0; ok && k < data.colours.size(); ++k) {
        ok = name_readable(names_, data.colours[k].name) && name_readable(names_, data.colours[k].nameJapanese);
    }
    if (!ok) {
        log_printf("PC: %s: the colour names are damaged or missing: not loaded\n", from);
        return false;
    }
    names = strings;
    return true;
}

// Returns 1 only when both colours and names are in place. A 0 may still leave the colours set, so
// that codes can be looked up while names come out empty.
int CarColorDatabase::load() {
    release();
    size_t size = 0;
    if (const uint8_t* shared = shared_database_load_once(0, &size)) {
        block_ = const_cast<uint8_t*>(shared);
        // The image's own size field at 20 tells where it ends; the names follow at the next
        // multiple of 64, so a size of 100 puts them at 128.
        size_t imageSize = size >= 24 ? read_u32_le(shared + 20) : 0;
        size_t at = colourRound64(imageSize);
        if (at <= size && accept(shared, imageSize, shared + at, size - at, "database/common.sqlite3")) return 1;
        release();
    }
    std::string image, strings;
    // Read here only to size the buffer; loadFiles reads both files again and judges them.
    database_file_read(kColourImage, image);
    database_file_read(kColourNames, strings);
    size_t bufferSize = colourRound64(image.size()) + colourRound64(strings.size());
    if (bufferSize < 204800) bufferSize = 204800;
    uint8_t* buffer = heap_block(bufferSize);
    if (!buffer) return 0;
    block_ = buffer;
    if (loadFiles(buffer, bufferSize)) return 1;
    // The buffer the failed load leaves behind is given back; a set colour image stays readable.
    if (!colours) release();
    return 0;
}

// Lays both files out in the one buffer, the names behind the image. The place comes from the
// image's size field at 20, not from the file's length.
int CarColorDatabase::loadFiles(uint8_t* buffer, size_t size) {
    std::string image, strings;
    if (!database_file_read(kColourImage, image)) return 0;
    if (colourRound64(image.size()) > size) {
        log_printf("PC: carcolor.db: %d bytes, the buffer %d: not loaded\n", int(image.size()), int(size));
        return 0;
    }
    std::memcpy(buffer, image.data(), image.size());
    uint32_t b = image.size() >= 24 ? read_u32_le(buffer + 20) : 0;
    bool readable = database_file_read(kColourNames, strings);
    uint64_t n = colourRound64(strings.size());
    uint64_t pos = (uint64_t(b) + 63) & ~uint64_t(63);
    // The first test refuses a size that would pass 32 bits when rounded up. pos is compared with
    // size before the subtraction, which could otherwise go below zero and wrap.
    if (uint64_t(b) + 63 > 0xFFFFFFFFull || pos > size || size - pos < n) {
        log_printf("PC: carcolor.sdb: %d bytes at 0x%X (carcolor.db's size 0x%X), the buffer %d: not loaded\n", int(n),
                   unsigned(pos), unsigned(b), int(size));
        // Without names this returns false but still sets colours if the image is good.
        accept(buffer, image.size(), nullptr, 0, kColourImage);
        return 0;
    }
    if (!readable) {
        accept(buffer, image.size(), nullptr, 0, kColourImage);
        return 0;
    }
    std::memcpy(buffer + pos, strings.data(), strings.size());
    return accept(buffer, image.size(), buffer + pos, strings.size(), kColourImage) ? 1 : 0;
}

// The model entries start at 24 and take 16 bytes each: the code, the number of colours at 8 and
// the place of its colour list at 12.
const uint8_t* CarColorDatabase::modelEntry(uint64_t modelCode) const {
    if (!colours) return nullptr;
    int count = int(read_u32_le(colours + 8));
    int i = find_code(count, modelCode, [&](int k) { return read_u64_le(colours + 24 + 16 * size_t(k)); });
    return i < 0 ? nullptr : colours + 24 + 16 * size_t(i);
}

int CarColorDatabase::colorCode(uint64_t modelCode, int n) const {
    const uint8_t* entry = modelEntry(modelCode);
    if (!entry || n < 0 || n >= int(read_u32_le(entry + 8))) return -1;
    // The list's place counts from the base at 12 in the header, with its two low bits dropped:
    // 0x1E is read as 0x1C.
    const uint8_t* list = colours + read_u32_le(colours + 12) + (read_u32_le(entry + 12) & ~3u);
    return int(read_u32_le(list + 4 * size_t(n)));
}

// The reverse of colorCode. The list is walked from the front because it is in no known order; a
// code listed twice gives its first place.
int CarColorDatabase::colorIndex(uint64_t modelCode, uint32_t colorCode) const {
    const uint8_t* entry = modelEntry(modelCode);
    if (!entry) return -1;
    const uint8_t* list = colours + read_u32_le(colours + 12) + (read_u32_le(entry + 12) & ~3u);
    uint32_t count = read_u32_le(entry + 8);
    for (uint32_t k = 0; k < count; ++k) {
        if (read_u32_le(list + 4 * size_t(k)) == colorCode) return int(k);
    }
    return -1;
}

int CarColorDatabase::colorCount(uint64_t modelCode) const {
    const uint8_t* entry = modelEntry(modelCode);
    return entry ? int(read_u32_le(entry + 8)) : 0;
}

// The colour table begins with its count, and 16-byte entries follow from 4 on, in order of their
// 32-bit code.
const uint8_t* CarColorDatabase::findColor(uint32_t colorCode) const {
    if (!colours) return nullptr;
    const uint8_t* table = colours + read_u32_le(colours + 16);
    int count = int(read_u32_le(table));
    int i = find_code(count, colorCode, [&](int k) { return uint64_t(read_u32_le(table + 4 + 16 * size_t(k))); });
    return i < 0 ? nullptr : table + 4 + 16 * size_t(i);
}

const char* CarColorDatabase::colorName(uint32_t colorCode) const {
    const uint8_t* colour = findColor(colorCode);
    // The console stops here; a missing colour or names file gives an empty name instead.
    if (!colour || !names) return "";
    int32_t region = regionSetting.value;
    // Regions 1 to 6 read the name index at 4, any other value the one at 8.
    bool japanese = region == 0 || region < 0 || region > 6;
    return ParamStrings(names).text(int(read_u32_le(colour + (japanese ? 8 : 4))));
}

RaceModeDatabase::~RaceModeDatabase() = default;

void RaceModeDatabase::release() {
    database_heap_free(modesBlock_);
    database_heap_free(detailsBlock_);
    modesBlock_ = detailsBlock_ = nullptr;
    modes = details = currentMode = currentDetail = nullptr;
}

// Takes the block over: a refused one is freed here and null returned, so the caller must go on
// with the result and not with its own pointer. An empty table passes whatever its record size.
uint8_t* RaceModeDatabase::checked(uint8_t* block, size_t size, uint16_t minimumRecord, const char* name) {
    if (!block) return nullptr;
    uint16_t count = size >= 16 ? read_u16_le(block + 8) : 0;
    uint16_t recordSize = size >= 16 ? read_u16_le(block + 10) : 0;
    if (size < 16 || std::memcmp(block, "QZRB", 4) != 0 || (count != 0 && recordSize < minimumRecord)) {
        log_printf("PC: %s: not a table of records the game can read: not loaded\n", name);
        database_heap_free(block);
        return nullptr;
    }
    // Cuts the count in the block itself, so that no lookup runs past its end. With 8192 bytes and
    // 100 records of 272 bytes, (8192 - 16) / 272 keeps 30.
    if (recordSize != 0 && size < size_t(count) * recordSize + 16) {
        int kept = int((size - 16) / recordSize);
        log_printf("PC: %s: %d records of %d bytes past its %d bytes: %d kept\n", name, int(count), int(recordSize),
                   int(size), kept);
        write_u16_le(block + 8, uint16_t(kept));
    }
    return block;
}

uint8_t* RaceModeDatabase::loadRecords(const char* name, size_t bufferSize, uint16_t minimumRecord) {
    std::string bytes;
    if (!database_file_read(name, bytes)) return nullptr;
    // The caller's size is a minimum; a bigger file gets a bigger buffer.
    if (bufferSize < colourRound64(bytes.size())) bufferSize = colourRound64(bytes.size());
    uint8_t* block = heap_block(bufferSize);
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    return checked(block, bufferSize, minimumRecord, name);
}

// The old modes go first, and the selection pointing into them with them. On the file path the old
// details are dropped only once the new modes are in, so a failure there leaves the details as
// they were.
int RaceModeDatabase::load() {
    database_heap_free(modesBlock_);
    modesBlock_ = nullptr;
    modes = currentMode = nullptr;
    size_t size = 0;
    if (const uint8_t* shared = shared_database_load_once(1, &size)) {
        modesBlock_ = checked(const_cast<uint8_t*>(shared), size, kRaceModeRecordMin, "database/common.sqlite3");
        modes = modesBlock_;
        database_heap_free(detailsBlock_);
        detailsBlock_ = nullptr;
        details = currentDetail = nullptr;
        if (const uint8_t* more = shared_database_load_once(2, &size)) {
            detailsBlock_ = checked(const_cast<uint8_t*>(more), size, kRaceDetailRecordMin, "database/common.sqlite3");
        }
        details = detailsBlock_;
        return details ? 1 : 0;
    }
    std::string bytes;
    const char* modesPath = "database/racemode.db";
    const char* detailsPath = "database/racedetail.db";
    size_t modesSize = database_file_read(modesPath, bytes) ? colourRound64(bytes.size()) : 0;
    modesBlock_ = loadRecords(modesPath, modesSize < 8192 ? 8192 : modesSize, kRaceModeRecordMin);
    modes = modesBlock_;
    if (!modes) return 0;
    database_heap_free(detailsBlock_);
    detailsBlock_ = nullptr;
    details = currentDetail = nullptr;
    size_t detailsSize = database_file_read(detailsPath, bytes) ? colourRound64(bytes.size()) : 0;
    detailsBlock_ = loadRecords(detailsPath, detailsSize < 12288 ? 12288 : detailsSize, kRaceDetailRecordMin);
    details = detailsBlock_;
    return details ? 1 : 0;
}

// Gives the id byte at 8 of the mode's record, or -1, and leaves the current mode alone.
int RaceModeDatabase::find(const char* modeName) const {
    const uint8_t* mode = record_by_code(modes, nameToCode(modeName));
    return mode ? mode[8] : -1;
}

int RaceModeDatabase::select(const char* modeName) { return select(nameToCode(modeName)); }

// An unknown code keeps the mode selected before. The current detail isn't touched either way, so
// selectDetail has to follow to match a new mode.
int RaceModeDatabase::select(uint64_t modeCode) {
    const uint8_t* mode = record_by_code(modes, modeCode);
    if (!mode) return 0;
    currentMode = mode;
    return 1;
}

// Records are ordered by code, not by id, so all are tried in turn. The id is one byte: a value
// outside 0 to 255 finds nothing.
int RaceModeDatabase::selectModeById(int id) {
    if (!modes) return 0;
    int rows = read_u16_le(modes + 8);
    size_t size = read_u16_le(modes + 10);
    for (int i = 0; i < rows; ++i) {
        const uint8_t* mode = modes + 16 + size_t(i) * size;
        if (mode[8] == id) {
            currentMode = mode;
            return 1;
        }
    }
    return 0;
}

// A mode has 32 slots of 8-byte detail codes from 16 on, and the first one holding the code of
// "(Null)" ends the list: with it in slot 3 the count is 3.
int RaceModeDatabase::detailCount() const {
    if (!currentMode) return 0;
    static const uint64_t nullCode = nameToCode("(Null)");
    for (int i = 0; i < 32; ++i) {
        if (read_u64_le(currentMode + 16 + 8 * size_t(i)) == nullCode) return i;
    }
    return 32;
}

int RaceModeDatabase::selectDetail(int n) {
    // The count is 0 while no mode is selected, so this test also keeps currentMode from being
    // read as null below.
    if (n < 0 || n >= detailCount()) return 0;
    const uint8_t* detail = record_by_code(details, read_u64_le(currentMode + 16 + 8 * size_t(n)));
    if (!detail) return 0;
    currentDetail = detail;
    return 1;
}

// Copies the fields from the record selected by selectDetail; without one, row is left as it was.
// The 16-bit fields from 24 on are signed: 0xFFF0 is read as -16.
bool RaceModeDatabase::detailRow(RaceDetailRow& row) const {
    if (!currentDetail) return false;
    const uint8_t* d = currentDetail;
    row.type = read_u16_le(d + 8);
    row.subType = read_u16_le(d + 10);
    row.alignY = d[12];
    row.alignX = d[18];
    row.mode = int16_t(read_u16_le(d + 24));
    row.x = int16_t(read_u16_le(d + 26));
    row.y = int16_t(read_u16_le(d + 28));
    row.width = int16_t(read_u16_le(d + 30));
    row.height = int16_t(read_u16_le(d + 32));
    return true;
}
