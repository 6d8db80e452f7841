// The player's result tables. Each keeps the fixed size the console save gave it, so the fixed
// parts of a save stay byte-compatible; entries past that size (when the current product
// configuration lists more events or courses) live in the side store, and so do entries of a
// save that the current data does not know.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

class ProductConfig;
struct SaveCursor;

static_assert(std::endian::native == std::endian::little, "saved records are copied as little-endian bytes");

constexpr uint32_t kNoTime = 359999999;

// The product configuration the tables name their entries by (tests may set their own; null
// means the loaded one, and without one the tables keep their fixed sizes).
const ProductConfig* saveProductConfig();
void setSaveProductConfig(const ProductConfig* config);
// The stamp of a new record entry: the console clock's seconds.
int32_t recordStamp();

// What the tables ask of the race database's EVENT rows: a race's category (1 beginner,
// 2 amateur, 3 professional; -1 when the race has no row) and its three preset record times in
// milliseconds (false when it has no row). Without them no race has a row.
struct RaceRowHooks {
    int (*category)(const char* race) = nullptr;
    bool (*presetTimes)(const char* race, uint32_t times[3]) = nullptr;
};
void setRaceRowHooks(const RaceRowHooks& hooks);
const RaceRowHooks& raceRowHooks();

// 12 ranks stored column by column (free runs and machine tests).
struct RecordRankTable {
    uint32_t values[12];
    char names[12][16];
    uint64_t carCodes[12];
    int32_t stamps[12];
    char details[12][32];

    void clear(bool speeds);
    // The rank a new value would take, -1 when every rank holds a better one.
    int rank(uint32_t value, bool speeds) const;
    int insertValue(uint32_t value, bool speeds);
    void insertName(int rank, const char* name);
    void insertCarCode(int rank, uint64_t code);
    void insertDetail(int rank, const char* detail);
    void erase(int rank, bool speeds);
    bool isEmpty() const;
};
static_assert(sizeof(RecordRankTable) == 768);

struct LicenseTest {
    int32_t result;
    char names[6][16];
    uint32_t times[6];
    int32_t stamps[6];
    char details[6][32];
};
static_assert(sizeof(LicenseTest) == 340);

class LicenseRecords {
public:
    static constexpr int kLicences = 6, kTests = 8;
    void reset();
    LicenseTest* test(int licence, int test);
    int result(int licence, int test);
    void setResult(int licence, int test, int result);
    void passAll(int licence);
    int insertTime(int licence, int test, uint32_t time);
    // The name (stamped now) and the detail of a rank insertTime gave, the ranks below moving down.
    void insertName(int licence, int test, int rank, const char* name);
    void insertDetail(int licence, int test, int rank, const char* detail);
    // Removes a rank; the ranks below move up and the last is emptied.
    void erase(int licence, int test, int rank);
    bool isCleared(int licence, bool firstSeven);
    bool isAllGold(int licence);
    int highestCleared();
    int countResults(int result) const;
    int countPassed() const;

    LicenseTest tests[kLicences][kTests];
};
static_assert(sizeof(LicenseRecords) == 16320);

class EventResults {
public:
    static constexpr int kInline = 382;
    void reset();
    int size() const;
    int32_t* entry(int index);
    int result(const char* code);
    void setResult(const char* code, int place);
    int wonCount();
    bool isAllWon();
    // Every event of the race type (race_name_split) won.
    bool isTypeWon(int type);
    // No event of a series of the category (1..3) left unwon.
    bool isCategoryCleared(int category);
    void writeList(SaveCursor* cursor);
    const uint8_t* readList(const uint8_t* position, const uint8_t* end);
    void readOld(const uint8_t* block);

    int32_t results[kInline];
};
static_assert(sizeof(EventResults) == 1528);

