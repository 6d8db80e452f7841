// The memory-card screen's pages over made-up page binaries: one binary a page of
// "menu/memorycard.mbl", each with the layers and items that the screen's menus name, a pad
// source that plays a script of presses (scripted_menu_pad.h), menu sounds recorded, and field
// waits counted.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "memcard_files_fixture.h"
#include "scripted_menu_pad.h"
#include "page_builder/page_builder.h"

// Stands up the whole menu side of a memory-card test: SetUp stores a link file and one made-up
// binary a page among the game files, then registers the pad, the sounds, the field waiter and the
// file reader with the menu framework. A page read goes through recordingReader, which notes the
// page's name and passes the read on to the files fixture. A test plays presses through pad and
// afterwards compares pagesRead(), fields() and sounds.effects. The waiter and the reader carry no
// fixture pointer, so their results live in function statics that outlast a test and are reset in
// SetUp.
enum MemcardPagePad : uint32_t {
    // Each value is a single bit, so presses can be joined with |, and a script entry of 0 holds
    // none of them.
    kMcPadUp = 1,
    kMcPadDown = 2,
    kMcPadLeft = 4,
    kMcPadRight = 8,
    kMcPadStart = 16,
    kMcPadDecide = 64,
    kMcPadCancel = 128,
};

using MemcardPadScript = ScriptedMenuPad;

class MemcardSounds : public kzqx_menu::SoundPort {
public:
    // Kept in call order, so that a test can compare the whole sequence, as the save test does
    // with {7, 3, 7, 7, 1}.
    void playEffect(int n) override { effects.push_back(n); }
    // Music is reported as off, and the music calls below leave no trace, so tests can check
    // effects only.
    bool menuMusicOn() override { return false; }
    void setMusicVolumeKind(int) override {}
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

class MemcardPagesTest : public MemcardFilesTest {
protected:
    // The position ties a page to its binary: entry i is binary i + 2, so "gamesave" is 2 and
    // "demo_loader" is 7. recordingReader turns the number back into a name with the same offset.
    static constexpr const char* kPages[] = {"gamesave", "gameload", "gameload_g", "autoload", "file_operation",
                                             "demo_loader"};

    void SetUp() override {
        MemcardFilesTest::SetUp();
        // The region matches the folder menu/US/ in which the binaries are stored below and which
        // recordingReader looks for; the three have to change together.
        kzqx_menu::setMenuRegion("US");
        kzqx_menu::setSoundPort(&sounds);
        kzqx_menu::setFieldWaiter([](int n) { fields() += n; });
        kzqx_menu::setMenuPadSource(&pad);
        fields() = 0;
        gameFiles()["menu/icon/icon.sys"] = patterned(964, 1);
        gameFiles()["menu/icon/ICON_q_line.ico"] = patterned(1500, 2);
        // Binary 1 is the link file's common binary, kept loaded: each page has one of its own
        // from 2 on, so that the binaries read tell the pages shown.
        std::vector<pagebuild::LinkPage> links;
        pagebuild::PageBinary common;
        common.pages.push_back(pagebuild::Page{"common", {}, {}});
        gameFiles()["menu/US/memorycard1.pmb"] = pagebuild::build(common);
        for (size_t i = 0; i < std::size(kPages); ++i) {
            // The link entry and the file name below must carry the same number: "gameload" is
            // entry 1, linked as 3 and stored as memorycard3.pmb.
            links.push_back({kPages[i], uint16_t(i + 2), 0, "", "", "", {}});
            pagebuild::PageBinary binary;
            // Every page gets the same layers and differs only in its name, so one builder serves
            // all the pages.
            binary.pages.push_back(screenPage(kPages[i]));
            gameFiles()["menu/US/memorycard" + std::to_string(i + 2) + ".pmb"] = pagebuild::build(binary);
        }
        // Built after the loop, because the link file needs the entries of all the pages.
        gameFiles()["menu/memorycard.mbl"] = pagebuild::build(links);
        kzqx_menu::setMenuFileReader(recordingReader);
        pagesRead().clear();
    }
    // The pad and the sounds are members of the fixture, so the framework must let go of their
    // pointers before the fixture is destroyed.
    void TearDown() override {
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
        kzqx_menu::setSoundPort(nullptr);
        MemcardFilesTest::TearDown();
    }

    static int& fields() {
        static int n = 0;
        return n;
    }
    // The pages shown, in order, by the binaries read.
    static std::vector<std::string>& pagesRead() {
        static std::vector<std::string> p;
        return p;
    }
    static uint8_t* recordingReader(const char* path, uint32_t* size) {
        std::string p(path);
        const std::string head = "menu/US/memorycard";
        // Only paths that begin with the head count, which leaves out menu/memorycard.mbl. stoi
        // stops at the dot, so "3.pmb" gives 3 and then kPages[1], "gameload"; binary 1 is passed
        // over. A number has to follow the head, and it may not exceed the last page's.
        if (p.rfind(head, 0) == 0 && std::stoi(p.substr(head.size())) >= 2)
            pagesRead().push_back(kPages[std::stoi(p.substr(head.size())) - 2]);
        // The read is passed on whether or not it was recorded, so recording doesn't change what
        // the menu gets.
        return readGameFile(path, size);
    }

