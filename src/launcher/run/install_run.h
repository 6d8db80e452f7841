// The install run: every file of an engine disc's game volume is unpacked into a staging
// folder ("<data folder>.part"), converted there, marked complete, and only then swapped in for
// the data folder of its release; the replaced folder stays as "<data folder>.old" until the new
// one is in place. Runs on the caller's thread; the listener is its only contact.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "files/disc/volume.h"
#include "launcher/install/install_types.h"
#include "launcher/run/install_unpack.h"

namespace install {

int install_from_image(const std::wstring& image_path, const std::wstring& root_folder, Listener& listener,
                       std::wstring& message);
// The volume path names a loose KZ8.VOL (any file name); SYSTEM.CNF and CORE.KZ8 beside it name
// the release.
int install_from_volume(const std::wstring& volume_path, const std::wstring& root_folder, Listener& listener,
                        std::wstring& message);
int unpack_game_files(const VolumeSource& source, uint64_t volume_size, const std::wstring& root_folder,
                      const std::wstring& data_folder_name, const std::wstring& source_path, const std::string& marker_text,
                      const std::string& text_language, bool playable, Listener& listener, std::wstring& message);

// A run killed between moving the data folder aside and moving the new one in leaves only
// "<data folder>.old": it is moved back before anything else is touched. One killed after the
// new folder was in place leaves the user's own files in "<data folder>.old": they are moved
// into the data folder (the note says where) and the old folder is deleted. True when the data
// folder exists afterwards or there was nothing to restore.
bool restore_previous_folder(const std::wstring& data_folder, std::wstring& note);
// The same for every data folder of the root ("data_*") that an interrupted run left so, each
// under its install lock (one an install holds is left to that install): the notes of those
// whose files were moved, one paragraph each.
std::wstring restore_previous_folders(const std::wstring& root_folder);

// The bytes free to the caller on the volume of a folder; false when the system cannot say.
using FreeSpaceQuery = std::function<bool(const std::wstring& folder, uint64_t& free)>;
// Tests replace the system's answer; an empty query restores it.
void set_free_space_query(FreeSpaceQuery query);
bool free_space(const std::wstring& folder, uint64_t& free);

}  // namespace install
