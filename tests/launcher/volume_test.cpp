/*
 * Builds small disc volumes in memory, damages chosen words of their table of contents and checks
 * what volume_read_toc makes of them. volume_build gives the bytes, get32 finds the offsets stored
 * in them, put32 overwrites one, and read_toc reduces the outcome to a single text to compare. The
 * patches rely on the table's fixed offsets, so a change of the builder's layout breaks them. The
 * last tests cover the region code and the course paths, which work on plain lists of paths.
 */
#include "files/disc/volume.h"

#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixture.h"
#include "volume_builder/gzip_pack.h"
#include "volume_builder/volume_builder.h"

namespace {

// The reader keeps a reference to the string, so the volume must outlive it; within read_toc it
// does.
VolumeReader reader_of(const std::string& volume) {
    return [&volume](uint64_t offset, void* buffer, uint32_t length) {
        // The offset is checked first so that the subtraction cannot wrap. A read that is partly
        // outside fails as a whole, and the tests use this to provoke read errors.
        if (offset > volume.size() || length > volume.size() - offset) return false;
        std::memcpy(buffer, volume.data() + offset, length);
        return true;
    };
}

// Returns "(ok)" or the error message, so a failed comparison prints the reason. The largest
// 64-bit value as size means the string's real length; another value lets a test claim a volume
// longer or shorter than its bytes.
std::wstring read_toc(const std::string& volume, std::vector<VolumeFile>& files, uint64_t size = ~uint64_t(0)) {
    std::wstring error;
    if (volume_read_toc(reader_of(volume), size == ~uint64_t(0) ? volume.size() : size, files, &error)) return L"(ok)";
    return error;
}

void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Without the cast to uint8_t a byte such as 0xFF could be a negative char and would set all
    // the higher bits of the result.
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(s[at + i])) << (8 * i);
    return v;
}

// The list is deliberately not in table order: readme.txt comes first here and last in the table.
// a.bin is handed over already gzipped, with the packed flag set.
std::vector<VolumeBuildFile> sample_files() {
    return {{"readme.txt", "plain", false, 0},
            {"cars/day/a.bin", gzip_pack(std::string(5000, 'a')), true, 0},
            {"cars/day/b.bin", pattern_bytes(3000, 1), false, 0},
            {"courses/abc", "course", false, 0}};
}

}  // namespace

TEST(VolumeTable, ListsEveryFileWithItsPlaceAndSizes) {
    std::string volume = volume_build(sample_files());
    std::vector<VolumeFile> files;
    ASSERT_EQ(read_toc(volume, files), L"(ok)");
    ASSERT_EQ(files.size(), 4u);
    // The builder writes folders sorted by name, as the console's tables are.
    EXPECT_EQ(files[0].path, "cars/day/a.bin");
    EXPECT_TRUE(files[0].packed);
    // For the packed file this is the length after unpacking, the 5000 letters given to gzip_pack.
    EXPECT_EQ(files[0].size, 5000u);
    EXPECT_EQ(files[1].path, "cars/day/b.bin");
    EXPECT_FALSE(files[1].packed);
    EXPECT_EQ(files[1].stored_size, 3000u);
    EXPECT_EQ(files[2].path, "courses/abc");
    EXPECT_EQ(files[3].path, "readme.txt");
    for (const VolumeFile& f : files) {
        // Positions count blocks of 2048 bytes: position 3 would be byte 6144.
        std::string stored = volume.substr(size_t(f.position) * 2048, f.stored_size);
        if (f.path == "readme.txt") {
            EXPECT_EQ(stored, "plain");
        }
        if (f.path == "cars/day/b.bin") {
            EXPECT_EQ(stored, pattern_bytes(3000, 1));
        }
    }
}

