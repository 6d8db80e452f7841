// Reading save folders: card space, titles, kinds, the texts shown for a save, and whole-tree
// copies and deletions.
#include "launcher/saves/save_card.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

std::wstring wide(const std::string& s) { return utf8_to_wide(s); }

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Fields sit at fixed offsets: the second line's start as a little-endian 16-bit number at 6, the
// title at 192 (68 bytes at most), the icon name at 260 (64 at most). The buffer is built full
// size and cut to `length` last, so a short file loses its tail: 300 keeps the title but cuts into
// the icon name's field, while 259 already loses the title field's last byte.
std::vector<uint8_t> icon_sys(const std::string& title_sjis, int line_at, const std::string& icon_name, size_t length = 964) {
    std::vector<uint8_t> b(964, 0);
    std::memcpy(b.data(), "PS2D", 4);
    b[6] = uint8_t(line_at);
    b[7] = uint8_t(line_at >> 8);
    std::memcpy(b.data() + 192, title_sjis.data(), std::min<size_t>(title_sjis.size(), 68));
    std::memcpy(b.data() + 260, icon_name.data(), std::min<size_t>(icon_name.size(), 64));
    b.resize(length);
    return b;
}

// A 96-byte thumbnail, all zeros until a setter writes to it. The setters return the object so
// that calls chain, and a later call overwrites an earlier one where they overlap. They check no
// bounds: offset plus length must stay within 96.
struct Thumb {
    std::vector<uint8_t> b = std::vector<uint8_t>(96, 0);
    Thumb& u32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        return *this;
    }
    // Low half first: 45000 at offset 8 puts its bytes at 8..11 and leaves 12..15 zero.
    Thumb& u64(size_t at, uint64_t v) {
        u32(at, uint32_t(v));
        return u32(at + 4, uint32_t(v >> 32));
    }
    Thumb& f32(size_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(at, bits);
    }
    // Copies the characters without a terminator; the zeros already in the buffer end the text.
    // "GT MODE" at 57 takes bytes 57..63.
    Thumb& text(size_t at, const std::string& s) {
        std::memcpy(b.data() + at, s.data(), s.size());
        return *this;
    }
};

// The saved time and the second title line keep their defaults, so a description of this entry has
// a one-line title. The region is worked out from the name, as for a real folder: "BASLUS-1" gives
// USA, "plain" gives none.
save_card::SaveEntry entry_with(save_card::SaveKind kind, const Thumb& t, const std::wstring& name = L"BASLUS-1") {
    save_card::SaveEntry e;
    e.name = name;
    e.title_line1 = L"Title";
    e.kind = kind;
    e.region = save_card::region_of_name(name);
    e.size_kb = 1234;
    e.thumbnail = t.b;
    return e;
}

// The detail lines of a description: the lines between the size line and "Folder:".
std::vector<std::wstring> lines_of(const std::wstring& text) {
    // Returns every line, the first and last included, so the caller drops those it does not want.
    // A text without a line break gives one line.
    std::vector<std::wstring> out;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(L"\r\n", from);
        out.push_back(text.substr(from, at == std::wstring::npos ? std::wstring::npos : at - from));
        if (at == std::wstring::npos) break;
        from = at + 2;
    }
    return out;
}

