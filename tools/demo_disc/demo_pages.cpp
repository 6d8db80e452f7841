#include "demo_pages.h"

#include <cstring>

#include "card_icon_builder.h"
#include "demo_career.h"
#include "page_builder/page_builder.h"
#include "page_builder/page_script.h"

namespace demo_disc {

// The region's page binaries live in its folder, the demo's in US.
const PageFile kPageFiles[] = {
    // The career screen the game boots to: its link file and the binary of its root page.
    {"kz_mode.mbldesc", "menu/kz_mode.mbl"},
    {"kz_mode.pmbdesc", "menu/US/kz_mode1.pmb"},
    // Its race class, event entry, dealer and refusal pages.
    {"kz_mode_career.pmbdesc", "menu/US/kz_mode2.pmb"},
    // The arcade menu: its link file, an empty common binary and its pages' binary.
    {"arcade.mbldesc", "menu/arcade.mbl"},
    {"arcade_common.pmbdesc", "menu/US/arcade1.pmb"},
    {"arcade.pmbdesc", "menu/US/arcade2.pmb"},
    // The memory-card screen: its link file, an empty common binary and the binary of its game
    // save and automatic load pages.
    {"memorycard.mbldesc", "menu/memorycard.mbl"},
    {"memorycard_common.pmbdesc", "menu/US/memorycard1.pmb"},
    {"memorycard_save.pmbdesc", "menu/US/memorycard2.pmb"},
    // Its file browser's pages: the card files' and the demonstrations'.
    {"memorycard_files.pmbdesc", "menu/US/memorycard3.pmb"},
    // The race's pause menu, read by the race from its region's folder.
    {"pause1.pmbdesc", "menu/US/pause1.pmb"},
    // The result screen the race shows when the player has finished, from the same folder.
    {"result1.pmbdesc", "menu/US/result1.pmb"},
    // The quick menu after an arcade race: its link file and the binary of its root page.
    {"qm_arc_result.mbldesc", "menu/qm_arc_result.mbl"},
    {"qm_arc_result.pmbdesc", "menu/US/qm_arc_result1.pmb"},
    // The time trial's pause menu (with its retry) and its quick menu before each lap.
    {"pause3.pmbdesc", "menu/US/pause3.pmb"},
    // The replay's pause menu and its option panels for one and two players.
    {"pause2.pmbdesc", "menu/US/pause2.pmb"},
    {"replay_panel1.pmbdesc", "menu/US/replay_panel1.pmb"},
    {"replay_panel2.pmbdesc", "menu/US/replay_panel2.pmb"},
    {"qm_arc_tt_ltd.mbldesc", "menu/qm_arc_tt_ltd.mbl"},
    {"qm_arc_tt_ltd.pmbdesc", "menu/US/qm_arc_tt_ltd1.pmb"},
    // The car settings screen the quick menus open: its link file and its pages' binary.
    {"setting.mbldesc", "menu/setting.mbl"},
    {"setting.pmbdesc", "menu/US/setting1.pmb"},
    // A career race's quick menus: the event's before the race (start, leave) and the result's
    // after it.
    {"qm_kz_event.mbldesc", "menu/qm_kz_event.mbl"},
    {"qm_kz_event.pmbdesc", "menu/US/qm_kz_event1.pmb"},
    {"qm_kz_result.mbldesc", "menu/qm_kz_result.mbl"},
    {"qm_kz_result.pmbdesc", "menu/US/qm_kz_result1.pmb"},
    // The prize screens after a career race: the trophy's for the first three places, the
    // consolation's after them, each counting the prize money up.
    {"kzmode_mini.mbldesc", "menu/kzmode_mini.mbl"},
    {"kzmode_mini.pmbdesc", "menu/US/kzmode_mini1.pmb"},
    {"consolation_prize.mbldesc", "menu/consolation_prize.mbl"},
    {"consolation_prize.pmbdesc", "menu/US/consolation_prize1.pmb"},
    // The arcade's trophy screen after a single race won.
    {"arcade_mini.mbldesc", "menu/arcade_mini.mbl"},
    {"arcade_mini.pmbdesc", "menu/US/arcade_mini1.pmb"},
    // The licence-won and trophy-won screens, each over its turning prize model, and the car-won
    // and car-not-won screens.
    {"lc_get.mbldesc", "menu/lc_get.mbl"},
    {"lc_get.pmbdesc", "menu/US/lc_get1.pmb"},
    {"trophy_get.mbldesc", "menu/trophy_get.mbl"},
    {"trophy_get.pmbdesc", "menu/US/trophy_get1.pmb"},
    {"car_get.mbldesc", "menu/car_get.mbl"},
    {"car_get.pmbdesc", "menu/US/car_get1.pmb"},
    {"not_get_car.mbldesc", "menu/not_get_car.mbl"},
    {"not_get_car.pmbdesc", "menu/US/not_get_car1.pmb"},
    // The data logger's top page: its link file and the page's binary.
    {"logger.mbldesc", "menu/logger.mbl"},
    {"logger.pmbdesc", "menu/US/logger1.pmb"},
    // The option screen the career screen's OPTIONS opens: its link file and its pages' binary.
    {"option.mbldesc", "menu/option.mbl"},
    {"option.pmbdesc", "menu/US/option1.pmb"},
};
const int kPageFileCount = int(sizeof(kPageFiles) / sizeof(kPageFiles[0]));

namespace {

const char* page_text(const char* name) {
    for (int i = 0; i < kPageTextCount; ++i) {
        if (std::strcmp(kPageTexts[i].name, name) == 0) return kPageTexts[i].text;
    }
    return nullptr;
}

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The game save's icon on the card: one flat-shaded triangle on a plain texture.
std::string game_save_icon() {
    fixtures::IconFile icon;
    icon.flags = 4;
    const int16_t corners[3][2] = {{-2048, 2048}, {2048, 2048}, {0, -2048}};
    for (const auto& c : corners) {
        fixtures::IconVertex v;
        v.positions[0][0] = c[0];
        v.positions[0][1] = c[1];
        v.rgb[0] = 224, v.rgb[1] = 176, v.rgb[2] = 64;
        icon.vertices.push_back(v);
    }
    icon.texture.assign(128 * 128, 0x7FFF);
    return as_string(icon.bytes());
}

// The template of a save's icon.sys that the game fills in: its "PS2D" mark, an opaque dark blue
// background, one white light from the front and a grey ambient light.
std::string icon_sys_template() {
    std::string sys(964, '\0');
    std::memcpy(&sys[0], "PS2D", 4);
    auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) sys[at + size_t(i)] = char(v >> (8 * i));
    };
    auto f32 = [&](size_t at, float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(at, bits);
    };
    u32(0x0C, 0);  // background transparency
    for (int corner = 0; corner < 4; ++corner) {
        const uint32_t rgba[4] = {16, 32, 64, 0};
        for (int k = 0; k < 4; ++k) u32(0x10 + 16 * size_t(corner) + 4 * size_t(k), rgba[k]);
    }
    f32(0x50 + 8, 1.0f);  // the first light's direction: z
    for (int k = 0; k < 3; ++k) f32(0x80 + 4 * size_t(k), 1.0f);
    for (int k = 0; k < 3; ++k) f32(0xB0 + 4 * size_t(k), 0.25f);
    return sys;
}

}  // namespace

