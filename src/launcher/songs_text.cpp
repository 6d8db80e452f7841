/*
 * Turns a folder's music list into a race song count, a count into one line of text, and such
 * lines plus the notes into one block. The functions keep no state and don't call each other, so
 * the caller carries results from one to the next. A list that can't be read counts as 0 songs.
 */
#include "launcher/songs_text.h"

#include <cstdio>

#include "engine/sound/native/bgm_list.h"
#include "launcher/install_files.h"
#include "launcher/util.h"

namespace ui {

namespace {
constexpr int race_songs_group = 2;
constexpr uint32_t music_list_limit = 16 * 1024 * 1024;
}  // namespace

size_t race_song_count_of_folder(const std::wstring& data_folder) {
    const std::wstring bgm = install::join_path(data_folder, L"bgm");
    std::string bytes;
    spu2::BgmList list;
    // The text list wins as soon as it exists: when reading it fails the count is 0, and ads.inf
    // is not tried.
    if (install::is_file(install::join_path(bgm, L"ads.txt"))) {
        if (!install::read_small_file(install::join_path(bgm, L"ads.txt"), music_list_limit, bytes)) return 0;
        spu2::bgm_list_parse(bytes, &list, nullptr);
        return list.groups[race_songs_group].size();
    }
    if (!install::read_small_file(install::join_path(bgm, L"ads.inf"), music_list_limit, bytes)) return 0;
    std::string error;
    if (!spu2::ads_inf_read(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), false, &list, &error)) {
        return 0;
    }
    return list.groups[race_songs_group].size();
}

std::wstring race_song_line(const std::wstring& title, size_t count) {
    if (count == 1) return tr_format_wide(L"%s: 1 race song", title);
    std::wstring format = tr_wide(L"%s: %zu race songs");
    size_t at = format.find(L"%zu");
    // The count goes in before the title, so a title that itself contains "%zu" or "%s" is not
    // searched for placeholders.
    if (at != std::wstring::npos) format.replace(at, 3, std::to_wstring(count));
    at = format.find(L"%s");
    if (at != std::wstring::npos) format.replace(at, 2, title);
    return format;
}

std::wstring songs_summary_text(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& notes) {
    std::wstring text;
    for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
    // With no lines, text is still empty here, so this assignment loses nothing.
    if (lines.empty()) text = tr_wide(L"No version is installed and no disc image is added.");
    if (notes.empty()) {
        text += L"\n\n" + tr_wide(L"No new songs. Add .wav / .mp3 / .ads files into the bgm folder and restart the launcher "
                                  L"to add more");
    } else {
        text += L"\n";
        for (const std::wstring& note : notes) text += L"\n" + note;
    }
    return text;
}

}  // namespace ui
