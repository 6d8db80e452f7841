// The game's top level: the boot, the opening, and the loop over the modes that the career
// screens choose.
#pragma once

class IOPLoadModuleBase;

// The whole game, on the first game thread; never returns.
int gameMain(int argc, char** argv);
void bootInit(IOPLoadModuleBase* loader);
// Runs the handler of a mode of the menu state; modes without one do nothing.
void runGameMode(int mode);
// The race object heap made at boot, which the race classes are allocated from.
namespace omkstd {
class Allocator;
}
omkstd::Allocator& raceAllocator();
