/*
 * Keeps the player's race, licence, event and machine-test results in memory, in rank order or by
 * the product configuration's names, and turns some of them into saved lists and back. Callers
 * insert a time or value first, then hand the returned rank to the name, detail and car-code
 * inserts, which shift their own columns to match. Growable tables serve low indexes from inline
 * arrays and higher ones from a side buffer keyed by owner and kind. An unknown index lands in a
 * shared scratch object, so callers get a usable pointer and the write is dropped.
 */
#include "game/save/record_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/database/race_names.h"
#include "game/save/side_tables.h"
#include "kernel/console_clock.h"

namespace {

// Read through saveProductConfig(); g_configSet is true exactly when this is not null, so setting
// null goes back to the loaded configuration.
const ProductConfig* g_config = nullptr;
bool g_configSet = false;

const char kSingleRace[] = "SINGLE_RACE";
const char kTimeAttack[] = "TIME_ATTACK";

// Zero-fills first, so no bytes of an earlier, longer name stay in the saved row. At most capacity
// - 1 bytes are copied, which keeps the last byte as terminator; a null name leaves an empty
// string.
void copyName(char* out, size_t capacity, const char* name) {
    std::memset(out, 0, capacity);
    if (name) std::memcpy(out, name, strnlen(name, capacity - 1));
}

// An empty detail is 30 dashes followed by two zero bytes. The buffer must be 32 bytes long, as
// the detail rows of all the tables are.
void emptyDetail(char* detail) {
    std::memset(detail, 0, 32);
    std::memset(detail, '-', 30);
}

// Opens a gap at rank in one column and drops the last entry. A rank of -1 does nothing, so
// callers can pass on a failed rank unchecked. The value must not refer into the column, because
// the shift runs before it is read. The loop goes from the bottom up so that no entry is
// overwritten before it has been moved.
template <class T>
void insertAt(T* column, int count, int rank, const T& value) {
    if (rank < 0 || rank >= count) return;
    for (int i = count - 1; i > rank; --i) column[i] = column[i - 1];
    column[rank] = value;
}

// The same shift for rows of N characters. N comes from the column's type, so the row size follows
// the table's declaration, and copyName cuts the text to N - 1 characters.
template <size_t N>
void insertText(char (*column)[N], int count, int rank, const char* text) {
    if (rank < 0 || rank >= count) return;
    for (int i = count - 1; i > rank; --i) std::memcpy(column[i], column[i - 1], N);
    copyName(column[rank], N, text);
}

// The first rank whose time is empty or not smaller than the new one.
int timedRank(const uint32_t* times, int count, uint32_t time) {
    for (int r = 0; r < count; ++r) {
        // An equal time goes above the older one: with 100, 200, empty, a new 200 takes rank 1 and
        // a new 250 takes rank 2. The test for kNoTime lets even a time larger than kNoTime use an
        // empty rank. When no rank fits, the result is -1.
        if (times[r] == kNoTime || times[r] >= time) return r;
    }
    return -1;
}

// Grown entries of a table: entry index (from 0) past the inline count, in the side buffer.
template <class T>
T* grownEntry(const void* owner, int32_t kind, int inlineCount, int index, void (*empty)(T*)) {
    // The buffer must reach to the end of the wanted entry. For events, with 382 inline, index 384
    // needs 3 entries of 4 bytes, so 12 bytes, and the result points at byte 8.
    size_t want = size_t(index - inlineCount + 1) * sizeof(T);
    size_t old = 0;
    uint8_t* base = record_table_grow_store(owner, kind, want, &old);
    if (!base) return nullptr;
    // Only the part past the old size is filled with empty entries, since zero bytes do not mean
    // empty here; earlier entries keep their contents. When the buffer was already large enough,
    // the loop does not run.
    for (size_t at = old; at + sizeof(T) <= want; at += sizeof(T)) empty(reinterpret_cast<T*>(base + at));
    return reinterpret_cast<T*>(base + size_t(index - inlineCount) * sizeof(T));
}

// Resets the side entries of one owner and kind in place, over the buffer's current size. A table
// without a side buffer has a null base and is skipped.
template <class T>
void emptyGrown(const void* owner, int32_t kind, void (*empty)(T*)) {
    side_table_clear_kept(owner, kind);
    size_t size = side_table_size(owner, kind);
    uint8_t* base = side_table_data(owner, kind);
    for (size_t at = 0; base && at + sizeof(T) <= size; at += sizeof(T)) empty(reinterpret_cast<T*>(base + at));
}

// 8 stands for no result. Places are better the lower they are and 0 is a win, so any stored place
// compares as better than 8.
void emptyEvent(int32_t* e) { *e = 8; }
void emptyTime(uint32_t* t) { *t = kNoTime; }
void emptyArcade(ArcadeRecord* r) {
    for (uint32_t& t : r->times) t = kNoTime;
    r->result = 8;
}
// Adapts clear() to the plain function pointer that grownEntry and emptyGrown take; the side
// buffer only uses it for time boards.
void emptyRankTable(RecordRankTable* t) { t->clear(false); }

// Targets for entries that cannot be kept. Each is emptied again whenever it is handed out, so
// nothing written there is seen by a later lookup, and a pointer kept from an earlier miss changes
// under its holder.
int32_t g_scratchEvent;
uint32_t g_scratchTime;
ArcadeRecord g_scratchArcade;
RecordRankTable g_scratchRank;
TimeTrialTable g_scratchTrial;
LicenseTest g_scratchLicense;

// An untried test is -1 here, not 8 as for events and arcade, so code comparing licence results
// must treat -1 apart from the real ones.
void emptyLicenseTest(LicenseTest* t) {
    t->result = -1;
    std::memset(t->names, 0, sizeof t->names);
    for (uint32_t& v : t->times) v = kNoTime;
    std::memset(t->stamps, 0, sizeof t->stamps);
    for (auto& d : t->details) emptyDetail(d);
}

void emptyTrial(TimeTrialTable* t) {
    for (uint32_t& v : t->times) v = kNoTime;
    std::memset(t->names, 0, sizeof t->names);
    std::memset(t->stamps, 0, sizeof t->stamps);
    for (auto& d : t->details) emptyDetail(d);
    // 8 is the starting value for no player record; insertValue lowers it only for a rank below 8.
    t->bestPlayerRank = 8;
}

}  // namespace

