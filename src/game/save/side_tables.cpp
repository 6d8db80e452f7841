/*
 * Keeps extra bytes for tables in one list, searched by owner and kind, and reads and writes the
 * named records of a save. Loading hands each record to a callback and keeps the ones it does not
 * take; record_list_end later appends those raw bytes after the records added by the caller and
 * corrects the count. One mutex guards the list, but the pointers given out are used after it is
 * released, so callers must not let another thread resize or remove the same entry meanwhile.
 */
#include "game/save/side_tables.h"

#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include "base/stdlib/game_printf.h"

// One owner and kind pair. The two buffers are independent: grown holds zero-filled table space,
// kept holds whole records end to end, and keptCount says how many, since their lengths vary.
struct SideTableEntry {
    const void* owner;
    int32_t kind;
    std::vector<uint8_t> grown;
    std::vector<uint8_t> kept;
    uint32_t keptCount = 0;
};

namespace {

// Game threads and the race song changer share the store.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}
// A list keeps its elements in place, so a pointer from find stays good while other entries come
// and go.
std::list<SideTableEntry>& store() {
    static std::list<SideTableEntry> entries;
    return entries;
}

// The caller must hold the store mutex. It is not recursive, so a function holding it must call
// this and not the public store functions, which would lock it again.
SideTableEntry* find(const void* owner, int32_t kind, bool create) {
    for (SideTableEntry& e : store()) {
        if (e.owner == owner && e.kind == kind) return &e;
    }
    if (!create) return nullptr;
    store().push_back(SideTableEntry{owner, kind, {}, {}, 0});
    return &store().back();
}

}  // namespace

uint8_t* record_table_grow_store(const void* owner, int32_t kind, size_t minimum, size_t* oldSize) {
    std::lock_guard<std::mutex> lock(storeMutex());
    // A minimum of 0 only looks and makes no entry. The buffer never shrinks here: asking for 40
    // when it holds 100 leaves 100. oldSize lets the caller find where the new zero bytes start.
    SideTableEntry* e = find(owner, kind, minimum > 0);
    if (oldSize) *oldSize = e ? e->grown.size() : 0;
    if (!e) return nullptr;
    if (e->grown.size() < minimum) e->grown.resize(minimum, 0);
    return e->grown.empty() ? nullptr : e->grown.data();
}

void side_table_resize(const void* owner, int32_t kind, size_t size) {
    std::lock_guard<std::mutex> lock(storeMutex());
    // Unlike the grow call this can also shrink. Size 0 empties an existing buffer but leaves its
    // entry in the list.
    SideTableEntry* e = find(owner, kind, size > 0);
    if (e) e->grown.resize(size, 0);
}

size_t side_table_size(const void* owner, int32_t kind) {
    std::lock_guard<std::mutex> lock(storeMutex());
    SideTableEntry* e = find(owner, kind, false);
    return e ? e->grown.size() : 0;
}

uint8_t* side_table_data(const void* owner, int32_t kind) {
    std::lock_guard<std::mutex> lock(storeMutex());
    SideTableEntry* e = find(owner, kind, false);
    return e && !e->grown.empty() ? e->grown.data() : nullptr;
}

void side_table_keep(const void* owner, int32_t kind, const uint8_t* bytes, size_t n) {
    std::lock_guard<std::mutex> lock(storeMutex());
    SideTableEntry* e = find(owner, kind, true);
    // Each call must bring exactly one whole record, because the count goes up by one per call and
    // is later added to the count in the save.
    e->kept.insert(e->kept.end(), bytes, bytes + n);
    ++e->keptCount;
}

void side_table_clear_kept(const void* owner, int32_t kind) {
    std::lock_guard<std::mutex> lock(storeMutex());
    if (SideTableEntry* e = find(owner, kind, false)) {
        e->kept.clear();
        e->keptCount = 0;
    }
}

uint32_t side_table_kept(const void* owner, int32_t kind, const uint8_t** bytes, size_t* length) {
    std::lock_guard<std::mutex> lock(storeMutex());
    SideTableEntry* e = find(owner, kind, false);
    if (!e || e->keptCount == 0) {
        if (bytes) *bytes = nullptr;
        if (length) *length = 0;
        return 0;
    }
    // Points into the entry's own buffer, so it holds only until the kept bytes change or the
    // entry is removed.
    if (bytes) *bytes = e->kept.data();
    if (length) *length = e->kept.size();
    return e->keptCount;
}

void side_table_copy(const void* to, const void* from, int32_t kind) {
    if (to == from) return;
    std::lock_guard<std::mutex> lock(storeMutex());
    SideTableEntry* source = find(from, kind, false);
    if (source) {
        SideTableEntry copy = *source;  // the vector may move when the target is made
        SideTableEntry* target = find(to, kind, true);
        target->grown = std::move(copy.grown);
        target->kept = std::move(copy.kept);
        target->keptCount = copy.keptCount;
    } else if (SideTableEntry* target = find(to, kind, false)) {
        target->grown.clear();
        target->kept.clear();
        target->keptCount = 0;
    }
}

