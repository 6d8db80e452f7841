/*
 * Holds the state of a row editor between the inputs that steer it and the code that owns the
 * values. Inputs record a row, pending steps and a pending action; the owner publishes rows and
 * takes the action and steps by swapping in zero, so each is delivered once. Lone numbers are
 * atomics, while the published texts and the pads' memories each have their own mutex. The panel
 * is laid out from a copy of the published rows, and only while they are recent.
 */
#include "devices/osd/cockpit_osd.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_text.h"

namespace {

// Rows and views count as current for 250 ms after their last stamp, so the panel vanishes by
// itself when publishing stops.
const int64_t k_recent_ns = 250000000;
const int64_t k_first_repeat_ns = 400000000;
const int64_t k_repeat_ns = 66000000;

std::atomic<bool> g_cockpit_up{false};
std::atomic<int> g_cockpit_mode{0}, g_cockpit_request{0}, g_cockpit_action{0}, g_cockpit_step{0};
// The count never falls below 1, which keeps count - 1 a valid upper bound for the clamp in
// cockpit_osd_row.
std::atomic<int> g_cockpit_row{0}, g_cockpit_count{5}, g_cockpit_player{0};
std::atomic<int64_t> g_cockpit_rows_time{0};
std::atomic<int64_t> g_cockpit_view_time[2] = {{0}, {0}};

std::mutex g_cockpit_mutex;
std::string g_cockpit_title, g_cockpit_subtitle;
std::vector<CockpitOsdRow> g_cockpit_rows;

// What one pad did at its last read: previous finds new presses, held is the step button being
// repeated, and next_repeat is when it steps again. A fresh pad's next read only records its
// buttons.
struct PadState {
    int previous = 0, held = 0;
    int64_t next_repeat = 0;
    bool fresh = true;
};
// Indexed by path, then player. The mutex is not recursive, so nothing called from
// cockpit_osd_pad_input_at may lock it again.
std::mutex g_cockpit_pad_mutex;
PadState g_cockpit_pads[2][2];

// Zero means never stamped.
bool recent(int64_t stamp, int64_t now_ns) { return stamp != 0 && now_ns - stamp <= k_recent_ns; }

void clear_inputs() {
    g_cockpit_action.store(0);
    g_cockpit_step.store(0);
    g_cockpit_row.store(0);
    g_cockpit_player.store(0);
}

// The panel is marked up last, after the old inputs are cleared and the pads made fresh. A button
// already down at that moment therefore does not count as a press in the new panel.
void open_in(int mode) {
    clear_inputs();
    {
        std::lock_guard lock(g_cockpit_pad_mutex);
        for (auto& path : g_cockpit_pads) {
            for (PadState& s : path) s.fresh = true, s.held = 0;
        }
    }
    g_cockpit_count.store(5);
    g_cockpit_mode.store(mode);
    g_cockpit_up.store(true);
}

void close_panel() {
    clear_inputs();
    g_cockpit_up.store(false);
}

std::string joined(const std::string& a, const std::string& b) {
    return a.empty() ? b : b.empty() ? a : a + " / " + b;
}

// Button texts, then the key texts in parentheses, then the word; the keys lead without buttons.
std::string hint(const std::string& buttons, const std::string& keys, const char* word) {
    // Buttons "UP / DOWN" with keys "F1 / F2" and the word AXIS give "UP / DOWN (F1 / F2) AXIS".
    // Without either the hint is empty.
    std::string front = buttons.empty() ? keys : keys.empty() ? buttons : buttons + " (" + keys + ")";
    return front.empty() ? std::string() : front + " " + ui_text_tr(word);
}

std::string either(const std::string& text, const std::string& fallback) { return text.empty() ? fallback : text; }

}  // namespace

bool cockpit_osd_active() { return g_cockpit_up.load(); }
int cockpit_osd_mode() { return g_cockpit_mode.load(); }

// Works as a toggle: a second call closes the calibration, while a call during custom editing
// switches modes with cleared inputs.
void cockpit_osd_open_calibration() {
    g_cockpit_request.store(0);
    if (g_cockpit_up.load() && g_cockpit_mode.load() == 0)
        close_panel();
    else
        open_in(0);
}

