// Game paths: the names the console game gives its files ("host:data/...", "host0:...",
// relative paths, now and then an absolute Windows path), normalised and mapped onto the
// data folder and its parent.
#pragma once

#include <string>

#include "files/disc/game_name.h"

// Two backslashes, or a letter, a colon and a separator: tested on the path as given.
bool game_path_is_absolute(const char* path);
// "host:" or else "host0:" removed, leading separators removed, slashes made backslashes.
std::string game_path_normalise(const char* path);
// The name under "data\" of a normalised path (false when it is not data-relative).
bool game_path_data_relative(const std::string& normalised, std::string* name);
// The key mods and the disc image are looked up by: A to Z lowered.
std::string game_path_key(std::string name);
// The file under the data folder or beside it that the path names (mods and the disc image
// play no part).
std::string game_path_to_windows(const char* path);
// The absolute path as UTF-16: UTF-8 when it is valid UTF-8, else the ANSI code page.
std::wstring path_to_wide(const char* path);

// True when the path cannot reach outside its place: not absolute, no drive or stream colon,
// and no ".." that climbs above the data folder (data paths) or its parent (other paths).
// Every write checks it, and so must every read of a name that came from data. Device names
// are refused too (game_name_contained).
bool game_path_contained(const char* path);
