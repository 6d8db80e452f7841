// kz8launcher.exe itself: the console install run as a separate process with its output
// redirected to a file, its exit codes, and what it leaves in the target folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <thread>

#include "engine/sound/bgm_list.h"
#include "install_fixture.h"
#include "launcher/console_cancel.h"
#include "launcher/console_install.h"
#include "launcher/run/command_line.h"
#include "launcher/install/install_files.h"
#include "launcher/run/install_register.h"
#include "launcher/run/install_run.h"
#include "launcher/saves/mod_folder.h"
#include "launcher/window/engine_selector.h"
#include "list_writer_forms.h"
#include "volume_builder/gzip_pack.h"

namespace {
namespace fs = std::filesystem;

struct Outcome {
    int code = -1;
    std::string output;
};

std::wstring argument_quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') out += L'\\';
        out += c;
    }
    return out + L"\"";
}

// The launcher as the build lays it out beside this test program.
std::wstring launcher_path() {
    wchar_t own[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring path(own, n);
    path.resize(path.find_last_of(L"\\/") + 1);
    std::wstring relative = utf8_to_wide(KZ8_LAUNCHER_RELATIVE);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    return path + relative;
}

// Runs the launcher (the built one unless another copy is named) with its standard output and
// error going to a file of the folder.
Outcome launch(const TempFolder& t, const std::vector<std::wstring>& arguments, std::wstring exe = std::wstring()) {
    Outcome run;
    if (exe.empty()) exe = launcher_path();
    std::wstring command = argument_quoted(exe);
    for (const std::wstring& a : arguments) command += L" " + argument_quoted(a);
    const std::wstring output_path = t.wide_at("output.txt");
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE output = CreateFileW(output_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        run.output = "the output file could not be made (error " + std::to_string(GetLastError()) + ")";
        return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = output;
    startup.hStdInput = nullptr;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    // A start refused on a busy machine is tried again a few times before the test gives up.
    bool started = false;
    DWORD start_error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        started = CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        if (!started) {
            start_error = GetLastError();
            Sleep(200);
        }
    }
    CloseHandle(output);
    if (!started) {
        run.output = "the launcher could not be started (error " + std::to_string(start_error) + ")";
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.code = int(code);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.output = read_text(t.at("output.txt"));
    // Under Wine the ended launcher's handle on the file may be let go a moment after its exit.
    std::error_code removing;
    for (int attempt = 0; attempt < 50 && !fs::remove(fs::u8path(t.at("output.txt")), removing) && removing; ++attempt) Sleep(100);
    return run;
}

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

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}
}  // namespace

