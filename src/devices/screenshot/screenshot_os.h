// The system's side of a screenshot writer: the local time, the thread, the folder and the PNG
// file. screenshot_win.cpp on Windows; the host's stand-ins write nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/screenshot/screenshot.h"

ScreenshotTime screenshot_os_local_time();
// Starts a detached thread that runs body(job); false when it cannot start.
bool screenshot_os_start_writer(void (*body)(void* job), void* job);
// Lowers the calling writer thread below normal priority.
void screenshot_os_lower_priority();
void screenshot_os_make_folder(const std::string& folder);
bool screenshot_os_exists(const std::string& folder, const std::string& name);
bool screenshot_os_write_png(const std::string& folder, const std::string& name, const std::vector<uint8_t>& pixels,
                             int32_t width, int32_t height);
