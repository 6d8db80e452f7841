/*
 * Keeps one notice in statics under a single lock. A post stores the text and a duration; the
 * first draw query turns that into an end time, and a query at or past it switches the notice off.
 */
#include "files/settings/settings_menu_notice.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Its own lock, so a post never waits for the menu's.
std::mutex g_notice_lock;
char g_notice_text[1024] = {};
uint64_t g_notice_duration_ms = 0;
uint64_t g_notice_end_ms = 0;
std::atomic<bool> g_notice_active{false};

}  // namespace

void settings_menu_notice(const char* text, double seconds) {
    std::lock_guard lock(g_notice_lock);
    // Null or empty text still posts an active notice, with an empty string.
    const size_t n = text ? strnlen(text, sizeof g_notice_text - 1) : 0;
    if (n) std::memcpy(g_notice_text, text, n);
    g_notice_text[n] = '\0';
    g_notice_duration_ms = seconds > 0 ? uint64_t(seconds * 1000.0) : 0;
    g_notice_end_ms = 0;
    g_notice_active.store(true);
}

SettingsMenuNotice settings_menu_notice_current() {
    std::lock_guard lock(g_notice_lock);
    return SettingsMenuNotice{g_notice_text, g_notice_duration_ms, g_notice_end_ms, g_notice_active.load()};
}

bool settings_menu_notice_shown_at(uint64_t now_ms) {
    std::lock_guard lock(g_notice_lock);
    if (!g_notice_active.load()) return false;
    // With 5000 ms first drawn at 1000, the end is 6000, and a query at 6000 already returns
    // false.
    if (g_notice_end_ms == 0) g_notice_end_ms = now_ms + g_notice_duration_ms;
    if (now_ms >= g_notice_end_ms) {
        g_notice_active.store(false);
        return false;
    }
    return true;
}