void side_table_remove(const void* owner, int32_t kind) {
    std::lock_guard<std::mutex> lock(storeMutex());
    auto& entries = store();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->owner == owner && it->kind == kind) {
            entries.erase(it);
            return;
        }
    }
}

size_t side_table_count() {
    std::lock_guard<std::mutex> lock(storeMutex());
    return store().size();
}

void save_cursor_write(SaveCursor* cursor, const void* bytes, size_t n) {
    // With a null position only the length grows, so the same writing code can first measure a
    // save and then fill a buffer of that size.
    if (cursor->position) {
        if (n) std::memcpy(cursor->position, bytes, n);
        cursor->position += n;
    }
    cursor->length += n;
}

void save_cursor_write_u32(SaveCursor* cursor, uint32_t value) {
    uint8_t b[4];
    write_u32(b, value);
    save_cursor_write(cursor, b, 4);
}

void record_list_begin(RecordList* list, SaveCursor* cursor) {
    list->cursor = cursor;
    // Remembers where the count goes, because the total is known only at the end. It is null in a
    // measuring pass.
    list->countAt = cursor->position;
    list->count = 0;
    save_cursor_write_u32(cursor, 0);
}

void record_list_add(RecordList* list, const void* name, size_t nameLength, const void* data, size_t dataLength) {
    // A record is a two-byte little-endian name length, the name without an ending zero, then the
    // data. A 3-byte name with 8 bytes of data takes 13.
    uint8_t n[2] = {uint8_t(nameLength), uint8_t(nameLength >> 8)};
    save_cursor_write(list->cursor, n, 2);
    save_cursor_write(list->cursor, name, nameLength);
    save_cursor_write(list->cursor, data, dataLength);
    ++list->count;
}

uint32_t record_list_end(RecordList* list, const void* owner, int32_t kind) {
    uint32_t kept = 0;
    {
        std::lock_guard<std::mutex> lock(storeMutex());
        if (SideTableEntry* e = find(owner, kind, false)) {
            // Kept records still carry their own name length, so they are copied as they stand.
            // save_cursor_write does not take the mutex, so calling it under the lock is fine.
            save_cursor_write(list->cursor, e->kept.data(), e->kept.size());
            kept = e->keptCount;
        }
    }
    // Five added and two kept give 7, written over the 0 that record_list_begin left.
    uint32_t total = list->count + kept;
    if (list->countAt) write_u32(list->countAt, total);
    return total;
}

const uint8_t* record_table_load_extra(const uint8_t* position, const uint8_t* end, size_t dataLength,
                                       const void* owner, int32_t kind, RecordRecognise recognise, void* context,
                                       const char* label) {
    // Cleared first, so loading again does not add the same records twice. This happens even when
    // the input is then refused.
    side_table_clear_kept(owner, kind);
    if (!position || position > end || end - position < 4) return nullptr;
    uint32_t count = read_u32(position);
    position += 4;
    uint32_t kept = 0;
    char name[257];
    for (uint32_t i = 0; i < count; ++i) {
        if (end - position < 2) return nullptr;
        size_t n = read_u16(position);
        // Tested before the name or data is touched. A null result can come after earlier records
        // were already recognised or kept.
        if (size_t(end - position - 2) < n + dataLength) return nullptr;
        const uint8_t* namePos = position + 2;
        bool known = false;
        // The buffer must also take the ending zero. Names of 256 bytes or more are not offered to
        // the callback and are kept.
        if (n < 256) {
            std::memcpy(name, namePos, n);
            name[n] = 0;
            // Called without the store mutex held, so the callback may use the store functions.
            known = recognise && recognise(context, name, n, namePos + n) != 0;
        }
        if (!known) {
            // Kept from the length bytes on, the form record_list_end copies back.
            side_table_keep(owner, kind, position, 2 + n + dataLength);
            ++kept;
        }
        position = namePos + n + dataLength;
    }
    if (kept) {
        gamePrintf("PC: GameStatus load: %u %s not in the current data: kept, written back by the next save\n", kept,
                   label ? label : "entries");
    }
    return position;
}

// Walks the same layout as record_table_load_extra without storing anything. dataLength must be
// the one the list was written with, or the next name length is read from the wrong place.
const uint8_t* record_list_skip(const uint8_t* position, const uint8_t* end, size_t dataLength) {
    if (!position || position > end || end - position < 4) return nullptr;
    uint32_t count = read_u32(position);
    position += 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (end - position < 2) return nullptr;
        size_t n = read_u16(position);
        if (size_t(end - position - 2) < n + dataLength) return nullptr;
        position += 2 + n + dataLength;
    }
    return position;
}
