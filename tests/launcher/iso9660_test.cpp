/*
 * Builds small ISO 9660 images in memory, damages or trims some of them, and checks what the disc
 * reader makes of them. An image goes to a temporary file and is opened into an IsoImage;
 * iso9660_find then turns a path into an IsoEntry, which the read calls take together with that
 * open image. Refusals are mostly compared with their full message, so rewording an error in the
 * reader breaks these tests.
 */
#include "files/disc/iso9660.h"

#include <gtest/gtest.h>

#include "disc_fixture.h"

namespace {

// A failed read is recorded without ending the test, and whatever bytes were filled in still go to
// the caller's comparison.
std::string read_all(const IsoImage& image, const IsoEntry& entry) {
    std::string bytes;
    std::wstring error;
    EXPECT_TRUE(iso9660_read_all(image, entry, bytes, &error)) << wide_to_utf8(error);
    return bytes;
}

// Folds both outcomes into one string: "(opened)" on success, otherwise the reader's message.
// "(none)" coming back means the open failed without setting a message.
std::wstring open_error(const std::string& bytes) {
    IsoImage image;
    std::wstring error = L"(none)";
    bool ok = iso9660_open(image, wide_path(write_temp_file("iso_open", "x.iso", bytes)), &error);
    if (ok) return L"(opened)";
    EXPECT_EQ(image.file, -1) << "a failed open leaves the image closed";
    return error;
}

const std::wstring not_an_image = L"this file is not a disc image (no ISO 9660 file system)";

}  // namespace

TEST(DiscImage, OpensWithSeventeenBlocksAndRefusesOneByteLess) {
    IsoBuilder b;
    std::string image = b.build();
    // 17 blocks are 34816 bytes, blocks 0 to 16, so the descriptor at block 16 is just complete.
    // Opening therefore cannot depend on the root folder's data, and one byte less leaves that
    // descriptor short.
    image.resize(17 * 2048);
    EXPECT_EQ(open_error(image), L"(opened)");
    image.pop_back();
    EXPECT_EQ(open_error(image), not_an_image);
}

TEST(DiscImage, DescriptorScanSkipsOthersAndStopsAtTerminator) {
    IsoBuilder b;
    b.add_file("A.TXT", "a");
    IsoBuildOptions joliet;
    joliet.descriptors_before = {2, 2};
    EXPECT_EQ(open_error(b.build(joliet)), L"(opened)");

    IsoBuildOptions terminated;
    // Type 255 ends the descriptor set, so a primary descriptor placed after it must not be found.
    terminated.descriptors_before = {255};
    EXPECT_EQ(open_error(b.build(terminated)), not_an_image);

    std::string no_cd001 = b.build();
    // Bytes 1 to 5 of a descriptor hold the mark "CD001"; this overwrites its first letter at
    // offset 32769.
    no_cd001[16 * 2048 + 1] = 'X';
    EXPECT_EQ(open_error(no_cd001), not_an_image);

    // 64 descriptors of another type and none primary: the scan gives up at block 80.
    IsoBuildOptions many;
    many.descriptors_before.assign(64, 2);
    EXPECT_EQ(open_error(b.build(many)), not_an_image);
    // A file that ends inside the scan.
    std::string cut = b.build(many);
    // Blocks 16 to 39 remain, 24 descriptors of type 2, and then the file ends. That gives the
    // same message as finding no primary descriptor, not a read error.
    cut.resize(40 * 2048);
    EXPECT_EQ(open_error(cut), not_an_image);

    IsoBuildOptions cd_sectors;
    cd_sectors.block_size = 512;
    EXPECT_EQ(open_error(b.build(cd_sectors)), L"this disc image uses an unsupported sector size (not a DVD image)");
}

TEST(DiscImage, KeepsTheVolumeIdentifierTrimmed) {
    IsoBuilder b;
    IsoBuildOptions options;
    options.volume_id = "KZ8_DISC";
    IsoImage image;
    ASSERT_TRUE(iso9660_open(image, wide_path(write_temp_file("iso_id", "x.iso", b.build(options))), nullptr));
    EXPECT_EQ(image.volume_id, "KZ8_DISC");
    EXPECT_TRUE(image.root.folder);
    EXPECT_TRUE(image.root.name.empty());
}

