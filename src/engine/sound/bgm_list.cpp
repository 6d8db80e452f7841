// The music list's text: lines of group heads, tracks and their fields. The parser never fails:
// every line it cannot use is a warning naming its line, and the list keeps what it could read.
// Values are kept byte for byte (the user writes UTF-8 titles and paths).
#include "engine/sound/bgm_list.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace spu2 {
namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// Only A to Z change, so the bytes of a UTF-8 character pass through untouched and the result does
// not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// The tail has to be given in lower case, because only the end of s is lowered before the
// comparison: "Song.WAV" ends with ".wav".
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
        // The test comes before the multiplication, while v still fits. With v at
        // 922337203685477580 a further 7 gives exactly INT64_MAX and passes, and an 8 sets the
        // flag. The flag stays set, so the wrapped v is never handed out, and the remaining digits
        // are still stepped over.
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
    // Counts the digits on both sides of the point, so "5.", ".5" and "5.5" are numbers while a
    // lone "." or a lone sign is not.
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
        // The exponent belongs to the number only when it has a digit. For "5e" the end stays
        // before the "e", and the callers then refuse the value because something other than a
        // blank or the end follows.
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

// Only chooses the wording of a warning: outside a group, a known field name is reported as coming
// before any track, and other text as not understood.
bool field_key(const std::string& key) {
    return key == "title" || key == "artist" || key == "id" || key == "markers" || key == "rate" || key == "length" ||
           key == "bpm";
}

// The state carried from line to line: the group the last head opened, the track that field lines
// go to, and the line number for warnings. Lines must come in file order, since a line's meaning
// depends on the ones before it.
struct Parser {
    BgmTrackList* list;
    std::vector<std::string>* warnings;
    // -1 stands for no usable group, either before the first head or after one that could not be
    // read; track lines are then skipped with a warning.
    int group = -1;
    // Points into the group's vector, which may move its elements when it grows. It is therefore
    // cleared or set anew on every head and track line, and no track is added in between.
    BgmTrack* track = nullptr;
    int line = 0;

    void warn(const std::string& text) {
        if (warnings) warnings->push_back("line " + std::to_string(line) + ": " + text);
    }

    // Takes the channel, then the times up to the end of the line. They are appended, so several
    // lines for one channel add up in the order they stand. Called only through field(), with a
    // track set.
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
            // A time counts only when a blank or the end follows it, so "1.5x" is refused as a
            // whole rather than read as 1.5.
            if (read && (end == value.size() || blank(value[end])) && t >= 0.0 && t <= 1000000.0) {
                track->markers[channel].push_back(t);
                at = end;
                continue;
            }
            // Steps over just the unusable word and goes on: "3 1.5 x 2" gives channel 3 the times
            // 1.5 and 2 and one warning. The word has at least one character here, so the loop
            // always moves forward.
            size_t token_end = at;
            while (token_end < value.size() && !blank(value[token_end])) ++token_end;
            warn("the marker " + quoted(value.substr(at, token_end - at)) + " is not a time in seconds: skipped");
            at = token_end;
        }
    }

    // Stores one field of the current track; parse_line calls it only when there is one. A text or
    // number field given twice keeps its last usable value, while markers accumulate.
    void field(const std::string& key, const std::string& value) {
        if (key == "title" || key == "artist" || key == "id") {
            std::string& field = key == "title" ? track->title : key == "artist" ? track->artist : track->id;
            // The flag keeps a bare "title" line apart from no title line at all, as the string is
            // empty in both cases; bgm_track_write relies on it to write the bare line back.
            bool& given = key == "title" ? track->title_given : key == "artist" ? track->artist_given : track->id_given;
            field = value;
            given = true;
        } else if (key == "rate" || key == "length") {
            int64_t v = 0;
            size_t end = 0;
            // A rate of 0 means "not given" in BgmTrack, so it cannot be accepted as a value.
            // Length marks that with -1, which leaves 0 as a real length.
            const int64_t lowest = key == "rate" ? 1 : 0;
            // The end must be the end of the value, so "44100 Hz" is refused instead of being cut
            // to 44100. The upper bound is the largest 32-bit value, which keeps the cast for the
            // rate exact.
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

    // Handles one trimmed line, which must not be empty because its first character is read at
    // once. Comments and heads are told by that character, everything else by its first word in
    // any case.
    void parse_line(const std::string& text) {
        if (text[0] == '#') {
            const std::string rest = trim(text.substr(1));
            // A commented-out track is remembered under its group so that bgm_list_write can put
            // it back. The group test also keeps out the sample "# track FILE" line of the fixed
            // head, which comes before any group. Seven characters are the shortest match, as in
            // "track x".
            if (group >= 0 && rest.size() >= 7 && lower(rest.substr(0, 5)) == "track" && blank(rest[5])) {
                list->commented[group].push_back(trim(rest.substr(6)));
            }
            // A comment leaves the current track alone, so fields after it still belong to the
            // track above.
            return;
        }
        if (text[0] == '[') {
            // Cleared even when the head is unusable; otherwise the fields that follow would
            // change the last track of the previous group.
            track = nullptr;
            // A head that repeats a group's number opens the same group again, and its tracks are
            // added after the earlier ones.
            group = bgm_group_header(text);
            if (group < 0) warn(quoted(text) + " is not [group N] with N 0..16: its tracks are skipped");
            return;
        }
        size_t cut = 0;
        while (cut < text.size() && !blank(text[cut])) ++cut;
        const std::string key = lower(text.substr(0, cut));
        const std::string value = trim(text.substr(cut));
        if (key == "track") {
            // Cleared before the checks, so the fields under a skipped track line are warned about
            // instead of landing on the track before it.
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
            warn(quoted(key) + " before any track: skipped");
        } else {
            warn(quoted(text) + " is not understood: skipped");
        }
    }
};

// The text's lines: a byte-order mark skipped, one carriage return a line dropped.
std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> lines;
    // The mark is three bytes long. Left in, it would become part of the first line's first word
    // and hide a head or a "#" there.
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // Blank lines are kept in the result, since the parser counts entries to number its
        // warnings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // Steps over the line feed. A text ending in one gives no extra empty line: "a\nb\n" is
        // two lines, just as "a\nb" is.
        at = end + 1;
    }
    return lines;
}

