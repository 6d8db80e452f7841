// The install run on images and loose volumes made by the project's builders: what lands in the
// data folder, what every failure leaves (the previous data folder always usable), and images
// whose names would leave the folder.
#include "launcher/run/install_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_lock.h"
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
        {"no engine", build_disc(no_engine), install::result_not_playable, L"This disc image is not a Veloran 3 Q-Line disc"},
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

// A file where the install puts folders aside: the data folder cannot be replaced (or, with an
// earlier run's folder aside, put back), which the message says with the system's reason; no
// advice about a running game, which holds no such file; what was there stays.
TEST(InstallRun, AFileInTheWayOfTheFoldersIsNamedWithTheSystemsReason) {
    struct Case {
        const char* what;
        const char *in_place, *aside;  // "dir" a folder from an earlier install, "file" a plain file
    } cases[] = {
        {"a file named as the folder aside", "dir", "file"},
        {"a file in place of the data folder, its folder aside", "file", "dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t("install_file_in_way");
        const auto make = [&](const char* kind, const std::string& name) {
            if (std::string(kind) == "dir") {
                old_install(t, name);
            } else {
                fs::create_directories(fs::u8path(t.at("root")));
                write_text(t.at("root/" + name), "a file");
            }
        };
        make(c.in_place, "data_US");
        make(c.aside, "data_US.old");
        std::wstring message;
        EXPECT_EQ(install_image(t, build_disc(DiscSpec()), message), install::result_failed);
        const std::wstring head = L"The installed game files in ", tail = L"data_US could not be replaced: ";
        EXPECT_EQ(message.rfind(head, 0), 0u) << wide_to_utf8(message);
        const size_t at = message.find(tail);
        ASSERT_NE(at, std::wstring::npos) << wide_to_utf8(message);
        EXPECT_GT(message.size(), at + tail.size() + 1) << "the system's reason";
        EXPECT_EQ(message.back(), L'.');
        EXPECT_EQ(message.find(L"If the game is running"), std::wstring::npos) << wide_to_utf8(message);
        const std::string kept = std::string(c.in_place) == "dir" ? "root/data_US" : "root/data_US.old";
        EXPECT_EQ(read_text(t.at(kept + "/old.bin")), "old");
        EXPECT_FALSE(exists(t.at("root/data_US.part")));
    }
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

namespace {
struct WriteFaultScope {
    explicit WriteFaultScope(install::WriteFault rule) { install::set_write_fault(std::move(rule)); }
    ~WriteFaultScope() { install::set_write_fault(nullptr); }
};

bool ends_with(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Two installs into one folder at once: the one started while the other runs (here from the
// first one's own listener, at the start of its unpacking) is refused with a message saying so
// and changes nothing; the first one ends with every file in place.
TEST(InstallRun, ASecondInstallIntoTheSameFolderIsRefused) {
    class Nested : public Recorder {
    public:
        void status(const std::wstring& text) override {
            Recorder::status(text);
            if (text != L"Unpacking the game files..." || second_result >= 0) return;
            Recorder own;
            second_result = install::install_from_image(image, root, own, second_message);
            tree_then = tree(wide_to_utf8(root));
        }
        std::wstring image, root, second_message;
        int second_result = -1;
        std::vector<std::string> tree_then;
    };
    TempFolder t("install_twice");
    old_install(t);
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    Nested first;
    first.image = t.wide_at("disc.iso");
    first.root = t.wide_at("root");
    std::wstring message;
    ASSERT_EQ(install::install_from_image(first.image, first.root, first, message), install::result_done) << wide_to_utf8(message);
    EXPECT_EQ(first.second_result, install::result_failed);
    const std::wstring data = install::full_folder_path(t.wide_at("root")) + L"data_US";
    EXPECT_EQ(first.second_message, L"Another installation into " + data +
                                        L" is running, in this launcher or in another one. This one is stopped and has "
                                        L"changed nothing: let the other one finish.");
    // The refused one touched neither the old folder nor the first one's staging folder.
    EXPECT_NE(std::find(first.tree_then.begin(), first.tree_then.end(), "data_US/old.bin"), first.tree_then.end());
    EXPECT_EQ(tree(t.at("root")),
              (std::vector<std::string>{"data_US/bgm/B.ads", "data_US/bgm/a.ads", "data_US/bgm/ads.inf", "data_US/bgm/sub/c.ads",
                                        "data_US/data/empty.bin", "data_US/data/packed.bin", "data_US/demo/L0A0001_X",
                                        "data_US/kz8pc_install.txt", "data_US/old.bin"}));
    EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
    // Once the first has ended the folder is free again: the lock went with it.
    Recorder again;
    EXPECT_EQ(install::install_from_image(first.image, first.root, again, message), install::result_done) << wide_to_utf8(message);

    // Held from outside the run (another launcher): refused before anything is read or written.
    install::FolderLock other;
    uint32_t code = 0;
    ASSERT_TRUE(other.take(install::lock_path_of(data), code));
    Recorder refused;
    EXPECT_EQ(install::install_from_image(first.image, first.root, refused, message), install::result_failed);
    EXPECT_EQ(message.rfind(L"Another installation into " + data + L" is running", 0), 0u) << wide_to_utf8(message);
    EXPECT_EQ(std::find(refused.statuses.begin(), refused.statuses.end(), L"Reading the list of game files..."),
              refused.statuses.end());
}

// Every write of the install that fails names the folder the user chose (never the staging
// folder's internal name), the cause in plain words and what to do; the old folder stays whole.
TEST(InstallRun, WriteFailuresNameTheChosenFolderWithTheCauseAndWhatToDo) {
    // The files, the WAV files of the 5101 bytes of .ads under bgm (2550 x 5 + 1 MiB) and 64 MiB to spare.
    const std::wstring need = format_size(10116 + 2550 * 5 + 1048576 + 67108864);
    const std::wstring writable = L"Choose a folder you can write to, for example one in your Documents folder, and install again.";
    struct Case {
        const char* what;
        std::wstring failing;  // the end of the path whose write fails
        uint32_t code;
        std::wstring cause, advice;
    } cases[] = {
        {"a full disk while unpacking", L"packed.bin", error_disk_full, L"the disk is full",
         L"The game files need " + need + L": free that much space on the disk, or choose a folder on another disk, and "
                                          L"install again."},
        {"a full disk at the marker", L"kz8pc_install.txt.part", error_handle_disk_full, L"the disk is full",
         L"The game files need " + need + L": free that much space on the disk, or choose a folder on another disk, and "
                                          L"install again."},
        {"a write-protected disk", L"empty.bin", error_write_protect, L"the disk is write-protected", writable},
        {"a read-only folder (its first write is the lock)", L"data_US.lock", error_access_denied,
         L"Windows does not allow writing there", writable},
        {"a file held by another program", L"packed.bin", error_sharing_violation,
         L"another program holds a file there (an antivirus scan, an Explorer window?)",
         L"Wait a moment, or close that program, and install again."},
        {"a path too long", L"packed.bin", error_name_too_long, L"its path is too long for the game files",
         L"Choose a folder with a shorter path, for example C:\\Games, and install again."},
        {"a drive taken away", L"packed.bin", error_not_ready, L"the drive is not ready (a disk taken out?)",
         L"Put the disk back, or choose another folder, and install again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t("install_write_fail");
        old_install(t);
        // The free space that would not do either: a folder that cannot be written is named as such first.
        FreeSpaceScope space(c.failing == L"data_US.lock" ? 1000 : ~0ull);
        WriteFaultScope fault([&](const std::wstring& path) { return ends_with(path, c.failing) ? c.code : 0u; });
        std::wstring message;
        EXPECT_EQ(install_image(t, build_disc(DiscSpec()), message), install::result_failed);
        EXPECT_EQ(message, L"The game files cannot be installed into " + t.wide_at("root") + L": " + c.cause + L".\n\n" + c.advice);
        EXPECT_EQ(message.find(L".part"), std::wstring::npos);
        EXPECT_EQ(tree(t.at("root")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
    }
    // Not enough free space says what to do too.
    TempFolder t("install_write_space");
    FreeSpaceScope space(1000);
    std::wstring message;
    EXPECT_EQ(install_image(t, build_disc(DiscSpec()), message), install::result_failed);
    EXPECT_TRUE(ends_with(message, L", and 1000 bytes is free.\n\nFree some space on the disk, or choose a folder on another "
                                   L"disk, and install again."))
        << wide_to_utf8(message);
}

// A reinstall stopped after the new folder was put in place but before the user's own files
// were moved out of the replaced one: the next install moves them into the data folder before
// it deletes anything, even when that install then fails.
TEST(InstallRun, FilesLeftInTheReplacedFolderByAStoppedRunAreKept) {
    for (bool next_fails : {false, true}) {
        SCOPED_TRACE(next_fails ? "the next install fails" : "the next install succeeds");
        TempFolder t("install_stopped_swap");
        std::wstring message;
        ASSERT_EQ(install_image(t, build_disc(DiscSpec()), message), install::result_done) << wide_to_utf8(message);
        // What the stopped run left: the new folder in place, the old one aside with the user's files.
        fs::create_directories(fs::u8path(t.at("root/data_US.old/mine")));
        write_text(t.at("root/data_US.old/mine/notes.txt"), "my notes");
        write_text(t.at("root/data_US.old/kz8pc_install.txt"), "old install\r\n");
        write_text(t.at("root/data_US.old/data/packed.bin"), "the old copy");
        DiscSpec broken;
        broken.volume = volume_build({{"data/b.bin", "not a gzip member", true, 40}});
        EXPECT_EQ(install_image(t, next_fails ? build_disc(broken) : build_disc(DiscSpec()), message),
                  next_fails ? install::result_failed : install::result_done)
            << wide_to_utf8(message);
        EXPECT_EQ(read_text(t.at("root/data_US/mine/notes.txt")), "my notes");
        EXPECT_EQ(read_text(t.at("root/data_US/data/packed.bin")), pattern_bytes(5000, 4));
        EXPECT_FALSE(exists(t.at("root/data_US.old")));
        if (!next_fails) {
            const std::wstring sep(1, path_separator);
            EXPECT_NE(message.find(L"\n\nAn earlier installation stopped before it moved your files out of the folder it "
                                   L"replaced; they are back in " +
                                   install::full_folder_path(t.wide_at("root")) + L"data_US: mine" + sep + L"notes.txt."),
                      std::wstring::npos)
                << wide_to_utf8(message);
        }
    }
}

// A disc image that is a folder is named as such, with the file to give instead.
TEST(InstallRun, AFolderGivenAsTheDiscImageIsNamedAsAFolder) {
    TempFolder t("install_folder_image");
    fs::create_directories(fs::u8path(t.at("disc")));
    Recorder listener;
    std::wstring message;
    EXPECT_EQ(install::install_from_image(t.wide_at("disc"), t.wide_at("root"), listener, message), install::result_failed);
    EXPECT_EQ(message, t.wide_at("disc") + L" is a folder, not a disc image: give the image file made from the Veloran 3 "
                                           L"Q-Line disc (an .iso file).");
    write_text(t.at("disc/KZ8.VOL"), sample_volume());
    EXPECT_EQ(install::install_from_image(t.wide_at("disc"), t.wide_at("root"), listener, message), install::result_failed);
    EXPECT_TRUE(ends_with(message, L"(an .iso file). This folder holds a copy of the disc's files: --unpack with its KZ8.VOL "
                                   L"installs them."))
        << wide_to_utf8(message);
    EXPECT_FALSE(exists(t.at("root")));
}

namespace {
// An ads.inf holding the tracks of a list text (the game's table writer makes it).
std::string ads_inf_of(const std::string& list_text) {
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(list_text, &list, nullptr);
    const std::vector<uint8_t> table = spu2::bgm_list_resolve(list, nullptr, nullptr);
    return std::string(table.begin(), table.end());
}
}  // namespace

// A reinstall keeps the song list the user edited (titles, tempos, the songs kept out, the event
// music), adds the disc's race songs it names nowhere at the end of its race songs, and says so.
TEST(InstallRun, AReinstallKeepsTheEditedSongList) {
    TempFolder t("install_song_list");
    DiscSpec spec;
    spec.volume = volume_build({{"bgm/ads.inf",
                                 ads_inf_of("[group 2]\ntrack a.ads\ntitle Alpha\ntrack b.ads\ntitle Beta\ntrack c.ads\n"
                                            "title Gamma\n[group 4]\ntrack r.ads\n"),
                                 false, 0},
                                {"data/x.bin", "x", false, 0}});
    const std::string image = build_disc(spec);
    std::wstring message;
    ASSERT_EQ(install_image(t, image, message), install::result_done) << wide_to_utf8(message);
    const std::string disc_list = read_text(t.at("root/data_US/bgm/ads.txt"));
    ASSERT_NE(disc_list.find("title   Gamma"), std::string::npos) << disc_list;

    // Unchanged, it is simply the disc's again, and nothing is said of it.
    ASSERT_EQ(install_image(t, image, message), install::result_done) << wide_to_utf8(message);
    EXPECT_EQ(read_text(t.at("root/data_US/bgm/ads.txt")), disc_list);
    EXPECT_EQ(message.find(L"song list"), std::wstring::npos) << wide_to_utf8(message);

    // Edited: a title and a tempo, b kept out, c's lines deleted, the race results' music changed.
    const std::string head = "# my list, my words\n[group 2]\ntrack a.ads\n  title   My own title\n  bpm     128\n# track b.ads\n";
    const std::string tail = "[group 4]\ntrack mine.wav\n";
    write_text(t.at("root/data_US/bgm/ads.txt"), head + tail);
    write_text(t.at("root/data_US/bgm/mine.wav"), "my song");
    ASSERT_EQ(install_image(t, image, message), install::result_done) << wide_to_utf8(message);
    const std::string kept = read_text(t.at("root/data_US/bgm/ads.txt"));
    EXPECT_EQ(kept.substr(0, head.size()), head) << kept;
    ASSERT_GE(kept.size(), tail.size());
    EXPECT_EQ(kept.substr(kept.size() - tail.size()), tail) << kept;
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(kept, &list, nullptr);
    ASSERT_EQ(list.groups[2].size(), 2u) << kept;
    EXPECT_EQ(list.groups[2][0].title, "My own title");
    EXPECT_EQ(list.groups[2][0].bpm, 128.0);
    EXPECT_EQ(list.groups[2][1].file, "c.ads");
    EXPECT_EQ(list.groups[2][1].title, "Gamma");
    EXPECT_EQ(list.commented[2], std::vector<std::string>{"b.ads"});
    ASSERT_EQ(list.groups[4].size(), 1u);
    EXPECT_EQ(list.groups[4][0].file, "mine.wav");
    EXPECT_EQ(read_text(t.at("root/data_US/bgm/mine.wav")), "my song");
    EXPECT_NE(message.find(L"\n\nYour song list bgm\\ads.txt is kept as you edited it, with 1 of the disc's race songs that "
                           L"it did not name added."),
              std::wstring::npos)
        << wide_to_utf8(message);

    // Installed again it stays as it now is, every byte.
    ASSERT_EQ(install_image(t, image, message), install::result_done) << wide_to_utf8(message);
    EXPECT_EQ(read_text(t.at("root/data_US/bgm/ads.txt")), kept);
    EXPECT_NE(message.find(L"Your song list bgm\\ads.txt is kept as you edited it."), std::wstring::npos)
        << wide_to_utf8(message);

    // A list that cannot be put into the new folder (its second write there, after the disc's)
    // stops the install: the old folder, with the user's list, stays as it was.
    int writes = 0;
    WriteFaultScope fault([&writes](const std::wstring& path) {
        return ends_with(path, L"ads.txt.part") && ++writes == 2 ? error_disk_full : 0u;
    });
    EXPECT_EQ(install_image(t, image, message), install::result_failed);
    EXPECT_EQ(message.rfind(L"The game files cannot be installed into " + t.wide_at("root") + L": the disk is full.", 0), 0u)
        << wide_to_utf8(message);
    EXPECT_EQ(read_text(t.at("root/data_US/bgm/ads.txt")), kept);
    EXPECT_FALSE(exists(t.at("root/data_US.part")));
}

// The launcher's start puts back what stopped reinstalls left aside, in every data folder that
// no install is filling at that moment.
TEST(InstallRun, TheLaunchersStartPutsBackFilesLeftAside) {
    TempFolder t("install_restore_start");
    for (const char* name : {"data_US", "data_JP", "data_SCPS_406.55"}) {
        fs::create_directories(fs::u8path(t.at(std::string("root/") + name + ".old")));
        fs::create_directories(fs::u8path(t.at(std::string("root/") + name)));
        write_text(t.at(std::string("root/") + name + "/kz8pc_install.txt"), "new\r\n");
        write_text(t.at(std::string("root/") + name + ".old/kz8pc_install.txt"), "old\r\n");
        write_text(t.at(std::string("root/") + name + ".old/mine.txt"), name);
    }
    fs::create_directories(fs::u8path(t.at("root/other.old")));  // not a data folder's
    write_text(t.at("root/other.old/x"), "x");
    install::FolderLock installing;
    uint32_t code = 0;
    ASSERT_TRUE(installing.take(install::lock_path_of(install::full_folder_path(t.wide_at("root")) + L"data_JP"), code));
    const std::wstring notes = install::restore_previous_folders(t.wide_at("root"));
    EXPECT_EQ(read_text(t.at("root/data_US/mine.txt")), "data_US");
    EXPECT_EQ(read_text(t.at("root/data_SCPS_406.55/mine.txt")), "data_SCPS_406.55");
    EXPECT_FALSE(exists(t.at("root/data_US.old")));
    EXPECT_TRUE(exists(t.at("root/data_JP.old/mine.txt")));  // its install goes on: left to it
    EXPECT_TRUE(exists(t.at("root/other.old/x")));
    EXPECT_NE(notes.find(L"they are back in " + install::full_folder_path(t.wide_at("root")) + L"data_US: mine.txt."),
              std::wstring::npos)
        << wide_to_utf8(notes);
    EXPECT_NE(notes.find(L"\n\n"), std::wstring::npos);
    EXPECT_EQ(install::restore_previous_folders(t.wide_at("root")), L"");
}
