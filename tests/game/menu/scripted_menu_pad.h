// A pad source for the menus' screens that plays a script of presses on the menu channel (20):
// each held for one frame, then released. Past a generous bound it presses cancel and decide in
// turn, so that a run that would never end fails instead of hanging.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/menu/screens/menu_control.h"

class ScriptedMenuPad : public kzqx_menu::PadSource {
public:
    kzqx_menu::PadFrame read(int channel) override {
        kzqx_menu::PadFrame f;
        f.present = true;
        if (channel != 20) return f;
        ++reads;
        if (released_) {
            released_ = false;
            return f;
        }
        released_ = true;
        if (next < presses.size()) f.held = presses[next++];
        else if (reads > kMaxReads) f.held = (reads / 2) % 2 ? kCancel : kDecide;
        return f;
    }
    // A new script; its first frame is empty (a control's first frame reports no press).
    void play(std::vector<uint32_t> script) {
        presses = std::move(script);
        next = 0;
        reads = 0;
        released_ = true;
    }
    static constexpr int kMaxReads = 4000;
    static constexpr uint32_t kDecide = 64, kCancel = 128;
    std::vector<uint32_t> presses;
    size_t next = 0;
    int reads = 0;

private:
    bool released_ = true;
};
