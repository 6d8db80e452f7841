// The launcher window's size, fonts, icon and background for its DPI, the controls of the
// settings pages and the placing of every control; run again after every change of a page.
#include <windows.h>
#include <commctrl.h>
#include <wincodec.h>

#include <algorithm>

#include "base/text/util.h"
#include "launcher/ui/page_geometry.h"
#include "launcher/window/controls_page.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
// A null control is skipped, so callers can loop over row slots that were not filled. FALSE asks
// for no repaint; apply_dpi redraws the whole window at its end.
void set_font(HWND control, HFONT font) {
    if (control) SendMessageW(control, WM_SETFONT, WPARAM(font), FALSE);
}

// Moves and sizes without touching stacking order or activation, so a layout run never takes the
// focus. Null controls are skipped here too.
void place(HWND control, int x, int y, int w, int h) {
    if (control) SetWindowPos(control, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every child starts as a 10 by 10 box in the corner; its real place comes from a later layout
// run. For a child window the menu argument carries the control id.
HWND make_child(DWORD ex_style, const wchar_t* cls, const std::wstring& text, DWORD style, HWND parent, int id) {
    return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | style, 0, 0, 10, 10, parent, HMENU(INT_PTR(id)),
                           state().instance, nullptr);
}

// DT_CALCRECT makes DrawTextW only measure: it breaks the text at the given width and moves
// r.bottom. The font has to be selected first, as a fresh DC starts with the system font. The
// result is at least one line high, so an empty text still keeps its place.
int wrapped_height(HWND control, const std::wstring& text, int width, HFONT font) {
    HDC dc = GetDC(control);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return std::max(int(r.bottom - r.top), int(metrics.tmHeight));
}

int wrapped_text_height(HWND control, int width) {
    HFONT font = HFONT(SendMessageW(control, WM_GETFONT, 0, 0));
    return wrapped_height(control, window_text(control, 255), width, font);
}

// A negative margin stands for the default of 14 units on each side. The bold font is used for
// measuring where there is one, so a tab has room for its text in the larger face. Unscaled, a 40
// wide text gives 40 + 28 = 68, while a 20 wide one gives 48 and is raised to 56.
int subtab_width(HWND window, const std::wstring& text, int margin) {
    LauncherState& s = state();
    if (margin < 0) margin = scale(14);
    return std::max(scale(56), text_width(window, text, s.bold_font ? s.bold_font : s.normal_font) + 2 * margin);
}

// Counts hidden rows as well, so the column of controls does not jump sideways when a sub-tab or a
// dependency changes which rows are shown.
int label_width_of_page(int page) {
    int widest = 0;
    for (const PageRow& row : state().page_rows) {
        if (row.page == page) widest = std::max(widest, text_width(row.label, window_text(row.label, 255), nullptr));
    }
    return label_column_width(widest, state().dpi);
}

// A label that fits with 4 units to spare stays on one line. Otherwise it wraps in a slightly
// narrower box, centred on the 30 unit row. Unscaled, a wrapped height of 32 gives a box of 33 and
// an offset of (30 - 33) / 2 = -1, so a tall label spreads over both edges of its row.
void place_row_label(HWND panel, HWND label, int x, int y, int width) {
    const std::wstring text = window_text(label, 255);
    if (text_width(label, text, nullptr) + scale(4) <= width) {
        panel_place(panel, label, x, y + scale(4), width, scale(20));
        return;
    }
    int h = wrapped_height(label, text, width - scale(6), state().normal_font);
    panel_place(panel, label, x, y + (scale(30) - (h + 1)) / 2, width - scale(6), h + 1);
}

// Widens only the dropped list, not the closed box, to its longest entry plus padding and a scroll
// bar. It measures in the combo's own font, so it must run after the font is set and the entries
// are added.
void fit_drop_width(HWND combo) {
    HFONT font = HFONT(SendMessageW(combo, WM_GETFONT, 0, 0));
    int widest = 0;
    int count = int(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = int(SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(i), 0));
        // Skips empty entries and also CB_ERR, which is negative and would make a bad string size.
        if (length <= 0) continue;
        // CB_GETLBTEXT writes a terminating null too, hence the extra character, which is cut off
        // again before measuring.
        std::wstring text(size_t(length) + 1, L'\0');
        SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text.data()));
        text.resize(size_t(length));
        widest = std::max(widest, text_width(combo, text, font));
    }
    SendMessageW(combo, CB_SETDROPPEDWIDTH, WPARAM(widest + scale(12) + GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(state().dpi))), 0);
}