const ProductConfig* saveProductConfig() { return g_configSet ? g_config : ProductConfig::instance(); }

void setSaveProductConfig(const ProductConfig* config) {
    g_config = config;
    g_configSet = config != nullptr;
}

namespace {
// Both hooks start out null, and the users below check them before calling. Without them no race
// has a category and no preset times are entered.
RaceRowHooks g_raceRows;

const RaceRowHooks kRaceRowStandIns{};
const service_hook kRaceRowHookNames[] = {
    KZ8_SERVICE_HOOK(RaceRowHooks, category, "save.raceRows.category"),
    KZ8_SERVICE_HOOK(RaceRowHooks, presetTimes, "save.raceRows.presetTimes"),
};
const bool gRaceRowHooksListed = service_hooks_listed<g_raceRows>(&kRaceRowStandIns, kRaceRowHookNames);
}  // namespace

void setRaceRowHooks(const RaceRowHooks& hooks) { g_raceRows = hooks; }
const RaceRowHooks& raceRowHooks() { return g_raceRows; }

// Gives -1 for a null race or a missing hook, which matches none of the categories 1 to 3.
static int raceCategory(const char* race) { return g_raceRows.category && race ? g_raceRows.category(race) : -1; }

int32_t recordStamp() { return int32_t(clock_now_console32()); }

void record_tables_release(const void* owner, int32_t kind) { side_table_remove(owner, kind); }

// --- rank tables ------------------------------------------------------------------------------

void RecordRankTable::clear(bool speeds) {
    // The empty value depends on the board: 0 for speeds, where higher is better, and kNoTime for
    // times, where lower is better. The same flag has to be passed to every later call on the
    // board, because the table does not store which kind it is.
    for (uint32_t& v : values) v = speeds ? 0 : kNoTime;
    std::memset(names, 0, sizeof names);
    std::memset(carCodes, 0, sizeof carCodes);
    std::memset(stamps, 0, sizeof stamps);
    for (auto& d : details) {
        if (speeds) std::memset(d, 0, 32);
        else emptyDetail(d);
    }
}

int RecordRankTable::rank(uint32_t value, bool speeds) const {
    if (!speeds) return timedRank(values, 12, value);
    // Speeds rank from the highest; an empty rank (0) always qualifies.
    float speed = float(value) * 0.00001f;
    // Looks for the first rank that is not strictly faster, so an equal speed goes above the older
    // one. A value of 25000000 compares as about 250. Conversion to float rounds values above
    // 16777216, so 25000001 and 25000000 count as equal.
    for (int r = 0; r < 12; ++r) {
        if (!(float(values[r]) * 0.00001f > speed)) return r;
    }
    return -1;
}

// Moves only the values column. The caller passes the returned rank once to each of insertName,
// insertCarCode and insertDetail; leaving one out would leave that column's rows beside the wrong
// values. A result of -1 means nothing was inserted, and the other inserts then do nothing either.
int RecordRankTable::insertValue(uint32_t value, bool speeds) {
    int r = rank(value, speeds);
    insertAt(values, 12, r, value);
    return r;
}

// Also inserts the stamp, so the names and stamps columns move together and there is no separate
// call for the stamp.
void RecordRankTable::insertName(int r, const char* name) {
    insertText(names, 12, r, name);
    insertAt(stamps, 12, r, recordStamp());
}

void RecordRankTable::insertCarCode(int r, uint64_t code) { insertAt(carCodes, 12, r, code); }

void RecordRankTable::insertDetail(int r, const char* detail) { insertText(details, 12, r, detail); }

