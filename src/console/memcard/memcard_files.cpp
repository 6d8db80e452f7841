/*
 * Turns card names into paths, card times into UTC and back, and byte counts into clusters,
 * keeping no state between calls. A name is split into components that each pass component_ok, and
 * the joined path then goes through memcard_path_under before the caller sees it. Both time
 * conversions use the same civil-date pair and the same offset, so they undo each other within the
 * range of the year field.
 */
#include "console/memcard/memcard_files.h"

#include <cstring>
#include <vector>

#include "files/disc/game_name.h"

namespace {
constexpr int64_t k_card_offset = 9 * 3600;  // card clock: UTC + 9 h

char files_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Years run from March here, so the leap day falls at the end of its year: January 2000 counts
    // as month 10 of 1999.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * month + 2) / 5 is the number of days before a month counted from March: 0 for March,
    // 31 for April, 61 for May.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days; 719468 is the distance from 0000-03-01 to 1970-01-01.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The correction terms take the leap days out first, so the last day of a leap year does not
    // spill into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// One component of a card name: refused when the system would read it as something else than
// a plain entry of this folder.
bool component_ok(std::string_view part) {
    if (part.empty() || part == "." || part == "..") return false;
    if (part.find_first_not_of(". ") == std::string_view::npos) return false;
    // The system drops trailing dots and blanks, so "a." and "a" would be the same entry.
    if (part.back() == '.' || part.back() == ' ') return false;
    for (char c : part) {
        // The test for control characters comes first because strchr would also find a NUL, as the
        // end of its list.
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*", c)) return false;
    }
    return !game_name_is_device(part);
}
}  // namespace

memcard_time memcard_time_from_utc(int64_t utc_seconds) {
    const int64_t t = utc_seconds + k_card_offset;
    int64_t days = t / 86400, rest = t % 86400;
    // Division rounds toward zero, so a time before 1970 needs a borrow: t = -1 gives day 0 and
    // rest -1, which become day -1 and 86399, that is 23:59:59 on 31 December 1969.
    if (rest < 0) rest += 86400, --days;
    int64_t y;
    unsigned m, d;
    civil_from_days(days, &y, &m, &d);
    memcard_time out{};
    out.second = uint8_t(rest % 60);
    out.minute = uint8_t(rest / 60 % 60);
    out.hour = uint8_t(rest / 3600);
    out.day = uint8_t(d);
    out.month = uint8_t(m);
    out.year = uint16_t(y < 0 ? 0 : y > 65535 ? 65535 : y);
    return out;
}

bool memcard_time_to_utc(const memcard_time& time, int64_t* utc_seconds) {
    static const unsigned k_month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be in range before it indexes the table below. On false the output is left
    // untouched.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.hour > 23 || time.minute > 59 || time.second > 59)
        return false;
    const unsigned days_in = k_month_days[time.month - 1] + (time.month == 2 && leap(time.year));
    if (time.day > days_in) return false;
    const int64_t days = days_from_civil(time.year, time.month, time.day);
    *utc_seconds = days * 86400 + time.hour * 3600 + time.minute * 60 + time.second - k_card_offset;
    return true;
}

bool memcard_card_path(const std::string& slot_path, std::string_view card_name, std::string* out) {
    if (slot_path.empty()) return false;
    while (!card_name.empty() && (card_name.front() == '/' || card_name.front() == '\\')) card_name.remove_prefix(1);
    std::string rel;
    size_t start = 0;
    // For "DIR/" start reaches the size after the first component and the loop ends with "DIR";
    // "DIR//FILE" has an empty component in the middle and is refused.
    while (start < card_name.size()) {
        size_t end = card_name.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = card_name.size();
        std::string_view part = card_name.substr(start, end - start);
        // A trailing separator ("DIR/") names the directory itself.
        if (part.empty() && end == card_name.size()) break;
        if (!component_ok(part)) return false;
        if (!rel.empty()) rel += '\\';
        rel += part;
        start = end + 1;
    }
    std::string path = slot_path + rel;
    if (!memcard_path_under(slot_path, path)) return false;
    *out = path;
    return true;
}

bool memcard_entry_name_ok(std::string_view name) {
    return name.find_first_of("\\/") == std::string_view::npos && component_ok(name);
}

// The prefix comparison relies on the folder's closing separator: with it, "card1\" does not match
// "card10\x". Only ASCII letters are folded, and both slashes count as the same.
bool memcard_path_under(const std::string& folder, const std::string& path) {
    if (folder.empty() || path.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        char a = folder[i] == '/' ? '\\' : files_lower(folder[i]);
        char b = path[i] == '/' ? '\\' : files_lower(path[i]);
        if (a != b) return false;
    }
    // Resolve what follows the folder: it must never climb above it, nor name a drive or stream.
    std::vector<std::string_view> parts;
    std::string_view rest(path);
    rest.remove_prefix(folder.size());
    if (rest.find(':') != std::string_view::npos) return false;
    size_t start = 0;
    // parts holds the depth below the folder: "a\..\b" passes, while "a\..\..\b" finds it empty at
    // the second ".." and is refused. An empty rest is the folder itself and passes.
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        std::string_view part = rest.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return true;
}

bool memcard_pattern_match(std::string_view pattern, std::string_view name) {
    // Iterative wildcard match with one back-track point: linear in practice, no recursion.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || files_lower(pattern[p]) == files_lower(name[n]))) {
            ++p, ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++, mark = n;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and matching resumes after it. "*ab" on "aab"
            // first fails at the second "a", then restarts from there and matches.
            p = star + 1, n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

void memcard_entry_set_name(memcard_dir_entry* entry, std::string_view name) {
    // Clearing all 32 bytes first leaves the terminator in place after a copy of up to 31.
    std::memset(entry->name, 0, sizeof entry->name);
    std::memcpy(entry->name, name.data(), name.size() < 31 ? name.size() : 31);
}

// Rounds up: 0 bytes take 0 clusters, 1024 take 1 and 1025 take 2.
int64_t memcard_file_clusters(uint64_t size) { return static_cast<int64_t>(size / 1024 + (size % 1024 != 0)); }

int64_t memcard_dir_clusters(int64_t entries_besides_dots) { return (entries_besides_dots + 2 + 1) / 2; }

// Growth inside the last cluster costs nothing: from 100 to 200 bytes needs 0 more, from 1000 to
// 1100 needs 1.
int64_t memcard_write_needs(uint64_t position, uint64_t count, uint64_t size) {
    if (position + count <= size) return 0;
    return memcard_file_clusters(position + count) - memcard_file_clusters(size);
}

int64_t memcard_free_from_used(int64_t used) { return used >= k_memcard_clusters ? 0 : k_memcard_clusters - used; }