// Decodes the embedded picture and stretches it to w by h. The buffer must hold 4 * w * h bytes.
// COM must be initialised on this thread, or the factory can't be created and the result is false;
// the caller then paints its own fallback.
bool load_background_picture(int w, int h, void* pixels) {
    HINSTANCE instance = state().instance;
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(102), MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (!found) return false;
    HGLOBAL loaded = LoadResource(instance, found);
    DWORD size = SizeofResource(instance, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes || size == 0) return false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICBitmapScaler* scaler = nullptr;
    // The chain stops at the first failure, leaving the later pointers null. Conversion to
    // premultiplied 32-bit BGRA comes before scaling, so the pixels arrive in the layout of a
    // 32-bit DIB, whose rows of 4 * w bytes need no padding.
    bool ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
              SUCCEEDED(factory->CreateStream(&stream)) &&
              SUCCEEDED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), size)) &&
              SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
              SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
              SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                              WICBitmapPaletteTypeCustom)) &&
              SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
              SUCCEEDED(scaler->Initialize(converter, UINT(w), UINT(h), WICBitmapInterpolationModeFant)) &&
              SUCCEEDED(scaler->CopyPixels(nullptr, UINT(4 * w), UINT(4 * w * h), static_cast<BYTE*>(pixels)));
    // Released in the reverse order of use, on success and failure alike; stages that were never
    // reached are null.
    for (IUnknown* object : std::initializer_list<IUnknown*>{scaler, converter, frame, decoder, stream, factory}) {
        if (object) object->Release();
    }
    return ok;
}
}  // namespace

void fit_list_width(HWND combo) { fit_drop_width(combo); }

// Uses the DPI in the shared state, so sizes are right only once apply_dpi has stored the new
// value.
int scale(int x) { return ui::scale(x, state().dpi); }

