// The race menus over made-up pages: the pages built with the page builder from descriptions
// and served as the region's menu files, a recording sound port, and a pad whose held buttons
// the test sets frame by frame.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/control/control.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_sound.h"
#include "kernel/game_heap.h"
#include "page_builder/page_builder.h"
#include "page_builder/page_script.h"

class RecordedEffects : public kzqx_menu::SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

// A pad held in the menus' layout: each frame replaces what it holds.
class ScriptedPad : public Control {
public:
    ScriptedPad() { hold(0); }
    void hold(uint32_t buttons) {
        beginFrame();
        heldButtons = buttons;
    }
};

// A port that gives its control the held buttons the test set, as the port table does each frame.
class ScriptedPort : public PortBase {
public:
    void readInput(Control& c) override {
        c.heldButtons = held;
        c.raw = raw;
        c.secondRaw = second;
        c.type = kind;
    }
    void readRemote(Control&) override {}
    void setActuator(int, int) override {}
    void resetActuators() override {}
    int isReady() override { return 1; }
    uint32_t held = 0;
    uint32_t raw = 0;     // the pad's own bits
    uint32_t second = 0;  // the second button word
    int32_t kind = 0;     // the port kind byte
};

// The made-up pause pages: the buttons and the message in the hidden layer, as the race menus
// find them by name.
inline std::string pausePageDescription(const char* page, bool retry) {
    std::string d = std::string("page ") + page + "\nlayer defaultLayer\nplain panel 200 140 240 170 1 colour=203060E0\n"
                    "layer hidden\n";
    std::vector<std::string> names = {"m_continue", "m_exit", "m_ok", "m_cancel"};
    if (retry) names.push_back("m_retry");
    int y = 100;
    for (const std::string& n : names) {
        d += "plain " + n + " 230 " + std::to_string(y) + " 180 30 5 colour=4070C0FF\n";
        d += "plain " + n + "_sel 230 " + std::to_string(y) + " 180 30 5 colour=E0B040FF\n";
        y += 40;
    }
    d += "plain exit_message 210 300 220 30 5 colour=FFFFFFFF\n";
    return d;
}

class RaceMenuFiles {
public:
    RaceMenuFiles() {
        files().clear();
        kzqx_menu::setMenuFileReader(readFile);
        kzqx_menu::setMenuRegion("US");
        kzqx_menu::setSoundPort(&sound);
    }
    ~RaceMenuFiles() {
        kzqx_menu::setSoundPort(nullptr);
        kzqx_menu::setMenuFileReader(nullptr);
        files().clear();
    }
    RaceMenuFiles(const RaceMenuFiles&) = delete;
    RaceMenuFiles& operator=(const RaceMenuFiles&) = delete;

    // Builds a description into a page binary at that path.
    static void addPage(const std::string& path, const std::string& description) {
        pagebuild::PageBinary binary;
        std::string error;
        ASSERT_TRUE(pagebuild::parsePageScript(description, &binary, &error)) << error;
        files()[path] = pagebuild::build(binary);
    }
    static std::map<std::string, std::vector<uint8_t>>& files() {
        static std::map<std::string, std::vector<uint8_t>> f;
        return f;
    }
    static std::vector<std::string>& reads() {
        static std::vector<std::string> r;
        return r;
    }
    static uint8_t* readFile(const char* path, uint32_t* size) {
        reads().push_back(path);
        auto it = files().find(path);
        if (it == files().end()) return nullptr;
        auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *size = uint32_t(it->second.size());
        return block;
    }

    RecordedEffects sound;
};
