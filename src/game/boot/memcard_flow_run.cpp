// The game flow's form of the memory-card screen's run, linked into the game only so that the game
// flow's tests can stand in for it.
#include "game/menu/screens/memcard_screen.h"
#include "game/services/flow_services.h"

namespace kzqx_menu {

// The game flow's runs: file utility, game save and load, and the automatic load at start-up.
int runMemorycardControl(int operation, void* buffer, uint32_t size) {
    return runMemorycardControl(operation, 0, 0, 0, 0, nullptr, buffer, buffer ? size : 0, 0, 0, nullptr);
}

}  // namespace kzqx_menu