void cockpit_osd_open_custom(int request) {
    if (g_cockpit_up.load() && g_cockpit_mode.load() == 1) {
        close_panel();
        // Closing drops the request as well, so a later take does not find one for a closed panel.
        g_cockpit_request.store(0);
        return;
    }
    g_cockpit_request.store(request);
    open_in(1);
}

void cockpit_osd_set_request(int request) {
    g_cockpit_request.store(request);
    if (!g_cockpit_up.load()) g_cockpit_player.store(0);
}

int cockpit_osd_take_request() { return g_cockpit_request.exchange(0); }

// The request, the chosen row, the player and the published rows are left as they are.
void cockpit_osd_reset() {
    g_cockpit_up.store(false);
    g_cockpit_action.store(0);
    g_cockpit_step.store(0);
}

int cockpit_osd_set_rows_at(const char* title, const char* subtitle, const CockpitOsdRow* rows, int count,
                            int64_t now_ns) {
    // Stamped even for an empty list, so a publisher with only a title keeps the panel visible.
    g_cockpit_rows_time.store(now_ns);
    // A null list counts as no rows, and rows beyond 24 are dropped.
    count = rows ? std::clamp(count, 0, int(k_cockpit_rows_max)) : 0;
    {
        std::lock_guard lock(g_cockpit_mutex);
        g_cockpit_title = title ? title : "";
        g_cockpit_subtitle = subtitle ? subtitle : "";
        g_cockpit_rows.assign(rows, rows + count);
        for (CockpitOsdRow& r : g_cockpit_rows) {
            // The caller's arrays may be filled to the last byte; ending them here lets later code
            // read them as C strings.
            r.header[sizeof r.header - 1] = r.label[sizeof r.label - 1] = r.value[sizeof r.value - 1] = '\0';
        }
    }
    // An empty list leaves the former count in place, since a count of 0 would break the row
    // clamp.
    if (count >= 1) g_cockpit_count.store(count);
    return g_cockpit_up.load() ? g_cockpit_action.exchange(0) : 0;
}

int cockpit_osd_set_rows(const char* title, const char* subtitle, const CockpitOsdRow* rows, int count) {
    return cockpit_osd_set_rows_at(title, subtitle, rows, count, osd_now_ns());
}

int cockpit_osd_take_step() { return g_cockpit_up.load() ? g_cockpit_step.exchange(0) : 0; }
// The list may have shrunk since the row was chosen: a stored row 7 with 4 rows reads as 3.
int cockpit_osd_row() { return std::clamp(g_cockpit_row.load(), 0, g_cockpit_count.load() - 1); }
int cockpit_osd_player() { return std::clamp(g_cockpit_player.load(), 0, 1); }

void cockpit_osd_note_view_at(int player, int64_t now_ns) {
    if (player == 0 || player == 1) g_cockpit_view_time[player].store(now_ns);
}
void cockpit_osd_note_view(int player) { cockpit_osd_note_view_at(player, osd_now_ns()); }

void cockpit_osd_step(int direction) {
    if (!g_cockpit_up.load()) return;
    int sign = direction > 0 ? 1 : direction < 0 ? -1 : 0;
    int step = g_cockpit_step.load();
    // A failed exchange reloads step, so the sum is worked out again and simultaneous inputs all
    // count. At 8 a further step up stays at 8.
    while (!g_cockpit_step.compare_exchange_weak(step, std::clamp(step + sign, -int(k_cockpit_step_max),
                                                                  int(k_cockpit_step_max)))) {
    }
}

void cockpit_osd_cycle_row(int direction) {
    if (!g_cockpit_up.load()) return;
    int count = std::max(1, g_cockpit_count.load());
    // Adding count - 1 goes back one row without a negative remainder: from row 0 of 5, (0 + 4) %
    // 5 = 4.
    g_cockpit_row.store((g_cockpit_row.load() + (direction <= 0 ? count - 1 : 1)) % count);
    // Steps not yet taken were meant for the row just left.
    g_cockpit_step.store(0);
}

void cockpit_osd_save() {
    if (g_cockpit_up.load()) g_cockpit_action.store(k_cockpit_action_save);
}
void cockpit_osd_cancel() {
    if (g_cockpit_up.load()) g_cockpit_action.store(k_cockpit_action_cancel);
}
void cockpit_osd_zero_axis() {
    if (g_cockpit_up.load()) g_cockpit_action.store(k_cockpit_action_zero);
}

