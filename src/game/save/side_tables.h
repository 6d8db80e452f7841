// The store beside the fixed-size record tables: entries past a table's console size (when the
// current data lists more) and the entries of a save that the current data does not know (kept
// so that the next save writes them back), keyed by the table object and a kind. Also the save
// cursor and the named record lists of the save body.
#pragma once

#include <cstddef>
#include <cstdint>

enum SideKind : int32_t {
    kSideEvents = 1,
    kSideCourseBest = 2,
    kSideArcade = 3,
    kSideFreeRun = 4,
    kSidePrizeFlags = 5,
    kSidePlayList = 6,
    kSideEntrants = 7,
};

struct SideTableEntry;

// Grows the grown buffer to at least minimum bytes (zero-filled); gives its first byte or null.
uint8_t* record_table_grow_store(const void* owner, int32_t kind, size_t minimum, size_t* oldSize);
void side_table_resize(const void* owner, int32_t kind, size_t size);
size_t side_table_size(const void* owner, int32_t kind);
// The grown buffer (null when empty); valid until the next store call that resizes it.
uint8_t* side_table_data(const void* owner, int32_t kind);
void side_table_keep(const void* owner, int32_t kind, const uint8_t* bytes, size_t n);
void side_table_clear_kept(const void* owner, int32_t kind);
// Copies the kept bytes out; gives their count (0 and an empty copy when none).
uint32_t side_table_kept(const void* owner, int32_t kind, const uint8_t** bytes, size_t* length);
void side_table_copy(const void* to, const void* from, int32_t kind);
void side_table_remove(const void* owner, int32_t kind);
// Tests: the number of entries the store holds.
size_t side_table_count();

// Writes at position when it is not null; always counts the length.
struct SaveCursor {
    uint8_t* position = nullptr;
    size_t length = 0;
};
void save_cursor_write(SaveCursor* cursor, const void* bytes, size_t n);
void save_cursor_write_u32(SaveCursor* cursor, uint32_t value);

struct RecordList {
    SaveCursor* cursor = nullptr;
    uint8_t* countAt = nullptr;
    uint32_t count = 0;
};
void record_list_begin(RecordList* list, SaveCursor* cursor);
void record_list_add(RecordList* list, const void* name, size_t nameLength, const void* data, size_t dataLength);
uint32_t record_list_end(RecordList* list, const void* owner, int32_t kind);

// Stores an entry's data in its table: 1, or 0 when the current data does not know the name.
using RecordRecognise = int (*)(void* context, const char* name, size_t nameLength, const uint8_t* data);
const uint8_t* record_table_load_extra(const uint8_t* position, const uint8_t* end, size_t dataLength,
                                       const void* owner, int32_t kind, RecordRecognise recognise, void* context,
                                       const char* label);
const uint8_t* record_list_skip(const uint8_t* position, const uint8_t* end, size_t dataLength);

inline uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void write_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
