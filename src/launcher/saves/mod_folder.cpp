// mod.txt, the folder lists of the Mods and Textures windows, and their texts.
#include "launcher/saves/mod_folder.h"

#include <climits>
#include <cwctype>

#include "base/text/util.h"
#include "launcher/install/ini_lists.h"

namespace mods {

// Read back by parse_mod_txt, this gives the title "Mod Title", the author "Author" and a
// description of two lines, because Description takes all the text after it.
const char template_mod_txt[] = "Title: Mod Title\r\nAuthor: Author\r\nDescription: This is the description\r\nof the mod.\r\n";
static_assert(sizeof template_mod_txt - 1 == template_mod_txt_size, "the sample mod.txt is 85 bytes");

namespace {
bool blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }
// Maps one character to one, so a lowered string keeps its length; add_entry relies on this when
// it compares by position.
wchar_t lower(wchar_t c) { return wchar_t(std::towlower(wint_t(c))); }

}  // namespace

// For a text of blanks alone both ends meet at its size, and substr then returns an empty string.
std::wstring trim(const std::wstring& text) {
    size_t from = 0, to = text.size();
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.substr(from, to - from);
}

// Decides by the byte order mark first: FF FE is UTF-16 with the low byte first, FE FF with the
// high byte first. Without either, valid UTF-8 is taken as such, and the rest is read in the ANSI
// code page. UTF-8 has to be tried before that, because ANSI text has no mark to tell it by.
std::wstring decode_text(const std::string& bytes) {
    const size_t n = bytes.size();
    if (n >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE) {
        std::wstring out;
        // The bytes go through uint8_t so that values from 0x80 up are not sign-extended: 41 00
        // gives "A". An odd byte at the end is dropped.
        for (size_t i = 2; i + 1 < n; i += 2) out += wchar_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return out;
    }
    if (n >= 2 && uint8_t(bytes[0]) == 0xFE && uint8_t(bytes[1]) == 0xFF) {
        std::wstring out;
        for (size_t i = 2; i + 1 < n; i += 2) out += wchar_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]));
        return out;
    }
    std::string body = bytes;
    // If the mark stayed, it would become part of the first key, and parse_mod_txt would not
    // recognise a title on the first line.
    if (body.size() >= 3 && uint8_t(body[0]) == 0xEF && uint8_t(body[1]) == 0xBB && uint8_t(body[2]) == 0xBF) body.erase(0, 3);
    if (body.empty()) return L"";
    if (utf8_valid(body)) return utf8_to_wide(body);
    return ansi_bytes_to_wide(body);
}