TEST(VolumeTable, ComplementedNamesGiveTheSameFiles) {
    VolumeBuildOptions complemented;
    complemented.complemented = true;
    std::string plain_volume = volume_build(sample_files());
    std::string other = volume_build(sample_files(), complemented);
    // 0xAD is 0x52, the letter R that opens the tag, with every bit inverted.
    EXPECT_EQ(uint8_t(other[0]), 0xADu);
    EXPECT_EQ(other.find("readme.txt"), std::string::npos) << "names are stored complemented";
    std::vector<VolumeFile> a, b;
    ASSERT_EQ(read_toc(plain_volume, a), L"(ok)");
    ASSERT_EQ(read_toc(other, b), L"(ok)");
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].path, b[i].path);
        EXPECT_EQ(a[i].position, b[i].position);
        EXPECT_EQ(a[i].size, b[i].size);
        EXPECT_EQ(a[i].stored_size, b[i].stored_size);
        EXPECT_EQ(a[i].packed, b[i].packed);
    }
}

TEST(VolumeTable, EveryTableErrorHasItsMessage) {
    const std::string good = volume_build(sample_files());
    // The word at 12 is the offset of the name area and the word at 16 its size; together they
    // give the end of the table.
    const uint32_t names = get32(good, 12);
    struct Case {
        const char* what;
        std::string volume;
        uint64_t size;
        std::wstring message;
    };
    // Works on a copy, so each row carries a single changed word and good stays intact.
    auto patched = [&](size_t at, uint32_t value) {
        std::string v = good;
        put32(v, at, value);
        return v;
    };
    const uint64_t whole = ~uint64_t(0);
    // Each row must pass the checks before the one it aims at. The 64 MB row claims 80000000 bytes
    // so that the table would fit the volume and the limit itself refuses it. In the overflow row,
    // adding 0xFFFFFFF0 to an offset of at least 32 wraps in 32 bits to a small number that would
    // seem to fit.
    const Case cases[] = {
        {"under 64 bytes", good.substr(0, 63), whole, L"the volume could not be read"},
        {"no tag", patched(0, 0x53466F53), whole, L"the volume has no RoFS table of contents"},
        {"name area below 32", patched(12, 31), whole, L"the volume's table of contents does not fit the volume"},
        {"table past the volume", patched(16, uint32_t(good.size())), whole,
         L"the volume's table of contents does not fit the volume"},
        {"sum overflows", patched(16, 0xFFFFFFF0u), whole, L"the volume's table of contents does not fit the volume"},
        {"table above 64 MB", patched(16, 67108864), 80000000, L"the volume's table of contents does not fit the volume"},
        {"table read fails", good, good.size() + 100000000ull, L"the volume's table of contents could not be read"},
        {"empty count word", patched(24, 0), whole, L"the volume's table of contents is damaged"},
        {"entry node outside", patched(32, names + 100000), whole, L"the volume's table of contents is damaged"},
        {"file past the end", good, get32(good, 8) + 1, L"a file of the volume lies past its end"},
    };
    for (const Case& c : cases) {
        std::vector<VolumeFile> files;
        std::string volume = c.volume;
        // The row's label selects this step, so the two texts must stay equal. 100 bytes still
        // hold the header but not the table, while the claimed size lets the range checks pass.
        if (std::string(c.what) == "table read fails") volume = good.substr(0, 100);
        EXPECT_EQ(read_toc(volume, files, c.size == whole ? volume.size() : c.size), c.message) << c.what;
    }
}

TEST(VolumeTable, NamesThatCouldLeaveTheirFolderAreDamage) {
    for (const char* name : {"..", ".", "a/b", "a\\b", "c:x", ""}) {
        // Eight letters leave room for each of the replacement names.
        std::vector<VolumeBuildFile> files = {{"xxxxxxxx", "1", false, 0}};
        std::string volume = volume_build(files);
        // Rewrite the single name in place (the name area ends with it).
        uint32_t names = get32(volume, 12);
        uint32_t size = get32(volume, 16);
        // The replacement is padded with zeros to the size of the area less two bytes, so its
        // first and last byte keep their values. For ".." that is two dots and size - 4 zeros.
        std::string replacement = std::string(name) + std::string(size - 2 - std::strlen(name), '\0');
        ASSERT_LE(std::strlen(name), size - 2u);
        volume.replace(names + 1, replacement.size(), replacement);
        std::vector<VolumeFile> out;
        EXPECT_EQ(read_toc(volume, out), L"the volume's table of contents is damaged") << name;
    }
}

