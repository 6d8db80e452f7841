/*
 * Runs the launcher's text-only paths: it prints the usage or performs an install and returns the
 * outcome as an exit code. Both entry points first attach a ConsoleOutput, which settles once
 * where text goes: a redirected handle, the parent's console, or nowhere, in which case a window
 * or message box shows the final text instead. During an install a ConsoleListener takes the
 * installer's callbacks and writes through that same output, so it must not outlive it. The
 * listener also passes on the cancel flag that the Ctrl+C handler sets.
 */
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "base/text/util.h"
#include "launcher/console_cancel.h"
#include "launcher/console_install.h"
#include "launcher/run/command_line.h"
#include "launcher/run/install_run.h"

namespace launcher {
namespace {
const wchar_t* const box_title = L"Veloran 3 Q-Line";

// Owns a handle only when attach() opened CONOUT$ itself; a standard handle belongs to the process
// and is left open. Until attach() finds something to write to, write() does nothing.
class ConsoleOutput {
public:
    ~ConsoleOutput() {
        if (attached_ && handle_) CloseHandle(handle_);
    }
    bool has_output() const { return handle_ != nullptr; }
    bool is_console() const { return is_console_; }

    void attach() {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        // A redirected or inherited output wins over the parent's console. A handle of unknown
        // type counts as none, so the console is tried next.
        if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
            handle_ = out;
        } else if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            // GetConsoleMode below needs read access to the handle, hence GENERIC_READ on an
            // output.
            HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
            if (console != INVALID_HANDLE_VALUE) {
                handle_ = console;
                attached_ = true;
            }
        }
        DWORD mode = 0;
        // GetConsoleMode succeeds only on a console, which tells it from a file or pipe.
        is_console_ = handle_ && GetConsoleMode(handle_, &mode);
        // Below the prompt the parent console already shows.
        if (attached_) write(L"\n");
    }

    void write(const std::wstring& text) {
        if (!handle_) return;
        if (is_console_) {
            DWORD written = 0;
            WriteConsoleW(handle_, text.data(), DWORD(text.size()), &written, nullptr);
            return;
        }
        // Files and pipes get UTF-8 with CR LF line ends: "a\nb" goes out as the four bytes a, CR,
        // LF, b.
        std::wstring lines;
        for (wchar_t c : text) {
            if (c == L'\n') lines += L'\r';
            lines += c;
        }
        std::string bytes = wide_to_utf8(lines);
        DWORD written = 0;
        WriteFile(handle_, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    }

private:
    HANDLE handle_ = nullptr;
    bool is_console_ = false;
    bool attached_ = false;
};

class ConsoleListener : public install::Listener {
public:
    explicit ConsoleListener(ConsoleOutput& out) : out_(out) {}
    void status(const std::wstring& text) override {
        end_line();
        out_.write(text + L"\n");
    }
    void progress(uint64_t done, uint64_t total) override {
        if (total == 0) return;
        const int64_t percent = int64_t(done * 100 / total);
        const std::wstring counts = std::to_wstring(percent) + L"%  " + format_size(done) + L" of " + format_size(total);
        if (out_.is_console()) {
            if (percent == last_) return;
            // The carriage return redraws the same line; the trailing blanks cover what a longer
            // earlier text left behind.
            out_.write(L"\r  " + counts + L"   ");
            line_open_ = true;
        } else {
            // A redirected log gets one line per tenth.
            if (last_ >= 0 && percent / 10 == last_ / 10) return;
            out_.write(L"  " + counts + L"\n");
        }
        // In a log this holds the last percentage written, not the last reported: after 3, a 9 is
        // skipped (tenth 0) and 10 is written (tenth 1). The initial -1 lets the first report
        // through.
        last_ = percent;
    }
    bool cancel_requested() override { return console_cancel_requested(); }
    bool replace_keeping(const std::wstring& data_folder, const std::vector<std::wstring>& files) override {
        end_line();
        std::wstring text = tr_format_wide(L"These files in %s were not written by the installation; they are kept:", data_folder) + L"\n";
        for (const std::wstring& file : files) text += L"  " + file + L"\n";
        out_.write(text);
        return true;
    }
    // Only console progress leaves a line open. Other text must call this first, or it would
    // continue on the progress line.
    void end_line() {
        if (!line_open_) return;
        out_.write(L"\n");
        line_open_ = false;
    }

private:
    ConsoleOutput& out_;
    int64_t last_ = -1;
    bool line_open_ = false;
};
// IDOK is also the command IsDialogMessageW sends for Enter, and IDCANCEL the one for Escape, so
// both keys close the window.
constexpr int help_close_id = IDOK;

LRESULT CALLBACK help_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wparam) == help_close_id || LOWORD(wparam) == IDCANCEL) DestroyWindow(window);
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        // The quit message ends the loop in show_text_window; without it that loop would go on
        // waiting after the window is gone.
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

