/*
 * Puts a card's directories in display order by moving indices and two sort keys in the caller's
 * table, not the entries themselves. In modes 7 to 12 one pass over the source keeps each entry's
 * time and gives own saves a class, 0 for a match, while other programs' saves get the largest
 * key. Once sorted by class, groups of equal keys are sorted again by time, reusing the same key
 * fields.
 */
#include "game/menu/memcard/memcard_file_sort.h"

#include <algorithm>
#include <vector>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/database/car_database.h"
#include "game/menu/memcard/memcard_names.h"

namespace kzqx_menu {
namespace {

uint32_t word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// key2 is the high half and key1 the low half of one 64-bit key.
bool keyLess(const MemcardPosition& a, const MemcardPosition& b) {
    return a.key2 != b.key2 ? a.key2 < b.key2 : a.key1 < b.key1;
}

uint32_t classOf(const char* name, int mode, int courseFilterRow, int carFilterRow, const MemcardSortFilters& f) {
    const char letter = name[12];
    // A name that does not decode gives fields of -1, so it fails whichever filters are set but
    // can still match on its letter alone.
    const SaveNameKey key = saveNameFields(decodeSaveName(name));
    switch (mode) {
    case 9:
    case 12: {
        bool other = (courseFilterRow >= 0 && courseFilterRow != key.courseRow) ||
                     (f.valueA > 0 && f.valueA != key.valueA) || (f.valueB > 0 && f.valueB != key.valueB) ||
                     letter != 'B';
        if (mode == 12 && key.valueA == 17) other = true;
        return other ? 1 : 0;
    }
    case 10: return (carFilterRow >= 0 && carFilterRow != key.carRow) || letter != 'S' ? 1 : 0;
    case 8: return letter != 'R' && letter != 'B' ? 1 : 0;
    case 7: return letter == 'G' ? 2 : 0;
    default: return 0;
    }
}

}  // namespace

int memcardSortPositions(MemcardEntrySource source, void* context, int total, int mode, bool matchingOnly,
                         const MemcardSortFilters& filters, MemcardPosition* table) {
    if (total > kMemcardPositions) {
        if (log_once("memory card list", "positions"))
            gamePrintf("PC: memory card: %d directories, the list shows the first %d\n", total, kMemcardPositions);
        total = kMemcardPositions;
    }
    if (total < 0) total = 0;
    // The source is not called here and matchingOnly has no effect.
    if (mode < 7 || mode > 12) {
        for (int k = 0; k < total; ++k) table[k] = {k, 0, 0};
        return total;
    }
    const int courseRow = filters.courseCode ? courseTableRow(filters.courseCode) : -1;
    const int carRow = filters.carCode ? carTableRow(filters.carCode) : -1;
    std::vector<uint8_t> times(size_t(total) * 8);
    int front = 0, back = total - 1;
    for (int k = 0; k < total; ++k) {
        MemcardEntry entry;
        if (!source(context, k, &entry)) return -1;
        entry.name[sizeof entry.name - 1] = 0;
        std::memcpy(&times[size_t(k) * 8], entry.modified, 8);
        // Own saves fill the table from the front, the others from the back: own, other, own gives
        // indices 0, 2, 1 with front at 2.
        if (!isOwnSaveName(entry.name)) table[back--] = {k, 0xFFFFFFFFu, 0xFFFFFFFFu};
        else table[front++] = {k, classOf(entry.name, mode, courseRow, carRow, filters), 0};
    }
    std::stable_sort(table, table + front, keyLess);
    std::stable_sort(table + front, table + total, keyLess);
    // Each group of equal keys shows newest first; with matching only the list ends before the
    // first group that does not match.
    int shown = total;
    for (int start = 0; start < total;) {
        int end = start + 1;
        while (end < total && table[end].key1 == table[start].key1 && table[end].key2 == table[start].key2) ++end;
        // Only groups before start have had their keys replaced by times, so the keys tested here
        // are still classes.
        if (matchingOnly && (table[start].key1 != 0 || table[start].key2 != 0)) {
            shown = start;
            break;
        }
        if (end - start >= 2) {
            for (int p = start; p < end; ++p) {
                const uint8_t* t = &times[size_t(table[p].index) * 8];
                // The complement makes the later time the smaller key: high words 0x07D10305 and
                // 0x07D10304 become 0xF82EFCFA and 0xF82EFCFB, so the first sorts ahead.
                table[p].key1 = ~word(t);
                table[p].key2 = ~word(t + 4);
            }
            std::stable_sort(table + start, table + end, keyLess);
        }
        start = end;
    }
    return shown;
}

}  // namespace kzqx_menu
