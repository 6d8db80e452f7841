// The Saves window's operations; see save_ops.h for how each one stays whole when it fails.
#include "launcher/saves/save_ops.h"

#include <algorithm>
#include <cwctype>

#include "base/text/util.h"
#include "console/memcard/save_folders.h"
#include "launcher/install/install_files.h"

namespace saves {

using save_card::card_capacity_kb;
using save_card::format_number;

// Carries out the card and save operations: list, make, rename, clear, copy and delete, plus
// reading and writing the slot names. Where contents are to be replaced or removed, the folder is
// first renamed to an aside name next to it, which starts with this prefix and a tag, and deleted
// only afterwards. Listings skip aside names, and remove_leftovers() settles those that an
// interrupted run left behind. Results go back as an Outcome with a status text, whether anything
// changed and what to select. Names are appended straight to c.root, so it must end in a
// separator.
const wchar_t* const aside_prefix = L" ~kz8 ";

namespace {
// The tag tells settle_leftover() what was under way: "old " and "clear " can be put back, "del "
// and "copy " are removed. Folders from an earlier run are recognised by these texts, so changing
// one changes how they are settled.
const std::wstring tag_deleting = L"del ", tag_copying = L"copy ", tag_replaced = L"old ", tag_clearing = L"clear ";

std::wstring aside_name(const std::wstring& tag, const std::wstring& name) { return aside_prefix + tag + name; }

// Folds ASCII letters only; other characters have to match exactly. Name comparison and the sort
// order both rest on it.
wchar_t fold(wchar_t c) { return c < 128 ? wchar_t(std::towlower(wint_t(c))) : c; }

// The callers return before touching any file when this gives false.
bool ask_yes(Context& c, const std::wstring& question) {
    return c.asker.confirm(question + L"\n\n" + tr_wide(L"This cannot be undone."));
}

std::wstring saves_text(int32_t count, int32_t kb) {
    if (count == 1) return tr_fill(L"1 save, %s KB.", {format_number(kb)});
    return tr_fill(L"%s saves, %s KB.", {format_number(count), format_number(kb)});
}

// Goes through the parent's listing because kind() does not tell a link from a folder. An
// unreadable parent or a name not found counts as no link.
bool is_link_in(Context& c, const std::wstring& folder, const std::wstring& name) {
    std::vector<save_card::DirEntry> entries;
    uint32_t error = 0;
    if (!c.files.list(save_card::strip_trailing_separators(folder), entries, error)) return false;
    for (const save_card::DirEntry& e : entries) {
        if (e.name == name) return e.link;
    }
    return false;
}

// Keeps the trailing separator, so a name can be appended directly: "cards/A/S1" gives "cards/A/",
// and leaf_of() gives "S1". Either kind of slash is accepted.
std::wstring parent_of(const std::wstring& path) {
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at + 1);
}
std::wstring leaf_of(const std::wstring& path) {
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

// What a leftover aside folder is: removed, or, for a replaced save whose new copy never
// arrived, put back.
void settle_leftover(Context& c, const std::wstring& folder, const std::wstring& name) {
    std::wstring ignored;
    const std::wstring rest = name.substr(std::wcslen(aside_prefix));
    if (rest.compare(0, tag_replaced.size(), tag_replaced) == 0) {
        const std::wstring original = folder + rest.substr(tag_replaced.size());
        uint32_t error = 0;
        // With the original name free, the new copy never took its place, so the old one returns.
        // If the name is taken, the replacement arrived and this copy is surplus.
        if (c.files.kind(original) == 0 && c.files.move(folder + name, original, error)) return;
    }
    if (rest.compare(0, tag_clearing.size(), tag_clearing) == 0) {
        const std::wstring original = folder + rest.substr(tag_clearing.size());
        uint32_t error = 0;
        // A card whose emptied folder was never made comes back as it was.
        if (c.files.kind(original) == 0 && c.files.move(folder + name, original, error)) return;
    }
    save_card::delete_tree(c.files, folder + name, true, ignored);
}
}  // namespace

bool equal_nocase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// A name shorter than the prefix compares unequal, so no length test is needed.
bool is_aside_name(const std::wstring& name) { return name.compare(0, std::wcslen(aside_prefix), aside_prefix) == 0; }

// Looks at two levels: whole cards set aside in the root, and saves set aside inside each card. It
// must not run while a copy or deletion is under way, since their working folders would pass for
// leftovers. Folders that cannot be listed are skipped.
void remove_leftovers(Context& c) {
    std::vector<save_card::DirEntry> cards;
    uint32_t error = 0;
    if (!c.files.list(save_card::strip_trailing_separators(c.root), cards, error)) return;
    // The listing was taken in full beforehand, so the renames and deletions here do not disturb
    // the walk.
    for (const save_card::DirEntry& card : cards) {
        if (!card.folder) continue;
        if (is_aside_name(card.name)) {
            settle_leftover(c, c.root, card.name);
            continue;
        }
        std::vector<save_card::DirEntry> saves;
        const std::wstring card_folder = c.root + card.name;
        if (!c.files.list(card_folder, saves, error)) continue;
        for (const save_card::DirEntry& save : saves) {
            if (save.folder && is_aside_name(save.name)) settle_leftover(c, card_folder + path_separator, save.name);
        }
    }
}

// The order returned matters to callers: the row arguments of rename_card() and delete_card()
// index this vector. An unreadable root gives an empty list.
std::vector<FolderRecord> read_folders(Context& c) {
    std::vector<FolderRecord> folders;
    std::vector<save_card::DirEntry> entries;
    uint32_t error = 0;
    if (!c.files.list(save_card::strip_trailing_separators(c.root), entries, error)) return folders;
    for (const save_card::DirEntry& e : entries) {
        if (!e.folder || is_aside_name(e.name)) continue;
        FolderRecord record;
        record.name = e.name;
        record.used_kb = save_card::used_kb(c.files, c.root + e.name);
        std::vector<save_card::DirEntry> inside;
        if (c.files.list(c.root + e.name, inside, error)) {
            for (const save_card::DirEntry& s : inside) {
                // Only folders are counted as saves; loose files in a card are not.
                if (s.folder && !is_aside_name(s.name)) ++record.save_count;
            }
        }
        folders.push_back(std::move(record));
    }
    std::sort(folders.begin(), folders.end(), [](const FolderRecord& a, const FolderRecord& b) {
        const size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i) {
            if (fold(a.name[i]) != fold(b.name[i])) return fold(a.name[i]) < fold(b.name[i]);
        }
        // When one name begins the other, the shorter comes first: "Card" before "Card 2".
        return a.name.size() < b.name.size();
    });
    return folders;
}

