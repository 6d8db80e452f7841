// The ini writer, the same in both builds: the whole file is written anew beside the old one and
// put in its place, so that a full disk or a stop halfway never leaves a cut file.
#include <fstream>
#include <iterator>
#include <mutex>

#include "files/settings/ini_file.h"
#include "files/settings/ini_file_rules.h"
#include "files/settings/settings_value.h"

namespace ini_rules {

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

std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end == std::string::npos ? bytes.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> read_lines(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return split_lines(std::string(std::istreambuf_iterator<char>(in), {}));
}

bool section_name(const std::string& line, std::string& name) {
    std::string t = trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = trim(t.substr(1, close - 1));
    return true;
}

bool key_line(const std::string& line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = trim(line.substr(0, eq));
    value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return true;
}

}  // namespace ini_rules

bool ini_write_string(const char* path, const char* section, const char* key, const char* value) {
    // The settings menu and the window write from their own threads: one rewrite at a time, so
    // that none starts from a file another is about to replace.
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::string bytes;
    {
        // Closed before the new file takes its place: Windows replaces no file that is open.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // A file of 16-bit text (the system's other kind) would be spoiled by a rewrite in bytes.
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return false;
    std::vector<std::string> lines = ini_rules::split_lines(bytes);
    int section_at = -1, key_at = -1, end_at = -1;
    bool in_section = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (ini_rules::section_name(lines[i], name)) {
            if (in_section) break;
            in_section = ini_rules::same_text(name, section);
            if (in_section) section_at = int(i);
        } else if (in_section) {
            if (ini_rules::key_line(lines[i], k, v) && ini_rules::same_text(k, key) && key_at < 0) key_at = int(i);
            if (!ini_rules::trim(lines[i]).empty()) end_at = int(i);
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
        return true;
    }
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return ini_rules::replace_file(path, text);
}