TEST(LauncherProgram, InstallsAnImageWithRedirectedOutput) {
    TempFolder t("launcher_install");
    DiscSpec spec;
    spec.volume = volume_build({{"courses/.list", "list", false, 0},
                                {"courses/ring.crs", "ring", false, 0},
                                {"data/big.bin", gzip_pack(pattern_bytes(300000, 7)), true, 0},
                                {"data/small.bin", "small", false, 0}});
    write_text(t.at("disc.iso"), build_disc(spec));
    Outcome run = launch(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(tree(t.at("games")), (std::vector<std::string>{"data_US/courses/.list", "data_US/courses/US/ring.crs",
                                                             "data_US/data/big.bin", "data_US/data/small.bin",
                                                             "data_US/kz8pc_install.txt"}));
    EXPECT_EQ(read_text(t.at("games/data_US/data/big.bin")), pattern_bytes(300000, 7));
    const std::string marker = read_text(t.at("games/data_US/kz8pc_install.txt"));
    EXPECT_NE(marker.find("files 4\r\n"), std::string::npos) << marker;
    // UTF-8 with CR LF line ends, one progress line per tenth, the elapsed time at the end.
    EXPECT_EQ(run.output.rfind("Installing the game files from " + t.at("disc.iso") + "\r\n  into " + t.at("games") + "\r\n", 0),
              0u)
        << run.output;
    EXPECT_EQ(count_of(run.output, "\n"), count_of(run.output, "\r\n"));
    EXPECT_EQ(count_of(run.output, "  0%  0 bytes of "), 1u) << run.output;
    EXPECT_EQ(count_of(run.output, "  100%  "), 1u) << run.output;
    EXPECT_LE(count_of(run.output, "%  "), 11u);
    EXPECT_NE(run.output.find("Installed 4 game files ("), std::string::npos) << run.output;
    // One sentence a line, the time on a line of its own.
    EXPECT_NE(run.output.find("data_US.\r\nIts courses are in courses\\US (the unified structure).\r\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(".\r\n\r\nTime taken: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(run.output.size() - 4), " s\r\n") << run.output;

    // Installing again replaces the data folder through ".part" and ".old": neither is left.
    run = launch(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_FALSE(exists(t.at("games/data_US.part")));
    EXPECT_FALSE(exists(t.at("games/data_US.old")));
}

TEST(LauncherProgram, ExitCodesOfFailures) {
    TempFolder t("launcher_fail");
    DiscSpec no_engine;
    no_engine.engine_path.clear();
    DiscSpec bad_member;
    bad_member.volume = volume_build({{"data/b.bin", "not a gzip member", true, 40}});
    const std::string good = build_disc(DiscSpec());
    DiscSpec hostile;
    hostile.volume = volume_build({{"data/fine.bin", "fine", false, 0}, {"data/NUL.txt", "hostile", false, 0}});
    struct Case {
        const char* what;
        std::string image;
        int code;
        const char* says;
    } cases[] = {
        {"no engine file", build_disc(no_engine), 2,
         "This disc image is not a Veloran 3 Q-Line disc (nor a disc of another game of its engine): the game's main "
         "program, CORE.KZ8, is not on it."},
        {"incomplete image", good.substr(0, good.size() - 4096), 1, "\r\n"},
        {"bad gzip member", build_disc(bad_member), 1, "could not be unpacked"},
        {"hostile names", build_disc(hostile), 1, "cannot be a file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_text(t.at("disc.iso"), c.image);
        Outcome run = launch(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")});
        EXPECT_EQ(run.code, c.code) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_TRUE(tree(t.at("games")).empty());
        fs::remove(fs::u8path(t.at("disc.iso")));
        EXPECT_EQ(tree(t.path()), std::vector<std::string>{});
    }
}

TEST(LauncherProgram, CommandLines) {
    TempFolder t("launcher_args");
    struct Case {
        std::vector<std::wstring> arguments;
        int code;
        std::string first_line;
    } cases[] = {
        {{L"--help"}, 0, "Veloran 3 Q-Line launcher"},
        {{L"/?", L"--bogus"}, 0, "Veloran 3 Q-Line launcher"},
        {{L"--HELP"}, 4, "Unknown or incomplete argument: --HELP"},
        {{L"--bogus", L"--help"}, 4, "Unknown or incomplete argument: --bogus"},
        {{L"--to", L"x"}, 4, "--to needs --install <image.iso> or --unpack <kz8.vol>."},
        {{L"--install", L"a.iso", L"--unpack", L"b.vol"}, 4, "--install and --unpack cannot be used together."},
        {{L"--shared"}, 4, "Unknown or incomplete argument: --shared"},
        {{L"--engine", L"--install"}, 4, "Unknown or incomplete argument: --install"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first_line);
        Outcome run = launch(t, c.arguments);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.output.substr(0, run.output.find("\r\n")), c.first_line);
        if (c.code == 4) {
            EXPECT_NE(run.output.find("\r\n\r\nVeloran 3 Q-Line launcher\r\n"), std::string::npos);
        }
        EXPECT_NE(run.output.find("Exit codes: 0 installed, 1 failed, 2 not a Veloran 3 engine disc, 3 cancelled, 4 bad "
                                  "command line.\r\n"),
                  std::string::npos);
    }
}

TEST(LauncherProgram, UnpacksALooseVolume) {
    TempFolder t("launcher_unpack");
    fs::create_directories(fs::u8path(t.at("disc")));
    write_text(t.at("disc/KZ8.VOL"), sample_volume());
    write_text(t.at("disc/SYSTEM.CNF"), "BOOT2 = cdrom0:\\SCES_406.33;1\r\n");
    write_text(t.at("disc/CORE.KZ8"), engine_naming("database/paramdb_eu.db"));
    Outcome run = launch(t, {L"--unpack", t.wide_at("disc/KZ8.VOL"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(read_text(t.at("games/data_EU/data/packed.bin")), pattern_bytes(5000, 4));
    const std::string marker = read_text(t.at("games/data_EU/kz8pc_install.txt"));
    EXPECT_NE(marker.find("language BR\r\n"), std::string::npos) << marker;
    EXPECT_NE(marker.find("source " + t.at("disc/KZ8.VOL") + "\r\n"), std::string::npos) << marker;
}

// A data folder whose files are read-only or hidden, itself read-only and hidden, is replaced
// whole: nothing of it is left behind as ".old".
TEST(LauncherProgram, ReplacesReadOnlyAndHiddenFolders) {
    TempFolder t("launcher_attributes");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    fs::create_directories(fs::u8path(t.at("games/data_US/sub")));
    write_text(t.at("games/data_US/locked.bin"), "locked");
    write_text(t.at("games/data_US/sub/hidden.bin"), "hidden");
    write_text(t.at("games/data_US/kz8pc_install.txt"), "old\r\n");
    ASSERT_TRUE(SetFileAttributesW(t.wide_at("games/data_US/locked.bin").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(t.wide_at("games/data_US/sub/hidden.bin").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(t.wide_at("games/data_US/sub").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesW(t.wide_at("games/data_US").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    Outcome run = launch(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 0) << run.output;
    // The files the install did not write are named and kept in the new folder.
    std::string games = t.at("games");
    std::replace(games.begin(), games.end(), '/', '\\');
    EXPECT_NE(run.output.find("These files in " + games + "\\data_US were not written by the installation; "
                              "they are kept:\r\n  locked.bin\r\n  sub\\hidden.bin\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(read_text(t.at("games/data_US/locked.bin")), "locked");
    EXPECT_EQ(read_text(t.at("games/data_US/sub/hidden.bin")), "hidden");
    EXPECT_FALSE(exists(t.at("games/data_US.old")));
    EXPECT_EQ(read_text(t.at("games/data_US/data/packed.bin")), pattern_bytes(5000, 4));
}

// What a start of the launcher window came to: its exit code (-1 when no window of its process
// appeared) and, when it did not end as a user closing it would, which wait ran out and what the
// process showed then.
struct WindowRun {
    int code = -1;
    std::string trouble;
};

// The visible top-level windows of a process, as "class 'title'" lines (a message box shown
// instead of the launcher window names itself so).
std::string visible_windows_of(DWORD process) {
    struct Listing {
        DWORD process;
        std::string text;
    } listing{process, std::string()};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* l = reinterpret_cast<Listing*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != l->process || !IsWindowVisible(window)) return TRUE;
            wchar_t name[64] = {}, title[256] = {};
            GetClassNameW(window, name, 64);
            GetWindowTextW(window, title, 256);
            l->text += "\n  " + wide_to_utf8(name) + " '" + wide_to_utf8(title) + "'";
            return TRUE;
        },
        LPARAM(&listing));
    return listing.text.empty() ? std::string(" none") : listing.text;
}

// Under Wine the desktop window belongs to a process that the first program needing it starts,
// waiting only 10 s for it: on a loaded machine that start can take longer, and a launcher that
// found no desktop creates no window. This process brings the desktop up before it starts the
// launcher, so that the launcher's window never waits on that start.
bool desktop_ready() {
    const ULONGLONG until = GetTickCount64() + 60000;
    while (!GetDesktopWindow()) {
        if (GetTickCount64() >= until) return false;
        Sleep(100);
    }
    return true;
}

// Starts the launcher (without arguments unless given) as Explorer would, with no console or
// output, waits for its window of the class, lets the test look at it and closes it as a user would.
WindowRun launch_window_and_close(const TempFolder& t, const std::vector<std::wstring>& arguments = {},
                                  const wchar_t* window_class = L"KZ8LauncherWindow",
                                  const std::function<void(HWND)>& look = nullptr) {
    WindowRun run;
    if (!desktop_ready()) {
        run.trouble = "no desktop window within 60 s";
        return run;
    }
    const std::wstring exe = t.wide_at("kz8launcher.exe");
    std::wstring command = argument_quoted(exe);
    for (const std::wstring& a : arguments) command += L" " + argument_quoted(a);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // No standard handles and no console, as Explorer starts it.
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(0);
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                        &process)) {
        run.trouble = "the launcher did not start";
        return run;
    }
    const ULONGLONG started = GetTickCount64();
    // The engine selector and then the launcher's window, both within this: on a machine loaded
    // many times over a start under Wine took more than a minute.
    const ULONGLONG until = started + 180000;
    bool ended = false;
    const auto find = [&](const wchar_t* wanted) {
        struct Search {
            DWORD process;
            const wchar_t* window_class;
            HWND found;
        } search{process.dwProcessId, wanted, nullptr};
        while (!search.found && GetTickCount64() < until) {
            if (WaitForSingleObject(process.hProcess, 50) != WAIT_TIMEOUT) {
                ended = true;
                break;
            }
            EnumWindows(
                [](HWND window, LPARAM context) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(context);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    wchar_t name[64] = {};
                    GetClassNameW(window, name, 64);
                    if (owner != s->process || std::wstring(name) != s->window_class || !IsWindowVisible(window)) {
                        return TRUE;
                    }
                    s->found = window;
                    return FALSE;
                },
                LPARAM(&search));
        }
        return search.found;
    };
    HWND found = nullptr;
    // Without --engine the engine selector comes first: Start opens this engine's window.
    const bool selector_first = std::wstring(window_class) == L"KZ8LauncherWindow" &&
                                std::find(arguments.begin(), arguments.end(), L"--engine") == arguments.end();
    if (selector_first) {
        if (HWND selector = find(L"KZ8EngineSelector")) PostMessageW(selector, WM_COMMAND, 101, 0);
    }
    if (!ended) found = find(window_class);
    const std::string seconds = std::to_string((GetTickCount64() - started) / 1000) + " s";
    if (found) {
        if (look) look(found);
        PostMessageW(found, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
            DWORD exit_code = 0;
            GetExitCodeProcess(process.hProcess, &exit_code);
            run.code = int(exit_code);
        } else {
            run.trouble = "the launcher did not end within 60 s of being closed (window shown after " + seconds +
                          "); its windows:" + visible_windows_of(process.dwProcessId);
        }
    } else if (ended) {
        DWORD exit_code = 0;
        GetExitCodeProcess(process.hProcess, &exit_code);
        run.trouble = "the launcher ended after " + seconds + " with exit code " + std::to_string(exit_code) +
                      " without showing its window";
    } else {
        run.trouble = "no launcher window within " + seconds + "; its windows:" + visible_windows_of(process.dwProcessId);
    }
    if (!run.trouble.empty()) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

// Without arguments the first start moves this engine's settings from the kz8pc.ini beside the
// launcher into kz8pc_engine.ini, once, and then the window opens (and closes with exit code 0).
TEST(LauncherProgram, FirstStartMovesTheEngineSettings) {
    TempFolder t("launcher_first_start");
    ASSERT_TRUE(CopyFileW(launcher_path().c_str(), t.wide_at("kz8launcher.exe").c_str(), FALSE));
    write_text(t.at("kz8pc.ini"), "[Interface]\r\nLanguage=en\r\n[Mods]\r\nCount=1\r\nMod1=a\r\n[Discs]\r\nCount=0\r\n"
                                  "[Game]\r\nVersion=US\r\nDisc=\r\nFov=110\r\n");
    WindowRun run = launch_window_and_close(t);
    EXPECT_EQ(run.code, 0) << run.trouble;
    const std::string engine = read_text(t.at("kz8pc_engine.ini"));
    const std::string shared = read_text(t.at("kz8pc.ini"));
    EXPECT_NE(engine.find("Mod1=a"), std::string::npos) << engine;
    EXPECT_NE(engine.find("[Discs]"), std::string::npos) << engine;
    EXPECT_NE(engine.find("Version=US"), std::string::npos) << engine;
    EXPECT_EQ(engine.find("Disc="), std::string::npos) << engine;  // an empty value is not moved
    EXPECT_EQ(engine.find("Format"), std::string::npos) << engine;  // the moved settings made the file
    EXPECT_EQ(shared.find("Mod1"), std::string::npos) << shared;
    EXPECT_EQ(shared.find("Version"), std::string::npos) << shared;
    EXPECT_EQ(shared.find("Disc="), std::string::npos) << shared;
    EXPECT_NE(shared.find("Fov=110"), std::string::npos) << shared;

    // Once kz8pc_engine.ini exists nothing moves again.
    write_text(t.at("kz8pc.ini"), "[Mods]\r\nCount=2\r\n");
    run = launch_window_and_close(t);
    EXPECT_EQ(run.code, 0) << run.trouble;
    EXPECT_NE(read_text(t.at("kz8pc.ini")).find("Count=2"), std::string::npos);

    // Neither file: only the format mark is written.
    fs::remove(fs::u8path(t.at("kz8pc.ini")));
    fs::remove(fs::u8path(t.at("kz8pc_engine.ini")));
    run = launch_window_and_close(t);
    EXPECT_EQ(run.code, 0) << run.trouble;
    const std::string mark = read_text(t.at("kz8pc_engine.ini"));
    EXPECT_NE(mark.find("[Engine]"), std::string::npos) << mark;
    EXPECT_NE(mark.find("Format=1"), std::string::npos) << mark;
}

// The engine selector lists this engine and the added ones, selects the one started last, and
// starts the chosen engine's launcher with this launcher's settings as its shared ones.
TEST(LauncherProgram, TheEngineSelectorStartsTheChosenEngine) {
    TempFolder t("launcher_engines");
    ASSERT_TRUE(CopyFileW(launcher_path().c_str(), t.wide_at("kz8launcher.exe").c_str(), FALSE));
    fs::create_directories(fs::u8path(t.at("other")));
    ASSERT_TRUE(CopyFileW(launcher_path().c_str(), t.wide_at("other/kz8launcher.exe").c_str(), FALSE));
    write_text(t.at("other/kz8pc.exe"), "MZ");
    write_text(t.at("other/engine.txt"), "\xEF\xBB\xBFOther build  \r\nsecond line\r\n");
    std::string own = t.path(), other = t.at("other");
    std::replace(own.begin(), own.end(), '/', '\\');
    std::replace(other.begin(), other.end(), '/', '\\');
    write_text(t.at("kz8pc.ini"), "[Engines]\r\nCount=3\r\nEngine1=" + own + "\\missing\r\nEngine2=\r\nEngine3=" + other +
                                      "\\\r\nLast=" + other + "\r\n");
    std::vector<std::wstring> names;
    LRESULT selected = -1;
    bool start_enabled = false, start_on_missing = true, remove_on_own = true;
    WindowRun run = launch_window_and_close(t, {}, L"KZ8EngineSelector", [&](HWND selector) {
        HWND list = GetDlgItem(selector, 100);
        const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            wchar_t name[256] = {};
            SendMessageW(list, LB_GETTEXT, WPARAM(i), LPARAM(name));
            names.emplace_back(name);
        }
        selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
        start_enabled = IsWindowEnabled(GetDlgItem(selector, 101)) != 0;
        SendMessageW(list, LB_SETCURSEL, 1, 0);
        SendMessageW(selector, WM_COMMAND, MAKEWPARAM(100, LBN_SELCHANGE), LPARAM(list));
        start_on_missing = IsWindowEnabled(GetDlgItem(selector, 101)) != 0;
        SendMessageW(list, LB_SETCURSEL, 0, 0);
        SendMessageW(selector, WM_COMMAND, MAKEWPARAM(100, LBN_SELCHANGE), LPARAM(list));
        remove_on_own = IsWindowEnabled(GetDlgItem(selector, 103)) != 0;
        SendMessageW(list, LB_SETCURSEL, 2, 0);
        SendMessageW(selector, WM_COMMAND, MAKEWPARAM(100, LBN_SELCHANGE), LPARAM(list));
        SendMessageW(selector, WM_COMMAND, 101, 0);
    });
    EXPECT_EQ(run.code, 0) << run.trouble;
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Veloran 3 Q-Line", L"missing", L"Other build"}));
    EXPECT_EQ(selected, 2);
    EXPECT_TRUE(start_enabled);
    EXPECT_FALSE(start_on_missing);
    EXPECT_FALSE(remove_on_own);
    EXPECT_NE(read_text(t.at("kz8pc.ini")).find("Last=" + other + "\r\n"), std::string::npos) << read_text(t.at("kz8pc.ini"));

    // The other engine's launcher opens its window straight away (--engine): it is closed here.
    // Other tests' launchers may show the same window class at the same time: the one wanted is
    // the window of the program in the other engine's folder.
    struct Search {
        std::wstring program;
        HWND window = nullptr;
    } search{std::wstring(other.begin(), other.end()) + L"\\kz8launcher.exe"};
    auto lower = [](std::wstring text) {
        for (wchar_t& c : text) c = wchar_t(towlower(c));
        return text;
    };
    search.program = lower(search.program);
    // Up to three minutes, as for the selector's own window.
    for (int tries = 0; tries < 1800 && !search.window; ++tries) {
        EnumWindows(
            [](HWND candidate, LPARAM data) -> BOOL {
                auto* s = reinterpret_cast<Search*>(data);
                wchar_t name[64] = {};
                GetClassNameW(candidate, name, 64);
                if (std::wstring(name) != L"KZ8LauncherWindow") return TRUE;
                DWORD id = 0;
                GetWindowThreadProcessId(candidate, &id);
                HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
                if (!p) return TRUE;
                wchar_t path[MAX_PATH] = {};
                DWORD size = MAX_PATH;
                const bool named = QueryFullProcessImageNameW(p, 0, path, &size) != 0;
                CloseHandle(p);
                std::wstring image(path);
                for (wchar_t& c : image) c = wchar_t(towlower(c));
                if (!named || image != s->program) return TRUE;
                s->window = candidate;
                return FALSE;
            },
            LPARAM(&search));
        if (!search.window) Sleep(100);
    }
    HWND window = search.window;
    ASSERT_TRUE(window) << "the other engine's launcher showed no window";
    DWORD started = 0;
    GetWindowThreadProcessId(window, &started);
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, started);
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (process) {
        if (WaitForSingleObject(process, 60000) != WAIT_OBJECT_0) TerminateProcess(process, 99);
        CloseHandle(process);
    }
}

std::wstring text_of(HWND window) {
    wchar_t text[4096] = {};
    SendMessageW(window, WM_GETTEXT, 4096, LPARAM(text));
    return text;
}

// Started from Explorer (no console, no output), --help shows the usage in a window of its own
// whose text keeps its lines; the end of an install shows its report as lines in a box.
TEST(LauncherProgram, HelpAndReportWithoutAConsoleKeepTheirLines) {
    TempFolder t("launcher_boxes");
    ASSERT_TRUE(CopyFileW(launcher_path().c_str(), t.wide_at("kz8launcher.exe").c_str(), FALSE));
    std::wstring help;
    WindowRun run = launch_window_and_close(t, {L"--help"}, L"KZ8LauncherText", [&](HWND window) {
        HWND edit = FindWindowExW(window, nullptr, L"EDIT", nullptr);
        if (edit) help = text_of(edit);
    });
    EXPECT_EQ(run.code, 0) << run.trouble;
    std::wstring usage;
    for (wchar_t c : launcher::usage_text()) usage += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
    EXPECT_EQ(help, usage);

    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    std::wstring report;
    run = launch_window_and_close(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")}, L"#32770",
                                  [&](HWND box) { report = text_of(GetDlgItem(box, 0xFFFF)); });
    EXPECT_EQ(run.code, 0) << run.trouble;
    const std::wstring start = L"Installed ";
    EXPECT_EQ(report.rfind(start, 0), 0u) << wide_to_utf8(report);
    EXPECT_NE(report.find(L"\\data_US.\n"), std::wstring::npos) << wide_to_utf8(report);
    EXPECT_NE(report.find(L"\n\nTime taken: "), std::wstring::npos) << wide_to_utf8(report);
}

// A full target, told through the installer's write seam to the console install in this
// process: the folder the user gave is named with the cause and what to do, exit code 1, and
// the old data folder stays as it was. (Before the Ctrl+C test: the flag that one sets stays
// set for the rest of the process, and this install must get past its polls.)
TEST(LauncherProgram, AFullTargetIsNamedWithTheUsersFolder) {
    TempFolder t("launcher_full");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    fs::create_directories(fs::u8path(t.at("games/data_US")));
    write_text(t.at("games/data_US/old.bin"), "old");
    write_text(t.at("games/data_US/kz8pc_install.txt"), "old install\r\n");
    install::set_write_fault([](const std::wstring& path) {
        return path.size() > 10 && path.substr(path.size() - 10) == L"packed.bin" ? error_disk_full : 0u;
    });
    HANDLE output = CreateFileW(t.wide_at("output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    const int code = launcher::run_console_install(t.wide_at("disc.iso"), false, t.wide_at("games"));
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    CloseHandle(output);
    install::set_write_fault(nullptr);
    EXPECT_EQ(code, 1);
    const std::string said = read_text(t.at("output.txt"));
    EXPECT_NE(said.find("The game files cannot be installed into " + t.at("games") + ": the disk is full.\r\n\r\nThe game "
                        "files need "),
              std::string::npos)
        << said;
    EXPECT_NE(said.find(": free that much space on the disk, or choose a folder on another disk, and install again.\r\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find(".part"), std::string::npos) << said;
    fs::remove(fs::u8path(t.at("output.txt")));
    EXPECT_EQ(tree(t.at("games")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
}

// Ctrl+C reaches the install through the console's control handler, which Windows calls on a
// thread of its own: here it is called that way in the middle of the unpacking. The install
// stops at its next file, the old data folder stays, and the launcher's exit code is 3.
TEST(LauncherProgram, CtrlCCancelsTheInstall) {
    struct Event {
        DWORD event;
        BOOL handled;
    } passed_on[] = {{CTRL_CLOSE_EVENT, FALSE}, {CTRL_LOGOFF_EVENT, FALSE}, {CTRL_SHUTDOWN_EVENT, FALSE}};
    for (const Event& e : passed_on) EXPECT_EQ(launcher::console_control(e.event), e.handled) << e.event;
    ASSERT_FALSE(launcher::console_cancel_requested());

    class KeyDuringUnpacking : public install::Listener {
    public:
        void status(const std::wstring&) override {}
        void progress(uint64_t done, uint64_t) override {
            if (done == 0 || pressed) return;
            pressed = true;
            std::thread control([this] { handled = launcher::console_control(CTRL_C_EVENT); });
            control.join();
        }
        bool cancel_requested() override { return launcher::console_cancel_requested(); }
        bool pressed = false;
        BOOL handled = FALSE;
    } listener;

    TempFolder t("launcher_ctrl_c");
    fs::create_directories(fs::u8path(t.at("games/data_US")));
    write_text(t.at("games/data_US/old.bin"), "old");
    write_text(t.at("games/data_US/kz8pc_install.txt"), "old install\r\n");
    DiscSpec spec;
    spec.volume = volume_build({{"data/a.bin", "first", false, 0},
                                {"data/b.bin", gzip_pack(pattern_bytes(5000, 3)), true, 0},
                                {"data/c.bin", "third", false, 0}});
    write_text(t.at("disc.iso"), build_disc(spec));
    std::wstring message;
    const int result = install::install_from_image(t.wide_at("disc.iso"), t.wide_at("games"), listener, message);
    EXPECT_TRUE(listener.pressed);
    EXPECT_EQ(listener.handled, TRUE);  // handled: the process is not ended by the key
    EXPECT_EQ(launcher::exit_code_of_install(result), 3);
    EXPECT_EQ(message, L"The installation was cancelled.");
    EXPECT_EQ(tree(t.at("games")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
    // The flag stays set, and Ctrl+Break is handled alike.
    EXPECT_EQ(launcher::console_control(CTRL_BREAK_EVENT), TRUE);
    EXPECT_TRUE(launcher::console_cancel_requested());
}

// The target folder and what earlier runs left in it, hidden or read-only: the install goes
// through, replaces or removes them, and leaves exactly the new data folder.
TEST(LauncherProgram, HiddenAndReadOnlyTargetFolders) {
    const DWORD hidden_read_only = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    struct Case {
        const char* what;
        std::vector<std::string> folders;  // made under the target, each with a read-only file
        std::vector<std::string> marked;   // given the hidden and read-only attributes
    } cases[] = {
        {"the target itself", {}, {""}},
        {"a staging folder left by a failed run", {"data_US.part"}, {"", "data_US.part"}},
        {"an old folder beside the data folder", {"data_US", "data_US.old"}, {"data_US", "data_US.old"}},
        {"an old folder alone (a run killed while swapping)", {"data_US.old"}, {"data_US.old"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder t("launcher_hidden");
        write_text(t.at("disc.iso"), build_disc(DiscSpec()));
        fs::create_directories(fs::u8path(t.at("games")));
        for (const std::string& folder : c.folders) {
            fs::create_directories(fs::u8path(t.at("games/" + folder)));
            write_text(t.at("games/" + folder + "/kz8pc_install.txt"), "old\r\n");
            write_text(t.at("games/" + folder + "/locked.bin"), "locked");
            ASSERT_TRUE(SetFileAttributesW(t.wide_at("games/" + folder + "/locked.bin").c_str(), hidden_read_only));
        }
        for (const std::string& folder : c.marked) {
            ASSERT_TRUE(SetFileAttributesW(t.wide_at(folder.empty() ? "games" : "games/" + folder).c_str(), hidden_read_only));
        }
        Outcome run = launch(t, {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")});
        EXPECT_EQ(run.code, 0) << run.output;
        std::vector<std::string> left = {"data_US/bgm/B.ads",      "data_US/bgm/a.ads",       "data_US/bgm/ads.inf",
                                         "data_US/bgm/sub/c.ads",  "data_US/data/empty.bin",  "data_US/data/packed.bin",
                                         "data_US/demo/L0A0001_X", "data_US/kz8pc_install.txt"};
        // A file of the replaced data folder (or of the one a killed run left aside, put back
        // first) that the install did not write is kept.
        if (std::count(c.folders.begin(), c.folders.end(), "data_US") || c.folders == std::vector<std::string>{"data_US.old"}) {
            left.push_back("data_US/locked.bin");
        }
        EXPECT_EQ(tree(t.at("games")), left);
        SetFileAttributesW(t.wide_at("games").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}

// Too little free space, told through the installer's free-space seam to the console install
// in this process: exit code 1, the message on the redirected output, the old folder kept.
TEST(LauncherProgram, NoSpaceIsAFailedInstall) {
    TempFolder t("launcher_no_space");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    fs::create_directories(fs::u8path(t.at("games/data_US")));
    write_text(t.at("games/data_US/old.bin"), "old");
    write_text(t.at("games/data_US/kz8pc_install.txt"), "old install\r\n");
    install::set_free_space_query([](const std::wstring&, uint64_t& free) {
        free = 1000;
        return true;
    });
    HANDLE output = CreateFileW(t.wide_at("output.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    HANDLE own = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, output);
    const int code = launcher::run_console_install(t.wide_at("disc.iso"), false, t.wide_at("games"));
    SetStdHandle(STD_OUTPUT_HANDLE, own);
    CloseHandle(output);
    install::set_free_space_query(nullptr);
    EXPECT_EQ(code, 1);
    const std::string said = read_text(t.at("output.txt"));
    EXPECT_NE(said.find("There is not enough free disk space in "), std::string::npos) << said;
    EXPECT_NE(said.find(", and 1000 bytes is free.\r\n"), std::string::npos) << said;
    fs::remove(fs::u8path(t.at("output.txt")));
    EXPECT_EQ(tree(t.at("games")), (std::vector<std::string>{"data_US/kz8pc_install.txt", "data_US/old.bin"}));
}

namespace {
// A program started with its standard output and error going to a file of the folder, left
// running until finish() is asked for its outcome.
class Started {
public:
    Started(const TempFolder& t, const std::wstring& exe, const std::vector<std::wstring>& arguments, const std::string& output)
        : output_(t.at(output)) {
        std::wstring command = argument_quoted(exe);
        for (const std::wstring& a : arguments) command += L" " + argument_quoted(a);
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE out = CreateFileW(utf8_to_wide(output_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = out;
        startup.hStdError = out;
        std::vector<wchar_t> line(command.begin(), command.end());
        line.push_back(0);
        for (int attempt = 0; attempt < 5 && !process_.hProcess; ++attempt) {
            if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_)) {
                process_ = PROCESS_INFORMATION{};
                Sleep(200);
            }
        }
        if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    }
    ~Started() {
        if (!process_.hProcess) return;
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, 10000);
        }
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    bool started() const { return process_.hProcess != nullptr; }
    bool running() const { return started() && WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
    std::string output() const { return read_text(output_); }
    // Ends it at once, wherever it is.
    void kill() {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 30000);
    }
    Outcome finish(DWORD wait_ms = 120000) {
        Outcome run;
        if (started() && WaitForSingleObject(process_.hProcess, wait_ms) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            run.code = int(code);
        }
        run.output = output();
        return run;
    }

private:
    std::string output_;
    PROCESS_INFORMATION process_{};
};

// Waits (up to two minutes, a bound only a broken build reaches) until the test holds.
bool wait_until(const std::function<bool()>& test) {
    for (ULONGLONG until = GetTickCount64() + 120000; GetTickCount64() < until; Sleep(20)) {
        if (test()) return true;
    }
    return test();
}

std::string backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// An ads.inf holding the tracks of a list text (the game's table writer makes it).
std::string inf_of_list(const std::string& list_text) {
    spu2::BgmTrackList list;
    spu2::bgm_list_parse(list_text, &list, nullptr);
    const std::vector<uint8_t> table = spu2::bgm_list_resolve(list, nullptr, nullptr);
    return std::string(table.begin(), table.end());
}
}  // namespace

// Two installs into one folder at once. The first is held where it swaps the folders (the old
// data folder kept open by this test, as an Explorer window would): the second, started then, is
// refused with a message that says another install is running, exit code 1, and touches nothing;
// the first, let go, ends with every file in place.
TEST(LauncherProgram, TwoInstallsIntoOneFolderAtOnce) {
    TempFolder t("launcher_twice");
    write_text(t.at("disc.iso"), build_disc(DiscSpec()));
    fs::create_directories(fs::u8path(t.at("games/data_US")));
    write_text(t.at("games/data_US/kz8pc_install.txt"), "old install\r\n");
    HANDLE held = CreateFileW(t.wide_at("games/data_US").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::vector<std::wstring> arguments = {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")};
    Started first(t, launcher_path(), arguments, "first.txt");
    ASSERT_TRUE(first.started());
    const bool waiting = wait_until([&] { return first.output().find("waiting for another program") != std::string::npos; });
    EXPECT_TRUE(waiting) << first.output();

    Outcome second = launch(t, arguments);
    EXPECT_EQ(second.code, 1) << second.output;
    EXPECT_NE(second.output.find("Another installation into " + backslashed(t.at("games")) + "\\data_US is running, in "
                                 "this launcher or in another one. This one is stopped and has changed nothing: let the "
                                 "other one finish.\r\n"),
              std::string::npos)
        << second.output;
    EXPECT_TRUE(exists(t.at("games/data_US.part/kz8pc_install.txt")));  // the first one's, untouched
    EXPECT_TRUE(first.running());

    CloseHandle(held);
    Outcome done = first.finish();
    EXPECT_EQ(done.code, 0) << done.output;
    EXPECT_NE(done.output.find("Installed 7 game files ("), std::string::npos) << done.output;
    EXPECT_EQ(tree(t.at("games")),
              (std::vector<std::string>{"data_US/bgm/B.ads", "data_US/bgm/a.ads", "data_US/bgm/ads.inf", "data_US/bgm/sub/c.ads",
                                        "data_US/data/empty.bin", "data_US/data/packed.bin", "data_US/demo/L0A0001_X",
                                        "data_US/kz8pc_install.txt"}));
}

// A reinstall keeps the song list the user edited and says so.
TEST(LauncherProgram, AReinstallKeepsAnEditedSongList) {
    TempFolder t("launcher_song_list");
    DiscSpec spec;
    spec.volume = volume_build({{"bgm/ads.inf", inf_of_list("[group 2]\ntrack a.ads\ntitle Alpha\ntrack b.ads\ntitle Beta\n"), false, 0},
                                {"data/x.bin", "x", false, 0}});
    write_text(t.at("disc.iso"), build_disc(spec));
    const std::vector<std::wstring> arguments = {L"--install", t.wide_at("disc.iso"), L"--to", t.wide_at("games")};
    Outcome run = launch(t, arguments);
    ASSERT_EQ(run.code, 0) << run.output;
    ASSERT_TRUE(exists(t.at("games/data_US/bgm/ads.txt")));
    // As the Songs window leaves it: a title, a tempo, a song kept out.
    const std::string edited = "[group 2]\ntrack a.ads\n  title   My title\n  bpm     131.5\n# track b.ads\n";
    write_text(t.at("games/data_US/bgm/ads.txt"), edited);
    run = launch(t, arguments);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_EQ(read_text(t.at("games/data_US/bgm/ads.txt")), edited);
    EXPECT_NE(run.output.find("\r\n\r\nYour song list bgm\\ads.txt is kept as you edited it.\r\n"), std::string::npos)
        << run.output;
}

// A folder given as the disc image and another game's disc: said in a player's words, with the
// file that was expected; the exit codes stay 1 and 2.
TEST(LauncherProgram, WhatIsNotADiscOfTheGameIsSaidPlainly) {
    TempFolder t("launcher_not_disc");
    fs::create_directories(fs::u8path(t.at("copy")));
    write_text(t.at("copy/KZ8.VOL"), sample_volume());
    Outcome run = launch(t, {L"--install", t.wide_at("copy"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 1) << run.output;
    EXPECT_NE(run.output.find(t.at("copy") + " is a folder, not a disc image: give the image file made from the Veloran 3 "
                                             "Q-Line disc (an .iso file). This folder holds a copy of the disc's files: "
                                             "--unpack with its KZ8.VOL installs them.\r\n"),
              std::string::npos)
        << run.output;
    DiscSpec other;
    other.engine_path.clear();
    write_text(t.at("other.iso"), build_disc(other));
    run = launch(t, {L"--install", t.wide_at("other.iso"), L"--to", t.wide_at("games")});
    EXPECT_EQ(run.code, 2) << run.output;
    EXPECT_NE(run.output.find("This disc image is not a Veloran 3 Q-Line disc (nor a disc of another game of its engine): the "
                              "game's main program, CORE.KZ8, is not on it. Choose an image made from the game's disc.\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(exists(t.at("games")));
}

// Each writer of a list or file the launcher keeps, ended at moments spread over its work: what
// it leaves is always one of the two forms it writes, whole, and every other line of the file
// is as it was.
TEST(LauncherProgram, EveryListAndFileSurvivesAKillAtAnyPoint) {
    wchar_t own[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring writer_exe(own, n);
    writer_exe = writer_exe.substr(0, writer_exe.find_last_of(L"\\/") + 1) + L"kz8_list_writer.exe";
    const std::string others = "[Game]\r\nVersion=US\r\n\r\n";
    const auto same_folders = [](const std::vector<mods::FolderEntry>& got, int form) {
        const std::vector<mods::FolderEntry> want = kill_forms::folders(form);
        if (got.size() != want.size()) return false;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i].path != want[i].path || got[i].on != want[i].on) return false;
        }
        return true;
    };
    struct Writer {
        const wchar_t* name;
        std::string target;      // in the test's folder
        std::string start_text;  // the file before the writer starts
        std::function<int(const std::wstring& target)> form_left;  // 0 or 1, -1 for anything else
    };
    const auto form_of_bytes = [](const std::string& bytes) {
        return bytes == kill_forms::bytes(0) ? 0 : bytes == kill_forms::bytes(1) ? 1 : -1;
    };
    const std::vector<Writer> writers = {
        {L"mods", "kz8pc_engine.ini", others + "[Mods]\r\nCount=0\r\n",
         [&](const std::wstring& ini) {
             const auto got = mods::load_list(ini, L"Mods", L"Mod");
             return same_folders(got, 0) ? 0 : same_folders(got, 1) ? 1 : -1;
         }},
        {L"textures", "kz8pc.ini", others + "[Textures]\r\nDump=on\r\nCount=0\r\n",
         [&](const std::wstring& ini) {
             if (mods::ini_value(ini, L"Textures", L"Dump", L"", 16) != L"on") return -1;
             const auto got = mods::load_list(ini, L"Textures", L"Pack");
             return same_folders(got, 0) ? 0 : same_folders(got, 1) ? 1 : -1;
         }},
        {L"discs", "kz8pc_engine.ini", others,
         [](const std::wstring& ini) {
             const auto got = install::load_disc_list(ini);
             for (int form : {0, 1}) {
                 const auto want = kill_forms::discs(form);
                 bool same = got.size() == want.size();
                 for (size_t i = 0; same && i < got.size(); ++i) {
                     same = got[i].image_path == want[i].image_path && got[i].display_name == want[i].display_name &&
                            got[i].data_folder == want[i].data_folder;
                 }
                 if (same) return form;
             }
             return -1;
         }},
        {L"engines", "kz8pc.ini", others + "[Engines]\r\nLast=E:\\Engines\\build0_1\r\n",
         [](const std::wstring& ini) {
             const auto got = engines::load_list(ini);
             if (mods::ini_value(ini, L"Engines", L"Last", L"", 64) != L"E:\\Engines\\build0_1") return -1;
             return got == kill_forms::engines(0) ? 0 : got == kill_forms::engines(1) ? 1 : -1;
         }},
        {L"songs", "data", "", [&](const std::wstring& folder) { return form_of_bytes(read_text(wide_to_utf8(folder) + "/bgm/ads.txt")); }},
        {L"marker", "kz8pc_install.txt", "", [&](const std::wstring& file) { return form_of_bytes(read_text(wide_to_utf8(file))); }},
        {L"wav", "song.wav", "", [&](const std::wstring& file) { return form_of_bytes(read_text(wide_to_utf8(file))); }},
    };
    // Spread over the writers' work; the same moments in every run.
    const DWORD delays[] = {0, 3, 7, 12, 19, 31};
    for (const Writer& w : writers) {
        SCOPED_TRACE(wide_to_utf8(w.name));
        TempFolder t("launcher_kill");
        const std::wstring target = t.wide_at(w.target);
        for (DWORD delay : delays) {
            SCOPED_TRACE("killed " + std::to_string(delay) + " ms after its first writes");
            if (!w.start_text.empty()) write_text(t.at(w.target), w.start_text);
            fs::remove(fs::u8path(t.at(w.target + ".going")));
            Started writer(t, writer_exe, {w.name, target}, "writer.txt");
            ASSERT_TRUE(writer.started());
            ASSERT_TRUE(wait_until([&] { return exists(t.at(w.target + ".going")) || !writer.running(); }));
            ASSERT_TRUE(writer.running()) << "the writer failed: " << writer.output();
            Sleep(delay);
            writer.kill();
            const int form = w.form_left(target);
            EXPECT_GE(form, 0) << read_text(w.target == "data" ? t.at("data/bgm/ads.txt") : t.at(w.target)).substr(0, 2000);
            if (w.start_text.size() > 0) {
                const std::string now = read_text(t.at(w.target));
                EXPECT_EQ(now.substr(0, others.size()), others) << now;
            }
        }
    }
}
