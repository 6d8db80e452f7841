/*
 * Checks the disc image code end to end: small ISO images are built in temporary folders, opened,
 * and their files are looked up by key, read and unpacked. The open image, its index and its cache
 * of unpacked files belong to the process, not to a test object, so each test opens its own image
 * before it asks for a file. Log lines are checked through a LogCapture, which has to exist before
 * the step that writes them.
 */
#include "files/disc/disc_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "disc_builder/iso_builder.h"
#include "support/log_capture.h"
#include "volume_builder/gzip_pack.h"
#include "volume_builder/volume_builder.h"

namespace {

// The pattern repeats after 23 bytes: seed 'a' gives 'a' to 'w' and starts again. Different seeds
// make the contents of two files distinguishable.
std::string text_of(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(seed + i % 23);
    return s;
}

// Writes an image holding the volume under `volume_path` and gives the image's path.
std::string image_with(const std::vector<VolumeBuildFile>& files, const char* volume_path = "KZ8.VOL",
                       const VolumeBuildOptions& options = {}) {
    // The two extra entries serve the failure tests: README.TXT is a file that holds no volume,
    // and FOLDER.VOL is a folder with a volume's extension.
    IsoBuilder b;
    b.add_file("README.TXT", "not the volume");
    b.add_file(volume_path, volume_build(files, options));
    b.add_folder("FOLDER.VOL");
    std::string path = make_temp_folder("disc_image") + "game.iso";
    write_bytes(path, b.build());
    return path;
}

// Gives "(opened)" or the error's text, so that one comparison covers both outcomes. It also
// checks that a failed open leaves no image in use; "(none)" would show a failure that set no
// text.
std::string open_error(const std::string& image, const std::string& volume = "", const std::string& language = "US") {
    std::string error = "(none)";
    bool ok = disc_image_open(image, volume, language, &error);
    EXPECT_EQ(ok, disc_image_in_use());
    return ok ? "(opened)" : error;
}

// Reads the whole stored length in one call from offset 0. The tests use it on files that are not
// packed, where the stored bytes are the content.
std::string stored_bytes(const DiscImageFile& file) {
    std::string out(file.stored_size, '\0');
    EXPECT_TRUE(disc_image_read(file, 0, out.data(), file.stored_size));
    return out;
}

}  // namespace

// The open image is closed after each test, so that its temporary folder can go with it.
class DiscImageIndex : public testing::Test {
protected:
    // gtest runs this also when a failed ASSERT has ended the test's body early.
    void TearDown() override { disc_image_open("", "", "US", nullptr); }
};

// The index keeps two spellings of a path: the key is lower-cased with backslashes, while the name
// keeps the volume's letter case. A recorded size of 0 in the build list leaves the size to the
// builder, which is why the packed file reports 5000.
TEST_F(DiscImageIndex, OpensTheDefaultVolumeAndFindsFilesByLowerCasedKey) {
    LogCapture log;
    std::string image = image_with({{"Cars/Day/A.bin", gzip_pack(text_of(5000, 'a')), true, 0},
                                    {"readme.txt", "plain bytes", false, 0},
                                    {"courses/abc", "course", false, 0}});
    ASSERT_EQ(open_error(image), "(opened)");
    EXPECT_EQ(disc_image_path(), image);
    EXPECT_EQ(disc_image_files().size(), 3u);
    EXPECT_TRUE(log.contains("disc image: " + image + "\n"));
    EXPECT_TRUE(log.contains("disc image: KZ8.VOL, ")) << log.text();
    EXPECT_TRUE(log.contains(": 3 files, 1 of them packed, its courses in courses\\US\n")) << log.text();

    const DiscImageFile* packed = disc_image_find("cars\\day\\a.bin");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(packed->name, "Cars\\Day\\A.bin");
    EXPECT_TRUE(packed->packed);
    EXPECT_EQ(packed->size, 5000u);
    auto bytes = disc_image_unpacked(*packed);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), text_of(5000, 'a'));

    const DiscImageFile* plain = disc_image_find("readme.txt");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(stored_bytes(*plain), "plain bytes");
    // The file has 11 bytes, so 6 + 5 ends exactly at its end and is allowed, as is an empty read
    // at 11. 7 + 5 = 12 runs over, and offset 12 is refused even for no bytes.
    char part[5] = {};
    EXPECT_TRUE(disc_image_read(*plain, 6, part, 5));
    EXPECT_EQ(std::string(part, 5), "bytes");
    EXPECT_TRUE(disc_image_read(*plain, 11, part, 0));
    EXPECT_FALSE(disc_image_read(*plain, 7, part, 5));
    EXPECT_FALSE(disc_image_read(*plain, 12, part, 0));
    // This offset is 2^32: cut to 32 bits it would become 0 and the read would wrongly succeed.
    EXPECT_FALSE(disc_image_read(*plain, 0x100000000ull, part, 0));

    EXPECT_EQ(disc_image_find("Readme.txt"), nullptr) << "keys are lower-cased by the caller";
    EXPECT_EQ(disc_image_find("cars\\day"), nullptr);
}

