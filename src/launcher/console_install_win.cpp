#include <windows.h>

#include <cstdio>

#include "launcher/command_line.h"
#include "launcher/console_cancel.h"
#include "launcher/console_install.h"
#include "launcher/install_run.h"
#include "launcher/util.h"

namespace launcher {
namespace {
const wchar_t* const box_title = L"Veloran 3 Q-Line";

class ConsoleOutput {
public:
    ~ConsoleOutput() {
        if (attached_ && handle_) CloseHandle(handle_);
    }
    bool has_output() const { return handle_ != nullptr; }
    bool is_console() const { return is_console_; }

    void attach() {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out && out != INVALID_HANDLE_VALUE && GetFileType(out) != FILE_TYPE_UNKNOWN) {
            handle_ = out;
        } else if (AttachConsole(ATTACH_PARENT_PROCESS)) {
            HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
            if (console != INVALID_HANDLE_VALUE) {
                handle_ = console;
                attached_ = true;
            }
        }
        DWORD mode = 0;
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
            out_.write(L"\r  " + counts + L"   ");
            line_open_ = true;
        } else {
            // A redirected log gets one line per tenth.
            if (last_ >= 0 && percent / 10 == last_ / 10) return;
            out_.write(L"  " + counts + L"\n");
        }
        last_ = percent;
    }
    bool cancel_requested() override { return console_cancel_requested(); }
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
}  // namespace

int show_usage(const std::wstring& message) {
    const std::wstring text = message.empty() ? usage_text() : message + L"\n\n" + usage_text();
    ConsoleOutput out;
    out.attach();
    if (out.has_output()) {
        out.write(text);
    } else {
        MessageBoxW(nullptr, text.c_str(), box_title, message.empty() ? MB_ICONINFORMATION : MB_ICONERROR);
    }
    return message.empty() ? exit_done : exit_bad_command_line;
}

int run_console_install(const std::wstring& source, bool is_volume, const std::wstring& target) {
    ConsoleOutput out;
    out.attach();
    if (out.is_console()) SetConsoleCtrlHandler(console_control, TRUE);
    out.write(L"Installing the game files from " + source + L"\n  into " + target + L"\n");
    ConsoleListener listener(out);
    const DWORD start = GetTickCount();
    std::wstring message;
    const int result = is_volume ? install::install_from_volume(source, target, listener, message)
                                 : install::install_from_image(source, target, listener, message);
    listener.end_line();
    const int code = exit_code_of_install(result);
    if (code == exit_done) {
        if (!message.empty() && message.back() == L'.') message.pop_back();
        wchar_t elapsed[64];
        std::swprintf(elapsed, 64, L" in %.1f s.", double(GetTickCount() - start) / 1000.0);
        message += elapsed;
    }
    if (out.has_output()) {
        out.write(message + L"\n");
    } else {
        MessageBoxW(nullptr, message.c_str(), box_title, code == exit_done ? MB_ICONINFORMATION : MB_ICONERROR);
    }
    if (out.is_console()) SetConsoleCtrlHandler(console_control, FALSE);
    return code;
}

}  // namespace launcher