// The system's calls, except that files named "x" cannot be deleted.
class LockedFiles final : public save_card::Files {
public:
    // The calls go on to the real file system, so a test sees true results on disk apart from the
    // one refusal in remove_file.
    save_card::Files& real = save_card::system_files();
    bool list(const std::wstring& f, std::vector<save_card::DirEntry>& out, uint32_t& e) override { return real.list(f, out, e); }
    int kind(const std::wstring& p) override { return real.kind(p); }
    bool read_head(const std::wstring& p, size_t l, std::vector<uint8_t>& o) override { return real.read_head(p, l, o); }
    uint64_t file_size(const std::wstring& p) override { return real.file_size(p); }
    bool make_folder(const std::wstring& p, uint32_t& e) override { return real.make_folder(p, e); }
    bool copy_file(const std::wstring& f, const std::wstring& t, uint32_t& e) override { return real.copy_file(f, t, e); }
    bool clear_read_only(const std::wstring& p, uint32_t& e) override { return real.clear_read_only(p, e); }
    bool remove_file(const std::wstring& p, uint32_t& e) override {
        // The separator is part of the match, so a file named "box" can still be deleted. The
        // length test comes first because size() - 2 would wrap around on a shorter path and make
        // compare throw.
        if (p.size() >= 2 && p.compare(p.size() - 2, 2, std::wstring(1, path_separator) + L"x") == 0) {
            e = 13;
            return false;
        }
        return real.remove_file(p, e);
    }
    bool remove_folder(const std::wstring& p, uint32_t& e) override { return real.remove_folder(p, e); }
    bool move(const std::wstring& f, const std::wstring& t, uint32_t& e) override { return real.move(f, t, e); }
    bool copy_folder_times(const std::wstring& f, const std::wstring& t) override { return real.copy_folder_times(f, t); }
};

}  // namespace

TEST(SaveCard, CardSpaceCountsEntriesTwoToAClusterAndFilesInWholeKilobytes) {
    const fs::path root = make_temp_folder("card_space");
    save_card::Files& files = save_card::system_files();
    fs::create_directories(root / "card" / "a");
    fs::create_directories(root / "card" / "b");
    fs::create_directories(root / "card" / "c");
    // Three empty saves: (2 + 3 + 1) / 2 = 3 for the card's own entries, 1 for each save.
    EXPECT_EQ(save_card::used_kb(files, wide((root / "card").string() + "/")), 6);
    // File sizes on both sides of a whole kilobyte show the rounding up: 1024 bytes count 1 KB,
    // 1025 count 2, which with the save's own 2 makes 4.
    const struct {
        uint64_t bytes;
        int kb;
    } sizes[] = {{0, 0}, {1, 1}, {1024, 1}, {1025, 2}};
    for (const auto& s : sizes) {
        // Each size gets a folder of its own, so no count includes a file from an earlier turn.
        const fs::path save = root / ("s" + std::to_string(s.bytes));
        write_file(save / "f", std::vector<uint8_t>(s.bytes, 0xAB));
        // The save's own entries: "." ".." and f: (3 + 1) / 2 = 2.
        EXPECT_EQ(save_card::used_kb(files, wide(save.string())), 2 + s.kb) << s.bytes;
    }
    // A missing folder counts like an empty one: (2 + 0 + 1) / 2 = 1 in whole numbers.
    EXPECT_EQ(save_card::used_kb(files, wide((root / "missing").string())), 1);
}