bool cockpit_osd_pad_input_at(int path, int player, int bits, int64_t now_ns) {
    if (path < 0 || path > 1 || player < 0 || player > 1) return false;
    std::lock_guard lock(g_cockpit_pad_mutex);
    PadState& s = g_cockpit_pads[path][player];
    // Only bits that are down now and were up at the last read: previous 4 and bits 12 give 8.
    const int presses = s.fresh ? 0 : bits & ~s.previous & 0x7F;
    // Recorded before the panel is checked, so the memory stays current while the panel is down.
    s.previous = bits;
    s.fresh = false;
    if (!g_cockpit_up.load()) {
        s.held = 0;
        return false;
    }
    // A press on the other player's pad only takes the panel over; the press itself is not carried
    // out. Without a press that pad's input is left to its reader.
    if (player != cockpit_osd_player()) {
        if (!presses) return false;
        g_cockpit_player.store(player);
        g_cockpit_step.store(0);
        s.held = 0;
        return true;
    }
    if (presses & 1) cockpit_osd_cycle_row(-1);
    if (presses & 2) cockpit_osd_cycle_row(1);
    if (presses & 4) cockpit_osd_step(-1);
    if (presses & 8) cockpit_osd_step(1);
    if (presses & 16) cockpit_osd_save();
    if (presses & 32) cockpit_osd_cancel();
    if (presses & 64) cockpit_osd_zero_axis();
    // A step pressed at 0 ms repeats from 400 ms, then at least 66 ms apart. Each read gives at
    // most one repeat and the next is timed from that read, so a late read causes no burst.
    if (presses & 12) {
        s.held = presses & 12;
        s.next_repeat = now_ns + k_first_repeat_ns;
    } else if (s.held && (bits & s.held) == s.held) {
        if (now_ns >= s.next_repeat) {
            cockpit_osd_step(s.held & 8 ? 1 : -1);
            s.next_repeat = now_ns + k_repeat_ns;
        }
    } else {
        // Letting go of the held button ends the repeat.
        s.held = 0;
    }
    return true;
}

bool cockpit_osd_pad_input(int path, int player, int bits) {
    return cockpit_osd_pad_input_at(path, player, bits, osd_now_ns());
}

bool cockpit_osd_two_players(int64_t now_ns) {
    return recent(g_cockpit_view_time[0].load(), now_ns) && recent(g_cockpit_view_time[1].load(), now_ns);
}

bool cockpit_osd_shown(int64_t now_ns) {
    return g_cockpit_up.load() && recent(g_cockpit_rows_time.load(), now_ns);
}