TEST(DiscImage, DamagedRootOrMissingFileIsRefusedWithItsMessage) {
    IsoBuilder b;
    std::string image = b.build();
    // The root's directory record is embedded in the primary descriptor at byte 156, which is
    // offset 32924 of the image.
    image[16 * 2048 + 156] = 20;  // record length below 34
    EXPECT_EQ(open_error(image), L"the disc image's root directory is damaged");
    image = b.build();
    image[16 * 2048 + 156 + 25] = 0;  // root not a folder
    EXPECT_EQ(open_error(image), L"the disc image's root directory is damaged");

    IsoImage missing;
    std::wstring error;
    EXPECT_FALSE(iso9660_open(missing, wide_path(make_temp_folder("iso_missing") + "none.iso"), &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check;
    // the text after the bracket is left open.
    EXPECT_EQ(error.rfind(L"the file could not be opened (", 0), 0u) << wide_to_utf8(error);
}

TEST(DiscImage, NameFormsFindTheSameFile) {
    IsoBuilder b;
    b.add_file("CORE.KZ8", "core bytes");
    b.add_file("DATA/NAME.;1", "dot before the version");
    b.add_file("DATA/TWO..;1", "two dots");
    b.add_folder("EMPTY");
    IsoImage image;
    ASSERT_TRUE(iso9660_open(image, wide_path(write_temp_file("iso_names", "x.iso", b.build())), nullptr));

    // Either slash, repeated slashes, ASCII case and a left-out ";1" make no difference. One
    // trailing dot may be left out as well: "name" finds "NAME.", but "TWO.." needs both dots,
    // which is why "DATA/TWO" and "DATA/TWO." are among the missing paths below.
    const std::pair<const char*, const char*> cases[] = {
        {"/CORE.KZ8", "core bytes"}, {"core.kz8", "core bytes"}, {"\\CORE.KZ8;1", "core bytes"},
        {"//data\\\\name", "dot before the version"}, {"DATA/NAME.", "dot before the version"},
        {"data/two..", "two dots"}, {"DATA/TWO..;1", "two dots"}};
    for (const auto& [path, bytes] : cases) {
        IsoEntry entry;
        std::wstring error;
        ASSERT_TRUE(iso9660_find(image, path, entry, &error)) << path << ": " << wide_to_utf8(error);
        EXPECT_EQ(read_all(image, entry), bytes) << path;
    }
    for (const char* root : {"", "/", "\\"}) {
        IsoEntry entry;
        ASSERT_TRUE(iso9660_find(image, root, entry, nullptr));
        EXPECT_TRUE(entry.folder);
        // Comparing the first block shows that the entry is the root itself and not just some
        // folder.
        EXPECT_EQ(entry.extents.front().block, image.root.extents.front().block);
    }
    // A file used as a folder and a name looked up in an empty folder are reported like a plain
    // missing name, with the path quoted as it was given.
    for (const char* missing : {"CORE.KZ8/X", "NOPE", "DATA/TWO", "DATA/TWO.", "EMPTY/A"}) {
        IsoEntry entry;
        std::wstring error;
        EXPECT_FALSE(iso9660_find(image, missing, entry, &error));
        EXPECT_EQ(error, utf8_to_wide(missing) + L" was not found on the disc");
    }
}

TEST(DiscImage, FolderListingKeepsRecordOrderAcrossBlocks) {
    // Adding 1000 keeps each number at four digits, so name order and insertion order agree. A
    // record is 33 bytes plus the identifier, over 60 here, so at most 32 fit in a block and 120
    // need at least four.
    IsoBuilder b;
    // Enough records to spill over several blocks, each block ending in zero padding.
    for (int i = 0; i < 120; ++i) b.add_file("MANY/FILE_WITH_A_LONG_NAME_" + std::to_string(1000 + i) + ".BIN", std::to_string(i));
    IsoImage image;
    ASSERT_TRUE(iso9660_open(image, wide_path(write_temp_file("iso_many", "x.iso", b.build())), nullptr));
    IsoEntry folder;
    ASSERT_TRUE(iso9660_find(image, "MANY", folder, nullptr));
    EXPECT_GT(folder.size, 2048u);
    std::vector<IsoEntry> entries;
    std::wstring error;
    ASSERT_TRUE(iso9660_read_dir(image, folder, entries, &error)) << wide_to_utf8(error);
    ASSERT_EQ(entries.size(), 120u);
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(entries[size_t(i)].name, "FILE_WITH_A_LONG_NAME_" + std::to_string(1000 + i) + ".BIN");
        EXPECT_EQ(read_all(image, entries[size_t(i)]), std::to_string(i));
    }
}

TEST(DiscImage, MultiExtentFileReadsAcrossItsBorders) {
    // 12188 bytes in pieces of at most 4096 make three extents of 4096, 4096 and 3996 bytes.
    std::string bytes = pattern_bytes(3 * 4096 - 100, 7);
    IsoBuilder b;
    b.add_file("BIG.BIN", bytes, 4096);
    // If joining records ran on past the last extent, this file's bytes would show in the size
    // checked below.
    b.add_file("AFTER.BIN", "after");
    IsoImage image;
    ASSERT_TRUE(iso9660_open(image, wide_path(write_temp_file("iso_multi", "x.iso", b.build())), nullptr));
    IsoEntry entry;
    ASSERT_TRUE(iso9660_find(image, "big.bin", entry, nullptr));
    ASSERT_EQ(entry.extents.size(), 3u);
    EXPECT_EQ(entry.size, bytes.size());
    EXPECT_EQ(read_all(image, entry), bytes);
    // With up to 300 bytes a read, 4000 crosses the border at 4096, 4096 starts exactly on it,
    // 8100 crosses the one at 8192, and the last offset leaves only 10 bytes to read.
    for (uint64_t offset : {uint64_t(0), uint64_t(4000), uint64_t(4096), uint64_t(8100), uint64_t(bytes.size() - 10)}) {
        char out[300] = {};
        uint32_t n = uint32_t(std::min<uint64_t>(sizeof out, bytes.size() - offset));
        ASSERT_TRUE(iso9660_read(image, entry, offset, out, n, nullptr)) << offset;
        EXPECT_EQ(std::string(out, n), bytes.substr(size_t(offset), n)) << offset;
    }
    char byte;
    EXPECT_TRUE(iso9660_read(image, entry, entry.size, &byte, 0, nullptr));
    std::wstring error;
    EXPECT_FALSE(iso9660_read(image, entry, entry.size, &byte, 1, &error));
    EXPECT_EQ(error, L"read past the end of BIG.BIN");
    // Offset plus count wraps around to 1 here, so a bounds check that simply adds the two would
    // let this read through.
    EXPECT_FALSE(iso9660_read(image, entry, ~uint64_t(0), &byte, 2, &error));
    EXPECT_EQ(error, L"read past the end of BIG.BIN");
}

TEST(DiscImage, DamagedFoldersAreRefused) {
    IsoBuilder b;
    b.add_file("DIR/A.TXT", "a");
    b.add_file("DIR/B.TXT", "b");
    std::string good = b.build();
    size_t a = record_offset(good, "A.TXT;1");
    ASSERT_NE(a, std::string::npos);

    struct Case {
        const char* what;
        // A plain function pointer allows no captures, so the record's offset is passed in.
        void (*patch)(std::string& image, size_t record);
        std::wstring message;
    };
    const std::wstring damaged = L"the disc image's directories are damaged";
    // Offsets are within A.TXT's record: 0 its length, 26 and 27 the interleave fields, 32 the
    // identifier's length, 33 the identifier. Replacement names keep the 7 characters of
    // "A.TXT;1", so the record's size still fits. "...;1;1" becomes ".." once the version and one
    // trailing dot are dropped.
    const Case cases[] = {
        {"record past the folder's data",
         [](std::string& s, size_t) {
             // The folder's data length shrinks to 100. The two 34-byte records for itself and its
             // parent end at 68, and A.TXT's 40 bytes would run to 108.
             size_t dir = record_offset(s, "DIR");
             s[dir + 10] = 100;
             s[dir + 11] = 0;
         },
         damaged},
        {"identifier past the record", [](std::string& s, size_t r) { s[r + 32] = 40; }, damaged},
        {"an empty name", [](std::string& s, size_t r) { s.replace(r + 33, 7, ";1;1;1;"); }, damaged},
        {"record below 34 bytes", [](std::string& s, size_t r) { s[r] = 20; }, damaged},
        {"a name that climbs", [](std::string& s, size_t r) { s.replace(r + 33, 7, "...;1;1"); }, damaged},
        {"a name with a separator", [](std::string& s, size_t r) { s[r + 34] = '/'; }, damaged},
        {"a name with a drive", [](std::string& s, size_t r) { s[r + 34] = ':'; }, damaged},
        {"interleaved", [](std::string& s, size_t r) { s[r + 26] = 1; },
         L"the disc image has an interleaved file (A.TXT), which is not supported"},
        {"interleave gap", [](std::string& s, size_t r) { s[r + 27] = 3; },
         L"the disc image has an interleaved file (A.TXT), which is not supported"},
    };
    for (const Case& c : cases) {
        std::string image = good;
        c.patch(image, a);
        IsoImage opened;
        ASSERT_TRUE(iso9660_open(opened, wide_path(write_temp_file("iso_damaged", "x.iso", image)), nullptr)) << c.what;
        IsoEntry entry;
        std::wstring error;
        // B.TXT's own record is intact; the damaged one before it must stop the search, not be
        // skipped.
        EXPECT_FALSE(iso9660_find(opened, "DIR/B.TXT", entry, &error)) << c.what;
        EXPECT_EQ(error, c.message) << c.what;
    }
}

TEST(DiscImage, FileDataPastTheImageEndIsReportedNotRead) {
    IsoBuilder b;
    b.add_file("LAST.BIN", pattern_bytes(5000, 3));
    std::string image = b.build();
    // 5000 bytes take three blocks, the last holding 904. The directory records survive the cut,
    // so opening and finding still work and only the data is short.
    image.resize(image.size() - 2048);
    IsoImage opened;
    ASSERT_TRUE(iso9660_open(opened, wide_path(write_temp_file("iso_cut", "x.iso", image)), nullptr));
    IsoEntry entry;
    ASSERT_TRUE(iso9660_find(opened, "LAST.BIN", entry, nullptr));
    EXPECT_FALSE(iso9660_entry_inside(opened, entry));
    EXPECT_TRUE(iso9660_entry_inside(opened, opened.root));
    // An entry without extents has nothing that could lie outside the image.
    EXPECT_TRUE(iso9660_entry_inside(opened, IsoEntry{}));
    std::string bytes;
    std::wstring error;
    EXPECT_FALSE(iso9660_read_all(opened, entry, bytes, &error));
    EXPECT_EQ(error, L"it ends too early (is the image complete?)");
}

TEST(DiscImage, NamesCompareWithoutAsciiCaseOnly) {
    EXPECT_TRUE(iso9660_names_equal("Core.Kz8", "CORE.KZ8"));
    EXPECT_FALSE(iso9660_names_equal("CORE.KZ8", "CORE.KZ"));
    EXPECT_FALSE(iso9660_names_equal("\xC3\xA9", "\xC3\x89"));  // no folding beyond ASCII
    // These differ by 0x20, as "A" and "a" do, but are not letters; folding by that bit alone
    // would match them.
    EXPECT_FALSE(iso9660_names_equal("@", "`"));
}

TEST(DiscImage, WholeReadsAndFoldersAreBounded) {
    IsoBuilder b;
    b.add_file("A.BIN", "a");
    IsoImage image;
    ASSERT_TRUE(iso9660_open(image, wide_path(write_temp_file("iso_bounds", "x.iso", b.build())), nullptr));
    // Made by hand, so no large image is needed. The size is one byte over 64 MiB, and the message
    // shows that this limit is checked before the extent is found to exceed the tiny image.
    IsoEntry huge;
    huge.name = "HUGE.BIN";
    huge.size = 67108865;
    huge.extents.push_back({0, 67108865});
    std::string bytes;
    std::wstring error;
    EXPECT_FALSE(iso9660_read_all(image, huge, bytes, &error));
    EXPECT_EQ(error, L"HUGE.BIN is too large to read at once");
    huge.folder = true;
    // One byte over 16 MiB, the corresponding case for a folder's data.
    huge.size = 16777217;
    std::vector<IsoEntry> entries;
    EXPECT_FALSE(iso9660_read_dir(image, huge, entries, &error));
    EXPECT_EQ(error, L"the disc image's directories are damaged");
    IsoEntry file;
    ASSERT_TRUE(iso9660_find(image, "A.BIN", file, nullptr));
    EXPECT_FALSE(iso9660_read_dir(image, file, entries, &error));
}
