// kz8_send_key CLASS KEYS [WAIT_SECONDS]: waits for a top-level window of the class (at most
// WAIT_SECONDS, 30 by default), then posts a press and a release of each virtual key (decimal or
// 0x hex) to it. KEYS is one key or several separated by commas, posted 100 ms apart; a key
// written KEY*N is held: after its press come N auto-repeats 70 ms apart, then its release.
// KEYS written command:ID posts a click of the window's command ID instead (a button of it).
// Exit code 0 when the keys were posted, 1 when no such window appeared, 2 on bad arguments.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Key {
    unsigned long code = 0;
    long repeats = 0;
};

bool parse_keys(const char* text, std::vector<Key>* keys) {
    const char* p = text;
    for (;;) {
        char* end = nullptr;
        Key key;
        key.code = std::strtoul(p, &end, 0);
        if (end == p || key.code == 0 || key.code > 255) return false;
        if (*end == '*') {
            p = end + 1;
            key.repeats = std::strtol(p, &end, 10);
            if (end == p || key.repeats < 0 || key.repeats > 1000) return false;
        }
        keys->push_back(key);
        if (*end == '\0') return true;
        if (*end != ',') return false;
        p = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kz8_send_key CLASS KEY[*REPEATS][,KEY...] [WAIT_SECONDS]\n");
        return 2;
    }
    std::wstring window_class(argv[1], argv[1] + std::strlen(argv[1]));
    std::vector<Key> keys;
    const bool command = std::strncmp(argv[2], "command:", 8) == 0;
    const long command_id = command ? std::strtol(argv[2] + 8, nullptr, 10) : 0;
    if (command && (command_id <= 0 || command_id > 65535)) {
        std::fprintf(stderr, "kz8_send_key: %s is not a command number\n", argv[2]);
        return 2;
    }
    if (!command && !parse_keys(argv[2], &keys)) {
        std::fprintf(stderr, "kz8_send_key: %s is not a list of virtual key codes\n", argv[2]);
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
    if (command) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(WORD(command_id), BN_CLICKED), 0);
        std::printf("kz8_send_key: command %ld posted to %s\n", command_id, argv[1]);
        return 0;
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i) Sleep(100);
        const unsigned long key = keys[i].code;
        const UINT scan = MapVirtualKeyW(UINT(key), MAPVK_VK_TO_VSC);
        PostMessageW(window, WM_KEYDOWN, WPARAM(key), LPARAM(1 | (scan << 16)));
        for (long r = 0; r < keys[i].repeats; ++r) {
            Sleep(70);
            PostMessageW(window, WM_KEYDOWN, WPARAM(key), LPARAM(1 | (scan << 16) | (1u << 30)));
        }
        PostMessageW(window, WM_KEYUP, WPARAM(key), LPARAM(1 | (scan << 16) | (1u << 30) | (1u << 31)));
        std::printf("kz8_send_key: key 0x%02lX posted to %s\n", key, argv[1]);
    }
    return 0;
}