// Reads "key: value" lines, with keys in either case and lines without a colon passed over. A
// repeated title replaces the earlier one, repeated authors are joined with ", ", and the
// description ends the parsing.
ModInfo parse_mod_txt(const std::wstring& text, const std::wstring& full_folder) {
    ModInfo info;
    size_t start = 0;
    // start may equal the size, after a final newline or for an empty text; that round sees an
    // empty line and ends the loop.
    while (start <= text.size()) {
        const size_t end = text.find(L'\n', start);
        const std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // Splits at the first colon, so "Title: Red: Part 2" keeps "Red: Part 2" as its value.
        const size_t colon = line.find(L':');
        if (colon != std::wstring::npos) {
            std::wstring key = trim(line.substr(0, colon));
            for (wchar_t& c : key) c = lower(c);
            const std::wstring value = trim(line.substr(colon + 1));
            if (key == L"title") {
                info.title = value;
            } else if (key == L"author" || key == L"authors") {
                if (!info.author.empty() && !value.empty()) info.author += L", ";
                info.author += value;
            } else if (key == L"description") {
                // The rest of the file belongs to the description, so a later line such as
                // "Author: x" is text and not a key. The newline taken off when the line was cut
                // is put back between the two parts.
                std::wstring rest = line.substr(colon + 1) + L"\n";
                if (end != std::wstring::npos) rest += text.substr(end + 1);
                rest = trim(rest);
                for (wchar_t c : rest) {
                    // Carriage returns are dropped and each newline becomes "\r\n", so files with
                    // either kind of line end give the same text.
                    if (c == L'\r') continue;
                    if (c == L'\n') info.description += L"\r\n";
                    else info.description += c;
                }
                break;
            }
        }
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    // Falls back to the folder's last part: "C:\Mods\Red" gives "Red". A path ending in a
    // separator would give an empty title, so it should come without one.
    if (info.title.empty()) {
        const size_t at = full_folder.find_last_of(L"\\/");
        info.title = at == std::wstring::npos ? full_folder : full_folder.substr(at + 1);
    }
    return info;
}

// Stops at 3 characters so that a drive's root such as "C:\" keeps its separator; without it, "C:"
// would mean the drive's current folder.
std::wstring strip_folder_separators(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

// Asks whether a is b or lies below it. Both get a closing backslash, or "C:\Mods2" would pass as
// lying inside "C:\Mods". This compares text alone, so relative parts such as ".." are not
// resolved.
bool is_same_or_inside(const std::wstring& a, const std::wstring& b) {
    auto prepared = [](std::wstring p) {
        if (p.empty() || (p.back() != L'\\' && p.back() != L'/')) p += L'\\';
        for (wchar_t& c : p) c = c == L'/' ? L'\\' : lower(c);
        return p;
    };
    const std::wstring x = prepared(a), y = prepared(b);
    return x.compare(0, y.size(), y) == 0;
}

std::vector<FolderEntry> load_list(const std::wstring& ini, const wchar_t* section, const wchar_t* prefix) {
    std::vector<FolderEntry> entries;
    // Text that is not a number gives 0, and a negative count never enters the loop; either way
    // the list is empty.
    const int count = int(std::wcstol(ini_value(ini, section, L"Count", L"0", 32).c_str(), nullptr, 10));
    for (int n = 1; n <= count && n <= int(max_entries); ++n) {
        const std::wstring key = prefix + std::to_wstring(n);
        FolderEntry e;
        e.path = ini_value(ini, section, key, L"", 1024);
        // A missing or empty path is skipped without ending the list. Since save_list numbers from
        // 1 again, such gaps close at the next save.
        if (e.path.empty()) continue;
        std::wstring on = ini_value(ini, section, key + L"On", L"on", 16);
        for (wchar_t& c : on) c = lower(c);
        // A missing key counts as on through the default, while a value other than "on", such as
        // "1" or "yes", counts as off.
        e.on = on == L"on";
        entries.push_back(std::move(e));
    }
    return entries;
}

bool save_list(const std::wstring& ini, const wchar_t* section, const wchar_t* prefix, const std::vector<FolderEntry>& entries) {
    std::vector<install::IniKey> keys{{L"Count", std::to_wstring(entries.size())}};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::wstring key = prefix + std::to_wstring(i + 1);
        keys.push_back({key, entries[i].path});
        keys.push_back({key + L"On", entries[i].on ? L"on" : L"off"});
    }
    uint32_t error = 0;
    // The choice ini_every_key treats the whole section as the list's own, where save_texture_list
    // picks out its keys one by one.
    return install::ini_write_keys(ini, section, install::ini_every_key, keys, error);
}

// Returns the entry's index. A folder already listed is switched on and keeps its place; a new one
// goes to the front, which moves the others up by one, so indexes held from before no longer fit.
// Both sides go through full_path for the comparison, but the path is stored as it was given.
int add_entry(std::vector<FolderEntry>& entries, const std::wstring& path, bool& inserted,
              std::wstring (*full_path)(const std::wstring&)) {
    const std::wstring wanted = full_path(path);
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::wstring have = full_path(entries[i].path);
        // Equal lengths are required first, which also keeps wanted[k] within bounds in the loop
        // below.
        bool same = have.size() == wanted.size();
        for (size_t k = 0; same && k < have.size(); ++k) same = lower(have[k]) == lower(wanted[k]);
        if (same) {
            entries[i].on = true;
            inserted = false;
            return int(i);
        }
    }
    entries.insert(entries.begin(), FolderEntry{path, true});
    inserted = true;
    return 0;
}