TEST(VolumeTable, EmptyFoldersDepthAndLoops) {
    std::vector<VolumeFile> files;
    std::string volume = volume_build({{"a", "1", false, 0}});
    // A count word holds the number of entries plus one, which is why 1 is a valid empty folder
    // and 0 is damage.
    put32(volume, 24, 1);  // root count word 1: an empty folder
    EXPECT_EQ(read_toc(volume, files), L"(ok)");
    EXPECT_TRUE(files.empty());

    // Folders nest at most 33 levels with the root.
    for (int depth : {32, 33}) {
        std::string path;
        for (int i = 0; i < depth; ++i) path += "d/";
        std::string deep = volume_build({{path + "f", "1", false, 0}});
        EXPECT_EQ(read_toc(deep, files), depth == 32 ? L"(ok)" : L"the volume's table of contents is damaged") << depth;
    }

    // A folder whose two entries are itself would take 2^32 steps to walk; it is refused.
    std::string looped = volume_build({{"d/a", "1", false, 0}, {"d/b", "2", false, 0}});
    // The root's entries start at 32, four bytes each. In a folder's node the count is at +4 and
    // the entries at +12, so d + 12 and d + 16 are the two files replaced here.
    uint32_t d = get32(looped, 32);
    put32(looped, d + 12, d);
    put32(looped, d + 16, d);
    EXPECT_EQ(read_toc(looped, files), L"the volume's table of contents is damaged");
}

TEST(VolumeTable, ANodeListedTwiceIsDamage) {
    // A real tree never shares a node; a table that does can name one folder's files over and
    // over, each time with a longer path (gigabytes of paths from a table of 131 KB).
    std::vector<VolumeFile> files;
    std::string base = volume_build({{"d/a", "1", false, 0}, {"d/b", "2", false, 0}, {"e", "3", false, 0}});
    ASSERT_EQ(read_toc(base, files), L"(ok)");
    uint32_t d = get32(base, 32);  // the root's first entry: folder d
    uint32_t e = get32(base, 36);
    uint32_t a = get32(base, d + 12);
    // at is the offset of the entry to overwrite and node the offset it will hold. The rows share
    // a node within one folder, between a folder and itself at the root, and across two parents,
    // so a check of neighbouring entries alone would not do.
    const struct {
        const char* what;
        uint32_t at, node;
    } cases[] = {
        {"a file twice in its folder", d + 16, a},
        {"a folder listed again in the root", 36, d},
        {"a file of the root listed in a folder", d + 16, e},
    };
    for (const auto& c : cases) {
        std::string shared = base;
        put32(shared, c.at, c.node);
        EXPECT_EQ(read_toc(shared, files), L"the volume's table of contents is damaged") << c.what;
    }

    // Folders that each list the next one 4 times, 8 deep: 4^8 paths from one small table.
    std::vector<VolumeBuildFile> chain;
    std::string path;
    // Folders one to seven get four entries, three files and the next folder; the eighth has just
    // its three files.
    for (int i = 0; i < 8; ++i) {
        path += "f/";
        for (int k = 1; k < 4; ++k) chain.push_back({path + "x" + std::to_string(k), "1", false, 0});
    }
    std::string wide = volume_build(chain);
    // The untouched tree must be accepted, or the refusal at the end would prove nothing about
    // shared nodes.
    ASSERT_EQ(read_toc(wide, files), L"(ok)");
    uint32_t folder = get32(wide, 32);
    // Seven rounds, because the eighth folder has no next one to point to.
    for (int level = 0; level < 7; ++level) {
        uint32_t next = 0;
        // With four entries the count word is 5, so i runs from 0 to 3.
        for (uint32_t i = 0; i + 1 < get32(wide, folder + 4); ++i) {
            uint32_t node = get32(wide, folder + 12 + 4 * i);
            // A 1 in the node's fourth byte marks a folder. The search goes by this mark, not by
            // the order of the entries.
            if (uint8_t(wide[node + 3]) == 1) next = node;
        }
        ASSERT_NE(next, 0u) << level;
        // All four entries now name the next folder, so the three files drop out of the list. next
        // was found beforehand, since this loop overwrites the entries it was read from.
        for (uint32_t i = 0; i + 1 < get32(wide, folder + 4); ++i) put32(wide, folder + 12 + 4 * i, next);
        folder = next;
    }
    EXPECT_EQ(read_toc(wide, files), L"the volume's table of contents is damaged");
}

