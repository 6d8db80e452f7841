/*
 * Keeps the received flag of each prize set and the state of a championship series, and moves both
 * to and from the save. Each class holds a fixed inline part and puts whatever exceeds it in a
 * side table filed under the object's pointer. Flags are addressed by configuration index in
 * memory but saved by set name, so a reordered configuration still finds them. The championship's
 * inline part is saved as one raw block, and its extra entrants go in a section of their own.
 */
#include "game/save/prize_sets.h"

#include <algorithm>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/database/product_config.h"
#include "game/save/record_tables.h"
#include "game/save/side_tables.h"

void PrizeSetFlags::reset() {
    std::memset(flags, 0, sizeof flags);
    side_table_clear_kept(this, kSidePrizeFlags);
    size_t size = side_table_size(this, kSidePrizeFlags);
    // Grown flags are zeroed too, or sets from index 200 up would stay received after a reset.
    if (uint8_t* grown = side_table_data(this, kSidePrizeFlags)) std::memset(grown, 0, size);
}

int PrizeSetFlags::size() const {
    const ProductConfig* c = saveProductConfig();
    // With 250 configured sets this is 250; with 120, or no configuration, it is 200.
    return std::max(kInline, c ? c->prizeSetCount() : 0);
}

// Null for an index outside 0..size()-1, including the -1 of an unknown set, which the callers
// rely on. Asking for index 230 grows the store to at least 31 bytes and returns the byte at
// offset 30, so even a lookup can grow it.
uint8_t* PrizeSetFlags::entry(int index) {
    if (index >= 0 && index < kInline) return &flags[index];
    if (index >= kInline && index < size()) {
        size_t old = 0;
        uint8_t* base = record_table_grow_store(this, kSidePrizeFlags, size_t(index - kInline + 1), &old);
        if (base) return base + (index - kInline);
    }
    return nullptr;
}

static int prizeSetIndexOf(const char* set) {
    const ProductConfig* c = saveProductConfig();
    int i = c && set ? c->prizeSetIndex(set) : -1;
    if (i < 0 && log_once("PrizeSetFlags", set ? set : "?"))
        gamePrintf("PC: PrizeSetFlags: prize set %s is not in product.gcf: not recorded\n", set ? set : "?");
    return i;
}

bool PrizeSetFlags::isReceived(const char* set) {
    uint8_t* f = entry(prizeSetIndexOf(set));
    return f && *f;
}

uint8_t* PrizeSetFlags::markReceived(const char* set) {
    uint8_t* f = entry(prizeSetIndexOf(set));
    if (f) *f = 1;
    return f;
}

void PrizeSetFlags::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->prizeSetCount() : 0;
    for (int i = 0; i < n; ++i) {
        uint8_t* f = entry(i);
        const char* name = c->prizeSetName(i);
        // Only raised flags are written; readList() starts from a reset, so a set absent from the
        // list reads as not received.
        if (f && *f && name) record_list_add(&list, name, std::strlen(name), f, 1);
    }
    record_list_end(&list, this, kSidePrizeFlags);
}

const uint8_t* PrizeSetFlags::readList(const uint8_t* position, const uint8_t* end) {
    reset();
    // Captures nothing, so it can be passed as a plain callback; the object arrives through
    // context. It returns 0 for a name the configuration lacks and 1 once the flag is stored.
    auto recognise = [](void* context, const char* name, size_t, const uint8_t* data) -> int {
        const ProductConfig* c = saveProductConfig();
        int i = c ? c->prizeSetIndex(name) : -1;
        uint8_t* f = i < 0 ? nullptr : static_cast<PrizeSetFlags*>(context)->entry(i);
        if (!f) return 0;
        *f = data[0];
        return 1;
    };
    return record_table_load_extra(position, end, 1, this, kSidePrizeFlags, recognise, this, "prize set flags");
}

void PrizeSetFlags::readOld(const uint8_t* block) {
    reset();
    // The old form is 200 flags by index, not by name, so block must hold that many bytes.
    std::memcpy(flags, block, sizeof flags);
}

// --- championship -----------------------------------------------------------------------------

