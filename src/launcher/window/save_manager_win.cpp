// The Saves window: lists, slot boxes, layout and messages; the operations themselves are in
// save_ops.cpp and the reading of a card in save_card.cpp.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <memory>

#include "base/text/util.h"
#include "console/memcard/save_folders.h"
#include "launcher/saves/save_card.h"
#include "launcher/saves/save_ops.h"
#include "launcher/window/save_manager.h"
#include "launcher/window/window_state_win.h"

namespace saves {

namespace {

// The two slot box ids must stay adjacent, since on_command subtracts id_slot1 to get slot 0 or 1.
// Copy menu commands count up from first_copy_command, so no control id may be placed above it.
enum : int {
    id_tip = 3201, id_root_line = 3202, id_slot1_label = 3203, id_slot2_label = 3204, id_slot1 = 3205, id_slot2 = 3206,
    id_folders_label = 3207, id_folders = 3208, id_new = 3209, id_rename = 3210, id_clear = 3211, id_delete = 3212,
    id_summary = 3213, id_saves = 3214, id_description = 3215, id_copy = 3216, id_delete_saves = 3217, id_status = 3218,
    first_copy_command = 3300
};
// Posted to the window itself, so that the work runs after the list view's notification has
// returned and not inside it.
constexpr UINT msg_deferred_selection = WM_APP + 60, msg_refresh = WM_APP + 61;
const wchar_t* const k_class = L"KZ8LauncherSaveManager";

// Everything that belongs to one opening of the window. It is replaced by a fresh value on opening
// and on destruction, and a null window means that the Saves window is closed.
struct WindowState {
    HWND window = nullptr;
    HWND tip = nullptr, root_line = nullptr, slot_label[2] = {}, slot_box[2] = {}, folders_label = nullptr, folders = nullptr,
         new_button = nullptr, rename_button = nullptr, clear_button = nullptr, delete_button = nullptr, summary = nullptr,
         saves = nullptr, description = nullptr, copy_button = nullptr, delete_saves_button = nullptr, status = nullptr,
         close_button = nullptr;
    HFONT font = nullptr;
    HIMAGELIST images = nullptr;
    int dpi = 96;
    // saves_root ends in a separator whenever it is not empty, so a card's path is simply
    // saves_root plus the folder name.
    std::wstring saves_root, engine_ini, engine_name;
    ChangeCallback on_change = nullptr;
    // Row n of the folder list shows element n, so the list view and this vector must be refilled
    // together.
    std::vector<FolderRecord> folders_list;
    // The folder whose contents are held in card, or empty when none is selected. It can lag
    // behind the list's selection until the deferred message has run.
    std::wstring current_card;
    save_card::CardContents card;
    // filling mutes notifications caused by the code's own changes to lists and boxes,
    // selection_pending means that one deferred message is already queued, editing covers a folder
    // name being typed, and columns_made tells inserting columns from resizing them.
    bool filling = false, selection_pending = false, editing = false, columns_made = false;
    // A counter and not a flag, because the copy command raises it around the menu and
    // run_operation raises it again inside. Activation refreshes the window only at 0.
    int busy = 0;
    // The folder name behind each copy menu command, in menu order.
    std::vector<std::wstring> copy_targets;
};
WindowState g;
// Kept outside WindowState because the window class outlives the window, while g is reset on each
// closing.
bool class_registered = false;

// Lengths are written for 96 dpi: scale(12) is 12 there, 15 at 120 dpi and 18 at 144 dpi. It reads
// g.dpi, which must be set first.
int scale(int length) { return MulDiv(length, g.dpi, 96); }

// The questions of the operations as message boxes captioned "Saves".
class BoxAsker final : public Asker {
public:
    // No is the default button, so a stray Enter does not confirm; only an explicit Yes returns
    // true.
    bool confirm(const std::wstring& text) override {
        return ui::tool_message_box(g.window, text, tr_wide(L"Saves"), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
    }
    Answer replace(const std::wstring& text) override {
        const int r = ui::tool_message_box(g.window, text, tr_wide(L"Saves"), MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
        // Anything that is neither Yes nor No, including Esc or a box that could not be shown,
        // counts as cancel.
        return r == IDYES ? Answer::yes : r == IDNO ? Answer::no : Answer::cancel;
    }
    void warn(const std::wstring& text) override {
        ui::tool_message_box(g.window, text, tr_wide(L"Saves"), MB_OK | MB_ICONWARNING);
    }
};

// What one operation needs, made fresh for each. The order of the members matters: context is
// built from slots and asker, and members are initialised in the order they are declared.
struct Operation {
    IniSlots slots{g.engine_ini};
    BoxAsker asker;
    Context context{save_card::system_files(), slots, asker, g.saves_root};
};

// The control becomes a child of g.window, which must therefore be set already. Its size is a
// placeholder until layout runs.
HWND make(const wchar_t* cls, const std::wstring& text, DWORD style, int id, DWORD ex_style = 0) {
    return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, g.window,
                           HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
}

void set_text(HWND control, const std::wstring& text) { SetWindowTextW(control, text.c_str()); }

// Measures in the window's font, or the stock one before a font is set. An "&" in a caption is
// measured as a character of its own, so labels and buttons come out slightly wide and not too
// narrow.
int text_width(HWND control, const std::wstring& text) {
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, g.font ? HGDIOBJ(g.font) : GetStockObject(DEFAULT_GUI_FONT));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    // The old font goes back before the device context is released; a font must not stay selected
    // in it.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return size.cx;
}

std::wstring window_text(HWND control) {
    // One character more than the text, for the terminator that GetWindowTextW writes. "Close"
    // gets a buffer of 6 and is cut back to the 5 characters reported.
    std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
    return text;
}

// Starting from -1 searches from the first row. The result is -1 when nothing is selected or the
// list has not been created.
int selected_folder_row() { return g.folders ? int(SendMessageW(g.folders, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1; }

// Each hit is the starting point of the next search, so the rows come out in ascending order and
// the loop ends at the first negative result.
std::vector<int> selected_save_rows() {
    std::vector<int> rows;
    int row = -1;
    while ((row = int(SendMessageW(g.saves, LVM_GETNEXTITEM, WPARAM(row), LVNI_SELECTED))) >= 0) rows.push_back(row);
    return rows;
}

// Returns copies, so an operation can go on using them after a refresh has replaced g.card.
std::vector<save_card::SaveEntry> selected_saves() {
    std::vector<save_card::SaveEntry> out;
    for (int row : selected_save_rows()) {
        if (size_t(row) < g.card.saves.size()) out.push_back(g.card.saves[size_t(row)]);
    }
    return out;
}

void set_font() { g.font = ui::apply_message_font(g.window, g.dpi, g.font); }

// Title and alignment take effect only on the first call for a column; later calls change the
// width alone. One flag serves both lists, so it may be set only when all their columns exist.
void set_column(HWND list, int index, const wchar_t* title, int format, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    const std::wstring text = tr_wide(title);
    // The structure wants a writable pointer, but inserting a column only reads the text.
    column.pszText = const_cast<wchar_t*>(text.c_str());
    column.fmt = format;
    column.cx = width;
    if (!g.columns_made) SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(index), LPARAM(&column));
    else SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(index), width);
}

void set_columns() {
    RECT r{};
    GetClientRect(g.folders, &r);
    const int bar = GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(g.dpi));
    // The first column takes what the fixed ones and a vertical scroll bar leave. At 96 dpi, a
    // client width of 326 and a 17-pixel bar leave 326 - 40 - 50 - 72 - 17 = 147, and it does not
    // drop below 100.
    const int folder_width = std::max(scale(100), int(r.right) - scale(40) - scale(50) - scale(72) - bar);
    set_column(g.folders, 0, L"Folder", LVCFMT_LEFT, folder_width);
    set_column(g.folders, 1, L"Slot", LVCFMT_CENTER, scale(40));
    set_column(g.folders, 2, L"Saves", LVCFMT_RIGHT, scale(50));
    set_column(g.folders, 3, L"Used", LVCFMT_RIGHT, scale(72));
    GetClientRect(g.saves, &r);
    const int save_width = std::max(scale(120), int(r.right) - scale(150) - scale(62) - scale(132) - bar);
    set_column(g.saves, 0, L"Save", LVCFMT_LEFT, save_width);
    set_column(g.saves, 1, L"Kind", LVCFMT_LEFT, scale(150));
    set_column(g.saves, 2, L"Size", LVCFMT_RIGHT, scale(62));
    set_column(g.saves, 3, L"Saved", LVCFMT_LEFT, scale(132));
    g.columns_made = true;
}

// Places every control from the client size, top to bottom. It measures captions in the current
// font, so set_font has to come first, and it runs again after a change of dpi.
void layout() {
    RECT client{};
    GetClientRect(g.window, &client);
    const int W = client.right, H = client.bottom;
    // Negative sizes are raised to 0, so a very small window does not pass them to MoveWindow.
    auto place = [](HWND h, int x, int y, int w, int hgt) { MoveWindow(h, x, y, std::max(w, 0), std::max(hgt, 0), TRUE); };
    // The tip's height follows its wrapped text.
    RECT measure{0, 0, W - scale(24), 0};
    HDC dc = GetDC(g.tip);
    HGDIOBJ old = SelectObject(dc, g.font ? HGDIOBJ(g.font) : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring tip = window_text(g.tip);
    // With DT_CALCRECT nothing is drawn; only the rectangle's bottom grows to the height of the
    // wrapped text.
    DrawTextW(dc, tip.c_str(), int(tip.size()), &measure, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(g.tip, dc);
    const int t = std::max(scale(36), int(measure.bottom) + 2);
    place(g.tip, scale(12), scale(12), W - scale(24), t);
    place(g.root_line, scale(12), scale(12) + t, W - scale(24), scale(18));
    const int y = scale(12) + t + scale(26);
    int x = scale(12);
    for (int s = 0; s < 2; ++s) {
        const int label = std::max(scale(118), text_width(g.slot_label[s], window_text(g.slot_label[s])) + scale(8));
        place(g.slot_label[s], x, y + scale(5), label, scale(20));
        // For a drop-down box the height includes the opened list, so 300 is room for the entries
        // and not the height of the closed box.
        place(g.slot_box[s], x + label, y, scale(230), scale(300));
        x += label + scale(230) + scale(24);
    }
    // T is the top of the lists' area, B the row with the status and Close, and R the button row
    // above it. At 96 dpi, with a 36-pixel tip and a client height of 620, they are 114, 580 and
    // 544.
    const int T = y + scale(40), B = H - scale(40), R = B - scale(36);
    place(g.folders_label, scale(12), T, scale(330), scale(20));
    place(g.folders, scale(12), T + scale(22), scale(330), R - scale(8) - (T + scale(22)));
    HWND buttons[4] = {g.new_button, g.rename_button, g.clear_button, g.delete_button};
    int natural[4], total = 0;
    for (int i = 0; i < 4; ++i) total += natural[i] = text_width(buttons[i], window_text(buttons[i])) + scale(14);
    // The folder list's width of 330 less the three gaps of 6 between the four buttons.
    const int room = scale(312);
    x = scale(12);
    for (int i = 0; i < 4; ++i) {
        // Spare room is shared equally, and a shortage in proportion. Natural widths totalling 272
        // give each button 10 more; with a total of 400, a button of 100 shrinks to 312 * 100 /
        // 400 = 78.
        const int w = total > room ? MulDiv(room, natural[i], total) : natural[i] + (room - total) / 4;
        place(buttons[i], x, R, w, scale(28));
        x += w + scale(6);
    }
    const int right = scale(358), right_width = W - scale(370);
    place(g.summary, right, T, right_width, scale(84));
    // The list ends 100 above the button row and the description starts 92 above it, which leaves
    // a gap of 8.
    place(g.saves, right, T + scale(88), right_width, R - scale(100) - (T + scale(88)));
    place(g.description, right, R - scale(92), right_width, scale(84));
    const int copy_w = std::max(scale(120), text_width(g.copy_button, window_text(g.copy_button)) + scale(16));
    place(g.copy_button, right, R, copy_w, scale(28));
    const int delete_w = std::max(scale(120), text_width(g.delete_saves_button, window_text(g.delete_saves_button)) + scale(16));
    place(g.delete_saves_button, right + copy_w + scale(6), R, delete_w, scale(28));
    place(g.status, scale(12), B + scale(6), W - scale(24) - scale(118), scale(20));
    place(g.close_button, W - scale(122), B, scale(110), scale(28));
    // Comes last, because the column widths are worked out from the lists' new client sizes.
    set_columns();
}

void notify_change() {
    if (g.on_change) g.on_change();
}

void set_status(const std::wstring& text) { set_text(g.status, text); }

// Clear needs a folder that has saves, and copying needs a selected save and at least two folders,
// one of them being the source.
void update_buttons() {
    const int row = selected_folder_row();
    const bool folder = row >= 0 && size_t(row) < g.folders_list.size();
    const size_t chosen = selected_save_rows().size();
    EnableWindow(g.rename_button, folder);
    EnableWindow(g.delete_button, folder);
    EnableWindow(g.clear_button, folder && g.folders_list[size_t(row)].save_count > 0);
    EnableWindow(g.copy_button, chosen > 0 && g.folders_list.size() >= 2);
    EnableWindow(g.delete_saves_button, chosen > 0);
}

// One selected save gets its full description, several get a count and a total size, and none
// empties the box. It ends by updating the buttons, so callers need not do that themselves.
void update_description() {
    const std::vector<int> rows = selected_save_rows();
    std::wstring text;
    if (rows.size() == 1 && size_t(rows[0]) < g.card.saves.size()) {
        text = save_card::describe_save(g.card.saves[size_t(rows[0])]);
    } else if (rows.size() > 1) {
        int64_t total = 0;
        for (int r : rows) {
            if (size_t(r) < g.card.saves.size()) total += g.card.saves[size_t(r)].size_kb;
        }
        text = tr_fill(L"%d saves selected, %s KB.", {std::to_wstring(rows.size()), save_card::format_number(total)});
    }
    set_text(g.description, text);
    update_buttons();
}

std::wstring card_summary() {
    // Without a current card the summary explains how to make one, but only if there are no
    // folders at all; otherwise it stays empty.
    if (g.current_card.empty()) return g.folders_list.empty() ? tr_wide(L"No save folders yet. New makes one: a blank memory card.") : L"";
    if (!g.card.exists) return tr_fill(L"%s is not there any more.", {g.current_card});
    const size_t count = g.card.saves.size();
    const std::wstring saves_text = count == 0   ? tr_wide(L"no saves")
                                    : count == 1 ? tr_wide(L"1 save")
                                                 : tr_fill(L"%s saves", {save_card::format_number(int64_t(count))});
    // A folder may hold more than a card's capacity; the free space then reads 0 and not a
    // negative number.
    const int32_t used = g.card.used_kb, free_kb = std::max(0, save_card::card_capacity_kb - used);
    IniSlots slots(g.engine_ini);
    // Slots count from 0 in the code and from 1 in the text; a negative result means that the card
    // is in neither slot.
    const int slot = slot_of(slots, g.current_card);
    std::wstring text = slot >= 0 ? tr_fill(L"%s: %s, %s KB used of %s KB (%s KB free), in memory card slot %d.",
                                         {g.current_card, saves_text, save_card::format_number(used), L"8,000",
                                          save_card::format_number(free_kb), std::to_wstring(slot + 1)})
                                  : tr_fill(L"%s: %s, %s KB used of %s KB (%s KB free).",
                                         {g.current_card, saves_text, save_card::format_number(used), L"8,000",
                                          save_card::format_number(free_kb)});
    if (count > 0) {
        // Indexed by kind_order, which must stay within 0 to 5. A new kind needs a larger array
        // and a place in the order below, or its count is not shown.
        int counts[6] = {};
        for (const auto& s : g.card.saves) ++counts[save_card::kind_order(s.kind)];
        const save_card::SaveKind order[] = {save_card::SaveKind::game_data, save_card::SaveKind::replay,
                                             save_card::SaveKind::best_lap_replay, save_card::SaveKind::license_replay,
                                             save_card::SaveKind::car_setting, save_card::SaveKind::other};
        std::wstring line;
        for (save_card::SaveKind kind : order) {
            const int n = counts[save_card::kind_order(kind)];
            if (n == 0) continue;
            // The separator goes in front of every part but the first; kinds without saves were
            // skipped before, so it is not doubled.
            if (!line.empty()) line += L"  \x00B7  ";
            line += tr_fill(L"%s: %s", {save_card::kind_name(kind, n >= 2), save_card::format_number(n)});
        }
        text += L"\r\n" + line;
        for (const auto& s : g.card.saves) {
            const std::wstring summary = save_card::game_data_summary(s);
            // Saves without a summary text add no line, so a card may get none or several of these
            // lines.
            if (summary.empty()) continue;
            text += L"\r\n" + (s.region.empty() ? tr_wide(L"Game data") : tr_fill(L"Game data (%s)", {tr_wide(s.region)})) + L": " + summary;
        }
    }
    return text;
}

// Reads the selected folder from disk and refills the saves list, with icons, texts and selection.
// It relies on the folder list's selection and g.folders_list agreeing, so refresh calls it last.
void load_card() {
    // Names and not row numbers, since the rows may shift when the card is read again.
    std::vector<std::wstring> remembered;
    for (int row : selected_save_rows()) {
        if (size_t(row) < g.card.saves.size()) remembered.push_back(g.card.saves[size_t(row)].name);
    }
    const int row = selected_folder_row();
    const std::wstring card = row >= 0 && size_t(row) < g.folders_list.size() ? g.folders_list[size_t(row)].name : L"";
    // A different card may hold saves of the same names; they must not come up selected.
    if (card != g.current_card) remembered.clear();
    g.current_card = card;
    // The empty name is handled apart, because saves_root plus nothing would scan the root folder
    // itself as a card.
    g.card = card.empty() ? save_card::CardContents{} : save_card::scan_card(save_card::system_files(), g.saves_root + card);
    set_text(g.summary, card_summary());

    // From here until the flag is lowered, each row inserted or selected would otherwise run
    // update_description on a half-filled list.
    g.filling = true;
    SendMessageW(g.saves, LVM_DELETEALLITEMS, 0, 0);
    const int size = scale(32);
    // One more than the number of saves, so the initial size is at least 1 even for an empty card.
    HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32, int(g.card.saves.size()) + 1, 1);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size;
    // A negative height makes the bitmap top-down, so the icon's pixels can be copied in one run
    // without turning the rows over.
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    for (size_t i = 0; i < g.card.saves.size(); ++i) {
        const save_card::SaveEntry& s = g.card.saves[i];
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bitmap && bits) {
            const std::vector<uint32_t>* icon = save_card::icon_bitmap(save_card::system_files(), s, g.saves_root + g.current_card, size);
            // The length is checked because the copy fills a bitmap of exactly size * size pixels;
            // an icon of another length would leave gaps or run past its end.
            if (icon && icon->size() == size_t(size) * size_t(size)) {
                std::copy(icon->begin(), icon->end(), static_cast<uint32_t*>(bits));
            } else {
                // Zero pixels are fully transparent, so a save without a usable icon shows an
                // empty space.
                std::fill_n(static_cast<uint32_t*>(bits), size_t(size) * size_t(size), 0u);
            }
            ImageList_Add(images, bitmap, nullptr);
        }
        // The image list keeps its own copy of the picture, so the bitmap can go at once.
        if (bitmap) DeleteObject(bitmap);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = int(i);
        std::wstring title = save_card::save_title(s);
        item.pszText = title.data();
        item.iImage = int(i);
        const int at = int(SendMessageW(g.saves, LVM_INSERTITEMW, 0, LPARAM(&item)));
        std::wstring kind = save_card::kind_name(s.kind, false);
        if (!s.region.empty()) kind += L" (" + tr_wide(s.region) + L")";
        // Sub-items 1 to 3: kind, size and time. The main item already holds the title.
        std::wstring texts[3] = {kind, tr_fill(L"%s KB", {save_card::format_number(s.size_kb)}), save_card::format_saved_time(s.saved)};
        for (int c = 0; c < 3; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c + 1;
            sub.pszText = texts[c].data();
            SendMessageW(g.saves, LVM_SETITEMTEXTW, WPARAM(at), LPARAM(&sub));
        }
        for (const std::wstring& name : remembered) {
            if (equal_nocase(name, s.name)) {
                LVITEMW state{};
                state.stateMask = state.state = LVIS_SELECTED;
                SendMessageW(g.saves, LVM_SETITEMSTATE, WPARAM(at), LPARAM(&state));
            }
        }
    }
    HIMAGELIST previous = HIMAGELIST(SendMessageW(g.saves, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images)));
    // The message returns the list used before, which nothing needs once the new one is in place.
    if (previous && previous != images) ImageList_Destroy(previous);
    g.images = images;
    g.filling = false;
    // The selection notifications were muted during the fill, so the description and the buttons
    // are brought up to date here once.
    update_description();
}

// Offers each slot "(No card)", the usable folders and, when needed, the missing one it is set to.
// With A in slot 1, B in slot 2 and folders A, B and C, the first box lists A and C and the second
// B and C.
void fill_slot_boxes() {
    g.filling = true;
    IniSlots slots(g.engine_ini);
    const std::wstring value[2] = {slots.read(0), slots.read(1)};
    for (int s = 0; s < 2; ++s) {
        HWND box = g.slot_box[s];
        SendMessageW(box, CB_RESETCONTENT, 0, 0);
        SendMessageW(box, CB_ADDSTRING, 0, LPARAM(tr_wide(L"(No card)").c_str()));
        // Entry 0 is "(No card)". A -1 means that the slot names a folder which has not been found
        // yet.
        int chosen = value[s].empty() ? 0 : -1;
        for (const FolderRecord& f : g.folders_list) {
            // The check returns a complaint for a name that will not do, so such folders are left
            // out of the boxes though they appear in the folder list.
            if (!save_folder_name_check(wide_to_utf8(f.name)).empty()) continue;
            // The card of the other slot is left out, so the same folder cannot be picked for
            // both.
            if (!value[1 - s].empty() && equal_nocase(f.name, value[1 - s])) continue;
            const int at = int(SendMessageW(box, CB_ADDSTRING, 0, LPARAM(f.name.c_str())));
            if (!value[s].empty() && equal_nocase(f.name, value[s])) chosen = at;
        }
        // A configured folder that was not found gets an entry of its own, so the box shows the
        // real setting and does not look as if no card were chosen.
        if (chosen < 0) chosen = int(SendMessageW(box, CB_ADDSTRING, 0, LPARAM(tr_fill(L"%s (not found)", {value[s]}).c_str())));
        SendMessageW(box, CB_SETCURSEL, WPARAM(chosen), 0);
    }
    g.filling = false;
}

// Reads the folders again and rebuilds the list, the slot boxes and the card view. An empty name
// keeps the selected row, or else the current card. It replaces g.folders_list, so callers must
// not hold references into it.
void refresh(const std::wstring& wanted_name) {
    std::wstring wanted = wanted_name;
    if (wanted.empty()) {
        const int row = selected_folder_row();
        wanted = row >= 0 && size_t(row) < g.folders_list.size() ? g.folders_list[size_t(row)].name : g.current_card;
    }
    Operation op;
    // Runs before the folders are read, so that what it removes does not appear in the list.
    remove_leftovers(op.context);
    g.folders_list = read_folders(op.context);
    g.filling = true;
    SendMessageW(g.folders, LVM_DELETEALLITEMS, 0, 0);
    const std::wstring slot_value[2] = {op.slots.read(0), op.slots.read(1)};
    // The first row is the fallback when the wanted folder is gone; -1 means there is nothing to
    // select.
    int select = g.folders_list.empty() ? -1 : 0;
    for (size_t i = 0; i < g.folders_list.size(); ++i) {
        const FolderRecord& f = g.folders_list[i];
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        std::wstring name = f.name;
        item.pszText = name.data();
        const int at = int(SendMessageW(g.folders, LVM_INSERTITEMW, 0, LPARAM(&item)));
        std::wstring slot;
        // Stops at the first match, so a folder named by both slots shows "1".
        for (int s = 0; s < 2 && slot.empty(); ++s) {
            if (!slot_value[s].empty() && equal_nocase(slot_value[s], f.name)) slot = std::to_wstring(s + 1);
        }
        std::wstring texts[3] = {slot, save_card::format_number(f.save_count), tr_fill(L"%s KB", {save_card::format_number(f.used_kb)})};
        for (int c = 0; c < 3; ++c) {
            LVITEMW sub{};
            sub.iSubItem = c + 1;
            sub.pszText = texts[c].data();
            SendMessageW(g.folders, LVM_SETITEMTEXTW, WPARAM(at), LPARAM(&sub));
        }
        if (equal_nocase(f.name, wanted)) select = int(i);
    }
    // Selecting the row here is muted by filling, so no deferred message is posted; load_card
    // below does that work directly.
    if (select >= 0) {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(g.folders, LVM_SETITEMSTATE, WPARAM(select), LPARAM(&state));
        SendMessageW(g.folders, LVM_ENSUREVISIBLE, WPARAM(select), FALSE);
    }
    g.filling = false;
    // Both steps need the finished list: the boxes take their names from g.folders_list, and
    // load_card starts from the row just selected.
    fill_slot_boxes();
    load_card();
}

void start_name_edit() {
    const int row = selected_folder_row();
    if (row < 0) return;
    // A list view edits a label only while it has the focus, and this call may come from the
    // Rename button.
    SetFocus(g.folders);
    SendMessageW(g.folders, LVM_EDITLABELW, WPARAM(row), 0);
}

// Runs an operation with `busy` raised, so that its message boxes do not refresh the window.
template <class F>
void run_operation(F operation, bool refresh_after = true) {
    ++g.busy;
    Operation op;
    const Outcome out = operation(op.context);
    // The refresh comes before the status and the callback, so both follow a window that already
    // shows the result. An empty status leaves the earlier text standing.
    if (out.changed && refresh_after) refresh(out.select);
    if (!out.status.empty()) set_status(out.status);
    if (out.changed) notify_change();
    --g.busy;
}

void on_new() {
    Outcome out;
    {
        Operation op;
        // The inner block ends this Operation before refresh makes its own.
        out = new_card(op.context, g.folders_list);
    }
    if (out.changed) refresh(out.select);
    set_status(out.status);
    if (out.changed) {
        notify_change();
        // Comes last: refresh has selected the row named by out.select, and the edit opens on the
        // selected row.
        start_name_edit();
    }
}

// Lists the other folders with their free space under the button and copies the selected saves to
// the one picked.
void on_copy_menu() {
    if (selected_save_rows().empty()) return;
    g.copy_targets.clear();
    HMENU menu = CreatePopupMenu();
    for (const FolderRecord& f : g.folders_list) {
        if (equal_nocase(f.name, g.current_card)) continue;
        // The tab puts the free space in the menu's right-hand column.
        const std::wstring text =
            f.name + L"\t" + tr_fill(L"%s KB free", {save_card::format_number(std::max(0, save_card::card_capacity_kb - f.used_kb))});
        AppendMenuW(menu, MF_STRING, UINT_PTR(first_copy_command + int(g.copy_targets.size())), text.c_str());
        g.copy_targets.push_back(f.name);
    }
    if (g.copy_targets.empty()) {
        DestroyMenu(menu);
        set_status(tr_wide(L"There is no other save folder to copy to: New makes one."));
        return;
    }
    RECT r{};
    GetWindowRect(g.copy_button, &r);
    // TPM_RETURNCMD returns the picked id here instead of sending WM_COMMAND; 0 means that the
    // menu was dismissed.
    const int command = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, r.left, r.bottom, 0,
                                           g.window, nullptr));
    DestroyMenu(menu);
    // With three targets the commands are 3300 to 3302, and 3301 picks copy_targets[1]. The 0 of a
    // dismissed menu falls outside the range.
    if (command >= first_copy_command && command < first_copy_command + int(g.copy_targets.size())) {
        const std::wstring target = g.copy_targets[size_t(command - first_copy_command)];
        // The selection and the card's name are copied before the operation, whose refresh
        // replaces both in g.
        const auto chosen = selected_saves();
        const std::wstring card = g.current_card;
        run_operation([&](Context& c) { return copy_saves(c, card, chosen, target); });
    }
}

