#include "support/log_capture.h"

#include <filesystem>
#include <mutex>
#include <random>

#include "platform/log.h"
#include "platform/log_os.h"

namespace {
std::mutex g_mutex;
std::string g_text;
std::string g_box;

void tap(const char* bytes, int length, void*) {
    std::lock_guard lock(g_mutex);
    g_text.append(bytes, size_t(length));
}
}  // namespace

LogCapture::LogCapture() {
    clear();
    log_set_tap(tap, nullptr);
}

LogCapture::~LogCapture() { log_set_tap(nullptr, nullptr); }

std::string LogCapture::text() const {
    std::lock_guard lock(g_mutex);
    return g_text;
}

std::vector<std::string> LogCapture::lines() const {
    std::vector<std::string> out;
    std::string all = text();
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\n') {
            out.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < all.size()) out.push_back(all.substr(start));
    return out;
}

bool LogCapture::contains(const std::string& part) const { return text().find(part) != std::string::npos; }

void LogCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_text.clear();
}

std::string last_fatal_box() {
    std::lock_guard lock(g_mutex);
    return g_box;
}

void test_record_fatal_box(const char* text) {
    std::lock_guard lock(g_mutex);
    g_box = text ? text : "";
}

std::string make_temp_folder(const char* tag) {
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() /
                  (std::string("kz8test-") + tag + "-" + std::to_string(random()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string text = folder.string();
    text += char(std::filesystem::path::preferred_separator);
    return text;
}