// Gives the first slot, 0 or 1, that holds the name, or -1. An empty value means no card and is
// passed over.
int slot_of(Slots& slots, const std::wstring& name) {
    for (int slot = 0; slot < 2; ++slot) {
        const std::wstring value = slots.read(slot);
        if (!value.empty() && equal_nocase(value, name)) return slot;
    }
    return -1;
}

// Serves for whole cards and for single saves. The rename decides the result: if it fails, the
// folder has not been touched and error_text says why; if it succeeds, the answer is true even
// when some files resist deletion.
bool remove_folder_whole(Context& c, const std::wstring& folder, std::wstring& error_text) {
    const std::wstring parent = parent_of(folder), aside = parent + aside_name(tag_deleting, leaf_of(folder));
    std::wstring ignored;
    // move() refuses an existing destination, so an aside folder left by an earlier attempt has to
    // go first.
    if (c.files.kind(aside) != 0) save_card::delete_tree(c.files, aside, true, ignored);
    uint32_t error = 0;
    if (!c.files.move(folder, aside, error)) {
        error_text = save_card::error_text_for(folder, error);
        return false;
    }
    // Past this point the folder is gone for the user; what the deletion cannot remove now
    // stays under the aside name until the next listing.
    save_card::delete_tree(c.files, aside, true, ignored);
    return true;
}

Outcome new_card(Context& c, const std::vector<FolderRecord>& folders) {
    Outcome out;
    std::wstring name;
    for (int n = 1; n <= 9999; ++n) {
        name = L"New " + std::to_wstring(n);
        const bool listed = std::any_of(folders.begin(), folders.end(), [&](const FolderRecord& f) { return equal_nocase(f.name, name); });
        // The list catches names that differ only in case; the disk check catches plain files and
        // folders made since the list was read. If no number is free, the name stays "New 9999"
        // and make_folder() decides.
        if (!listed && c.files.kind(c.root + name) == 0) break;
    }
    uint32_t error = 0;
    if (!c.files.make_folder(c.root + name, error)) {
        out.status = tr_fill(L"Could not make %s: %s.", {c.root + name, windows_error_text(error)});
        return out;
    }
    out.changed = true;
    out.select = name;
    out.status = tr_fill(L"Made %s, a blank memory card. Type its name, or Enter to keep this one.", {name});
    return out;
}