TEST_F(DiscImageIndex, OpenFailuresSayWhatIsWrong) {
    std::string image = image_with({{"a", "1", false, 0}});
    // A folder of the right name counts as absent, with the same message as a name the image
    // lacks.
    EXPECT_EQ(open_error(image, "FOLDER.VOL"), "it has no FOLDER.VOL (another disc image is at this path now?)");
    EXPECT_EQ(open_error(image, "OTHER.VOL"), "it has no OTHER.VOL (another disc image is at this path now?)");
    EXPECT_EQ(disc_image_find("a"), nullptr);
    EXPECT_EQ(open_error(image, "README.TXT"), "README.TXT: the volume could not be read");

    std::string missing = make_temp_folder("disc_missing") + "none.iso";
    // Only the start of the message is compared, because the reason in the brackets is left open
    // here.
    EXPECT_EQ(open_error(missing).rfind("the file could not be opened (", 0), 0u);

    // The volume runs past the end of a cut image.
    std::string cut_path = make_temp_folder("disc_cut") + "cut.iso";
    IsoBuilder b;
    b.add_file("KZ8.VOL", volume_build({{"a", text_of(10000, 'x'), false, 0}}));
    std::string bytes = b.build();
    // Drops one 2048-byte sector, so the image's directory still names the volume but its data
    // ends too late for the file.
    bytes.resize(bytes.size() - 2048);
    write_bytes(cut_path, bytes);
    EXPECT_EQ(open_error(cut_path), "it ends before KZ8.VOL does (the image is incomplete)");

    std::string not_image = make_temp_folder("disc_not") + "x.iso";
    // ISO 9660 puts its first descriptor at byte 32768 (sector 16). With 40000 bytes that sector
    // can be read in full, so the file is refused for its content and not for being short.
    write_bytes(not_image, std::string(40000, 'x'));
    EXPECT_EQ(open_error(not_image), "this file is not a disc image (no ISO 9660 file system)");
}

TEST_F(DiscImageIndex, VolumeNamedByTheMarkerAndComplementedTables) {
    VolumeBuildOptions complemented;
    complemented.complemented = true;
    std::string image = image_with({{"x/y.bin", "y", false, 0}}, "DATA/GAME.VOL", complemented);
    // With no volume named, only the default name is tried; a volume elsewhere in the image is not
    // searched for.
    EXPECT_EQ(open_error(image), "it has no KZ8.VOL (another disc image is at this path now?)");
    // The volume's path matches without regard to letter case: the image was built with
    // DATA/GAME.VOL.
    ASSERT_EQ(open_error(image, "data/game.vol"), "(opened)");
    ASSERT_NE(disc_image_find("x\\y.bin"), nullptr);
    EXPECT_EQ(stored_bytes(*disc_image_find("x\\y.bin")), "y");
}

// Language BR selects the region UK. In a volume with no region folder, courses/abc is indexed as
// courses\UK\abc and its old path is no longer found, while courses/.list stays where it was.
TEST_F(DiscImageIndex, FlatCoursesMoveIntoTheReleaseRegion) {
    std::string flat = image_with({{"courses/abc", "c", false, 0}, {"courses/.list", "l", false, 0}});
    LogCapture log;
    ASSERT_EQ(open_error(flat, "", "BR"), "(opened)");
    EXPECT_TRUE(log.contains(", its courses in courses\\UK\n")) << log.text();
    ASSERT_NE(disc_image_find("courses\\uk\\abc"), nullptr);
    EXPECT_EQ(disc_image_find("courses\\uk\\abc")->name, "courses\\UK\\abc");
    EXPECT_NE(disc_image_find("courses\\.list"), nullptr);
    EXPECT_EQ(disc_image_find("courses\\abc"), nullptr);

    // One region folder, here EU, is enough to leave the paths alone: the flat file keeps its
    // place although the language still selects UK.
    std::string regional = image_with({{"courses/abc", "c", false, 0}, {"courses/EU/abc", "e", false, 0}});
    ASSERT_EQ(open_error(regional, "", "BR"), "(opened)");
    EXPECT_NE(disc_image_find("courses\\abc"), nullptr);
    EXPECT_NE(disc_image_find("courses\\eu\\abc"), nullptr);
    EXPECT_EQ(disc_image_find("courses\\uk\\abc"), nullptr);
}

