// kz8pc.exe started while another copy of the game runs: refused with a message before it
// touches the first one's log, settings or saves, and the first one's window brought to the
// front. A restarted run waits for the run before it instead. The first copy is a stand-in
// program (first_game_helper.cpp) that claims the run as the game does.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "base/text/util.h"
#include "devices/window/running_game.h"

namespace fs = std::filesystem;

namespace {

fs::path own_folder() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return fs::path(path).parent_path();
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Every file of the folder with its bytes.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = read_bytes(entry.path());
    }
    return files;
}

// A program folder of its own with a copy of the game and the first run's files in it.
struct GameFolder {
    fs::path root;
    GameFolder(const char* tag) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        root = fs::path(temp) / (std::string("kz8_second_copy_") + tag + "_" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root);
        fs::create_directories(root / "saves" / "Veloran 3 Q-Line" / "default1");
        fs::copy_file(own_folder() / KZ8_GAME_RELATIVE, root / "kz8pc.exe");
        // The game links the shader compiler; the tests' own stands beside this program.
        std::error_code none;
        fs::copy_file(own_folder() / "d3dcompiler_47.dll", root / "d3dcompiler_47.dll", none);
        write_bytes(root / "kz8pc.log", "Veloran 3 Q-Line (PC)\r\nthe first run's line\r\nand another\r\n");
        write_bytes(root / "kz8pc.prev.log", "the run before the first\r\n");
        write_bytes(root / "kz8pc.ini", "[Display]\r\nMode=windowed\r\n");
        write_bytes(root / "saves" / "Veloran 3 Q-Line" / "default1" / "icon.sys", "a save");
    }
    ~GameFolder() {
        std::error_code ignored;
        for (int attempt = 0; attempt < 50 && (fs::remove_all(root, ignored), fs::exists(root)); ++attempt) Sleep(100);
    }
};

struct Process {
    HANDLE handle = nullptr;
    DWORD id = 0;
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() {
        if (!handle) return;
        if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) TerminateProcess(handle, 99);
        WaitForSingleObject(handle, 10000);
        CloseHandle(handle);
    }
    bool start(const fs::path& exe, const std::wstring& arguments) {
        std::wstring line = L"\"" + exe.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // A start refused on a busy machine is tried again a few times.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               exe.parent_path().c_str(), &startup, &info)) {
                CloseHandle(info.hThread);
                handle = info.hProcess;
                id = info.dwProcessId;
                return true;
            }
            Sleep(200);
        }
        return false;
    }
    // The exit code, or -1 when it has not ended within the time.
    long ended_with(DWORD milliseconds) const {
        DWORD code = 0;
        if (WaitForSingleObject(handle, milliseconds) != WAIT_OBJECT_0 || !GetExitCodeProcess(handle, &code)) return -1;
        return long(code);
    }
};

// The first copy: holds the run until the event is set.
struct FirstCopy {
    HANDLE event;
    Process process;
    FirstCopy() {
        const std::wstring name = L"kz8_first_copy_" + std::to_wstring(GetCurrentProcessId());
        event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (!process.start(own_folder() / "kz8_first_game.exe", L"until " + name)) return;
        // It holds the run once the game's holder block names it, and shows its window
        // minimised after that.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             (running_game_holder() != process.id || !window() || !IsIconic(window())) &&
             std::chrono::steady_clock::now() < until;)
            Sleep(10);
    }
    ~FirstCopy() {
        SetEvent(event);
        CloseHandle(event);
    }
    bool holds() const { return process.handle && running_game_holder() == process.id; }
    HWND window() const {
        struct Search {
            DWORD process;
            HWND found;
        } search{process.id, nullptr};
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[32] = {};
                GetClassNameW(window, name, 32);
                if (owner != s->process || std::wstring(name) != L"KZ8PCWindow") return TRUE;
                s->found = window;
                return FALSE;
            },
            LPARAM(&search));
        return search.found;
    }
};

