// Where the menus read their files from and which region folder page binaries are in. The
// game's wiring installs its file loader (installMenuFiles) and each screen takes the region
// setting (useRegionSetting); tests install readers of their own fixtures.
#pragma once

#include <cstdint>

namespace kzqx_menu {

// Reads a whole file into a block of the game heap (freed with gameHeapFree); null when the
// file cannot be read.
using MenuFileReader = uint8_t* (*)(const char* path, uint32_t* size);
void setMenuFileReader(MenuFileReader reader);
uint8_t* readMenuFile(const char* path, uint32_t* size);

// Whether the data holds a file the menus can do without (the game's loader waits for a missing
// file as for a disc being read). Without a probe the reader decides: it returns null.
using MenuFileProbe = bool (*)(const char* path);
void setMenuFileProbe(MenuFileProbe probe);
bool menuFileExists(const char* path);

void setMenuRegion(const char* name);
const char* menuRegion();

// The game's own: the game file loader, and the region setting as it is now.
void installMenuFiles();
void useRegionSetting();

}  // namespace kzqx_menu