void add_card_icons(DemoFiles& files) {
    files.emplace_back("menu/icon/icon.sys", icon_sys_template());
    files.emplace_back("menu/icon/ICON_q_line.ico", game_save_icon());
    // A replay's and a car setting's icons on the card: the same triangle.
    files.emplace_back("menu/icon/ICON_full.ico", game_save_icon());
    files.emplace_back("menu/icon/ICON_setting.ico", game_save_icon());
}

bool add_pages(DemoFiles& files, std::string& error) {
    for (int i = 0; i < kPageFileCount + kCareerPageFileCount; ++i) {
        const PageFile& file = i < kPageFileCount ? kPageFiles[i] : kCareerPageFiles[i - kPageFileCount];
        const std::string name = file.description;
        const char* text = page_text(name.c_str());
        if (!text) {
            error = name + ": no such description in the program";
            return false;
        }
        std::vector<uint8_t> bytes;
        if (ends_with(name, ".pmbdesc")) {
            pagebuild::PageBinary binary;
            if (!pagebuild::parsePageScript(text, &binary, &error)) {
                error = name + ": " + error;
                return false;
            }
            bytes = pagebuild::build(binary);
        } else if (ends_with(name, ".mbldesc")) {
            std::vector<pagebuild::LinkPage> pages;
            if (!pagebuild::parseLinkScript(text, &pages, &error)) {
                error = name + ": " + error;
                return false;
            }
            bytes = pagebuild::build(pages);
        } else {
            error = name + ": neither a page binary's nor a link file's description";
            return false;
        }
        files.emplace_back(file.volumePath, std::string(bytes.begin(), bytes.end()));
    }
    return true;
}

}  // namespace demo_disc
