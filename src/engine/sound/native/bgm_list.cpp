// The music list's text: lines of group heads, tracks and their fields. The parser never fails:
// every line it cannot use is a warning naming its line, and the list keeps what it could read.
// Values are kept byte for byte (the user writes UTF-8 titles and paths).
#include "engine/sound/native/bgm_list.h"

#include <charconv>
#include <cstring>

namespace spu2 {
namespace {

// Only space and tab count; a carriage return does not, so bgm_list_parse removes it itself.
bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters pass through
// unharmed.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// tail must be given in lower case, since only s is lowered before the comparison.
bool ends_with_nocase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && lower(s.substr(s.size() - n)) == tail;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// A decimal integer: blanks, an optional sign, digits. Sets *end past it; false without digits
// or when it does not fit 64 bits.
bool read_integer(const std::string& s, size_t at, int64_t* value, size_t* end) {
    while (at < s.size() && blank(s[at])) ++at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const size_t digits = at;
    uint64_t v = 0;
    bool overflow = false;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
        const uint64_t d = uint64_t(s[at] - '0');
        // Tests before multiplying whether v * 10 + d would pass INT64_MAX: after
        // 922337203685477580 a 7 still fits and an 8 does not. The loop then runs on over the
        // remaining digits, and the wrapping of the unsigned v is harmless as the result is
        // refused.
        if (v > (uint64_t(INT64_MAX) - d) / 10) overflow = true;
        v = v * 10 + d;
        ++at;
    }
    if (at == digits || overflow) return false;
    *value = negative ? -int64_t(v) : int64_t(v);
    *end = at;
    return true;
}

// A decimal floating-point number: blanks, an optional sign, digits with an optional point and
// fraction, an optional exponent. Sets *end past it; false when nothing was read.
bool read_decimal(const std::string& s, size_t at, double* value, size_t* end) {
    while (at < s.size() && blank(s[at])) ++at;
    const size_t start = at;
    bool negative = false;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) negative = s[at++] == '-';
    const size_t number = at;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers and a lone "." is
    // not.
    size_t mantissa = 0;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, ++mantissa;
    if (at < s.size() && s[at] == '.') {
        ++at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at, ++mantissa;
    }
    if (mantissa == 0) return false;
    if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        size_t e = at + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        const size_t exponent = e;
        while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
        // An exponent counts only with digits: for "3e" the number ends before the e, and the
        // caller sees the rest as left over.
        if (e > exponent) at = e;
    }
    double v = 0.0;
    // from_chars takes no sign of its own and reads the same digits in every locale.
    const auto result = std::from_chars(s.data() + number, s.data() + at, v);
    if (result.ec == std::errc::result_out_of_range) {
        v = 1e308 * 10;  // too large: refused by every range check
    } else if (result.ec != std::errc() || result.ptr != s.data() + at) {
        return false;
    }
    (void)start;
    *value = negative ? -v : v;
    *end = at;
    return true;
}

// Lets parse_line tell a field that came too early from a line it does not know at all.
bool field_key(const std::string& key) {
    return key == "title" || key == "artist" || key == "id" || key == "markers" || key == "rate" || key == "length" ||
           key == "bpm";
}

// State carried from line to line. track points into the current group's vector, which may move
// when a track is added, so it must be set anew after each addition and cleared when a group or a
// refused track begins.
struct Parser {
    BgmList* list;
    std::vector<std::string>* warnings;
    int group = -1;
    BgmListTrack* track = nullptr;
    int line = 0;

    void warn(const std::string& text) {
        if (warnings) warnings->push_back("line " + std::to_string(line) + ": " + text);
    }