// Stores the picked folder for the slot; position 0 is "(No card)" and leaves the name empty.
void on_slot_chosen(int slot) {
    HWND box = g.slot_box[slot];
    const int at = int(SendMessageW(box, CB_GETCURSEL, 0, 0));
    if (at < 0) return;
    std::wstring chosen;
    if (at > 0) {
        // Length plus one for the terminator; the second resize cuts back to the characters
        // copied.
        chosen.resize(size_t(SendMessageW(box, CB_GETLBTEXTLEN, WPARAM(at), 0)) + 1);
        chosen.resize(size_t(SendMessageW(box, CB_GETLBTEXT, WPARAM(at), LPARAM(chosen.data()))));
    }
    IniSlots slots(g.engine_ini);
    const std::wstring current = slots.read(slot);
    // Picking the "(not found)" entry again keeps the setting; otherwise its label would be stored
    // as a folder name.
    if (!current.empty() && chosen == tr_fill(L"%s (not found)", {current})) return;
    slots.write(slot, chosen);
    // Refilling both boxes is what takes this card out of the other slot's choices and gives the
    // former one back.
    refresh(L"");
    const std::wstring number = std::to_wstring(slot + 1);
    set_status(chosen.empty()
                   ? tr_fill(L"Memory card slot %d: no card. The game takes it when it starts (in the game: F2 > MEMORY CARDS).", {number})
                   : tr_fill(L"Memory card slot %d: %s. The game takes it when it starts (in the game: F2 > MEMORY CARDS).",
                          {number, chosen}));
    notify_change();
}

