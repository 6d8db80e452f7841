/*
 * Turns keys into setting changes and engine calls, and lays out the menu as pieces for a drawing
 * pass. A key goes through texture_menu_key to texture_menu_action, which writes the setting first
 * and then notifies the engine. For the panel, one status snapshot feeds both the row values and
 * the information lines. The engine pointer can be null, so it is loaded into a local and tested
 * before a call through it. The open flag and the row are atomics, while the message and its
 * expiry share a mutex.
 */
#include "devices/osd/texture_menu.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_notice.h"
#include "files/settings/settings.h"

namespace {

enum : int { k_key_back = 8, k_key_enter = 13, k_key_escape = 27, k_key_space = 32, k_key_page_up = 33,
             k_key_page_down = 34, k_key_left = 37, k_key_up = 38, k_key_right = 39, k_key_down = 40 };
enum : int { k_row_texture = 5 };

std::atomic<const TextureMenuEngine*> g_engine{nullptr};
std::atomic<uint32_t> g_refresh_seen{0};
std::atomic<bool> g_open{false};
std::atomic<int32_t> g_row{0};
std::mutex g_message_lock;
std::string g_message;
int64_t g_message_expiry = 0;

bool select_mode() { return settings_textures_dump() == 1; }
// The texture row comes last, so leaving select mode removes row 5 without renumbering the others.
int row_count() { return select_mode() ? 6 : 5; }
const char* on_off(bool on) { return on ? "ON" : "OFF"; }

const char* const k_labels[6] = {"REPLACEMENTS", "DUMPING", "PRE-CACHE", "COMPRESSION", "REFRESH", "TEXTURE"};

TextureMenuStatus read_status() {
    TextureMenuStatus st{};
    // Zero is a valid index, so a zeroed status would claim the first texture; -1 stands for none
    // when there is no engine to fill it in.
    st.selected_index = -1;
    if (const TextureMenuEngine* e = g_engine.load()) e->status(&st);
    return st;
}

void settings_changed() {
    if (const TextureMenuEngine* e = g_engine.load()) e->settings_changed();
}

std::string row_value(int row, const TextureMenuStatus& st) {
    static const char* const dumping[3] = {"OFF", "SELECT", "ALL"};
    switch (row) {
    case 0: return ui_text_tr(on_off(settings_textures_replace()));
    // The clamp keeps a stored value outside 0 to 2 from indexing past the three words.
    case 1: return ui_text_tr(dumping[std::clamp(settings_textures_dump(), 0, 2)]);
    case 2: return ui_text_tr(on_off(settings_textures_pre_cache()));
    case 3: return ui_text_tr(on_off(settings_textures_compress()));
    case 4:
        if (settings_textures_pre_cache()) return ui_text_tr("PRE-CACHE IS ON");
        return ui_text_tr(st.refresh_pending ? "LOOKING..." : "ENTER");
    default: {
        // The identifier is split into two 32-bit halves, and only both being zero means that
        // nothing is chosen.
        const bool chosen = st.selected_low != 0 || st.selected_high != 0;
        if (st.recent_count == 0) return ui_text_tr("NONE DRAWN");
        if (!chosen) return ui_text_format("- / %u", st.recent_count);
        // A chosen texture can be absent from the recent list; its index is then negative while
        // its identifier remains.
        if (st.selected_index < 0) return ui_text_format(ui_text_tr("(NOT DRAWN NOW) / %u"), st.recent_count);
        // The index counts from zero, so index 0 among 12 textures shows as "1 / 12".
        return ui_text_format("%d / %u", st.selected_index + 1, st.recent_count);
    }
    }
}

std::vector<std::string> info_lines(const TextureMenuStatus& st, int64_t now_ns) {
    std::vector<std::string> lines;
    if (select_mode()) {
        if (st.selected_low == 0 && st.selected_high == 0) {
            lines.push_back(ui_text_tr("LEFT / RIGHT ON TEXTURE: CHOOSE ONE (DRAWN GREEN)"));
        } else {
            // The high half goes first and both are padded to eight digits: high 0x1 and low 0xAB
            // give 00000001000000AB.
            std::string line = ui_text_format("%08X%08X", st.selected_high, st.selected_low);
            if (st.width) line += ui_text_format("  %ux%u", st.width, st.height);
            if (st.replaced) line += std::string("  ") + ui_text_tr("REPLACED");
            if (st.dumped) line += std::string("  ") + ui_text_tr("DUMPED");
            lines.push_back(line);
        }
    }
    if (!st.listed) {
        lines.push_back(ui_text_tr("FOLDERS: BEING LISTED"));
    } else {
        lines.push_back(ui_text_format(ui_text_tr("%u FOLDERS, %u FILES: %u LOADED, %u WAITING, %u REFUSED"),
                                       st.folders, st.files, st.loaded, st.loads_waiting, st.failed));
    }
    if (st.dumps_waiting)
        lines.push_back(ui_text_format(ui_text_tr("DUMPS: %u WRITTEN, %u WAITING"), st.dumps_written, st.dumps_waiting));
    else
        lines.push_back(ui_text_format(ui_text_tr("DUMPS: %u WRITTEN"), st.dumps_written));
    if (settings_textures_pre_cache()) {
        if (st.pre_cache_waiting)
            lines.push_back(ui_text_format(ui_text_tr("PRE-CACHE: %u MADE, %u TO LOOK AT"), st.pre_cache_made,
                                           st.pre_cache_waiting));
        else
            lines.push_back(ui_text_format(ui_text_tr("PRE-CACHE: UP TO DATE (%u MADE)"), st.pre_cache_made));
    }
    if (st.refreshes)
        lines.push_back(ui_text_format(ui_text_tr("LAST REFRESH: %u CHANGED, %u NEW, %u GONE"), st.last_changed,
                                       st.last_new, st.last_gone));
    std::lock_guard<std::mutex> hold(g_message_lock);
    // Expiry is only tested here. An old message stays stored, unseen, until the next one replaces
    // it.
    if (!g_message.empty() && now_ns < g_message_expiry) lines.push_back(g_message);
    return lines;
}

}  // namespace

