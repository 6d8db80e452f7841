// What the race-flow tests share: a one-page menu of buttons served as the region's menu files,
// and the race's frames while the run loop sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class GameObject;
class RaceBase;
class ScriptedPort;
namespace kzqx_game {
class GameStatus;
}

// A link file of one page whose buttons end the menu with their answers (each calling back
// "qm_<button>" in a quick menu), and its page binary: the buttons, then `layer` (the page's
// description lines after its buttons).
void addButtonMenu(const char* linkFile, const char* pageFile, const char* page, const std::vector<std::string>& buttons,
                   bool quickMenu, const std::string& layer);

// The menu state's own car cell filled with the named car and chosen as player 1's car; the
// car's code.
uint64_t useCarCell(kzqx_game::GameStatus& status, const char* car);

// Each frame gives the player's input the buttons the script holds for the race's mode, then
// ticks the active object.
struct RaceFrames {
    RaceBase* race = nullptr;
    std::function<uint32_t(int frame)> live;
    // After a live run's last frame: where the cars came in.
    std::function<void()> liveEnd;
    int frame = 0;
    std::vector<int> modes;  // the mode of each run
    // A race the run makes of its own and runs (a practice before an event; its player has no
    // port) is driven by these frames too, its player on this port; null: no such race is expected.
    ScriptedPort* ownRacePort = nullptr;
    std::vector<std::string> ownRaces;  // those races' kinds, in order
};
// The frames being run and the object the race made active (set by the tests' race host).
extern RaceFrames* gFrames;
extern GameObject* gActive;
// The race host's sleep: runs the race's frames of one run.
int runRaceFrames();
