// The Saves window's operations on real folders, and each of them failed at every step of the
// way: afterwards the saves root holds what it held before or what the operation makes, never
// a half-copied or half-deleted save.
#include "launcher/saves/save_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "support/log_capture.h"

namespace {

namespace fs = std::filesystem;

// The system's calls, with the n-th call that changes the disk failing (0: none).
class FailingFiles final : public save_card::Files {
public:
    // Calls are counted from 1, so 0 matches none of them.
    int fail_at = 0;
    // Counts the attempted changes, the failed one included. After a run without failure it is the
    // number of steps that fail_every_step has to go through.
    int changes = 0;
    save_card::Files& real = save_card::system_files();

    // Calls that only read go straight through and are not counted, so scanning a card inside an
    // operation does not shift the step numbers.
    bool list(const std::wstring& f, std::vector<save_card::DirEntry>& out, uint32_t& e) override { return real.list(f, out, e); }
    int kind(const std::wstring& p) override { return real.kind(p); }
    bool read_head(const std::wstring& p, size_t l, std::vector<uint8_t>& o) override { return real.read_head(p, l, o); }
    uint64_t file_size(const std::wstring& p) override { return real.file_size(p); }
    // step() comes first and && stops there on failure, so a failed call leaves the disk
    // untouched. The other changing calls work the same way.
    bool make_folder(const std::wstring& p, uint32_t& e) override { return step(e) && real.make_folder(p, e); }
    bool copy_file(const std::wstring& f, const std::wstring& t, uint32_t& e) override { return step(e) && real.copy_file(f, t, e); }
    bool clear_read_only(const std::wstring& p, uint32_t& e) override { return step(e) && real.clear_read_only(p, e); }
    bool remove_file(const std::wstring& p, uint32_t& e) override { return step(e) && real.remove_file(p, e); }
    bool remove_folder(const std::wstring& p, uint32_t& e) override { return step(e) && real.remove_folder(p, e); }
    bool move(const std::wstring& f, const std::wstring& t, uint32_t& e) override { return step(e) && real.move(f, t, e); }
    bool copy_folder_times(const std::wstring& f, const std::wstring& t) override {
        // This call reports no error code, so the one from step() goes into a local that nobody
        // reads.
        uint32_t e = 0;
        return step(e) && real.copy_folder_times(f, t);
    }

private:
    bool step(uint32_t& error) {
        // The test is for equality, so exactly one call fails and those after it work again. An
        // operation can therefore undo its work after the failure, and that undoing is part of
        // what is tested.
        if (++changes == fail_at) {
            error = 13;  // permission denied
            return false;
        }
        return true;
    }
};

class MemorySlots final : public saves::Slots {
public:
    // Indexed without a check: only slots 0 and 1 may be asked for.
    std::wstring value[2];
    std::wstring read(int slot) override { return value[slot]; }
    bool write(int slot, const std::wstring& name) override {
        value[slot] = name;
        return true;
    }
};

// Stands in for the user. confirm() gives the fixed answer `yes`, while replace() uses up the
// scripted replies in order. Both add to the same list of questions, so a count of it covers the
// two together.
class ScriptedAsker final : public saves::Asker {
public:
    bool yes = true;
    std::vector<saves::Answer> replies;
    std::vector<std::wstring> questions, warnings;
    bool confirm(const std::wstring& text) override {
        questions.push_back(text);
        return yes;
    }
    saves::Answer replace(const std::wstring& text) override {
        questions.push_back(text);
        // Once the script has run out, every replacement is agreed to. Tests that script nothing
        // thus copy over existing saves.
        if (replies.empty()) return saves::Answer::yes;
        const saves::Answer a = replies.front();
        replies.erase(replies.begin());
        return a;
    }
    void warn(const std::wstring& text) override { warnings.push_back(text); }
};

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the next step reads them.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every path under the root with its contents ("/" for a folder).
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Folders get entries of their own, so a lost or left-over empty folder makes two snapshots
    // differ. Times and attributes are not recorded, so a failed copy_folder_times alone does not
    // show.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        // Forward slashes on every platform, and relative to the root, so that snapshots can be
        // compared as plain maps.
        const std::string rel = fs::relative(e.path(), root).generic_string();
        if (e.is_directory()) {
            out[rel] = "/";
        } else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return out;
}

