/*
 * Looks up the race display's texts by id and builds the ordinals of race positions. The first
 * twelve ordinals are copied from the message table once, and higher ones join the number to a
 * suffix cut from those copies. After a change of language hudOrdinalsLoad must run again, as the
 * copies do not follow the table.
 */
#include <cctype>
#include <cstdio>
#include <cstring>

#include "game/database/message_tables.h"
#include "game/hud/objects/hud_draw.h"

namespace {

constexpr int kOrdinals = 12;
constexpr size_t kOrdinalText = 24;
char g_ordinals[kOrdinals][kOrdinalText];
bool g_ordinalsLoaded = false;
// Used in turn, so that several built ordinals can be held at once; the fifth overwrites the
// first.
char g_built[4][kOrdinalText];
int g_nextBuilt = 0;

// What follows the digits of an ordinal text ("st" of "1st").
const char* suffixOf(const char* text) {
    while (std::isdigit(static_cast<unsigned char>(*text))) ++text;
    return text;
}

int textIndex(const char* id) {
    const KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    for (int i = 0; i < table.count; ++i)
        if (std::strcmp(table.ids[i], id) == 0) return i;
    return -1;
}

}  // namespace

const char* hudText(const char* id) {
    const int i = id ? textIndex(id) : -1;
    return i >= 0 ? KZQXMSGRACEDISPLAY::message.text(i) : "";
}

void hudOrdinalsLoad() {
    const KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    // The twelve texts must stand in a row in the table, starting at this id; without it all of
    // them become empty.
    const int first = textIndex("Rank1st");
    for (int n = 0; n < kOrdinals; ++n)
        hudCopyText(g_ordinals[n], first >= 0 ? table.text(first + n) : "", int(kOrdinalText));
    g_ordinalsLoaded = true;
}

const char* hudOrdinal(int position) {
    if (!g_ordinalsLoaded) hudOrdinalsLoad();
    if (position < 1 || position > 999) return "";
    if (position <= kOrdinals) return g_ordinals[position - 1];
    const char* first = suffixOf(g_ordinals[0]);
    // Language is judged by the first ordinal's suffix, "st" in either case.
    const bool english = std::tolower(static_cast<unsigned char>(first[0])) == 's' &&
                         std::tolower(static_cast<unsigned char>(first[1])) == 't';
    // The fourth ordinal's suffix is the general one. In English 21 takes the first's and gives
    // 21st, while 112 ends in 12 and stays 112th.
    int suffix = 4;
    if (english) {
        const int lastTwo = position % 100, last = position % 10;
        if (!(lastTwo >= 11 && lastTwo <= 13) && last >= 1 && last <= 3) suffix = last;
    }
    char* out = g_built[g_nextBuilt];
    g_nextBuilt = (g_nextBuilt + 1) % 4;
    std::snprintf(out, kOrdinalText, "%d%s", position, suffixOf(g_ordinals[suffix - 1]));
    return out;
}