TEST(VolumeTable, FileEndingAtTheVolumeEndIsInside) {
    std::string volume = volume_build({{"a", "12345", false, 0}});
    std::vector<VolumeFile> files;
    ASSERT_EQ(read_toc(volume, files), L"(ok)");
    // The file's five bytes end inside a block. The volume may stop right there, without the rest
    // of the block, but not one byte earlier.
    uint64_t end = uint64_t(files[0].position) * 2048 + 5;
    EXPECT_EQ(read_toc(volume, files, end), L"(ok)");
    EXPECT_EQ(read_toc(volume, files, end - 1), L"a file of the volume lies past its end");
}

TEST(CourseFolders, RegionCodes) {
    // Case does not matter. JP, US and BR have their own result; an empty or other language falls
    // back to EU.
    const std::pair<const char*, const char*> cases[] = {{"JP", "JP"}, {"jp", "JP"}, {"US", "US"}, {"us", "US"},
                                                         {"BR", "UK"}, {"br", "UK"}, {"EU", "EU"}, {"", "EU"},
                                                         {"FR", "EU"}};
    for (const auto& [language, code] : cases) EXPECT_EQ(volume_region_code(language), code) << language;
}

TEST(CourseFolders, FlatCoursesMoveIntoTheRegionFolder) {
    auto files_of = [](std::initializer_list<const char*> paths) {
        std::vector<VolumeFile> files;
        // The checks on courses look at the path, so the numbers stay zero.
        for (const char* p : paths) files.push_back({p, 0, 0, 0, false});
        return files;
    };
    struct Case {
        std::vector<VolumeFile> files;
        bool flat;
    };
    // A volume counts as flat when a course lies directly in the courses folder and none lies in a
    // subfolder. The .list file is no course, and neither is a path that ends at the slash.
    const Case cases[] = {
        {files_of({"courses/abc", "courses/.list", "cars/x"}), true},
        {files_of({"COURSES/abc"}), true},
        {files_of({"courses/.list"}), false},
        {files_of({"courses/abc", "courses/UK/abc"}), false},
        {files_of({"cars/x"}), false},
        {files_of({"courses/"}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(volume_has_courses(c.files), c.flat) << c.files[0].path;

    // The region goes in after the folder name, whose spelling is kept. The .list file, paths
    // already in a subfolder and files elsewhere stay as they are, and without the flat flag
    // nothing moves.
    const std::tuple<const char*, bool, const char*> paths[] = {
        {"courses/abc", true, "courses/UK/abc"}, {"COURSES/abc", true, "COURSES/UK/abc"},
        {"courses/.list", true, "courses/.list"}, {"courses/.LIST", true, "courses/.LIST"},
        {"courses/sub/abc", true, "courses/sub/abc"}, {"courses/abc", false, "courses/abc"},
        {"cars/abc", true, "cars/abc"}};
    for (const auto& [path, flat, result] : paths) {
        std::string out;
        volume_course_path(out, {path, 0, 0, 0, false}, flat, "UK");
        EXPECT_EQ(out, result) << path;
    }
}