void texture_menu_set_engine(const TextureMenuEngine* engine) {
    g_engine.exchange(engine);
    // The menu may have been opened before the engine arrived, when texture_menu_toggle had nobody
    // to tell, so the mode is passed on now.
    if (engine && g_open) engine->set_select_mode(true);
}

void texture_menu_poll_refresh() {
    const TextureMenuEngine* e = g_engine.load();
    if (!e) return;
    const uint32_t count = e->refresh_count();
    // Only a difference matters, so several refreshes between two calls give one notice, with the
    // figures of the last.
    if (count == g_refresh_seen.load()) return;
    g_refresh_seen = count;
    const TextureMenuStatus st = read_status();
    if (st.last_changed == 0 && st.last_new == 0 && st.last_gone == 0) {
        osd_notice_post(ui_text_tr("TEXTURES: NO FILE CHANGED"));
    } else {
        osd_notice_post(ui_text_format(ui_text_tr("TEXTURES: %u CHANGED, %u NEW, %u GONE"), st.last_changed,
                                       st.last_new, st.last_gone)
                            .c_str());
    }
}

bool texture_menu_is_open() { return g_open; }
int texture_menu_row() { return g_row; }

void texture_menu_toggle() {
    bool open = !g_open;
    // The dumping setting can change while the menu is closed. A remembered row 5 that no longer
    // exists falls back to the first row.
    if (open && g_row >= row_count()) g_row = 0;
    g_open = open;
    // The engine's select mode follows the menu being open, whatever the dumping setting is.
    if (const TextureMenuEngine* e = g_engine.load()) e->set_select_mode(open);
}

void texture_menu_close() {
    // The test is needed because toggling a closed menu would open it.
    if (g_open) texture_menu_toggle();
}

void texture_menu_message_at(const char* text, int64_t now_ns) {
    std::lock_guard<std::mutex> hold(g_message_lock);
    g_message = text;
    g_message_expiry = now_ns + k_texture_menu_message_ns;
}

