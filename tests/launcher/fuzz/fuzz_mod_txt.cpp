// Fuzz target: a mod folder's mod.txt as the Mods window reads it (up to its 64 KiB limit), in
// any of the text forms it takes. The description it gives has a title (the folder's name when
// the file has none) and its lines end in CR LF only, as the window's edit control shows them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/saves/mod_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > mods::text_file_limit) return 0;
    const std::wstring text = mods::decode_text(std::string(reinterpret_cast<const char*>(data), size));
    const mods::ModInfo info = mods::parse_mod_txt(text, L"C:\\Games\\mods\\Sample Mod");
    if (info.title.empty()) std::abort();
    for (size_t i = 0; i < info.description.size(); ++i) {
        if (info.description[i] == L'\n' && (i == 0 || info.description[i - 1] != L'\r')) std::abort();
    }
    return 0;
}
