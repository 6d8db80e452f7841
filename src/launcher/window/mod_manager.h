// The Mods window: the ordered list of mod folders that the game lays over its data folder
// (top first), with each folder's description and picture, and the mod template. The picture
// loading and drawing are shared with the Textures window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/saves/mod_folder.h"

struct HWND__;
struct HDC__;
struct tagMSG;
struct tagRECT;

namespace mods {

using ChangeCallback = void (*)();

void open_window(HWND__* owner, const std::wstring& ini_path, const std::vector<std::wstring>& data_folders, ChangeCallback on_changed);
bool is_window_message(tagMSG* message);

// The system's full path of a folder, trailing separators gone (C:\ stays).
std::wstring full_folder_path(const std::wstring& path);
// mod.txt of a folder, at most 64 KiB of it.
ModInfo read_mod_txt(const std::wstring& folder);
std::wstring read_text_file(const std::wstring& file);
// The built-in default picture (resource 103); null when the program has none.
const uint8_t* default_picture(size_t* size);
// A picture file (or the default picture for an empty name) scaled to fit side x side and
// blended over the window colour: 0x00RRGGBB pixels, top row first.
bool load_picture(const std::wstring& file, int side, std::vector<uint32_t>& pixels, int& width, int& height);
void draw_picture(HDC__* dc, const tagRECT& item, const std::vector<uint32_t>& pixels, int width, int height);
// Files of a mod folder as its Files column counts them (mod.txt and mod.png at the top not
// counted, hidden and system entries passed over).
int64_t count_files(const std::wstring& folder, int depth);
// Files with texture names in a texture folder and its sub-folders.
int64_t count_textures(const std::wstring& folder, int depth);
// The Textures window, the same window over the [Textures] list of kz8pc.ini.
void open_textures(HWND__* owner, const std::wstring& ini_path, ChangeCallback on_changed);
bool textures_message(tagMSG* message);
// The template's folders and files.
bool copy_folder_tree(const std::wstring& source, const std::wstring& target, int depth, int& made, std::wstring& error);
bool write_new_file(const std::wstring& file, const void* bytes, size_t size, std::wstring& error);

}  // namespace mods

namespace textures {
void open_window(HWND__* owner, const std::wstring& ini_path, mods::ChangeCallback on_changed);
bool is_window_message(tagMSG* message);
}  // namespace textures
