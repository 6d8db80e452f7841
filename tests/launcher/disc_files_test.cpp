/*
 * Opens discs whose files are read straight out of an image, and checks name lookup, whole and
 * ranged reads, and the cache behind disc_files::open. RegisteredDisc writes an image and a folder
 * whose marker names it; a test opens that folder and asks the disc it gets for entries and their
 * bytes. The cache and the counter images_opened are shared by all the tests in the process. The
 * cache is therefore cleared when a disc goes away, and the counter is compared with a value taken
 * earlier in the same test.
 */
#include "launcher/install/disc_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "install_fixture.h"
#include "volume_builder/gzip_pack.h"

namespace {

// A registered disc: an image, and a data folder whose marker points at it.
struct RegisteredDisc {
    // root has to be declared before folder, whose initialiser uses it: members are initialised in
    // the order of their declaration.
    TempFolder root{"disc_files"};
    std::string folder = root.at("discs/SCUS_406.11_0");

    // extra_marker is added after the image line, so a test can change or blank the volume line
    // while the rest of the marker stays valid.
    explicit RegisteredDisc(const DiscSpec& spec = {}, const std::string& extra_marker = "volume KZ8.VOL\r\n") {
        write_text(root.at("disc.iso"), build_disc(spec));
        std::filesystem::create_directories(std::filesystem::u8path(folder));
        write_text(folder + "/kz8pc_install.txt",
                   "t\r\nrelease t\r\nlanguage US\r\nimage " + root.at("disc.iso") + "\r\n" + extra_marker);
    }
    // This body runs before root is destroyed, so the cache gives up the disc while its files are
    // still there, and no later test is handed it.
    ~RegisteredDisc() { disc_files::clear_cache(); }
    std::wstring wide() const { return utf8_to_wide(folder); }
};

std::vector<std::string> names(const std::vector<const disc_files::Entry*>& entries) {
    std::vector<std::string> out;
    for (const auto* entry : entries) out.push_back(entry->name);
    return out;
}

}  // namespace

