// Emptying a card's folder for a format, over the system's own calls. A link inside the card
// (a junction or a symbolic link, to a folder or a file) is removed as the entry it is and never
// followed, so a format can only ever delete what lies inside the card's own folder.
#pragma once

#include <string>

// Deletes every file of the folder and every sub-folder with all it holds; the folder itself
// stays. The folder is given with its trailing separator. False when anything could not be
// removed (logged, with the "memcard: " prefix); what could be removed is gone.
bool memcard_empty_folder(const std::string& folder);
