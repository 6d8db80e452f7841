// Emptying a card's folder for a format, over the system's own calls. A link inside the card
// (a junction or a symbolic link, to a folder or a file) is removed as the entry it is and never
// followed, so a format can only ever delete what lies inside the card's own folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Deletes every file of the folder and every sub-folder with all it holds; the folder itself
// stays. The folder is given with its trailing separator. False when anything could not be
// removed (logged, with the "memcard: " prefix); what could be removed is gone.
bool memcard_empty_folder(const std::string& folder);

// One entry of a folder as the system lists it ("." and ".." left out).
struct memcard_os_entry {
    std::string name;
    bool folder = false;
    bool link = false;  // a junction or symbolic link: counted as an entry, never entered
    uint64_t size = 0;
};
// The entries of the folder (given with its trailing separator); false when it cannot be listed.
bool memcard_list_folder(const std::string& folder, std::vector<memcard_os_entry>* out);

// Clusters a card folder uses: its own entries two to a cluster, every file in whole 1 KB
// clusters, every real sub-folder the same way; links are not followed. A folder that cannot be
// listed counts as its own two entries.
int64_t memcard_used_clusters(const std::string& folder);

// The names of the sub-folders of the saves root, sorted without letter case (links to folders
// count as folders: the user may keep a card elsewhere); empty when the root cannot be listed.
std::vector<std::string> save_folders_scan(const std::string& root);

// Writes what the open file holds through to the disk (the C library's buffer and the system's
// cache); false when the system refuses. A file put in the place of another is flushed first,
// so that the replacement never lands before its contents.
bool memcard_flush_file(std::FILE* file);

// Puts from in the place of to, replacing it in one step (write-through on Windows); false
// (logged) when the system refuses.
bool memcard_replace_file(const std::string& from, const std::string& to);

// The card layer's own calls on its paths (in the system's ANSI code page on Windows, as the
// slot folders are kept): what a path is (0 nothing, 1 a file, 2 a folder; a link counts as what
// it points to, but is never entered by a format), making and removing one entry, and a move
// that never replaces an existing entry.
int memcard_path_kind(const std::string& path);
bool memcard_make_folder(const std::string& path);
bool memcard_remove_file(const std::string& path);
bool memcard_remove_folder(const std::string& path);
bool memcard_move(const std::string& from, const std::string& to);
// Sets an entry's times (seconds since 1970, UTC; null leaves that time), a folder's as well
// as a file's. The creation time is the system's own where it keeps one (Windows); false when
// the system refuses.
bool memcard_set_times(const std::string& path, const int64_t* created_utc, const int64_t* modified_utc);
