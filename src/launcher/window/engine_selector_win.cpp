/*
 * Shows a window listing engine folders, reports which one the user picked and can then start that
 * engine's launcher as a process of its own. Everything the window needs sits in one global
 * Selector, where row 0 is this launcher's own folder and the later rows come from the [Engines]
 * section of kz8pc.ini. Changes to the list are saved to that file first, and the rows are then
 * rebuilt from it. The window procedure only records an action and sets a flag; the message loop
 * in run_selector sees the flag, copies out the chosen paths and cleans up. start_engine does not
 * use that state and works from the paths it is given.
 */
#include <windows.h>

#include <commctrl.h>

#include "base/text/util.h"
#include "launcher/install/ini_lists.h"
#include "launcher/install/install_files.h"
#include "launcher/ui/engines.h"
#include "launcher/window/engine_selector.h"
#include "launcher/window/window_state_win.h"

namespace engines {

namespace {

constexpr wchar_t k_class[] = L"KZ8EngineSelector";
constexpr wchar_t k_box_title[] = L"Veloran 3 Q-Line";
// layout() walks from id_list to id_label to set the fonts, so the control ids must stay
// consecutive with these two at the ends.
constexpr int id_list = 100, id_start = 101, id_add = 102, id_remove = 103, id_exit = 104, id_label = 105;
constexpr DWORD k_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// Sizes for 96 dpi; they pass through scaled() before they reach the system.
constexpr int client_width = 560, client_height = 300, margin = 14, button_width = 124, button_height = 28,
              label_height = 22, row_height = 42, icon_size = 32;

// The icon is a bare handle: copying an Engine copies the handle, and dropping one frees nothing.
// destroy_icons must run before rows are cleared.
struct Engine {
    std::wstring folder;
    std::wstring name;
    bool own = false;
    bool found = false;
    HICON icon = nullptr;
};

// The action starts as exit, so leaving without a choice counts as one. The chosen index has a
// meaning only once choose_selected has set it.
struct Selector {
    HINSTANCE instance = nullptr;
    int dpi = 96;
    std::wstring folder;  // ends in a backslash
    std::wstring settings;
    std::vector<Engine> rows;
    bool done = false;
    int action = action_exit;
    size_t chosen = 0;
    HFONT font = nullptr, bold = nullptr;
    HWND window = nullptr, list = nullptr;
};

Selector g;

// MulDiv rounds to the nearest whole number: a row of 42 becomes 63 at 144 dpi, and 53 at 120 dpi,
// where the exact value is 52.5.
int scaled(int x) { return MulDiv(x, g.dpi, 96); }

HWND control(int id) { return GetDlgItem(g.window, id); }

// The list box is not sorted, so its index is also the index into g.rows. Gives -1 when nothing is
// selected.
int selected_row() {
    LRESULT at = SendMessageW(g.list, LB_GETCURSEL, 0, 0);
    return at == LB_ERR || size_t(at) >= g.rows.size() ? -1 : int(at);
}

// Clears each handle after destroying it, so a second call, such as the one in finish(), does not
// destroy it twice.
void destroy_icons() {
    for (Engine& row : g.rows) {
        if (row.icon) DestroyIcon(row.icon);
        row.icon = nullptr;
    }
}

// The program's icon at that size, scaled down from a larger one (comctl32's function, which the
// import library does not name).
HICON program_icon(int size) {
    using LoadScaled = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    // Only looks the library up among those already loaded. Version 5 of comctl32 has no
    // LoadIconWithScaleDown, in which case load stays null and LoadImageW does the work.
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    auto load = comctl ? reinterpret_cast<LoadScaled>(
                             reinterpret_cast<void*>(GetProcAddress(comctl, "LoadIconWithScaleDown")))
                       : nullptr;
    HICON icon = nullptr;
    if (load && SUCCEEDED(load(g.instance, MAKEINTRESOURCEW(101), size, size, &icon))) return icon;
    // Loaded without LR_SHARED, so the icon belongs to the caller and may be passed to DestroyIcon
    // like the others.
    return static_cast<HICON>(LoadImageW(g.instance, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0));
}

// Has to run again after a change of dpi, as the icons are made for one pixel size. The own row
// uses the program's resource and falls back to the launcher file as the other rows do; a row
// without any icon keeps null and is drawn without one.
void load_icons() {
    const int size = scaled(icon_size);
    destroy_icons();
    for (Engine& row : g.rows) {
        if (row.own) row.icon = program_icon(size);
        if (!row.icon) {
            const std::wstring program = row.folder + L"\\kz8launcher.exe";
            HICON icon = nullptr;
            UINT id = 0;
            // The call returns the number of icons extracted, but 0xFFFFFFFF when the file is not
            // found, so a test for non-zero would not do.
            if (PrivateExtractIconsW(program.c_str(), 0, size, size, &icon, &id, 1, 0) == 1) row.icon = icon;
        }
    }
}

int box(const std::wstring& text, UINT flags) { return MessageBoxW(g.window, text.c_str(), k_box_title, flags); }

// Rebuilds g.rows from the ini file and then the list box from g.rows, which keeps their indexes
// equal. It does not touch the buttons, so callers follow it with update_buttons.
void rebuild_list(size_t select) {
    destroy_icons();
    g.rows.clear();
    Engine own;
    own.folder = strip_trailing_separators(g.folder);
    own.own = true;
    own.found = true;
    own.name = install::is_file(own.folder + L"\\engine.txt") ? read_engine_name(own.folder) : L"Veloran 3 Q-Line";
    g.rows.push_back(own);
    for (const std::wstring& folder : load_list(g.settings)) {
        Engine row;
        row.folder = folder;
        row.name = read_engine_name(folder);
        row.found = is_engine_folder(folder);
        g.rows.push_back(row);
    }
    load_icons();
    SendMessageW(g.list, LB_RESETCONTENT, 0, 0);
    // draw_row paints from g.rows; the texts stored here let the list box find a row by typed
    // letters.
    for (const Engine& row : g.rows) SendMessageW(g.list, LB_ADDSTRING, 0, LPARAM(row.name.c_str()));
    // The own row is always present, so size() - 1 cannot wrap. An index past the end selects the
    // last row.
    const size_t at = select < g.rows.size() ? select : g.rows.size() - 1;
    SendMessageW(g.list, LB_SETCURSEL, WPARAM(at), 0);
}

// LB_SETCURSEL sends no LBN_SELCHANGE, so code that moves the selection must call this itself.
// Start needs a found engine, and Remove is off for row 0.
void update_buttons() {
    const int row = selected_row();
    EnableWindow(control(id_start), row >= 0 && g.rows[size_t(row)].found);
    EnableWindow(control(id_remove), row > 0);
}

void choose_selected() {
    const int row = selected_row();
    // Repeats the test behind the Start button, because a double click on a row arrives here even
    // while that button is disabled.
    if (row < 0 || !g.rows[size_t(row)].found) return;
    g.chosen = size_t(row);
    g.action = row == 0 ? action_this_engine : action_other_engine;
    // Written at the moment of choice, so exiting leaves the remembered engine as it was.
    ui::ini_write(g.settings, L"Engines", L"Last", row == 0 ? L"" : g.rows[size_t(row)].folder.c_str());
    g.done = true;
    // A choice sent from another thread wakes the message loop, which looks at the flag.
    PostMessageW(g.window, WM_NULL, 0, 0);
}

// Keeps the order of g.rows, own folder first, so an index that check_add or row_of_last returns
// can be used as a list row.
std::vector<std::wstring> row_folders() {
    std::vector<std::wstring> folders;
    for (const Engine& row : g.rows) folders.push_back(row.folder);
    return folders;
}

// Picks a folder, checks it, asks the user and only then saves. Leaving at any step before the
// save keeps the list as it was.
void add_engine() {
    const std::wstring folder = strip_trailing_separators(
        pick_folder(g.window, tr_wide(L"Choose an engine's folder (it holds kz8launcher.exe and kz8pc.exe)"),
                    tr_wide(L"Add engine"), std::wstring()));
    if (folder.empty()) return;
    size_t row = 0;
    switch (check_add(row_folders(), folder, is_engine_folder(folder), row)) {
        case AddCheck::not_engine: {
            std::wstring text = tr_wide(L"%s is not an engine: it has no %s and %s.\n\nAn engine is the folder \"Kessrig.cmd\" makes.");
            // Each pass fills the first %s still left, so a translation must keep the three
            // placeholders in this order: folder, launcher, game.
            for (const std::wstring& value : {folder, std::wstring(L"kz8launcher.exe"), std::wstring(L"kz8pc.exe")}) {
                const size_t at = text.find(L"%s");
                if (at != std::wstring::npos) text.replace(at, 2, value);
            }
            box(text, MB_OK | MB_ICONWARNING);
            return;
        }
        case AddCheck::own:
        case AddCheck::listed:
            box(tr_wide(row == 0 ? L"That is this launcher's own folder: it is the first engine of the list."
                                 : L"That engine is in the list already."),
                MB_OK | MB_ICONINFORMATION);
            // check_add has set row to the matching entry, so the user is shown the engine that is
            // already there.
            SendMessageW(g.list, LB_SETCURSEL, WPARAM(row), 0);
            update_buttons();
            return;
        case AddCheck::full:
            box(tr_wide(L"The list is full: remove an engine first."), MB_OK | MB_ICONINFORMATION);
            return;
        case AddCheck::add:
            break;
    }
    std::wstring text = tr_wide(
        L"Make sure this engine is from a source you trust.\n\n%s\n%s\n\nAn engine is a program: its launcher and its "
        L"game run on this PC as any program you start, with your files and your settings in reach. Nothing checks what "
        L"it does.\n\nAdd it to the list?");
    for (const std::wstring& value : {read_engine_name(folder), folder}) {
        const size_t at = text.find(L"%s");
        if (at != std::wstring::npos) text.replace(at, 2, value);
    }
    // Cancel is the default button, so pressing Enter without reading does not add the engine.
    if (box(text, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) return;
    // Starts from the saved list and not from g.rows, which also holds the own folder.
    std::vector<std::wstring> folders = load_list(g.settings);
    folders.push_back(folder);
    save_list(g.settings, folders);
    // The own row shifts the saved folders by one: with three saved folders the newest is at row
    // 3, which is folders.size().
    rebuild_list(folders.size());
    update_buttons();
    SetFocus(g.list);
}

// Takes the entry off the list and leaves the engine's files alone. The row test matters because
// the Delete key comes here without passing the Remove button.
void remove_engine() {
    const int row = selected_row();
    if (row <= 0) return;
    std::vector<std::wstring> folders = load_list(g.settings);
    for (size_t i = 0; i < folders.size(); ++i) {
        // Finds the entry by its folder and not by row - 1, so the right one goes even if the
        // saved list no longer lines up with the rows.
        if (same_folder(folders[i], g.rows[size_t(row)].folder)) {
            folders.erase(folders.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    save_list(g.settings, folders);
    // The same index now holds the next engine. After removing row 2 of three rows, only two are
    // left and rebuild_list settles on row 1.
    rebuild_list(size_t(row));
    update_buttons();
    SetFocus(g.list);
}

// Called with null once the controls exist, which centres the window, and with the system's
// rectangle when the dpi changes. g.dpi must be up to date before either call.
void layout(const RECT* suggested) {
    HFONT font = nullptr, bold = nullptr;
    ui::message_fonts(g.dpi, &font, &bold);
    // Controls keep the font handle they are given without copying it, so they get the new fonts
    // before the old ones are deleted.
    for (int id = id_list; id <= id_label; ++id) SendMessageW(control(id), WM_SETFONT, WPARAM(font), FALSE);
    if (g.font) DeleteObject(g.font);
    if (g.bold) DeleteObject(g.bold);
    g.font = font;
    g.bold = bold;

    RECT frame{0, 0, scaled(client_width), scaled(client_height)};
    AdjustWindowRectExForDpi(&frame, k_style, FALSE, 0, UINT(g.dpi));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = 0, y = 0;
    // Only the position is taken from the suggestion; the size is worked out above from the new
    // dpi.
    if (suggested) {
        x = suggested->left;
        y = suggested->top;
    } else {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = MonitorFromWindow(g.window, MONITOR_DEFAULTTOPRIMARY);
        GetMonitorInfoW(monitor, &info);
        // Centres within the work area, which leaves out the taskbar: a window 576 wide in a work
        // area 1920 wide starts 672 from its left edge.
        x = info.rcWork.left + (info.rcWork.right - info.rcWork.left - width) / 2;
        y = info.rcWork.top + (info.rcWork.bottom - info.rcWork.top - height) / 2;
    }
    SetWindowPos(g.window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Three margins and the button column come off the width: the list gets 560 - 42 - 124 = 394
    // and ends at 408, and the buttons start at 422, one margin further on.
    const int list_width = client_width - 3 * margin - button_width, button_x = client_width - button_width - margin;
    const auto place = [](int id, int left, int top, int w, int h) {
        MoveWindow(control(id), scaled(left), scaled(top), scaled(w), scaled(h), FALSE);
    };
    place(id_label, margin, margin, list_width, label_height);
    place(id_list, margin, 36, list_width, client_height - 36 - margin);
    place(id_start, button_x, 36, button_width, button_height);
    place(id_add, button_x, 72, button_width, button_height);
    place(id_remove, button_x, 108, button_width, button_height);
    place(id_exit, button_x, client_height - button_height - margin, button_width, button_height);
    // The list box asks for its row height by WM_MEASUREITEM only when it is created, before the
    // window's dpi has been read, so the height is set again here.
    SendMessageW(g.list, LB_SETITEMHEIGHT, 0, scaled(row_height));
    load_icons();
    InvalidateRect(g.window, nullptr, TRUE);
}

void draw_row(const DRAWITEMSTRUCT& item) {
    // The system sends item -1 to have the focus drawn in an empty list, which can happen while
    // the rows are being rebuilt.
    if (item.itemID == UINT(-1) || item.itemID >= g.rows.size()) return;
    const Engine& row = g.rows[item.itemID];
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    const int icon = scaled(icon_size);
    if (row.icon) {
        DrawIconEx(dc, r.left + scaled(6), r.top + (r.bottom - r.top - icon) / 2, row.icon, icon, icon, 0, nullptr,
                   DI_NORMAL);
    }
    const int left = r.left + scaled(6) + icon + scaled(8), right = r.right - scaled(8);
    // At 96 dpi the name takes 3 to 23 of the 42 pixels and the folder 23 to 39.
    RECT first{left, r.top + scaled(3), right, r.top + scaled(23)};
    HGDIOBJ old = SelectObject(dc, g.bold ? g.bold : g.font);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : row.found ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, row.name.c_str(), -1, &first, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, g.font);
    RECT second{left, r.top + scaled(23), right, r.bottom - scaled(3)};
    std::wstring text = row.folder;
    if (!row.found) {
        text = tr_wide(L"Not found (%s, %s): %s");
        for (const std::wstring& value : {std::wstring(L"kz8launcher.exe"), std::wstring(L"kz8pc.exe"), row.folder}) {
            const size_t at = text.find(L"%s");
            if (at != std::wstring::npos) text.replace(at, 2, value);
        }
    }
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT));
    DrawTextW(dc, text.c_str(), -1, &second, DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS | DT_NOPREFIX);
    SelectObject(dc, old);
    // Windows hides focus rectangles until the keyboard is used; the window's UI state tells
    // whether to draw one now.
    const LRESULT cues = SendMessageW(g.window, WM_QUERYUISTATE, 0, 0);
    if ((item.itemState & ODS_FOCUS) && !(cues & UISF_HIDEFOCUS)) DrawFocusRect(dc, &r);
}

// Closing and choosing only set g.done. The window stays until run_selector has left its loop and
// calls finish(), so no handler destroys it.
LRESULT CALLBACK selector_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND: {
            const int id = LOWORD(w);
            if (id == IDOK || id == id_start) {
                choose_selected();
            } else if (id == id_list && HIWORD(w) == LBN_DBLCLK) {
                choose_selected();
            } else if (id == id_list && HIWORD(w) == LBN_SELCHANGE) {
                update_buttons();
            } else if (id == id_add) {
                add_engine();
            } else if (id == id_remove) {
                remove_engine();
            } else if (id == IDCANCEL || id == id_exit) {
                g.action = action_exit;
                g.done = true;
            }
            return 0;
        }
        case WM_CLOSE:
            g.action = action_exit;
            g.done = true;
            return 0;
        case WM_DPICHANGED:
            // The new dpi has to be stored before layout(), which scales everything by it.
            g.dpi = HIWORD(w);
            layout(reinterpret_cast<const RECT*>(l));
            return 0;
        // This is not a dialog class, so IsDialogMessageW asks here which button Enter stands for.
        case DM_GETDEFID:
            return MAKELRESULT(id_start, DC_HASDEFID);
        case WM_MEASUREITEM:
            reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = UINT(scaled(row_height));
            return TRUE;
        case WM_DRAWITEM:
            draw_row(*reinterpret_cast<const DRAWITEMSTRUCT*>(l));
            return TRUE;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

// The window goes first, because its controls still use the fonts and its rows the icons.
void finish() {
    if (g.window) DestroyWindow(g.window);
    destroy_icons();
    if (g.font) DeleteObject(g.font);
    if (g.bold) DeleteObject(g.bold);
    g.window = nullptr;
    g.font = g.bold = nullptr;
}

}  // namespace

std::vector<std::wstring> load_list(const std::wstring& settings_path) {
    const int count = int(GetPrivateProfileIntW(L"Engines", L"Count", 0, settings_path.c_str()));
    return list_from_keys(count, [&](int n) {
        return ui::ini_read(settings_path, L"Engines", (L"Engine" + std::to_wstring(n)).c_str(), L"",
                            DWORD(folder_text_limit));
    });
}

void save_list(const std::wstring& settings_path, const std::vector<std::wstring>& folders) {
    // The whole list in one step; "Last" and any other key of the section stay as they are.
    std::vector<install::IniKey> keys{{L"Count", std::to_wstring(folders.size())}};
    // Keys are numbered from 1: two folders give Count=2, Engine1 and Engine2.
    for (size_t n = 0; n < folders.size(); ++n) keys.push_back({L"Engine" + std::to_wstring(n + 1), folders[n]});
    // Tells which keys belong to the list, in any letter case: Count, and Engine followed by
    // digits alone. Engine12 matches; Engine, EngineX and Last do not.
    const install::IniKeyChoice listed = [](const std::wstring& key) {
        if (key.size() < 6 || !ascii_equal_nocase(std::wstring_view(key).substr(0, 6), L"Engine")) {
            return ascii_equal_nocase(key, L"Count");
        }
        for (size_t i = 6; i < key.size(); ++i) {
            if (key[i] < L'0' || key[i] > L'9') return false;
        }
        return key.size() > 6;
    };
    uint32_t error = 0;
    install::ini_write_keys(settings_path, L"Engines", listed, keys, error);
}

int run_selector(HINSTANCE instance, const std::wstring& this_folder, int show_command, std::wstring& launcher_path,
                 std::wstring& engine_folder) {
    // Clears what an earlier run left in the global. As there is only one, two selectors cannot be
    // open at once.
    g = Selector();
    g.instance = instance;
    g.folder = this_folder;
    g.settings = this_folder + L"kz8pc.ini";
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = selector_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = k_class;
    RegisterClassExW(&wc);
    g.window = CreateWindowExW(0, k_class, tr_wide(L"Veloran 3 Tavrel - Engine Selector").c_str(), k_style, CW_USEDEFAULT,
                               CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
    // Without a window the user cannot choose, so the answer is to start this engine. No fonts or
    // icons exist yet that would need freeing.
    if (!g.window) return action_this_engine;
    // The 10 by 10 size is a placeholder; layout() gives each control its place.
    const auto make = [&](const wchar_t* cls, const std::wstring& text, DWORD style, DWORD ex, int id) {
        return CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, g.window,
                               reinterpret_cast<HMENU>(INT_PTR(id)), instance, nullptr);
    };
    make(L"STATIC", tr_wide(L"Choose the engine to start:"), SS_NOPREFIX, 0, id_label);
    // LBS_NOTIFY is what makes the double click and selection messages arrive, and
    // LBS_OWNERDRAWFIXED sends the painting to draw_row.
    g.list = make(L"LISTBOX", L"",
                  WS_TABSTOP | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | LBS_NOTIFY | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                  WS_EX_CLIENTEDGE, id_list);
    make(L"BUTTON", tr_wide(L"&Start"), WS_TABSTOP | BS_DEFPUSHBUTTON, 0, id_start);
    make(L"BUTTON", tr_wide(L"&Add engine..."), WS_TABSTOP | BS_PUSHBUTTON, 0, id_add);
    make(L"BUTTON", tr_wide(L"&Remove"), WS_TABSTOP | BS_PUSHBUTTON, 0, id_remove);
    make(L"BUTTON", tr_wide(L"E&xit"), WS_TABSTOP | BS_PUSHBUTTON, 0, id_exit);
    const UINT dpi = GetDpiForWindow(g.window);
    g.dpi = dpi ? int(dpi) : 96;
    layout(nullptr);

    const std::wstring last = ui::ini_read(g.settings, L"Engines", L"Last", L"", DWORD(folder_text_limit));
    rebuild_list(0);
    if (!last.empty()) {
        const size_t row = row_of_last(row_folders(), last);
        // Row 0 needs no message, as rebuild_list(0) has selected it already.
        if (row > 0) SendMessageW(g.list, LB_SETCURSEL, WPARAM(row), 0);
    }
    update_buttons();
    ShowWindow(g.window, show_command);
    UpdateWindow(g.window);
    SetFocus(g.list);

    MSG message;
    while (!g.done) {
        // GetMessageW gives 0 for WM_QUIT and -1 for an error. Both leave g.done false, which is
        // reported as an exit below.
        if (GetMessageW(&message, nullptr, 0, 0) < 1) break;
        // Must come before IsDialogMessageW, which would pass the key on to the list box. Delete
        // counts only while the list has the focus.
        if (message.message == WM_KEYDOWN && message.wParam == VK_DELETE && message.hwnd == g.list) {
            remove_engine();
            continue;
        }
        if (IsDialogMessageW(g.window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Fills the outputs only for another engine; for the other two actions the caller's strings
    // stay as they were.
    if (g.done && g.action == action_other_engine) {
        engine_folder = g.rows[g.chosen].folder;
        launcher_path = engine_folder + L"\\kz8launcher.exe";
    }
    const int action = g.done ? g.action : action_exit;
    finish();
    return action;
}

bool start_engine(const std::wstring& launcher_path, const std::wstring& engine_folder,
                  const std::wstring& this_folder, std::wstring& error) {
    // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
    // changed.
    std::wstring command = start_command_line(launcher_path, this_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The new process inherits no handles and starts with the engine's folder as its current
    // directory.
    if (!CreateProcessW(launcher_path.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        engine_folder.c_str(), &startup, &process)) {
        error = windows_error_text(GetLastError());
        return false;
    }
    // Closing the handles does not end the process; it only gives up this launcher's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace engines