TEST(SaveCard, ScanReadsTitlesIconsKindsAndRegions) {
    const fs::path card = fs::path(make_temp_folder("scan")) / "card";
    // Full-width "ＧＴ", an ideographic space, a full-width minus sign and "4", then line two.
    const std::string title = "\x82\x66\x82\x73\x81\x40\x81\x7c\x82\x53" "Data";
    // The title's five two-byte characters fill bytes 0..9, so 10 is where "Data" starts. The
    // literal is split before "Data" because D and a are hex digits and would otherwise be taken
    // into the \x53 escape.
    write_file(card / "BASLUS-1" / "icon.sys", icon_sys(title, 10, "icon.ico"));
    write_file(card / "BASLUS-1" / "icon.ico", {1, 2, 3});
    // The first number of a thumbnail chooses the kind: 0 is game data here. For 3, the number at
    // offset 84 decides further: 12 below becomes a licence replay and 17 a best lap replay.
    write_file(card / "BASLUS-1" / "thumbnail", Thumb().u32(0, 0).b);
    write_file(card / "BESLES-2" / "icon.sys", icon_sys("Replay", 0, "..\\x.ico"));
    write_file(card / "BESLES-2" / "thumbnail", Thumb().u32(0, 3).u32(84, 12).b);
    write_file(card / "BISLPM-3" / "icon.sys", icon_sys("Title", 80, "icon.ico", 300));
    write_file(card / "BISLPM-3" / "thumbnail", Thumb().u32(0, 3).u32(84, 17).b);
    write_file(card / "XX-4" / "icon.sys", icon_sys("Damaged", 4, "a", 259));
    // One byte too many: 97 instead of 96. The leading 1 would otherwise make this a car setting,
    // so the kind `other` checked below shows that the length is tested before the contents are
    // believed.
    std::vector<uint8_t> long_thumb = Thumb().u32(0, 1).b;
    long_thumb.push_back(0);
    write_file(card / "XX-4" / "thumbnail", long_thumb);
    // A file lying directly in the card is no save, so four saves are expected, but it still takes
    // space in used_kb.
    write_file(card / "loose.bin", {1});

    // The two slashes at the end must not reach the paths built from the card's: icon_path below
    // is expected with single separators.
    const save_card::CardContents c = save_card::scan_card(save_card::system_files(), wide(card.string() + "//"));
    ASSERT_TRUE(c.exists);
    ASSERT_EQ(c.saves.size(), 4u);
    const save_card::SaveEntry& game = c.saves[0];
    // The saves come back sorted by kind, not in the order they were written: game data, best lap
    // replay, licence replay, other.
    EXPECT_EQ(game.name, L"BASLUS-1");
    EXPECT_EQ(game.kind, save_card::SaveKind::game_data);
    EXPECT_EQ(game.title_line1, L"GT -4");
    EXPECT_EQ(game.title_line2, L"Data");
    EXPECT_EQ(game.region, L"USA");
    EXPECT_EQ(game.icon_path, wide((card / "BASLUS-1").string()) + path_separator + L"icon.ico");
    EXPECT_EQ(save_card::save_title(game), L"GT -4 Data");

    EXPECT_EQ(c.saves[1].name, L"BISLPM-3");  // best lap replay (event 17) before licence replays
    EXPECT_EQ(c.saves[1].kind, save_card::SaveKind::best_lap_replay);
    EXPECT_EQ(c.saves[1].title_line1, L"Title");  // line offset 80 taken as 68
    EXPECT_EQ(c.saves[1].title_line2, L"");
    EXPECT_EQ(c.saves[1].icon_path, L"");  // 300 bytes: titles but no icon
    EXPECT_EQ(c.saves[1].region, L"Japan");

    EXPECT_EQ(c.saves[2].kind, save_card::SaveKind::license_replay);
    EXPECT_EQ(c.saves[2].title_line1, L"");  // offset 0: the whole title is line two
    EXPECT_EQ(c.saves[2].title_line2, L"Replay");
    EXPECT_EQ(c.saves[2].icon_path, L"");  // a name with a backslash
    EXPECT_EQ(c.saves[2].region, L"Europe");

    EXPECT_EQ(c.saves[3].kind, save_card::SaveKind::other);  // a 97-byte thumbnail
    EXPECT_TRUE(c.saves[3].thumbnail.empty());
    EXPECT_EQ(c.saves[3].title_line1, L"XX-4");  // icon.sys under 260 bytes
    EXPECT_EQ(c.saves[3].region, L"");
    // The card's own seven entries take 4, the loose file 1; each save its entries and files.
    EXPECT_EQ(c.used_kb, 4 + 1 + (3 + 3) + (2 + 2) * 3);

    // A path that names a file is no card, just like a path that names nothing.
    EXPECT_FALSE(save_card::scan_card(save_card::system_files(), wide((card / "loose.bin").string())).exists);
    EXPECT_FALSE(save_card::scan_card(save_card::system_files(), wide((card / "none").string())).exists);
}