void texture_menu_message(const char* text) { texture_menu_message_at(text, osd_now_ns()); }

std::string texture_menu_refresh_text() {
    const TextureMenuEngine* e = g_engine.load();
    if (!e) return ui_text_tr("TEXTURES: NOT READY");
    return ui_text_tr(e->refresh_request() ? "TEXTURES: LOOKING FOR CHANGED FILES"
                                           : "TEXTURE REFRESH: TURN THE PRE-CACHE OFF FIRST");
}

void texture_menu_refresh() {
    std::string text = texture_menu_refresh_text();
    // The menu's own message is visible only inside the panel, so a refresh asked for with the
    // menu closed is answered by a notice.
    if (g_open)
        texture_menu_message(text.c_str());
    else
        osd_notice_post(text.c_str());
}

void texture_menu_toggle_replacement() {
    bool on = !settings_textures_replace();
    settings_set_textures_replace(on);
    settings_changed();
    osd_notice_post(ui_text_tr(on ? "REPLACEMENT TEXTURES: ON" : "REPLACEMENT TEXTURES: OFF"));
}

void texture_menu_action(int row, int direction) {
    switch (row) {
    case 0:
        settings_set_textures_replace(!settings_textures_replace());
        settings_changed();
        break;
    case 1:
        // Adding 2 steps back without a negative remainder: from 0, left gives 2 and right or
        // Enter gives 1; from 2, right wraps to 0.
        settings_set_textures_dump((settings_textures_dump() + (direction < 0 ? 2 : 1)) % 3);
        settings_changed();
        // Leaving SELECT shrinks the menu to five rows. If the current row was the texture row, it
        // moves to the dumping row so that it stays in range.
        if (g_row >= row_count()) g_row = 1;
        break;
    case 2:
        settings_set_textures_pre_cache(!settings_textures_pre_cache());
        settings_changed();
        break;
    case 3:
        settings_set_textures_compress(!settings_textures_compress());
        settings_changed();
        texture_menu_message(ui_text_tr("COMPRESSION: FOR THE FILES LOADED FROM NOW ON"));
        break;
    case 4:
        // Enter (0) and right ask for a refresh; left does nothing on this row.
        if (direction >= 0) texture_menu_message(texture_menu_refresh_text().c_str());
        break;
    default: {
        const TextureMenuEngine* e = g_engine.load();
        if (!e) break;
        // Left and right step through the textures, while Enter arrives as 0 and dumps the chosen
        // one.
        if (direction != 0) {
            e->select_step(direction);
        } else {
            texture_menu_message(ui_text_tr(e->dump_selected() ? "WRITTEN TO TEX_REPLACEMENTS/DUMPS_SELECTED"
                                                               : "NO TEXTURE CHOSEN, OR NOT DRAWN YET"));
        }
        break;
    }
    }
}

bool texture_menu_key(int key, bool repeat) {
    if (!g_open) return false;
    const int n = row_count(), c = g_row;
    switch (key) {
    case k_key_back:
    case k_key_escape:
        // A repeat from a held key is consumed but does nothing, here and for Enter and space, so
        // one press acts once.
        if (!repeat) texture_menu_close();
        return true;
    case k_key_enter:
    case k_key_space:
        if (!repeat) texture_menu_action(c, 0);
        return true;
    case k_key_page_up:
    case k_key_page_down:
        // Outside select mode the page keys have nothing to step through, yet they still count as
        // used.
        if (select_mode()) {
            if (const TextureMenuEngine* e = g_engine.load()) {
                for (int i = 0; i < 10; ++i) e->select_step(key == k_key_page_up ? -1 : 1);
            }
        }
        return true;
    case k_key_left:
    case k_key_right:
        // Holding an arrow runs through the textures, but on the other rows repeats are dropped,
        // since they would flip a switch back and forth.
        if (!repeat || c == k_row_texture) texture_menu_action(c, key == k_key_left ? -1 : 1);
        return true;
    // Adding n before the remainder keeps it from going negative: with five rows, up from row 0
    // gives 4.
    case k_key_up: g_row = (c + n - 1) % n; return true;
    case k_key_down: g_row = (c + 1) % n; return true;
    default: return false;
    }
}