// Closes the gap in all five columns at once, unlike the inserts, which work column by column. A
// rank outside 0 to 11 changes nothing.
void RecordRankTable::erase(int r, bool speeds) {
    if (r < 0 || r >= 12) return;
    for (int i = r; i < 11; ++i) {
        values[i] = values[i + 1];
        std::memcpy(names[i], names[i + 1], 16);
        carCodes[i] = carCodes[i + 1];
        stamps[i] = stamps[i + 1];
        std::memcpy(details[i], details[i + 1], 32);
    }
    // After the shift the last rank still holds a copy of rank 10, so it is emptied in the form
    // that clear() uses for this kind of board.
    values[11] = speeds ? 0 : kNoTime;
    std::memset(names[11], 0, 16);
    carCodes[11] = 0;
    stamps[11] = 0;
    if (speeds) std::memset(details[11], 0, 32);
    else emptyDetail(details[11]);
}

// Compares with kNoTime, the empty value of a time board; a speed board is empty at 0, so this
// suits time boards only.
bool RecordRankTable::isEmpty() const {
    for (uint32_t v : values) {
        if (v != kNoTime) return false;
    }
    return true;
}

// --- licences ---------------------------------------------------------------------------------

void LicenseRecords::reset() {
    for (auto& licence : tests) {
        for (LicenseTest& t : licence) emptyLicenseTest(&t);
    }
}

// Gives a pointer for any pair of numbers. Outside the 6 x 8 tests it is the freshly emptied
// scratch test, which reads as untried and forgets what is written to it. The key passed to
// log_once holds the numbers, so each bad licence or pair is reported separately.
LicenseTest* LicenseRecords::test(int licence, int t) {
    if (licence < 0 || licence >= kLicences) {
        char key[32];
        std::snprintf(key, sizeof key, "%d", licence);
        if (log_once("LicenseRecords licence", key))
            gamePrintf("PC: LicenseRecords: licence %d outside the save's %d: not recorded\n", licence, kLicences);
        emptyLicenseTest(&g_scratchLicense);
        return &g_scratchLicense;
    }
    if (t < 0 || t >= kTests) {
        char key[32];
        std::snprintf(key, sizeof key, "%d/%d", licence, t);
        if (log_once("LicenseRecords test", key))
            gamePrintf("PC: LicenseRecords: test %d of licence %d outside the save's %d x %d: not recorded\n", t,
                       licence, kLicences, kTests);
        emptyLicenseTest(&g_scratchLicense);
        return &g_scratchLicense;
    }
    return &tests[licence][t];
}

int LicenseRecords::result(int licence, int t) { return test(licence, t)->result; }

// Keeps the better result, the lower number. The -1 of an untried test needs its own check,
// because no real result is below it: from -1, a 2 is stored, then a 0 replaces it, and a later 1
// is ignored.
void LicenseRecords::setResult(int licence, int t, int r) {
    LicenseTest* e = test(licence, t);
    if (e->result == -1 || r < e->result) e->result = r;
}

// Goes through setResult, so tests that already have a 0 or 1 keep it and only untried or worse
// ones become 2.
void LicenseRecords::passAll(int licence) {
    for (int t = 0; t < kTests; ++t) setResult(licence, t, 2);
}

// The returned rank belongs in insertName and insertDetail. For an unknown licence or test the
// scratch times are all empty, so the rank is 0 although nothing is kept.
int LicenseRecords::insertTime(int licence, int t, uint32_t time) {
    LicenseTest* e = test(licence, t);
    int r = timedRank(e->times, 6, time);
    insertAt(e->times, 6, r, time);
    return r;
}

void LicenseRecords::insertName(int licence, int t, int r, const char* name) {
    LicenseTest* e = test(licence, t);
    insertText(e->names, 6, r, name);
    insertAt(e->stamps, 6, r, recordStamp());
}

void LicenseRecords::insertDetail(int licence, int t, int r, const char* detail) { insertText(test(licence, t)->details, 6, r, detail); }

void LicenseRecords::erase(int licence, int t, int r) {
    LicenseTest* e = test(licence, t);
    if (r < 0 || r >= 6) return;
    // All columns move up together, so each time keeps its name, stamp and detail. The test's
    // result is left as it was.
    for (int i = r; i < 5; ++i) {
        e->times[i] = e->times[i + 1];
        std::memcpy(e->names[i], e->names[i + 1], 16);
        e->stamps[i] = e->stamps[i + 1];
        std::memcpy(e->details[i], e->details[i + 1], 32);
    }
    e->times[5] = kNoTime;
    std::memset(e->names[5], 0, 16);
    e->stamps[5] = 0;
    emptyDetail(e->details[5]);
}

// Checks the licence itself because it reads the tests array directly. Any result other than -1
// counts as cleared, and firstSeven leaves the eighth test out.
bool LicenseRecords::isCleared(int licence, bool firstSeven) {
    if (licence < 0 || licence >= kLicences) {
        test(licence, 0);  // logs the licence once
        return false;
    }
    int n = firstSeven ? 7 : 8;
    for (int t = 0; t < n; ++t) {
        if (tests[licence][t].result == -1) return false;
    }
    return true;
}

