// Keys shown by the keyboard layout's own names.
#include <windows.h>

#include <string>

#include "base/text/util.h"
#include "files/settings/input_map.h"

void input_key_display_name(int code, char* out, size_t size) {
    UINT scan = MapVirtualKeyW(static_cast<UINT>(code), MAPVK_VK_TO_VSC);
    // Keys the layout reports only with the extended flag: the navigation block, Print Screen,
    // the Windows and menu keys, the numeric keypad's divide, Num Lock, the right Ctrl and Alt.
    bool extended = (code >= 33 && code <= 40) || (code >= 44 && code <= 46) || (code >= 91 && code <= 93) ||
                    code == 111 || code == 144 || code == 163 || code == 165;
    wchar_t name[64] = L"";
    LONG param = static_cast<LONG>(scan << 16) | (extended ? 1L << 24 : 0L);
    if (scan && GetKeyNameTextW(param, name, 64) > 0) {
        std::string utf8 = wide_to_utf8(name);
        if (size) snprintf(out, size, "%s", utf8.c_str());
        return;
    }
    input_key_name(code, out, size);
}