Outcome rename_card(Context& c, const std::vector<FolderRecord>& folders, int row, const std::wstring* new_name, bool& accept) {
    Outcome out;
    // Turns true only after the folder has really been renamed; every early return leaves it
    // false.
    accept = false;
    if (!new_name || row < 0 || size_t(row) >= folders.size()) return out;
    const std::wstring old_name = folders[size_t(row)].name;
    if (*new_name == old_name) return out;
    // An empty answer means the name is acceptable; otherwise it is the text to show.
    const std::string problem = save_folder_name_check(wide_to_utf8(*new_name));
    if (!problem.empty()) {
        c.asker.warn(*new_name + L"\n\n" + utf8_to_wide(problem));
        return out;
    }
    for (const FolderRecord& f : folders) {
        // The card's own entry is left out of the clash test, so changing only the case, "card" to
        // "Card", is allowed.
        if (!equal_nocase(f.name, old_name) && equal_nocase(f.name, *new_name)) {
            c.asker.warn(tr_fill(L"There is a save folder named %s already.", {f.name}));
            return out;
        }
    }
    uint32_t error = 0;
    if (!c.files.move(c.root + old_name, c.root + *new_name, error)) {
        c.asker.warn(tr_fill(L"Could not rename %s:\n%s.\n\nIs the game using it?", {old_name, windows_error_text(error)}));
        return out;
    }
    // Slots refer to a card by name, so they must follow the rename, and only after it worked.
    // Both are checked because both may name the same card.
    for (int slot = 0; slot < 2; ++slot) {
        if (equal_nocase(c.slots.read(slot), old_name)) c.slots.write(slot, *new_name);
    }
    out.changed = true;
    out.select = *new_name;
    out.status = tr_fill(L"Renamed %s to %s.", {old_name, *new_name});
    accept = true;
    return out;
}

Outcome clear_card(Context& c, const FolderRecord& folder) {
    Outcome out;
    if (folder.save_count <= 0) return out;
    const std::wstring question =
        folder.save_count == 1
            ? tr_fill(L"Delete every save in %s?\n\n1 save, %s KB. The folder stays, empty: a blank memory card.",
                   {folder.name, format_number(folder.used_kb)})
            : tr_fill(L"Delete every save in %s?\n\n%s saves, %s KB. The folder stays, empty: a blank memory card.",
                   {folder.name, format_number(folder.save_count), format_number(folder.used_kb)});
    if (!ask_yes(c, question)) return out;
    // Set before the outcome is known: from here on files may have changed even if the clearing
    // fails.
    out.changed = true;
    out.select = folder.name;
    const std::wstring card = c.root + folder.name;
    std::wstring error_text;
    bool ok;
    if (is_link_in(c, c.root, folder.name)) {
        // A card kept elsewhere through a link is emptied where it is.
        ok = save_card::delete_tree(c.files, card, false, error_text);
    } else {
        // The card moves aside whole and a blank folder takes its place; only then is the old
        // one deleted, so a failure leaves the card as it was.
        const std::wstring aside = c.root + aside_name(tag_clearing, folder.name);
        std::wstring ignored;
        if (c.files.kind(aside) != 0) save_card::delete_tree(c.files, aside, true, ignored);
        uint32_t error = 0;
        ok = c.files.move(card, aside, error);
        if (!ok) {
            error_text = save_card::error_text_for(card, error);
        } else if (!c.files.make_folder(card, error)) {
            // The message is built before the old card is moved back, and that move has its own
            // error variable, so the reason shown is the one for the failed make_folder().
            error_text = save_card::error_text_for(card, error);
            ok = false;
            uint32_t ignored_error = 0;
            // If the program ends before this line, the card is still under its "clear " name and
            // settle_leftover() puts it back.
            c.files.move(aside, card, ignored_error);
        } else {
            save_card::delete_tree(c.files, aside, true, ignored);
        }
    }
    out.status = ok ? tr_fill(L"Cleared %s.", {folder.name}) : tr_fill(L"Not all of %s could be deleted: %s", {folder.name, error_text});
    return out;
}