struct Fixture {
    fs::path root;
    FailingFiles files;
    MemorySlots slots;
    ScriptedAsker asker;
    saves::Context context{files, slots, asker, L""};

    explicit Fixture(const char* tag) : root(make_temp_folder(tag)) { context.root = utf8_to_wide(root.string()); }
    void reset() {
        // The file system is used directly here, not through `files`, so building the cards counts
        // no steps and cannot be made to fail.
        fs::remove_all(root);
        fs::create_directories(root);
        // Card A: two saves; card B: one save that A also has (older contents) and room.
        write_file(root / "A" / "BASLUS-1" / "icon.sys", "PS2D-game");
        write_file(root / "A" / "BASLUS-1" / "data" / "part", std::string(3000, 'g'));
        write_file(root / "A" / "BASLUS-2" / "thumbnail", std::string(96, '\0'));
        write_file(root / "A" / "BASLUS-2" / "file", std::string(5000, 'r'));
        write_file(root / "B" / "BASLUS-1" / "old", "old copy");
        fs::create_directories(root / "C");
        slots.value[0] = L"A";
        slots.value[1] = L"B";
        // Counting starts afresh with each reset, and a planned failure is dropped. A test
        // therefore sets fail_at after the reset, never before.
        files.changes = 0;
        files.fail_at = 0;
        // Assigned in place, so the context's reference stays good while old questions, warnings
        // and replies vanish.
        asker = ScriptedAsker();
    }
    std::vector<saves::FolderRecord> folders() { return saves::read_folders(context); }
    std::vector<save_card::SaveEntry> saves_of(const std::string& card) {
        // Scans with the system's own calls, apart from the counting ones.
        return save_card::scan_card(save_card::system_files(), utf8_to_wide((root / card).string())).saves;
    }
    std::vector<save_card::SaveEntry> named(const std::string& card, std::initializer_list<const wchar_t*> names) {
        std::vector<save_card::SaveEntry> out;
        // The result follows the card's listing order, not the order of `names`. BASLUS-2 has a
        // 96-byte thumbnail of zeros and is game data, so it comes before BASLUS-1, which has no
        // thumbnail, however the two are asked for. Names the card lacks are left out silently.
        for (const auto& s : saves_of(card)) {
            for (const wchar_t* n : names) {
                if (s.name == n) out.push_back(s);
            }
        }
        return out;
    }
};

