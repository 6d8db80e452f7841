// The launcher's lists in ini files (the registered discs and the mods in kz8pc_engine.ini, the
// texture folders and the engines in kz8pc.ini): a list is written whole in one step. The file
// is written anew beside the old one with the list's keys replaced, flushed, and moved over the
// old one, as the settings are, so that a kill or a full disk at any point leaves the old list or
// the new one, never a part of either. Lines the list does not own stay byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace install {

struct IniKey {
    std::wstring name, value;
};

// Whether a key of the section belongs to the list being written (the key's name as written).
using IniKeyChoice = std::function<bool(const std::wstring& key)>;

// Replaces the keys of `section` that `owned` chooses with `keys`, put where the first of them
// stood (else after the section's last line; a section the file lacks is added at its end). A
// section left with no line at all loses its head too. False with the system's code when the
// file cannot be read or written; it is then as it was.
bool ini_write_keys(const std::wstring& path, const std::wstring& section, const IniKeyChoice& owned,
                    const std::vector<IniKey>& keys, uint32_t& error);

// One key written (or, for a null value, deleted) the same way.
bool ini_write_key(const std::wstring& path, const std::wstring& section, const std::wstring& key, const wchar_t* value);

// Every key of the section, and the keys named without regard to case.
bool ini_every_key(const std::wstring& key);
IniKeyChoice ini_keys_named(std::vector<std::wstring> names);

// The text edit alone, on the file's bytes: a file that starts with the UTF-16 byte-order mark is
// edited as UTF-16, any other in bytes whose new lines `encode` makes (the ANSI code page, as the
// profile functions write such a file; the host build's ini files are UTF-8).
std::string ini_edit_keys(const std::string& file, const std::wstring& section, const IniKeyChoice& owned,
                          const std::vector<IniKey>& keys, const std::function<std::string(const std::wstring&)>& encode,
                          const std::function<std::wstring(const std::string&)>& decode);

// The OS half: the 8-bit form of the profile files' text, and forgetting the profile functions'
// copy of a file that was replaced.
std::string ini_encode(const std::wstring& text);
std::wstring ini_decode(const std::string& bytes);
void ini_forget_cached(const std::wstring& path);

}  // namespace install
