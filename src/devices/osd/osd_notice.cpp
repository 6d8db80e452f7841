/*
 * Keeps a single notice as a fixed line of text and an expiry time. Posting overwrites both, and a
 * reader polls with its own time and gets a copy to lay out. The mutex guards the text; the atomic
 * expiry lets a reader leave without locking when nothing shows.
 */
#include "devices/osd/osd_notice.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "base/ui_text/ui_text.h"

namespace {

std::mutex g_notice_mutex;
char g_notice_line[256] = {};
std::atomic<int64_t> g_notice_expiry{0};

}  // namespace

void osd_notice_post_at(const char* text, int64_t now_ns) {
    {
        std::lock_guard lock(g_notice_mutex);
        size_t n = text ? strnlen(text, sizeof g_notice_line - 1) : 0;
        if (n) std::memcpy(g_notice_line, text, n);
        g_notice_line[n] = '\0';
    }
    // Stored after the text, so a reader that sees the new expiry does not get the older line.
    g_notice_expiry.store(now_ns + k_osd_notice_ns);
}

void osd_notice_post(const char* text) { osd_notice_post_at(text, osd_now_ns()); }

bool osd_notice_shown(int64_t now_ns, std::string* text) {
    if (now_ns >= g_notice_expiry.load()) return false;
    std::lock_guard lock(g_notice_mutex);
    *text = g_notice_line;
    return true;
}

std::vector<OsdPiece> osd_notice_panel(const std::string& text, int width, int height, OsdTextCells cells) {
    OsdPanel panel(cells);
    int s = osd_panel_scale(height);
    float w = panel.width(text, 2 * s) + 12.0f * s;
    float x = (float(width) - w) / 2.0f;
    float y = 8.0f * s;
    // 26 units are 14 for the double-size text and 6 above and below.
    panel.box(x, y, w, 26.0f * s, k_osd_backdrop, s);
    panel.text(x + 6.0f * s, y + 6.0f * s, 2 * s, text, k_osd_accent);
    return panel.pieces;
}
