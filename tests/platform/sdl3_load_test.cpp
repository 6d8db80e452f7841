// SDL3.dll beside the game that is not a library SDL's loader can take: the log says it could not
// be loaded and why, in the system's words; "not found" only when there is no such file. This
// program runs from a folder of its own (no stand-in SDL3.dll beside it) and lays each file there.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text/util.h"
#include "devices/pads/gamepad.h"
#include "support/log_capture.h"

namespace {

std::filesystem::path sdl_beside() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path() / "SDL3.dll";
}

// The system's own answer for this file, asked the same way.
std::string system_reason() {
    HMODULE module = LoadLibraryExW(L"SDL3.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    DWORD error = GetLastError();
    if (module) {
        FreeLibrary(module);
        return "(it loaded)";
    }
    return wide_to_utf8(windows_error_text(error));
}

struct Removed {
    ~Removed() {
        std::error_code ignored;
        std::filesystem::remove(sdl_beside(), ignored);
    }
};

}  // namespace

TEST(GamepadLoad, AnSdlFileThatCannotBeLoadedIsNamedWithTheReason) {
    Removed at_end;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero bytes", ""},
        {"text", "this is not a library\r\n"},
        // A program's first header and nothing after it: cut short.
        {"cut short", std::string("MZ") + std::string(58, '\0') + std::string("\x40\0\0\0", 4) + "PE"},
    };
    for (const Case& c : cases) {
        std::ofstream(sdl_beside(), std::ios::binary | std::ios::trunc) << c.bytes;
        const std::string reason = system_reason();
        ASSERT_NE(reason, "(it loaded)") << c.what;
        LogCapture log;
        EXPECT_FALSE(gamepad_start()) << c.what;
        EXPECT_TRUE(log.contains("pad: SDL3.dll could not be loaded (" + reason + "): keyboard only\n"))
            << c.what << ":\n" << log.text();
        EXPECT_FALSE(log.contains("not found")) << c.what;
    }
}

TEST(GamepadLoad, NoSdlFileAtAllIsNotFound) {
    std::error_code ignored;
    std::filesystem::remove(sdl_beside(), ignored);
    LogCapture log;
    EXPECT_FALSE(gamepad_start());
    EXPECT_TRUE(log.contains("pad: SDL3.dll not found next to the game: keyboard only\n")) << log.text();
}
