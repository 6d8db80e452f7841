// The install run on images and loose volumes made by the project's builders: what lands in the
// data folder, what every failure leaves (the previous data folder always usable), and images
// whose names would leave the folder.
#include "launcher/run/install_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "install_fixture.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"
#include "launcher/run/install_unpack.h"
#include "volume_builder/gzip_pack.h"

namespace {
namespace fs = std::filesystem;

class Recorder : public install::Listener {
public:
    void status(const std::wstring& text) override { statuses.push_back(text); }
    // Each step (the unpacking, the music conversion) counts from 0 of its own total.
    void progress(uint64_t done, uint64_t total) override {
        EXPECT_LE(done, total);
        if (done != 0) {
            EXPECT_GE(done, last_done);
        }
        last_done = done;
        last_total = total;
        if (total > largest_total) {
            largest_total = total;
            largest_done = 0;
        }
        if (total == largest_total) largest_done = std::max(largest_done, done);
    }
    bool cancel_requested() override { return ++polls > cancel_after; }
    std::vector<std::wstring> statuses;
    uint64_t last_done = 0, last_total = 0, largest_done = 0, largest_total = 0;
    int polls = 0;
    int cancel_after = 1 << 30;
};

// Files of a folder, relative, sorted ("" when it does not exist).
std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> out;
    if (!fs::exists(fs::u8path(folder))) return out;
    for (const auto& e : fs::recursive_directory_iterator(fs::u8path(folder))) {
        if (!e.is_regular_file()) continue;
        std::u8string name = fs::relative(e.path(), fs::u8path(folder)).generic_u8string();
        out.emplace_back(name.begin(), name.end());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct FreeSpaceScope {
    explicit FreeSpaceScope(uint64_t free) {
        install::set_free_space_query([free](const std::wstring&, uint64_t& out) {
            out = free;
            return true;
        });
    }
    ~FreeSpaceScope() { install::set_free_space_query(nullptr); }
};

int install_image(const TempFolder& t, const std::string& image, std::wstring& message, Recorder* listener = nullptr) {
    write_text(t.at("disc.iso"), image);
    Recorder own;
    return install::install_from_image(t.wide_at("disc.iso"), t.wide_at("root"), listener ? *listener : own, message);
}

// An earlier install's data folder with a file the new volume does not have.
void old_install(const TempFolder& t, const std::string& folder = "data_US") {
    fs::create_directories(fs::u8path(t.at("root/" + folder)));
    write_text(t.at("root/" + folder + "/old.bin"), "old");
    write_text(t.at("root/" + folder + "/kz8pc_install.txt"), "old install\r\n");
}
}  // namespace

TEST(InstallRun, ImageInstallsEveryFileWithItsMarker) {
    TempFolder t("install_run");
    Recorder listener;
    std::wstring message;
    ASSERT_EQ(install_image(t, build_disc(DiscSpec()), message, &listener), install::result_done) << wide_to_utf8(message);
    EXPECT_EQ(message.rfind(L"Installed 7 game files (", 0), 0u) << wide_to_utf8(message);
    // The volume's .ads files and ads.inf are not real music: the conversion leaves them and says so.
    const std::wstring tail = std::wstring(1, path_separator) + L"root" + path_separator +
                              L"data_US. Music: 0 files converted to WAV. Not converted:\n  a.ads: not an .ads (left as it "
                              L"is)\n  B.ads: not an .ads (left as it is)\n  ads.inf: not an ads.inf (no \"MADS\" head) (no "
                              L"ads.txt written)";
    ASSERT_GE(message.size(), tail.size());
    EXPECT_EQ(message.substr(message.size() - tail.size()), tail) << wide_to_utf8(message);
    EXPECT_EQ(tree(t.at("root/data_US")),
              (std::vector<std::string>{"bgm/B.ads", "bgm/a.ads", "bgm/ads.inf", "bgm/sub/c.ads", "data/empty.bin",
                                        "data/packed.bin", "demo/L0A0001_X", "kz8pc_install.txt"}));
    EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
    EXPECT_EQ(read_text(t.at("root/data_US/bgm/B.ads")), pattern_bytes(3000, 2));
    EXPECT_EQ(read_text(t.at("root/data_US/data/empty.bin")), "");
    const std::string marker = read_text(t.at("root/data_US/kz8pc_install.txt"));
    EXPECT_NE(marker.find(": the game files, unpacked from its volume\r\n"), std::string::npos) << marker;
    EXPECT_NE(marker.find("boot SCUS_406.11\r\n"), std::string::npos);
    EXPECT_NE(marker.find("database database/paramdb_us.db\r\n"), std::string::npos);
    EXPECT_NE(marker.find("files 7\r\nbytes 10116\r\nsource " + t.at("disc.iso") + "\r\n"), std::string::npos) << marker;
    EXPECT_EQ(install::data_folder_state(t.wide_at("root"), L"data_US"), install::folder_installed);
    EXPECT_FALSE(exists(t.at("root/data_US.part")));
    EXPECT_FALSE(exists(t.at("root/data_US.old")));
    EXPECT_EQ(listener.largest_done, 10116u);
    EXPECT_EQ(listener.largest_total, 10116u);
    // The music step last: the two .ads of bgm itself, 2100 and 3000 bytes.
    EXPECT_EQ(listener.last_done, 5100u);
    EXPECT_EQ(listener.last_total, 5100u);
    EXPECT_EQ(listener.statuses.front(), L"Checking the disc image...");
    EXPECT_NE(std::find(listener.statuses.begin(), listener.statuses.end(), L"Writing the database folder as databases..."),
              listener.statuses.end());
    EXPECT_EQ(listener.statuses.back(), L"Putting the game files in place...");
}

TEST(InstallRun, CoursesGoToTheRegionFolderOfTheUnifiedLayout) {
    struct Case {
        std::string paramdb;
        std::string region;
    } cases[] = {{"database/paramdb_us.db", "US"}, {"database/paramdb.db", "JP"}, {"database/paramdb_eu.db", "UK"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.region);
        TempFolder t("install_courses");
        DiscSpec spec;
        spec.engine = engine_naming(c.paramdb);
        spec.volume = volume_build({{"courses/.list", "list", false, 0},
                                    {"courses/ring.crs", "ring", false, 0},
                                    {"courses/ring.bin", gzip_pack("packed ring"), true, 0}});
        std::wstring message;
        ASSERT_EQ(install_image(t, build_disc(spec), message), install::result_done) << wide_to_utf8(message);
        EXPECT_EQ(tree(t.at("root/data_US")),
                  (std::vector<std::string>{"courses/.list", "courses/" + c.region + "/ring.bin",
                                            "courses/" + c.region + "/ring.crs", "kz8pc_install.txt"}));
        EXPECT_NE(message.find(L"Its courses are in courses\\" + utf8_to_wide(c.region) + L" (the unified structure)."),
                  std::wstring::npos);
    }
}

TEST(InstallRun, FailuresLeaveThePreviousDataFolder) {
    const std::string good = build_disc(DiscSpec());
    // The files, the WAV files of the 5101 bytes of .ads under bgm (2550 x 5 + 1 MiB) and 64 MiB to spare.
    const uint64_t need = 10116 + 2550 * 5 + 1048576 + 67108864;
    DiscSpec bad_member;
    bad_member.volume = volume_build({{"data/a.bin", "plain", false, 0}, {"data/b.bin", "not a gzip member", true, 40}});
    DiscSpec wrong_size;
    std::string member = gzip_pack("twelve bytes");
    wrong_size.volume = volume_build({{"data/b.bin", member, true, 11}});
    DiscSpec no_engine;
    no_engine.engine_path.clear();
    struct Case {
        const char* what;
        std::string image;
        int result;
        std::wstring start;  // of the message
        uint64_t free = ~0ull;
    } cases[] = {
        {"no engine", build_disc(no_engine), install::result_not_playable, L"This disc image is not a Veloran 3 engine disc"},
        {"incomplete image", good.substr(0, good.size() - 4096), install::result_failed, L""},
        {"bad gzip member", build_disc(bad_member), install::result_failed, L"The game file data/b.bin could not be unpacked ("},
        {"inflated to another size", build_disc(wrong_size), install::result_failed,
         L"The game file data/b.bin could not be unpacked ("},
        {"no space", good, install::result_failed, L"There is not enough free disk space in ", need - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t("install_fail");
        old_install(t);
        FreeSpaceScope space(c.free);
        std::wstring message;
        EXPECT_EQ(install_image(t, c.image, message), c.result);
        EXPECT_EQ(message.rfind(c.start, 0), 0u) << wide_to_utf8(message);
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(tree(t.at("root")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
    }
    // Free space exactly equal to the need passes.
    TempFolder t("install_space");
    FreeSpaceScope space(need);
    std::wstring message;
    EXPECT_EQ(install_image(t, good, message), install::result_done) << wide_to_utf8(message);
}

TEST(InstallRun, CancelKeepsTheOldFolder) {
    TempFolder t("install_cancel");
    old_install(t);
    Recorder listener;
    listener.cancel_after = 3;
    std::wstring message;
    EXPECT_EQ(install_image(t, build_disc(DiscSpec()), message, &listener), install::result_cancelled);
    EXPECT_EQ(message, L"The installation was cancelled.");
    EXPECT_EQ(tree(t.at("root")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
}

// The program ended at each step of a reinstall (the listener's status or cancel poll throwing
// as the process would stop there) or cancelled at each poll: the data folder is the previous
// one, whole, and the next install puts the new files in place.
TEST(InstallRun, AnInstallInterruptedAtAnyStepLeavesThePreviousFolder) {
    struct Ended {};
    class Interrupter : public Recorder {
    public:
        void status(const std::wstring& text) override {
            if (end_at_status == int(statuses.size())) throw Ended();
            Recorder::status(text);
        }
        bool cancel_requested() override {
            if (end_at_poll == polls) throw Ended();
            return Recorder::cancel_requested();
        }
        int end_at_status = -1, end_at_poll = -1;
    };
    const std::string image = build_disc(DiscSpec());
    const std::vector<std::string> old_tree = {"data_US/kz8pc_install.txt", "data_US/old.bin"};
    Interrupter whole;
    {
        TempFolder t("install_steps");
        old_install(t);
        std::wstring message;
        ASSERT_EQ(install_image(t, image, message, &whole), install::result_done) << wide_to_utf8(message);
    }
    const int statuses = int(whole.statuses.size()), polls = whole.polls;
    ASSERT_GE(statuses, 5);
    ASSERT_GE(polls, 3);
    enum Way { ends_at_status, ends_at_poll, cancelled_at_poll };
    for (Way way : {ends_at_status, ends_at_poll, cancelled_at_poll}) {
        for (int step = 0; step < (way == ends_at_status ? statuses : polls); ++step) {
            SCOPED_TRACE("way " + std::to_string(int(way)) + ", step " + std::to_string(step));
            TempFolder t("install_steps");
            old_install(t);
            Interrupter listener;
            if (way == ends_at_status) listener.end_at_status = step;
            if (way == ends_at_poll) listener.end_at_poll = step;
            if (way == cancelled_at_poll) listener.cancel_after = step;
            std::wstring message;
            if (way == cancelled_at_poll) {
                EXPECT_EQ(install_image(t, image, message, &listener), install::result_cancelled);
            } else {
                EXPECT_THROW(install_image(t, image, message, &listener), Ended);
            }
            std::vector<std::string> left = tree(t.at("root"));
            left.erase(std::remove_if(left.begin(), left.end(),
                                      [](const std::string& f) { return f.rfind("data_US.part/", 0) == 0; }),
                       left.end());
            EXPECT_EQ(left, old_tree);
            EXPECT_EQ(read_text(t.at("root/data_US/old.bin")), "old");
            Recorder again;
            ASSERT_EQ(install_image(t, image, message, &again), install::result_done) << wide_to_utf8(message);
            EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
            EXPECT_EQ(read_text(t.at("root/data_US/old.bin")), "old");
            EXPECT_FALSE(exists(t.at("root/data_US.part")));
        }
    }
}

TEST(InstallRun, ReplacesTheDataFolderAndRestoresOneLeftAside) {
    TempFolder t("install_replace");
    old_install(t);
    // Left by an earlier failed run.
    fs::create_directories(fs::u8path(t.at("root/data_US.part/x")));
    write_text(t.at("root/data_US.part/x/stale.bin"), "stale");
    std::wstring message;
    ASSERT_EQ(install_image(t, build_disc(DiscSpec()), message), install::result_done) << wide_to_utf8(message);
    EXPECT_EQ(read_text(t.at("root/data_US/old.bin")), "old");  // the user's file, kept
    EXPECT_FALSE(exists(t.at("root/data_US.part")));
    EXPECT_FALSE(exists(t.at("root/data_US.old")));

    // A run killed after moving the data folder aside: the next run puts it back first, so
    // even a failing run leaves the previous data folder usable.
    fs::rename(fs::u8path(t.at("root/data_US")), fs::u8path(t.at("root/data_US.old")));
    DiscSpec broken;
    broken.volume = volume_build({{"data/b.bin", "not a gzip member", true, 40}});
    EXPECT_EQ(install_image(t, build_disc(broken), message), install::result_failed);
    EXPECT_EQ(install::data_folder_state(t.wide_at("root"), L"data_US"), install::folder_installed);
    EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
    EXPECT_FALSE(exists(t.at("root/data_US.old")));
}

// Files the user put into the installed folder are named before the folder is replaced and
// kept: in the new folder where no installed file or folder has their path, else in a backup
// folder the report names. Refusing stops the install with the old folder as it was.
TEST(InstallRun, ReinstallKeepsTheFilesItDidNotWrite) {
    class Asker : public Recorder {
    public:
        bool replace_keeping(const std::wstring& data_folder, const std::vector<std::wstring>& files) override {
            asked_folder = data_folder;
            asked = files;
            return answer;
        }
        std::wstring asked_folder;
        std::vector<std::wstring> asked;
        bool answer = true;
    };
    const std::wstring sep(1, path_separator);
    TempFolder t("install_keep");
    old_install(t);
    fs::create_directories(fs::u8path(t.at("root/data_US/mine")));
    write_text(t.at("root/data_US/mine/notes.txt"), "my notes");
    write_text(t.at("root/data_US/data"), "a file where the disc has a folder");

    Asker no;
    no.answer = false;
    std::wstring message;
    EXPECT_EQ(install_image(t, build_disc(DiscSpec()), message, &no), install::result_cancelled);
    EXPECT_EQ(message, L"The installation was cancelled.");
    EXPECT_EQ(tree(t.at("root")), (std::vector<std::string>{"data_US/data", "data_US/kz8pc_install.txt",
                                                            "data_US/mine/notes.txt", "data_US/old.bin"}));

    Asker yes;
    ASSERT_EQ(install_image(t, build_disc(DiscSpec()), message, &yes), install::result_done) << wide_to_utf8(message);
    EXPECT_NE(yes.asked_folder.find(L"data_US"), std::wstring::npos);
    std::vector<std::wstring> asked = yes.asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"data", L"mine" + sep + L"notes.txt", L"old.bin"}));
    EXPECT_EQ(read_text(t.at("root/data_US/mine/notes.txt")), "my notes");
    EXPECT_EQ(read_text(t.at("root/data_US/old.bin")), "old");
    EXPECT_EQ(read_text(t.at("root/data_US.kept/data")), "a file where the disc has a folder");
    EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
    EXPECT_FALSE(exists(t.at("root/data_US.old")));
    EXPECT_NE(message.find(L"\n\nYour files in "), std::wstring::npos) << wide_to_utf8(message);
    EXPECT_NE(message.find(sep + L"data_US that the installation did not write are kept: "), std::wstring::npos);
    EXPECT_NE(message.find(L"mine" + sep + L"notes.txt"), std::wstring::npos);
    EXPECT_NE(message.find(sep + L"data_US.kept, as new files have their names: data."), std::wstring::npos)
        << wide_to_utf8(message);

    // A second install over a folder holding only what it wrote asks nothing.
    Asker again;
    fs::remove(fs::u8path(t.at("root/data_US/old.bin")));
    fs::remove_all(fs::u8path(t.at("root/data_US/mine")));
    ASSERT_EQ(install_image(t, build_disc(DiscSpec()), message, &again), install::result_done);
    EXPECT_TRUE(again.asked.empty());
    EXPECT_EQ(message.find(L"Your files"), std::wstring::npos);
}

// A target that cannot take the files is named as the user gave it, with the reason in plain
// words and what to do; nothing is left behind.
TEST(InstallRun, TargetThatCannotBeWrittenIsNamedWithAdvice) {
    TempFolder t("install_target");
    write_text(t.at("taken"), "a file");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    Recorder listener;
    std::wstring message;
    EXPECT_EQ(install::install_from_image(t.wide_at("disc.iso"), t.wide_at("taken"), listener, message),
              install::result_failed);
    EXPECT_EQ(message, L"The game files cannot be installed into " + t.wide_at("taken") +
                           L": it is a file, not a folder.\n\nChoose a folder you can write to, for example one in "
                           L"your Documents folder, and install again.");
    EXPECT_EQ(read_text(t.at("taken")), "a file");
}

TEST(InstallRun, HostileNamesInstallNothing) {
    const char* names[] = {"../escape.bin", "data/../../escape.bin", "data/a:stream", "CON", "data/nul.txt",
                           "data/trailing.", "data/back\\slash"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempFolder t("install_hostile");
        DiscSpec spec;
        spec.volume = volume_build({{"data/fine.bin", "fine", false, 0}, {name, "hostile", false, 0}});
        std::wstring message;
        EXPECT_EQ(install_image(t, build_disc(spec), message), install::result_failed);
        // Refused by the table reader ("..", ":" and "\\" never form a name there) or by the
        // install's own check (device names, trailing dots).
        EXPECT_TRUE(message.rfind(L"The game file list holds a name that cannot be a file name (", 0) == 0 ||
                    message.rfind(L"The game files could not be listed (", 0) == 0)
            << wide_to_utf8(message);
        EXPECT_EQ(tree(t.path()), std::vector<std::string>{"disc.iso"});
    }
}

TEST(InstallRun, LooseVolumeNamesItsReleaseFromTheFilesBesideIt) {
    TempFolder t("install_volume");
    fs::create_directories(fs::u8path(t.at("disc")));
    write_text(t.at("disc/KZ8.VOL"), sample_volume());
    // SYSTEM.CNF alone does not name the release: without CORE.KZ8 the defaults stand.
    write_text(t.at("disc/SYSTEM.CNF"), "BOOT2 = cdrom0:\\SCES_406.33;1\r\n");
    Recorder listener;
    std::wstring message;
    ASSERT_EQ(install::install_from_volume(t.wide_at("disc/KZ8.VOL"), t.wide_at("root"), listener, message),
              install::result_done)
        << wide_to_utf8(message);
    std::string marker = read_text(t.at("root/data_US/kz8pc_install.txt"));
    EXPECT_EQ(marker.rfind("Veloran 3 Q-Line (USA, SCUS-40611): the game files, unpacked from its volume\r\n", 0), 0u) << marker;
    EXPECT_EQ(marker.find("database "), std::string::npos);
    EXPECT_EQ(listener.statuses.front(), L"Checking kz8.vol...");

    // CORE.KZ8 without SYSTEM.CNF: data only, into data_disc, no conversions.
    fs::remove(fs::u8path(t.at("disc/SYSTEM.CNF")));
    write_text(t.at("disc/CORE.KZ8"), engine_naming("database/paramdb_us.db"));
    Recorder data_only;
    ASSERT_EQ(install::install_from_volume(t.wide_at("disc/KZ8.VOL"), t.wide_at("root"), data_only, message),
              install::result_done)
        << wide_to_utf8(message);
    marker = read_text(t.at("root/data_disc/kz8pc_install.txt"));
    EXPECT_EQ(marker.rfind("(a disc): the game files, unpacked from its volume\r\n", 0), 0u) << marker;
    EXPECT_EQ(std::find(data_only.statuses.begin(), data_only.statuses.end(), L"Writing the game configs as databases..."),
              data_only.statuses.end());

    EXPECT_EQ(install::install_from_volume(t.wide_at("disc/missing.vol"), t.wide_at("root"), listener, message),
              install::result_failed);
    EXPECT_EQ(message.rfind(L"The file " + t.wide_at("disc/missing.vol") + L" could not be opened: ", 0), 0u);
}

// With members inflated ahead by workers, the failure reported is still the first in the
// volume's order, and the progress reached the file before it, exactly as with one thread.
TEST(InstallRun, TheFirstDamagedFileIsReportedWhateverTheThreads) {
    std::vector<VolumeBuildFile> files;
    for (int i = 0; i < 40; ++i) {
        std::string path = "data/f" + std::to_string(i) + ".bin";
        if (i == 17 || i == 31) {
            files.push_back({path, "not a gzip member", true, 40});
        } else {
            files.push_back({path, gzip_pack(pattern_bytes(20000 + i, uint32_t(i))), true, 0});
        }
    }
    DiscSpec spec;
    spec.volume = volume_build(files);
    const std::string image = build_disc(spec);
    install::UnpackLimits one;
    install::UnpackLimits many;
    many.workers = 6;
    many.writers = 3;
    many.bytes_in_flight = 1 << 30;
    for (const install::UnpackLimits& limits : {one, many}) {
        SCOPED_TRACE(limits.workers);
        install::set_unpack_limits(&limits);
        TempFolder t("install_threads");
        old_install(t);
        Recorder listener;
        std::wstring message;
        EXPECT_EQ(install_image(t, image, message, &listener), install::result_failed);
        install::set_unpack_limits(nullptr);
        EXPECT_EQ(message, L"The game file data/f17.bin could not be unpacked (not a gzip member). Make a new image of the "
                           L"disc.");
        // The builder lays the files out by name: in front of f17 lie f0, f1 and f10 to f16.
        uint64_t before = 0;
        for (int i : {0, 1, 10, 11, 12, 13, 14, 15, 16}) before += 20000 + i;
        EXPECT_EQ(listener.last_done, before);
        EXPECT_EQ(tree(t.at("root")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
    }
}
