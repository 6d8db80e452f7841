// kz8_send_key CLASS KEY [WAIT_SECONDS]: waits for a top-level window of the class (at most
// WAIT_SECONDS, 30 by default), then posts a press and a release of the virtual key (decimal or
// 0x hex) to it. Exit code 0 when the key was posted, 1 when no such window appeared, 2 on bad
// arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kz8_send_key CLASS KEY [WAIT_SECONDS]\n");
        return 2;
    }
    std::wstring window_class(argv[1], argv[1] + std::strlen(argv[1]));
    char* end = nullptr;
    unsigned long key = std::strtoul(argv[2], &end, 0);
    if (*end || key == 0 || key > 255) {
        std::fprintf(stderr, "kz8_send_key: %s is not a virtual key code\n", argv[2]);
        return 2;
    }
    long wait = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 30;
    HWND window = nullptr;
    for (long waited = 0; !(window = FindWindowW(window_class.c_str(), nullptr)) && waited < wait * 10; ++waited) {
        Sleep(100);
    }
    if (!window) {
        std::fprintf(stderr, "kz8_send_key: no window of class %s\n", argv[1]);
        return 1;
    }
    UINT scan = MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC);
    PostMessageW(window, WM_KEYDOWN, WPARAM(key), LPARAM(1 | (scan << 16)));
    PostMessageW(window, WM_KEYUP, WPARAM(key), LPARAM(1 | (scan << 16) | (1u << 30) | (1u << 31)));
    std::printf("kz8_send_key: key 0x%02lX posted to %s\n", key, argv[1]);
    return 0;
}
