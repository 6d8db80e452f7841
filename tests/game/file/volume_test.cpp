/*
 * Checks how game files are found, sized and read from a folder of test data: entry lookups with a
 * packed sibling, path walks through the volume's node table, the course list and the install
 * marker. Each test puts its files in place before it starts or queries the file system. Entry
 * lookups and loads are made inside run, which leaves their results in captured locals to be
 * judged afterwards, while the table walks and course queries are made directly once start_files
 * has returned. The course tests reset the list before use and again at the end, so no region or
 * list carries over into another test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/database/name_code.h"
#include "game/dynamics/course_files.h"
#include "game/file/file_start.h"
#include "game/file/game_volume.h"
#include "loads_fixture.h"
#include "support/log_capture.h"
#include "volume_builder/gzip_pack.h"

namespace {

// Overwrites the last four bytes of a gzip member, where the format keeps the unpacked length
// (ISIZE), low byte first: 1u << 30 is stored as 00 00 00 40. The packed data stays as it was, so
// only the claimed size is false. The member must hold at least four bytes.
std::string with_isize(std::string member, uint32_t isize) {
    for (int i = 0; i < 4; ++i) member[member.size() - 4 + i] = char(isize >> (8 * i));
    return member;
}

}  // namespace

// Each file name stands for one case of the .gz sibling: none, a good one, one claiming 0 bytes,
// one without its plain file, and one claiming a gigabyte from a few packed bytes. The plain and
// unpacked lengths differ (300 against 5000), so a size shows which file it came from.
TEST_F(LoadsTest, LookupsGiveFlagsAndSizesWithThePackedSibling) {
    put("plain.bin", pattern(300, 1));
    std::string packed = gzip_pack(pattern(5000, 2));
    put("packed.bin", pattern(300, 1));
    put("packed.bin.gz", packed);
    put("zero.bin", pattern(77, 3));
    put("zero.bin.gz", with_isize(gzip_pack(pattern(10, 3)), 0));
    put("only.bin.gz", packed);
    put("huge.bin", pattern(50, 4));
    put("huge.bin.gz", with_isize(gzip_pack(pattern(50, 4)), 1u << 30));
    LogCapture log;
    FileEntry plain{}, pack{}, zero{}, only{}, huge{};
    int results[4] = {};
    uint32_t load_sizes[4] = {};
    run([&] {
        results[0] = fsFindEntry("plain.bin", &plain);
        results[1] = fsFindEntry("packed.bin", &pack);
        results[2] = fsFindEntry("zero.bin", &zero);
        results[3] = fsFindEntry("only.bin", &only);
        fsFindEntry("huge.bin", &huge);
        // A second lookup of the same file, so that the count of log lines at the end can show
        // that the unpacked size is reported once and not once per lookup.
        fsFindEntry("packed.bin", &pack);
        // The second argument picks the size to load: 1 gives the unpacked 5000 bytes, 0 the
        // length of the .gz as stored. fileSize with 1 still gives the stored length.
        load_sizes[0] = fileLoadSize("packed.bin", 1);
        load_sizes[1] = fileLoadSize("packed.bin", 0);
        load_sizes[2] = fileSizeRounded("plain.bin", 1);
        load_sizes[3] = fileSize("packed.bin", 1);
    });
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(plain.flags, 1u);
    EXPECT_EQ(plain.size, 300u);
    EXPECT_EQ(plain.storedSize, 300u);
    EXPECT_EQ(plain.position, 0u);
    EXPECT_EQ(results[1], 0);
    // The plain file has flags 1; a packed sibling adds the 4. The bit is there even when the
    // sibling's ISIZE is refused, as the zero.bin case shows.
    EXPECT_EQ(pack.flags, 5u);
    EXPECT_EQ(pack.storedSize, packed.size());
    EXPECT_EQ(pack.size, 5000u) << "sized by the .gz";
    EXPECT_EQ(zero.flags, 5u);
    EXPECT_EQ(zero.size, 77u) << "an ISIZE of 0 leaves the plain file's size";
    EXPECT_EQ(huge.size, 50u) << "an ISIZE its packed bytes cannot give leaves the plain file's size";
    EXPECT_EQ(results[3], -1) << "a file that exists only packed is not found";
    EXPECT_EQ(only.flags, 0u);
    EXPECT_EQ(load_sizes[0], 5000u);
    EXPECT_EQ(load_sizes[1], packed.size());
    // 300 rounded up to a multiple of 64 is 5 * 64 = 320.
    EXPECT_EQ(load_sizes[2], 320u);
    EXPECT_EQ(load_sizes[3], packed.size());
    int isize_lines = 0;
    for (const auto& line : log.lines()) isize_lines += line.find("packed.bin.gz unpacks to 5000 bytes") != std::string::npos;
    EXPECT_EQ(isize_lines, 1) << log.text();
}

TEST_F(LoadsTest, PathsLeadingOutsideTheDataAreNotRead) {
    folders.put("secret.txt", "outside");
    LogCapture log;
    int result = 0;
    // Starts at 1 so that the 0 expected below must come from the call.
    uint32_t size = 1;
    run([&] {
        FileEntry entry;
        result = fsFindEntry("../secret.txt", &entry);
        size = fileSize("../secret.txt", 0);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(size, 0u) << "refused, not waited for";
    EXPECT_TRUE(log.contains("leads outside the game data")) << log.text();
}

TEST_F(LoadsTest, FolderWalksThroughTheTable) {
    put("cars/day/a.mdl", "a");
    put("cars/day/b.mdl", "b");
    put("cars/night/c.mdl", "c");
    // After "ba" and "bb" the names go in steps of two letters, which leaves gaps for the misses
    // tried at the end. Twelve entries make the search take several steps.
    const char* names[] = {"ba", "bb", "bd", "bf", "bh", "bj", "bl", "bn", "bp", "br", "bt", "bv"};
    for (const char* name : names) put(std::string("many/") + name, name);
    start_files();
    RofsHolder root = gameVolume.holder;
    ASSERT_NE(root.table, nullptr);
    EXPECT_EQ(root.node, kRofsRoot);
    // Walks from the root unless another holder is given; a null table in the result means the
    // path was not found.
    auto find = [&](const char* path, const RofsHolder* from = nullptr) {
        RofsHolder out;
        rofsFindPath(&out, from ? from : &root, path);
        return out;
    };
    // Reads one 32-bit word of the table at a byte offset; memcpy keeps this valid whatever the
    // offset's alignment.
    auto word = [&](uint32_t offset) {
        uint32_t v;
        std::memcpy(&v, root.table + offset, 4);
        return v;
    };
    RofsHolder day = find("cars/day");
    ASSERT_NE(day.table, nullptr);
    // A node's first word has its kind in the top byte. A folder's second word is the entry count
    // plus one, so the two files here are stored as 3.
    EXPECT_EQ(word(day.node) >> 24, kRofsNodeFolder);
    EXPECT_EQ(word(day.node + 4) - 1, 2u) << "two entries";
    EXPECT_EQ(find("/cars/../cars/day").node, day.node);
    EXPECT_EQ(find("../cars/day").node, day.node) << "'..' at the root stays there";
    RofsHolder a = find("a.mdl", &day);
    EXPECT_EQ(word(a.node) >> 24, kRofsNodeFile);
    EXPECT_EQ(find("/cars/day/a.mdl").node, a.node);
    EXPECT_EQ(find("../night/c.mdl", &day).node, find("cars/night/c.mdl").node);
    EXPECT_EQ(find("cars/day/a.mdl/x").table, nullptr) << "a file has no entries";
    EXPECT_EQ(find("cars/day/").table, nullptr) << "a trailing slash asks for an empty name";
    EXPECT_EQ(find("cars/dusk").table, nullptr);
    for (const char* name : names) EXPECT_NE(find((std::string("many/") + name).c_str()).table, nullptr) << name;
    // Misses on every side: "a" and "b" sort before the first name, "bw" after the last, and the
    // others fall between two neighbours, with "bb0" just after "bb".
    for (const char* between : {"b", "bc", "bk", "bu", "bw", "a", "bb0"}) {
        EXPECT_EQ(find((std::string("many/") + between).c_str()).table, nullptr) << between;
    }
}

// The course list read from the volume: the region's folder, or the first of US, JP, UK, EU that
// is a folder there; its files listed by code, their sizes rounded up to 64 and loaded whole.
TEST_F(LoadsTest, TheCourseListComesFromTheVolumesFolders) {
    put("courses/UK/c_tokyo", pattern(100, 1));
    put("courses/UK/c_akagi", pattern(64, 2));
    put("courses/UK/c_usui", pattern(1000, 3));
    // A file under a region's name must not pass for that region's folder, so region 4 falls back
    // to courses/UK just as region 1 does.
    put("courses/EU", "a file, not a folder");
    start_files();
    struct Case {
        int region;
        const char* line;  // null: none
    };
    const Case cases[] = {
        {3, nullptr},
        {1, "PC: courses: the region's folder is not there: courses/UK"},
        {4, "PC: courses: the region's folder is not there: courses/UK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        // Drops the list of the case before, so that each region builds its own.
        courseFilesReset();
        courseSetRegion(c.region);
        LogCapture log;
        run([] { courseRegionFolder(); });
        EXPECT_EQ(log.contains("the region's folder is not there"), c.line != nullptr) << log.text();
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
        ASSERT_EQ(courseFileCount(), 3);
        std::vector<uint64_t> codes;
        for (int i = 0; i < 3; ++i) codes.push_back(nameToCode(courseFileNameAt(i)));
        EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end())) << "sorted by code";
        for (const char* name : {"c_tokyo", "c_akagi", "c_usui"}) {
            EXPECT_STREQ(courseFileFind(nameToCode(name)), name);
        }
    }
    const struct {
        const char* name;
        uint32_t size, rounded;
        int seed;
    } files[] = {{"c_tokyo", 100, 128, 1}, {"c_akagi", 64, 64, 2}, {"c_usui", 1000, 1024, 3}};
    for (const auto& f : files) {
        EXPECT_EQ(courseFileSize(nameToCode(f.name)), f.rounded) << f.name;
        // The 0xAA filling makes bytes that were never loaded stand out, and 2048 bytes leave room
        // for the largest rounded size, 1024.
        std::vector<uint8_t> block(2048, 0xAA);
        void* got = nullptr;
        run([&] { got = courseFileLoad(nameToCode(f.name), block.data(), uint32_t(block.size())); });
        ASSERT_EQ(got, block.data()) << f.name;
        // Only the file's own length is compared; nothing is asked of the bytes between it and the
        // rounded size.
        EXPECT_EQ(std::string(block.begin(), block.begin() + f.size), pattern(f.size, f.seed)) << f.name;
    }
    courseFilesReset();
}

TEST_F(LoadsTest, WithoutACourseFolderTheListIsEmpty) {
    // The courses folder exists but holds just a file, so the search through the four region
    // folders runs to its end.
    put("courses/readme", "no folders");
    start_files();
    courseFilesReset();
    courseSetRegion(0);
    LogCapture log;
    run([] { courseRegionFolder(); });
    EXPECT_TRUE(log.contains("PC: courses: none of courses/US, JP, UK, EU: no courses")) << log.text();
    EXPECT_EQ(courseFileCount(), 0);
    courseFilesReset();
}

// The start reads the install marker (every data folder holds one) through the file queue.
TEST_F(LoadsTest, TheStartReadsTheInstallMarkerThroughTheQueue) {
    put("kz8pc_install.txt", "language=en\n");
    LogCapture log;
    run([] { fileSystemStart("kz8.vol"); });
    EXPECT_TRUE(log.contains("PC: file system: kz8pc_install.txt read through the file queue (12 bytes)")) << log.text();
}
