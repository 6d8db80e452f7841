// What the launcher does before its window: the interface language from the shared kz8pc.ini,
// and the first-start move of this engine's own settings from kz8pc.ini into kz8pc_engine.ini.
#pragma once

#include <string>

namespace launcher {

void load_interface_language(const std::wstring& shared_folder, const std::wstring& launcher_folder);
// Moves Mods, Discs, Game Version and Game Disc once, then marks kz8pc_engine.ini with
// Engine Format = 1 so that later starts leave everything where it is.
void migrate_engine_settings(const std::wstring& launcher_folder);

}  // namespace launcher
