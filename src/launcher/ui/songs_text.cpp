/*
 * Makes the texts about music: it counts the race songs listed in a data folder, words a line for
 * them, and joins such lines with notes on added, refused and converted files. The functions share
 * no state; a count goes into race_song_line, and finished lines and notes go into
 * songs_summary_text. The conversion loop reaches the converter and the status display through the
 * two functions passed to it.
 */
#include "launcher/ui/songs_text.h"

#include <cstdio>
#include <initializer_list>

#include "base/text/util.h"
#include "engine/sound/bgm_list.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"

namespace ui {

namespace {
constexpr int race_songs_group = 2;
constexpr uint32_t music_list_limit = 16 * 1024 * 1024;

// Fills the "%s" of a translated format in order, in one pass, so that an argument holding "%s"
// (a file name can) is not filled again.
std::wstring fill_strings(const std::wstring& format, std::initializer_list<std::wstring> arguments) {
    std::wstring out;
    auto next = arguments.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        // A "%s" beyond the last argument, or a "%" before another character, is copied as it
        // stands. Filling "%s: %s" with "A%s" and "B" gives "A%s: B", since text already written
        // to out is not read again.
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's' && next != arguments.end()) {
            out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
}  // namespace

size_t race_song_count_of_folder(const std::wstring& data_folder) {
    const std::wstring bgm = install::join_path(data_folder, L"bgm");
    std::string bytes;
    spu2::BgmTrackList list;
    // Once ads.txt exists it decides: if it cannot be read the count is 0, without falling back to
    // ads.inf.
    if (install::is_file(install::join_path(bgm, L"ads.txt"))) {
        if (!install::read_small_file(install::join_path(bgm, L"ads.txt"), music_list_limit, bytes)) return 0;
        spu2::bgm_list_parse(bytes, &list, nullptr);
        return list.groups[race_songs_group].size();
    }
    if (!install::read_small_file(install::join_path(bgm, L"ads.inf"), music_list_limit, bytes)) return 0;
    std::string error;
    // A list that fails to parse counts as 0 songs, and its error text is dropped.
    if (!spu2::ads_inf_read(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), false, &list, &error)) {
        return 0;
    }
    return list.groups[race_songs_group].size();
}

std::wstring race_song_line(const std::wstring& title, size_t count) {
    if (count == 1) return tr_format_wide(L"%s: 1 race song", title);
    std::wstring format = tr_wide(L"%s: %zu race songs");
    // The count goes in before the title, so a title that holds "%zu" is left alone. A translation
    // lacking one of the marks merely loses that part. "Disc" and 12 give "Disc: 12 race songs".
    size_t at = format.find(L"%zu");
    if (at != std::wstring::npos) format.replace(at, 3, std::to_wstring(count));
    at = format.find(L"%s");
    if (at != std::wstring::npos) format.replace(at, 2, title);
    return format;
}

std::wstring songs_summary_text(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& notes) {
    std::wstring text;
    for (const std::wstring& line : lines) text += (text.empty() ? L"" : L"\n") + line;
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

std::vector<std::wstring> new_songs_notes(const std::wstring& title, const std::vector<std::wstring>& new_names,
                                          bool added, const std::wstring& message, const std::vector<std::wstring>& refused) {
    std::vector<std::wstring> notes;
    if (!new_names.empty()) {
        if (added) {
            std::wstring names;
            for (const std::wstring& name : new_names) names += (names.empty() ? L"" : L", ") + name;
            notes.push_back(fill_strings(tr_wide(L"%s: %s (%s) Set their titles, artists and tempos (BPM: the replay "
                                                 L"cameras' beat markers) in the song manager."),
                                         {title, message, names}));
        } else {
            // The parts are joined directly, so nothing in the title or message is read as a
            // format.
            notes.push_back(title + L": " + message);
        }
    }
    for (const std::wstring& refusal : refused) {
        notes.push_back(fill_strings(tr_wide(L"%s: not added, %s."), {title, refusal}));
    }
    return notes;
}

// The gathered text is kept after a failure, with a line added, but a stop replaces it.
std::wstring music_conversion_note(int result, const std::wstring& text) {
    if (result == 1) return tr_wide(L"The music conversion was stopped: it carries on the next time the launcher starts.");
    if (result != 0) return text + L"\n" + tr_wide(L"(The game plays the files not converted as they were.)");
    return text;
}

MusicRun convert_music_of_releases(const std::vector<int>& releases, const std::function<void(const std::wstring&)>& status,
                                   const std::function<int(int release, std::wstring& text)>& convert) {
    MusicRun run;
    for (int release : releases) {
        const std::wstring title = install::release_title(release);
        status(fill_strings(tr_wide(L"Converting the music of %s to WAV (once)..."), {title}));
        std::wstring text;
        const int code = convert(release, text);
        run.text += (run.text.empty() ? L"" : L"\n") + title + L": " + text;
        // A later success does not clear a failure: codes 3, 0, 2 end as 2. A stop leaves 1 even
        // after a failure, and its line is already in the text.
        if (code != 0) run.result = code;
        if (code == 1) break;
    }
    return run;
}

}  // namespace ui
