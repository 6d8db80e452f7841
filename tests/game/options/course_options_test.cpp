// Where and how long a race runs: the course list and the randomiser's pools read from the course
// files and the race database, the randomiser's choice from a seeded engine, the course forcer,
// the lap scaling and the lap, time and course mode forcers, and a saved race that carries them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../dynamics/course_files_fake.h"
#include "console_images.h"
#include "files/settings/settings.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/dynamics/course_files.h"
#include "game/options/course_list.h"
#include "game/options/course_probe.h"
#include "game/options/new_game.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/options/race_options.h"
#include "game/save/game_status.h"
#include "game/race/options/course_forcer.h"
#include "game/race/setup/race_information.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"
#include "support/log_capture.h"

namespace {

// A course file as far as the probe reads it: the base address at 0, the road's pointer at 112,
// and in the road its lap length (+24) and its start places (+40).
std::vector<uint8_t> courseFile(int32_t startPlaces, float lapLength, bool withRoad = true) {
    std::vector<uint8_t> b(256, 0);
    // Both values are addresses, not offsets: the road's place in the file is its pointer less the
    // base, 0x100080 - 0x100000 = 128, which is where the lap length and the start places are
    // written below.
    const uint32_t base = 0x100000, road = base + 128;
    std::memcpy(&b[0], &base, 4);
    // Left out, the pointer stays 0 although the road's data is still in the file, so the probe
    // has to go by the pointer.
    if (withRoad) std::memcpy(&b[112], &road, 4);
    std::memcpy(&b[128 + 24], &lapLength, 4);
    std::memcpy(&b[128 + 40], &startPlaces, 4);
    return b;
}

// One file of the fake course folder. The file is made in either case; inDatabase only decides
// whether the database also gets a COURSE row for it.
struct Course {
    const char* file;
    int32_t startPlaces;
    float lap;
    bool inDatabase;
};
// One EVENT row: the race's id, whose first letters decide its pool, the course it runs on, and
// its lap count, stored as one byte at offset 409.
struct Event {
    const char* id;
    const char* course;
    uint8_t laps;
};

// The database's COURSE and EVENT rows and the course folder's files, made the game's.
class CourseData {
public:
    // Builds the folder and the database first and the course list last, because the list is made
    // from both.
    CourseData(const std::vector<Course>& courses, const std::vector<Event>& events) {
        std::vector<fixtures::Record> courseRows, eventRows;
        for (const Course& c : courses) {
            files_.add("courses/US", c.file, courseFile(c.startPlaces, c.lap));
            if (c.inDatabase) courseRows.push_back(fixtures::Record(16).u64(0, nameToCode(c.file)));
        }
        for (const Event& e : events) eventRows.push_back(fixtures::Record(504).u64(0, nameToCode(e.id)).u64(8, nameToCode(e.course)).u8(409, e.laps));
        // Rows go into their tables in the order of the 64-bit code at their start, which is
        // neither the order the test gives them in nor that of their names.
        auto byCode = [](const fixtures::Record& a, const fixtures::Record& b) { return code(a) < code(b); };
        std::sort(courseRows.begin(), courseRows.end(), byCode);
        std::sort(eventRows.begin(), eventRows.end(), byCode);
        // Table 32 holds the events in rows of 504 bytes, table 34 the courses in rows of 16; the
        // row sizes must match the records made above.
        paramdb_ = fixtures::paramdb_with({{32, fixtures::table_block(2087, 32, 504, eventRows)},
                                           {34, fixtures::table_block(2087, 34, 16, courseRows)}});
        paramstr_ = fixtures::string_file({""});
        // The global database gets bare pointers into this object's strings, so the fixture has to
        // outlive every lookup of the test and must not be copied.
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(paramdb_.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(paramstr_.data());
        // Whatever an earlier fixture left is dropped before this folder is put in place, and only
        // then is the list built.
        courseFilesReset();
        courseRegionFolderFrom(files_);
        course_list_build();
    }
    // Runs before the member strings are freed, so the global pointers are cleared while they
    // still point at live data. The list is then rebuilt without the database, and the forcers are
    // switched off even when an ASSERT ends a test early. The forced lap and minute numbers keep
    // their last values; only their switches are reset.
    ~CourseData() {
        courseFilesReset();
        globalCarDataBase.paramdb = globalCarDataBase.paramstr = nullptr;
        course_list_build();
        settings_set_course_forcer(false);
        settings_set_forced_course("");
        settings_set_course_randomizer(0);
        settings_set_lap_forcer(false);
        settings_set_race_time_forcer(false);
        settings_set_course_mode_forcer(0);
    }
    // Public because the saved race test removes a file from the folder and installs it again.
    FakeCourseFiles files_;

private:
    // Reads the sort key, the name code in a record's first eight bytes; memcpy avoids any demand
    // on the bytes' alignment.
    static uint64_t code(const fixtures::Record& r) {
        uint64_t v;
        std::memcpy(&v, r.bytes.data(), 8);
        return v;
    }
    std::string paramdb_, paramstr_;
};

// A race's organisation as its information makes it, on a course.
struct Organization : RaceOrganization {
    // The course is given apart from the race, so a test can put a race on a course other than the
    // one in its EVENT row, as a draw of the randomizer would.
    Organization(const char* race, const char* courseFile) {
        setRaceDataBase(new RaceDataBase());
        setEvent(nameToCode(race));
        setCourseCode(nameToCode(courseFile));
    }
};

// Race ids of each pool (the rows are cached by code for the run, so each test has its own).
const std::vector<Course> kCourses = {
    {"long", 32, 5000.0f, true},  {"Mid", 16, 2000.0f, true},    {"short", 8, 100.0f, true},
    {"nolap", -1, 0.0f, true},    {"L_local", 20, 3000.0f, true}, {"empty", 0, 4000.0f, true},
    {"extra", 40, 3000.0f, false},
};

// A pool holds indices into course_list(), so they mean something only until the list is next
// built. The names are sorted by character value, which puts Mid before long, whereas the list
// itself ignores case and has long before Mid.
std::vector<std::string> fileNames(const std::vector<int>& pool) {
    std::vector<std::string> names;
    for (int i : pool) names.push_back(course_list()[size_t(i)].fileName);
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CourseList, ProbeReadsStartPlacesAndLapLengthWithinTheFile) {
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t places;
        float lap;
    };
    std::vector<uint8_t> gzip = courseFile(8, 100.0f);
    // The gzip signature replaces the low two bytes of the base address; the rest of the file
    // stays as a plain course has it.
    gzip[0] = 0x1F, gzip[1] = 0x8B;
    std::vector<uint8_t> cut = courseFile(8, 100.0f);
    // At 150 bytes the road's start at 128 is still inside the file, but its lap length at 152 and
    // its start places at 168 are not.
    cut.resize(150);
    // For the start places -1 means not known and 0 means none, and later choices treat the two
    // differently. A count above 64 makes the whole answer unknown, lap included, while a lap
    // length of 1 m or 1000000 m is dropped alone and the places are kept.
    const Row rows[] = {
        {"a plain course", courseFile(12, 3456.5f), 12, 3456.5f},
        {"no road", courseFile(12, 3456.5f, false), 0, 0.0f},
        {"packed", gzip, -1, 0.0f},
        {"three bytes", {1, 2, 3}, -1, 0.0f},
        {"the road past the end", cut, -1, 0.0f},
        {"65 start places", courseFile(65, 100.0f), -1, 0.0f},
        {"64 start places", courseFile(64, 100.0f), 64, 100.0f},
        {"a lap of 1 m", courseFile(4, 1.0f), 4, 0.0f},
        {"a lap of 1000000 m", courseFile(4, 1000000.0f), 4, 0.0f},
    };
    for (const Row& r : rows) {
        // Both start at a value no row expects, so a result the probe failed to write would show.
        int32_t places = 99;
        float lap = 99.0f;
        course_file_probe(r.bytes.data(), r.bytes.size(), places, lap);
        EXPECT_EQ(places, r.places) << r.what;
        EXPECT_EQ(lap, r.lap) << r.what;
    }
}

TEST(CourseList, SortsTheFilesAndFillsThePoolsFromTheRaces) {
    LogCapture log;
    std::vector<Course> courses = kCourses;
    // Its start places are as unknown as those of nolap; what keeps nolap on the list is its row
    // in the database.
    courses.push_back({"broken", -1, 0.0f, false});
    // Two races share long, which must enter its pool once. LA0001 and ABC belong to no pool, so
    // nolap, raced only by LA0001, is missing from pools 0 and 1.
    CourseData data(courses, {{"GTA0101", "long", 3}, {"GTA0102", "Mid", 3}, {"GTA0103", "long", 3},
                              {"D0101", "short", 2}, {"LA0001", "nolap", 2}, {"ABC", "Mid", 2}});
    // The order ignores case: L_local comes before long because the underscore sorts before the
    // letter o, and Mid follows both.
    std::vector<std::string> order;
    for (const CourseListEntry& e : course_list()) order.push_back(e.fileName);
    // "broken" has no row and no start places: it is not a course.
    EXPECT_EQ(order, (std::vector<std::string>{"empty", "extra", "L_local", "long", "Mid", "nolap", "short"}));
    EXPECT_EQ(fileNames(course_pool(0)), (std::vector<std::string>{"Mid", "long"}));
    EXPECT_EQ(fileNames(course_pool(1)), (std::vector<std::string>{"short"}));
    // Extended: every course of the database with start places, except the local ones.
    EXPECT_EQ(fileNames(course_pool(2)), (std::vector<std::string>{"Mid", "long", "nolap", "short"}));
    // The counts are taken after broken is left out: 7 files, of which extra has no row, and nolap
    // is the one with unknown start places.
    EXPECT_TRUE(log.contains("PC: courses: broken is not a course file: left out"));
    EXPECT_TRUE(log.contains("PC: courses: 7 files, 1 of them not in the database (its 6 rows; 1 start places not known); "
                             "the randomizer's: 2 for the leagues and endurance, 1 for the rally events, 4 extended (any surface)"));
    // The settings offer the same seven courses, starting with the list's first.
    ASSERT_EQ(settings_course_list_count(), 7);
    EXPECT_STREQ(settings_course_list_entry(0).name, "empty");
    EXPECT_EQ(settings_course_list_entry(0).value, 0);
}

// The pool comes from the start of the id: 0 for the leagues and endurance, 1 for the rally
// events, -1 for a race that is not randomized. A bare GT is not enough, while GTA00 is.
TEST(CourseRandomizer, PoolsOfRaceIds) {
    const struct {
        const char* id;
        int pool;
    } rows[] = {{"GTA00", 0}, {"GTA0101", 0}, {"E0001", 0}, {"D0101", 1}, {"LA0001", -1}, {"ABC", -1}, {"GT", -1}, {"", -1}};
    for (const auto& r : rows) EXPECT_EQ(course_pool_of_race(r.id), r.pool) << r.id;
}

// The engine's first draw from the standard seed is 3499211612; an index is the high half of the
// draw times the count.
TEST(CourseRandomizer, IndexFromTheFirstDrawOfASeed) {
    // For a count of 3: 3499211612 x 3 / 2^32 = 2.44, so index 2; for 1000 it is 814.7, so 814.
    // The result is always below the count, with no remainder taken.
    const struct {
        uint32_t count, index;
    } rows[] = {{1, 0}, {2, 1}, {3, 2}, {5, 4}, {10, 8}, {1000, 814}};
    for (const auto& r : rows) {
        // 5489 is the standard engine's default seed. A fresh engine for each row lets the check
        // of the following draw, 581869302, show that exactly one number was used whatever the
        // count.
        std::mt19937 engine(5489u);
        EXPECT_EQ(course_random_index(engine, r.count), r.index) << r.count;
        // One draw made, even for one candidate.
        EXPECT_EQ(engine(), 581869302u) << r.count;
    }
}

// Two races of the same seed draw the same courses; a 32-car race only courses that hold 32 or
// whose start places are not known.
TEST(CourseRandomizer, ChoosesOnlyCoursesThatHoldTheField) {
    LogCapture log;
    CourseData data(kCourses, {{"GTB0101", "Mid", 3}, {"GTB0102", "long", 3}, {"GTB0103", "nolap", 3}, {"D0201", "short", 3}});
    settings_set_course_randomizer(1);
    std::map<std::string, int> chosen;
    // With two candidates drawn evenly, the chance that 40 runs miss one of them is 2 in 2^40, so
    // both can be expected below.
    for (int run = 0; run < 40; ++run) {
        RaceKZmodeInformation information;
        information.setEvent(nameToCode("GTB0101"));
        information.setEntryCount(32);
        course_randomize(information);
        // The randomizer leaves its choice in the information as a course code; the list turns it
        // back into a file name.
        chosen[course_list_find(information.courseCode())->fileName]++;
    }
    // Pool 0 holds Mid (16), long (32) and nolap (not known); pool 1 short (8).
    EXPECT_EQ(chosen.size(), 2u);
    EXPECT_GT(chosen["long"], 0);
    EXPECT_GT(chosen["nolap"], 0);
    EXPECT_TRUE(log.contains("PC: course randomizer: GTB0101 (32 cars) on "));
    EXPECT_TRUE(log.contains("(its own: Mid; one of 2)"));

    // The same seed, the same choice.
    auto draw = [](uint32_t seed) {
        // The engine is shared by the whole program and moves on with each draw, so it is seeded
        // again on every call. Six cars fit all three courses of the pool, which makes the count
        // 3.
        course_random_engine().seed(seed);
        RaceKZmodeInformation information;
        information.setEvent(nameToCode("GTB0102"));
        information.setEntryCount(6);
        course_randomize(information);
        return information.courseCode();
    };
    // Each call seeds the engine for itself, so the order in which the two arguments are evaluated
    // does not matter.
    EXPECT_EQ(draw(77), draw(77));
    // Candidates for 6 cars in the pool's order (its races' order): Mid, long, nolap; seed 5489
    // draws index 2.
    EXPECT_EQ(draw(5489), nameToCode("nolap"));

    // Setting 2 draws from the extended pool instead of the race's own, which the log marks with
    // "any surface".
    settings_set_course_randomizer(2);
    log.clear();
    RaceKZmodeInformation information;
    information.setEvent(nameToCode("GTB0103"));
    information.setEntryCount(32);
    course_randomize(information);
    EXPECT_TRUE(log.contains("; one of 4, any surface)"));

    settings_set_course_randomizer(1);
    RaceKZmodeInformation rally;
    rally.setEvent(nameToCode("D0201"));
    // One car more than the 8 places of short, the only course in the rally pool: no candidate is
    // left and the race must keep its own course.
    rally.setEntryCount(9);
    log.clear();
    course_randomize(rally);
    EXPECT_TRUE(log.contains("PC: course randomizer: no course holds D0201's 9 cars; its own"));
    EXPECT_EQ(rally.courseCode(), nameToCode("short"));
}

TEST(CourseForcer, PutsTheSettingsCourseOnTheRace) {
    LogCapture log;
    CourseData data(kCourses, {{"GTC0101", "Mid", 3}});
    settings_set_course_forcer(true);
    // The answer is 1 when the forced course takes effect. A course with a row replaces the race's
    // course code. One without a row cannot, so the race keeps Mid and the file extra is loaded
    // wherever Mid's would be.
    const struct {
        const char* forced;
        int answer;
        const char* course;     // the race's course after
        uint64_t substituted;  // the file loaded for the race's own
        const char* line;
    } rows[] = {
        {"long", 1, "long", 0, "PC: course forcer: GTC0101 on long (its own: Mid)"},
        {"extra", 1, "Mid", nameToCode("extra"), "PC: course forcer: GTC0101 reads the file extra (not in the database) for its own course Mid"},
        {"empty", 0, "Mid", 0, "PC: course forcer: empty has no start places: GTC0101 keeps its own (Mid)"},
        {"nowhere", 0, "Mid", 0, "PC: course forcer: nowhere is not a course of this data; GTC0101 keeps its own"},
        {"", 0, "Mid", 0, nullptr},
    };
    for (const auto& r : rows) {
        // The order of the rows matters: the substitution is global, and the row after extra
        // expects it to be gone, so course_force has to clear it even when it answers 0.
        settings_set_forced_course(r.forced);
        log.clear();
        RaceKZmodeInformation information;
        information.setEvent(nameToCode("GTC0101"));
        EXPECT_EQ(course_force(information), r.answer) << r.forced;
        EXPECT_EQ(information.courseCode(), nameToCode(r.course)) << r.forced;
        EXPECT_EQ(courseFileSubstituteFrom(), r.substituted ? nameToCode("Mid") : 0u) << r.forced;
        EXPECT_EQ(courseFileSubstituteTo(), r.substituted) << r.forced;
        if (r.line) {
            EXPECT_TRUE(log.contains(r.line)) << log.text();
        }
        // The race's organisation carries the file for its saved race.
        Organization organization("GTC0101", "");
        organization.setCourseCode(information.courseCode());
        // With a substituted file the course code still says Mid, so the organization needs the
        // file's code in a field of its own; 0 means no substitution.
        race_apply_forcers(organization, information);
        EXPECT_EQ(organization.forcedCourseFile, r.substituted) << r.forced;
    }
}

struct LapCase {
    const char* race;
    const char* own;
    const char* course;
    uint8_t ownLaps;
    int laps;  // 0: the race's own
    const char* line;
};

TEST(RaceForcers, RandomizedCoursesRunTheOwnDistanceInLaps) {
    LogCapture log;
    CourseData data(kCourses, {{"GTD0101", "long", 3}, {"GTD0102", "long", 30}, {"GTD0103", "Mid", 5}, {"GTD0104", "long", 0},
                               {"LD0001", "long", 3}});
    settings_set_course_randomizer(1);
    // The second row shows the upper limit: 30 x 5000 m over laps of 100 m would be 1500 laps,
    // held at 255, the largest count a byte can carry, so the race becomes shorter than its own
    // 150 km.
    const LapCase rows[] = {
        // 3 x 5000 m over 2000 m laps: 7.5 laps round up to 8.
        {"GTD0101", "long", "Mid", 3, 8, "PC: laps: GTD0101 runs 8 laps of Mid (2000 m; its own 3 of long, 5000 m: 15.0 km -> 16.0 km)"},
        {"GTD0102", "long", "short", 30, 255, "PC: laps: GTD0102 runs 255 laps of short (100 m; its own 30 of long, 5000 m: 150.0 km -> 25.5 km)"},
        {"GTD0103", "Mid", "Mid", 5, 0, nullptr},       // the own course
        {"GTD0103", "Mid", "nolap", 5, 0, nullptr},     // no lap length
        {"GTD0104", "long", "Mid", 0, 0, nullptr},      // no laps of its own
        {"LD0001", "long", "Mid", 3, 0, nullptr},       // not a pooled race
    };
    for (const LapCase& r : rows) {
        log.clear();
        RaceKZmodeInformation information;
        information.setEvent(nameToCode(r.race));
        // The course is set by hand and nothing is drawn, which fixes the distance of each row.
        // The scaling sees that it differs from the course of the race's EVENT row.
        Organization organization(r.race, r.course);
        race_apply_forcers(organization, information);
        EXPECT_EQ(organization.forcedLaps, r.laps) << r.race << " on " << r.course;
        EXPECT_EQ(course_mode_kind(organization), 0) << "the course mode forcer is off";
        // A forcedLaps of 0 leaves race_laps to return the count it is given.
        EXPECT_EQ(race_laps(organization, r.ownLaps), r.laps ? r.laps : r.ownLaps) << r.race << " on " << r.course;
        if (r.line) {
            EXPECT_TRUE(log.contains(r.line)) << log.text();
        }
    }
    // The lap forcer wins over the scaling.
    settings_set_lap_forcer(true);
    // Scaling alone would give this race 8 laps on Mid, so 12 can only come from the forcer.
    settings_set_forced_laps(12);
    log.clear();
    RaceKZmodeInformation information;
    information.setEvent(nameToCode("GTD0101"));
    Organization organization("GTD0101", "Mid");
    race_apply_forcers(organization, information);
    EXPECT_EQ(race_laps(organization, 3), 12);
    EXPECT_TRUE(log.contains("PC: laps: GTD0101 runs 12 laps (the lap forcer; its own 3)"));
    // Only the scaling's line has the words "laps of" in it, so this shows that the scaling was
    // not reported beside the forcer.
    EXPECT_FALSE(log.contains("laps of"));
}

TEST(RaceForcers, TimeAndLapsNeverGiveARaceWhatItLacks) {
    CourseData data(kCourses, {{"GTE0101", "long", 3}});
    settings_set_race_time_forcer(true);
    settings_set_forced_race_time(25);
    settings_set_lap_forcer(true);
    settings_set_forced_laps(7);
    RaceKZmodeInformation information;
    information.setEvent(nameToCode("GTE0101"));
    Organization organization("GTE0101", "long");
    race_apply_forcers(organization, information);
    // Only a positive count is replaced, and it is set rather than limited: 3 laps go up to 7 and
    // 40 come down to 7. An own value of 0 or -1 passes through unchanged.
    const struct {
        int own, laps, minutes;
    } rows[] = {{0, 0, 0}, {-1, -1, -1}, {3, 7, 25}, {40, 7, 25}};
    for (const auto& r : rows) {
        EXPECT_EQ(race_laps(organization, r.own), r.laps) << r.own;
        EXPECT_EQ(race_minutes(organization, r.own), r.minutes) << r.own;
    }
    // An untimed race keeps no time, yet its saved race carries it.
    SavedRaceOptions saved;
    // Goes from the organization to the options and from there to the bytes of the saved race, the
    // same path a replay follows backwards.
    saved_race_write_forcers(saved, organization);
    uint8_t area[saved_race::kOptionAreaSize] = {};
    savedRaceOptionsWrite(area, saved);
    // The four letters of the tag take bytes 24 to 27 and the forced minutes follow at 28.
    EXPECT_EQ(std::memcmp(area + 24, "TIME", 4), 0);
    EXPECT_EQ(area[28], 25);

    // The machine test and the arcade demo take none of them.
    RaceMachineTestInformation test;
    test.setEvent(nameToCode("GTE0101"));
    // The same organization still holds 7 laps and 25 minutes from above, so the call has to clear
    // them, not merely refrain from setting new ones.
    race_apply_forcers(organization, test);
    EXPECT_EQ(race_laps(organization, 3), 3);
    EXPECT_EQ(race_minutes(organization, 3), 3);
    RaceArcadeDemoInformation demo;
    demo.setEvent(nameToCode("GTE0101"));
    race_apply_forcers(organization, demo);
    EXPECT_EQ(race_laps(organization, 3), 3);
}

TEST(CourseModes, LinesAlongTheLap) {
    // Modes 2, 3 and 4 have one, two and three lines. A line that the lap does not reach is held
    // 10 m before its end: 350 - 10 = 340 and 2000 - 10 = 1990. Mode 1 has no line here and takes
    // the course's own finish; mode 0 is off.
    const struct {
        int mode;
        float lap;
        std::vector<float> lines;
        const char* line;
    } rows[] = {
        {2, 350.0f, {340.0f}, "PC: course mode: the finish line and the checkpoints at 340 m (held short of the lap) of the 350 m lap, no lap count"},
        {2, 5000.0f, {400.0f}, "at 400 m of the 5000 m lap"},
        {3, 5000.0f, {400.0f, 1000.0f}, "at 400 m, 1000 m of the 5000 m lap"},
        {4, 10000.0f, {400.0f, 1000.0f, 6845.0f}, "at 400 m, 1000 m, 6845 m of the 10000 m lap"},
        {4, 2000.0f, {400.0f, 1000.0f, 1990.0f}, "at 400 m, 1000 m, 1990 m (held short of the lap) of the 2000 m lap"},
        // A lap of 20 m or less holds no line short.
        {2, 20.0f, {400.0f}, "at 400 m of the 20 m lap"},
        {1, 5000.0f, {}, "PC: course mode: the finish line at 1234 m of the 5000 m lap (the course's own)"},
        {0, 5000.0f, {}, nullptr},
    };
    for (const auto& r : rows) {
        // The log and the organization are new for each row, so the count of lines below belongs
        // to this race alone.
        LogCapture log;
        RaceOrganization organization;
        organization.courseMode = r.mode;
        // Ends the test on a wrong count, since the loop below goes through the lines by index.
        ASSERT_EQ(course_mode_checkpoint_count(organization), int(r.lines.size())) << r.mode;
        for (size_t n = 0; n < r.lines.size(); ++n) {
            EXPECT_EQ(course_mode_checkpoint(organization, int(n), r.lap), r.lines[n]) << r.mode << " line " << n;
        }
        // One index past the last line answers -1, which also covers modes 0 and 1, where index 0
        // is already past the end.
        EXPECT_EQ(course_mode_checkpoint(organization, int(r.lines.size()), r.lap), -1.0f);
        // Called twice on purpose: the second call for the same race must not add a line to the
        // log.
        course_mode_finish(organization, 1234.0f, r.lap);
        course_mode_finish(organization, 1234.0f, r.lap);
        if (r.line) {
            EXPECT_TRUE(log.contains(r.line)) << log.text();
            EXPECT_EQ(log.lines().size(), 1u) << "logged once a race";
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
    LogCapture log;
    RaceOrganization organization;
    organization.courseMode = 1;
    // A finish at 0 m stands for a course without one; mode 1 then has nothing to place and the
    // race goes by its laps.
    course_mode_finish(organization, 0.0f, 5000.0f);
    EXPECT_TRUE(log.contains("PC: course mode: the course has no finish line of its own: the race's laps"));
}

// A race saved with its forced laps, time, course file and mode plays back with them, whatever
// the settings say then.
TEST(RaceForcers, SavedRaceCarriesThemToItsReplay) {
    LogCapture log;
    CourseData data(kCourses, {{"GTF0101", "Mid", 3}});
    settings_set_course_forcer(true);
    settings_set_forced_course("extra");
    settings_set_lap_forcer(true);
    settings_set_forced_laps(4);
    settings_set_race_time_forcer(true);
    settings_set_forced_race_time(9);
    settings_set_course_mode_forcer(3);
    RaceKZmodeInformation information;
    information.setEvent(nameToCode("GTF0101"));
    // extra has no row in the database, so this sets a file substitution and the race's course
    // code remains Mid, which is why live and replay are both made on Mid.
    ASSERT_EQ(course_force(information), 1);
    Organization live("GTF0101", "Mid");
    race_apply_forcers(live, information);
    EXPECT_TRUE(log.contains("PC: course mode: GTF0101 runs to the 1000 m line (the course mode forcer)"));
    SavedRaceOptions written;
    saved_race_write_forcers(written, live);
    uint8_t area[saved_race::kOptionAreaSize] = {};
    savedRaceOptionsWrite(area, written);

    // From here on nothing but the saved bytes may supply the values. The substitution is cleared
    // along with the settings because it is global and would otherwise still be there from
    // course_force.
    settings_set_course_forcer(false);
    settings_set_lap_forcer(false);
    settings_set_race_time_forcer(false);
    settings_set_course_mode_forcer(0);
    courseFileSubstitute(0, 0);
    log.clear();
    SavedRaceOptions read;
    savedRaceOptionsRead(area, &read);
    Organization replay("GTF0101", "Mid");
    saved_race_read_course(replay, read);
    // The values passed in stand for the record's own 3 laps and 10 minutes; the saved 4 and 9
    // replace them.
    EXPECT_EQ(race_laps(replay, 3), 4);
    EXPECT_EQ(race_minutes(replay, 10), 9);
    EXPECT_EQ(course_mode_checkpoint_count(replay), 2);
    EXPECT_EQ(courseFileSubstituteFrom(), nameToCode("Mid"));
    EXPECT_EQ(courseFileSubstituteTo(), nameToCode("extra"));
    EXPECT_TRUE(log.contains("PC: the saved race reads the file extra"));
    EXPECT_TRUE(log.contains("PC: the saved race runs 4 laps, 9 minutes (0: the record's), to the 1000 m line"));

    // A file the folder no longer has: the race's own course.
    data.files_.files.erase("courses/US/extra");
    courseFilesReset();
    courseRegionFolderFrom(data.files_);
    log.clear();
    RaceOrganization other;
    other.setCourseCode(nameToCode("Mid"));
    saved_race_read_course(other, read);
    // The replay before this one set Mid to extra, so a missing file must also undo the
    // substitution, or this race would load it under the earlier race's pairing.
    EXPECT_EQ(courseFileSubstituteFrom(), 0u);
    EXPECT_TRUE(log.contains("PC: the saved race's course file is not in the course folder: its own course"));
}

}  // namespace

// The game's start-up installs the gameplay options: a new game's money and set-up among them.
TEST(GameplayOptions, StartUpInstallsTheNewGamesMoneyAndSetUp) {
    // Kept by value, because the hooks themselves are overwritten in the next statement.
    const kzqx_game::GameStatusHooks saved = kzqx_game::gameStatusHooks();
    // Emptied first, so that the checks cannot pass on hooks installed before this test.
    kzqx_game::setGameStatusHooks({});
    installGameplayOptions();
    const kzqx_game::GameStatusHooks& hooks = kzqx_game::gameStatusHooks();
    EXPECT_EQ(hooks.prizeMoneyScale, &new_game_credits);
    EXPECT_EQ(hooks.newGameSetup, &new_game_setup);
    // Puts back the hooks other tests may count on. The checks above are EXPECTs, so a failure
    // does not skip this line.
    kzqx_game::setGameStatusHooks(saved);
}