// A text laid out in columns (the usage) in a window of its own, in a fixed-width font, so that
// no line wraps inside an option: a message box's proportional font would.
void show_text_window(const std::wstring& text) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = help_window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = L"KZ8LauncherText";
    RegisterClassW(&wc);
    HFONT font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    std::wstring shown;
    // The count starts at one line because the last line needs no line feed: "ab\ncde" gives 2
    // lines, longest 3. The edit control needs CR LF to break a line.
    size_t lines = 1, longest = 0, length = 0;
    for (wchar_t c : text) {
        if (c == L'\n') {
            shown += L"\r\n";
            ++lines;
            length = 0;
            continue;
        }
        shown += c;
        if (++length > longest) longest = length;
    }
    TEXTMETRICW metrics{};
    HDC dc = GetDC(nullptr);
    HGDIOBJ before = SelectObject(dc, font);
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, before);
    ReleaseDC(nullptr, dc);
    const int margin = 12, button_width = 88, button_height = 26;
    // Two spare columns, and one spare row below: 80 columns of 7 pixels give 82 * 7 = 574 plus
    // the scroll bar.
    const int text_width = int(longest + 2) * metrics.tmAveCharWidth + GetSystemMetrics(SM_CXVSCROLL);
    const int text_height = int(lines + 1) * metrics.tmHeight;
    RECT frame = {0, 0, text_width + 2 * margin, text_height + 3 * margin + button_height};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
    // Grows the client size to the outer size; left and top become negative, so the window's size
    // is taken as differences.
    AdjustWindowRect(&frame, style, FALSE);
    HWND window = CreateWindowExW(0, wc.lpszClassName, box_title, style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window) {
        MessageBoxW(nullptr, text.c_str(), box_title, MB_ICONINFORMATION);
        DeleteObject(font);
        return;
    }
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", shown.c_str(),
                                WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, margin,
                                margin, text_width, text_height, window, nullptr, instance, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                                  margin + text_width - button_width, 2 * margin + text_height, button_width,
                                  button_height, window, reinterpret_cast<HMENU>(intptr_t(help_close_id)), instance, nullptr);
    // The edit control only borrows the font, so it is deleted after the loop, when the window is
    // gone.
    SendMessageW(edit, WM_SETFONT, WPARAM(font), TRUE);
    SendMessageW(button, WM_SETFONT, WPARAM(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    ShowWindow(window, SW_SHOW);
    SetFocus(button);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    DeleteObject(font);
}

}  // namespace

int show_usage(const std::wstring& message) {
    const std::wstring text = message.empty() ? usage_text() : message + L"\n\n" + usage_text();
    ConsoleOutput out;
    out.attach();
    if (out.has_output()) {
        out.write(text);
    } else {
        show_text_window(text);
    }
    return message.empty() ? exit_done : exit_bad_command_line;
}

namespace {
// Seconds since this process was created: the time taken that the user waits includes the
// program's own start (under Wine that is most of what the install does not account for: the
// server and the prefix brought up before the program's first line runs).
double seconds_since_start() {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    GetSystemTimeAsFileTime(&now);
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0.0;
    // FILETIME counts 100-nanosecond ticks in two 32-bit halves, so 25,000,000 ticks are 2.5
    // seconds.
    const auto ticks = [](const FILETIME& t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    // A clock set back since the start would make the unsigned difference huge; it gives 0
    // instead.
    return ticks(now) > ticks(created) ? double(ticks(now) - ticks(created)) / 1e7 : 0.0;
}
}  // namespace

int run_console_install(const std::wstring& source, bool is_volume, const std::wstring& target) {
    ConsoleOutput out;
    out.attach();
    // Registered only with a console and just for the install; removed at the end, so that Ctrl+C
    // no longer sets the flag.
    if (out.is_console()) SetConsoleCtrlHandler(console_control, TRUE);
    out.write(L"Installing the game files from " + source + L"\n  into " + target + L"\n");
    ConsoleListener listener(out);
    std::wstring message;
    const int result = is_volume ? install::install_from_volume(source, target, listener, message)
                                 : install::install_from_image(source, target, listener, message);
    // Closes a progress line still open, so the result starts on a line of its own.
    listener.end_line();
    const int code = exit_code_of_install(result);
    if (code == exit_done) message = install_report_lines(message, seconds_since_start());
    if (out.has_output()) {
        out.write(message + L"\n");
    } else {
        MessageBoxW(nullptr, message.c_str(), box_title, code == exit_done ? MB_ICONINFORMATION : MB_ICONERROR);
    }
    if (out.is_console()) SetConsoleCtrlHandler(console_control, FALSE);
    return code;
}

}  // namespace launcher
