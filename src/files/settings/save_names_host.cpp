// The host half: no ANSI code page, so every text is kept as it is.
#include "files/settings/save_names.h"

bool save_folder_ansi_exact(const std::string&) { return true; }
