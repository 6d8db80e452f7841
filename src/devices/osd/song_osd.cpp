/*
 * Handles the song hotkeys and draws the race song panel. The open flag and the pending step are
 * atomics, while the names and numbers sit behind a mutex. Toggling, stepping and drawing have no
 * effect unless the song changer polled recently.
 */
#include "devices/osd/song_osd.h"

#include <algorithm>

#include "base/ui_text/ui_text.h"
#include "devices/osd/song_osd_state.h"

void song_osd_toggle_at(int64_t now_ns) {
    if (!song_osd_polled_recently(now_ns)) return;
    g_song_open.store(!g_song_open.load());
    // Opening or closing drops a step still waiting, so old presses don't act later.
    g_song_step.store(0);
}

void song_osd_step_at(int direction, int64_t now_ns) {
    if (!g_song_open.load() || !song_osd_polled_recently(now_ns)) return;
    int step = g_song_step.load();
    int wanted;
    // A failed exchange reloads step, so the sum is redone from the current value and a step taken
    // meanwhile isn't brought back. The clamp limits the queue: five presses forward leave 4.
    do {
        wanted = std::clamp(step + (direction < 0 ? -1 : 1), -int(k_song_osd_most_steps), int(k_song_osd_most_steps));
    } while (!g_song_step.compare_exchange_weak(step, wanted));
}

void song_osd_toggle() { song_osd_toggle_at(osd_now_ns()); }
void song_osd_step(int direction) { song_osd_step_at(direction, osd_now_ns()); }
bool song_osd_open() { return g_song_open.load(); }

std::vector<OsdPiece> song_osd_panel(int64_t now_ns, int width, int height, const std::string& hints,
                                     OsdTextCells cells) {
    OsdPanel p(cells);
    if (!g_song_open.load() || !song_osd_polled_recently(now_ns)) return p.pieces;
    std::string name, artist;
    int number = 0, count = 0;
    {
        // Copying under the lock lets the measuring and cutting of text run without it.
        std::lock_guard lock(g_song_mutex);
        name = g_song_name;
        artist = g_song_artist;
        number = g_song_number;
        count = g_song_count;
    }
    const int s = osd_panel_scale(height), b = osd_large_scale(height);
    const float fs = float(s), g = 4 * fs;
    const float limit = 0.45f * float(width) - 12 * fs;
    struct Line {
        std::string text;
        int scale;
        uint32_t colour;
        float gap;
    } lines[4] = {
        {count < 1 ? ui_text_tr("RACE SONGS") : ui_text_format("RACE SONGS  %d / %d", number, count), s, k_osd_title,
         0},
        {name.empty() ? ui_text_tr("NO SONG PLAYING") : name, b, name.empty() ? k_osd_grey : k_osd_accent, 0},
        {artist, s, k_osd_normal, 0},
        {hints, s, k_osd_grey, g},
    };
    float widest = 0;
    for (Line& l : lines) {
        l.text = text_fit_width(l.text, limit, l.scale, cells);
        widest = std::max(widest, p.width(l.text, l.scale));
    }
    // The four gaps are three between lines and one extra above the hints: with s 2 and b 4, 24 +
    // 70 + 32 gives 126.
    const float h = 12 * fs + 7 * float(s + b + s + s) + 4 * g;
    const float w = 12 * fs + widest;
    const float x = 8 * fs, y = float(height) - h - 8 * fs;
    p.box(x, y, w, h, k_osd_backdrop, s);
    float ly = y + 6 * fs;
    for (const Line& l : lines) {
        ly += l.gap;
        p.text(x + 6 * fs, ly, l.scale, l.text, l.colour);
        ly += 7 * float(l.scale) + g;
    }
    return p.pieces;
}
