// The Mods window and the Windows halves of mod folders: pictures through the imaging
// component, file counting, the template's folders and files.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <wincodec.h>

#include <algorithm>

#include "base/text/util.h"
#include "launcher/window/mod_manager.h"
#include "launcher/window/window_state_win.h"

namespace mods {

namespace {

// Releases a COM pointer and nulls the caller's variable through the reference. Null is accepted,
// so load_picture can run its cleanup whatever step it stopped at.
template <class T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Only the first argument is lowered, so b must be given in lower case already: "MOD.TXT" matches
// L"mod.txt", but nothing would match L"Mod.txt".
bool lower_equal(const std::wstring& a, const wchar_t* b) {
    std::wstring x = a;
    for (wchar_t& c : x) c = wchar_t(towlower(c));
    return x == b;
}

// An empty path stays empty. With a backslash added it would turn into "\", the root of the
// current drive.
std::wstring with_backslash(const std::wstring& path) {
    return path.empty() || path.back() == L'\\' || path.back() == L'/' ? path : path + L'\\';
}

}  // namespace

std::wstring full_folder_path(const std::wstring& path) {
    wchar_t buffer[520];
    // GetFullPathNameW returns the length without the terminator on success, 0 on failure, and the
    // needed size when the buffer is too small. So n of 520 or more means the buffer was not
    // filled, and the path is then kept as given. The call works on the text alone and does not
    // check that the folder exists.
    const DWORD n = GetFullPathNameW(path.c_str(), 520, buffer, nullptr);
    std::wstring full = n > 0 && n < 520 ? std::wstring(buffer, n) : path;
    return strip_folder_separators(full);
}

std::wstring read_text_file(const std::wstring& file) {
    // All three share modes are given, so a mod.txt that a text editor holds open can still be
    // read, and the editor can save, rename or delete it meanwhile.
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return L"";
    // One read of at most text_file_limit bytes; the rest of a longer file is ignored. The buffer
    // is then cut to what was read, so a failed read gives empty text, the same result as a
    // missing file.
    std::string bytes(text_file_limit, '\0');
    DWORD got = 0;
    if (!ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr)) got = 0;
    CloseHandle(h);
    bytes.resize(got);
    return decode_text(bytes);
}

// A missing mod.txt is not an error here: parse_mod_txt then gets empty text together with the
// folder's full path.
ModInfo read_mod_txt(const std::wstring& folder) {
    return parse_mod_txt(read_text_file(with_backslash(folder) + L"mod.txt"), full_folder_path(folder));
}

// The pointer leads into the program's own resource data: callers must not free or write to it,
// and it stays valid while the program is loaded. When null is returned, *size is left untouched,
// so callers set it to 0 first.
const uint8_t* default_picture(size_t* size) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(103), MAKEINTRESOURCEW(10));  // RT_RCDATA
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    const DWORD length = found ? SizeofResource(module, found) : 0;
    if (!bytes || length == 0) return nullptr;
    if (size) *size = length;
    return static_cast<const uint8_t*>(bytes);
}

// Runs as a chain in which ok guards each step: decode, convert to 32-bit, scale, then blend. The
// thread must have COM initialised, or the factory cannot be created and the result is false. On
// failure pixels is empty and both sizes are 0, which draw_picture takes as "no picture".
bool load_picture(const std::wstring& file, int side, std::vector<uint32_t>& pixels, int& width, int& height) {
    pixels.clear();
    width = height = 0;
    IWICImagingFactory* factory = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICBitmapScaler* scaler = nullptr;
    bool ok = side > 0 && SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
    if (ok && !file.empty()) {
        ok = SUCCEEDED(factory->CreateDecoderFromFilename(file.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder));
    } else if (ok) {
        size_t size = 0;
        const uint8_t* bytes = default_picture(&size);
        // InitializeFromMemory does not copy the bytes. That works here because resource data
        // outlives the stream and the decoder that read from it.
        ok = bytes && size > 0 && SUCCEEDED(factory->CreateStream(&stream)) &&
             SUCCEEDED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes), DWORD(size))) &&
             SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder));
    }
    UINT w = 0, h = 0;
    ok = ok && SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(&w, &h)) && w > 0 && h > 0;
    // Pictures of other pixel formats are brought to premultiplied BGRA before scaling. With
    // premultiplied colour, transparent pixels add no colour of their own to their neighbours when
    // the scaler averages them, and the blend below relies on it too.
    ok = ok && SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
         SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom));
    int tw = side, th = side;
    // The longer side becomes `side` and the other keeps the proportion; small pictures are
    // enlarged as well. With side 156, a 200 x 100 picture gives tw = 156 and th = 156 * 100 / 200
    // = 78. A 1000 x 1 strip would round to a height of 0, so max keeps it at 1.
    if (w < h) tw = std::max(1, MulDiv(side, int(w), int(h)));
    if (h < w) th = std::max(1, MulDiv(side, int(h), int(w)));
    if (ok) {
        pixels.resize(size_t(tw) * size_t(th));
        // The row stride is tw * 4 bytes with no padding, so the pixels fill the vector exactly,
        // row after row.
        ok = SUCCEEDED(factory->CreateBitmapScaler(&scaler)) &&
             SUCCEEDED(scaler->Initialize(converter, UINT(tw), UINT(th), WICBitmapInterpolationModeFant)) &&
             SUCCEEDED(scaler->CopyPixels(nullptr, UINT(tw) * 4, UINT(pixels.size() * 4), reinterpret_cast<BYTE*>(pixels.data())));
    }
    // Reached on success and on failure alike, as nothing above returns early. A new early return
    // between the factory's creation and this point would leak the objects made so far.
    release(scaler);
    release(converter);
    release(frame);
    release(decoder);
    release(stream);
    release(factory);
    if (!ok) {
        pixels.clear();
        return false;
    }
    const COLORREF back = GetSysColor(COLOR_WINDOW);
    // A COLORREF keeps red in its low byte while the pixels keep blue there, so the window colour
    // is split into red, green, blue order to match src.
    const uint32_t bg[3] = {GetRValue(back), GetGValue(back), GetBValue(back)};
    for (uint32_t& p : pixels) {
        const uint32_t a = p >> 24, src[3] = {p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
        uint32_t out = 0;
        // The source colour is already multiplied by its alpha, so only the background is
        // weighted. For a = 128, src = 100 and a background of 255 the result is 100 + 127 * 255 /
        // 255 = 227. The shift puts c = 0, 1, 2 (red, green, blue) at bits 16, 8 and 0, and min
        // stops a channel from spilling into the next one.
        for (int c = 0; c < 3; ++c) out |= std::min<uint32_t>(255, src[c] + (255 - a) * bg[c] / 255) << (16 - 8 * c);
        p = out;
    }
    width = tw;
    height = th;
    return true;
}

