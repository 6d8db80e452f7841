// The engine list: this launcher's engine and the engines the user added (folders that hold
// kz8launcher.exe and kz8pc.exe), their display names from engine.txt, and the rules of adding
// one. The selector window is engine_selector_win.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace engines {

constexpr size_t added_limit = 64;
constexpr size_t row_limit = added_limit + 1;
constexpr size_t folder_text_limit = 2048;
constexpr uint32_t name_file_bytes = 512;
constexpr size_t name_limit = 80;

// Without trailing backslashes and slashes, never shorter than 3 characters (C:\ stays).
std::wstring strip_trailing_separators(const std::wstring& path);
bool same_folder(const std::wstring& a, const std::wstring& b);
// The text after the last backslash or slash, or the whole folder.
std::wstring last_component(const std::wstring& folder);
// The name that the first bytes of an engine.txt give; empty when they give none.
std::wstring name_from_text(const std::string& bytes);
std::wstring read_engine_name(const std::wstring& folder);
bool is_engine_folder(const std::wstring& folder);
// The folders of the list from its Count and the values of Engine<n> (n from 1).
std::vector<std::wstring> list_from_keys(int count, const std::function<std::wstring(int n)>& value);

enum class AddCheck { not_engine, own, listed, full, add };
// What adding the folder to the rows (row 0 this engine) does; `row` gets the row it names.
AddCheck check_add(const std::vector<std::wstring>& row_folders, const std::wstring& folder, bool engine, size_t& row);
// The row (from 1 on) that the folder started last names; 0 when none does.
size_t row_of_last(const std::vector<std::wstring>& row_folders, const std::wstring& last);
// "<launcher>" --engine --shared "<this folder without trailing separators>", each quoted so that
// the standard parsing reads it back (a drive root's backslash doubled before its quote).
std::wstring start_command_line(const std::wstring& launcher_path, const std::wstring& this_folder);

}  // namespace engines
