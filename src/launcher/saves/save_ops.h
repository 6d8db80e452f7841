// The Saves window's operations on the save folders under the saves root: a blank card, a
// rename, clearing and deleting a card, copying and deleting saves. Each keeps the memory card
// slots pointing at the right folders and leaves the folders as they were when it fails: a
// folder is removed by first moving it aside under a name no save folder can have, a copy is
// made under such a name and moved into place last, and whatever such a name still holds
// after a failed cleanup is removed by the next listing. Portable; the window asks the
// questions through saves::Asker.
#pragma once

#include <string>
#include <vector>

#include "launcher/saves/save_card.h"

namespace saves {

struct FolderRecord {
    std::wstring name;
    int32_t used_kb = 0;
    int32_t save_count = 0;
};

// The memory card slots (0 and 1) of the engine's settings file.
class Slots {
public:
    virtual ~Slots() = default;
    virtual std::wstring read(int slot) = 0;
    // An empty name removes the key.
    virtual bool write(int slot, const std::wstring& name) = 0;
};
// The slots of kz8pc_engine.ini through the game's own reader and writer.
class IniSlots final : public Slots {
public:
    explicit IniSlots(std::wstring ini_path) : ini_path_(std::move(ini_path)) {}
    std::wstring read(int slot) override;
    bool write(int slot, const std::wstring& name) override;

private:
    std::wstring ini_path_;
};

enum class Answer { yes, no, cancel };
// The questions and warnings of the operations (message boxes in the window).
class Asker {
public:
    virtual ~Asker() = default;
    virtual bool confirm(const std::wstring& text) = 0;  // Yes / No, No the default
    virtual Answer replace(const std::wstring& text) = 0;  // Yes / No / Cancel
    virtual void warn(const std::wstring& text) = 0;
};

struct Context {
    save_card::Files& files;
    Slots& slots;
    Asker& asker;
    std::wstring root;  // the saves root, ending in a separator
};

// What an operation leaves for the window: the status line, the folder to select (empty: the
// one selected), and whether the folders changed.
struct Outcome {
    std::wstring status;
    std::wstring select;
    bool changed = false;
};

// Prefix of the names an operation gives folders it has moved aside or is still making; the
// leading blank keeps them apart from every name a save folder or a console save can have.
extern const wchar_t* const aside_prefix;
bool is_aside_name(const std::wstring& name);
// Removes what interrupted operations left in the saves root and in its cards.
void remove_leftovers(Context& c);

// The save folders of the root, sorted without letter case, with their used space and saves.
std::vector<FolderRecord> read_folders(Context& c);
int slot_of(Slots& slots, const std::wstring& name);  // 0 or 1, -1 for none

bool equal_nocase(const std::wstring& a, const std::wstring& b);

Outcome new_card(Context& c, const std::vector<FolderRecord>& folders);
// `accept` tells whether the list keeps the new label.
Outcome rename_card(Context& c, const std::vector<FolderRecord>& folders, int row, const std::wstring* new_name, bool& accept);
Outcome clear_card(Context& c, const FolderRecord& folder);
Outcome delete_card(Context& c, const std::vector<FolderRecord>& folders, int row);
Outcome copy_saves(Context& c, const std::wstring& current_card, const std::vector<save_card::SaveEntry>& selected,
                   const std::wstring& target);
Outcome delete_saves(Context& c, const std::wstring& current_card, const std::vector<save_card::SaveEntry>& selected);

// Moves a folder aside and deletes it there; false (the folder as it was) when it cannot be
// moved. A deletion that then fails leaves only an aside folder, removed later.
bool remove_folder_whole(Context& c, const std::wstring& folder, std::wstring& error_text);

}  // namespace saves

namespace saves {
// The Play page's saves line: "Slot %d: %s", "Slot %d: %s (not found)" or "Slot %d: no card"
// for slots 1 and 2, joined by a line feed.
std::wstring slots_summary(save_card::Files& files, Slots& slots, const std::wstring& root);
}  // namespace saves