// Both paths give the key "dup", and the index holds one entry for a key. The later file is
// dropped whole, so the name and the bytes come from the same entry.
TEST_F(DiscImageIndex, OfTwoPathsDifferingInCaseTheFirstWins) {
    // The builder writes names in byte order, so "DUP" comes before "dup".
    std::string image = image_with({{"dup", "second", false, 0}, {"DUP", "first", false, 0}});
    ASSERT_EQ(open_error(image), "(opened)");
    EXPECT_EQ(disc_image_files().size(), 1u);
    EXPECT_EQ(disc_image_find("dup")->name, "DUP");
    EXPECT_EQ(stored_bytes(*disc_image_find("dup")), "first");
}

// Seventeen files of 1 MiB go through a cache of 16 MiB. f00 is the oldest when f16 arrives, so it
// is the one evicted, which leaves 16 items and 16777216 bytes.
TEST_F(DiscImageIndex, CacheKeepsTheMostRecentSixteenMegabytes) {
    std::vector<VolumeBuildFile> files;
    for (int i = 0; i < 17; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        files.push_back({name, gzip_pack(text_of(1048576, char('a' + i)), GzipMode::stored), true, 0});
    }
    ASSERT_EQ(open_error(image_with(files)), "(opened)");
    auto first = disc_image_unpacked(*disc_image_find("f00"));
    ASSERT_TRUE(first);
    // This compares the pointers, not the bytes: equal pointers mean that nothing was unpacked a
    // second time.
    EXPECT_EQ(disc_image_unpacked(*disc_image_find("f00")), first) << "a second ask is served from the cache";
    for (int i = 1; i < 17; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%02d", i);
        ASSERT_TRUE(disc_image_unpacked(*disc_image_find(name)));
    }
    EXPECT_EQ(disc_image_cache_items(), 16u);
    EXPECT_EQ(disc_image_cache_bytes(), 16u * 1048576);
    auto again = disc_image_unpacked(*disc_image_find("f00"));
    ASSERT_TRUE(again);
    // The test still holds the first buffer, so its address cannot be reused and differing
    // pointers do prove a new unpacking.
    EXPECT_NE(again, first) << "evicted, so unpacked again";
    EXPECT_TRUE(*again == *first) << "a reference handed out stays valid after eviction";
    // Bringing f00 back pushed another file out, so the count stays at 16.
    EXPECT_EQ(disc_image_cache_items(), 16u);
}

// A 17 MiB file exceeds the whole 16 MiB budget but is still cached while it is the newest. The
// 1-byte file that follows displaces it, which leaves one item and one byte.
TEST_F(DiscImageIndex, OneFileLargerThanTheBudgetIsKeptAlone) {
    ASSERT_EQ(open_error(image_with({{"big", gzip_pack(std::string(17 * 1048576, 'b')), true, 0},
                                     {"small", gzip_pack("s"), true, 0}})),
              "(opened)");
    ASSERT_TRUE(disc_image_unpacked(*disc_image_find("big")));
    EXPECT_EQ(disc_image_cache_items(), 1u);
    ASSERT_TRUE(disc_image_unpacked(*disc_image_find("small")));
    EXPECT_EQ(disc_image_cache_items(), 1u);
    EXPECT_EQ(disc_image_cache_bytes(), 1u);
}

