// Checks of names that come from data (disc images, volumes, mods) before they become paths
// of files: shared by the game's file layer and the launcher's install.
#pragma once

#include <string>
#include <string_view>

// Windows device names (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, COM and LPT with a
// superscript digit), alone or with an extension, in any
// case and with the trailing dots and blanks the system drops: a file of that name opens the
// device. One component of a name; names from data (disc, volume, mods) must not use them.
bool game_name_is_device(std::string_view part);
// Whether any component of a '\\' or '/' separated name is a device name.
bool game_name_has_device(std::string_view name);

// True when a name relative to a folder of its own (a disc member, a mod file) stays inside it:
// no drive or stream colon, no ".." above the folder, no name of only dots and blanks and no
// device name.
bool game_name_contained(const std::string& name);
