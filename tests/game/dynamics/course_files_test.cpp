// The course folder of the region, the sorted course list, substitution, paths and loads.
#include <gtest/gtest.h>

#include <vector>

#include "course_files_fake.h"
#include "game/database/name_code.h"
#include "support/log_capture.h"

namespace {

// Drives the course file functions against an in-memory tree and checks folder choice, the sorted
// list, substitution, paths and loads. Those functions keep their state outside the fixture, so it
// is reset before and after each test. A test fills the fake, may set a region, then calls
// courseRegionFolderFrom; the later lookups take only a name code and work from what that call
// found.
class CourseFilesTest : public ::testing::Test {
protected:
    void SetUp() override { courseFilesReset(); }
    void TearDown() override { courseFilesReset(); }
    FakeCourseFiles files;
};

}  // namespace

TEST_F(CourseFilesTest, RegionFolderFallsBackInOrderAndSaysSo) {
    files.add("courses/JP", "tokyo", {1, 2, 3});
    courseSetRegion(0);
    LogCapture log;
    courseRegionFolderFrom(files);
    // Region 0 asks for courses/US first; the fallback then starts at the head of its own order,
    // so US is asked twice before JP is found.
    EXPECT_EQ(files.looked, (std::vector<std::string>{"courses/US", "courses/US", "courses/JP"}));
    EXPECT_TRUE(log.contains("PC: courses: the region's folder is not there: courses/JP"));
    EXPECT_EQ(courseFileCount(), 1);
    char path[256];
    EXPECT_STREQ(courseFilePath(nameToCode("tokyo"), path), "courses/JP/tokyo");
}

TEST_F(CourseFilesTest, RegionFolderByIndex) {
    const struct {
        int region;
        // Region 9 has no folder of its own and ends at courses/US.
        const char* folder;
    } cases[] = {{1, "courses/JP"}, {2, "courses/US"}, {3, "courses/UK"}, {4, "courses/EU"}, {9, "courses/US"}};
    for (const auto& c : cases) {
        // The reset runs around the whole test, not each pass, so every courseRegionFolderFrom
        // call must replace the folder chosen by the pass before.
        FakeCourseFiles all;
        for (const char* f : {"courses/US", "courses/JP", "courses/UK", "courses/EU"}) all.add(f, "a", {0});
        courseSetRegion(c.region);
        LogCapture log;
        courseRegionFolderFrom(all);
        char path[256];
        EXPECT_STREQ(courseFilePath(nameToCode("a"), path), (std::string(c.folder) + "/a").c_str()) << c.region;
        EXPECT_FALSE(log.contains("not there")) << c.region;
    }
}

TEST_F(CourseFilesTest, NoFolderAtAllLeavesAnEmptyListAndNoPath) {
    LogCapture log;
    courseRegionFolderFrom(files);
    EXPECT_TRUE(log.contains("PC: courses: none of courses/US, JP, UK, EU: no courses"));
    EXPECT_EQ(courseFileCount(), 0);
    EXPECT_EQ(courseFileFind(nameToCode("x")), nullptr);
    // No first entry to fall back on: an error, not a read past an empty list.
    char path[256];
    // Unlike courseFileFind, this falls back to the first entry for an unknown code, so the empty
    // list is its special case.
    EXPECT_EQ(courseFileNameOf(nameToCode("x")), nullptr);
    EXPECT_EQ(courseFilePath(nameToCode("x"), path), nullptr);
    EXPECT_TRUE(log.contains("PC: courses: no course files listed"));
    EXPECT_EQ(courseFileSize(nameToCode("x")), 0u);
}

TEST_F(CourseFilesTest, ListIsSortedByCodeAndUnknownCodesTakeTheFirst) {
    std::vector<std::string> names = {"c05", "a01", "zz9", "m", "b"};
    for (const auto& n : names) files.add("courses/US", n, std::vector<uint8_t>(1000));
    courseRegionFolderFrom(files);
    ASSERT_EQ(courseFileCount(), 5);
    // The order is checked on codes, not on text, and strictly, so two equal neighbours would
    // fail.
    for (int i = 1; i < 5; ++i) EXPECT_LT(nameToCode(courseFileNameAt(i - 1)), nameToCode(courseFileNameAt(i)));
    for (const auto& n : names) EXPECT_STREQ(courseFileFind(nameToCode(n.c_str())), n.c_str());
    EXPECT_EQ(courseFileFind(nameToCode("absent")), nullptr);
    EXPECT_STREQ(courseFileNameOf(nameToCode("absent")), courseFileNameAt(0));
    // 15 * 64 = 960 is too small for 1000 bytes, so the size becomes 16 * 64 = 1024.
    EXPECT_EQ(courseFileSize(nameToCode("b")), 1024u);  // 1000 bytes round up to 64
}

TEST_F(CourseFilesTest, SubstitutionAppliesToPathsOnly) {
    files.add("courses/US", "aaa", {0});
    files.add("courses/US", "bbb", {0});
    courseRegionFolderFrom(files);
    courseFileSubstitute(nameToCode("aaa"), nameToCode("bbb"));
    char path[256];
    EXPECT_STREQ(courseFilePath(nameToCode("aaa"), path), "courses/US/bbb");
    EXPECT_STREQ(courseFilePath(nameToCode("bbb"), path), "courses/US/bbb");
    // The lookup by code still gives the original name; only the path is redirected.
    EXPECT_STREQ(courseFileFind(nameToCode("aaa")), "aaa");
    // A zero first code ends the substitution, so "aaa" gets its own path back.
    courseFileSubstitute(0, nameToCode("bbb"));
    EXPECT_STREQ(courseFilePath(nameToCode("aaa"), path), "courses/US/aaa");
}

TEST_F(CourseFilesTest, ACourseLargerThanItsBlockIsNotLoaded) {
    files.add("courses/US", "big", std::vector<uint8_t>(4096, 7));
    courseRegionFolderFrom(files);
    std::vector<uint8_t> block(1024, 0);
    LogCapture log;
    EXPECT_EQ(courseFileLoad(nameToCode("big"), block.data(), 1024), nullptr);
    EXPECT_TRUE(log.contains("PC: course courses/US/big: 4096 bytes, its block 1024: too large, not loaded"));
    // The file is filled with 7, so a zero here shows that the refused load did not write the
    // first byte.
    EXPECT_EQ(block[0], 0);
    // A block of exactly the file's size is accepted, and checking the last byte shows the copy
    // reached the end.
    std::vector<uint8_t> fits(4096, 0);
    EXPECT_EQ(courseFileLoad(nameToCode("big"), fits.data(), 4096), fits.data());
    EXPECT_EQ(fits[4095], 7);
}