    // Reads "3 0.5 12.25" as two markers for channel 3. They are added in the order written and to
    // those of earlier lines for that channel; nothing is sorted.
    void markers(const std::string& value) {
        int64_t channel = 0;
        size_t at = 0;
        if (!read_integer(value, 0, &channel, &at) || channel < 0 || channel >= kBgmMarkerChannels) {
            warn("markers without a channel 0..31 first: skipped");
            return;
        }
        for (;;) {
            while (at < value.size() && blank(value[at])) ++at;
            if (at >= value.size()) return;
            double t = 0.0;
            size_t end = at;
            const bool read = read_decimal(value, at, &t, &end);
            // The number must fill its whole token, so "1.5x" is refused as one piece. The upper
            // bound also turns away the infinity that read_decimal gives for huge numbers.
            if (read && (end == value.size() || blank(value[end])) && t >= 0.0 && t <= 1000000.0) {
                track->markers[channel].push_back(t);
                at = end;
                continue;
            }
            size_t token_end = at;
            while (token_end < value.size() && !blank(value[token_end])) ++token_end;
            warn("the marker " + quoted(value.substr(at, token_end - at)) + " is not a time in seconds: skipped");
            // Skips the whole bad token, so that the loop always moves on and the markers after it
            // are still read.
            at = token_end;
        }
    }

    void field(const std::string& key, const std::string& value) {
        if (key == "title" || key == "artist" || key == "id") {
            // The three texts differ only in the member they go to, so references pick the text
            // and its flag together.
            std::string& field = key == "title" ? track->title : key == "artist" ? track->artist : track->id;
            bool& given = key == "title" ? track->title_given : key == "artist" ? track->artist_given : track->id_given;
            field = value;
            // A key without a value sets an empty text and still counts as given, which keeps
            // resolve_track from using the file's tag.
            given = true;
        } else if (key == "rate" || key == "length") {
            int64_t v = 0;
            size_t end = 0;
            const int64_t lowest = key == "rate" ? 1 : 0;
            // The number must end the value: "44100 Hz" is refused. A length of 0 is allowed but a
            // rate of 0 is not, as a rate of 0 means not given. The upper bound is what 32 bits
            // hold.
            if (!value.empty() && read_integer(value, 0, &v, &end) && end == value.size() && v >= lowest &&
                v <= 4294967295) {
                if (key == "rate") {
                    track->rate = uint32_t(v);
                } else {
                    track->length = v;
                }
            } else {
                warn(key + " " + quoted(value) + " is not a whole number" + (key == "rate" ? " above 0" : "") +
                     ": the file's is used");
            }
        } else if (key == "bpm") {
            double v = 0.0;
            size_t end = 0;
            if (!value.empty() && read_decimal(value, 0, &v, &end) && end == value.size() && v > 0.0 && v <= 1000.0) {
                track->bpm = v;
            } else {
                warn("bpm " + quoted(value) + " is not a tempo: skipped");
            }
        } else if (key == "markers") {
            markers(value);
        } else {
            warn(quoted(key) + " is not a track's field (title, artist, id, markers, rate, length, bpm): skipped");
        }
    }

    // text must be trimmed and not empty, as bgm_list_parse passes it; the first character is read
    // without a test.
    void parse_line(const std::string& text) {
        if (text[0] == '#') {
            const std::string rest = trim(text.substr(1));
            // Keeps the file of "# track song.wav" as a commented-out track. Seven characters are
            // "track", a blank and at least one more. The current track stays as it is, so fields
            // after such a line still go to the track before it.
            if (group >= 0 && rest.size() >= 7 && lower(rest.substr(0, 5)) == "track" && blank(rest[5])) {
                list->commented[group].push_back(trim(rest.substr(6)));
            }
            return;
        }
        if (text[0] == '[') {
            // Cleared even when the head is bad, so that fields that follow cannot land on the
            // previous group's track.
            track = nullptr;
            group = bgm_group_header(text);
            if (group < 0) warn(quoted(text) + " is not [group N] with N 0..16: its tracks are skipped");
            return;
        }
        size_t cut = 0;
        while (cut < text.size() && !blank(text[cut])) ++cut;
        const std::string key = lower(text.substr(0, cut));
        const std::string value = trim(text.substr(cut));
        if (key == "track") {
            // Cleared before the checks, so the fields of a refused track are warned about instead
            // of changing the track before it.
            track = nullptr;
            if (group < 0) {
                warn("a track outside a [group N]: skipped");
            } else if (value.empty()) {
                warn("a track without its file: skipped");
            } else {
                list->groups[group].emplace_back();
                track = &list->groups[group].back();
                track->file = value;
                track->line = line;
            }
            return;
        }
        if (track) {
            field(key, value);
        } else if (group >= 0 || field_key(key)) {
            // Inside a group any unknown line is taken for a misplaced field; outside one, only
            // the known keys are.
            warn(quoted(key) + " before any track: skipped");
        } else {
            warn(quoted(text) + " is not understood: skipped");
        }
    }
};

}  // namespace