// Width of the text as a single line, with an ampersand counted as an ordinary character. A null
// font means the normal font, and if that is missing too, the DC's default.
int text_width(HWND window, const std::wstring& text, HFONT font) {
    if (!font) font = state().normal_font;
    HDC dc = GetDC(window);
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
    if (old) SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

HWND create_push_button(HWND parent, const std::wstring& text, int id) {
    return make_child(0, L"Button", text, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, parent, id);
}

HWND create_owner_button(HWND parent, const std::wstring& text, int id) {
    return make_child(0, L"Button", text, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, parent, id);
}

// SS_NOPREFIX shows an ampersand as it is, which agrees with how text_width and wrapped_height
// measure it.
HWND create_label(HWND parent, const std::wstring& text, int id, DWORD extra_style) {
    return make_child(0, L"Static", text, WS_VISIBLE | SS_NOPREFIX | extra_style, parent, id);
}

HWND create_combo(HWND parent, int id) {
    return make_child(0, L"ComboBox", L"", WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, parent, id);
}

HWND create_edit(HWND parent, int id) {
    return make_child(WS_EX_CLIENTEDGE, L"Edit", L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_CENTER, parent, id);
}

HWND create_trackbar(HWND parent, int id) {
    return make_child(0, TRACKBAR_CLASSW, L"", WS_VISIBLE | WS_TABSTOP | TBS_TRANSPARENTBKGND | TBS_NOTICKS, parent, id);
}

// No style here makes the control write numbers into its edit field or align itself to it; its
// position comes from layout_pages, and its notifications have to be handled by the parent.
HWND create_updown(HWND parent, int id) {
    HWND updown = make_child(0, UPDOWN_CLASSW, L"", WS_VISIBLE | UDS_ARROWKEYS, parent, id);
    // The low bound goes first, so the up arrow raises the position; the control's default range
    // of 100 to 0 runs the other way.
    SendMessageW(updown, UDM_SETRANGE32, WPARAM(-1000000), LPARAM(1000000));
    // Holding an arrow moves by 1 at first, by 10 after two seconds and by 100 after five.
    UDACCEL accel[3] = {{0, 1}, {2, 10}, {5, 100}};
    SendMessageW(updown, UDM_SETACCEL, 3, LPARAM(accel));
    return updown;
}

// Returns the combo empty, for the caller to fill. The label id is taken from the current row
// count, so a row must be pushed before the next one is created, or two labels would share an id.
// The page's panel must already exist.
HWND add_combo_row(int page, const std::wstring& label, int id) {
    LauncherState& s = state();
    PageRow row;
    row.page = page;
    row.label = create_label(s.pages[page], label, id_row_label + int(s.page_rows.size()));
    row.control = create_combo(s.pages[page], id);
    s.page_rows.push_back(row);
    return row.control;
}

void add_frame_rate_row() {
    LauncherState& s = state();
    HWND panel = s.pages[1];
    PageRow row;
    row.page = 1;
    row.frame_rate_row = true;
    row.second_is_button = true;
    row.label = create_label(panel, tr_wide(L"Frame rate cap"), id_row_label + int(s.page_rows.size()));
    row.control = create_edit(panel, id_rate_edit);
    row.second = create_edit(panel, id_time_edit);
    HWND fps = create_label(panel, L"FPS", id_fps_label);
    HWND rate_updown = create_updown(panel, id_rate_updown);
    HWND ms = create_label(panel, L"ms", id_ms_label);
    HWND time_updown = create_updown(panel, id_time_updown);
    SendMessageW(rate_updown, UDM_SETBUDDY, WPARAM(row.control), 0);
    SendMessageW(time_updown, UDM_SETBUDDY, WPARAM(row.second), 0);
    // layout_pages reads these by index, so their order is fixed: rate unit, rate arrows, time
    // unit, time arrows.
    row.extra = {fps, rate_updown, ms, time_updown};
    s.frame_rate_fields[0] = row.control;
    s.frame_rate_fields[1] = row.second;
    s.page_rows.push_back(row);
}

// Creates up to count rows from s.rows and moves index past them, so that a caller can add other
// rows in between and then go on where it stopped. It ends early at the first setting of another
// page. With index 4, count 3 and only settings 4 and 5 on this page, two rows are made and index
// becomes 6.
void add_setting_rows(int page, size_t& index, size_t count) {
    LauncherState& s = state();
    HWND panel = s.pages[page];
    while (count > 0 && index < s.rows.size() && s.rows[index].page == page) {
        SettingRow& setting = s.rows[index];
        // The setting's index is added to each id base, so a message from the main, side or
        // default control leads back to its entry in s.rows.
        const int i = int(index);
        PageRow row;
        row.page = page;
        row.sub_tab = setting.sub_tab;
        row.label = create_label(panel, setting.label, id_row_label + int(s.page_rows.size()));
        if (setting.is_colour) {
            row.control = create_owner_button(panel, setting.label, id_row_control + i);
            row.second = create_push_button(panel, tr_wide(L"Default"), id_row_side + i);
            row.second_is_button = true;
        } else if (setting.is_number) {
            row.control = create_edit(panel, id_row_control + i);
            SendMessageW(row.control, EM_SETLIMITTEXT, 15, 0);
            row.number_row = true;
            row.setting_index = i;
        } else if (!(setting.step > 0)) {
            // Without a positive step there is nothing for a slider to move by, so the setting is
            // offered as a list.
            row.control = create_combo(panel, id_row_control + i);
            row.setting_index = i;
        } else {
            row.control = create_trackbar(panel, id_row_control + i);
            row.second = create_label(panel, L"", id_row_side + i);
            if (setting.has_default_button) row.third = create_push_button(panel, tr_wide(L"Default"), id_row_default + i);
        }
        // The setting keeps the same handles as the page row, so its value can be reached without
        // searching page_rows.
        setting.control = row.control;
        setting.side_control = row.second;
        s.page_rows.push_back(row);
        ++index;
        --count;
    }
}

// Page 3 shows its rows only on sub-tab 0, and page 4 only those of the selected sub-tab.
// Elsewhere a row needs sub_tab 0. layout_pages uses this one test both for counting and for
// placing rows, which keeps the content height in step with what is laid out.
bool row_shown(const PageRow& row) {
    const LauncherState& s = state();
    if (row.page == 3 && s.audio_subtab != 0) return false;
    const bool tab_ok = row.page == 4 ? row.sub_tab == s.game_subtab : row.sub_tab == 0;
    return tab_ok && row_dependency_met(row);
}

// Builds the picture at the size for the current DPI and keeps it both in a memory DC and as a
// pattern brush. If the bitmap can't be created, the previous background stays in use.
void make_background() {
    LauncherState& s = state();
    const int w = scale(client_width), h = scale(client_height);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // WIC delivers the top row first and the darkening loop counts y from the top, so a bottom-up
    // bitmap would be upside down for both.
    info.bmiHeader.biHeight = -h;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return;
    uint8_t* pixels = static_cast<uint8_t*>(bits);
    if (!load_background_picture(w, h, pixels)) std::fill(pixels, pixels + size_t(w) * size_t(h) * 4, uint8_t(0));
    // The page area darker, so that the white texts of the pages read on any picture.
    const int x0 = std::max(0, scale(16)), x1 = std::min(w, scale(16 + 474));
    // Both ranges are clamped to the bitmap, because the loop writes through a raw pointer with no
    // further check.
    const int y0 = std::max(0, scale(12)), y1 = std::min(h, scale(42 + 198));
    for (int y = y0; y < y1; ++y) {
        uint8_t* p = pixels + (size_t(y) * size_t(w) + size_t(x0)) * 4;
        for (int x = x0; x < x1; ++x, p += 4) {
            // Each colour byte keeps about 59 percent of its value: 200 becomes 200 * 150 / 256 =
            // 117. Alpha is set to opaque.
            p[0] = uint8_t(p[0] * 150 / 256);
            p[1] = uint8_t(p[1] * 150 / 256);
            p[2] = uint8_t(p[2] * 150 / 256);
            p[3] = 255;
        }
    }
    if (!s.background_dc) s.background_dc = CreateCompatibleDC(nullptr);
    // The new bitmap is selected before the old one is deleted, since a bitmap can't be deleted
    // while a DC holds it. On the first run the DC gives back its own initial bitmap, which is
    // kept for free_window_resources to restore.
    HGDIOBJ previous = SelectObject(s.background_dc, bitmap);
    if (s.background) {
        DeleteObject(s.background);
    } else {
        s.background_dc_bitmap = previous;
    }
    s.background = bitmap;
    if (s.background_brush) DeleteObject(s.background_brush);
    // Made again with each bitmap, as the earlier brush still carries the picture at the old size.
    s.background_brush = CreatePatternBrush(bitmap);
}

// Both results are null if the system metrics can't be read. Otherwise the caller owns the two
// fonts and must delete them.
void message_fonts(int dpi, HFONT* normal, HFONT* bold) {
    *normal = *bold = nullptr;
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(dpi))) return;
    *normal = CreateFontIndirectW(&metrics.lfMessageFont);
    LOGFONTW heavy = metrics.lfMessageFont;
    heavy.lfWeight = 600;
    // Heights in these metrics are normally negative, and the integer division cuts toward zero:
    // -12 * 6 / 5 gives -14, a fifth larger with the rest dropped.
    heavy.lfHeight = heavy.lfHeight * 6 / 5;
    *bold = CreateFontIndirectW(&heavy);
}

