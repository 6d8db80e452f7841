// Data files read whole (databases, the product configuration, image packs, pictures): a file
// that another program holds at that moment is waited for, with a notice box naming it, and
// never taken as missing. An SQLite database is read through SQLite's own locks, so an editor
// connected to it holds the game up only while a change of its is under way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file "host:data/" + name (forward slashes) whole: an image of the whole database for a
// name ending in ".sqlite3". False when it does not exist or cannot be read.
bool data_file_read(const char* name, std::string& bytes);

enum sqlite_probe_status { sqlite_probe_read = 0, sqlite_probe_busy = 1, sqlite_probe_failed = 2 };
// One attempt at the database's image (UTF-16 path); the error text is set unless read.
int sqlite_file_probe(const std::wstring& path, std::string& bytes, std::string& error);

// The notice: logs the wait and shows the box for the name; its end logs the release and closes
// the box.
void file_lock_waiting(const char* name, const char* game_path, const char* reason);
void file_lock_free(const char* name);
// Shows, updates or closes the box so that it names exactly these files (none: closed).
void file_lock_notice(const std::vector<std::string>& names);
std::string file_lock_notice_text(const std::vector<std::string>& names);
// The names the notice holds now (for tests and the log).
std::vector<std::string> file_lock_notice_names();

// Called before a box is shown while the game is still starting (the display leaves exclusive
// fullscreen so the box can be seen); none by default.
void data_file_set_box_hook(void (*hook)());