TEST(SaveCard, SavesOfOneKindAreListedNewestFirst) {
    const fs::path card = fs::path(make_temp_folder("order")) / "card";
    const char* names[] = {"old", "new", "setting"};
    // "setting" gets thumbnail kind 1, a car setting, and the other two get kind 2, a replay.
    for (const char* n : names) write_file(card / n / "thumbnail", Thumb().u32(0, std::strcmp(n, "setting") == 0 ? 1 : 2).b);
    const auto now = fs::file_time_type::clock::now();
    // A save's time is the newest of its folder and its files: the folders are all about now.
    fs::last_write_time(card / "old" / "thumbnail", now - std::chrono::hours(48));
    // The folder of "old" was written just now, which lifts that save's time to about now despite
    // its file being 48 hours old. The file of "new" therefore has to lie ahead of now to win
    // clearly.
    fs::last_write_time(card / "new" / "thumbnail", now + std::chrono::hours(2));
    fs::last_write_time(card / "setting" / "thumbnail", now + std::chrono::hours(3));
    const auto c = save_card::scan_card(save_card::system_files(), wide(card.string()));
    ASSERT_EQ(c.saves.size(), 3u);
    EXPECT_EQ(c.saves[0].name, L"new");
    EXPECT_EQ(c.saves[1].name, L"old");
    EXPECT_EQ(c.saves[2].name, L"setting");  // car settings after every replay, however new
}

TEST(SaveCard, NumbersAndTimesAreWrittenAsPeopleReadThem) {
    // The values lie on both sides of the first comma, and the minus sign must not count as a
    // digit in the grouping. INT64_MIN has no positive counterpart in 64 bits, so simply negating
    // it would overflow.
    const struct {
        int64_t n;
        const wchar_t* text;
    } numbers[] = {{0, L"0"}, {999, L"999"}, {1000, L"1,000"}, {1234567, L"1,234,567"}, {-5, L"-5"}, {-1234, L"-1,234"},
                   {INT64_MIN, L"-9,223,372,036,854,775,808"}};
    for (const auto& c : numbers) EXPECT_EQ(save_card::format_number(c.n), c.text) << c.n;
    // 3723004 ms is 1 hour, 2 minutes and 3.004 seconds. Minutes get a leading zero only behind an
    // hour: 83456 gives 1'23.456, not 01'23.456.
    const struct {
        uint32_t ms;
        const wchar_t* text;
    } times[] = {{83456, L"1'23.456"}, {3723004, L"1:02'03.004"}, {3599999, L"59'59.999"}, {3600000, L"1:00'00.000"}, {5, L"0'00.005"}};
    for (const auto& c : times) EXPECT_EQ(save_card::format_race_time(c.ms), c.text) << c.ms;
    // Zero stands for no known time and gives no text, not a date.
    EXPECT_EQ(save_card::format_saved_time(0), L"");
}