std::vector<OsdPiece> texture_menu_panel(int64_t now_ns, int width, int height, const std::string& key_text,
                                         OsdTextCells cells) {
    (void)width;
    OsdPanel p(cells);
    if (!g_open) return p.pieces;
    const TextureMenuStatus st = read_status();
    // The row count and current row are read once, so the measuring and drawing loops below agree
    // even if a key changes them meanwhile.
    const int s = osd_panel_scale(height), n = row_count(), current = g_row;
    std::string labels[6], values[6];
    float label_w = 0, value_w = 0;
    for (int i = 0; i < n; ++i) {
        labels[i] = ui_text_tr(k_labels[i]);
        values[i] = row_value(i, st);
        label_w = std::max(label_w, p.width(labels[i], s));
        value_w = std::max(value_w, p.width(values[i], s));
    }
    std::vector<std::string> lines = info_lines(st, now_ns);
    const char* hint_format = select_mode()
        ? "UP / DOWN  LEFT / RIGHT  ENTER DUMP  PAGE UP / DOWN 10  %s%sESC CLOSE"
        : "UP / DOWN  LEFT / RIGHT  %s%sESC CLOSE";
    // The separator is added only when there is a key text, so an empty one leaves no stray slash
    // before ESC.
    std::string hint = ui_text_format(ui_text_tr(hint_format), key_text.c_str(), key_text.empty() ? "" : " / ");
    const std::string title = ui_text_tr("TEXTURES");

    // The 42 units are 12 for the marker before the label, 18 between label and value, and 12
    // after the value for its closing arrow.
    float inner = std::max(p.width(title, s), label_w + value_w + 42.0f * s);
    for (const std::string& line : lines) inner = std::max(inner, p.width(line, s));
    inner = std::max(inner, p.width(hint, s));
    const float panel_w = 12.0f * s + inner;
    // The terms are the margins, title, gap, rows, gap, then the information lines plus one for
    // the hint. At scale 1 with five rows and two lines that is 12 + 10 + 4 + 50 + 4 + 30 = 110.
    const float panel_h = 12.0f * s + 10.0f * s + 4.0f * s + 10.0f * s * n + 4.0f * s +
                          10.0f * s * (static_cast<float>(lines.size()) + 1);
    p.box(8.0f * s, 8.0f * s, panel_w, panel_h, 0xC8000000u, s);
    p.text(14.0f * s, 14.0f * s, s, title, k_osd_title);

    for (int i = 0; i < n; ++i) {
        // Rows start at 28, which is the title's top at 14 plus its 10 units and the gap of 4.
        // These offsets must change together with the panel height above.
        const float y = 28.0f * s + 10.0f * s * i, value_x = 26.0f * s + label_w + 18.0f * s;
        const bool here = i == current;
        const uint32_t colour = here ? k_osd_accent : k_osd_normal;
        if (here) {
            p.rect(10.0f * s, y - 1.5f * s, panel_w - 2.0f * s, 10.0f * s, 0x2850C8FFu);
            p.text(14.0f * s, y, s, ">", k_osd_accent);
            p.text(value_x - 9.0f * s, y, s, "<", k_osd_accent);
            p.text(value_x + p.width(values[i], s) + 3.0f * s, y, s, ">", k_osd_accent);
        }
        p.text(26.0f * s, y, s, labels[i], colour);
        p.text(value_x, y, s, values[i], colour);
    }
    float y = 28.0f * s + 10.0f * s * n + 4.0f * s;
    for (const std::string& line : lines) {
        p.text(14.0f * s, y, s, line, k_osd_normal);
        y += 10.0f * s;
    }
    p.text(14.0f * s, y, s, hint, k_osd_grey);
    return p.pieces;
}
