/*
 * Checks the binary product configuration format in both directions: bytes parsed into rows, and
 * rows written back to bytes. Input files are either put together word by word, so that each
 * offset is under the test's control, or laid out by the fixtures. The write tests read the
 * writer's output back through the same parser and compare order, narrowed values and bytes. Two
 * last tests cover the name order and the copying of single sections between configurations.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "game/database/console_formats.h"
#include "game/database/gcf_format.h"
#include "console_images.h"
#include "gcf_fixtures.h"

namespace {
using fixtures::GcfEntry;
using fixtures::GcfList;
using fixtures::GcfSectionFixture;

// Parses while it is being constructed and keeps all that the parser gave, so a test can look at
// the error as well as the rows. The parse runs in the constructor's body, after config, warnings
// and error exist.
struct Parsed {
    GcfConfig config;
    GcfWarnings warnings;
    std::string error;
    bool ok;
    explicit Parsed(const std::string& bytes) { ok = gcf_parse(bytes.data(), bytes.size(), config, error, warnings); }
    explicit Parsed(const std::vector<uint8_t>& bytes) { ok = gcf_parse(bytes.data(), bytes.size(), config, error, warnings); }
};

// Builds the simplest kind of section, where an entry is one string and one number.
GcfSectionFixture named_values(int32_t kind, std::vector<std::pair<std::string, int32_t>> rows) {
    GcfSectionFixture s;
    s.kind = kind;
    for (auto& [name, value] : rows) s.entries.push_back({{name}, {value}});
    return s;
}

std::string u32(uint32_t v) {
    std::string s(4, '\0');
    write_u32_le(reinterpret_cast<uint8_t*>(s.data()), v);
    return s;
}

// Sections of one general body each, n of them.
std::string general_sections(uint32_t n) {
    // The header is the count and the table's offset 8; each table row is a kind and a body
    // offset. All n rows name the one body right behind the table, at 8 + 8 * n, which is 16 for
    // one section and 520 for 64.
    std::string s = u32(n) + u32(8);
    for (uint32_t i = 0; i < n; ++i) s += u32(0) + u32(8 + 8 * n);
    return s + u32(30) + u32(90);
}

// The rows are out of order on purpose: list B comes before A and returns after it, and events,
// services and prizes are not sorted by name. The write tests depend on this, so keep it when
// adding rows.
GcfConfig sample() {
    GcfConfig c;
    c.sections = {kGcfGeneral, kGcfCars, kGcfCourses, kGcfEvents, kGcfBestTimes, kGcfServices, kGcfDemos, kGcfCardDemos, kGcfPrizes};
    c.idle_seconds = 30;
    c.demo_time_limit = -90;
    c.cars = {{"B", "car_1", "R1", 1, 2, 3}, {"A", "car_2", "", -1, 0, 0}, {"B", "car_3", "R3", 1, -5, 7}};
    c.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"SINGLE_RACE", "b", -1, 3, 5, 4000}};
    c.events = {{"EV_B", 1}, {"EV_A", 0}};
    c.best_times = {{"a", 0}};
    c.services = {{"z", 1}, {"a", 2}, {"a", 3}};
    c.demos = {{"DEMO", "a", "car_1", 2, 1}};
    c.card_demos = {{"card_2", 1}, {"card_1", 0}};
    c.prizes = {{"b", "car_1", -1, 5, 9}, {"a", "car_2", 3, 1, 0}};
    return c;
}
}  // namespace

TEST(GcfRead, SectionCountMustBeOneToSixtyFour) {
    EXPECT_TRUE(Parsed(general_sections(64)).ok);
    EXPECT_TRUE(Parsed(general_sections(1)).ok);
    // The last file is three bytes long, too short to hold even the count, and gets the same text
    // as a count out of range.
    const std::string refused[] = {general_sections(65), general_sections(0), std::string("\x01\0\0", 3)};
    for (const std::string& file : refused) {
        Parsed p(file);
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.error, "not a product config (its header has no sections)");
    }
}

TEST(GcfRead, BackwardStringOffsetWraps) {
    // An entry at 0x40 whose name offset is 0xFFFFFFF8 names the string at 0x38.
    std::string file = u32(1) + u32(8) + u32(kGcfEvents) + u32(16);  // body at 16
    file += u32(1) + u32(8);                                           // count 1, array at body + 8
    // Offsets in a body count from the body's start, so the entry at 64 is written as 64 - 16 =
    // 48.
    file += u32(0x40 - 16);                                            // entry at 0x40
    // Pads up to 0x38. The string then takes exactly 8 bytes, which puts the entry at 0x40 as
    // promised above.
    file.resize(0x38, '\0');
    file += std::string("EV_X\0\0\0\0", 8);  // the string at 0x38
    // The name offset counts from the entry itself: 0x40 + 0xFFFFFFF8 is 0x38 once the sum is cut
    // to 32 bits.
    file += u32(0xFFFFFFF8) + u32(uint32_t(-3));
    Parsed p(file);
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.config.events.size(), 1u);
    EXPECT_EQ(p.config.events[0].name, "EV_X");
    EXPECT_EQ(p.config.events[0].value, -3);
}

TEST(GcfRead, FixtureLayoutWithStringsFirstReadsBack) {
    // The numbers of an entry stand in the file's order, which for a course is available, flag,
    // level, length and for a prize car unknown, color, weight. The checks below pin that order
    // through values that differ from each other.
    GcfSectionFixture cars{kGcfCars, 0, 0, {}, {{"CLASS_B", {{{"car_1", "R"}, {1, -2, 3}}}}, {"CLASS_A", {{{"car_1", ""}, {-1, 4, 0}}}}}};
    GcfSectionFixture courses{kGcfCourses, 0, 0, {}, {{"SINGLE_RACE", {{{"a"}, {2, -1, -300, 5000}}}}}};
    GcfSectionFixture prizes{kGcfPrizes, 0, 0, {}, {{"set", {{{"s2000_99"}, {7, -1, 10}}}}}};
    GcfSectionFixture demos{kGcfDemos, 0, 0, {{{"D", "a", ""}, {4, 5}}}, {}};
    Parsed p(fixtures::gcf_image({{kGcfGeneral, 30, 90, {}, {}}, cars, courses, prizes, demos}));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.sections, (std::vector<int32_t>{kGcfGeneral, kGcfCars, kGcfCourses, kGcfPrizes, kGcfDemos}));
    EXPECT_EQ(p.config.idle_seconds, 30);
    ASSERT_EQ(p.config.cars.size(), 2u);
    EXPECT_EQ(p.config.cars[0].category, "CLASS_B");
    EXPECT_EQ(p.config.cars[0].level, -2);
    EXPECT_EQ(p.config.cars[1].selectable, -1);
    EXPECT_EQ(p.config.cars[1].car, "car_1");
    ASSERT_EQ(p.config.courses.size(), 1u);
    EXPECT_EQ(p.config.courses[0].available, 2);
    EXPECT_EQ(p.config.courses[0].flag, -1);
    EXPECT_EQ(p.config.courses[0].level, -300);
    ASSERT_EQ(p.config.prizes.size(), 1u);
    EXPECT_EQ(p.config.prizes[0].unknown, 7);
    EXPECT_EQ(p.config.prizes[0].color, -1);
    EXPECT_EQ(p.config.prizes[0].weight, 10);
    EXPECT_EQ(p.config.demos.at(0).requirement, 5);
}

TEST(GcfRead, UnknownKindsAreLeftOutWithTheirWarning) {
    GcfSectionFixture events = named_values(kGcfEvents, {{"E", 1}});
    Parsed p(fixtures::gcf_image({{7, 0, 0, {}, {}}, events, {-1, 0, 0, {}, {}}}));
    ASSERT_TRUE(p.ok) << p.error;
    // Only kinds that were read are listed; the unknown ones add a warning each but do not fail
    // the file.
    EXPECT_EQ(p.config.sections, std::vector<int32_t>{kGcfEvents});
    EXPECT_EQ(p.warnings, (GcfWarnings{"section type 7: not one the game reads (left out)",
                                       "section type -1: not one the game reads (left out)"}));
}

TEST(GcfRead, DamagedFilesAreRefusedWhole) {
    const std::string good = fixtures::gcf_image({named_values(kGcfServices, {{"car_wash", 20}})});
    // The body's entry count at 24 (the table holds one entry; the string area holds
    // "car_wash\0" and "\0" from 16 to 26, so the body starts at 28).
    const size_t body = 28;
    // Guards the constant above: if the fixture's layout moves, this stops the test before the
    // cases patch the wrong words.
    ASSERT_EQ(read_u32_le(reinterpret_cast<const uint8_t*>(good.data()) + body), 1u);
    // The patched words are the table's offset at 4, the first body's offset at 12, and the body's
    // count and array offset. In the hand-built file the entry is at 28 and its name at 36, where
    // "EV" runs to the end of the file with no NUL.
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"section table outside", fixtures::with_u32(good, 4, 0x1000)},
        {"body outside", fixtures::with_u32(good, 12, 0xFFFFFF00)},
        {"count above the limit", fixtures::with_u32(good, body, kGcfMaxItems + 1)},
        {"array outside", fixtures::with_u32(good, body + 4, 0x7FFFFFFF)},
        {"string without its NUL", u32(1) + u32(8) + u32(kGcfEvents) + u32(16) + u32(1) + u32(8) + u32(12) + u32(8) + u32(0) + "EV"},
        {"cut short", fixtures::truncated(good, good.size() - 2)},
    };
    for (const Case& c : cases) {
        GcfConfig config;
        // A marker value: it must survive each refusal, which shows that the parser fills the
        // caller's configuration only on success.
        config.idle_seconds = 77;
        GcfWarnings warnings;
        std::string error;
        EXPECT_FALSE(gcf_parse(c.file.data(), c.file.size(), config, error, warnings)) << c.what;
        EXPECT_EQ(error, "a part of it points outside the file") << c.what;
        EXPECT_EQ(config.idle_seconds, 77) << c.what << ": the caller's rows stay";
    }
}

TEST(GcfRead, EntriesSharedBeyondWhatTheFileCouldHoldAreRefused) {
    // One list record listed two thousand times, each naming the same thousand entries.
    std::string file = u32(1) + u32(8) + u32(kGcfCars) + u32(16);
    const uint32_t lists = 2000, entries = 1000;
    file += u32(lists) + u32(8);
    // The lists start at 24, so the record is at 24 + 8000 = 8024, written as 8008 from the body.
    const uint32_t recordAt = 24 + 4 * lists;
    for (uint32_t i = 0; i < lists; ++i) file += u32(recordAt - 16);
    // Offsets here count from the record: the entry is at 12 + 4000 = 4012 and the string at 4028.
    // Every offset lands inside the file, yet 2000 lists of 1000 entries would make two million
    // rows out of about 12 KB, so only a bound on the total can refuse it.
    file += u32(12 + 4 * entries + 16) + u32(entries) + u32(12);  // name offset, count, array at +12
    for (uint32_t i = 0; i < entries; ++i) file += u32(12 + 4 * entries);
    file += u32(16) + u32(16) + u32(1) + u32(0);  // the entry: both strings at +16
    file += std::string("x\0", 2);
    Parsed p(file);
    EXPECT_FALSE(p.ok);
    EXPECT_FALSE(p.error.empty());
}

TEST(GcfRead, AKindListedTwiceIsReadTwice) {
    GcfSectionFixture events = named_values(kGcfEvents, {{"E1", 1}});
    GcfSectionFixture more = named_values(kGcfEvents, {{"E2", 2}});
    Parsed p(fixtures::gcf_image({{kGcfGeneral, 1, 2, {}, {}}, events, more, {kGcfGeneral, 3, 4, {}, {}}}));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.sections, (std::vector<int32_t>{kGcfGeneral, kGcfEvents, kGcfEvents, kGcfGeneral}));
    // Rows of a repeated kind are added to those before, while the general settings are single
    // values, so the later section replaces the earlier one.
    ASSERT_EQ(p.config.events.size(), 2u);
    EXPECT_EQ(p.config.events[1].name, "E2");
    EXPECT_EQ(p.config.idle_seconds, 3);
}

TEST(GcfWrite, ListsAndSortedSectionsInTheirOrder) {
    // The writer groups cars by list in the order the lists first appear, and sorts events,
    // services and prizes by name. Rows of equal name keep their order, so the two "a" services
    // stay 2, then 3.
    Parsed p(gcf_write(sample()));
    ASSERT_TRUE(p.ok) << p.error;
    const GcfConfig& c = p.config;
    EXPECT_EQ(c.sections, sample().sections);
    ASSERT_EQ(c.cars.size(), 3u);
    EXPECT_EQ(c.cars[0].car, "car_1");  // list B first, both B cars in row order, then A
    EXPECT_EQ(c.cars[1].car, "car_3");
    EXPECT_EQ(c.cars[2].category, "A");
    ASSERT_EQ(c.prizes.size(), 2u);
    EXPECT_EQ(c.prizes[0].prize_set, "a");
    EXPECT_EQ(c.prizes[1].prize_set, "b");
    ASSERT_EQ(c.services.size(), 3u);
    EXPECT_EQ(c.services[0].value, 2);  // a, a (in row order), z
    EXPECT_EQ(c.services[1].value, 3);
    EXPECT_EQ(c.services[2].name, "z");
    EXPECT_EQ(c.events[0].name, "EV_A");
    EXPECT_EQ(c.card_demos[0].name, "card_2");  // card demos keep their row order
    EXPECT_EQ(c.demo_time_limit, -90);
}

TEST(GcfWrite, NarrowFieldsKeepTheirLowBits) {
    GcfConfig c;
    c.sections = {kGcfCourses, kGcfCars};
    // A course's available is kept as a signed byte, so 257 becomes 1 and 255 becomes -1. Its
    // level is a signed 16-bit number: 70000 - 65536 = 4464.
    c.courses = {{"L", "a", 257, 0, 0, 0}, {"L", "b", 255, 0, 70000, 0}};
    c.cars = {{"C", "x", "", 65537, -1, 0}};
    Parsed p(gcf_write(c));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.config.courses[0].available, 1);
    EXPECT_EQ(p.config.courses[1].available, -1);
    EXPECT_EQ(p.config.courses[1].level, int16_t(70000));
    EXPECT_EQ(p.config.cars[0].selectable, 1);
    EXPECT_EQ(p.config.cars[0].level, -1);
}

TEST(GcfWrite, IsCanonical) {
    // Written, read and written again: the same bytes; a file of another layout is rewritten
    // into that one form.
    std::vector<uint8_t> first = gcf_write(sample());
    Parsed p(first);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(gcf_write(p.config), first);
    // The fixture puts its strings first and lists b before a, so the first write may change both
    // layout and order. From then on, reading and writing must change nothing.
    Parsed fromFixture(fixtures::gcf_image({named_values(kGcfServices, {{"b", 1}, {"a", 2}})}));
    ASSERT_TRUE(fromFixture.ok);
    std::vector<uint8_t> canonical = gcf_write(fromFixture.config);
    Parsed again(canonical);
    EXPECT_EQ(gcf_write(again.config), canonical);
    // Header, table at 8, blocks at multiples of 4.
    EXPECT_EQ(read_u32_le(first.data() + 4), 8u);
    // Table rows are 8 bytes from offset 8 with the body offset as their second word, hence 12 + 8
    // * i.
    for (size_t i = 0; i < sample().sections.size(); ++i) EXPECT_EQ(read_u32_le(first.data() + 12 + 8 * i) % 4, 0u);
}

TEST(GcfWrite, ACodeUsedTwiceIsStoredOnce) {
    GcfConfig c;
    c.sections = {kGcfCars};
    c.cars = {{"A", "shared_car", "", 1, 0, 0}, {"B", "shared_car", "", 1, 0, 0}};
    std::vector<uint8_t> image = gcf_write(c);
    std::string bytes(image.begin(), image.end());
    size_t first = bytes.find("shared_car");
    ASSERT_NE(first, std::string::npos);
    // The search goes on one byte behind the first hit, so a second copy anywhere later in the
    // image would be found.
    EXPECT_EQ(bytes.find("shared_car", first + 1), std::string::npos);
    Parsed p(image);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.config.cars[1].car, "shared_car");
}

TEST(GcfRows, NameOrderIsSignedBytes) {
    EXPECT_TRUE(gcf_name_less("a", "ab"));
    EXPECT_FALSE(gcf_name_less("ab", "a"));
    // Compared as unsigned bytes 0xE0 would be 224 and come after 'a'. Rows written in one order
    // and searched in the other would be missed.
    EXPECT_TRUE(gcf_name_less("\xE0", "a"));  // -32 before 97
    EXPECT_LT(gcf_name_compare("\xE0", "a"), 0);
    EXPECT_EQ(gcf_name_compare("x", "x"), 0);
    EXPECT_LT(gcf_name_compare("x", "xy"), 0);
}

TEST(GcfRows, TakeSectionCopiesOnlyListedKinds) {
    GcfConfig target, source = sample();
    gcf_take_section(target, source, kGcfCars);
    gcf_take_section(target, source, 7);
    // Only the listing goes; the course rows stay in source. The check that target.courses is
    // empty thus shows that the list of sections decides, not the presence of rows.
    source.sections.erase(source.sections.begin() + 2);  // no courses
    gcf_take_section(target, source, kGcfCourses);
    EXPECT_EQ(target.sections, std::vector<int32_t>{kGcfCars});
    EXPECT_EQ(target.cars.size(), 3u);
    EXPECT_TRUE(target.courses.empty());
    EXPECT_STREQ(gcf_section_name(kGcfCardDemos), "card_demos");
    EXPECT_STREQ(gcf_section_name(7), "");
}