std::vector<OsdPiece> cockpit_osd_panel(const CockpitPanelInput& in, OsdTextCells cells) {
    OsdPanel p(cells);
    if (!cockpit_osd_shown(in.now_ns)) return p.pieces;
    const bool two = cockpit_osd_two_players(in.now_ns);
    const int player = cockpit_osd_player();
    const int current = cockpit_osd_row();
    std::string title, subtitle;
    std::vector<CockpitOsdRow> rows;
    {
        // Copied under the lock so that translating and measuring do not hold up the publisher.
        std::lock_guard lock(g_cockpit_mutex);
        title = g_cockpit_title;
        subtitle = g_cockpit_subtitle;
        rows = g_cockpit_rows;
    }
    const int s = osd_panel_scale(in.height), b = osd_large_scale(in.height);
    const float fs = float(s);

    std::string first = hint(joined(either(in.buttons[0], ui_text_tr("UP")), either(in.buttons[1], ui_text_tr("DOWN"))),
                             joined(in.keys[0], in.keys[1]), "AXIS");
    std::string adjust = hint(joined(either(in.buttons[2], ui_text_tr("LEFT")), either(in.buttons[3], ui_text_tr("RIGHT"))),
                              joined(in.keys[2], in.keys[3]), "ADJUST");
    for (const std::string& part : {adjust, std::string(ui_text_tr("CAMERA CONTROLS TOO")),
                                    two ? std::string(ui_text_tr("THE OTHER PAD: TAKE OVER")) : std::string()}) {
        if (!part.empty()) first += (first.empty() ? "" : "   ") + part;
    }
    std::string actions = hint(either(in.buttons[4], in.save_word), in.keys[4], "SAVE");
    std::string cancel = hint(either(in.buttons[5], in.cancel_word), in.keys[5], "CANCEL");
    if (!cancel.empty()) actions += "   " + cancel;
    if (!rows.empty()) {
        std::string front = either(in.buttons[6], in.reset_word);
        front = front.empty() ? in.keys[6] : in.keys[6].empty() ? front : front + " (" + in.keys[6] + ")";
        if (!front.empty())
            actions += "   " + front + " " + ui_text_format("RESET %s", rows[size_t(current)].label);
    }

    struct Line {
        std::string text;
        int scale;
        uint32_t colour;
        bool gap;
        bool current;
    };
    std::vector<Line> lines;
    // Empty texts are dropped together with their gap, so a row without a header takes no extra
    // space.
    auto add = [&](std::string text, int scale, uint32_t colour, bool gap, bool is_current = false) {
        if (!text.empty()) lines.push_back({std::move(text), scale, colour, gap, is_current});
    };
    add(title, s, k_osd_title, false);
    if (two) subtitle = ui_text_format("PLAYER %d", player + 1) + "   " + subtitle;
    // The subtitle and hints are cut to 60% of the frame width less the padding: 1152 - 24 = 1128
    // pixels at 1920 by 1080. The title and rows are not cut.
    const float fit = 0.6f * float(in.width) - 12 * fs;
    add(text_fit_width(subtitle, fit, b, cells), b, rows.empty() ? k_osd_grey : k_osd_accent, false);
    int label_cells = 0;
    for (const CockpitOsdRow& r : rows) label_cells = std::max(label_cells, p.cells(r.label));
    for (size_t i = 0; i < rows.size(); ++i) {
        add(rows[i].header, s, k_osd_grey, true);
        std::string label = rows[i].label;
        // Pads shorter labels to the longest one so that the values line up, which relies on a
        // space measuring one cell.
        label += std::string(size_t(label_cells - p.cells(rows[i].label)), ' ') + "  " + rows[i].value;
        bool is_current = int(i) == current;
        add(label, s, is_current ? 0xFFFFFFFF : k_osd_dim, false, is_current);
    }
    add(text_fit_width(first, fit, s, cells), s, k_osd_grey, true);
    add(text_fit_width(actions, fit, s, cells), s, k_osd_grey, false);

    float widest = 0, h = 12 * fs;
    for (size_t i = 0; i < lines.size(); ++i) {
        widest = std::max(widest, p.width(lines[i].text, lines[i].scale));
        // Each line adds 7 units at its own scale, but the gaps use the panel scale. The drawing
        // loop below has to advance by the same amounts.
        h += 7 * float(lines[i].scale) + (i ? 4 * fs : 0) + (lines[i].gap ? 4 * fs : 0);
    }
    const float w = 12 * fs + widest;
    float area = float(in.width), y = 8 * fs;
    if (two && !in.own_screen) {
        // A nonzero split_screen places the views side by side, so player 0's panel ends at the
        // middle; with 0 they are stacked and player 1's starts half way down. The other two cases
        // already fit the top right corner.
        if (in.split_screen != 0 && player == 0) area = float(in.width / 2);
        if (in.split_screen == 0 && player == 1) y += float(in.height / 2);
    }
    const float x = area - w - 8 * fs;
    p.box(x, y, w, h, k_osd_backdrop, s, true);
    float ly = y + 6 * fs;
    const float lx = x + 6 * fs;
    for (const Line& l : lines) {
        if (l.gap) ly += 4 * fs;
        if (l.current) {
            const float k = float(l.scale);
            // Added before the text so that the row is drawn over its highlight, which reaches 2
            // units above and below the 7 units of text.
            p.rect(lx - 3 * k, ly - 2 * k, widest + 6 * k, 11 * k, 0x1EFFFFFF);
            p.rect(lx - 5 * k, ly, 2 * k, 7 * k, k_osd_accent);
        }
        p.text(lx, ly, l.scale, l.text, l.colour);
        ly += 7 * float(l.scale) + 4 * fs;
    }
    return p.pieces;
}
