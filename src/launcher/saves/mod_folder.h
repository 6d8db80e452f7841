// Mod and texture folders: the description a folder gives of itself in mod.txt, the list of
// folders kept in an ini section (Count, Mod%d / Pack%d and their on or off switch), and the
// texts the Mods and Textures windows show for them. Portable; the ini calls are OS halves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mods {

struct ModInfo {
    std::wstring title, author, description;
};

struct FolderEntry {
    std::wstring path;
    bool on = true;
};

constexpr size_t max_entries = 256;
constexpr size_t text_file_limit = 65536;

// The sample mod.txt of a template: four lines ended by CR LF, 85 bytes.
extern const char template_mod_txt[];
constexpr size_t template_mod_txt_size = 85;

std::wstring trim(const std::wstring& text);
// Text file bytes: UTF-16 with its byte-order mark (either order), else UTF-8 (a mark is
// dropped), else the ANSI code page.
std::wstring decode_text(const std::string& bytes);
// A description from mod.txt's text; the title falls back to the last component of the
// folder's full path.
ModInfo parse_mod_txt(const std::wstring& text, const std::wstring& full_folder);
// Trailing separators go while the text is longer than 3 characters (C:\ stays).
std::wstring strip_folder_separators(std::wstring path);
// Whether full path a is b or lies inside it (both normalised already), ignoring case.
bool is_same_or_inside(const std::wstring& a, const std::wstring& b);

// The list in an ini section: keys Count, <prefix>%d and <prefix>%dOn. The section is the
// list's alone: it is written whole, in one step (false, and the file as it was, on a failure).
std::vector<FolderEntry> load_list(const std::wstring& ini, const wchar_t* section, const wchar_t* prefix);
bool save_list(const std::wstring& ini, const wchar_t* section, const wchar_t* prefix, const std::vector<FolderEntry>& entries);

// Puts a folder at the top, ticked, unless a listed one has the same full path (ignoring
// case): that one is ticked. Returns the row to select and whether it was inserted.
int add_entry(std::vector<FolderEntry>& entries, const std::wstring& path, bool& inserted,
              std::wstring (*full_path)(const std::wstring&));

// "No mods installed. ...", "1 folder, %d enabled." or "%d folders, %d enabled."; the
// Textures window's list names its empty state in its own words.
std::wstring summary_text(const std::vector<FolderEntry>& entries, bool textures = false);
// The Files column: "not there" for -1, "empty", "1 file" or "%d files"; for texture folders
// "none", "1 texture" or "%d textures".
std::wstring files_text(int64_t count, bool textures = false);

// The texture list shares its section with other settings: Count and the Pack keys numbered
// from 1 are replaced in one step, every other key stays.
bool save_texture_list(const std::wstring& ini, const std::vector<FolderEntry>& entries);
// n for "Pack<n>" or "Pack<n>On" (ignoring case), the largest int for a number too large for
// it; -1 for any other key.
int pack_key_number(const std::wstring& key);
// 16 hexadecimal digits, anything, and an extension .png, .jpg, .jpeg or .dds.
bool is_texture_name(const std::wstring& name);

// The OS halves.
std::wstring ini_value(const std::wstring& ini, const wchar_t* section, const std::wstring& key, const wchar_t* fallback, int size);
std::vector<std::wstring> ini_key_names(const std::wstring& ini, const wchar_t* section);
std::wstring ansi_bytes_to_wide(const std::string& bytes);

}  // namespace mods
