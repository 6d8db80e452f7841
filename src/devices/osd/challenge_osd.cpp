/*
 * Keeps the title and texts written for the challenge modes and lays them out as a panel on
 * request. The setters copy strings under one mutex, and the panel builder holds that mutex only
 * while it gathers its list of lines. Measuring and placing then work on that list without the
 * lock. The shown flag is atomic and is tested before the lock is taken.
 */
#include "devices/osd/challenge_osd.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "base/ui_text/ui_text.h"

namespace {

std::atomic<bool> g_challenge_shown{false};
std::mutex g_challenge_mutex;
std::string g_challenge_title;
std::string g_challenge_texts[k_challenge_modes][k_challenge_slots];

}  // namespace

void challenge_osd_set_shown(bool shown) { g_challenge_shown.store(shown); }
bool challenge_osd_shown() { return g_challenge_shown.load(); }

void challenge_osd_set_texts(int mode, const char* const* texts) {
    if (mode < 0 || mode >= k_challenge_modes) return;
    std::lock_guard lock(g_challenge_mutex);
    for (int i = 0; i < k_challenge_slots; ++i) {
        const char* text = texts ? texts[i] : nullptr;
        g_challenge_texts[mode][i] = text ? text : "";
    }
}

void challenge_osd_set_title(const char* title) {
    std::lock_guard lock(g_challenge_mutex);
    g_challenge_title = title ? title : "";
}

std::vector<OsdPiece> challenge_osd_panel(const bool modes_on[k_challenge_modes], int width, int height,
                                          OsdTextCells cells) {
    (void)width;
    OsdPanel p(cells);
    if (!g_challenge_shown.load() || !std::any_of(modes_on, modes_on + k_challenge_modes, [](bool on) { return on; }))
        return p.pieces;
    static const char* const names[k_challenge_modes] = {"MONEY DECAY", "CAR DECAY", "COURSE SHRINKAGE"};
    struct Line {
        std::string text;
        uint32_t colour;
        bool active;
    };
    std::vector<Line> lines;
    {
        std::lock_guard lock(g_challenge_mutex);
        lines.push_back({g_challenge_title.empty() ? ui_text_tr("CHALLENGE MODES") : g_challenge_title, k_osd_title, false});
        for (int m = 0; m < k_challenge_modes; ++m) {
            if (!modes_on[m]) continue;
            lines.push_back({ui_text_format("%s ACTIVE", ui_text_tr(names[m])), k_osd_accent, true});
            for (const std::string& slot : g_challenge_texts[m]) {
                if (!slot.empty()) lines.push_back({"  " + slot, k_osd_normal, false});
            }
        }
    }
    const int s = osd_panel_scale(height);
    const float fs = float(s);
    // Units of height: 12 of padding, 7 for each line, 3 between lines and 3 more above a mode's
    // heading. A title, one heading and one text at scale 2 give 24 + 14 + 26 + 20 = 84 pixels.
    float h = 12 * fs, widest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        h += 7 * fs + (i ? 3 * fs : 0) + (lines[i].active ? 3 * fs : 0);
        widest = std::max(widest, p.width(lines[i].text, s));
    }
    // Measured up from the bottom edge, so more lines make the panel grow upwards.
    const float y = float(height) - h - 8 * fs;
    p.box(8 * fs, y, 12 * fs + widest, h, 0xA0000000, s);
    float ly = y + 6 * fs;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Has to match the extra gap counted into h, or the last lines would run out of the box.
        if (lines[i].active) ly += 3 * fs;
        p.text(14 * fs, ly, s, lines[i].text, lines[i].colour);
        ly += 7 * fs + 3 * fs;
    }
    return p.pieces;
}