    // Leaves the class name unset; the callers that need an object made by class set it
    // themselves.
    static pagebuild::Item item(const std::string& name, float left, float bottom, float w = 40, float h = 20) {
        pagebuild::Item i;
        i.name = name;
        i.left = left;
        i.bottom = bottom;
        i.width = w;
        i.height = h;
        i.setColour(200, 200, 200, 128);
        return i;
    }
    // Stacks the items 22 apart from 160 up, so the third lies at 204. The positions only keep
    // 20-high items from overlapping: a seventh, at 292, already reaches past the window's edge at
    // 300.
    static pagebuild::Layer layer(const std::string& name, const std::vector<std::string>& items) {
        pagebuild::Layer l;
        l.name = name;
        // The window goes in first, and screenPage relies on finding it at plain[0].
        l.plain.push_back(item(name + "_window", 200, 150, 240, 150));
        float y = 160;
        for (const std::string& n : items) {
            l.plain.push_back(item(n, 220, y));
            y += 22;
        }
        return l;
    }
    static pagebuild::Page screenPage(const std::string& name) {
        pagebuild::Page p;
        p.name = name;
        pagebuild::Layer base;
        base.name = "defaultLayer";
        // The screen's own items, made by its table from their class names.
        for (pagebuild::Item i : {item("title_base", 0, 400, 640, 48), item("icon_view_slot1", 10, 60, 300, 320),
                                  item("icon_view_slot2", 330, 60, 300, 320), item("title_bar_slot1", 10, 380, 300, 20),
                                  item("title_bar_slot2", 330, 380, 300, 20), item("pt_free_slot1", 10, 30),
                                  item("pt_free_slot2", 330, 30)}) {
            // The loop takes copies because the elements of an initializer list are const and the
            // class name has yet to be set.
            i.className = i.name;
            base.objects.push_back(i);
        }
        base.objects.push_back(item("pt_message", 0, 0, 640, 20));
        base.objects.back().className = "pt_message";
        p.layers.push_back(base);
        p.layers.push_back(layer("root", {"root_m_slot1", "root_m_slot1_sel", "root_m_slot2", "root_m_slot2_sel",
                                          "root_text_insert_card", "root_text_select_card"}));
        p.layers.push_back(layer("confirm", {"confirm_icon_face", "confirm_m_ok", "confirm_m_ok_sel", "confirm_m_cancel",
                                             "confirm_m_cancel_sel", "confirm_m_cancel2", "confirm_m_cancel2_sel",
                                             "confirm_text_default", "confirm_text_nofile",
                                             "confirm_text_same_file_exist", "confirm_text_overwrite",
                                             "confirm_text_format_save", "confirm_text_approve", "confirm_text_load",
                                             "confirm_text_copy", "confirm_text_same_file", "confirm_text_delete",
                                             "confirm_text_format_copy_1", "confirm_text_format_copy_2",
                                             "confirm_text_name_change"}));
        // The layer is named in full but its items by a short prefix: "operation1" holds
        // "op1_icon_face", "op1_m_write", "op1_m_write_sel" and so on.
        for (int k = 1; k <= 4; ++k) {
            const std::string op = "op" + std::to_string(k);
            std::vector<std::string> items{op + "_icon_face"};
            for (const char* what : {"write", "copy", "delete", "comment", "load", "save"}) {
                items.push_back(op + "_m_" + what);
                items.push_back(op + "_m_" + what + "_sel");
            }
            pagebuild::Layer l = layer("operation" + std::to_string(k), items);
            // layer() has named the window "operation1_window" after the layer; it is renamed to
            // "op1_window" to share the prefix of its items.
            l.plain[0].name = op + "_window";
            p.layers.push_back(l);
        }
        p.layers.push_back(layer("confirm2", {"confirm2_m_ok", "confirm2_m_ok_sel", "confirm2_m_cancel",
                                              "confirm2_m_cancel_sel", "confirm2_text_overwrite", "confirm2_text_save",
                                              "confirm2_text_format_save_1", "confirm2_text_format_save_2",
                                              "confirm2_text_approve"}));
        p.layers.push_back(layer("working2", {"working2_text_save", "working2_text_warning", "working2_text_complete",
                                              "working2_m_ok", "working2_m_ok_sel"}));
        // With no items given, these layers hold just their window, such as "info_game_window".
        for (const char* info : {"info_game", "info_replay", "info_best_replay", "info_setting", "info_other"})
            p.layers.push_back(layer(info, {}));
        p.layers.push_back(layer("working", {"working_text_message", "working_text_warning", "working_text_complete",
                                             "working_m_ok", "working_m_ok_sel", "working_icon_face",
                                             "working_text_load", "working_text_copy", "working_text_delete",
                                             "working_text_save"}));
        p.layers.push_back(layer("readerror", {"readerror_m_ok", "readerror_m_ok_sel", "readerror_text_file_damage",
                                               "readerror_text_version_error"}));
        p.layers.push_back(layer("writeerror", {"writeerror_m_ok", "writeerror_m_ok_sel"}));
        p.layers.push_back(layer("nospace", {"nospace_m_ok", "nospace_m_ok_sel"}));
        // Put together by hand rather than by layer(), which would add a window.
        pagebuild::Layer hidden;
        hidden.name = "hidden";
        pagebuild::Item need = item("nospace_text_need", 220, 200);
        need.hasText = true;
        // The text is a format with room for one integer.
        need.text = "%d KB more";
        hidden.plain.push_back(need);
        hidden.plain.push_back(item("working_progress_bar", 220, 170, 200, 8));
        hidden.plain.push_back(item("working_bar_base", 220, 170, 200, 8));
        hidden.plain.push_back(item("working2_bar_base", 220, 170, 200, 8));
        hidden.plain.push_back(item("active_progress_bar", 220, 170, 200, 8));
        p.layers.push_back(hidden);
        return p;
    }

    MemcardPadScript pad;
    MemcardSounds sounds;
};
