// The launcher's reader of save folders: a memory card is a folder under the saves root, each
// save a sub-folder laid out as on the console (its icon.sys, the icon model it names, its data
// files, and a "thumbnail" summary for the game's own saves). Only icon.sys, the icon model and
// the thumbnail are read; the data files are measured, copied and deleted as files.
// Portable: the file-system calls go through save_card::Files (save_card_files_*.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace save_card {

constexpr int card_capacity_kb = 8000;
constexpr size_t icon_sys_bytes = 964;
constexpr size_t thumbnail_bytes = 96;
// Icon models and icon.sys read whole only from 1 byte to this size.
constexpr uint64_t icon_file_limit = 2u * 1024u * 1024u;

enum class SaveKind : int32_t { game_data = 0, car_setting = 1, replay = 2, best_lap_replay = 3, license_replay = 4, other = 5 };

struct SaveEntry {
    std::wstring name;
    std::wstring title_line1, title_line2;
    SaveKind kind = SaveKind::other;
    std::wstring region;
    int32_t size_kb = 0;
    uint64_t saved = 0;  // Windows file time, UTC
    std::vector<uint8_t> thumbnail;
    std::wstring icon_path;
};

struct CardContents {
    bool exists = false;
    std::vector<SaveEntry> saves;
    int32_t used_kb = 0;
};

// One entry of a folder as the system lists it ("." and ".." left out).
struct DirEntry {
    std::wstring name;
    bool folder = false;
    bool link = false;  // a reparse point: removed as itself, never entered
    bool read_only = false;
    uint64_t size = 0;
    uint64_t write_time = 0;  // Windows file time
};

// The file-system calls of this unit and the save operations. Errors are Windows error codes
// (the host half maps errno onto the same numbers where it can).
class Files {
public:
    virtual ~Files() = default;
    virtual bool list(const std::wstring& folder, std::vector<DirEntry>& out, uint32_t& error) = 0;
    // 0 nothing, 1 a file, 2 a folder.
    virtual int kind(const std::wstring& path) = 0;
    // At most `limit` bytes from the start of a file; false when it cannot be opened.
    virtual bool read_head(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) = 0;
    virtual uint64_t file_size(const std::wstring& path) = 0;
    virtual bool make_folder(const std::wstring& path, uint32_t& error) = 0;
    // Over an existing target file; the system keeps the times and attributes.
    virtual bool copy_file(const std::wstring& from, const std::wstring& to, uint32_t& error) = 0;
    virtual bool clear_read_only(const std::wstring& path, uint32_t& error) = 0;
    virtual bool remove_file(const std::wstring& path, uint32_t& error) = 0;
    // An empty folder, or a link to a folder as the link itself.
    virtual bool remove_folder(const std::wstring& path, uint32_t& error) = 0;
    // Never replaces an existing entry.
    virtual bool move(const std::wstring& from, const std::wstring& to, uint32_t& error) = 0;
    // Creation, access and write times of one folder onto another; false when either cannot
    // be opened.
    virtual bool copy_folder_times(const std::wstring& from, const std::wstring& to) = 0;
};
// The system's calls.
Files& system_files();

// Path without trailing "\" and "/".
std::wstring strip_trailing_separators(std::wstring path);

int32_t folder_kb(Files& files, const std::wstring& folder, uint64_t* newest);
int32_t used_kb(Files& files, const std::wstring& folder);
CardContents scan_card(Files& files, const std::wstring& card_folder);

// The texts the Saves window shows (translated through the interface texts).
std::wstring save_title(const SaveEntry& entry);
std::wstring kind_name(SaveKind kind, bool plural);
int kind_order(SaveKind kind);
std::wstring region_of_name(const std::wstring& name);
std::wstring describe_save(const SaveEntry& entry);
std::wstring game_data_summary(const SaveEntry& entry);
std::wstring format_number(int64_t value);
std::wstring format_race_time(uint32_t ms);
// Local short date and time without seconds; empty for zero or a failed conversion (OS half).
std::wstring format_saved_time(uint64_t file_time);

// A title part of at most `size` bytes: Shift-JIS up to the first NUL, full-width forms and
// the ideographic space made ASCII, trailing blanks gone.
std::wstring decode_title(const uint8_t* bytes, size_t size);
// The slots and the game's profile calls keep names in the ANSI code page (UTF-8 on the host).
std::string wide_to_ansi_text(const std::wstring& text);
std::wstring ansi_text_to_wide(const std::string& text);
// Shift-JIS (code page 932) to wide characters (OS half).
std::wstring shift_jis_to_wide(const std::string& bytes);

// Draws an icon model as a size x size picture of 0xAARRGGBB pixels, top row first; lighting
// from icon.sys when it is given and usable. False (picture untouched) for a damaged model.
bool render_icon(const std::vector<uint8_t>& icon, const std::vector<uint8_t>* icon_sys, int size,
                 std::vector<uint32_t>* picture);

// The save's icon at that size through the process-wide cache; null when it has none.
const std::vector<uint32_t>* icon_bitmap(Files& files, const SaveEntry& entry, const std::wstring& card_folder, int size);
// The cache key: 64-bit FNV-1a seeded with the size, over the model's bytes then icon.sys's.
uint64_t icon_key(const std::vector<uint8_t>& icon, const std::vector<uint8_t>& icon_sys, int size);

// Whole trees. The error text is the failing path, ": " and the system's message.
bool copy_tree(Files& files, const std::wstring& source, const std::wstring& target, std::wstring& error_text);
bool delete_tree(Files& files, const std::wstring& folder, bool remove_self, std::wstring& error_text);
std::wstring error_text_for(const std::wstring& path, uint32_t code);

}  // namespace save_card
