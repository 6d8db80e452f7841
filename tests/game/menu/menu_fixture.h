// The menus on the test's thread: a menu heap over a block of the test, files served from
// memory, sound requests recorded, and field waits that step the screen's tree the way the
// object runner would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "kernel/game_heap.h"
#include "page_builder/page_builder.h"

class RecordedSound : public kzqx_menu::SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    bool menuMusicOn() override { return musicOn; }
    void setMusicVolumeKind(int kind) override { volumeKind = kind; }
    void playMusic(int source, int song, float volume, bool keepSame) override {
        music.push_back(source);
        plays.push_back(std::to_string(source) + " " + std::to_string(song) + " " + std::to_string(volume) +
                        (keepSame ? " keep" : " start"));
    }
    void stopMusic() override { music.push_back(-1); }
    std::vector<int> effects;
    std::vector<int> music;
    std::vector<std::string> plays;
    bool musicOn = true;
    int volumeKind = 0;
};

// The menu pad's held buttons field by field, then nothing: each press holds a button for one
// field after some quiet fields (more than a page's fade-in, which ignores the pad).
struct MenuPadScript : kzqx_menu::PadSource {
    explicit MenuPadScript(int quietFields) : quiet{quietFields} {}
    kzqx_menu::PadFrame read(int channel) override {
        kzqx_menu::PadFrame f{true};
        if (channel == 20) {
            f.type = type;
            f.reading = reading;
            for (int i = 0; i < 4; ++i) f.analog[i] = analog[i];
        }
        if (channel == 20 && !script.empty()) {
            f.held = script.front();
            script.pop_front();
        }
        return f;
    }
    void press(uint32_t button) { press(button, quiet); }
    void press(uint32_t button, int quietFields) {
        for (int i = 0; i < quietFields; ++i) script.push_back(0);
        script.push_back(button);
    }
    std::deque<uint32_t> script{};
    int quiet{12};
    // Channel 20's controller kind and raw stick bytes, every frame.
    int32_t type{0};
    uint8_t analog[4]{128, 128, 128, 128};
    // Channel 20's reading number (0: every read a new reading, as a game as fast as the menus).
    uint32_t reading{0};
};

class MenuTest : public testing::Test {
public:
    void SetUp() override {
        files().clear();
        block_.assign(1 << 20, 0);
        menu_heap_push(block_.data(), uint32_t(block_.size()));
        kzqx_menu::setMenuFileReader(readFile);
        kzqx_menu::setMenuRegion("US");
        kzqx_menu::setSoundPort(&sound);
        kzqx_menu::setFieldWaiter(stepFields);
        kzqx_menu::resetView();
        kzqx_menu::setScreenShown(true);
        root = new kzqx_menu::RootObject;
        stepped() = root;
        fieldsWaited() = 0;
    }

    void TearDown() override {
        delete root;
        stepped() = nullptr;
        kzqx_menu::setFieldWaiter(nullptr);
        kzqx_menu::setSoundPort(nullptr);
        kzqx_menu::setMenuFileReader(nullptr);
        menu_heap_pop();
    }

    static std::map<std::string, std::vector<uint8_t>>& files() {
        static std::map<std::string, std::vector<uint8_t>> f;
        return f;
    }
    static kzqx_menu::RootObject*& stepped() {
        static kzqx_menu::RootObject* r = nullptr;
        return r;
    }
    static int& fieldsWaited() {
        static int n = 0;
        return n;
    }

    static uint8_t* readFile(const char* path, uint32_t* size) {
        auto it = files().find(path);
        if (it == files().end()) return nullptr;
        auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
        std::memcpy(block, it->second.data(), it->second.size());
        *size = uint32_t(it->second.size());
        return block;
    }

    static void stepFields(int n) {
        fieldsWaited() += n;
        for (int i = 0; i < n; ++i)
            if (stepped()) stepped()->update();
    }

    kzqx_menu::RootObject* root = nullptr;
    RecordedSound sound;

private:
    std::vector<uint8_t> block_;
};

// The vertices of every primitive recorded in a command list, in order.
inline std::vector<std::vector<RvgPrimVertex>> recordedPrims(const CommandList& list) {
    std::vector<std::vector<RvgPrimVertex>> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_PRIM) continue;
        uint32_t n;
        std::memcpy(&n, c.payload + 8, 4);
        std::vector<RvgPrimVertex> v(n);
        std::memcpy(v.data(), c.payload + 12, 24 * size_t(n));
        out.push_back(v);
    }
    return out;
}

inline pagebuild::Item makeItem(const std::string& name, float left, float bottom, float w, float h,
                                float priority = 0) {
    pagebuild::Item i;
    i.name = name;
    i.left = left;
    i.bottom = bottom;
    i.width = w;
    i.height = h;
    i.priority = priority;
    return i;
}

inline pagebuild::Link makeLink(const std::string& item, const std::string& target, uint16_t kind) {
    pagebuild::Link l;
    l.item = item;
    l.target = target;
    l.flags = kind;
    return l;
}