void draw_picture(HDC dc, const RECT& item, const std::vector<uint32_t>& pixels, int width, int height) {
    FillRect(dc, &item, GetSysColorBrush(COLOR_WINDOW));
    // The sizes must match the pixel count, since SetDIBitsToDevice reads width * height pixels
    // from the vector. After a failed load only the background and the edge are drawn.
    if (!pixels.empty() && size_t(width) * size_t(height) == pixels.size()) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height marks the rows as top first, the order load_picture leaves them in. A
        // positive one would show the picture upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        // Centring from right and bottom alone takes the item's rectangle to start at 0, 0, as it
        // does for an owner-drawn static control.
        SetDIBitsToDevice(dc, (item.right - width) / 2, (item.bottom - height) / 2, DWORD(width), DWORD(height), 0, 0, 0, UINT(height),
                          pixels.data(), &info, DIB_RGB_COLORS);
    }
    // The edge goes on last, over the background and the picture. show_details asks for a side 4
    // pixels smaller than the control, which leaves 2 pixels all round for it.
    RECT edge = item;
    DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
}

int64_t count_files(const std::wstring& folder, int depth) {
    // Callers start at depth 0. The limit also ends the walk when a link inside the folder leads
    // back to one of its parents.
    if (depth > 64) return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((with_backslash(folder) + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    // A folder that cannot be listed counts as 0, the same as an empty one. refresh_list therefore
    // tests that the folder exists before it calls this.
    if (find == INVALID_HANDLE_VALUE) return 0;
    int64_t count = 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            count += count_files(with_backslash(folder) + name, depth + 1);
        } else if (!(depth == 0 && (lower_equal(name, L"mod.txt") || lower_equal(name, L"mod.png")))) {
            ++count;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// Same walk as count_files, but hidden and system entries are not skipped, and a file counts when
// is_texture_name accepts its name.
int64_t count_textures(const std::wstring& folder, int depth) {
    if (depth > 64) return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((with_backslash(folder) + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int64_t count = 0;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) count += count_textures(with_backslash(folder) + name, depth + 1);
        else if (is_texture_name(name)) ++count;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return count;
}

// Rebuilds the folders of source below target, without their files. `made` and `error` run through
// the whole recursion: made grows by one for a folder newly created, so the caller can add up
// several sources, and error is filled when false is returned. A source that cannot be listed, or
// lies deeper than 64 levels, counts as done.
bool copy_folder_tree(const std::wstring& source, const std::wstring& target, int depth, int& made, std::wstring& error) {
    if (depth > 64) return true;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((with_backslash(source) + L"*").c_str(), FindExInfoBasic, &data, FindExSearchLimitToDirectories,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const DWORD kinds = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_REPARSE_POINT;
        // FindExSearchLimitToDirectories is only a hint that the file system may ignore, so files
        // are filtered out here. The masked value must be exactly the directory bit: a hidden
        // folder gives 0x12 instead of 0x10 and is passed over, as are system folders and links.
        if ((data.dwFileAttributes & kinds) != FILE_ATTRIBUTE_DIRECTORY) continue;
        const std::wstring made_path = with_backslash(target) + name;
        if (CreateDirectoryW(made_path.c_str(), nullptr)) {
            ++made;
        } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
            error = made_path + L": " + windows_error_text(GetLastError());
            FindClose(find);
            return false;
        }
        if (!copy_folder_tree(with_backslash(source) + name, made_path, depth + 1, made, error)) {
            FindClose(find);
            return false;
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

// Never overwrites: CREATE_NEW fails when the file exists, and that case is reported as success
// with the user's file left as it was.
bool write_new_file(const std::wstring& file, const void* bytes, size_t size, std::wstring& error) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return true;
        error = file + L": " + windows_error_text(code);
        return false;
    }
    DWORD written = 0;
    if (!WriteFile(h, bytes, DWORD(size), &written, nullptr) || written != size) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        // A half-written file is deleted. Left in place, it would count as existing on the next
        // try and never be completed.
        DeleteFileW(file.c_str());
        error = file + L": " + windows_error_text(code);
        return false;
    }
    CloseHandle(h);
    return true;
}

namespace {

// The values must stay within a span of less than 100, because the Textures window uses them plus
// 100 and the two sets would otherwise overlap.
enum : int {
    id_tip = 3001, id_list = 3002, id_add = 3003, id_remove = 3004, id_up = 3005, id_down = 3006, id_open = 3007, id_template = 3008,
    id_picture = 3009, id_title = 3010, id_author = 3011, id_description = 3012, id_status = 3013
};
// Index 0 is the Mods window and 1 the Textures window, as in states and class_registered. Each
// has a class of its own because the class's window procedure is what tells the two apart.
const wchar_t* const k_class[2] = {L"KZ8LauncherModManager", L"KZ8LauncherTextureManager"};

// A null window means the window is not open; open_either and window_message test for that.
// WM_DESTROY puts the whole struct back to these defaults.
struct WindowState {
    HWND window = nullptr, owner = nullptr, tip = nullptr, list = nullptr, add_button = nullptr, remove_button = nullptr,
         up_button = nullptr, down_button = nullptr, open_button = nullptr, template_button = nullptr, picture = nullptr,
         title_label = nullptr, author_label = nullptr, description_box = nullptr, status_label = nullptr, close_button = nullptr;
    HFONT normal_font = nullptr, title_font = nullptr;
    UINT dpi = 96;
    std::wstring ini_path;
    std::vector<std::wstring> data_folders;
    ChangeCallback on_changed = nullptr;
    // The order is the priority, top first, and entry i is row i of the list control. Code that
    // changes the order or number of entries must call refresh_list, or the rows will point at the
    // wrong folders.
    std::vector<FolderEntry> entries;
    // filling is true while refresh_list changes the rows itself, so that on_notify does not take
    // those changes for the user's ticks and selections. columns_made tells set_column whether to
    // insert a column or just resize it.
    bool filling = false, columns_made = false, textures = false;
    std::vector<uint32_t> picture_pixels;
    int picture_width = 0, picture_height = 0;
};
// The Mods window's state and the Textures window's: the two windows share this code. The
// entry points (window procedures, open_window, is_window_message) choose one for the time
// of their call and put back the one before, as a message box of one window may run the
// other's messages.
WindowState states[2];
WindowState* current = &states[0];
bool class_registered[2] = {false, false};
WindowState& cur() { return *current; }
bool textures() { return current == &states[1]; }
const wchar_t* caption() { return textures() ? L"Textures" : L"Mods"; }
// The Textures window's controls are the Mods window's plus 100.
int id_of(int id) { return textures() ? id + 100 : id; }

// Must be a named local variable, as the choice lasts until it goes out of scope. Nested choices
// then unwind in reverse order and end at the state that was current before.
struct Choose {
    WindowState* before;
    explicit Choose(int which) : before(current) { current = &states[which]; }
    ~Choose() { current = before; }
};

// Turns a length designed for 96 dpi into the window's own pixels, rounded: at 144 dpi, S(12) is
// 18. cur().dpi must be set before sizes are worked out.
int S(int x) { return MulDiv(x, int(cur().dpi), 96); }

// The size is a placeholder until layout runs, and cur().window must be set first because it
// becomes the parent. IDCANCEL is not shifted by 100, so the Close button and the Esc key, which
// IsDialogMessageW turns into IDCANCEL, reach the same case in window_proc.
HWND make(const wchar_t* cls, const std::wstring& text, DWORD style, int id, DWORD ex = 0) {
    return CreateWindowExW(ex, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, cur().window,
                           HMENU(INT_PTR(id == IDCANCEL ? id : id_of(id))),
                           GetModuleHandleW(nullptr), nullptr);
}

int box(const std::wstring& text, UINT flags) { return ui::tool_message_box(cur().window, text, tr_wide(caption()), flags); }

int selected_row() { return cur().list ? int(SendMessageW(cur().list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)) : -1; }

void set_status(const std::wstring& text) { SetWindowTextW(cur().status_label, text.c_str()); }

// The list is written before the callback runs, so a callback that reads the ini file again finds
// the new order and ticks.
void save_list() {
    if (textures()) save_texture_list(cur().ini_path, cur().entries);
    else mods::save_list(cur().ini_path, L"Mods", L"Mod", cur().entries);
    if (cur().on_changed) cur().on_changed();
}

void make_fonts() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    HFONT normal = nullptr, title = nullptr;
    if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, cur().dpi)) {
        normal = CreateFontIndirectW(&metrics.lfMessageFont);
        LOGFONTW heavy = metrics.lfMessageFont;
        heavy.lfWeight = 600;
        // The title is a third larger. Font heights are usually negative here, and the sign is
        // kept: -12 * 4 / 3 = -16. Multiplying first avoids losing the fraction.
        heavy.lfHeight = heavy.lfHeight * 4 / 3;
        title = CreateFontIndirectW(&heavy);
    }
    // Walks the children that exist now, so it must run after the controls are made. If the
    // metrics could not be read, both fonts are null and the controls fall back to the system
    // font.
    for (HWND child = GetWindow(cur().window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, WPARAM(child == cur().title_label ? title : normal), TRUE);
    }
    // The old fonts are deleted only now that the controls have the new ones; a control must not
    // be left holding a deleted font.
    if (cur().normal_font) DeleteObject(cur().normal_font);
    if (cur().title_font) DeleteObject(cur().title_font);
    cur().normal_font = normal;
    cur().title_font = title;
}

void set_column(int index, const wchar_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    const std::wstring text = tr_wide(title);
    column.pszText = const_cast<wchar_t*>(text.c_str());
    column.cx = width;
    // A title is set once, when its column is inserted. Later calls, after a dpi change, alter
    // just the width.
    if (!cur().columns_made) SendMessageW(cur().list, LVM_INSERTCOLUMNW, WPARAM(index), LPARAM(&column));
    else SendMessageW(cur().list, LVM_SETCOLUMNWIDTH, WPARAM(index), width);
}

void layout() {
    RECT client{};
    GetClientRect(cur().window, &client);
    const int W = client.right, H = client.bottom, M = S(12);
    MoveWindow(cur().tip, M, M, W - 2 * M, S(52), TRUE);
    // B is the left edge of the button column, T the top of the list and D the top of the details.
    // For a 680 x 540 client at 96 dpi: B = 680 - 12 - 150 = 518, T = 12 + 52 + 8 = 72 and D = 540
    // - 12 - 28 - 8 - 160 = 332. The list is then 518 - 12 - 8 = 498 wide and 332 - 72 - 8 = 252
    // high.
    const int B = W - M - S(150), T = M + S(52) + S(8), D = H - M - S(28) - S(8) - S(160);
    MoveWindow(cur().list, M, T, B - M - S(8), D - T - S(8), TRUE);
    int y = T;
    for (HWND b : {cur().add_button, cur().remove_button, cur().up_button, cur().down_button, cur().open_button}) {
        MoveWindow(b, B, y, S(150), S(28), TRUE);
        y += S(28) + S(8);
    }
    MoveWindow(cur().template_button, B, y + 2 * S(8), S(150), S(28), TRUE);
    MoveWindow(cur().picture, M, D, S(160), S(160), TRUE);
    const int X = M + S(160) + S(12), C = W - X - M;
    MoveWindow(cur().title_label, X, D, C, S(26), TRUE);
    MoveWindow(cur().author_label, X, D + S(26), C, S(22), TRUE);
    MoveWindow(cur().description_box, X, D + S(26) + S(22), C, S(160) - S(26) - S(22), TRUE);
    MoveWindow(cur().status_label, M, H - M - S(28) + S(6), B - M - S(8), S(20), TRUE);
    MoveWindow(cur().close_button, B, H - M - S(28), S(150), S(28), TRUE);
    // Measured after the list has been moved, so the Folder column can take what the two fixed
    // ones leave: for an inner width of 494 in the Mods window, 494 - 170 - 90 = 234. It never
    // gets less than S(100).
    RECT r{};
    GetClientRect(cur().list, &r);
    const int last = textures() ? S(100) : S(90);
    set_column(0, textures() ? L"Pack" : L"Mod", S(170));
    set_column(1, L"Folder", std::max(S(100), int(r.right) - S(170) - last));
    set_column(2, textures() ? L"Textures" : L"Files", last);
    cur().columns_made = true;
}

void update_buttons() {
    // With nothing selected s is -1, which disables all buttons that act on a row. The first row
    // cannot go up and the last, n - 1, cannot go down.
    const int s = selected_row(), n = int(cur().entries.size());
    EnableWindow(cur().add_button, size_t(n) < max_entries);
    EnableWindow(cur().remove_button, s >= 0);
    EnableWindow(cur().open_button, s >= 0);
    EnableWindow(cur().up_button, s > 0);
    EnableWindow(cur().down_button, s >= 0 && s < n - 1);
}

void show_details() {
    const int s = selected_row();
    cur().picture_pixels.clear();
    cur().picture_width = cur().picture_height = 0;
    ModInfo info;
    if (s >= 0 && size_t(s) < cur().entries.size()) {
        // mod.txt is read afresh each time rather than kept in memory, and the row's title is
        // updated from it. Setting the text raises no state change, so on_notify ignores it and no
        // loop arises.
        info = read_mod_txt(cur().entries[size_t(s)].path);
        LVITEMW item{};
        item.iSubItem = 0;
        item.pszText = info.title.data();
        SendMessageW(cur().list, LVM_SETITEMTEXTW, WPARAM(s), LPARAM(&item));
        const int side = S(160) - 4;
        // When mod.png is missing or unreadable, the built-in picture is loaded instead. If that
        // fails too, the pixels stay empty and the frame is drawn blank.
        if (!load_picture(with_backslash(cur().entries[size_t(s)].path) + L"mod.png", side, cur().picture_pixels, cur().picture_width,
                          cur().picture_height)) {
            load_picture(L"", side, cur().picture_pixels, cur().picture_width, cur().picture_height);
        }
    } else {
        info.title.clear();
    }
    SetWindowTextW(cur().title_label, info.title.c_str());
    SetWindowTextW(cur().author_label, info.author.empty() ? L"" : tr_fill(L"By %s", {info.author}).c_str());
    SetWindowTextW(cur().description_box, info.description.c_str());
    InvalidateRect(cur().picture, nullptr, FALSE);
}

void refresh_list(int select) {
    // Covers the deletion, the inserts, the ticks and the selection below. Without it, setting a
    // row's tick would look like a click, and selecting a row would load the details one extra
    // time.
    cur().filling = true;
    SendMessageW(cur().list, LVM_DELETEALLITEMS, 0, 0);
    for (size_t i = 0; i < cur().entries.size(); ++i) {
        const FolderEntry& e = cur().entries[i];
        ModInfo info = read_mod_txt(e.path);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        // The message wants a writable pointer, so title, path and files are local copies. They
        // need to live only until SendMessageW returns, as the control keeps its own text.
        item.pszText = info.title.data();
        const int at = int(SendMessageW(cur().list, LVM_INSERTITEMW, 0, LPARAM(&item)));
        std::wstring path = e.path;
        const DWORD attributes = GetFileAttributesW(e.path.c_str());
        const bool there = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
        // -1 stands for a folder that is not there, which keeps it apart from an existing folder
        // with 0 files.
        std::wstring files =
            files_text(there ? (textures() ? count_textures(e.path, 0) : count_files(e.path, 0)) : -1, textures());
        LVITEMW sub{};
        sub.iSubItem = 1;
        sub.pszText = path.data();
        SendMessageW(cur().list, LVM_SETITEMTEXTW, WPARAM(at), LPARAM(&sub));
        sub.iSubItem = 2;
        sub.pszText = files.data();
        SendMessageW(cur().list, LVM_SETITEMTEXTW, WPARAM(at), LPARAM(&sub));
        LVITEMW state{};
        state.stateMask = LVIS_STATEIMAGEMASK;
        // For a list with check boxes, state image 1 is the empty box and 2 the ticked one.
        state.state = INDEXTOSTATEIMAGEMASK(e.on ? 2 : 1);
        SendMessageW(cur().list, LVM_SETITEMSTATE, WPARAM(at), LPARAM(&state));
    }
    if (!cur().entries.empty()) {
        // The wanted row may be gone: after the last of three rows is removed, select is 2 and
        // becomes 1, the new last row.
        const int row = std::clamp(select, 0, int(cur().entries.size()) - 1);
        LVITEMW state{};
        state.stateMask = state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(cur().list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
        SendMessageW(cur().list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
    }
    // Notifications were ignored during the fill, so the buttons and details are brought up to
    // date here by hand. This also covers an empty list, where no row gets selected.
    cur().filling = false;
    update_buttons();
    show_details();
}

// Tells whether a folder may go in the list, and shows the reason itself when it may not, so
// callers just stop on false.
bool check_folder(const std::wstring& path) {
    bool lost = false;
    const std::wstring ansi_back = ansi_to_wide(std::string([&] {
        // The path is turned into the system's ANSI code page and back. The first call measures
        // and the second converts; WC_NO_BEST_FIT_CHARS makes a letter without an exact match
        // count as lost rather than become a look-alike. Either a lost letter or a changed result
        // refuses the path, since the ini file would then name another folder.
        const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), int(path.size()), nullptr, 0, nullptr, nullptr);
        std::string out(size_t(n > 0 ? n : 0), '\0');
        BOOL used = FALSE;
        if (n > 0) WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.c_str(), int(path.size()), out.data(), n, nullptr, &used);
        lost = used != FALSE;
        return out;
    }()));
    if (lost || ansi_back != path) {
        box(path + L"\n\n" + tr_wide(L"The folder's path has characters kz8pc.ini cannot keep. Rename it, or move it to a folder with a "
                                      L"plainer path."),
            MB_OK | MB_ICONWARNING);
        return false;
    }
    const std::wstring full = full_folder_path(path);
    // The data folder test below applies to mods alone.
    if (textures()) return true;
    for (const std::wstring& d : cur().data_folders) {
        const std::wstring data = full_folder_path(d);
        // Tested both ways round: a mod folder may neither lie in a data folder nor hold one.
        // create_template relies on this too, as its copy would otherwise read from the tree it is
        // writing to.
        if (is_same_or_inside(full, data) || is_same_or_inside(data, full)) {
            box(path + L"\n\n" + tr_wide(L"This is the game's data folder, or holds or is inside one. Choose a folder of its own for the mod."),
                MB_OK | MB_ICONWARNING);
            return false;
        }
    }
    return true;
}