// "%.6f" without trailing zeros, then without a trailing point.
std::string number_text(double v) {
    char buffer[64];
    // Six decimals keep a time to the microsecond: 12.5 prints as "12.500000" and becomes "12.5",
    // and 100 becomes "100", because the stripping of zeros stops at the point.
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    std::string t = buffer;
    while (!t.empty() && t.back() == '0') t.pop_back();
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t;
}

// Written before the first group, where both the parser and bgm_list_names ignore comments. Its
// lines must start with "#", or reading the list back would give warnings.
const char* const kListHead[] = {
    "# bgm/ads.txt - the streamed music.  KZ8 PC reads this list instead of",
    "# bgm/ads.inf (the launcher wrote it from ads.inf, which stays as the",
    "# fallback: without this file the game reads ads.inf again).",
    "#",
    "# [group N]     ADS group N (0..16), its tracks following in order.  Group 2",
    "#               is the race songs; each other one plays for an event (its",
    "#               first track: the launcher's song manager calls it a slot):",
    "#                 0 race start (10-second countdown)  1 race finish",
    "#                 3 pre-race menu  4 race results  5 prize fanfare",
    "#                 6 trophy won  7 car won  8 Replay Theater",
    "#                 9 race start (4-second countdown)  10 not used",
    "#                 11 / 12 / 13 license gold / silver / bronze",
    "#                 14 license failed  15 license earned  16 demo race",
    "# track FILE    a track: its file in bgm\\, a .wav, an .mp3 or an .ads;",
    "#               when it is missing, the other of the same name (.wav and",
    "#               .ads).  A race song that starts with its intro plays",
    "#               i_FILE first.  Or the full path of a file anywhere on the",
    "#               machine, in UTF-8 (track D:\\Music\\song.mp3): it plays from",
    "#               there, with no intro, and a race skips it while it is",
    "#               not there.",
    "# Each line under a track is optional (left out: the value in brackets):",
    "#   title TEXT          [the .wav's title tag, else the file's name]",
    "#   artist TEXT         [the .wav's artist tag, else unknown]",
    "#   id TEXT             [the file's name without its extension]",
    "#   markers CH T T ...  beat markers of channel CH (0..31), in seconds from",
    "#                       the start [none]: the replay cameras cut on them.",
    "#                       The line can repeat for more of a channel.",
    "#   rate HZ             [the file's sample rate] the markers' time base",
    "#   length SAMPLES      [the file's length] where the markers start again",
    "#                       when the song loops",
    "#   bpm N               [none] the song's tempo, beats a minute: the song",
    "#                       manager made its markers from it (1 every beat, 2",
    "#                       every bar, 3 and 4 the camera cuts); the game",
    "#                       reads only the markers",
    "# A .wav or .mp3 put into bgm\\ that this list does not name is added to",
    "# group 2 (the race songs) by the launcher when it starts; a commented-out",
    "# track line keeps a file out: # track FILE.  The launcher's song manager",
    "# (Audio > Songs) edits this list and writes it anew (comments other than",
    "# these are not kept).",
    "# Lines starting with # are comments.  Text is kept byte for byte.",
};
// A forgotten comma would join two neighbouring literals into one line without an error; the count
// then differs and the build stops. Change the number together with the text.
static_assert(sizeof kListHead / sizeof kListHead[0] == 40);

}  // namespace

