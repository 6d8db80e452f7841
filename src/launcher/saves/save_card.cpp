// Reading a memory card's folder: card space, the saves with their titles, kinds and regions,
// and the texts the Saves window shows for them.
#include "launcher/saves/save_card.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/text/util.h"
#include "launcher/install/install_files.h"

namespace save_card {

namespace {

// Little-endian, whatever the host's byte order: 10 27 00 00 (hex) gives 10000. A field that runs
// past the end of the buffer reads as 0, and the other readers below inherit that.
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
int32_t i32_at(const std::vector<uint8_t>& b, size_t at) { return int32_t(u32_at(b, at)); }
float f32_at(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = u32_at(b, at);
    float value;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules, which a
    // pointer cast would.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
uint64_t u64_at(const std::vector<uint8_t>& b, size_t at) { return uint64_t(u32_at(b, at)) | uint64_t(u32_at(b, at + 4)) << 32; }

// An ASCII field of the thumbnail: printable bytes up to a NUL, trailing blanks gone.
std::wstring ascii_field(const std::vector<uint8_t>& b, size_t at, size_t size) {
    std::wstring out;
    for (size_t i = at; i < at + size && i < b.size() && b[i] != 0; ++i) {
        // An unprintable byte is skipped and does not end the field; a NUL, the field's size or
        // the end of the buffer does.
        if (b[i] >= 32 && b[i] < 127) out += wchar_t(b[i]);
    }
    while (!out.empty() && out.back() == L' ') out.pop_back();
    return out;
}

// A float truncated toward zero to a whole number, for power and weight.
int64_t whole(float value) {
    // The test is negated so that NaN, which fails every comparison, also gives 0. The bound lies
    // just under the int64_t maximum of about 9.22e18, beyond which the cast is undefined.
    if (!(std::fabs(value) < 9.0e18f)) return 0;
    return int64_t(value);
}

std::wstring join(const std::vector<std::wstring>& parts, const wchar_t* separator) {
    std::wstring out;
    for (const std::wstring& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

std::wstring licence_letters(int32_t index) {
    static const wchar_t* const letters[] = {L"B", L"A", L"IB", L"IA", L"S", L"D"};
    return index >= 0 && index <= 5 ? letters[index] : L"";
}
}  // namespace

// A path made of nothing but separators becomes empty, which scan_card takes as no card.
std::wstring strip_trailing_separators(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

std::wstring error_text_for(const std::wstring& path, uint32_t code) { return path + L": " + windows_error_text(code); }

// Size in KB as a card counts it: two directory entries to a KB, with two more entries for the
// folder itself, and each file rounded up to a whole KB. Files of 1, 1024 and 1025 bytes make 5
// entries, so 3 KB, plus 1 + 1 + 2, in total 7. A folder that cannot be listed counts as 1. newest
// may be null; it is only ever raised, so the caller must set its starting value.
int32_t folder_kb(Files& files, const std::wstring& folder, uint64_t* newest) {
    std::vector<DirEntry> entries;
    uint32_t error = 0;
    if (!files.list(folder, entries, error)) return 1;
    int64_t entry_count = 2 + int64_t(entries.size());
    int64_t kb = (entry_count + 1) / 2;
    for (const DirEntry& e : entries) {
        if (newest && e.write_time > *newest) *newest = e.write_time;
        // A linked folder adds its directory entry but not its contents, so a link back to a
        // parent cannot make the recursion endless.
        if (e.folder && !e.link) {
            kb += folder_kb(files, folder + path_separator + e.name, newest);
        } else if (!e.folder) {
            kb += int64_t((e.size / 1024) + (e.size % 1024 != 0 ? 1 : 0));
        }
        // Clamped after every entry, so that the narrowing at the end cannot overflow.
        if (kb > INT32_MAX) kb = INT32_MAX;
    }
    return int32_t(kb);
}

int32_t used_kb(Files& files, const std::wstring& folder) { return folder_kb(files, strip_trailing_separators(folder), nullptr); }

std::wstring decode_title(const uint8_t* bytes, size_t size) {
    size_t length = 0;
    while (length < size && bytes[length] != 0) ++length;
    if (length == 0) return L"";
    std::wstring wide = shift_jis_to_wide(std::string(reinterpret_cast<const char*>(bytes), length));
    // Full-width forms sit 0xFEE0 above their ASCII counterparts: 0xFF21 becomes 0x41, 'A'. This
    // runs before the trimming, so trailing ideographic spaces have become blanks and go too.
    for (wchar_t& c : wide) {
        if (c == 0x3000) c = L' ';
        else if (c == 0x2212) c = L'-';
        else if (c >= 0xFF01 && c <= 0xFF5E) c = wchar_t(c - 0xFEE0);
    }
    while (!wide.empty() && wide.back() == L' ') wide.pop_back();
    return wide;
}

// The second letter decides, and only after a leading capital B. The names are returned
// untranslated; describe_save translates them for display.
std::wstring region_of_name(const std::wstring& name) {
    if (name.size() < 2 || name[0] != L'B') return L"";
    switch (name[1]) {
        case L'A': return L"USA";
        case L'E': return L"Europe";
        case L'I': return L"Japan";
        default: return L"";
    }
}

// The rank for sorting in scan_card, not the enum's value: car_setting is 1 in the enum but comes
// fifth here, after the replays.
int kind_order(SaveKind kind) {
    switch (kind) {
        case SaveKind::game_data: return 0;
        case SaveKind::replay: return 1;
        case SaveKind::best_lap_replay: return 2;
        case SaveKind::license_replay: return 3;
        case SaveKind::car_setting: return 4;
        default: return 5;
    }
}

namespace {
// Fills in the titles and the icon path. Whatever cannot be read leaves its fields empty, and
// scan_card then supplies the folder name as title.
void read_icon_sys(Files& files, const std::wstring& save_folder, SaveEntry& entry) {
    std::vector<uint8_t> sys;
    if (!files.read_head(save_folder + path_separator + L"icon.sys", icon_sys_bytes, sys)) return;
    // 260 is the end of the title field, 68 bytes from offset 192, so the title reads below stay
    // inside the buffer.
    if (sys.size() < 260 || std::memcmp(sys.data(), "PS2D", 4) != 0) return;
    // The byte offset at which the title breaks into two lines. With 22, line one takes 22 bytes
    // and line two the other 46. Without the clamp to 68, the subtraction below would wrap round
    // to a huge size.
    size_t line = size_t(sys[6]) | size_t(sys[7]) << 8;
    if (line > 68) line = 68;
    entry.title_line1 = decode_title(sys.data() + 192, line);
    entry.title_line2 = decode_title(sys.data() + 192 + line, 68 - line);
    // A file cut short here still keeps the titles read above; only the icon name at 260 to 323 is
    // given up.
    if (sys.size() < 324) return;
    std::string icon;
    for (size_t i = 260; i < 324 && sys[i] != 0; ++i) icon += char(sys[i]);
    // The name must be a single path component, since it is appended to the save's folder; one
    // with a separator or a colon leaves the icon path empty.
    if (icon.empty() || icon.find_first_of("\\/:") != std::string::npos) return;
    entry.icon_path = save_folder + path_separator + utf8_to_wide(icon);
}

void read_thumbnail(Files& files, const std::wstring& save_folder, SaveEntry& entry) {
    std::vector<uint8_t> thumb;
    // One byte more than needed is asked for, so that a longer file yields 97 bytes and fails the
    // exact size test.
    if (!files.read_head(save_folder + path_separator + L"thumbnail", thumbnail_bytes + 1, thumb)) return;
    if (thumb.size() != thumbnail_bytes) return;
    switch (u32_at(thumb, 0)) {
        case 0: entry.kind = SaveKind::game_data; break;
        case 1: entry.kind = SaveKind::car_setting; break;
        case 2: entry.kind = SaveKind::replay; break;
        case 3: {
            const int32_t event = i32_at(thumb, 84);
            // Type 3 covers two kinds, told apart by the event number: 9 to 14 are license
            // replays, any other a best lap replay.
            entry.kind = event >= 9 && event <= 14 ? SaveKind::license_replay : SaveKind::best_lap_replay;
            break;
        }
        // An unknown type leaves the kind as other and the thumbnail empty, so the later texts do
        // not interpret its fields.
        default: return;
    }
    entry.thumbnail = std::move(thumb);
}
}  // namespace

// A missing folder gives exists == false. If the folder is there but cannot be listed, exists is
// true and saves is empty.
CardContents scan_card(Files& files, const std::wstring& card_folder) {
    CardContents card;
    const std::wstring folder = strip_trailing_separators(card_folder);
    if (folder.empty() || files.kind(folder) != 2) return card;
    card.exists = true;
    card.used_kb = folder_kb(files, folder, nullptr);
    std::vector<DirEntry> entries;
    uint32_t error = 0;
    if (!files.list(folder, entries, error)) return card;
    for (const DirEntry& e : entries) {
        // Loose files in the card's folder count towards used_kb but are not saves.
        if (!e.folder) continue;
        SaveEntry entry;
        entry.name = e.name;
        entry.saved = e.write_time;
        const std::wstring save_folder = folder + path_separator + e.name;
        // entry.saved starts as the folder's own write time, and this call raises it to the newest
        // time found inside, so it has to be set first.
        entry.size_kb = folder_kb(files, save_folder, &entry.saved);
        read_icon_sys(files, save_folder, entry);
        if (entry.title_line1.empty() && entry.title_line2.empty()) entry.title_line1 = entry.name;
        read_thumbnail(files, save_folder, entry);
        entry.region = region_of_name(entry.name);
        card.saves.push_back(std::move(entry));
    }
    // Grouped by kind, newest first within a kind. std::sort is not stable, so saves equal in both
    // have no fixed order.
    std::sort(card.saves.begin(), card.saves.end(), [](const SaveEntry& a, const SaveEntry& b) {
        if (kind_order(a.kind) != kind_order(b.kind)) return kind_order(a.kind) < kind_order(b.kind);
        return a.saved > b.saved;
    });
    return card;
}

std::wstring save_title(const SaveEntry& entry) {
    if (!entry.title_line1.empty() && !entry.title_line2.empty()) return entry.title_line1 + L" " + entry.title_line2;
    return entry.title_line1.empty() ? entry.title_line2 : entry.title_line1;
}

std::wstring kind_name(SaveKind kind, bool plural) {
    switch (kind) {
        case SaveKind::game_data: return tr_wide(L"Game data");
        case SaveKind::car_setting: return tr_wide(plural ? L"Car settings" : L"Car setting");
        case SaveKind::replay: return tr_wide(plural ? L"Replays" : L"Replay");
        case SaveKind::best_lap_replay: return tr_wide(plural ? L"Best lap replays" : L"Best lap replay");
        case SaveKind::license_replay: return tr_wide(plural ? L"License replays" : L"License replay");
        default: return tr_wide(plural ? L"Other saves" : L"Other save");
    }
}

// Digits are collected from the lowest up, with a comma before every further group of three, then
// reversed: -1234567 builds "765,432,1-" and ends as "-1,234,567".
std::wstring format_number(int64_t value) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit in an
    // int64_t.
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    std::wstring digits;
    int count = 0;
    // The body runs at least once, so 0 gives "0" and not an empty text.
    do {
        if (count > 0 && count % 3 == 0) digits += L',';
        digits += wchar_t(L'0' + magnitude % 10);
        magnitude /= 10;
        ++count;
    } while (magnitude != 0);
    if (negative) digits += L'-';
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// 83456 gives 1'23.456. From one hour on the hours come first and the minutes are padded: 3725042
// gives 1:02'05.042.
std::wstring format_race_time(uint32_t ms) {
    wchar_t text[64];
    if (ms < 3600000u) {
        swprintf(text, 64, L"%u'%02u.%03u", ms / 60000u, ms / 1000u % 60u, ms % 1000u);
    } else {
        swprintf(text, 64, L"%u:%02u'%02u.%03u", ms / 3600000u, ms / 60000u % 60u, ms / 1000u % 60u, ms % 1000u);
    }
    return text;
}

std::wstring game_data_summary(const SaveEntry& entry) {
    if (entry.kind != SaveKind::game_data || entry.thumbnail.size() != thumbnail_bytes) return L"";
    const std::vector<uint8_t>& t = entry.thumbnail;
    const std::wstring day = format_number(i32_at(t, 24));
    const uint64_t credits_raw = u64_at(t, 8);
    // format_number takes a signed value, so credits above INT64_MAX are printed directly, without
    // commas.
    const std::wstring credits = credits_raw > uint64_t(INT64_MAX) ? std::to_wstring(credits_raw) : format_number(int64_t(credits_raw));
    const std::wstring cars = format_number(i32_at(t, 16));
    const int32_t licence = i32_at(t, 20);
    // The range must match licence_letters, which returns an empty text outside 0 to 5; the
    // license part is then left out.
    std::wstring text = licence >= 0 && licence <= 5
                            ? tr_fill(L"Day %s, Cr. %s, %s cars, license %s", {day, credits, cars, licence_letters(licence)})
                            : tr_fill(L"Day %s, Cr. %s, %s cars", {day, credits, cars});
    const float completion = f32_at(t, 28);
    // Tenths of a percent, cut and not rounded: 45.67 becomes 456 and shows as 45.6. NaN or a huge
    // value fails the test and counts as 0, because converting it to an integer would be
    // undefined.
    const int64_t n = std::fabs(completion) < 1.0e15f ? int64_t(completion * 10.0f) : 0;
    // Written as n / 10 "." n mod 10 with integer division, as the game's own summary is.
    text += L", " + std::to_wstring(n / 10) + L"." + std::to_wstring(n % 10 < 0 ? -(n % 10) : n % 10) + L" %";
    return text;
}

std::wstring describe_save(const SaveEntry& entry) {
    std::vector<std::wstring> lines;
    lines.push_back(save_title(entry));
    const std::wstring kind = kind_name(entry.kind, false);
    const std::wstring size = format_number(entry.size_kb);
    const std::wstring saved = format_saved_time(entry.saved);
    if (!entry.region.empty()) {
        lines.push_back(tr_fill(L"%s (%s), %s KB, saved %s", {kind, tr_wide(entry.region), size, saved}));
    } else {
        lines.push_back(tr_fill(L"%s, %s KB, saved %s", {kind, size, saved}));
    }
    const std::vector<uint8_t>& t = entry.thumbnail;
    // Only a thumbnail that read_thumbnail accepted has this size; other saves get just the title,
    // the kind line and the folder.
    if (t.size() == thumbnail_bytes) {
        std::vector<std::wstring> parts;
        switch (entry.kind) {
            case SaveKind::game_data: {
                const std::wstring summary = game_data_summary(entry);
                if (!summary.empty()) lines.push_back(summary);
                break;
            }
            case SaveKind::car_setting:
                if (f32_at(t, 24) > 0) lines.push_back(tr_fill(L"Power %s PS", {format_number(whole(f32_at(t, 24)))}));
                break;
            case SaveKind::replay: {
                // The offsets depend on the kind: 32 holds the laps and 36 the power here, while
                // the lap and license replays below keep power at 32 and weight at 36. Values of
                // zero or less are left out.
                const int32_t time = i32_at(t, 8), laps = i32_at(t, 32);
                const float power = f32_at(t, 36);
                if (time > 0) parts.push_back(tr_fill(L"Time %s", {format_race_time(uint32_t(time))}));
                if (laps == 1) parts.push_back(tr_wide(L"1 lap"));
                else if (laps > 1) parts.push_back(tr_fill(L"%s laps", {format_number(laps)}));
                if (power > 0) parts.push_back(tr_fill(L"%s PS", {format_number(whole(power))}));
                break;
            }
            case SaveKind::best_lap_replay:
            case SaveKind::license_replay: {
                const int32_t event = i32_at(t, 84);
                // For event 17 the four bytes at offset 8 are a float speed instead of an integer
                // time. The factor 3.6 turns metres per second into km/h: 50 shows as 180.0.
                if (event == 17) {
                    const float speed = f32_at(t, 8);
                    if (speed > 0) {
                        wchar_t text[64];
                        swprintf(text, 64, L"%.1f", double(speed) * 3.6);
                        parts.push_back(tr_fill(L"Top speed %s km/h", {text}));
                    }
                } else if (i32_at(t, 8) > 0) {
                    parts.push_back(tr_fill(L"Time %s", {format_race_time(uint32_t(i32_at(t, 8)))}));
                }
                if (f32_at(t, 32) > 0) parts.push_back(tr_fill(L"%s PS", {format_number(whole(f32_at(t, 32)))}));
                if (f32_at(t, 36) > 0) parts.push_back(tr_fill(L"%s kg", {format_number(whole(f32_at(t, 36)))}));
                break;
            }
            default: break;
        }
        if (!parts.empty()) lines.push_back(join(parts, L", "));
        const std::wstring mode = ascii_field(t, 57, 24), comment = ascii_field(t, 40, 16);
        if (!mode.empty()) lines.push_back(tr_fill(L"Mode: %s", {mode}));
        if (!comment.empty()) lines.push_back(tr_fill(L"Comment: %s", {comment}));
    }
    lines.push_back(tr_fill(L"Folder: %s", {entry.name}));
    return join(lines, L"\r\n");
}

// Stops at the first failure and leaves what was already copied in place; cleaning up is left to
// the caller.
bool copy_tree(Files& files, const std::wstring& source, const std::wstring& target, std::wstring& error_text) {
    uint32_t error = 0;
    // A target folder that already exists is accepted, so the source is merged into it.
    if (!files.make_folder(target, error) && files.kind(target) != 2) {
        error_text = error_text_for(target, error);
        return false;
    }
    std::vector<DirEntry> entries;
    if (!files.list(source, entries, error)) {
        error_text = error_text_for(source, error);
        return false;
    }
    for (const DirEntry& e : entries) {
        const std::wstring from = source + path_separator + e.name, to = target + path_separator + e.name;
        if (e.folder) {
            if (!copy_tree(files, from, to, error_text)) return false;
        } else if (!files.copy_file(from, to, error)) {
            error_text = error_text_for(from, error);
            return false;
        }
    }
    // Done after the contents, because creating entries in a folder changes its write time. The
    // result is ignored: a copy whose folder times could not be set still succeeds.
    files.copy_folder_times(source, target);
    return true;
}

// Works from the inside out, as remove_folder needs an empty folder. A failed entry does not stop
// the others; error_text ends up with the last failure.
bool delete_tree(Files& files, const std::wstring& folder, bool remove_self, std::wstring& error_text) {
    bool ok = true;
    std::vector<DirEntry> entries;
    uint32_t error = 0;
    if (files.list(folder, entries, error)) {
        for (const DirEntry& e : entries) {
            const std::wstring path = folder + path_separator + e.name;
            // Windows refuses to delete a read-only file, so the attribute goes first. A failure
            // here shows up in the removal itself.
            if (e.read_only) files.clear_read_only(path, error);
            bool removed;
            // A linked folder is removed as the link below, so what it points to stays untouched.
            if (e.folder && !e.link) {
                removed = delete_tree(files, path, true, error_text);
                if (!removed) ok = false;
                // The recursive call has already set error_text to the exact path that failed, so
                // the general report below is skipped.
                continue;
            }
            removed = e.folder ? files.remove_folder(path, error) : files.remove_file(path, error);
            if (!removed) {
                error_text = error_text_for(path, error);
                ok = false;
            }
        }
    }
    // With something left inside, removing the folder would fail too and replace the useful error
    // text with its own.
    if (!ok) return false;
    if (remove_self && !files.remove_folder(folder, error)) {
        error_text = error_text_for(folder, error);
        return false;
    }
    return true;
}

}  // namespace save_card