// Shared by the Add button and the template. False means the folder was in the list already, and
// the list is saved and redrawn in that case as well.
bool add_entry_here(const std::wstring& path) {
    bool inserted = false;
    // The saved list never holds more than load_list reads back: a template put on top of a
    // full list pushes the bottom row out.
    const int row = add_entry(cur().entries, path, inserted, full_folder_path);
    if (cur().entries.size() > max_entries) cur().entries.resize(max_entries);
    save_list();
    refresh_list(row);
    return inserted;
}

void add_folder() {
    const std::wstring path =
        ui::tool_pick_folder(cur().window,
                             tr_wide(textures() ? L"Choose a texture folder (replacement textures named by their hashes)"
                                                : L"Choose a mod folder (laid out as the game's data folder)"),
                             tr_wide(L"Add"), L"");
    // An empty path means the picker was cancelled.
    if (path.empty() || !check_folder(path)) return;
    const bool inserted = add_entry_here(path);
    // Set after the entry is added, because the summary is worked out from the changed list.
    set_status((inserted ? tr_wide(textures() ? L"Added at the top: its textures win over the folders below it."
                                              : L"Added at the top: its files win over the folders below it.")
                         : tr_wide(L"This folder is in the list already: ticked where it is.")) +
               L" " + summary_text(cur().entries, textures()));
}