void ChampionshipSave::reset() {
    head.stored = 0;
    std::memset(head.returnPage, 0, sizeof head.returnPage);
    std::memset(head.raceCode, 0, sizeof head.raceCode);
    std::memset(head.secondRaceCode, 0, sizeof head.secondRaceCode);
    head.values[0] = head.values[1] = 0;
    // Only the values are cleared; the car bytes of the inline entrants stay as they were.
    for (ChampionshipEntrant& e : entrants) e.value = 0;
    side_table_resize(this, kSideEntrants, 0);
}

int ChampionshipSave::count() const {
    // The count is not stored but derived: 936 bytes in the side table are two entrants of 468,
    // giving 10.
    return kInline + int(side_table_size(this, kSideEntrants) / sizeof(ChampionshipEntrant));
}

bool ChampionshipSave::setCount(int n) {
    // A refused count changes nothing.
    if (n < kInline || n > kInline + kMaxExtra) return false;
    side_table_resize(this, kSideEntrants, size_t(n - kInline) * sizeof(ChampionshipEntrant));
    return true;
}

bool ChampionshipSave::entrant(int i, ChampionshipEntrant* out) const {
    if (i >= 0 && i < kInline) {
        *out = entrants[i];
        return true;
    }
    if (i < kInline || i >= count()) return false;
    const uint8_t* grown = side_table_data(this, kSideEntrants);
    if (!grown) return false;
    std::memcpy(out, grown + size_t(i - kInline) * sizeof(ChampionshipEntrant), sizeof *out);
    return true;
}

bool ChampionshipSave::setEntrant(int i, const ChampionshipEntrant& in) {
    if (i >= 0 && i < kInline) {
        entrants[i] = in;
        return true;
    }
    if (i < kInline || i >= count()) return false;
    uint8_t* grown = side_table_data(this, kSideEntrants);
    if (!grown) return false;
    std::memcpy(grown + size_t(i - kInline) * sizeof(ChampionshipEntrant), &in, sizeof in);
    return true;
}

// The block is the object's memory, 140 + 8 * 468 = 3884 bytes, so changing a member changes the
// save layout.
void ChampionshipSave::writeFixed(SaveCursor* cursor) const { save_cursor_write(cursor, this, sizeof *this); }

// Leaves the side table alone: extra entrants from before stay until readSection(), reset() or
// release().
void ChampionshipSave::readFixed(const uint8_t* block) { std::memcpy(static_cast<void*>(this), block, sizeof *this); }

void ChampionshipSave::writeSection(SaveCursor* cursor) const {
    size_t bytes = side_table_size(this, kSideEntrants);
    uint32_t n = uint32_t(bytes / sizeof(ChampionshipEntrant));
    if (n == 0) return;
    save_cursor_write_u32(cursor, kSection);
    // The size covers the count word and the entrants: 4 + 2 * 468 = 940 for two extras.
    save_cursor_write_u32(cursor, 4 + n * uint32_t(sizeof(ChampionshipEntrant)));
    save_cursor_write_u32(cursor, n);
    save_cursor_write(cursor, side_table_data(this, kSideEntrants), n * sizeof(ChampionshipEntrant));
}

void ChampionshipSave::readSection(const uint8_t* data, uint32_t size) {
    // Old extras are dropped first, so a refused section leaves just the eight inline entrants.
    setCount(kInline);
    if (size < 4) return;
    uint32_t n = read_u32(data);
    // The size was checked to be at least 4, so size - 4 cannot wrap. Bytes beyond the n entrants
    // are tolerated.
    if (n > uint32_t(kMaxExtra) || size - 4 < n * sizeof(ChampionshipEntrant)) {
        gamePrintf("PC: ChampionshipSave: a section of %u entrants past 8 in %u bytes: not loaded\n", n, size);
        return;
    }
    setCount(kInline + int(n));
    if (n) std::memcpy(side_table_data(this, kSideEntrants), data + 4, n * sizeof(ChampionshipEntrant));
}

void ChampionshipSave::release() { side_table_remove(this, kSideEntrants); }
