// Images written by Debian's xorriso and genisoimage, read by our reader. These run in the host
// build, where the tools are installed by the setup script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "disc_fixture.h"
#include "support/log_capture.h"

namespace {

// Asks the shell with its built-in \"command -v\", which exits with 0 when the tool is found. On
// Windows the answer is a plain false, so the tests below skip themselves there.
bool tool_present(const char* tool) {
#ifdef _WIN32
    (void)tool;
    return false;
#else
    return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

struct Tree {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> files;  // path in upper case, bytes
};

// Writes the sample files to disk and returns what a reader must find. The sizes and names are
// edge cases: 3 MiB + 17 bytes ends 17 bytes into a 2048-byte sector, one name has 30 characters,
// one file lies under ten folders, and one is empty.
Tree make_tree() {
    Tree tree;
    tree.folder = make_temp_folder("std_tree") + "src";
    tree.files = {
        {"KZ8.VOL", pattern_bytes(3 * 1048576 + 17, 1)},
        {"LONG_FILE_NAME_FOR_TESTS_1.BIN", pattern_bytes(5000, 2)},
        {"A/B/C/D/E/F/G/H/I/J/DEEP_FILE.TXT", "deep"},
        {"EMPTY.TXT", ""},
    };
    for (const auto& [path, bytes] : tree.files) {
        // The names are lower case on disk but looked up in upper case, so the lookup must succeed
        // whichever case the image tool stores.
        std::string lower = path;
        for (char& c : lower) c = char(std::tolower(uint8_t(c)));
        std::filesystem::path file = std::filesystem::path(tree.folder) / lower;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary and closes at the end of this statement, so the bytes are
        // written out before a tool reads the folder.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    return tree;
}

void expect_reads(const std::string& image_path, const Tree& tree) {
    IsoImage image;
    std::wstring error;
    ASSERT_TRUE(iso9660_open(image, wide_path(image_path), &error)) << wide_to_utf8(error);
    for (const auto& [path, bytes] : tree.files) {
        IsoEntry entry;
        ASSERT_TRUE(iso9660_find(image, path, entry, &error)) << path << ": " << wide_to_utf8(error);
        EXPECT_TRUE(iso9660_entry_inside(image, entry));
        std::string read;
        ASSERT_TRUE(iso9660_read_all(image, entry, read, &error)) << path;
        // Compared with EXPECT_TRUE so that a mismatch does not print megabytes of file data.
        EXPECT_TRUE(read == bytes) << path;
    }
    // Files were asked for in upper case and this folder in lower case, so a lookup that minds the
    // case fails on one of them.
    IsoEntry folder;
    ASSERT_TRUE(iso9660_find(image, "a/b/c", folder, &error));
    EXPECT_TRUE(folder.folder);
}

const char* missing_reason(const char* tool) {
#ifdef _WIN32
    (void)tool;
    return "images from standard tools are read in the host build";
#else
    (void)tool;
    return "the tool is not installed (scripts/setup installs it)";
#endif
}

// The paths are quoted for the shell while the arguments are not, as they must split into separate
// options. A failing tool ends this function before the image is read.
void run_tool(const char* tool, const std::string& arguments, const Tree& tree) {
    std::string image = make_temp_folder("std_image") + "x.iso";
    std::string command = std::string(tool) + " " + arguments + " -o '" + image + "' '" + tree.folder + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    expect_reads(image, tree);
}

}  // namespace

// A macro and not a function, because GTEST_SKIP returns from the function it is expanded in, and
// that has to be the test itself.
#define NEED_TOOL(tool) \
    if (!tool_present(tool)) GTEST_SKIP() << tool << ": " << missing_reason(tool)

TEST(StandardTools, XorrisoImagesWithRockRidgeAndJolietRead) {
    NEED_TOOL("xorriso");
    run_tool("xorriso", "-as mkisofs -R -J -iso-level 3 -D", make_tree());
}

// Without Rock Ridge and Joliet the names can come from the plain ISO 9660 records alone; the
// 30-character name fits the 31 that level 2 permits.
TEST(StandardTools, XorrisoPlainImagesRead) {
    NEED_TOOL("xorriso");
    run_tool("xorriso", "-as mkisofs -iso-level 2 -D", make_tree());
}

TEST(StandardTools, GenisoimageImagesRead) {
    NEED_TOOL("genisoimage");
    run_tool("genisoimage", "-quiet -R -J -iso-level 3 -D", make_tree());
}

TEST(StandardTools, OurImagesReadBackByXorriso) {
    NEED_TOOL("xorriso");
    IsoBuilder b;
    std::string big = pattern_bytes(20000, 5);
    // 20000 bytes in extents of 8192 give 8192 + 8192 + 3616, the three extents that xorriso has
    // to join.
    b.add_file("DIR/MULTI.BIN", big, 8192);
    std::string image = write_temp_file("std_ours", "x.iso", b.build());
    std::string out = make_temp_folder("std_extract") + "multi.bin";
    // Without \"-osirrox on\" xorriso refuses to copy files from an image to the disk.
    std::string command = "xorriso -osirrox on -indev '" + image + "' -extract /DIR/MULTI.BIN '" + out + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes == big) << "xorriso joins our three extents into the same file";
}
