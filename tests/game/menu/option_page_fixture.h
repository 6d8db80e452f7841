// The option screen over a made-up page, played with player 1's digital pad: the game status
// the screen edits, the pad's script, and the page and link files the screen loads.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/control/ports.h"
#include "game/menu/screens/option_screen.h"
#include "game/save/game_status.h"
#include "game/save/music_play_list.h"
#include "menu_fixture.h"

namespace kzqx_menu {

constexpr uint32_t kOptionDecideBit = 0x40, kOptionCancelBit = 0x80;

// The game's songs and a play list of them in their order, all on.
inline void useSongs(MusicPlayListData& d, const std::vector<const char*>& songs) {
    std::vector<std::string> names(songs.begin(), songs.end());
    setMusicBgmSongs(names);
    d = {};
    d.count = uint32_t(songs.size());
    for (size_t i = 0; i < songs.size(); ++i) {
        d.songs[i].code = MusicPlayList::trackCode(songs[i]);
        d.songs[i].on = 1;
        d.songs[i].order = int16_t(i);
    }
}

// Player 1 holds a digital pad; player 2's port is empty. A step of the script may look at the
// screen before its frame's buttons are read.
struct DigitalPads : PadSource {
    struct Step {
        uint32_t held;
        std::function<void()> look;
    };
    PadFrame read(int channel) override {
        PadFrame f;
        if (channel != 20) return f;
        f.present = true;
        f.type = 4;
        if (!script.empty()) {
            const Step step = script.front();
            script.pop_front();
            if (step.look) step.look();
            f.held = step.held;
        } else if (++idle > 2000 && idle % 16 == 0) {
            // A bound for a test gone wrong: put a carried song down, then leave.
            f.held = (idle / 16) % 2 ? kOptionDecideBit : kOptionCancelBit;
        }
        return f;
    }
    // Each press after some quiet frames (more than a page's fade-in).
    void press(uint32_t bit, int times = 1) {
        for (int n = 0; n < times; ++n) {
            for (int i = 0; i < 12; ++i) script.push_back({0, nullptr});
            script.push_back({bit, nullptr});
        }
    }
    void look(std::function<void()> fn) {
        for (int i = 0; i < 4; ++i) script.push_back({0, nullptr});
        script.push_back({0, std::move(fn)});
    }
    std::deque<Step> script;
    int idle = 0;
};

class OptionPageTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        status.reset();
        saved = gameStatus;
        gameStatus = &status;
        setMenuPadSource(&pads);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        gameStatus = saved;
        MenuTest::TearDown();
    }
    // The "option" page with `box` on its background and `hidden` in its hidden layer, and the
    // link file naming it.
    void installOptionPage(const pagebuild::Item& box, const std::vector<pagebuild::Item>& hidden) {
        pagebuild::Page page;
        page.name = "option";
        page.layers = {{"defaultLayer", {makeItem("option_bg", 0, 0, 640, 448)}, {box}}, {"hidden", hidden, {}}};
        pagebuild::PageBinary bin;
        bin.pages = {page};
        files()["menu/US/option1.pmb"] = pagebuild::build(bin);
        std::vector<pagebuild::LinkPage> links = {{"option", 1, 0x100, "", "", "", {}}};
        files()["menu/option.mbl"] = pagebuild::build(links);
    }
    kzqx_game::GameStatus status;
    kzqx_game::GameStatus* saved = nullptr;
    DigitalPads pads;
};

}  // namespace kzqx_menu