LRESULT on_notify(NMHDR* header) {
    if (header->hwndFrom == g.folders) {
        switch (header->code) {
            case LVN_ITEMCHANGED: {
                const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
                // Moving from one row to another sends a change for each of them. The pending flag
                // joins them into one posted message, so the card is read once, when the selection
                // has settled.
                if (!g.filling && (change->uChanged & LVIF_STATE) && ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) &&
                    !g.selection_pending) {
                    g.selection_pending = true;
                    PostMessageW(g.window, msg_deferred_selection, 0, 0);
                }
                return 0;
            }
            case LVN_BEGINLABELEDITW: {
                // While this is set, is_dialog_message leaves Enter and Esc to the edit box, and
                // activating the window does not rebuild the list under it.
                g.editing = true;
                if (HWND edit = HWND(SendMessageW(g.folders, LVM_GETEDITCONTROL, 0, 0))) SendMessageW(edit, EM_LIMITTEXT, 64, 0);
                return FALSE;
            }
            case LVN_ENDLABELEDITW: {
                g.editing = false;
                const auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
                std::wstring text;
                // A null text means that the edit was cancelled; rename_card then gets a null
                // pointer, which differs from an empty name.
                if (info->item.pszText) text = info->item.pszText;
                bool accept = false;
                ++g.busy;
                Operation op;
                const Outcome out = rename_card(op.context, g.folders_list, info->item.iItem, info->item.pszText ? &text : nullptr, accept);
                if (accept) {
                    g.current_card = text;
                    // Posted and not called, because refresh empties the list while the list view
                    // is still finishing this edit. The new name is stored first, so that
                    // msg_refresh selects the renamed folder.
                    PostMessageW(g.window, msg_refresh, 0, 0);
                    set_status(out.status);
                }
                --g.busy;
                // TRUE lets the list view keep the typed text; FALSE puts the old label back.
                return accept ? TRUE : FALSE;
            }
            case LVN_KEYDOWN: {
                const auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
                if (key->wVKey == VK_F2) start_name_edit();
                if (key->wVKey == VK_DELETE) {
                    const int row = selected_folder_row();
                    // A copy, since the refresh inside run_operation replaces g.folders_list.
                    const auto folders = g.folders_list;
                    run_operation([&](Context& c) { return delete_card(c, folders, row); });
                }
                return 0;
            }
            default: return 0;
        }
    }
    if (header->hwndFrom == g.saves) {
        // This list allows several selected rows and updating the text reads nothing from disk, so
        // it is done directly and not deferred.
        if (header->code == LVN_ITEMCHANGED && !g.filling) update_description();
        if (header->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) {
            const auto chosen = selected_saves();
            const std::wstring card = g.current_card;
            run_operation([&](Context& c) { return delete_saves(c, card, chosen); });
        }
    }
    return 0;
}