// Whatever the list held is dropped first. The warnings are only appended to, and may be null.
void bgm_list_parse(const std::string& text, BgmTrackList* list, std::vector<std::string>* warnings) {
    *list = BgmTrackList();
    Parser p{list, warnings};
    for (const std::string& raw : text_lines(text)) {
        // Counted before blank lines are dropped, so a warning's number matches the line in the
        // user's editor.
        ++p.line;
        const std::string line = trim(raw);
        if (!line.empty()) p.parse_line(line);
    }
}

// Gives the group's number, or -1 for any other line. Case and outer blanks do not matter,
// "[group2]" works as well as "[group 2]", and text after the bracket is ignored.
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

// A number outside 0..16 gives an empty string rather than null, so the result can be used as text
// without a check.
const char* bgm_group_name(int group) {
    static const char* const names[kBgmGroups] = {
        "Race start (10-second countdown)", "Race finish", "Race songs", "Pre-race menu", "Race results",
        "Prize fanfare", "Trophy won", "Car won", "Replay Theater", "Race start (4-second countdown)",
        "Not used by the game", "License gold", "License silver", "License bronze", "License failed / disqualified",
        "License earned", "Demo race"};
    return group >= 0 && group < kBgmGroups ? names[group] : "";
}

// True for a name starting with two backslashes and for a drive letter with a colon and a slash of
// either kind. "C:song.mp3" is not absolute, since Windows takes it from that drive's current
// folder.
bool path_is_absolute(const std::string& name) {
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\') return true;
    const char c = name.empty() ? 0 : name[0];
    return name.size() >= 3 && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && name[1] == ':' &&
           (name[2] == '\\' || name[2] == '/');
}

bool music_name_has_extension(const std::string& name) {
    return ends_with_nocase(name, ".wav") || ends_with_nocase(name, ".mp3") || ends_with_nocase(name, ".ads");
}

std::string music_name_other_form(const std::string& name) {
    if (path_is_absolute(name)) return "";
    if (ends_with_nocase(name, ".ads")) return name.substr(0, name.size() - 4) + ".wav";
    if (ends_with_nocase(name, ".wav")) return name.substr(0, name.size() - 4) + ".ads";
    return "";
}

std::string music_name_stem(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    const std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
    // Looked for after the folders are cut off, so a dot in a folder's name does no harm. Only the
    // last extension goes: "D:\Music\song.v2.mp3" gives "song.v2".
    const size_t dot = part.rfind('.');
    return dot == std::string::npos ? part : part.substr(0, dot);
}

// Writes the track line and then only the fields that say more than the file does. Without a
// check, or for a full path, nothing is known of the file, so a given rate and length are always
// written.
std::string bgm_track_write(const BgmTrack& track, const BgmFileCheck& check) {
    std::string name = track.file;
    BgmFileInfo info;
    bool known = false;
    if (!path_is_absolute(track.file) && check) {
        std::string found;
        known = check(track.file, &info, &found);
        // The name the file was found under replaces the listed one, and the id below is compared
        // with that name's stem.
        if (known && !found.empty()) name = found;
    }
    const uint32_t fileRate = known ? info.rate : 0;
    std::string out = "track " + name + "\n";
    if (track.title_given) out += track.title.empty() ? "  title\n" : "  title   " + track.title + "\n";
    if (track.artist_given) out += track.artist.empty() ? "  artist\n" : "  artist  " + track.artist + "\n";
    if (track.id_given && track.id != music_name_stem(name)) out += "  id      " + track.id + "\n";
    if (track.rate != 0 && track.rate != fileRate) out += "  rate    " + std::to_string(track.rate) + "\n";
    if (track.length >= 0) {
        const uint64_t base = track.rate != 0 ? track.rate : 44100;
        // The file's length counted at the track's rate, as the track's length is. A file of
        // 480000 frames at 48000 Hz under a rate of 44100 gives 441000, and a length of 441000 is
        // then left out. The 64-bit product of two 32-bit values cannot overflow. An unknown file
        // gives -1, which no given length equals.
        const int64_t fileLength = known && info.rate != 0 ? int64_t(base * uint64_t(info.frames) / info.rate) : -1;
        if (track.length != fileLength) out += "  length  " + std::to_string(track.length) + "\n";
    }
    if (track.bpm > 0.0) out += "  bpm     " + number_text(track.bpm) + "\n";
    for (int channel = 0; channel < kBgmMarkerChannels; ++channel) {
        const std::vector<double>& times = track.markers[channel];
        // Sixteen times a line keep long lists readable. Twenty markers become lines of 16 and 4,
        // which the parser joins again because it appends.
        for (size_t at = 0; at < times.size(); at += 16) {
            out += "  markers " + std::to_string(channel);
            for (size_t i = at; i < times.size() && i < at + 16; ++i) out += " " + number_text(times[i]);
            out += "\n";
        }
    }
    return out;
}

