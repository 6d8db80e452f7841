// The host half: no ANSI code page, so every text is kept as it is.
#include "platform/save_folders.h"

bool save_folder_ansi_exact(const std::string&) { return true; }
