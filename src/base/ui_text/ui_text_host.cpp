// The host half of the interface text: files by path, no built-in catalogues, an English system.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/ui_text/ui_text.h"

std::string ui_text_os_lang_dir() {
    const char* dir = std::getenv("KZ8PC_LANG_DIR");
    return dir ? dir : "";
}

bool ui_text_os_read_file(const std::string& path, std::string* bytes) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ifstream in(native, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

bool ui_text_os_resource(const char*, std::string*) {
    return false;
}

int ui_text_os_ui_language() {
    return 0x409;
}
