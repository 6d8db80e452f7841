/*
 * Replaces chosen keys of one ini section while carrying the other lines over as they were.
 * ini_write_key wraps a single key for ini_write_keys, which under one lock reads the file, passes
 * its text through ini_edit_keys and replaces the file only if the text changed. ini_edit_keys
 * settles the encoding and the byte-order mark, then calls edit, which works the same on bytes and
 * on wide text. Lines are decoded only to compare names; what is written back is the original
 * text, so characters that do not convert cleanly survive.
 */
#include "launcher/install/ini_lists.h"

#include <cwctype>
#include <mutex>

#include "base/log/log.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"

namespace install {

namespace {

// An ini file larger than this is not the launcher's: it is left alone rather than rewritten.
constexpr uint32_t ini_file_limit = 16u << 20;

// Carriage returns count as blanks because cut_lines leaves them at the line ends. Text made of
// blanks alone comes back empty.
template <class Text>
Text trimmed(const Text& text) {
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
    return text.substr(start, end - start);
}

// Compares unit by unit without regard to case, so names of different length can be told apart at
// once.
bool same_name(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i]))) return false;
    }
    return true;
}

// The lines of the text cut at each line feed; a carriage return stays with its line, so that
// joining them with line feeds gives the text back byte for byte.
template <class Text>
std::vector<Text> cut_lines(const Text& text) {
    std::vector<Text> lines;
    // Empty text gives no lines at all, not one empty line, so a new file does not begin with a
    // blank line.
    if (text.empty()) return lines;
    size_t at = 0;
    for (;;) {
        const size_t end = text.find('\n', at);
        // Text that ends in a line feed yields a last empty piece: "a\n" becomes "a" and "". edit
        // relies on that piece to tell whether the file ended with a line end.
        if (end == Text::npos) {
            lines.push_back(text.substr(at));
            return lines;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
}

// Line feeds go between lines and not after the last, so the result ends in one only when the last
// element is empty.
template <class Text>
Text joined_lines(const std::vector<Text>& lines) {
    Text out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

// The section a line opens, as the profile functions read it.
template <class Text>
bool section_head(const Text& line, const std::function<std::wstring(const Text&)>& wide, std::wstring& name) {
    const Text t = trimmed(line);
    if (t.size() < 2 || t[0] != '[') return false;
    // Text after the bracket is ignored and blanks inside it are dropped: "[ Mods ] x" opens
    // "Mods".
    const size_t close = t.find(']');
    if (close == Text::npos) return false;
    name = wide(trimmed(t.substr(1, close - 1)));
    return true;
}

// The key of a "key=value" line; comment lines (";") have none.
template <class Text>
bool key_of(const Text& line, const std::function<std::wstring(const Text&)>& wide, std::wstring& key) {
    const Text t = trimmed(line);
    if (t.empty() || t[0] == ';') return false;
    // The first equals sign ends the key, so a value may contain more of them.
    const size_t equals = t.find('=');
    if (equals == Text::npos) return false;
    key = wide(trimmed(t.substr(0, equals)));
    return true;
}

// Works in three steps: find the section, split its lines into owned ones (dropped) and kept ones,
// then put the file together again with `added` in place. `head` and the `added` lines must bring
// their own carriage return but no line feed. Only the first section of that name is edited; a
// later one with the same name stays as it is.
template <class Text>
Text edit(const Text& file, const std::wstring& section, const IniKeyChoice& owned, const std::vector<Text>& added,
          const Text& head, const std::function<std::wstring(const Text&)>& wide) {
    std::vector<Text> lines = cut_lines(file);
    size_t start = lines.size();
    std::wstring name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (section_head(lines[i], wide, name) && same_name(name, section)) {
            start = i;
            break;
        }
    }
    if (start == lines.size()) {
        // Nothing to remove and nothing to add: the same text goes back, which ini_write_keys sees
        // as no change.
        if (added.empty()) return file;
        // A new section at the end, after a line end of its own.
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        lines.push_back(head);
        lines.insert(lines.end(), added.begin(), added.end());
        // The empty last line makes the joined text end in a line feed. An empty file given
        // section S and k=v becomes "[S]\r\nk=v\r\n".
        lines.push_back(Text());
        return joined_lines(lines);
    }
    size_t end = start + 1;
    while (end < lines.size() && !section_head(lines[end], wide, name)) ++end;
    // `place` is an index into `kept`, where the new lines go in. `last_filled` is counted from
    // `start` instead, so that with no filled line the difference is 0 and the new lines come
    // right after the head.
    size_t place = 0, last_filled = start;
    std::vector<Text> kept;
    bool any_owned = false, anything_left = false;
    std::wstring key;
    for (size_t i = start + 1; i < end; ++i) {
        if (key_of(lines[i], wide, key) && owned(key)) {
            // With m owned, the lines x=1, m=1, y=2, m=2 keep x=1 and y=2 and set `place` to 1, so
            // the new lines stand between those two.
            if (!any_owned) place = kept.size();
            any_owned = true;
            continue;
        }
        kept.push_back(lines[i]);
        // Blank lines do not keep a section alive, but a comment line does.
        if (!trimmed(lines[i]).empty()) {
            anything_left = true;
            last_filled = start + kept.size();
        }
    }
    // No owned key stood here, so the new lines follow the last filled one. After a=1, b=2 and a
    // blank line `place` is 2, and the blank line still parts this section from the next.
    if (!any_owned) place = last_filled - start;
    std::vector<Text> out(lines.begin(), lines.begin() + std::ptrdiff_t(start));
    // When this fails, the head and the section's blank lines are all left out.
    if (!added.empty() || anything_left) {
        out.push_back(lines[start]);
        out.insert(out.end(), kept.begin(), kept.begin() + std::ptrdiff_t(place));
        out.insert(out.end(), added.begin(), added.end());
        out.insert(out.end(), kept.begin() + std::ptrdiff_t(place), kept.end());
    }
    out.insert(out.end(), lines.begin() + std::ptrdiff_t(end), lines.end());
    // Dropping the last section also drops the empty piece after the final line feed; it is put
    // back here so that the file still ends with a line end.
    if (!file.empty() && file.back() == '\n' && (out.empty() || !out.back().empty())) out.push_back(Text());
    return joined_lines(out);
}

bool is_utf16(const std::string& bytes) {
    return bytes.size() >= 2 && uint8_t(bytes[0]) == 0xFF && uint8_t(bytes[1]) == 0xFE;
}

// Not recursive, and `owned` is called while it is held: a choice function must not write an ini
// file itself.
std::mutex g_write_lock;

}  // namespace

bool ini_every_key(const std::wstring&) { return true; }

// The names are moved into the returned function, so it stays valid after the caller's list is
// gone.
IniKeyChoice ini_keys_named(std::vector<std::wstring> names) {
    return [names = std::move(names)](const std::wstring& key) {
        for (const std::wstring& name : names) {
            if (same_name(name, key)) return true;
        }
        return false;
    };
}

std::string ini_edit_keys(const std::string& file, const std::wstring& section, const IniKeyChoice& owned,
                          const std::vector<IniKey>& keys, const std::function<std::string(const std::wstring&)>& encode,
                          const std::function<std::wstring(const std::string&)>& decode) {
    if (is_utf16(file)) {
        // UTF-16 code units, little-endian, after the byte-order mark (kept as it was).
        std::wstring text;
        for (size_t i = 2; i + 1 < file.size(); i += 2) text += wchar_t(uint8_t(file[i]) | (uint8_t(file[i + 1]) << 8));
        std::vector<std::wstring> added;
        for (const IniKey& key : keys) added.push_back(key.name + L"=" + key.value + L"\r");
        // The text is wide already, so names need no conversion, and `encode` and `decode` are not
        // used for such a file.
        const std::function<std::wstring(const std::wstring&)> same = [](const std::wstring& t) { return t; };
        const std::wstring edited = edit(text, section, owned, added, L"[" + section + L"]\r", same);
        std::string out = file.substr(0, 2);
        for (wchar_t unit : edited) {
            out += char(uint32_t(unit) & 0xFF);
            out += char((uint32_t(unit) >> 8) & 0xFF);
        }
        return out;
    }
    // A file marked as UTF-8 is read as UTF-8 by the profile functions, and so written.
    const bool utf8 = file.compare(0, 3, "\xEF\xBB\xBF") == 0;
    const std::function<std::string(const std::wstring&)> to_bytes =
        utf8 ? std::function<std::string(const std::wstring&)>([](const std::wstring& t) { return wide_to_utf8(t); }) : encode;
    const std::function<std::wstring(const std::string&)> to_wide =
        utf8 ? std::function<std::wstring(const std::string&)>([](const std::string& t) { return utf8_to_wide(t); }) : decode;
    std::vector<std::string> added;
    for (const IniKey& key : keys) added.push_back(to_bytes(key.name + L"=" + key.value) + "\r");
    // Cut off before the edit and put back after it: left on, it would hide a section head on the
    // very first line.
    const std::string mark = utf8 ? file.substr(0, 3) : std::string();
    return mark + edit(file.substr(mark.size()), section, owned, added, to_bytes(L"[" + section + L"]") + "\r", to_wide);
}

bool ini_write_keys(const std::wstring& path, const std::wstring& section, const IniKeyChoice& owned,
                    const std::vector<IniKey>& keys, uint32_t& error) {
    // Writers of one process take turns, so that none edits a file another is about to replace.
    std::lock_guard<std::mutex> hold(g_write_lock);
    error = 0;
    std::string file;
    // A missing file is no error: it is edited as empty text and then created.
    if (is_file(path) && !read_small_file(path, ini_file_limit, file)) {
        error = last_error();
        if (error == 0) error = error_disk_full;  // larger than the limit: nothing that fits is written
        log_printf("launcher: %s could not be read to write its [%s]\n", wide_to_utf8(path).c_str(),
                   wide_to_utf8(section).c_str());
        return false;
    }
    const std::string edited = ini_edit_keys(file, section, owned, keys, ini_encode, ini_decode);
    // An unchanged file is not written again. A missing file reads as empty text too, so its
    // existence is tested as well.
    if (edited == file && is_file(path)) return true;
    if (!write_file_via_part(path, edited, error)) {
        log_printf("launcher: [%s] of %s could not be written: %s\n", wide_to_utf8(section).c_str(), wide_to_utf8(path).c_str(),
                   wide_to_utf8(windows_error_text(error)).c_str());
        return false;
    }
    // Only after the replacement, so that the next read through the profile functions does not see
    // the old content.
    ini_forget_cached(path);
    return true;
}

bool ini_write_key(const std::wstring& path, const std::wstring& section, const std::wstring& key, const wchar_t* value) {
    uint32_t error = 0;
    std::vector<IniKey> keys;
    // With a null value the list stays empty, so the key is removed and nothing takes its place.
    if (value) keys.push_back({key, value});
    return ini_write_keys(path, section, ini_keys_named({key}), keys, error);
}

}  // namespace install
