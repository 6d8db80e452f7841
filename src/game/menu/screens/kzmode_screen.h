// The career screen: the pages of "menu/kz_mode.mbl" run until the player chooses something the
// game loop must do (a race, a test, another screen), handed over through the menu state, or
// until the root page is left or times out (then the game loop plays its demos). The screen
// keeps the player's place as the menu state's return page.
#pragma once

#include <cstdint>

#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

namespace kzqx_menu {

// What the career screen needs from the rest of the game.
struct KzmodeServices {
    CareerSources sources;
    // The product configuration's idle time of the root page, in seconds of 60 fields.
    int idleSeconds = 0;
    // A memory-card operation (29 a friend's garage into the object, 25 the game saved);
    // 0 when nothing was done.
    int (*cardOperation)(int operation, void* object) = nullptr;
};

// Advances the title movie behind the career pages, then draws like every screen.
class KzmodeRender : public RenderBase {
public:
    void draw(FrameBuffer* frame) override;
};

class KzmodeControl : public ControlBase {
public:
    explicit KzmodeControl(const KzmodeServices& services);
    ~KzmodeControl() override;
    KzmodeControl(const KzmodeControl&) = delete;
    KzmodeControl& operator=(const KzmodeControl&) = delete;

    int run();
    int runGarageTrade();
    bool loadLinkFile();
    void begin();
    void end();
    void unloadLinkFile();
    int runPages();
    int runRootPage(const char* page);
    void runPage(const char* page);

    KzmodeRender renderer;
    PageManager pages;
    // rootFocus, goTop, goMap, previousPower, sortKind, sortCursor and the oil-change gauge.
    CareerContext context;
    int idleSeconds = 0;

private:
    kzqx_game::GameStatus* status() const { return context.sources.status; }
    void leavePage();
    void logPageChange(char (&shown)[64]);
    CursorMemo memo_{};
    char lastPage_[64] = {};
};

// The career screen's services as the game's wiring sets them; a run copies them and adds the
// run's data (configuration, game statuses, idle time).
KzmodeServices& kzmodeServices();

// Runs the career screen passes until a choice leaves it: 1 with the menu state's mode set, 0
// when nothing was chosen. The trade and the home save run here and come back.
int runKzmodeScreen(const KzmodeServices& services);

}  // namespace kzqx_menu