void remove_selected() {
    const int s = selected_row();
    if (s < 0 || size_t(s) >= cur().entries.size()) return;
    cur().entries.erase(cur().entries.begin() + s);
    save_list();
    // The same row number now holds the entry that came after the removed one, so Delete can be
    // pressed repeatedly; refresh_list corrects the number at the end of the list.
    refresh_list(s);
    if (textures() && cur().entries.empty()) set_status(summary_text(cur().entries, true));
    else set_status(tr_wide(L"Removed from the list (the folder and its files are kept).") + L" " + summary_text(cur().entries, textures()));
}

void move_selected(int step) {
    const int s = selected_row(), t = s + step;
    // s is tested apart from t: with nothing selected, s = -1 and a step of 1 would give t = 0,
    // which looks valid.
    if (s < 0 || t < 0 || t >= int(cur().entries.size())) return;
    std::swap(cur().entries[size_t(s)], cur().entries[size_t(t)]);
    save_list();
    refresh_list(t);
    // When the row reaches an end, refresh_list disables the button just pressed. Moving the focus
    // to the list keeps the keyboard working.
    SetFocus(cur().list);
    set_status(summary_text(cur().entries, textures()));
}

void open_selected_folder() {
    const int s = selected_row();
    if (s < 0 || size_t(s) >= cur().entries.size()) return;
    const std::wstring& path = cur().entries[size_t(s)].path;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShellExecuteW(cur().window, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else {
        set_status(tr_fill(L"%s is not there.", {path}));
    }
}

void create_template() {
    if (cur().data_folders.empty()) {
        box(tr_wide(L"No version is installed: install one first (Play tab)."), MB_OK | MB_ICONINFORMATION);
        return;
    }
    const std::wstring folder = ui::tool_pick_folder(cur().window, tr_wide(L"Choose (or make, with New folder) the folder for the template"),
                                                     tr_wide(L"Create template"), exe_folder());
    if (folder.empty() || !check_folder(folder)) return;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((with_backslash(folder) + L"*").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    bool empty = true;
    if (find != INVALID_HANDLE_VALUE) {
        // Stops at the first entry other than "." and "..", as one is enough to ask. No is the
        // default button of that question.
        do {
            const std::wstring name = data.cFileName;
            if (name != L"." && name != L"..") empty = false;
        } while (empty && FindNextFileW(find, &data));
        FindClose(find);
    }
    if (!empty && box(folder + L"\n\n" +
                          tr_wide(L"This folder is not empty. Make the data folder's folders in it anyway? Nothing in it is changed or "
                                  L"deleted."),
                      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    int made = 0;
    std::wstring error;
    bool ok = true;
    // The folder trees of all data folders are laid into the one template; `made` keeps counting
    // across them, and the first failure ends the loop.
    for (const std::wstring& d : cur().data_folders) {
        ok = copy_folder_tree(d, folder, 0, made, error);
        if (!ok) break;
    }
    if (ok) {
        ok = write_new_file(with_backslash(folder) + L"mod.txt", template_mod_txt, template_mod_txt_size, error);
        size_t size = 0;
        // A program without the built-in picture still makes a template, just without mod.png.
        const uint8_t* picture = ok ? default_picture(&size) : nullptr;
        if (ok && picture) ok = write_new_file(with_backslash(folder) + L"mod.png", picture, size, error);
    }
    SetCursor(previous ? previous : LoadCursorW(nullptr, IDC_ARROW));
    if (!ok) {
        box(tr_fill(L"The template could not be made: %s.", {error}), MB_OK | MB_ICONWARNING);
        // After a failure the folder joins the list only if at least one folder was made in it.
        // With none made, the list stays as it was.
        if (made == 0) return;
    }
    add_entry_here(folder);
    set_status(tr_fill(L"Template made: %d folders. Edit mod.txt and mod.png; add files where the game has its own.", {std::to_wstring(made)}));
    if (ok) {
        box(tr_wide(L"Template made. Edit these two files to set the mod's title, author, description and picture:") + L"\n\n" +
                with_backslash(folder) + L"mod.txt\n" + with_backslash(folder) + L"mod.png",
            MB_OK | MB_ICONINFORMATION);
    }
}

void open_dumps_folder() {
    const std::wstring dumps = exe_folder() + L"tex_replacements\\dumps", selected = exe_folder() + L"tex_replacements\\dumps_selected";
    create_folders(selected);
    create_folders(dumps);
    // Success is judged by whether the folder is there afterwards, so one that existed before is
    // opened just the same.
    const DWORD attributes = GetFileAttributesW(dumps.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShellExecuteW(cur().window, L"open", dumps.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else {
        set_status(tr_fill(L"%s could not be made.", {dumps}));
    }
}

LRESULT on_notify(NMHDR* header) {
    if (header->hwndFrom != cur().list) return 0;
    if (header->code == LVN_ITEMCHANGED) {
        const auto* change = reinterpret_cast<NMLISTVIEW*>(header);
        // Lets through only the user's own state changes on a row that has an entry. Changes to
        // the whole list come with an item of -1 and are dropped here.
        if (cur().filling || change->iItem < 0 || size_t(change->iItem) >= cur().entries.size() || !(change->uChanged & LVIF_STATE)) return 0;
        // The exclusive or leaves the bits that differ between the old and new state, so ticks and
        // selection are handled separately. The state image sits in bits 12 to 15: 0x1000 is an
        // empty box (1) and 0x2000 a ticked one (2).
        if ((change->uNewState ^ change->uOldState) & LVIS_STATEIMAGEMASK) {
            const bool on = ((change->uNewState & LVIS_STATEIMAGEMASK) >> 12) != 1;
            FolderEntry& e = cur().entries[size_t(change->iItem)];
            // The file is written, and the callback run, only when the tick really differs from
            // the entry.
            if (on != e.on) {
                e.on = on;
                save_list();
                set_status(summary_text(cur().entries, textures()));
            }
        }
        if ((change->uNewState ^ change->uOldState) & LVIS_SELECTED) {
            update_buttons();
            show_details();
        }
    } else if (header->code == LVN_KEYDOWN && reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_DELETE) {
        remove_selected();
    } else if (header->code == NM_DBLCLK) {
        open_selected_folder();
    }
    return 0;
}

LRESULT window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            // Brings the Textures window's ids back to the shared ones, for example 3103 to id_add
            // (3003). IDCANCEL was never shifted, so it is passed through.
            switch (LOWORD(wparam) == IDCANCEL ? IDCANCEL : LOWORD(wparam) - (textures() ? 100 : 0)) {
                case id_add: add_folder(); return 0;
                case id_remove: remove_selected(); return 0;
                case id_up: move_selected(-1); return 0;
                case id_down: move_selected(1); return 0;
                case id_open: open_selected_folder(); return 0;
                case id_template:
                    if (textures()) open_dumps_folder();
                    else create_template();
                    return 0;
                case IDCANCEL: DestroyWindow(window); return 0;
                default: break;
            }
            break;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_ACTIVATE:
            // Coming back to the window reads mod.txt and mod.png again, so edits made in another
            // program show up. The list is null while the window is still being built, and the
            // details are skipped then.
            if (LOWORD(wparam) != WA_INACTIVE && cur().list) show_details();
            break;
        case WM_NOTIFY: return on_notify(reinterpret_cast<NMHDR*>(lparam));
        case WM_DRAWITEM: {
            const auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lparam);
            if (draw->hwndItem == cur().picture) {
                draw_picture(draw->hDC, draw->rcItem, cur().picture_pixels, cur().picture_width, cur().picture_height);
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLORSTATIC: {
            HDC dc = HDC(wparam);
            // A read-only edit box asks for its colours with this message rather than
            // WM_CTLCOLOREDIT, so the description gets the window colour here. The brushes belong
            // to the system and must not be deleted.
            if (HWND(lparam) == cur().description_box) {
                SetBkColor(dc, GetSysColor(COLOR_WINDOW));
                return LRESULT(GetSysColorBrush(COLOR_WINDOW));
            }
            SetBkMode(dc, TRANSPARENT);
            return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
        }
        case WM_DPICHANGED: {
            // The new dpi has to be stored first, as the fonts, the layout and the picture size
            // are worked out from it. show_details then loads the picture anew at its new size: at
            // 144 dpi the side is 240 - 4 = 236.
            cur().dpi = HIWORD(wparam);
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
            make_fonts();
            layout();
            show_details();
            return 0;
        }
        case WM_DESTROY:
            // The fonts go before the reset, which forgets their handles. The reset also nulls the
            // window, so the next open builds a new one from the saved list.
            if (cur().normal_font) DeleteObject(cur().normal_font);
            if (cur().title_font) DeleteObject(cur().title_font);
            cur() = WindowState();
            return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK mods_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Choose chosen(0);
    return window_proc(window, message, wparam, lparam);
}

LRESULT CALLBACK textures_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Choose chosen(1);
    return window_proc(window, message, wparam, lparam);
}

void open_either(HWND owner, const std::wstring& ini_path, const std::vector<std::wstring>& data_folders, ChangeCallback on_changed);
bool window_message(MSG* message);
}  // namespace

void open_window(HWND owner, const std::wstring& ini_path, const std::vector<std::wstring>& data_folders, ChangeCallback on_changed) {
    Choose chosen(0);
    open_either(owner, ini_path, data_folders, on_changed);
}

bool is_window_message(MSG* message) {
    Choose chosen(0);
    return window_message(message);
}

void open_textures(HWND owner, const std::wstring& ini_path, ChangeCallback on_changed) {
    Choose chosen(1);
    // The Textures window has no data folders: check_folder returns before it would use them, and
    // the template button opens the dumps folder instead.
    open_either(owner, ini_path, {}, on_changed);
}

bool textures_message(MSG* message) {
    Choose chosen(1);
    return window_message(message);
}

namespace {

void open_either(HWND owner, const std::wstring& ini_path, const std::vector<std::wstring>& data_folders, ChangeCallback on_changed) {
    // The window is open already: it is restored if minimised and brought to the front. Just the
    // data folders are renewed, as a version may have been installed since; the ini path and
    // callback stay those of the first call.
    if (cur().window) {
        cur().data_folders = data_folders;
        ShowWindow(cur().window, SW_RESTORE);
        SetForegroundWindow(cur().window);
        return;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const int which = textures() ? 1 : 0;
    if (!ui::register_tool_class(class_registered[which], k_class[which], which == 1 ? textures_proc : mods_proc, owner)) return;
    // Filled in before CreateWindowExW, which sends messages to the window procedure, and so to
    // this state, before it returns.
    cur() = WindowState();
    cur().owner = owner;
    cur().ini_path = ini_path;
    cur().data_folders = data_folders;
    cur().on_changed = on_changed;
    cur().dpi = owner ? GetDpiForWindow(owner) : 96;
    if (cur().dpi == 0) cur().dpi = 96;
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // 680 x 540 is the client area; the call below adds the title bar and borders for this dpi.
    RECT frame{0, 0, S(680), S(540)};
    AdjustWindowRectExForDpi(&frame, style, FALSE, WS_EX_CONTROLPARENT, cur().dpi);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Centres the window over its owner: an owner 1000 wide at x = 100 and a window 700 wide give
    // 100 + (1000 - 700) / 2 = 250. Without an owner the rectangle equals the window's own size
    // and the result is 0, 0.
    RECT o{0, 0, w, h};
    if (owner) GetWindowRect(owner, &o);
    HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, k_class[which], tr_wide(caption()).c_str(), style, o.left + (o.right - o.left - w) / 2,
                                  o.top + (o.bottom - o.top - h) / 2, w, h, owner, nullptr, instance, nullptr);
    if (!window) return;
    // Must be set before the first make call, which uses it as the parent. The order in which the
    // controls are made is also their Tab order.
    cur().window = window;
    cur().tip = make(L"Static",
                 tr_wide(textures() ? L"Tip: A texture folder holds replacement textures (.png, .jpg, .dds) named by their hashes, "
                                      L"as the game dumps them."
                                    : L"Tip: A mod folder is laid out the same as the game's data folder and overrides the original "
                                      L"files.") +
                     L"\n" +
                     tr_wide(L"Top = 1st Priority"),
                 SS_NOPREFIX, id_tip);
    cur().list = make(WC_LISTVIEWW, L"", LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP, id_list,
                  WS_EX_CLIENTEDGE);
    // The check boxes must be switched on before rows are added, because this creates the state
    // images that refresh_list sets.
    SendMessageW(cur().list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_CHECKBOXES);
    cur().add_button = make(L"Button", tr_wide(L"&Add folder..."), BS_PUSHBUTTON | WS_TABSTOP, id_add);
    cur().remove_button = make(L"Button", tr_wide(L"&Remove"), BS_PUSHBUTTON | WS_TABSTOP, id_remove);
    cur().up_button = make(L"Button", tr_wide(L"Move &up"), BS_PUSHBUTTON | WS_TABSTOP, id_up);
    cur().down_button = make(L"Button", tr_wide(L"Move &down"), BS_PUSHBUTTON | WS_TABSTOP, id_down);
    cur().open_button = make(L"Button", tr_wide(L"&Open folder"), BS_PUSHBUTTON | WS_TABSTOP, id_open);
    cur().template_button =
        make(L"Button", tr_wide(textures() ? L"Open dum&ps folder" : L"Create &template..."), BS_PUSHBUTTON | WS_TABSTOP, id_template);
    cur().picture = make(L"Static", L"", SS_OWNERDRAW, id_picture);
    cur().title_label = make(L"Static", L"", SS_NOPREFIX | SS_ENDELLIPSIS, id_title);
    cur().author_label = make(L"Static", L"", SS_NOPREFIX | SS_ENDELLIPSIS, id_author);
    cur().description_box = make(L"Edit", L"", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP, id_description,
                             WS_EX_CLIENTEDGE);
    cur().status_label = make(L"Static", L"", SS_NOPREFIX | SS_ENDELLIPSIS, id_status);
    cur().close_button = make(L"Button", tr_wide(L"Close"), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
    // The order matters: make_fonts needs all controls, layout inserts the columns, and
    // refresh_list writes into those columns.
    make_fonts();
    layout();
    cur().entries = textures() ? load_list(cur().ini_path, L"Textures", L"Pack") : load_list(cur().ini_path, L"Mods", L"Mod");
    refresh_list(0);
    set_status(summary_text(cur().entries, textures()));
    ShowWindow(window, SW_SHOW);
    // With an empty list the Add button is the useful place to start.
    SetFocus(cur().entries.empty() ? cur().add_button : cur().list);
}

// For the message loop: true means the message was handled here, such as Tab or Esc, and must not
// be translated or dispatched again. Messages for other windows, or while this one is closed, give
// false.
bool window_message(MSG* message) {
    if (!cur().window) return false;
    if (message->hwnd != cur().window && !IsChild(cur().window, message->hwnd)) return false;
    return IsDialogMessageW(cur().window, message) != FALSE;
}

}  // namespace

}  // namespace mods

namespace textures {

// A plain forward: the window itself lives in mods, where open_textures selects the second state
// before the shared code runs.
void open_window(HWND owner, const std::wstring& ini_path, mods::ChangeCallback on_changed) {
    mods::open_textures(owner, ini_path, on_changed);
}

bool is_window_message(MSG* message) { return mods::textures_message(message); }

}  // namespace textures