// Result 0 is gold, so an untried test, at -1, fails the check as well.
bool LicenseRecords::isAllGold(int licence) {
    if (licence < 0 || licence >= kLicences) {
        test(licence, 0);  // logs the licence once
        return false;
    }
    for (int t = 0; t < kTests; ++t) {
        if (tests[licence][t].result != 0) return false;
    }
    return true;
}

// Starts at licence 4, so licence 5 is never the answer. Lower licences need not be cleared: with
// 0, 1 and 3 cleared the result is 3. With none cleared it is -1.
int LicenseRecords::highestCleared() {
    for (int licence = 4; licence >= 0; --licence) {
        if (isCleared(licence, false)) return licence;
    }
    return -1;
}

// Looks at all 48 tests. An r of -1 counts the untried ones, and that number plus countPassed()
// gives 48.
int LicenseRecords::countResults(int r) const {
    int n = 0;
    for (const auto& licence : tests) {
        for (const LicenseTest& t : licence) n += t.result == r;
    }
    return n;
}

int LicenseRecords::countPassed() const {
    int n = 0;
    for (const auto& licence : tests) {
        for (const LicenseTest& t : licence) n += t.result != -1;
    }
    return n;
}

// --- events -----------------------------------------------------------------------------------

void EventResults::reset() {
    for (int32_t& r : results) r = 8;
    emptyGrown<int32_t>(this, kSideEvents, emptyEvent);
}

// Never below kInline, so a configuration with fewer events still leaves all 382 inline entries
// reachable.
int EventResults::size() const {
    const ProductConfig* c = saveProductConfig();
    return std::max(kInline, c ? c->eventCount() : 0);
}

// Reading an entry past the inline ones can grow the side buffer too. A negative index, an index
// past size() or a failed growth gives the scratch entry, which reads as 8.
int32_t* EventResults::entry(int index) {
    if (index >= 0 && index < kInline) return &results[index];
    if (index >= kInline && index < size()) {
        if (int32_t* e = grownEntry<int32_t>(this, kSideEvents, kInline, index, emptyEvent)) return e;
    }
    g_scratchEvent = 8;
    return &g_scratchEvent;
}

// The -1 for an unknown code is passed straight to entry(), which answers with the scratch entry;
// the message is logged here, while the code is still known.
static int eventIndexOf(const char* code) {
    const ProductConfig* c = saveProductConfig();
    int i = c && code ? c->eventIndex(code) : -1;
    if (i < 0 && log_once("EventResults", code ? code : "?"))
        gamePrintf("PC: EventResults: event %s is not in product.gcf: not recorded\n", code ? code : "?");
    return i;
}

int EventResults::result(const char* code) { return *entry(eventIndexOf(code)); }

void EventResults::setResult(const char* code, int place) {
    int32_t* e = entry(eventIndexOf(code));
    // Places worse than 5 are stored as 5, so a finished event stays distinct from the empty 8. A
    // place of 7 on an empty entry stores 5; a later 2 replaces it, and a later 4 does not.
    int stored = std::min(place, 5);
    if (stored < *e) *e = stored;
}

int EventResults::wonCount() {
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->eventCount() : 0, won = 0;
    for (int i = 0; i < n; ++i) won += *entry(i) == 0;
    return won;
}

// Without a configuration both sides are 0 and the result is true.
bool EventResults::isAllWon() {
    const ProductConfig* c = saveProductConfig();
    return wonCount() == (c ? c->eventCount() : 0);
}

// Stops at the first unwon event of the type. A type with no events counts as won.
bool EventResults::isTypeWon(int type) {
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->eventCount() : 0;
    for (int i = 0; i < n; ++i) {
        int t = 0, number = 0;
        race_name_split(c->eventName(i), &t, &number);
        if (t == type && *entry(i) != 0) return false;
    }
    return true;
}

bool EventResults::isCategoryCleared(int category) {
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->eventCount() : 0;
    for (int i = 0; i < n; ++i) {
        const char* code = c->eventName(i);
        size_t length = code ? std::strlen(code) : 0;
        if (length < 4) continue;
        // A series is known by the row of its code, or, for a code ending "00", by the row of
        // its first race.
        char row[80];
        // Looks at the last four characters. A code ending in "0001" is looked up as it is. One
        // ending in "0100" has its last character raised, giving "0101". One ending in "0102"
        // belongs to neither form and is skipped. The length test makes room for the copied
        // terminator in row.
        if (code[length - 4] == '0' && code[length - 3] == '0') {
            std::snprintf(row, sizeof row, "%s", code);
        } else if (code[length - 2] == '0' && code[length - 1] == '0' && length < sizeof row) {
            std::memcpy(row, code, length + 1);
            ++row[length - 1];
        } else {
            continue;
        }
        if (raceCategory(row) == category && *entry(i) != 0) return false;
    }
    return true;
}