void on_command(int id, int code) {
    switch (id) {
        case id_slot1:
        case id_slot2:
            if (code == CBN_SELCHANGE && !g.filling) on_slot_chosen(id - id_slot1);
            return;
        case id_new: on_new(); return;
        case id_rename: start_name_edit(); return;
        case id_clear: {
            const int row = selected_folder_row();
            if (row < 0 || size_t(row) >= g.folders_list.size()) return;
            // Copied out of the vector for the same reason: the element would not survive the
            // refresh.
            const FolderRecord folder = g.folders_list[size_t(row)];
            run_operation([&](Context& c) { return clear_card(c, folder); });
            return;
        }
        case id_delete: {
            const int row = selected_folder_row();
            const auto folders = g.folders_list;
            run_operation([&](Context& c) { return delete_card(c, folders, row); });
            return;
        }
        // Raised around the menu as well, so that a change of activation meanwhile does not
        // refresh the folders the menu was built from.
        case id_copy: ++g.busy; on_copy_menu(); --g.busy; return;
        case id_delete_saves: {
            const auto chosen = selected_saves();
            const std::wstring card = g.current_card;
            run_operation([&](Context& c) { return delete_saves(c, card, chosen); });
            return;
        }
        // Reached by the Close button, which carries this id, and by Esc through IsDialogMessageW.
        case IDCANCEL: DestroyWindow(g.window); return;
        default: return;
    }
}