class CourseBestTimes {
public:
    static constexpr int kInline = 44;
    void reset();
    int size() const;
    uint32_t* entry(int index);
    uint32_t bestTime(const char* course);
    void setBestTime(const char* course, uint32_t time);
    void writeList(SaveCursor* cursor);
    const uint8_t* readList(const uint8_t* position, const uint8_t* end);
    void readOld(const uint8_t* block);

    uint32_t times[kInline];
};
static_assert(sizeof(CourseBestTimes) == 176);

struct ArcadeRecord {
    uint32_t times[4];
    int32_t result;
};
static_assert(sizeof(ArcadeRecord) == 20);

class ArcadeRecords {
public:
    static constexpr int kInline = 144;
    void reset();
    int size() const;
    ArcadeRecord* entry(int index);
    // The record of a race id's difficulty (its second character) and a course code; scratch
    // when unknown.
    ArcadeRecord* record(const char* raceId, uint64_t courseCode);
    int result(const char* raceId, uint64_t courseCode);
    // Stores a better place; the game status then moves its arcade progress on.
    void setResult(const char* raceId, uint64_t courseCode, int place);
    int insertTime(const char* raceId, uint64_t courseCode, uint32_t time);
    bool isDifficultyCleared(int difficulty);
    void writeList(SaveCursor* cursor);
    const uint8_t* readList(const uint8_t* position, const uint8_t* end);
    void readOld(const uint8_t* block);

    ArcadeRecord records[kInline];
};
static_assert(sizeof(ArcadeRecords) == 2880);

struct TimeTrialTable {
    uint32_t times[12];
    char names[12][16];
    int32_t stamps[12];
    char details[12][32];
    int32_t bestPlayerRank;
};
static_assert(sizeof(TimeTrialTable) == 676);

class TimeTrialRecords {
public:
    static constexpr int kCourses = 10;
    static constexpr int32_t kBuiltInStamp = 41731260;
    // Empties the tables, then enters the preset records of the races "AT010001" .. "AT100001".
    void reset();
    TimeTrialTable* table(int course);
    int rank(int course, uint32_t time);
    // Also lowers the course's best player rank to the new rank.
    int insertValue(int course, uint32_t time);
    void insertName(int course, int rank, const char* name);
    void insertDetail(int course, int rank, const char* detail);
    void erase(int course, int rank);
    uint32_t value(int course, int rank);
    // The name, a built-in holder's resolved from the default names.
    const char* name(int course, int rank);
    int32_t stamp(int course, int rank);
    bool isPlayerRecord(int course, int rank);
    int bestPlayerRank(int course);
    // A built-in holder's name entry: one byte, the bitwise not of the holder number.
    static void builtInName(char* out16, int holder);

    TimeTrialTable tables[kCourses];
};
static_assert(sizeof(TimeTrialRecords) == 6760);

class FreeRunRecords {
public:
    static constexpr int kInline = 44;
    void reset();
    int size() const;
    RecordRankTable* entry(int index);
    RecordRankTable* table(const char* course);
    // Whether the course has a table of its own (it is in the product's TIME_ATTACK list); any
    // other course gets the scratch table, whose records are lost.
    bool keeps(const char* course) const;
    void writeList(SaveCursor* cursor);
    const uint8_t* readList(const uint8_t* position, const uint8_t* end);
    void readOld(const uint8_t* block);

    RecordRankTable tables[kInline];
};
static_assert(sizeof(FreeRunRecords) == 33792);

class MachineTestRecords {
public:
    void reset();
    RecordRankTable* table(int number);

    RecordRankTable tables[3];  // 0-400 m, 0-1000 m, top speeds (speed x 100000)
};
static_assert(sizeof(MachineTestRecords) == 2304);

// Empties the 12 ranks of one of the two time boards of the machine test.
void machineTestBoardReset(RecordRankTable& board);

// The game status that owns an arcade table moves its progress on when a result improves.
void arcade_progress_changed(ArcadeRecords* table);

// Removes every side entry of the tables (their owner goes away).
void record_tables_release(const void* owner, int32_t kind);