Outcome delete_card(Context& c, const std::vector<FolderRecord>& folders, int row) {
    Outcome out;
    if (row < 0 || size_t(row) >= folders.size()) return out;
    const FolderRecord& folder = folders[size_t(row)];
    std::wstring question = tr_fill(L"Delete the save folder %s and everything in it?", {folder.name}) + L"\n\n" +
                            (folder.save_count == 0 ? tr_wide(L"It has no saves.") : saves_text(folder.save_count, folder.used_kb));
    const int slot = slot_of(c.slots, folder.name);
    if (slot >= 0) question += L"\n" + tr_fill(L"Memory card slot %d will have no card.", {std::to_wstring(slot + 1)});
    if (!ask_yes(c, question)) return out;
    std::wstring error_text;
    const bool ok = remove_folder_whole(c, c.root + folder.name, error_text);
    out.changed = true;
    if (ok) {
        // Slots are emptied only once the folder is out of the way; after a failure they still
        // name the card.
        for (int s = 0; s < 2; ++s) {
            if (equal_nocase(c.slots.read(s), folder.name)) c.slots.write(s, L"");
        }
        // Selects the row that moves up into the gap, or the one before when the last was deleted:
        // of three cards, deleting row 0 selects the old row 1, deleting row 2 selects row 1. With
        // a single card nothing is selected.
        if (size_t(row) + 1 < folders.size()) out.select = folders[size_t(row) + 1].name;
        else if (row > 0) out.select = folders[size_t(row) - 1].name;
        out.status = tr_fill(L"Deleted %s.", {folder.name});
    } else {
        out.select = folder.name;
        out.status = tr_fill(L"Not all of %s could be deleted: %s", {folder.name, error_text});
    }
    return out;
}

namespace {
// One save copied into the target card: made under an aside name, then moved into place; a
// replaced copy is moved aside first and back again when the new one cannot take its place.
bool copy_one(Context& c, const std::wstring& source, const std::wstring& target_card, const std::wstring& name, bool replacing,
              const std::wstring& target_name, std::wstring& error_text) {
    // Staged inside the target card, so putting it in place is a rename within one folder and a
    // half-made copy does not show under the save's name.
    const std::wstring staging = target_card + aside_name(tag_copying, name), destination = target_card + name;
    const std::wstring old_copy = target_card + aside_name(tag_replaced, name);
    std::wstring ignored, copy_error;
    if (c.files.kind(staging) != 0) save_card::delete_tree(c.files, staging, true, ignored);
    // The long and fragile part runs while the existing save is still untouched; a failure here
    // costs only the staging folder.
    if (!save_card::copy_tree(c.files, source, staging, copy_error)) {
        save_card::delete_tree(c.files, staging, true, ignored);
        error_text = tr_fill(L"Could not copy %s: %s", {name, copy_error});
        return false;
    }
    uint32_t error = 0;
    if (replacing) {
        if (c.files.kind(old_copy) != 0) save_card::delete_tree(c.files, old_copy, true, ignored);
        // Between this move and the next one the save's name is free. A run that stops there
        // leaves an "old " folder, which settle_leftover() moves back, and a "copy " folder, which
        // it removes.
        if (!c.files.move(destination, old_copy, error)) {
            save_card::delete_tree(c.files, staging, true, ignored);
            error_text = tr_fill(L"Could not replace %s in %s: %s", {name, target_name, save_card::error_text_for(destination, error)});
            return false;
        }
    }
    if (!c.files.move(staging, destination, error)) {
        // Taken before the old copy is moved back, so the message keeps the cause of the failed
        // move.
        const std::wstring why = save_card::error_text_for(destination, error);
        uint32_t ignored_error = 0;
        if (replacing) c.files.move(old_copy, destination, ignored_error);
        save_card::delete_tree(c.files, staging, true, ignored);
        error_text = tr_fill(L"Could not copy %s: %s", {name, why});
        return false;
    }
    // The old copy goes only after the new one stands under its name.
    if (replacing) save_card::delete_tree(c.files, old_copy, true, ignored);
    return true;
}
}  // namespace