TEST(SaveCard, DescriptionsGiveTheDetailsOfEachKind) {
    using K = save_card::SaveKind;
    const struct {
        const char* what;
        K kind;
        // The same offset means different things by kind: 32 holds a replay's laps as a whole
        // number but a best lap's power as a float, and 36 holds a replay's power but a best lap's
        // weight.
        Thumb thumb;
        // Decimals are cut, not rounded: 4.56 shows as 4.5 % and 345.9 as 345 PS. Speed is stored
        // in metres per second: 69.5 * 3.6 = 250.2 km/h. Values of zero drop out of a replay's
        // line, so a car setting without power has no detail line at all.
        std::vector<std::wstring> details;
    } cases[] = {
        {"game data", K::game_data,
         Thumb().u64(8, 45000).u32(16, 3).u32(20, 1).u32(24, 12).f32(28, 4.56f).text(57, "GT MODE").text(40, "hello  "),
         {L"Day 12, Cr. 45,000, 3 cars, license A, 4.5 %", L"Mode: GT MODE", L"Comment: hello"}},
        {"no licence", K::game_data, Thumb().u32(20, uint32_t(-1)).u32(24, 1).f32(28, 100.0f),
         {L"Day 1, Cr. 0, 0 cars, 100.0 %"}},
        {"licence index 6", K::game_data, Thumb().u32(20, 6), {L"Day 0, Cr. 0, 0 cars, 0.0 %"}},
        {"car setting", K::car_setting, Thumb().f32(24, 345.9f), {L"Power 345 PS"}},
        {"car setting without power", K::car_setting, Thumb(), {}},
        {"replay of one lap", K::replay, Thumb().u32(32, 1), {L"1 lap"}},
        {"replay", K::replay, Thumb().u32(8, 83456).u32(32, 3).f32(36, 1234.5f), {L"Time 1'23.456, 3 laps, 1,234 PS"}},
        {"top speed", K::best_lap_replay, Thumb().f32(8, 69.5f).u32(84, 17).f32(32, 500.0f).f32(36, 1200.0f),
         {L"Top speed 250.2 km/h, 500 PS, 1,200 kg"}},
        {"licence replay", K::license_replay, Thumb().u32(8, 60000).u32(84, 12), {L"Time 1'00.000"}},
        {"best lap: power and weight from their own fields", K::best_lap_replay,
         Thumb().u32(8, 60000).f32(32, 1.0f).f32(36, 1234.56f), {L"Time 1'00.000, 1 PS, 1,234 kg"}},
        {"comment with control bytes", K::other, Thumb().text(40, "a\x01" "b\x7f" "c"), {L"Comment: abc"}},
    };
    for (const auto& c : cases) {
        const auto lines = lines_of(save_card::describe_save(entry_with(c.kind, c.thumb)));
        // The range taken below, from the third line to the one before the last, needs at least
        // three lines; with fewer, its ends would cross.
        ASSERT_GE(lines.size(), 3u) << c.what;
        EXPECT_EQ(lines.front(), L"Title") << c.what;
        EXPECT_EQ(lines.back(), L"Folder: BASLUS-1") << c.what;
        // The text is cut at ", saved" because the time is not under test here. If that part is
        // missing, find gives npos and the whole line is compared.
        EXPECT_EQ(lines[1].substr(0, lines[1].find(L", saved")), save_card::kind_name(c.kind, false) + L" (USA), 1,234 KB") << c.what;
        EXPECT_EQ(std::vector<std::wstring>(lines.begin() + 2, lines.end() - 1), c.details) << c.what;
    }
    // Without a thumbnail: no detail line, and no region without one in the name.
    save_card::SaveEntry plain = entry_with(K::other, Thumb(), L"plain");
    // An empty thumbnail is what scan_card leaves when the file has the wrong length, so this is a
    // state that real entries reach.
    plain.thumbnail.clear();
    const auto lines = lines_of(save_card::describe_save(plain));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], L"Other save, 1,234 KB, saved ");
    EXPECT_EQ(save_card::game_data_summary(plain), L"");
}

TEST(SaveCard, KindNamesAndListingRanks) {
    using K = save_card::SaveKind;
    EXPECT_EQ(save_card::kind_name(K::game_data, true), L"Game data");
    EXPECT_EQ(save_card::kind_name(K::car_setting, true), L"Car settings");
    EXPECT_EQ(save_card::kind_name(K::license_replay, false), L"License replay");
    // The position in this array is the expected rank. Scanning lists saves by it before looking
    // at their times.
    const K order[] = {K::game_data, K::replay, K::best_lap_replay, K::license_replay, K::car_setting, K::other};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(save_card::kind_order(order[i]), i);
}

