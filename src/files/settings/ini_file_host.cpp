// An ini reader of our own for the host build, with the profile functions' rules, and the POSIX
// step of a write.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/settings/ini_file.h"
#include "files/settings/ini_file_rules.h"

namespace {

// The search goes on past the end of a matching section, so a later section of the same name is
// looked through too, and the first matching key wins. key_line fills value even for keys that
// don't match, so after a false return value may hold another key's text and the caller must
// overwrite it.
bool find_value(const char* path, const char* section, const char* key, std::string& value) {
    bool in_section = false;
    for (const std::string& line : ini_rules::read_lines(path)) {
        std::string name, k;
        if (ini_rules::section_name(line, name)) {
            in_section = ini_rules::same_text(name, section);
        } else if (in_section && ini_rules::key_line(line, k, value) && ini_rules::same_text(k, key)) {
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
    // The size counts a terminator: with size 4, "hello" comes back as "hel".
    if (value.size() > size_t(size - 1)) value.resize(size_t(size - 1));
    return value;
}

std::vector<std::string> ini_read_section(const char* path, const char* section, int size) {
    std::vector<std::string> lines;
    bool in_section = false;
    size_t used = 0;
    for (const std::string& line : ini_rules::read_lines(path)) {
        std::string name;
        if (ini_rules::section_name(line, name)) {
            // Unlike find_value, this stops at the next header, so just the first section of that
            // name is read.
            if (in_section) break;
            in_section = ini_rules::same_text(name, section);
            continue;
        }
        std::string t = ini_rules::trim(line);
        if (!in_section || t.empty()) continue;
        // The system's buffer holds each line and its terminator, and one more at the end.
        if (used + t.size() + 2 > size_t(size > 0 ? size : 0)) {
            // The comparison comes before the subtraction because size_t would wrap. With size 12
            // and 9 used, one character of the next line still fits; with size 10 none does, and
            // the line is dropped.
            size_t room = size_t(size > 0 ? size : 0) > used + 2 ? size_t(size) - used - 2 : 0;
            if (room) lines.push_back(t.substr(0, room));
            break;
        }
        used += t.size() + 1;
        lines.push_back(t);
    }
    return lines;
}

bool ini_rules::replace_file(const char* path, const std::string& text) {
    const std::string temp = std::string(path) + ".kz8pc-new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        // write may take part of the text, so done moves on by what was taken. An interrupted call
        // is tried again; any other error, or a count of 0, ends the loop as a failure.
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += size_t(n);
        else ok = n < 0 && errno == EINTR;
    }
    // The flush must come before the rename, or a crash could leave the new name on unwritten
    // data.
    ok = ok && fsync(fd) == 0;
    // close stands on the left of && so that the descriptor is released even after a failed step.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}