// Saves events by name, so a loaded result finds its event even if the configuration orders them
// differently. Only events of the current configuration with a result are added; the rest come
// back as 8 through the reset in readList. The data size of 4 must match the one readList passes.
void EventResults::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->eventCount() : 0;
    for (int i = 0; i < n; ++i) {
        int32_t r = *entry(i);
        const char* name = c->eventName(i);
        if (r != 8 && name) record_list_add(&list, name, std::strlen(name), &r, 4);
    }
    record_list_end(&list, this, kSideEvents);
}

// Resets first, because events missing from the list must read as empty. The callback captures
// nothing and gets the table through its context argument; it returns 0 for a name the
// configuration does not know and 1 once the value is stored.
const uint8_t* EventResults::readList(const uint8_t* position, const uint8_t* end) {
    reset();
    auto recognise = [](void* context, const char* name, size_t, const uint8_t* data) -> int {
        const ProductConfig* c = saveProductConfig();
        int i = c ? c->eventIndex(name) : -1;
        if (i < 0) return 0;
        int32_t* e = static_cast<EventResults*>(context)->entry(i);
        std::memcpy(e, data, 4);
        return 1;
    };
    return record_table_load_extra(position, end, 4, this, kSideEvents, recognise, this, "event results");
}

// The block is a plain array by index, without names, and must hold all 1528 bytes. The reset also
// empties the side entries, which the block does not cover.
void EventResults::readOld(const uint8_t* block) {
    reset();
    std::memcpy(results, block, sizeof results);
}

// --- course best times ------------------------------------------------------------------------

void CourseBestTimes::reset() {
    for (uint32_t& t : times) t = kNoTime;
    emptyGrown<uint32_t>(this, kSideCourseBest, emptyTime);
}

int CourseBestTimes::size() const {
    const ProductConfig* c = saveProductConfig();
    return std::max(kInline, c ? c->bestTimeCount() : 0);
}

// Works as the event lookup does, with kNoTime as the empty value: an unknown course reads as
// having no time.
uint32_t* CourseBestTimes::entry(int index) {
    if (index >= 0 && index < kInline) return &times[index];
    if (index >= kInline && index < size()) {
        if (uint32_t* e = grownEntry<uint32_t>(this, kSideCourseBest, kInline, index, emptyTime)) return e;
    }
    g_scratchTime = kNoTime;
    return &g_scratchTime;
}

static int bestTimeIndexOf(const char* course) {
    const ProductConfig* c = saveProductConfig();
    int i = c && course ? c->bestTimeIndex(course) : -1;
    if (i < 0 && log_once("CourseBestTimes", course ? course : "?"))
        gamePrintf("PC: CourseBestTimes: %s is not in product.gcf: not recorded\n", course ? course : "?");
    return i;
}

uint32_t CourseBestTimes::bestTime(const char* course) { return *entry(bestTimeIndexOf(course)); }

// Overwrites without comparing, so the caller decides whether the time is better. For an unknown
// course the time goes to the scratch entry and is lost.
void CourseBestTimes::setBestTime(const char* course, uint32_t time) { *entry(bestTimeIndexOf(course)) = time; }

void CourseBestTimes::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->bestTimeCount() : 0;
    for (int i = 0; i < n; ++i) {
        uint32_t t = *entry(i);
        const char* name = c->bestTimeCourse(i);
        if (t != kNoTime && name) record_list_add(&list, name, std::strlen(name), &t, 4);
    }
    record_list_end(&list, this, kSideCourseBest);
}

// An entry's data is one 4-byte time. It is copied with memcpy, so its position in the save needs
// no particular alignment.
const uint8_t* CourseBestTimes::readList(const uint8_t* position, const uint8_t* end) {
    reset();
    auto recognise = [](void* context, const char* name, size_t, const uint8_t* data) -> int {
        const ProductConfig* c = saveProductConfig();
        int i = c ? c->bestTimeIndex(name) : -1;
        if (i < 0) return 0;
        std::memcpy(static_cast<CourseBestTimes*>(context)->entry(i), data, 4);
        return 1;
    };
    return record_table_load_extra(position, end, 4, this, kSideCourseBest, recognise, this, "course best times");
}

void CourseBestTimes::readOld(const uint8_t* block) {
    reset();
    std::memcpy(times, block, sizeof times);
}

// --- arcade -----------------------------------------------------------------------------------

void ArcadeRecords::reset() {
    for (ArcadeRecord& r : records) emptyArcade(&r);
    emptyGrown<ArcadeRecord>(this, kSideArcade, emptyArcade);
}

int ArcadeRecords::size() const {
    const ProductConfig* c = saveProductConfig();
    // Each course has one record per difficulty, hence the factor 4. The 144 inline records cover
    // 36 courses.
    return std::max(kInline, c ? 4 * c->courseCount(kSingleRace) : 0);
}

