/*
 * Holds ticks back with a paused flag and a counter of granted ticks. The first pause press sets
 * the flag and further ones add grants, which the tick loop takes one at a time through
 * frame_step_take_tick. All shared state is atomic, so no lock is needed. The panel reads the same
 * counters and shows until a time that each press moves on.
 */
#include "devices/osd/frame_step.h"

#include <algorithm>
#include <atomic>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/hotkeys.h"

// Read through frame_step_paused (frame_step_paused.cpp, which tests of its readers double).
std::atomic<bool> g_step_paused{false};

namespace {

const int k_pause_hotkey = 4;
const int k_resume_hotkey = 5;

std::atomic<int> g_step_granted{0};
std::atomic<uint32_t> g_step_stepped{0};
std::atomic<int64_t> g_step_panel_until{0};

std::string key_text(int hotkey) {
    char text[64];
    hotkey_text(hotkey, text, sizeof text);
    return text;
}

}  // namespace

void frame_step_pause_at(int64_t now_ns) {
    // Renewed before the branch, so a press that can add no further grant still brings the panel
    // back.
    g_step_panel_until.store(now_ns + k_frame_step_panel_ns);
    if (!g_step_paused.load()) {
        // Both counters are cleared before the flag goes up, so a loop that sees the pause finds
        // no grants left from an earlier one.
        g_step_granted.store(0);
        g_step_stepped.store(0);
        g_step_paused.store(true);
        std::string resume = key_text(k_resume_hotkey);
        log_printf("frame step: paused (%s one tick, %s run)", key_text(k_pause_hotkey).c_str(),
                   resume.empty() ? "no key to" : resume.c_str());
        return;
    }
    int granted = g_step_granted.load();
    // A failed exchange reloads granted and the limit is tested again; with 4 waiting, a press
    // adds nothing.
    while (granted < k_frame_step_most_granted && !g_step_granted.compare_exchange_weak(granted, granted + 1)) {
    }
}

void frame_step_pause() { frame_step_pause_at(osd_now_ns()); }

void frame_step_resume() {
    // The exchange lets a single caller through, so resuming a running game neither clears nor
    // logs anything.
    if (!g_step_paused.exchange(false)) return;
    g_step_granted.store(0);
    log_printf("frame step: running again after %u stepped tick(s)", unsigned(g_step_stepped.load()));
}

bool frame_step_take_tick() {
    int granted = g_step_granted.load();
    while (granted > 0) {
        // Each grant serves one caller: if two threads see the last one, the loser reloads 0 and
        // returns false.
        if (g_step_granted.compare_exchange_weak(granted, granted - 1)) {
            g_step_stepped.fetch_add(1);
            return true;
        }
    }
    return false;
}

int frame_step_granted() { return g_step_granted.load(); }
uint32_t frame_step_stepped() { return g_step_stepped.load(); }

void frame_step_reset() {
    g_step_paused.store(false);
    g_step_granted.store(0);
    g_step_stepped.store(0);
    g_step_panel_until.store(0);
}

std::vector<OsdPiece> frame_step_panel(int64_t now_ns, int width, int height, const std::string& pause_key,
                                       const std::string& resume_key, OsdTextCells cells) {
    OsdPanel p(cells);
    if (!g_step_paused.load() || now_ns >= g_step_panel_until.load()) return p.pieces;
    const int s = osd_panel_scale(height);
    const float fs = float(s);
    std::string title = ui_text_format("PAUSED  TICK +%u", unsigned(g_step_stepped.load()));
    std::string hint = resume_key.empty()
                           ? ui_text_format("%s NEXT TICK", pause_key.c_str())
                           : ui_text_format("%s NEXT TICK   %s RESUME", pause_key.c_str(), resume_key.c_str());
    float w = std::max(p.width(title, s), p.width(hint, s)) + 12 * fs;
    float x = float(width) - w - 8 * fs;
    // The 33 units hold two 7-unit lines, starting 6 and 18 units below the box's top.
    p.box(x, 8 * fs, w, 33 * fs, k_osd_backdrop, s);
    p.text(x + 6 * fs, 14 * fs, s, title, k_osd_accent);
    p.text(x + 6 * fs, 26 * fs, s, hint, k_osd_dim);
    return p.pieces;
}
