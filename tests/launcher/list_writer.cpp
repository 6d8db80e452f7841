// A writer of the launcher's lists and files that never stops, for the kill tests: it writes the
// first and the second form of one list or file, again and again, through the launcher's own
// writer, and is ended by the test at a moment of its choosing. After its first two writes it
// makes the file "<target>.going", so that the test kills it at work, not while it starts.
//
//   kz8_list_writer WRITER TARGET
//
// WRITER is mods, textures, discs, engines (TARGET an ini file), songs (TARGET a data folder),
// marker (TARGET a file, as markers and demo replays are written) or wav (TARGET a .wav file).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "launcher/install/install_files.h"
#include "launcher/music/music.h"
#include "launcher/run/install_register.h"
#include "launcher/saves/mod_folder.h"
#include "launcher/window/engine_selector.h"
#include "list_writer_forms.h"

namespace {

bool write_form(const std::wstring& writer, const std::wstring& target, int form) {
    if (writer == L"mods") return mods::save_list(target, L"Mods", L"Mod", kill_forms::folders(form));
    if (writer == L"textures") return mods::save_texture_list(target, kill_forms::folders(form));
    if (writer == L"discs") {
        install::save_disc_list(target, kill_forms::discs(form));
        return true;
    }
    if (writer == L"engines") {
        engines::save_list(target, kill_forms::engines(form));
        return true;
    }
    if (writer == L"songs") {
        std::wstring message;
        return music::save_ads_txt(target, kill_forms::bytes(form), message);
    }
    if (writer == L"marker") {
        uint32_t error = 0;
        return install::write_file_via_part(target, kill_forms::bytes(form), error);
    }
    if (writer == L"wav") {
        const std::string bytes = kill_forms::bytes(form);
        uint32_t error = 0;
        return music::write_file_via_part(target, {{bytes.data(), bytes.size() / 2}, {bytes.data() + bytes.size() / 2,
                                                                                       bytes.size() - bytes.size() / 2}},
                                          error);
    }
    return false;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 3) return 2;
    const std::wstring writer = argv[1], target = argv[2];
    LocalFree(argv);
    for (int round = 0;; ++round) {
        if (!write_form(writer, target, round % 2)) return 1;
        if (round == 1) {
            HANDLE going = CreateFileW((target + L".going").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
            if (going != INVALID_HANDLE_VALUE) CloseHandle(going);
        }
    }
}
