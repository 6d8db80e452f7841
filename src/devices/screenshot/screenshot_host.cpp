// Host builds have no imaging library: writers run on std::thread and name files in a folder
// of the host's file system, but no PNG is written (tests check the naming and the counters).
#include <ctime>
#include <filesystem>
#include <thread>

#include "devices/screenshot/screenshot_os.h"

ScreenshotTime screenshot_os_local_time() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
            unsigned(local.tm_hour),        unsigned(local.tm_min),     unsigned(local.tm_sec)};
}

bool screenshot_os_start_writer(void (*body)(void* job), void* job) {
    std::thread(body, job).detach();
    return true;
}

void screenshot_os_lower_priority() {}

void screenshot_os_make_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
}

bool screenshot_os_exists(const std::string& folder, const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(folder + name, error);
}

bool screenshot_os_write_png(const std::string&, const std::string&, const std::vector<uint8_t>&, int32_t, int32_t) {
    return false;
}
