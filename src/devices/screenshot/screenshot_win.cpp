/*
 * Gives the screenshot writer its Windows clock, thread, folder and PNG output. The path for the
 * existence test and for the write is folder and name joined with nothing between, so the folder
 * has to bring its own trailing separator.
 */
#include <windows.h>

#include <process.h>

#include "base/text/util.h"
#include "devices/screenshot/png_file.h"
#include "devices/screenshot/screenshot_os.h"

namespace {

struct Start {
    void (*body)(void*);
    void* job;
};

// Owns the heap block from here on: it is copied and freed before body runs, so nothing is left to
// release however the job goes.
unsigned __stdcall writer_entry(void* argument) {
    Start start = *static_cast<Start*>(argument);
    delete static_cast<Start*>(argument);
    start.body(start.job);
    return 0;
}

std::wstring wide_path(const std::string& folder, const std::string& name) {
    // The folder is in the system's ANSI code page; the file name is plain ASCII.
    return ansi_to_wide(folder + name);
}

}  // namespace

ScreenshotTime screenshot_os_local_time() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool screenshot_os_start_writer(void (*body)(void* job), void* job) {
    Start* start = new Start{body, job};
    uintptr_t thread = _beginthreadex(nullptr, 0, writer_entry, start, 0, nullptr);
    // A result of 0 means that writer_entry will not run, so the block is freed here; the job
    // itself is left to the caller.
    if (thread == 0) {
        delete start;
        return false;
    }
    // Nobody joins a writer: the handle goes at once, the thread runs on detached.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

void screenshot_os_lower_priority() { SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL); }

// Makes a single level, so the parent has to exist. A folder that is already there fails the call,
// which is ignored.
void screenshot_os_make_folder(const std::string& folder) { CreateDirectoryW(ansi_to_wide(folder).c_str(), nullptr); }

bool screenshot_os_exists(const std::string& folder, const std::string& name) {
    return GetFileAttributesW(wide_path(folder, name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool screenshot_os_write_png(const std::string& folder, const std::string& name, const std::vector<uint8_t>& pixels,
                             int32_t width, int32_t height) {
    return png_write_file(wide_path(folder, name).c_str(), pixels.data(), width, height, 1.0, false);
}