// Takes the saves one by one, asking before each replacement. A failure or a full card skips that
// save and goes on with the next. error_text holds one message, so after several failures the last
// is shown.
Outcome copy_saves(Context& c, const std::wstring& current_card, const std::vector<save_card::SaveEntry>& selected,
                   const std::wstring& target) {
    Outcome out;
    if (selected.empty() || target.empty()) return out;
    int copied = 0, not_copied = 0;
    std::wstring error_text;
    const std::wstring target_card = c.root + target + path_separator;
    for (const save_card::SaveEntry& save : selected) {
        const std::wstring source = c.root + current_card + path_separator + save.name;
        const std::wstring destination = target_card + save.name;
        const bool replacing = c.files.kind(destination) != 0;
        int64_t existing = 0;
        if (replacing) {
            const Answer answer = c.asker.replace(tr_fill(L"%s has this save already:\n%s\n(%s)\n\nReplace it with this one?",
                                                       {target, save_card::save_title(save), save.name}));
            // Cancel ends the whole run: saves already copied stay, and the remaining ones do not
            // appear in the not-copied count.
            if (answer == Answer::cancel) break;
            if (answer == Answer::no) {
                ++not_copied;
                continue;
            }
            existing = save_card::used_kb(c.files, destination);
        }
        // Measured again for each save because the copies before it have used space. A save to be
        // replaced gives its room back: 50 KB free and a 30 KB old copy count as 80. The sum is
        // signed, since a card can hold more than its capacity.
        const int64_t free_kb = card_capacity_kb - int64_t(save_card::used_kb(c.files, c.root + target)) + existing;
        // 2 KB beyond the save's own size must be free: with 80 KB a save of 78 fits and one of 79
        // is refused.
        if (free_kb < int64_t(save.size_kb) + 2) {
            error_text = tr_fill(L"%s has not enough space for %s: it needs %s KB, %s KB free.",
                              {target, save_card::save_title(save), format_number(save.size_kb), format_number(std::max<int64_t>(free_kb, 0))});
            ++not_copied;
            continue;
        }
        if (copy_one(c, source, target_card, save.name, replacing, target, error_text)) ++copied;
        else ++not_copied;
    }
    // Set even when nothing was copied, for instance after a cancel at the first question.
    out.changed = true;
    out.status = copied == 1 ? tr_fill(L"Copied 1 save to %s.", {target}) : tr_fill(L"Copied %s saves to %s.", {format_number(copied), target});
    if (not_copied > 0) out.status += L" " + tr_fill(L"%s not copied.", {format_number(not_copied)});
    if (!error_text.empty()) {
        out.status += L" " + error_text;
        c.asker.warn(error_text);
    }
    return out;
}

Outcome delete_saves(Context& c, const std::wstring& current_card, const std::vector<save_card::SaveEntry>& selected) {
    Outcome out;
    if (selected.empty()) return out;
    std::wstring question;
    if (selected.size() == 1) {
        const save_card::SaveEntry& s = selected[0];
        question = tr_fill(L"Delete this save from %s?", {current_card}) + L"\n\n" + save_card::save_title(s) + L"\n" +
                   tr_fill(L"%s, %s KB, saved %s",
                        {save_card::kind_name(s.kind, false), format_number(s.size_kb), save_card::format_saved_time(s.saved)});
    } else {
        // Added up in 64 bits, so a long selection cannot overflow the sum.
        int64_t total = 0;
        for (const save_card::SaveEntry& s : selected) total += s.size_kb;
        question = tr_fill(L"Delete these %d saves from %s?\n\n%s KB.", {std::to_wstring(selected.size()), current_card, format_number(total)});
    }
    if (!ask_yes(c, question)) return out;
    int deleted = 0;
    std::wstring error_text;
    for (const save_card::SaveEntry& s : selected) {
        // A save that cannot be moved aside does not stop the others; it stays in place, and
        // error_text keeps the last such reason.
        if (remove_folder_whole(c, c.root + current_card + path_separator + s.name, error_text)) ++deleted;
    }
    out.changed = true;
    out.status = deleted == 1 ? tr_wide(L"Deleted 1 save.") : tr_fill(L"Deleted %s saves.", {format_number(deleted)});
    if (!error_text.empty()) out.status += L" " + tr_fill(L"Not deleted: %s", {error_text});
    return out;
}

}  // namespace saves

namespace saves {

std::wstring IniSlots::read(int slot) {
    // The slot functions take narrow text, so both path and name pass through the ANSI conversion.
    // The c_str() pointer belongs to a temporary that lives until the end of this statement, so
    // the conversion and the call have to stay together.
    return save_card::ansi_text_to_wide(save_slot_read(save_card::wide_to_ansi_text(ini_path_).c_str(), slot));
}

bool IniSlots::write(int slot, const std::wstring& name) {
    return save_slot_write(save_card::wide_to_ansi_text(ini_path_).c_str(), slot, save_card::wide_to_ansi_text(name));
}

}  // namespace saves

namespace saves {

// Gives one line per slot, numbered from 1 although read() counts from 0, with no line break at
// the end.
std::wstring slots_summary(save_card::Files& files, Slots& slots, const std::wstring& root) {
    std::wstring text;
    for (int slot = 0; slot < 2; ++slot) {
        const std::wstring name = slots.read(slot), number = std::to_wstring(slot + 1);
        if (slot > 0) text += L"\n";
        if (name.empty()) text += tr_fill(L"Slot %d: no card", {number});
        else if (files.kind(root + name) == 2) text += tr_fill(L"Slot %d: %s", {number, name});
        else text += tr_fill(L"Slot %d: %s (not found)", {number, name});
    }
    return text;
}

}  // namespace saves
