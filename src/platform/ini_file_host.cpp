// An ini reader and writer of our own for the host build, with the profile functions' rules.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/ini_file.h"

namespace {

// Folds only ASCII letters; other bytes must match exactly. Both texts must end together, so
// "Slot" does not match "Slot1".
bool same_text(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == a.size() && !b[i];
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos) return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

// A file that cannot be opened gives no lines, so reads fall back and a write starts from an empty
// file.
std::vector<std::string> read_lines(const char* path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The writer ends each line with CR LF; a CR kept here would be doubled on every rewrite.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The section's name when the line opens one.
bool section_name(const std::string& line, std::string& name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    // Blanks inside the brackets are dropped and text after the first ] is ignored: " [ Saves ] x"
    // opens "Saves".
    name = trim(t.substr(1, close - 1));
    return true;
}

bool key_line(const std::string& line, std::string& key, std::string& value) {
    // Splitting at the first = lets a value hold more of them: "a=b=c" gives key "a" and value
    // "b=c".
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    // One matching pair of quotes is taken off after trimming, so quoted blanks survive. The size
    // test keeps a value that is a single quote mark from matching itself as a pair.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

// The first matching key wins, and the search goes on into later sections of the same name. Each
// key line tried overwrites value, so after false it may hold another key's text and the callers
// must use their fallback instead.
bool find_value(const char* path, const char* section, const char* key, std::string& value) {
    bool in_section = false;
    for (const std::string& line : read_lines(path)) {
        std::string name, k;
        if (section_name(line, name)) {
            in_section = same_text(name, section);
        } else if (in_section && key_line(line, k, value) && same_text(k, key)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ini_read_string(const char* path, const char* section, const char* key, const char* fallback, int size) {
    if (size <= 0) return {};
    std::string value;
    if (!find_value(path, section, key, value)) value = fallback ? fallback : "";
    // size counts a terminator as the system call does, so a size of 256 returns at most 255
    // bytes.
    if (value.size() > size_t(size - 1)) value.resize(size_t(size - 1));
    return value;
}

int ini_read_int(const char* path, const char* section, const char* key, int fallback) {
    std::string value;
    // An empty value counts as absent, but one without leading digits, such as "yes", reads as 0
    // and not as the fallback.
    if (!find_value(path, section, key, value) || value.empty()) return fallback;
    return int(std::strtol(value.c_str(), nullptr, 10));
}

// Edits the lines in memory and then rewrites the whole file; a null value removes the key. The
// scan stops at the header after the first matching section, so a later section of the same name
// is left alone.
bool ini_write_string(const char* path, const char* section, const char* key, const char* value) {
    std::vector<std::string> lines = read_lines(path);
    int section_at = -1, key_at = -1, end_at = -1;
    bool in_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (section_name(lines[i], name)) {
            if (in_section) break;
            in_section = same_text(name, section);
            if (in_section) section_at = int(i);
        } else if (in_section) {
            // Keeps the first of duplicate keys, the one find_value would return.
            if (key_line(lines[i], k, v) && same_text(k, key) && key_at < 0) key_at = int(i);
            // Remembers the last line that is not blank, so that a new key goes above the blank
            // lines before the next header. With the header at 0, a key at 1 and a blank at 2, the
            // new line is inserted at 2.
            if (!trim(lines[i]).empty()) end_at = int(i);
        }
    }
    std::string line = std::string(key) + "=" + (value ? value : "");
    if (key_at >= 0) {
        if (value) {
            lines[size_t(key_at)] = line;
        } else {
            lines.erase(lines.begin() + key_at);
        }
    } else if (value) {
        if (section_at < 0) {
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(line);
        } else {
            int after = end_at >= 0 ? end_at : section_at;
            lines.insert(lines.begin() + after + 1, line);
        }
    } else {
        // Removing a key that is not there succeeds without touching the file.
        return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << "\r\n";
    // If the file could not be opened the stream is already in a failed state, the writes do
    // nothing and this gives false.
    return bool(out);
}

std::vector<std::string> ini_read_section(const char* path, const char* section, int size) {
    std::vector<std::string> lines;
    bool in_section = false;
    size_t used = 0;
    for (const std::string& line : read_lines(path)) {
        std::string name;
        if (section_name(line, name)) {
            if (in_section) break;
            in_section = same_text(name, section);
            continue;
        }
        std::string t = trim(line);
        if (!in_section || t.empty()) continue;
        // The system's buffer holds each line and its terminator, and one more at the end.
        if (used + t.size() + 2 > size_t(size > 0 ? size : 0)) {
            // The line that does not fit is cut and ends the list. With size 10, "a=1" uses 4;
            // "bb=22" would need 4 + 5 + 2 = 11, so room is 10 - 4 - 2 = 4 and "bb=2" is kept.
            size_t room = size_t(size > 0 ? size : 0) > used + 2 ? size_t(size) - used - 2 : 0;
            if (room) lines.push_back(t.substr(0, room));
            break;
        }
        used += t.size() + 1;
        lines.push_back(t);
    }
    return lines;
}