// Sets a new message font on the direct children of the window and returns it. The caller owns it
// and hands it back as previous next time. The old font is deleted only after every child has the
// new one. If the metrics fail, the children get a null font, which means the system font.
HFONT apply_message_font(HWND window, int dpi, HFONT previous) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT font = nullptr;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, UINT(dpi))) {
        font = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, WPARAM(font), TRUE);
    }
    if (previous) DeleteObject(previous);
    return font;
}

// Rebuilds everything that depends on the DPI. The order matters: the DPI first, as scale reads
// it, then fonts, since the layout measures texts, then background, window size and layout. From
// suggested only the top left corner is taken; null centres the window on its monitor.
void apply_dpi(int dpi, const RECT* suggested) {
    LauncherState& s = state();
    s.dpi = dpi > 0 ? dpi : 96;
    HFONT normal = nullptr, bold = nullptr;
    message_fonts(s.dpi, &normal, &bold);
    // These controls get the new font before the old one is deleted further down, because
    // WM_SETFONT passes only a handle and the control makes no copy.
    for (HWND h : {s.exit_button, s.install_button, s.status_line, s.progress_bar, s.data_only_label, s.songs_text,
                   s.song_manager_button, s.add_disc_button, s.no_disc_text, s.cancel_button}) {
        set_font(h, normal);
    }
    for (const DiscRow& row : s.disc_rows) {
        for (HWND h : {row.image, row.play, row.remove}) set_font(h, normal);
    }
    for (int r = 0; r < 3; ++r) {
        set_font(s.version_play[r], normal);
        set_font(s.version_state[r], normal);
    }
    for (const PageRow& row : s.page_rows) {
        for (HWND h : {row.label, row.control, row.second, row.third}) set_font(h, normal);
        for (HWND h : row.extra) set_font(h, normal);
    }
    if (s.normal_font) DeleteObject(s.normal_font);
    if (s.bold_font) DeleteObject(s.bold_font);
    s.normal_font = normal;
    s.bold_font = bold;
    controls::set_fonts(normal, bold);
    // Titles fall back to the normal font when the bold one could not be created.
    for (int r = 0; r < 3; ++r) set_font(s.version_title[r], bold ? bold : normal);
    for (const DiscRow& row : s.disc_rows) set_font(row.name, bold ? bold : normal);
    // List widths are measured in each combo's own font, so this has to follow the font change.
    // The rows built here with a second control hold no combo.
    for (const PageRow& row : s.page_rows) {
        if (!row.second) fit_drop_width(row.control);
    }
    const int big = GetSystemMetricsForDpi(SM_CXICON, UINT(s.dpi)), small = GetSystemMetricsForDpi(SM_CXSMICON, UINT(s.dpi));
    HICON big_icon = HICON(LoadImageW(s.instance, MAKEINTRESOURCEW(101), IMAGE_ICON, big, big, 0));
    HICON small_icon = HICON(LoadImageW(s.instance, MAKEINTRESOURCEW(101), IMAGE_ICON, small, small, 0));
    // The window gets the new icons before the old ones are destroyed, as WM_SETICON does not hand
    // over ownership.
    SendMessageW(s.window, WM_SETICON, ICON_BIG, LPARAM(big_icon));
    SendMessageW(s.window, WM_SETICON, ICON_SMALL, LPARAM(small_icon));
    if (s.big_icon) DestroyIcon(s.big_icon);
    if (s.small_icon) DestroyIcon(s.small_icon);
    s.big_icon = big_icon;
    s.small_icon = small_icon;
    make_background();

    RECT frame{0, 0, scale(client_width), scale(client_height)};
    // Turns the client size into the outer size. The style bits must match those of the real
    // window, or the client area comes out too small or too large for the layout.
    AdjustWindowRectExForDpi(&frame, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, FALSE, 0, UINT(s.dpi));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    int x = 0, y = 0;
    if (suggested) {
        x = suggested->left;
        y = suggested->top;
    } else {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        // rcWork leaves out the taskbar, so the window is centred in the space that is really
        // free.
        GetMonitorInfoW(MonitorFromWindow(s.window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        x = (monitor.rcWork.left + monitor.rcWork.right - width) / 2;
        y = (monitor.rcWork.top + monitor.rcWork.bottom - height) / 2;
    }
    SetWindowPos(s.window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    layout_pages();
    RedrawWindow(s.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// Works in passes: count the visible rows, give the panels their content heights and get back
// usable widths, then place the controls. Nothing is remembered between runs except the status
// position, so it can be repeated after any change.
void layout_pages() {
    LauncherState& s = state();
    if (!s.window) return;
    for (int n = 0; n < page_count; ++n) {
        Rect t = page_tab_rect(n, s.dpi);
        place(s.page_tabs[n], t.x, t.y, t.w, t.h);
        Rect p = page_panel_rect(s.dpi);
        place(s.pages[n], p.x, p.y, p.w, p.h);
    }
    int shown[page_count] = {};
    for (const PageRow& row : s.page_rows) {
        if (row_shown(row)) ++shown[row.page];
    }
    const int scrollbar = GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(s.dpi));
    if (s.songs_text) SetWindowTextW(s.songs_text, songs_summary().c_str());
    // The text height is needed before panel_set_content reports a width, so it is measured for
    // the narrower case with a scroll bar: unscaled with a 17 wide bar, 474 - 24 - 17 = 433.
    const int songs_height =
        std::max(scale(18), scale(2) + wrapped_height(s.songs_text, window_text(s.songs_text),
                                                      scale(474) - 2 * scale(12) - scrollbar, s.normal_font));
    int usable[page_count] = {};
    // Page 0 gets its content height in its own block below; usable stays 0 for pages not listed
    // here.
    for (int p : {1, 2, 3, 4, 6}) {
        int content = scale(settings_content_height(shown[p], p == 3 || p == 4));
        // Sub-tab 1 of this page holds a text and a button instead of setting rows, so its height
        // is summed from those parts.
        if (p == 3 && s.audio_subtab == 1) {
            content = scale(6) + scale(6) + songs_height + scale(28) + scale(8) + scale(subtab_strip);
        }
        usable[p] = panel_set_content(s.pages[p], content, scale(row_pitch));
    }
    // Audio.
    {
        HWND panel = s.pages[3];
        int x = scale(12);
        for (int n = 0; n < 2; ++n) {
            int w = subtab_width(panel, window_text(s.audio_subtab_buttons[n]), -1);
            panel_place(panel, s.audio_subtab_buttons[n], x, scale(2), w, scale(28));
            x += w;
        }
        panel_place(panel, s.songs_text, scale(12), scale(40), usable[3] - scale(24), songs_height);
        panel_place(panel, s.song_manager_button, scale(12), scale(48) + songs_height, scale(170), scale(28));
    }
    // Game sub-tabs.
    {
        HWND panel = s.pages[4];
        // Total width of all the tabs for a given margin. It uses the same subtab_width as the
        // placing below, so the strip comes out as wide as it was measured when game_tab_margin
        // chose the margin.
        auto strip = [&](int margin) {
            int sum = 0;
            for (HWND b : s.game_subtab_buttons) sum += subtab_width(panel, window_text(b), margin);
            return sum;
        };
        const int margin = game_tab_margin(strip, scale(474) - 2 * scale(12) - scrollbar, s.dpi);
        int x = scale(12);
        for (HWND b : s.game_subtab_buttons) {
            int w = subtab_width(panel, window_text(b), margin);
            panel_place(panel, b, x, scale(2), w, scale(28));
            x += w;
        }
    }
    // Play.
    {
        HWND panel = s.pages[0];
        int lines = 0;
        // Called for the line count it leaves in lines, which sets the content and label heights.
        data_only_text(lines);
        const int content = s.play_subtab == 0 ? play_installed_content_height(lines)
                                               : play_disc_content_height(int(s.disc_rows.size()));
        const int w = panel_set_content(panel, scale(content), scale(row_pitch));
        int x = scale(12);
        for (HWND b : s.play_subtab_buttons) {
            int bw = subtab_width(panel, window_text(b), -1);
            panel_place(panel, b, x, scale(2), bw, scale(28));
            x += bw;
        }
        // This button and the next get the same rectangle, so they must not be visible together.
        panel_place(panel, s.install_button, w - scale(12) - scale(170), scale(2), scale(170), scale(28));
        panel_place(panel, s.add_disc_button, w - scale(12) - scale(170), scale(2), scale(170), scale(28));
        for (int r = 0; r < 3; ++r) {
            const int top = scale(40 + 48 * r);
            // Leaves 122 units for the left margin of 12, a gap of 8, the button of 90 and the
            // right margin of 12. The text ends at w - 110, the button starts at w - 102.
            const int t = w - scale(90) - scale(12) - scale(12) - scale(8);
            panel_place(panel, s.version_title[r], scale(12), top + scale(2), t, scale(22));
            panel_place(panel, s.version_state[r], scale(12), top + scale(24), t, scale(20));
            panel_place(panel, s.version_play[r], w - scale(102), top + scale(8), scale(90), scale(28));
        }
        panel_place(panel, s.data_only_label, scale(12), scale(40 + 3 * 48), w - scale(24), scale(18 * std::max(lines, 1)));
        panel_place(panel, s.no_disc_text, scale(12), scale(40), w - scale(24), scale(72));
        for (size_t k = 0; k < s.disc_rows.size(); ++k) {
            const DiscRow& row = s.disc_rows[k];
            const int top = scale(40 + 48 * int(k));
            // Again 122 units in all: the 58 wide button ends at w - 44, and after a gap of 4 the
            // 28 wide one runs from w - 40 to w - 12.
            const int t = w - scale(28) - scale(58) - scale(12) - scale(4) - scale(12) - scale(8);
            panel_place(panel, row.name, scale(12), top + scale(2), t, scale(22));
            panel_place(panel, row.image, scale(12), top + scale(24), t, scale(20));
            panel_place(panel, row.play, w - scale(102), top + scale(8), scale(58), scale(28));
            panel_place(panel, row.remove, w - scale(40), top + scale(8), scale(28), scale(28));
        }
    }
    controls::layout_page(s.dpi);
    layout_side_column();
    // Settings rows.
    int labels[page_count] = {};
    for (int p = 1; p < page_count; ++p) labels[p] = label_width_of_page(p);
    // One counter for each page and sub-tab. Hidden rows are skipped before counting, so visible
    // rows close up without holes.
    int slots[page_count][6] = {};
    for (const PageRow& row : s.page_rows) {
        if (!row_shown(row)) continue;
        const int p = row.page, sub = std::clamp(row.sub_tab, 0, 5);
        HWND panel = s.pages[p];
        // The slot is read and then advanced. Pages 3 and 4 start 34 units lower, under their tab
        // strip: unscaled, the third visible row on page 4 lands at 30 * 2 + 6 + 34 = 100.
        int y = scale(30) * slots[p][sub]++ + scale(6) + (p == 3 || p == 4 ? scale(34) : 0);
        // Controls take the width left beside the labels, but at most 300 units: a usable width of
        // 457 with labels of 120 leaves 319, which is cut to 300.
        const int column = std::min(usable[p] - scale(6) - labels[p] - scale(12), scale(300));
        const int x = scale(12) + labels[p];
        place_row_label(panel, row.label, scale(12), y, labels[p]);
        if (row.frame_rate_row) {
            // Both edit fields are sized for seven digits plus padding, so their width follows the
            // font rather than the current value.
            const int e = text_width(panel, L"0000000", nullptr) + scale(12);
            panel_place(panel, row.extra[0], x, y + scale(4), scale(30), scale(20));
            panel_place(panel, row.control, x + scale(30), y, e, scale(26));
            panel_place(panel, row.extra[1], x + scale(30) + e, y, scale(16), scale(26));
            const int x2 = x + scale(30) + e + scale(16) + scale(12);
            panel_place(panel, row.extra[2], x2, y + scale(4), scale(30), scale(20));
            panel_place(panel, row.second, x2 + scale(30), y, e, scale(26));
            panel_place(panel, row.extra[3], x2 + scale(30) + e, y, scale(16), scale(26));
        } else if (row.number_row) {
            panel_place(panel, row.control, x, y, text_width(panel, L"000,000,000", nullptr) + scale(16), scale(26));
        } else if (row.second) {
            const int third_text = row.third ? text_width(row.third, window_text(row.third, 63), nullptr) : 0;
            SideRowGeometry g = side_row_geometry(x, y, column, row.second_is_button, row.third != nullptr, third_text, s.dpi);
            panel_place(panel, row.control, g.control.x, g.control.y, g.control.w, g.control.h);
            panel_place(panel, row.second, g.second.x, g.second.y, g.second.w, g.second.h);
            if (row.third) panel_place(panel, row.third, g.third.x, g.third.y, g.third.w, g.third.h);
        } else {
            // For a drop-down combo the height given includes the opened list; the closed box
            // keeps its own height.
            panel_place(panel, row.control, x, y, column, scale(240));
        }
    }
    // Bottom bar.
    place(s.cancel_button, scale(16), scale(316), scale(100), scale(28));
    place(s.exit_button, scale(524), scale(316), scale(100), scale(28));
    place(s.play_time_label, scale(194), scale(320), scale(252), scale(20));
    place(s.progress_bar, scale(16), scale(290), scale(440), scale(14));
    s.status_left = scale(16);
    // The status text is anchored by its bottom edge. While busy that edge moves up from 304 to
    // 284 unscaled, to clear the progress bar at 290. Both values must be set before layout_status
    // is called.
    s.status_bottom = s.busy ? scale(316) - scale(12) - scale(14) - scale(6) : scale(316) - scale(12);
    layout_status();
    InvalidateRect(s.window, nullptr, TRUE);
}

// Stacks three buttons, each followed by its summary, in the strip right of the pages, unscaled
// from 500 with a width of 124. A summary that wraps onto more lines pushes the pairs below it
// down, so this must run again when a summary text changes.
void layout_side_column() {
    LauncherState& s = state();
    const int x = scale(474 + 16 + 10), w = scale(640) - x - scale(16);
    int y = scale(42 + 6);
    const std::pair<HWND, HWND> pairs[] = {
        {s.mods_button, s.mods_summary}, {s.textures_button, s.textures_summary}, {s.saves_button, s.saves_summary}};
    for (const auto& [button, summary] : pairs) {
        place(button, x, y, w, scale(28));
        y += scale(28) + scale(4);
        const int h = summary ? wrapped_text_height(summary, w) : 0;
        place(summary, x, y, w, h);
        y += h + scale(12);
    }
    RECT column{x, scale(42), x + w, scale(240)};
    InvalidateRect(s.window, &column, TRUE);
}

// Does nothing until layout_pages has set the bottom edge. The height follows the wrapped text
// between 36 and 54 units, growing upward: unscaled, a measured 40 gives 41, while 80 is held at
// 54.
void layout_status() {
    LauncherState& s = state();
    if (!s.status_line || s.status_bottom <= 0) return;
    HFONT font = HFONT(SendMessageW(s.status_line, WM_GETFONT, 0, 0));
    const int h = std::min(wrapped_height(s.status_line, window_text(s.status_line), scale(440), font ? font : s.normal_font) + 1,
                           scale(36) * 3 / 2);
    const int height = std::max(scale(36), h);
    RECT old{};
    GetWindowRect(s.status_line, &old);
    // SWP_NOCOPYBITS drops the old pixels; moving them along would carry text and background from
    // the former position.
    SetWindowPos(s.status_line, nullptr, s.status_left, s.status_bottom - height, scale(440), height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    // A changed height moves the top edge, so the parent must repaint the area the line has left
    // as well as the line itself.
    if (old.bottom - old.top != height) {
        InvalidateRect(s.window, nullptr, TRUE);
        InvalidateRect(s.status_line, nullptr, TRUE);
    }
}

// To be called when nothing draws with these handles any more. The handles are cleared afterwards,
// so a second call does nothing and a later apply_dpi can build them anew.
void free_window_resources() {
    LauncherState& s = state();
    if (s.normal_font) DeleteObject(s.normal_font);
    if (s.bold_font) DeleteObject(s.bold_font);
    if (s.background_brush) DeleteObject(s.background_brush);
    if (s.background_dc) {
        // Puts the DC's initial bitmap back, so that the background is no longer selected anywhere
        // and can be deleted.
        SelectObject(s.background_dc, s.background_dc_bitmap);
        DeleteDC(s.background_dc);
    }
    if (s.background) DeleteObject(s.background);
    if (s.big_icon) DestroyIcon(s.big_icon);
    if (s.small_icon) DestroyIcon(s.small_icon);
    s.normal_font = s.bold_font = nullptr;
    s.background_brush = nullptr;
    s.background_dc = nullptr;
    s.background = nullptr;
    s.big_icon = s.small_icon = nullptr;
}

// The caller keeps one flag for each class. After a success later calls return at once; after a
// failure the flag stays false and the next call tries again.
bool register_tool_class(bool& registered, const wchar_t* name, WNDPROC proc, HWND owner) {
    if (registered) return true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.hIcon = HICON(SendMessageW(owner, WM_GETICON, ICON_BIG, 0));
    wc.hIconSm = HICON(SendMessageW(owner, WM_GETICON, ICON_SMALL, 0));
    wc.lpszClassName = name;
    registered = RegisterClassExW(&wc) != 0;
    return registered;
}

// Falls back to 96 without an owner, and also when GetDpiForWindow returns 0 for an invalid
// window.
int owner_dpi(HWND owner) {
    const int dpi = owner ? int(GetDpiForWindow(owner)) : 96;
    return dpi > 0 ? dpi : 96;
}

// Takes a client size in 96 DPI units and returns the outer rectangle centred on the owner: an
// owner from 100 to 740 and a width of 400 give x = (840 - 400) / 2 = 220. Without an owner the
// rectangle is centred on itself, which gives 0, 0. The window has to be created with this style
// and WS_EX_CONTROLPARENT for the size to fit.
ToolWindowPlace tool_window_place(HWND owner, int dpi, DWORD style, int width, int height) {
    RECT frame{0, 0, MulDiv(width, dpi, 96), MulDiv(height, dpi, 96)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, WS_EX_CONTROLPARENT, UINT(dpi));
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT owner_rect{0, 0, w, h};
    if (owner) GetWindowRect(owner, &owner_rect);
    return {(owner_rect.left + owner_rect.right - w) / 2, (owner_rect.top + owner_rect.bottom - h) / 2, w, h};
}

}  // namespace ui