ArcadeRecord* ArcadeRecords::entry(int index) {
    if (index >= 0 && index < kInline) return &records[index];
    if (index >= kInline && index < size()) {
        if (ArcadeRecord* e = grownEntry<ArcadeRecord>(this, kSideArcade, kInline, index, emptyArcade)) return e;
    }
    char key[32];
    std::snprintf(key, sizeof key, "%d", index);
    if (log_once("ArcadeRecords", key))
        gamePrintf("PC: ArcadeRecords: record %d is no SINGLE_RACE course / difficulty: not recorded\n", index);
    emptyArcade(&g_scratchArcade);
    return &g_scratchArcade;
}

static int difficultyOf(char letter) {
    switch (letter) {
    case 'E': return 0;
    case 'N': return 1;
    case 'H': return 2;
    case 'P': return 3;
    default: return -1;
    }
}

// Records are grouped by difficulty: with 40 courses, course 5 at 'H' is 5 + 40 * 2 = 85. The
// index depends on the course count, so it must not be kept across a change of configuration.
// Testing raceId[0] first keeps raceId[1] from being read past the end of an empty string.
ArcadeRecord* ArcadeRecords::record(const char* raceId, uint64_t courseCode) {
    const ProductConfig* c = saveProductConfig();
    int d = raceId && raceId[0] ? difficultyOf(raceId[1]) : -1;
    int courses = c ? c->courseCount(kSingleRace) : 0, course = -1;
    for (int i = 0; i < courses && d >= 0; ++i) {
        const char* name = c->courseName(i, kSingleRace);
        if (name && nameToCode(name) == courseCode) {
            course = i;
            break;
        }
    }
    return entry(course < 0 ? -1 : course + courses * d);
}

int ArcadeRecords::result(const char* raceId, uint64_t courseCode) { return record(raceId, courseCode)->result; }

void ArcadeRecords::setResult(const char* raceId, uint64_t courseCode, int place) {
    ArcadeRecord* r = record(raceId, courseCode);
    // The scratch record is left out so that a result for an unknown course does not report
    // progress. A place that is equal or worse changes nothing and reports nothing.
    if (r == &g_scratchArcade || place >= r->result) return;
    r->result = place;
    arcade_progress_changed(this);
}

int ArcadeRecords::insertTime(const char* raceId, uint64_t courseCode, uint32_t time) {
    ArcadeRecord* r = record(raceId, courseCode);
    int rank = timedRank(r->times, 4, time);
    insertAt(r->times, 4, rank, time);
    return rank;
}

// Only first places, stored as 0, count. The difficulty is 0 to 3, in the order E, N, H, P.
bool ArcadeRecords::isDifficultyCleared(int difficulty) {
    const ProductConfig* c = saveProductConfig();
    int courses = c ? c->courseCount(kSingleRace) : 0;
    for (int i = 0; i < courses; ++i) {
        if (entry(i + courses * difficulty)->result != 0) return false;
    }
    return true;
}

void ArcadeRecords::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    const ProductConfig* c = saveProductConfig();
    int courses = c ? c->courseCount(kSingleRace) : 0;
    for (int d = 0; d < 4; ++d) {
        for (int i = 0; i < courses; ++i) {
            ArcadeRecord r = *entry(i + courses * d);
            const char* name = c->courseName(i, kSingleRace);
            // Times are kept in ascending order with the empty ones last, so an empty first time
            // means that all four are empty.
            if ((r.result == 8 && r.times[0] == kNoTime) || !name) continue;
            uint8_t data[21];
            // An entry is the difficulty byte followed by the 20 bytes of the record, 21 in all.
            // The course name alone would not tell the four difficulties apart.
            data[0] = uint8_t(d);
            std::memcpy(data + 1, &r, 20);
            record_list_add(&list, name, std::strlen(name), data, 21);
        }
    }
    record_list_end(&list, this, kSideArcade);
}

const uint8_t* ArcadeRecords::readList(const uint8_t* position, const uint8_t* end) {
    reset();
    auto recognise = [](void* context, const char* name, size_t, const uint8_t* data) -> int {
        const ProductConfig* c = saveProductConfig();
        int i = c ? c->courseIndex(name, kSingleRace) : -1;
        // A difficulty above 3 would give an index beyond the course's four records, so such an
        // entry is not taken.
        if (i < 0 || data[0] > 3) return 0;
        std::memcpy(static_cast<ArcadeRecords*>(context)->entry(i + c->courseCount(kSingleRace) * data[0]), data + 1,
                    20);
        return 1;
    };
    return record_table_load_extra(position, end, 21, this, kSideArcade, recognise, this, "arcade records");
}

void ArcadeRecords::readOld(const uint8_t* block) {
    reset();
    std::memcpy(records, block, sizeof records);
}

// --- time trials ------------------------------------------------------------------------------