TEST(SaveCard, IconsAreDrawnOncePerContentAndSize) {
    const fs::path card = fs::path(make_temp_folder("icons")) / "card";
    // A model too damaged to draw: the entry shows no icon, and a log line says why.
    write_file(card / "S" / "icon.ico", std::vector<uint8_t>(40, 0));
    // The entry is filled in by hand, because only its name and icon path matter here.
    save_card::SaveEntry e;
    e.name = L"S";
    e.icon_path = wide((card / "S" / "icon.ico").string());
    // The capture has to exist before the call that writes the log line.
    LogCapture log;
    EXPECT_EQ(save_card::icon_bitmap(save_card::system_files(), e, wide(card.string()), 32), nullptr);
    EXPECT_NE(log.text().find("damaged"), std::string::npos);
    e.icon_path = wide((card / "S" / "none.ico").string());
    EXPECT_EQ(save_card::icon_bitmap(save_card::system_files(), e, wide(card.string()), 32), nullptr);
    // The key: FNV-1a over both files, seeded with the size.
    const std::vector<uint8_t> a{'a'};
    // With size 0 the seed changes nothing, so the result can be held against the known value of
    // the plain hash.
    EXPECT_EQ(save_card::icon_key(a, {}, 0), 0xaf63dc4c8601ec8cull);  // the published FNV-1a of "a"
    EXPECT_NE(save_card::icon_key(a, {}, 32), save_card::icon_key(a, {}, 48));
    // The two files are hashed as one run of bytes, with no mark between them: "a" then "b" gives
    // the same key as "ab" then nothing.
    EXPECT_EQ(save_card::icon_key(a, {'b'}, 32), save_card::icon_key({'a', 'b'}, {}, 32));
}

TEST(SaveCard, TreesAreCopiedWholeAndDeletedAroundWhatCannotGo) {
    const fs::path root = make_temp_folder("trees");
    write_file(root / "src" / "a" / "b" / "f1", {1, 2, 3});
    write_file(root / "src" / "f2", std::vector<uint8_t>(3000, 9));
    // The target already has an f2 of one byte, so the size of 3000 checked below proves that
    // copying overwrites.
    write_file(root / "dst" / "f2", {7});
    std::wstring error;
    save_card::Files& files = save_card::system_files();
    ASSERT_TRUE(save_card::copy_tree(files, wide((root / "src").string()), wide((root / "dst").string()), error));
    EXPECT_EQ(fs::file_size(root / "dst" / "f2"), 3000u);
    EXPECT_EQ(fs::file_size(root / "dst" / "a" / "b" / "f1"), 3u);
    EXPECT_FALSE(save_card::copy_tree(files, wide((root / "none").string()), wide((root / "dst2").string()), error));
    // The message starts with the path that failed. Its rest is the system's own text, so only the
    // start is compared.
    EXPECT_EQ(error.substr(0, wide((root / "none").string()).size()), wide((root / "none").string()));

    // A file that cannot be deleted (locked): the rest goes, the file, its folders and its
    // error stay.
    fs::create_directories(root / "dst" / "stuck");
    // "stuck" and "zz" join f2 and a in the folder, so there is more to delete besides the file
    // that refuses.
    write_file(root / "dst" / "stuck" / "x", {1});
    write_file(root / "dst" / "zz", {1});
    LockedFiles locked;
    // The failed copy above left its text in here.
    error.clear();
    EXPECT_FALSE(save_card::delete_tree(locked, wide((root / "dst").string()), true, error));
    // The folders around the file cannot go either, but the message must still name the file, the
    // cause, and not a folder that was merely left non-empty.
    EXPECT_EQ(error, wide((root / "dst" / "stuck" / "x").string()) + L": " + windows_error_text(13));
    EXPECT_TRUE(fs::exists(root / "dst" / "stuck" / "x"));
    EXPECT_FALSE(fs::exists(root / "dst" / "f2"));
    EXPECT_FALSE(fs::exists(root / "dst" / "zz"));
    EXPECT_FALSE(fs::exists(root / "dst" / "a"));
    // With the real calls the remainder goes as well. The false keeps the top folder itself and
    // only empties it.
    EXPECT_TRUE(save_card::delete_tree(files, wide((root / "dst").string()), false, error));
    EXPECT_TRUE(fs::exists(root / "dst"));
    EXPECT_TRUE(fs::is_empty(root / "dst"));
}