// Replaces the list, then feeds the parser one trimmed line at a time. Empty lines are not parsed
// but are counted, so warnings name the line an editor shows.
void bgm_list_parse(const std::string& text, BgmList* list, std::vector<std::string>* warnings) {
    *list = BgmList();
    Parser p{list, warnings};
    // Skips a UTF-8 byte order mark, which would otherwise stick to the first line's key.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Lines may end in CR LF; the CR has to go before trim, or it would shield the blanks in
        // front of it.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        ++p.line;
        line = trim(line);
        if (!line.empty()) p.parse_line(line);
    }
}

// Case and blanks are free: "[Group 3]" and "[group3 ]" both give 3. "[group 17]" gives -1, as
// does anything without the closing bracket; text after the bracket is ignored.
int bgm_group_header(const std::string& line) {
    const std::string s = lower(trim(line));
    if (s.compare(0, 6, "[group") != 0) return -1;
    int64_t n = 0;
    size_t at = 0;
    if (!read_integer(s, 6, &n, &at)) return -1;
    while (at < s.size() && blank(s[at])) ++at;
    if (at >= s.size() || s[at] != ']' || n < 0 || n >= kBgmGroups) return -1;
    return int(n);
}

const char* bgm_group_name(int group) {
    static const char* const names[kBgmGroups] = {
        "Race start (10-second countdown)", "Race finish", "Race songs", "Pre-race menu", "Race results",
        "Prize fanfare", "Trophy won", "Car won", "Replay Theater", "Race start (4-second countdown)",
        "Not used by the game", "License gold", "License silver", "License bronze", "License failed / disqualified",
        "License earned", "Demo race"};
    // An unknown group gives an empty text, never null, so the result can be used directly as a
    // string.
    return group >= 0 && group < kBgmGroups ? names[group] : "";
}

// Accepts a start of two backslashes or a drive letter with colon and slash. "C:song.wav" and
// "/music/song.wav" both count as relative.
bool path_is_absolute(const std::string& name) {
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return true;
    const char c = name.empty() ? 0 : name[0];
    return name.size() >= 3 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':' &&
           (name[2] == '\\' || name[2] == '/');
}

bool music_name_has_extension(const std::string& name) {
    return ends_with_nocase(name, ".wav") || ends_with_nocase(name, ".mp3") || ends_with_nocase(name, ".ads");
}

// Swaps .ads and .wav for relative names, so "mix/Song.ADS" gives "mix/Song.wav". Absolute paths
// and other extensions have no other form and give an empty text, which resolve_track words as
// "another format".
std::string music_name_other_form(const std::string& name) {
    if (path_is_absolute(name)) return "";
    if (ends_with_nocase(name, ".ads")) return name.substr(0, name.size() - 4) + ".wav";
    if (ends_with_nocase(name, ".wav")) return name.substr(0, name.size() - 4) + ".ads";
    return "";
}

std::string music_name_stem(const std::string& name) {
    // The folder is cut off first, so a dot in a folder's name is not taken for the extension.
    // Only the last dot counts: "mix/song.v2.wav" gives "song.v2".
    const size_t slash = name.find_last_of("/\\");
    const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    const size_t dot = part.rfind('.');
    return dot == std::string::npos ? part : part.substr(0, dot);
}

}  // namespace spu2