// Runs the operation with no failure to learn the result, then fails each of its steps in
// turn: before the leftovers are settled no save is half there, after it the root is as
// before or as after. An operation on several saves may end with some of them done: `parts`
// make those results.
void fail_every_step(Fixture& f, const char* what, const std::function<void()>& operation,
                     const std::vector<std::function<void()>>& parts = {}) {
    std::vector<std::map<std::string, std::string>> partial;
    for (const auto& part : parts) {
        // Each part starts from fresh cards, so its snapshot shows that part done alone.
        f.reset();
        part();
        partial.push_back(snapshot(f.root));
    }
    f.reset();
    const auto before = snapshot(f.root);
    operation();
    const auto after = snapshot(f.root);
    // Read before the next reset sets the count back to 0.
    const int steps = f.files.changes;
    // If the operation did nothing, `before` would equal `after` and every check below would pass
    // without testing anything.
    ASSERT_NE(before, after) << what << ": the operation changed nothing";
    ASSERT_GT(steps, 0) << what;
    for (int n = 1; n <= steps; ++n) {
        // Fresh cards for every step, so damage from one failure cannot hide in or spoil the next
        // run.
        f.reset();
        f.files.fail_at = n;
        operation();
        // Switched off again, so that remove_leftovers below runs without a planned failure.
        f.files.fail_at = 0;
        auto seen = snapshot(f.root);
        for (auto it = seen.begin(); it != seen.end();) {
            // Folders moved aside are not what the user or the game sees as saves.
            if (it->first.find(" ~kz8 ") != std::string::npos) it = seen.erase(it);
            else ++it;
        }
        // Takes its map by value, so `before`, `after` and the partial results keep their entries
        // for the stricter comparison after the leftovers are settled.
        auto visible = [](std::map<std::string, std::string> m) {
            for (auto it = m.begin(); it != m.end();) it = it->first.find(" ~kz8 ") != std::string::npos ? m.erase(it) : std::next(it);
            return m;
        };
        // First check, with the folders moved aside ignored: at this moment the cards must already
        // look whole, even if the program were to stop here.
        bool whole = seen == visible(before) || seen == visible(after);
        for (const auto& p : partial) whole = whole || seen == visible(p);
        EXPECT_TRUE(whole) << what << ": failing step " << n;
        saves::remove_leftovers(f.context);
        // Second check, with nothing filtered: a folder moved aside must by now have been put back
        // or removed, or it shows up here as an extra path.
        const auto settled = snapshot(f.root);
        whole = settled == before || settled == after;
        for (const auto& p : partial) whole = whole || settled == p;
        EXPECT_TRUE(whole) << what << ": failing step " << n << " after the leftovers";
    }
}

}  // namespace

