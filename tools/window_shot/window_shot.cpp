// kz8_window_shot CLASS FILE.png [WAIT_SECONDS [PAINT_MS]]: waits for a visible top-level window
// of the class (at most WAIT_SECONDS, 30 by default), lets it paint (PAINT_MS, 1500 by default),
// and saves what the screen shows of it as a PNG. Exit code 0 when saved, 1 when no such window appeared or the file could not be
// written, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "devices/screenshot/png_file.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kz8_window_shot CLASS FILE.png [WAIT_SECONDS [PAINT_MS]]\n");
        return 2;
    }
    const std::wstring window_class(argv[1], argv[1] + std::strlen(argv[1]));
    const std::wstring file(argv[2], argv[2] + std::strlen(argv[2]));
    const long wait = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 30;
    const long paint = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 1500;
    HWND window = nullptr;
    for (long waited = 0; waited < wait * 10; ++waited) {
        window = FindWindowW(window_class.c_str(), nullptr);
        if (window && IsWindowVisible(window)) break;
        window = nullptr;
        Sleep(100);
    }
    if (!window) {
        std::fprintf(stderr, "kz8_window_shot: no window of class %s\n", argv[1]);
        return 1;
    }
    Sleep(DWORD(paint > 0 ? paint : 0));  // its first paint
    RECT r{};
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return 1;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
    const uint8_t* bgra = static_cast<const uint8_t*>(bits);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        rgba[i * 4 + 0] = bgra[i * 4 + 2];
        rgba[i * 4 + 1] = bgra[i * 4 + 1];
        rgba[i * 4 + 2] = bgra[i * 4 + 0];
        rgba[i * 4 + 3] = 255;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!png_write_file(file.c_str(), rgba.data(), w, h, 1.0, false)) {
        std::fprintf(stderr, "kz8_window_shot: %s could not be written\n", argv[2]);
        return 1;
    }
    std::printf("kz8_window_shot: %s saved (%d x %d)\n", argv[2], w, h);
    return 0;
}