void TimeTrialRecords::reset() {
    for (TimeTrialTable& t : tables) emptyTrial(&t);
    // Three built-in holders per course; a missing race still uses up its three numbers. The
    // missing races are logged in one line, and the same line not again at a later reset.
    std::string missing;
    int missingCount = 0;
    for (int course = 0; course < kCourses; ++course) {
        char race[16];
        std::snprintf(race, sizeof race, "AT%02d0001", course + 1);
        uint32_t times[3];
        if (!g_raceRows.presetTimes || !g_raceRows.presetTimes(race, times)) {
            missing += (missing.empty() ? "" : ", ") + std::string(race);
            ++missingCount;
            continue;
        }
        TimeTrialTable* t = &tables[course];
        for (int k = 0; k < 3; ++k) {
            // The preset times may come in any order, since each is ranked on its own. They are
            // inserted directly and not through insertValue, which would count them as the
            // player's and lower bestPlayerRank.
            int r = timedRank(t->times, 12, times[k]);
            if (r < 0) continue;
            insertAt(t->times, 12, r, times[k]);
            char name[16];
            builtInName(name, course * 3 + k);
            insertText(t->names, 12, r, name);
            insertAt(t->stamps, 12, r, recordStamp());
        }
    }
    if (missingCount > 0 && log_once("TimeTrialRecords::reset", missing.c_str())) {
        gamePrintf("PC: TimeTrialRecords::reset: %d race%s not in the database: %s: no preset records\n", missingCount,
                   missingCount == 1 ? "" : "s", missing.c_str());
    }
}

// The pointer for a course outside 0 to 9 is the emptied scratch table, so the methods below need
// no course check of their own.
TimeTrialTable* TimeTrialRecords::table(int course) {
    if (course >= 0 && course < kCourses) return &tables[course];
    char key[32];
    std::snprintf(key, sizeof key, "%d", course);
    if (log_once("TimeTrialRecords", key))
        gamePrintf("PC: TimeTrialRecords: course %d outside the save's %d: not recorded\n", course, kCourses);
    emptyTrial(&g_scratchTrial);
    return &g_scratchTrial;
}

namespace {
// The holders of the preset time-trial records.
const char* const kDefaultHolders[30] = {
    "K.Arden",   "M.Bellamy", "S.Corbin",  "T.Dalton",  "R.Ellery",  "J.Fenwick", "L.Garrow",  "P.Hadley",
    "D.Ingram",  "C.Jessop",  "N.Kerrigan", "H.Lowell", "A.Marsh",   "V.Norris",  "E.Orton",   "G.Pryor",
    "W.Quayle",  "B.Radley",  "F.Sutton",  "I.Tolland", "O.Upton",   "Y.Varga",   "Z.Weller",  "U.Yardley",
    "Q.Zane",    "X.Abbott",  "R.Brandt",  "S.Carver",  "T.Dempsey", "M.Easton"};

// The top bit of the first byte marks a preset holder. An empty name has it clear, so callers that
// need a real record must check the time too.
bool isBuiltIn(const char* name) { return (uint8_t(name[0]) & 0x80) != 0; }
}  // namespace

// Holders 0 to 29 become the bytes 0xFF down to 0xE2; holder 7 is 0xF8. All have the top bit set
// and none is zero, so the entry is a one-character string that copyName carries over intact. The
// buffer must hold 16 bytes.
void TimeTrialRecords::builtInName(char* out16, int holder) {
    std::memset(out16, 0, 16);
    out16[0] = char(~uint8_t(holder));
}

int TimeTrialRecords::rank(int course, uint32_t time) { return timedRank(table(course)->times, 12, time); }

int TimeTrialRecords::insertValue(int course, uint32_t time) {
    TimeTrialTable* t = table(course);
    int r = timedRank(t->times, 12, time);
    insertAt(t->times, 12, r, time);
    // The best player rank only goes down here: from 8, a record at rank 9 leaves it, one at rank
    // 3 sets it to 3, and a later one at rank 5 leaves it at 3.
    if (r >= 0 && r < t->bestPlayerRank) t->bestPlayerRank = r;
    return r;
}

void TimeTrialRecords::insertName(int course, int r, const char* name) {
    TimeTrialTable* t = table(course);
    insertText(t->names, 12, r, name);
    insertAt(t->stamps, 12, r, recordStamp());
}

void TimeTrialRecords::insertDetail(int course, int r, const char* detail) {
    insertText(table(course)->details, 12, r, detail);
}

void TimeTrialRecords::erase(int course, int r) {
    TimeTrialTable* t = table(course);
    if (r < 0 || r >= 12) return;
    for (int i = r; i < 11; ++i) {
        t->times[i] = t->times[i + 1];
        std::memcpy(t->names[i], t->names[i + 1], 16);
        t->stamps[i] = t->stamps[i + 1];
        std::memcpy(t->details[i], t->details[i + 1], 32);
    }
    t->times[11] = kNoTime;
    std::memset(t->names[11], 0, 16);
    t->stamps[11] = 0;
    emptyDetail(t->details[11]);
}

uint32_t TimeTrialRecords::value(int course, int r) { return r >= 0 && r < 12 ? table(course)->times[r] : kNoTime; }