// The game's message box ("Veloran 3") of that process, once it shows.
HWND box_of(DWORD process) {
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !search.found && std::chrono::steady_clock::now() < until;) {
        EnumWindows(
            [](HWND window, LPARAM context) -> BOOL {
                auto* s = reinterpret_cast<Search*>(context);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wchar_t name[16] = {}, title[16] = {};
                GetClassNameW(window, name, 16);
                GetWindowTextW(window, title, 16);
                if (owner != s->process || std::wstring(name) != L"#32770" || std::wstring(title) != L"Veloran 3")
                    return TRUE;
                s->found = window;
                return FALSE;
            },
            LPARAM(&search));
        if (!search.found) Sleep(20);
    }
    return search.found;
}

std::wstring box_text(HWND box) {
    wchar_t text[2048] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 2048);
    return text;
}

// What the player sees, then OK pressed; the box's text.
std::wstring read_and_close_box(const Process& game) {
    HWND box = box_of(game.id);
    if (!box) return L"(no box)";
    std::wstring text = box_text(box);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

const wchar_t k_not_found[] = L"The game files were not found (the data folder next to kz8pc.exe).";

}  // namespace

TEST(SecondCopy, IsRefusedWithAMessageAndTouchesNothingOfTheFirst) {
    GameFolder folder("refused");
    FirstCopy first;
    ASSERT_TRUE(first.holds()) << "the stand-in first copy did not claim the run";
    ASSERT_TRUE(first.window() && IsIconic(first.window()));
    const auto before = folder_files(folder.root);
    Process second;
    ASSERT_TRUE(second.start(folder.root / "kz8pc.exe", L""));
    EXPECT_EQ(read_and_close_box(second), running_game_refusal_text(true));
    EXPECT_EQ(second.ended_with(60000), 1);
    // The first run's log is whole (not cut, no bytes of zero), the log before it kept, and no
    // settings or save written.
    EXPECT_EQ(folder_files(folder.root), before);
    // The first copy's window came to the front, restored.
    EXPECT_FALSE(IsIconic(first.window()));
    EXPECT_EQ(running_game_holder(), first.process.id);
}

TEST(SecondCopy, ARestartedRunWaitsForTheRunBeforeItThenStarts) {
    GameFolder folder("restart");
    FirstCopy first;
    ASSERT_TRUE(first.holds());
    const std::string first_log = read_bytes(folder.root / "kz8pc.log");
    Process next;
    ASSERT_TRUE(next.start(folder.root / "kz8pc.exe", L"--restart-after " + std::to_wstring(first.process.id)));
    // While the run before it goes on, the new run waits: no box, the first log untouched. The
    // pause only gives a run that did not wait the time to show itself.
    EXPECT_EQ(next.ended_with(1500), -1);
    EXPECT_EQ(read_bytes(folder.root / "kz8pc.log"), first_log);
    SetEvent(first.event);
    ASSERT_NE(first.process.ended_with(60000), -1);
    // Then it starts: its log rotated over the first's, and (this folder holding no game files)
    // the start-up's own message.
    EXPECT_NE(read_and_close_box(next).find(k_not_found), std::wstring::npos);
    EXPECT_EQ(next.ended_with(60000), 1);
    EXPECT_EQ(read_bytes(folder.root / "kz8pc.prev.log"), first_log);
    EXPECT_EQ(read_bytes(folder.root / "kz8pc.log").rfind("Veloran 3 Q-Line (PC)", 0), 0u);
}

TEST(SecondCopy, AFirstCopyThatWasKilledHoldsNothing) {
    GameFolder folder("killed");
    {
        FirstCopy first;
        ASSERT_TRUE(first.holds());
        TerminateProcess(first.process.handle, 9);
        ASSERT_NE(first.process.ended_with(60000), -1);
    }
    Process game;
    ASSERT_TRUE(game.start(folder.root / "kz8pc.exe", L""));
    EXPECT_NE(read_and_close_box(game).find(k_not_found), std::wstring::npos);
    EXPECT_EQ(game.ended_with(60000), 1);
}