TEST_F(DiscImageIndex, DamagedOrWronglySizedMembersYieldNothing) {
    std::string member = gzip_pack(text_of(100, 'q'));
    std::string damaged = member;
    // A gzip member ends in a 4-byte CRC and a 4-byte length, so size - 8 is the first CRC byte.
    // Flipping one bit there leaves data and length intact, and only the check can fail.
    damaged[damaged.size() - 8] ^= 1;  // CRC
    // The member unpacks to 100 bytes; the recorded sizes 101 and 99 are off by one in each
    // direction.
    ASSERT_EQ(open_error(image_with({{"longer", member, true, 101},
                                     {"shorter", member, true, 99},
                                     {"damaged", damaged, true, 0}})),
              "(opened)");
    LogCapture log;
    EXPECT_FALSE(disc_image_unpacked(*disc_image_find("longer")));
    EXPECT_FALSE(disc_image_unpacked(*disc_image_find("shorter")));
    EXPECT_FALSE(disc_image_unpacked(*disc_image_find("damaged")));
    EXPECT_TRUE(log.contains("disc image: longer could not be unpacked (wrong size): the image is damaged\n")) << log.text();
    EXPECT_TRUE(log.contains("disc image: shorter could not be unpacked (wrong size): the image is damaged\n"));
    EXPECT_TRUE(log.contains(
        "disc image: damaged could not be unpacked (the unpacked data does not match its gzip check): the image is damaged\n"));
    // Failed files take no place among the cached items.
    EXPECT_EQ(disc_image_cache_items(), 0u);
}

TEST_F(DiscImageIndex, ASizeTheMemberCannotGiveIsRefusedBeforeDecodingAndRemembered) {
    // A 29-byte member whose record and trailer both say 1 GiB, and a member cut short whose
    // trailer is whatever bytes end it: neither takes room for its size, nor is read twice.
    std::string tiny = gzip_pack("abc");
    // The last four bytes of a gzip member hold its length, lowest byte first. 1 << 30 is written
    // as 00 00 00 40 in hex. As the record says the same, comparing the two sizes would not expose
    // it.
    for (int i = 0; i < 4; ++i) tiny[tiny.size() - 4 + i] = char((1u << 30) >> (8 * i));
    std::string cut = gzip_pack(text_of(5000, 'c'));
    cut.resize(cut.size() / 2);
    ASSERT_EQ(open_error(image_with({{"huge", tiny, true, 1u << 30}, {"cut", cut, true, 5000}})), "(opened)");
    LogCapture log;
    // Three rounds of asking must still give one log line for each file, because a failure is
    // remembered.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(disc_image_unpacked(*disc_image_find("huge")));
        EXPECT_FALSE(disc_image_unpacked(*disc_image_find("cut")));
    }
    // Counts how often a line occurs, as a plain contains check cannot tell one report from three.
    auto count = [&](const std::string& line) {
        int n = 0;
        for (size_t at = log.text().find(line); at != std::string::npos; at = log.text().find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("disc image: huge could not be unpacked (the gzip member's size cannot be its data's): the image "
                    "is damaged\n"),
              1)
        << log.text();
    EXPECT_EQ(count("disc image: cut could not be unpacked (wrong size): the image is damaged\n"), 1) << log.text();
}

// Windows reserves these names in any letter case, with or without an extension, and also as a
// folder: con, aux.bin and LPT1/ all go. console.bin only begins like one and stays.
TEST_F(DiscImageIndex, DeviceNamesAreLeftOut) {
    LogCapture log;
    ASSERT_EQ(open_error(image_with({{"con", "1", false, 0},
                                     {"cars/aux.bin", "2", false, 0},
                                     {"LPT1/a.bin", "3", false, 0},
                                     {"cars/console.bin", "4", false, 0}})),
              "(opened)");
    ASSERT_EQ(disc_image_files().size(), 1u);
    EXPECT_EQ(disc_image_files()[0].name, "cars\\console.bin");
    EXPECT_EQ(disc_image_find("con"), nullptr);
    EXPECT_TRUE(log.contains("disc image: cars\\aux.bin left out (a device name)\n")) << log.text();
}

TEST_F(DiscImageIndex, ThreadsUnpackAtOnce) {
    ASSERT_EQ(open_error(image_with({{"a", gzip_pack(text_of(200000, 'a')), true, 0},
                                     {"b", gzip_pack(text_of(300000, 'b')), true, 0}})),
              "(opened)");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    // Four threads ask 20 times each, 80 in all. As the key depends on i + t, neighbouring threads
    // ask for different files at the same step.
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The counter is
        // shared by reference and therefore atomic.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const char* key = (i + t) % 2 ? "a" : "b";
                auto bytes = disc_image_unpacked(*disc_image_find(key));
                // The key's one letter is also the seed of that file's pattern, so a mix-up of the
                // two files would show in the bytes as well as in the size.
                if (bytes && *bytes == [&] { auto s = text_of(*key == 'a' ? 200000 : 300000, *key); return std::vector<uint8_t>(s.begin(), s.end()); }()) ++good;
            }
        });
    }
    // The threads are joined before the total is read and before TearDown closes the image they
    // use.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(good.load(), 80);
}
