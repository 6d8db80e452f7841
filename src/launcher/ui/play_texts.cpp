/*
 * Turns install states, counts and progress figures into translated text for the window. The
 * functions keep no state and hand back extra results, such as a line count or a bar position,
 * through reference parameters. PerMille is the exception: it remembers the last value so that a
 * caller can skip updates that would change nothing. Numbers are formatted through narrow UTF-8
 * strings and then widened again.
 */
#include "launcher/ui/play_texts.h"

#include <cstdio>

#include "base/text/util.h"
#include "launcher/ui/setting_values.h"

namespace ui {

std::wstring version_state_text(int state, const std::wstring& edition, const std::wstring& folder_name) {
    if (state == 1) return tr_format_wide(L"Installed from %s.", edition);
    if (state == 2) return tr_format_wide(L"Incomplete (%s): install it again from its disc image.", folder_name);
    return tr_wide(L"Not installed: \"Install game files...\" with its disc image.");
}

std::wstring ready_hint(HintCase which) {
    switch (which) {
        case HintCase::disc_none:
            return tr_wide(L"No disc image has been added yet.\nChoose \"Add disc...\" and pick a Veloran 3 disc image.");
        case HintCase::disc_some:
            return tr_wide(L"Ready.\n\"Add disc...\" adds another disc image; its Play plays it without installing it.");
        case HintCase::installed_some:
            return tr_wide(L"Ready.\n\"Install game files...\" installs another version from its disc image.");
        case HintCase::old_volume:
            return tr_wide(L"The game files need unpacking from kz8.vol (installed by an earlier version).\n"
                           L"Choose \"Install game files...\" to unpack them.");
        case HintCase::nothing:
            // Leaves the switch for the text below, which also serves a value outside the
            // enumeration.
            break;
    }
    return tr_wide(L"No version is installed.\nChoose \"Install game files...\" and pick a Veloran 3 disc image.");
}

std::wstring first_line(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

std::wstring idle_status(const std::wstring& message, const std::wstring& hint) {
    // The hint is cut to its first line here because the message already takes a line of its own.
    return message.empty() ? hint : message + L"\n" + first_line(hint);
}

std::wstring data_only_text(const std::vector<std::pair<std::wstring, std::wstring>>& folders, int& line_count) {
    line_count = 0;
    if (folders.empty()) return {};
    std::wstring text = tr_wide(L"Data only, not playable:");
    // Each pair holds the folder first and the edition second, the reverse of the order shown.
    for (const auto& [folder, edition] : folders) text += L"\n  " + edition + L" (" + folder + L")";
    line_count = int(1 + folders.size());
    return text;
}

std::wstring play_time_text(const std::wstring& seconds_text) {
    uint64_t seconds = 0;
    for (wchar_t c : seconds_text) {
        if (c < L'0' || c > L'9') {
            // One bad character, even a sign or a blank, discards the digits read so far. "5400"
            // gives 1.5 hours, while "5400s" and an empty text give 0.0.
            seconds = 0;
            break;
        }
        seconds = seconds * 10 + uint64_t(c - L'0');
    }
    return format_number(L"Time played: %.1f hours", double(seconds) / 3600.0);
}

std::wstring folders_summary(size_t entries, size_t enabled, bool textures) {
    if (entries == 0) return tr_wide(textures ? L"No texture folders are installed" : L"No mod folders are installed");
    if (enabled == 0) return tr_wide(textures ? L"No texture folders enabled" : L"No mod folders enabled");
    if (enabled == 1) return tr_wide(textures ? L"1 texture folder" : L"1 mod folder");
    // The translated format must keep exactly one %ld, to agree with the long passed to snprintf.
    std::string format = wide_to_utf8(tr_wide(textures ? L"%ld texture folders" : L"%ld mod folders"));
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format.c_str(), long(enabled));
    return utf8_to_wide(buffer);
}

int default_version_of(const std::wstring& code) {
    const wchar_t* codes[] = {L"US", L"EU", L"JP"};
    for (int r = 0; r < 3; ++r) {
        // Clearing bit 0x20 turns an ASCII small letter into its capital, so "eu" matches EU and
        // gives 1. The size test comes first and keeps both indexes valid.
        if (code.size() == 2 && (code[0] & ~0x20) == codes[r][0] && (code[1] & ~0x20) == codes[r][1]) return r;
    }
    return 0;
}

std::wstring status_with_progress(const std::wstring& status, bool progress_shown, uint64_t done, uint64_t total,
                                  int& bar_position) {
    // The position stays -1 when there is no progress to show. A total of 0 also returns early,
    // before the divisions below.
    bar_position = -1;
    if (!progress_shown || total == 0) return status;
    uint64_t percent = done * 100 / total;
    // The bar has ten times the resolution of the text: 512 of 2048 gives 25 percent and position
    // 250.
    bar_position = int(done * 1000 / total);
    std::string percent_format = wide_to_utf8(tr_wide(L"%u%%"));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, percent_format.c_str(), unsigned(percent));
    std::wstring of = tr_wide(L"%s of %s (%s)");
    // Filled in order; the sizes' own text is never scanned again.
    const std::wstring parts[] = {format_size(done), format_size(total), utf8_to_wide(buffer)};
    std::wstring filled;
    size_t part = 0;
    for (size_t i = 0; i < of.size(); ++i) {
        // A translation must keep the order done, total, percentage, since the markers are filled
        // from left to right. A fourth %s would stay as written, because part stops at 3.
        if (part < 3 && of[i] == L'%' && i + 1 < of.size() && of[i + 1] == L's') {
            filled += parts[part++];
            ++i;
        } else {
            filled.push_back(of[i]);
        }
    }
    return status + L"  " + filled;
}

bool PerMille::changed(uint64_t done, uint64_t total) {
    int now = total == 0 ? 0 : int(done * 1000 / total);
    // last_ starts at -1, so the first call reports a change even at 0. With a total of 10000,
    // done values 1 to 9 stay at 0 and 10 gives 1, so most small advances post nothing.
    if (now == last_) return false;
    last_ = now;
    return true;
}

}  // namespace ui