// Returns a pointer into the table for a player's name, so a later insert or erase changes what it
// shows. A preset name is inverted back to its holder number, 0xF8 to 7, and numbers past the list
// give an empty string.
const char* TimeTrialRecords::name(int course, int r) {
    if (r < 0 || r >= 12) return "";
    const char* n = table(course)->names[r];
    if (!isBuiltIn(n)) return n;
    int holder = uint8_t(~uint8_t(n[0]));
    return holder < 30 ? kDefaultHolders[holder] : "";
}

int32_t TimeTrialRecords::stamp(int course, int r) {
    if (r < 0 || r >= 12) return 0;
    TimeTrialTable* t = table(course);
    // Preset records report one fixed stamp, whatever time reset() stored in their row.
    return isBuiltIn(t->names[r]) ? kBuiltInStamp : t->stamps[r];
}

bool TimeTrialRecords::isPlayerRecord(int course, int r) {
    if (r < 0 || r >= 12) return false;
    TimeTrialTable* t = table(course);
    // An empty rank also has a name without the preset mark, so the time has to be checked as
    // well.
    return t->times[r] != kNoTime && !isBuiltIn(t->names[r]);
}

int TimeTrialRecords::bestPlayerRank(int course) { return table(course)->bestPlayerRank; }

// --- free runs --------------------------------------------------------------------------------

void FreeRunRecords::reset() {
    for (RecordRankTable& t : tables) t.clear(false);
    emptyGrown<RecordRankTable>(this, kSideFreeRun, emptyRankTable);
}

int FreeRunRecords::size() const {
    const ProductConfig* c = saveProductConfig();
    return std::max(kInline, c ? c->courseCount(kTimeAttack) : 0);
}

RecordRankTable* FreeRunRecords::entry(int index) {
    if (index >= 0 && index < kInline) return &tables[index];
    if (index >= kInline && index < size()) {
        if (auto* e = grownEntry<RecordRankTable>(this, kSideFreeRun, kInline, index, emptyRankTable)) return e;
    }
    g_scratchRank.clear(false);
    return &g_scratchRank;
}

// For an unknown course entry(-1) gives the scratch table, emptied on each call, so a value and
// its name inserted through separate lookups do not even meet there.
RecordRankTable* FreeRunRecords::table(const char* course) {
    const ProductConfig* c = saveProductConfig();
    int i = c && course ? c->courseIndex(course, kTimeAttack) : -1;
    if (i < 0 && log_once("FreeRunRecords", course ? course : "?"))
        gamePrintf("PC: FreeRunRecords: course %s is not in product.gcf's TIME_ATTACK list: not recorded\n",
                   course ? course : "?");
    return entry(i);
}

// Answers without logging or growing the side buffer, so it can be asked before table() is used.
bool FreeRunRecords::keeps(const char* course) const {
    const ProductConfig* c = saveProductConfig();
    return c && course && c->courseIndex(course, kTimeAttack) >= 0;
}

void FreeRunRecords::writeList(SaveCursor* cursor) {
    RecordList list;
    record_list_begin(&list, cursor);
    const ProductConfig* c = saveProductConfig();
    int n = c ? c->courseCount(kTimeAttack) : 0;
    for (int i = 0; i < n; ++i) {
        const RecordRankTable* t = entry(i);
        const char* name = c->courseName(i, kTimeAttack);
        // The whole 768-byte table is saved as it lies in memory, so changing RecordRankTable
        // changes the save format. Tables without a time are left out and come back empty when the
        // list is read.
        if (!t->isEmpty() && name) record_list_add(&list, name, std::strlen(name), t, sizeof *t);
    }
    record_list_end(&list, this, kSideFreeRun);
}

const uint8_t* FreeRunRecords::readList(const uint8_t* position, const uint8_t* end) {
    reset();
    auto recognise = [](void* context, const char* name, size_t, const uint8_t* data) -> int {
        const ProductConfig* c = saveProductConfig();
        int i = c ? c->courseIndex(name, kTimeAttack) : -1;
        if (i < 0) return 0;
        std::memcpy(static_cast<FreeRunRecords*>(context)->entry(i), data, sizeof(RecordRankTable));
        return 1;
    };
    return record_table_load_extra(position, end, sizeof(RecordRankTable), this, kSideFreeRun, recognise, this,
                                   "free run tables");
}

// Copies the 44 inline tables by position; the block must hold all 33792 bytes.
void FreeRunRecords::readOld(const uint8_t* block) {
    reset();
    std::memcpy(tables, block, sizeof tables);
}

// --- machine tests ----------------------------------------------------------------------------

void machineTestBoardReset(RecordRankTable& board) { board.clear(false); }

void MachineTestRecords::reset() {
    machineTestBoardReset(tables[0]);
    machineTestBoardReset(tables[1]);
    // The third board holds speeds, so it is emptied with zeros. Calls on it must pass speeds as
    // true, and calls on the first two false.
    tables[2].clear(true);
}

RecordRankTable* MachineTestRecords::table(int number) {
    if (number >= 0 && number < 3) return &tables[number];
    // This scratch table is shared with the free runs, and it is emptied as a time board whatever
    // number was asked for.
    g_scratchRank.clear(false);
    return &g_scratchRank;
}