std::wstring summary_text(const std::vector<FolderEntry>& entries, bool textures) {
    size_t on = 0;
    for (const FolderEntry& e : entries) on += e.on ? 1 : 0;
    if (entries.empty()) {
        return tr_wide(textures ? L"No texture folders installed. Select `Add folder` to add one"
                                : L"No mods installed. Select `Add folder` to add a mod");
    }
    if (entries.size() == 1) return tr_fill(L"1 folder, %d enabled.", {std::to_wstring(on)});
    return tr_fill(L"%d folders, %d enabled.", {std::to_wstring(entries.size()), std::to_wstring(on)});
}

std::wstring files_text(int64_t count, bool textures) {
    // A negative count stands for a folder that is not there, as opposed to 0 for one without
    // files.
    if (count < 0) return tr_wide(L"not there");
    if (count == 0) return tr_wide(textures ? L"none" : L"empty");
    if (count == 1) return tr_wide(textures ? L"1 texture" : L"1 file");
    return tr_fill(textures ? L"%d textures" : L"%d files", {std::to_wstring(count)});
}

// Gives the number in a list key: "Pack12" and "pack12On" both give 12, while "Pack", "PackOn" and
// "Pack3x" give -1.
int pack_key_number(const std::wstring& key) {
    if (key.size() < 5) return -1;
    std::wstring head = key.substr(0, 4);
    for (wchar_t& c : head) c = lower(c);
    if (head != L"pack" || key[4] < L'0' || key[4] > L'9') return -1;
    size_t at = 4;
    uint64_t n = 0;
    while (at < key.size() && key[at] >= L'0' && key[at] <= L'9') {
        n = n * 10 + uint64_t(key[at] - L'0');
        // Held at one above the largest int, so that a long row of digits cannot overflow n: the
        // next step reaches at most 21474836489. The last line turns this value into INT32_MAX.
        if (n > uint64_t(INT32_MAX)) n = uint64_t(INT32_MAX) + 1;
        ++at;
    }
    std::wstring rest = key.substr(at);
    for (wchar_t& c : rest) c = lower(c);
    if (!rest.empty() && rest != L"on") return -1;
    return n > uint64_t(INT32_MAX) ? INT32_MAX : int(n);
}

bool is_texture_name(const std::wstring& name) {
    if (name.size() <= 16) return false;
    for (size_t i = 0; i < 16; ++i) {
        // The test against 127 limits the digits to ASCII, whatever else iswxdigit may accept in
        // the current locale.
        if (!std::iswxdigit(wint_t(name[i])) || name[i] > 127) return false;
    }
    // The first 16 characters are hex digits, so the dot lies after them. Whatever stands between
    // is free: "0123456789abcdef-road.png" is accepted.
    const size_t dot = name.find_last_of(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ext = name.substr(dot);
    for (wchar_t& c : ext) c = lower(c);
    return ext == L".png" || ext == L".jpg" || ext == L".jpeg" || ext == L".dds";
}

bool save_texture_list(const std::wstring& ini, const std::vector<FolderEntry>& entries) {
    std::vector<install::IniKey> keys{{L"Count", std::to_wstring(entries.size())}};
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::wstring key = L"Pack" + std::to_wstring(i + 1);
        keys.push_back({key, entries[i].path});
        keys.push_back({key + L"On", entries[i].on ? L"on" : L"off"});
    }
    // The list's own keys go; the section's other settings stay where they are.
    const install::IniKeyChoice listed = [](const std::wstring& key) {
        std::wstring lowered = key;
        for (wchar_t& c : lowered) c = lower(c);
        // Matching by pattern rather than by the new count also removes what a shorter list leaves
        // over: going from 5 entries to 3, Pack4, Pack4On, Pack5 and Pack5On go too. "Pack0" is
        // not a list key, as the numbering starts at 1.
        return lowered == L"count" || pack_key_number(key) >= 1;
    };
    uint32_t error = 0;
    return install::ini_write_keys(ini, L"Textures", listed, keys, error);
}

}  // namespace mods