TEST(OpenedDiscs, ListsTheVolumeAsAnInstalledFolderWould) {
    RegisteredDisc disc;
    auto opened = disc_files::open(disc.wide());
    ASSERT_TRUE(opened);
    // Lookup ignores case and takes either slash; the entry keeps the spelling of the volume, with
    // backslashes.
    const disc_files::Entry* list = opened->find_entry("BGM/ADS.INF");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->name, "bgm\\ads.inf");
    // A separator at the end is ignored and the very same entry comes back, while the beginning of
    // a name, as below, finds nothing.
    EXPECT_EQ(opened->find_entry("bgm\\ads.inf\\"), list);
    EXPECT_EQ(opened->find_entry("bgm/ads"), nullptr);
    // The order ignores case: by plain byte values B.ads would come before a.ads.
    EXPECT_EQ(names(opened->list_folder("bgm")),
              (std::vector<std::string>{"bgm\\a.ads", "bgm\\ads.inf", "bgm\\B.ads"}));
    EXPECT_EQ(names(opened->list_folder("BGM\\")), names(opened->list_folder("bgm")));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(opened->read_all(*list, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "list");
    const disc_files::Entry* packed = opened->find_entry("data/packed.bin");
    ASSERT_NE(packed, nullptr);
    EXPECT_TRUE(packed->packed);
    // The entry is stored compressed, but read_all delivers the 5000 unpacked bytes.
    ASSERT_TRUE(opened->read_all(*packed, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pattern_bytes(5000, 4));
    // An empty file is a successful read, and it must clear the bytes left in the vector by the
    // read before.
    ASSERT_TRUE(opened->read_all(*opened->find_entry("data/empty.bin"), bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(OpenedDiscs, RangedReadsStayInsideTheFile) {
    RegisteredDisc disc;
    auto opened = disc_files::open(disc.wide());
    ASSERT_TRUE(opened);
    const disc_files::Entry& plain = *opened->find_entry("bgm/B.ads");
    const disc_files::Entry& packed = *opened->find_entry("data/packed.bin");
    const std::string plain_bytes = pattern_bytes(3000, 2), packed_bytes = pattern_bytes(5000, 4);
    // Sixteen bytes is the longest read among the cases that succeed; a longer one needs a larger
    // buffer.
    char buffer[16];
    // The plain file has 3000 bytes and the packed one 5000. Reading 10 at 2990 ends exactly at
    // 3000 and is allowed, as is reading nothing at 3000; 6 at 2995 would end at 3001 and is
    // refused. Offset 2^32 would become 0 if it were cut to 32 bits, and the largest offset plus 2
    // wraps around to 1, so a check that loses the high bits or adds carelessly would let them
    // through.
    struct Case {
        const disc_files::Entry* entry;
        const std::string* expected;
        uint64_t offset;
        uint32_t length;
        bool ok;
    } cases[] = {
        {&plain, &plain_bytes, 2990, 10, true},   {&plain, &plain_bytes, 3000, 0, true},
        {&plain, &plain_bytes, 3000, 1, false},   {&plain, &plain_bytes, 2995, 6, false},
        {&plain, &plain_bytes, 1ull << 32, 0, false}, {&plain, &plain_bytes, ~0ull, 2, false},
        {&packed, &packed_bytes, 4000, 16, true}, {&packed, &packed_bytes, 4990, 11, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(opened->read(*c.entry, c.offset, buffer, c.length), c.ok) << c.entry->name << " " << c.offset;
        if (c.ok) {
            EXPECT_EQ(std::string(buffer, c.length), c.expected->substr(size_t(c.offset), c.length));
        }
    }
}

TEST(OpenedDiscs, FolderWithoutImageIsRememberedUntilTheCacheIsCleared) {
    TempFolder root("disc_files_installed");
    std::filesystem::create_directories(std::filesystem::u8path(root.at("data_US")));
    write_text(root.at("data_US/kz8pc_install.txt"), "t\r\nrelease t\r\n");
    EXPECT_EQ(disc_files::open(root.wide_at("data_US")), nullptr);

    // The marker now names an image, but the cache still holds "none".
    write_text(root.at("disc.iso"), build_disc(DiscSpec()));
    write_text(root.at("data_US/kz8pc_install.txt"), "t\r\nimage " + root.at("disc.iso") + "\r\n");
    // The first open stored the answer that this folder has no image, so a changed marker has no
    // effect until clear_cache.
    EXPECT_EQ(disc_files::open(root.wide_at("data_US")), nullptr);
    disc_files::clear_cache();
    EXPECT_NE(disc_files::open(root.wide_at("data_US")), nullptr) << "no volume line: KZ8.VOL";
    // There is no RegisteredDisc here to do this, so the cache is cleared by hand before root
    // goes.
    disc_files::clear_cache();
}

TEST(OpenedDiscs, MovedImageIsTriedAgainEachTime) {
    RegisteredDisc disc;
    std::filesystem::rename(std::filesystem::u8path(disc.root.at("disc.iso")),
                            std::filesystem::u8path(disc.root.at("moved.iso")));
    uint64_t before = disc_files::images_opened();
    EXPECT_EQ(disc_files::open(disc.wide()), nullptr);
    EXPECT_EQ(disc_files::open(disc.wide()), nullptr);
    // The counter rises for failed attempts too. Two calls raise it by 2, so a missing image is
    // not remembered, unlike a marker that names none.
    EXPECT_EQ(disc_files::images_opened() - before, 2u);
    std::filesystem::rename(std::filesystem::u8path(disc.root.at("moved.iso")),
                            std::filesystem::u8path(disc.root.at("disc.iso")));
    // Works without clear_cache, because the failures were not stored.
    EXPECT_NE(disc_files::open(disc.wide()), nullptr);
}

TEST(OpenedDiscs, BadVolumeNamesAndVolumesAreRefused) {
    // A blank volume name is accepted like the right one, and a name that is not on the disc is
    // refused. BGM does exist, through extra_folders, but as a folder, so it cannot serve as the
    // volume.
    struct Case {
        std::string marker;
        bool ok;
    } cases[] = {
        {"volume KZ8.VOL\r\n", true}, {"volume \r\n", true}, {"volume OTHER.VOL\r\n", false},
        {"volume BGM\r\n", false},
    };
    for (const Case& c : cases) {
        DiscSpec spec;
        spec.extra_folders = {"BGM"};
        // Made inside the loop, so the cache is cleared after each case and the next marker is
        // really read.
        RegisteredDisc disc(spec, c.marker);
        EXPECT_EQ(disc_files::open(disc.wide()) != nullptr, c.ok) << c.marker;
    }
    DiscSpec damaged;
    damaged.volume[15] = char(0x7F);  // table offset beyond the volume
    RegisteredDisc disc(damaged);
    EXPECT_EQ(disc_files::open(disc.wide()), nullptr);
}

TEST(OpenedDiscs, OneImageOpenedOnceForAllThreadsAndSpellings) {
    RegisteredDisc disc;
    uint64_t before = disc_files::images_opened();
    constexpr int thread_count = 6;
    std::shared_ptr<const disc_files::Disc> got[thread_count];
    std::vector<std::thread> threads;
    // i is captured by value because it changes while the threads start. Each thread writes its
    // own element of got, so no lock is needed, and the joins come before the first read.
    for (int i = 0; i < thread_count; ++i) threads.emplace_back([&, i] { got[i] = disc_files::open(disc.wide()); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(disc_files::images_opened() - before, 1u);
    ASSERT_TRUE(got[0]);
    for (const auto& each : got) EXPECT_EQ(each, got[0]);

    std::string upper = disc.folder;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    // Capitals, a slash at the end and a ".." in the path all lead to the same cached disc, and
    // the counter stays at one opening.
    EXPECT_EQ(disc_files::open(utf8_to_wide(upper)), got[0]);
    EXPECT_EQ(disc_files::open(disc.wide() + L"/"), got[0]);
    EXPECT_EQ(disc_files::open(utf8_to_wide(disc.root.at("discs/../discs/SCUS_406.11_0"))), got[0]);
    EXPECT_EQ(disc_files::images_opened() - before, 1u);
}

TEST(OpenedDiscs, ReadsGoOnAfterTheCacheIsCleared) {
    RegisteredDisc disc;
    // open returns shared ownership, so clearing the cache drops the cache's share and the disc
    // lives on as long as held does.
    auto held = disc_files::open(disc.wide());
    ASSERT_TRUE(held);
    disc_files::clear_cache();
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(held->read_all(*held->find_entry("bgm/a.ads"), bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), pattern_bytes(2100, 3));
    uint64_t before = disc_files::images_opened();
    // held is still alive, so its address cannot be used again and different pointers do mean
    // different discs.
    EXPECT_NE(disc_files::open(disc.wide()), held) << "a new disc after the clear";
    EXPECT_EQ(disc_files::images_opened() - before, 1u);
}

TEST(OpenedDiscs, PackedFilesWhoseSizesDisagreeAreRefused) {
    DiscSpec spec;
    std::string member = gzip_pack(pattern_bytes(100, 5));
    std::string lying = member;
    // A gzip member ends with its unpacked size in four bytes, lowest first, so the last byte is
    // the highest. Setting it to 0x3E turns 100 into 1040187492.
    lying[lying.size() - 1] = char(0x3E);  // the member claims almost a gigabyte
    // All three hold the same 100 bytes. The first agrees throughout, in the second the table
    // claims 101, and in the third the member's own size is wrong.
    spec.volume = volume_build({{"right", member, true, 100}, {"table_says_more", member, true, 101},
                                {"member_says_more", lying, true, 100}});
    RegisteredDisc disc(spec);
    auto opened = disc_files::open(disc.wide());
    ASSERT_TRUE(opened);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(opened->read_all(*opened->find_entry("right"), bytes));
    EXPECT_FALSE(opened->read_all(*opened->find_entry("table_says_more"), bytes));
    // The vector held the 100 bytes of the first read; a refused read must not leave them there.
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(opened->read_all(*opened->find_entry("member_says_more"), bytes));
    char one;
    // A ranged read is refused as well, even for the first byte, which lies inside both sizes.
    EXPECT_FALSE(opened->read(*opened->find_entry("table_says_more"), 0, &one, 1));
}

TEST(OpenedDiscs, CourseFilesGetTheRegionFolderOfTheLanguage) {
    DiscSpec spec;
    spec.volume =
        volume_build({{"courses/.list", "l", false, 0}, {"courses/c01", "c", false, 0}, {"x", "x", false, 0}});
    // The US in the expected names comes from the language line that RegisteredDisc writes into
    // each marker.
    RegisteredDisc disc(spec, "volume KZ8.VOL\r\n");
    auto opened = disc_files::open(disc.wide());
    ASSERT_TRUE(opened);
    std::vector<std::string> all;
    for (const auto& entry : opened->entries()) all.push_back(entry.name);
    // The region folder goes into the name of the course file c01 alone; .list in the same folder
    // and the file outside courses keep their names.
    EXPECT_EQ(all, (std::vector<std::string>{"courses\\.list", "courses\\US\\c01", "x"}));
}
