// Text and file helpers shared by the game and the launcher. Wide texts hold UTF-16 code units
// on every build (wchar_t is wider on the host, which only matters to the tests).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

struct HWND__;

std::wstring utf8_to_wide(std::string_view utf8);
std::string wide_to_utf8(std::wstring_view wide);
// Paths reach us from ini files written by older tools in the ANSI code page.
std::wstring utf8_or_ansi_to_wide(std::string_view text);
bool utf8_valid(std::string_view text);
// Names on discs and in volumes compare with ASCII letters case-blind.
bool ascii_equal_nocase(std::string_view a, std::string_view b);
bool ascii_equal_nocase(std::wstring_view a, std::wstring_view b);

std::wstring windows_error_text(uint32_t code);
std::wstring format_size(uint64_t bytes);
std::wstring with_trailing_backslash(std::wstring path);

// Windows only (create_folders has a POSIX stand-in in the host build, for the tests).
std::wstring exe_folder();
bool create_folders(const std::wstring& path);
std::wstring pick_folder(HWND__* owner, const std::wstring& title, const std::wstring& ok_label,
                         const std::wstring& start_folder);

// Interface texts go through the program's catalogue; each program sets its translator at start
// (none: the English text as it is).
using text_translator = std::wstring (*)(const std::wstring& english);
void util_set_translator(text_translator translate);
std::wstring tr_wide(const std::wstring& english);
// Translates the format, then fills its first "%s" with the argument.
std::wstring tr_format_wide(const std::wstring& format, const std::wstring& argument);
// Translates the format, then fills its "%s" and "%d" in order in one pass (an argument holding
// a placeholder, as a file name can, is not filled again).
std::wstring tr_fill(const std::wstring& english, std::initializer_list<std::wstring> arguments);

// The operating-system halves.
std::wstring ansi_to_wide(std::string_view text);