// Every group gets its head, even an empty one. Commented names follow the group's tracks, so
// reading the text back files them under the same group, though their place between the tracks is
// lost.
std::string bgm_list_write(const BgmTrackList& list, const BgmFileCheck& check) {
    std::string out;
    for (const char* line : kListHead) out += std::string(line) + "\n";
    for (int group = 0; group < kBgmGroups; ++group) {
        out += "\n[group " + std::to_string(group) + "]\n";
        if (list.groups[group].empty()) out += "# (no tracks)\n";
        for (const BgmTrack& track : list.groups[group]) out += bgm_track_write(track, check);
        for (const std::string& name : list.commented[group]) out += "# track " + name + "\n";
    }
    return out;
}

// Adds to the text itself instead of parsing and rewriting it, so the user's own comments survive.
// Line ends become plain line feeds and a byte-order mark is dropped. The group must be 0..16,
// because -1 is what bgm_group_header gives for ordinary lines.
std::string bgm_list_write_group(const std::string& text, int group, const std::vector<BgmTrack>& tracks) {
    std::string added;
    for (const BgmTrack& track : tracks) added += bgm_track_write(track);
    std::vector<std::string> lines = text_lines(text);
    size_t head = 0;
    while (head < lines.size() && bgm_group_header(lines[head]) != group) ++head;
    std::string out;
    if (head == lines.size()) {
        for (const std::string& line : lines) out += line + "\n";
        return out + "\n[group " + std::to_string(group) + "]\n" + added;
    }
    // The section runs to the next line starting with "[", even one that is no valid head, because
    // the parser stops adding to the group there. Blank lines at its end are then left out, so the
    // new tracks come before the gap.
    size_t end = head + 1;
    while (end < lines.size() && bgm_group_header(lines[end]) < 0 && trim(lines[end]).compare(0, 1, "[") != 0) ++end;
    while (end > head + 1 && trim(lines[end - 1]).empty()) --end;
    // The placeholder goes only when it is the section's single line. The end moves back with it:
    // for a head, the placeholder, a blank line and the next head, it goes from 2 to 1, and the
    // tracks land right under the head.
    if (end == head + 2 && trim(lines[head + 1]) == "# (no tracks)") {
        lines.erase(lines.begin() + std::ptrdiff_t(head + 1));
        --end;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == end) out += added;
        out += lines[i] + "\n";
    }
    // The loop never reaches an end equal to the line count, so a section that closes the text
    // gets its tracks here.
    if (end == lines.size()) out += added;
    return out;
}

// A light pass for names alone, without warnings or fields. Both vectors are emptied first and
// must not be null.
void bgm_list_names(const std::string& text, std::vector<std::string>* tracks, std::vector<std::string>* commented) {
    tracks->clear();
    commented->clear();
    bool inGroups = false;
    for (const std::string& raw : text_lines(text)) {
        // Everything before the first valid head is passed over; the fixed head holds lines
        // starting with "# track" that would otherwise count as commented-out files.
        if (!inGroups) {
            if (bgm_group_header(raw) < 0) continue;
            inGroups = true;
        }
        std::string line = trim(raw);
        const bool isComment = !line.empty() && line[0] == '#';
        if (isComment) line = trim(line.substr(1));
        size_t cut = 0;
        while (cut < line.size() && !blank(line[cut])) ++cut;
        if (lower(line.substr(0, cut)) != "track") continue;
        const std::string name = trim(line.substr(cut));
        if (!name.empty()) (isComment ? commented : tracks)->push_back(name);
    }
}

}  // namespace spu2