TEST(SaveOps, EveryOperationFailedAtAnyStepLeavesTheFoldersWhole) {
    Fixture f("ops_fail");
    // The saves are looked up inside the lambda, so every run scans the cards that the latest
    // reset built.
    fail_every_step(f, "copy a new save", [&] { saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-2"}), L"C"); });
    fail_every_step(f, "copy over an existing save", [&] { saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1"}), L"B"); });
    // With two saves, a failure in one can leave the other copied. The two parts supply those
    // results: only BASLUS-1 on C, or only BASLUS-2.
    fail_every_step(
        f, "copy two saves", [&] { saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1", L"BASLUS-2"}), L"C"); },
        {[&] { saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1"}), L"C"); },
         [&] { saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-2"}), L"C"); }});
    fail_every_step(
        f, "delete two saves", [&] { saves::delete_saves(f.context, L"A", f.named("A", {L"BASLUS-1", L"BASLUS-2"})); },
        {[&] { saves::delete_saves(f.context, L"A", f.named("A", {L"BASLUS-1"})); },
         [&] { saves::delete_saves(f.context, L"A", f.named("A", {L"BASLUS-2"})); }});
    fail_every_step(f, "delete a save", [&] { saves::delete_saves(f.context, L"A", f.named("A", {L"BASLUS-1"})); });
    // Index 0 is card A. The snapshots cover the disk alone, so what happens to the slots is left
    // to the tests below.
    fail_every_step(f, "delete a card", [&] { saves::delete_card(f.context, f.folders(), 0); });
    fail_every_step(f, "clear a card", [&] { saves::clear_card(f.context, f.folders()[0]); });
    fail_every_step(f, "new card", [&] { saves::new_card(f.context, f.folders()); });
    fail_every_step(f, "rename a card", [&] {
        const std::wstring name = L"Renamed";
        bool accept;
        saves::rename_card(f.context, f.folders(), 0, &name, accept);
    });
}

TEST(SaveOps, FailedOperationsSayWhatWasLeft) {
    Fixture f("ops_report");
    f.reset();
    // The move aside is the first change of a deletion.
    f.files.fail_at = 1;
    saves::Outcome out = saves::delete_card(f.context, f.folders(), 0);
    // Finding the text at position 0 means that the status starts with it. What follows depends on
    // the system's error text and is not compared.
    EXPECT_EQ(out.status.find(L"Not all of A could be deleted: "), 0u) << wide_to_utf8(out.status);
    EXPECT_EQ(f.slots.value[0], L"A");  // a failed delete keeps the slot
    EXPECT_EQ(out.select, L"A");
    EXPECT_TRUE(fs::exists(f.root / "A" / "BASLUS-1" / "data" / "part"));

    f.reset();
    f.files.fail_at = 2;  // the copy's first file
    out = saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-2"}), L"C");
    EXPECT_EQ(out.status.find(L"Copied 0 saves to C. 1 not copied. Could not copy BASLUS-2: "), 0u) << wide_to_utf8(out.status);
    // The failure is not just in the status; the user is also warned about it once.
    ASSERT_EQ(f.asker.warnings.size(), 1u);
    // The folder begun for the copy is gone again, so no empty save is left on C.
    EXPECT_TRUE(fs::is_empty(f.root / "C"));

    f.reset();
    // Only the first change fails, so one of the two saves stays and the other is still deleted:
    // one bad save does not end the loop.
    f.files.fail_at = 1;
    out = saves::delete_saves(f.context, L"A", f.named("A", {L"BASLUS-1", L"BASLUS-2"}));
    EXPECT_EQ(out.status.find(L"Deleted 1 save. Not deleted: "), 0u) << wide_to_utf8(out.status);
    EXPECT_NE(out.status.find(L"BASLUS-"), std::wstring::npos);
}

TEST(SaveOps, CopyChecksSpaceAndAsksBeforeReplacing) {
    Fixture f("ops_copy");
    f.reset();
    // Answered No for the first save (already on B), the second copied.
    f.asker.replies = {saves::Answer::no};
    saves::Outcome out = saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1", L"BASLUS-2"}), L"B");
    EXPECT_EQ(out.status, L"Copied 1 save to B. 1 not copied.");
    EXPECT_TRUE(fs::exists(f.root / "B" / "BASLUS-2" / "file"));
    EXPECT_TRUE(fs::exists(f.root / "B" / "BASLUS-1" / "old"));
    // One question for two saves: BASLUS-2 is not on B, so it is copied without asking.
    ASSERT_EQ(f.asker.questions.size(), 1u);
    // The name appears twice because the icon.sys of this save is far too short to hold a title,
    // and the folder name takes the title's place.
    EXPECT_EQ(f.asker.questions[0], L"B has this save already:\nBASLUS-1\n(BASLUS-1)\n\nReplace it with this one?");

    // Cancel ends the loop: the game data (listed first) is copied, the cancelled save is not
    // counted as not copied.
    f.reset();
    f.asker.replies = {saves::Answer::cancel};
    // BASLUS-2 comes first in the list and is copied before the question about BASLUS-1 is
    // cancelled, hence one copied save.
    out = saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1", L"BASLUS-2"}), L"B");
    EXPECT_EQ(out.status, L"Copied 1 save to B.");

    // Replacing: the new contents arrive whole, the old file is gone.
    f.reset();
    out = saves::copy_saves(f.context, L"A", f.named("A", {L"BASLUS-1"}), L"B");
    EXPECT_EQ(out.status, L"Copied 1 save to B.");
    // Replacing does not merge the two folders: a file found only in the older save must not
    // survive.
    EXPECT_FALSE(fs::exists(f.root / "B" / "BASLUS-1" / "old"));
    EXPECT_EQ(fs::file_size(f.root / "B" / "BASLUS-1" / "data" / "part"), 3000u);

    // Space: a save needs its own size and 2 KB more.
    f.reset();
    auto save = f.named("A", {L"BASLUS-2"});
    ASSERT_EQ(save.size(), 1u);
    // Index 2 is card C, whose folder is empty but still takes some space of its own.
    const int32_t used_c = saves::read_folders(f.context)[2].used_kb;
    for (int extra : {1, 2}) {
        // The size is set by hand to leave exactly `extra` KB free after the copy, so no huge
        // files are needed. With 1 KB over, the copy is refused; with 2 it goes through.
        save[0].size_kb = save_card::card_capacity_kb - used_c - extra;
        // Makes sure that C lacks the save in each pass, so that no replacement comes into play
        // and only the space decides.
        fs::remove_all(f.root / "C" / "BASLUS-2");
        out = saves::copy_saves(f.context, L"A", save, L"C");
        if (extra == 1) {
            EXPECT_EQ(out.status, L"Copied 0 saves to C. 1 not copied. C has not enough space for BASLUS-2: it needs " +
                                      save_card::format_number(save[0].size_kb) + L" KB, " +
                                      save_card::format_number(save_card::card_capacity_kb - used_c) + L" KB free.");
        } else {
            EXPECT_EQ(out.status, L"Copied 1 save to C.");
        }
    }
}

TEST(SaveOps, NewRenameClearAndDeleteKeepTheSlots) {
    Fixture f("ops_cards");
    f.reset();
    fs::create_directories(f.root / "New 1");
    fs::create_directories(f.root / "new 2");
    write_file(f.root / "New 3", "a file");
    // All three names are taken, one in another case and one by a plain file, so the first free
    // number is 4.
    saves::Outcome out = saves::new_card(f.context, f.folders());
    EXPECT_EQ(out.select, L"New 4");
    EXPECT_TRUE(fs::is_directory(f.root / "New 4"));

    bool accept = false;
    auto folders = f.folders();  // A, B, C, New 1, new 2, New 4
    const std::wstring same = L"B", other_case = L"c", bad = L"bad?name", fine = L"Bee", case_only = L"b";
    // Keeping the old name is not accepted but brings no warning either: the single warning
    // counted below belongs to the next call.
    saves::rename_card(f.context, folders, 1, &same, accept);
    EXPECT_FALSE(accept);
    // Names are compared without regard to case, so "c" collides with card C, and the warning
    // names the folder as it is spelled on disk.
    saves::rename_card(f.context, folders, 1, &other_case, accept);
    EXPECT_FALSE(accept);
    ASSERT_EQ(f.asker.warnings.size(), 1u);
    EXPECT_EQ(f.asker.warnings[0], L"There is a save folder named C already.");
    saves::rename_card(f.context, folders, 1, &bad, accept);
    EXPECT_FALSE(accept);
    EXPECT_EQ(f.asker.warnings.size(), 2u);
    // A null name means that no new name was given, so nothing is renamed.
    saves::rename_card(f.context, folders, 1, nullptr, accept);
    EXPECT_FALSE(accept);
    out = saves::rename_card(f.context, folders, 1, &fine, accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(out.status, L"Renamed B to Bee.");
    // The slot that held B follows the card to its new name; otherwise it would point to a folder
    // that is gone.
    EXPECT_EQ(f.slots.value[1], L"Bee");
    EXPECT_TRUE(fs::exists(f.root / "Bee" / "BASLUS-1" / "old"));
    // The earlier list still says B, so it is read again before index 1 is used for the renamed
    // card.
    folders = f.folders();
    saves::rename_card(f.context, folders, 1, &case_only, accept);
    EXPECT_TRUE(accept);  // a change of case alone is allowed
    EXPECT_EQ(f.slots.value[1], L"b");

    // Clearing keeps the folder and its slot.
    folders = f.folders();
    out = saves::clear_card(f.context, folders[0]);
    EXPECT_EQ(out.status, L"Cleared A.");
    EXPECT_TRUE(fs::is_directory(f.root / "A"));
    EXPECT_TRUE(fs::is_empty(f.root / "A"));
    EXPECT_EQ(f.slots.value[0], L"A");
    // The question that came before clearing tells how many saves would be lost.
    EXPECT_NE(f.asker.questions.back().find(L"2 saves"), std::wstring::npos);

    // Deleting a card in both slots empties both; the question names slot 1.
    f.slots.value[1] = L"a";
    // Slot 2 now says "a" while the card is called A. Both slots must still be emptied, so slot
    // names match cards without regard to case.
    folders = f.folders();
    f.asker.questions.clear();
    out = saves::delete_card(f.context, folders, 0);
    EXPECT_EQ(out.status, L"Deleted A.");
    EXPECT_EQ(f.slots.value[0], L"");
    EXPECT_EQ(f.slots.value[1], L"");
    // The selection moves on to the card that followed the deleted one.
    EXPECT_EQ(out.select, folders[1].name);
    ASSERT_EQ(f.asker.questions.size(), 1u);
    // The card was cleared above, so the question says that it has no saves.
    EXPECT_EQ(f.asker.questions[0],
              L"Delete the save folder A and everything in it?\n\nIt has no saves.\nMemory card slot 1 will have no card.\n\n"
              L"This cannot be undone.");

    // No: nothing happens.
    f.asker.yes = false;
    folders = f.folders();
    saves::delete_card(f.context, folders, 0);
    EXPECT_TRUE(fs::exists(f.root / folders[0].name));
}

TEST(SaveOps, SlotsSummaryNamesEachSlotsCard) {
    Fixture f("ops_summary");
    f.reset();
    f.slots.value[1] = L"Gone";
    // A slot may name a card that has no folder. It is shown as not found and keeps its name,
    // while an empty slot reads "no card".
    EXPECT_EQ(saves::slots_summary(f.files, f.slots, f.context.root), L"Slot 1: A\nSlot 2: Gone (not found)");
    f.slots.value[0] = L"";
    EXPECT_EQ(saves::slots_summary(f.files, f.slots, f.context.root), L"Slot 1: no card\nSlot 2: Gone (not found)");
}

// Saves a player marked read-only (or copied from a read-only medium) go with their card.
TEST(SaveOps, DeletingACardTakesItsReadOnlySavesToo) {
    Fixture f("ops_read_only");
    f.reset();
    const fs::path locked = f.root / "A" / "BASLUS-1" / "icon.sys";
    // Only the write permissions are taken away. On Windows this sets the read-only attribute,
    // which makes the system refuse to delete the file until it is cleared.
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    auto folders = f.folders();
    const saves::Outcome out = saves::delete_card(f.context, folders, 0);
    EXPECT_EQ(out.status, L"Deleted A.");
    EXPECT_FALSE(fs::exists(f.root / "A"));
    EXPECT_TRUE(fs::exists(f.root / "B" / "BASLUS-1" / "old"));
}

// The slot names live in kz8pc_engine.ini's [Saves] as Slot1 and Slot2; an emptied slot loses
// its key; there is no third slot.
TEST(SaveOps, SlotNamesAreKeptInTheEngineIni) {
    const fs::path folder = make_temp_folder("ops_ini_slots");
    const fs::path ini = folder / "kz8pc_engine.ini";
    saves::IniSlots slots(utf8_to_wide(ini.string()));
    // The steps build on one another: each row expects what the earlier rows left in the file, so
    // their order matters.
    struct Step {
        int slot;
        const wchar_t* name;
        bool written;
        const wchar_t *slot1, *slot2;  // what each slot reads afterwards
    } steps[] = {
        {0, L"My card", true, L"My card", L""},
        {1, L"Other one", true, L"My card", L"Other one"},
        {0, L"Mine", true, L"Mine", L"Other one"},
        {0, L"", true, L"", L"Other one"},
        {2, L"Third", false, L"", L"Other one"},
        {-1, L"None", false, L"", L"Other one"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(wide_to_utf8(s.name));
        EXPECT_EQ(slots.write(s.slot, s.name), s.written);
        // Both slots are read after every write, so a write that disturbs the other slot shows up
        // at once.
        EXPECT_EQ(slots.read(0), s.slot1);
        EXPECT_EQ(slots.read(1), s.slot2);
    }
    std::string text;
    {
        std::ifstream in(ini, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(text.find("[Saves]"), std::string::npos) << text;
    EXPECT_NE(text.find("Slot2=Other one"), std::string::npos) << text;
    // The name of the key itself must be gone: a line "Slot1=" with nothing behind it would fail
    // here, though read() might give the same empty text.
    EXPECT_EQ(text.find("Slot1"), std::string::npos) << text;
    // The refused writes must leave no trace in the file, not merely return false.
    EXPECT_EQ(text.find("Third"), std::string::npos) << text;
}
