// The order of a card's directories in the memory-card file list: the game's own saves of the
// wanted kind first, newest first, then the other own saves, then every other program's save;
// with "matching only" just the wanted ones.
#pragma once

#include <cstdint>

#include "game/file/memcard_library.h"

namespace kzqx_menu {

// The position table holds this many directories; a card with more shows the first ones.
constexpr int kMemcardPositions = 4000;

struct MemcardPosition {
    int32_t index;  // listing index, -1 for a directory that has gone
    uint32_t key1;
    uint32_t key2;
};

// The filters of the screen's operation; 0 (any) until the screen sets them.
struct MemcardSortFilters {
    uint64_t courseCode = 0;
    uint64_t carCode = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
};

// Gives the listing entry k; false when it cannot be had (the sort then fails).
using MemcardEntrySource = bool (*)(void* context, int k, MemcardEntry* out);

// Fills the table for total directories (at most kMemcardPositions are sorted) by the sort mode
// (7 to 12; any other keeps the listing order); gives the shown count, or -1 when an entry could
// not be had.
int memcardSortPositions(MemcardEntrySource source, void* context, int total, int mode, bool matchingOnly,
                         const MemcardSortFilters& filters, MemcardPosition* table);

}  // namespace kzqx_menu