// The order of creation is the Tab order. Each label is made just before its control, so that the
// label's Alt key moves the focus there.
void create_controls() {
    g.tip = make(L"Static", tr_wide(L"Each save folder is one memory card (8 MB). The game's memory card slots take the folders picked "
                                    L"here when it starts; in the game, F2 > MEMORY CARDS swaps them."),
                 SS_NOPREFIX, id_tip);
    g.root_line = make(L"Static", tr_fill(L"The folders: %s", {g.saves_root}), SS_NOPREFIX | SS_PATHELLIPSIS, id_root_line);
    g.slot_label[0] = make(L"Static", tr_wide(L"Memory card slot &1:"), 0, id_slot1_label);
    g.slot_box[0] = make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id_slot1);
    g.slot_label[1] = make(L"Static", tr_wide(L"Memory card slot &2:"), 0, id_slot2_label);
    g.slot_box[1] = make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id_slot2);
    g.folders_label = make(L"Static", tr_wide(L"Save &folders"), 0, id_folders_label);
    g.folders = make(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_EDITLABELS | LVS_NOSORTHEADER | WS_TABSTOP,
                     id_folders, WS_EX_CLIENTEDGE);
    SendMessageW(g.folders, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    g.new_button = make(L"Button", tr_wide(L"&New"), BS_PUSHBUTTON | WS_TABSTOP, id_new);
    g.rename_button = make(L"Button", tr_wide(L"&Rename"), BS_PUSHBUTTON | WS_TABSTOP, id_rename);
    g.clear_button = make(L"Button", tr_wide(L"C&lear..."), BS_PUSHBUTTON | WS_TABSTOP, id_clear);
    g.delete_button = make(L"Button", tr_wide(L"&Delete..."), BS_PUSHBUTTON | WS_TABSTOP, id_delete);
    g.summary = make(L"Static", L"", SS_NOPREFIX, id_summary);
    g.saves = make(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP, id_saves, WS_EX_CLIENTEDGE);
    SendMessageW(g.saves, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    g.description = make(L"Edit", L"", ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL | WS_TABSTOP, id_description,
                         WS_EX_CLIENTEDGE);
    g.copy_button = make(L"Button", tr_wide(L"&Copy to..."), BS_PUSHBUTTON | WS_TABSTOP, id_copy);
    g.delete_saves_button = make(L"Button", tr_wide(L"Delete sa&ves..."), BS_PUSHBUTTON | WS_TABSTOP, id_delete_saves);
    g.status = make(L"Static", L"", SS_NOPREFIX | SS_ENDELLIPSIS, id_status);
    // The IDCANCEL id makes Esc act like pressing this button.
    g.close_button = make(L"Button", tr_wide(L"Close"), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ACTIVATE:
            // Coming back to the window reads the folders again, since they may have changed on
            // disk. It is held back during a name edit or an operation, and before the controls
            // exist.
            if (LOWORD(wparam) != WA_INACTIVE && !g.editing && g.busy == 0 && g.folders) refresh(L"");
            break;
        case WM_NOTIFY: return on_notify(reinterpret_cast<NMHDR*>(lparam));
        case WM_COMMAND: on_command(LOWORD(wparam), HIWORD(wparam)); return 0;
        case WM_CTLCOLORSTATIC: {
            HDC dc = HDC(wparam);
            // A read-only edit box also asks for its colours through this message; it gets the
            // window colour so that it looks like the lists, while labels take the dialog's
            // background.
            if (HWND(lparam) == g.description) {
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return LRESULT(GetSysColorBrush(COLOR_WINDOW));
            }
            SetBkMode(dc, TRANSPARENT);
            return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
        }
        case msg_deferred_selection: {
            // Lowered before the work, so a later change of selection can post again. If the
            // selection ended where it began, the card is not read again and only the buttons are
            // updated.
            g.selection_pending = false;
            const int row = selected_folder_row();
            const std::wstring name = row >= 0 && size_t(row) < g.folders_list.size() ? g.folders_list[size_t(row)].name : L"";
            if (name != g.current_card) load_card();
            else update_buttons();
            return 0;
        }
        case msg_refresh:
            refresh(g.current_card);
            notify_change();
            return 0;
        case WM_DPICHANGED: {
            g.dpi = HIWORD(wparam);
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // The order matters: the layout measures text in the new font, and load_card draws the
            // icons again at the new size.
            set_font();
            layout();
            load_card();
            return 0;
        }
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_DESTROY: {
            if (g.font) DeleteObject(g.font);
            HIMAGELIST images = g.images;
            // A fresh state has a null window, so the next open_window builds a new one and
            // is_dialog_message takes no more messages.
            g = WindowState();
            if (images) ImageList_Destroy(images);
            return 0;
        }
        default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

void open_window(HWND owner, const std::wstring& saves_root, const std::wstring& engine_ini, const std::wstring& engine_name,
                 ChangeCallback on_change) {
    // Only one Saves window exists at a time. A second call brings it to the front and ignores its
    // arguments.
    if (g.window) {
        ShowWindow(g.window, SW_RESTORE);
        SetForegroundWindow(g.window);
        return;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!ui::register_tool_class(class_registered, k_class, window_proc, owner)) return;
    g = WindowState();
    g.saves_root = saves_root;
    // Adds the missing separator, on which all the later path joining relies.
    if (!g.saves_root.empty() && g.saves_root.back() != L'\\' && g.saves_root.back() != L'/') g.saves_root += L'\\';
    g.engine_ini = engine_ini;
    g.engine_name = engine_name;
    g.on_change = on_change;
    g.dpi = ui::owner_dpi(owner);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const ui::ToolWindowPlace place = ui::tool_window_place(owner, g.dpi, style, 960, 660);
    const std::wstring title = tr_wide(L"Saves") + L" - " + engine_name;
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, k_class, title.c_str(), style, place.x, place.y, place.w, place.h,
                                  owner, nullptr, instance, nullptr);
    if (!window) return;
    // Set before create_controls, because make uses it as the parent. Messages sent during the
    // creation above find g.folders null and so cause no refresh.
    g.window = window;
    create_controls();
    set_font();
    // Before refresh, because layout also inserts the columns that the rows' further texts go
    // into.
    layout();
    refresh(L"");
    const size_t count = g.folders_list.size();
    set_status(count == 0   ? tr_wide(L"No save folders yet: New makes one.")
               : count == 1 ? tr_fill(L"1 save folder in %s", {g.saves_root})
                            : tr_fill(L"%s save folders in %s", {save_card::format_number(int64_t(count)), g.saves_root}));
    ShowWindow(window, SW_SHOW);
    // With no folder there is nothing to select, so the focus goes to New.
    SetFocus(count > 0 ? g.folders : g.new_button);
}

bool is_dialog_message(MSG* message) {
    if (!g.window || g.editing) return false;
    // Messages for the launcher's other windows are left to the caller's own handling.
    if (message->hwnd != g.window && !IsChild(g.window, message->hwnd)) return false;
    return IsDialogMessageW(g.window, message) != FALSE;
}

// Uses only its arguments and not g, so the Play page can call it while the Saves window is
// closed. The root gets its separator here just as open_window adds it.
std::wstring slots_summary(const std::wstring& saves_root, const std::wstring& engine_ini) {
    IniSlots slots(engine_ini);
    std::wstring root = saves_root;
    if (!root.empty() && root.back() != L'\\' && root.back() != L'/') root += L'\\';
    return saves::slots_summary(save_card::system_files(), slots, root);
}

}  // namespace saves
