// The prize screens after a race: the arcade trophy, the career trophy with the prize money
// counting up, and the career consolation prize, each over the race's small prize model; and
// the items that show the counter and a prize model on a page.
#pragma once

#include <cstdint>

#include "base/stdlib/game_printf.h"
#include "game/hud/display/mini_prize.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/framework/prize_counter.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

namespace kzqx_game {
class GameStatus;
}

namespace kzqx_menu {

class ControlBaseWithPageManager : public ControlBase {
public:
    PageManager pages;
};

// Loads a prize screen's link file over its renderer's root; false, logged with the screen's
// kind, when it is missing.
template <typename Control>
bool loadPrizeLink(Control& control, const char* linkFile, const char* screen) {
    control.pages.reset(&control.renderer.root, nullptr);
    if (control.pages.loadFile(linkFile)) return true;
    gamePrintf("menus: %s: %s is missing\n", screen, linkFile);
    return false;
}

// A prize screen's control: its prize model (kind 1..8, medal 0..2 or -1), the money, the
// place shown and the renderer whose root holds the page.
class MiniPrizeControlBase : public ControlBaseWithPageManager {
public:
    static constexpr uint32_t kModelBlockSize = 204800;

    MiniPrizeControlBase(void* block, int place, int kind, int64_t money);
    ~MiniPrizeControlBase() override;

    // The link file and the prize model; begin, the page run, end and unload as their names say.
    bool load(const char* linkFile);
    void begin(int musicTrack, bool restartMusic, bool endTransition);
    // Runs the page until it ends; its buttons take the pad once `unlocked` answers true.
    void runPage(const char* page, bool (*unlocked)(MiniPrizeControlBase&, int frame));
    void end();
    void unload();

    // The prize money's counter: the career's screens have one, the arcade's none.
    PrizeCounter* counter = nullptr;
    // Whether the page made an item that steps the counter (a page without one does not wait
    // for it).
    bool counting = false;

    MiniPrize prize;
    MiniPrize::Prize record;
    int64_t money;
    RenderBase renderer;
    void* block;
    int place;
};

class ArcadeTrophyControl : public MiniPrizeControlBase {
public:
    using MiniPrizeControlBase::MiniPrizeControlBase;
};

// The career's screens count the money from the credits to the credits with the prize.
class KZmodeTrophyControl : public MiniPrizeControlBase {
public:
    KZmodeTrophyControl(void* block, int place, int kind, int64_t money, int64_t credits)
        : MiniPrizeControlBase(block, place, kind, money), prizeCounter(credits, credits + money) {
        counter = &prizeCounter;
    }
    PrizeCounter prizeCounter;
};

class ConsolationControl : public KZmodeTrophyControl {
public:
    using KZmodeTrophyControl::KZmodeTrophyControl;
};

// "Cr. %s" of the counter's value; it starts the counter after its delay in frames and steps it
// every frame until done. Decide once hurries the counter threefold, twice ends it.
class PrizeCounterControlItem : public Item {
public:
    PrizeCounterControlItem(ItemRecord record, const PageLayout* layout, PrizeCounter* counter,
                            ControlBase* control, int delay);
    void update() override;
    void draw() override;

    PrizeCounter* counter;
    ControlBase* control;
    int32_t delay;
    int32_t waited = 0;
    int32_t presses = 0;
    bool running = false;
};

// "Cr. %s" of the counter's value, refreshed every draw.
class PrizeCounterShadowItem : public Item {
public:
    PrizeCounterShadowItem(ItemRecord record, const PageLayout* layout, PrizeCounter* counter)
        : Item(record, layout), counter(counter) {}
    void draw() override;
    PrizeCounter* counter;
};

// The prize's text and the amount still to count: fades in, waits for the counter, holds a
// second, fades out and stays hidden.
class PrizeCounterRemainItem : public Item {
public:
    PrizeCounterRemainItem(ItemRecord record, const PageLayout* layout, PrizeCounter* counter);
    void update() override;
    void draw() override;
    PrizeCounter* counter;
    int32_t stage = 0;
    int32_t held = 0;
};

// A prize model on a page: invisible until its delay, then fading in over its fade time, then
// shown, the model animating once it shows. ChampionShipTrophyItem draws it 160 pixels right.
class TrophyItem : public Item {
public:
    // A model given is started (shown, animating, at its start pose); the item stops and
    // releases it when it goes.
    TrophyItem(ItemRecord record, const PageLayout* layout, PrizeBase* model, float delay, float fade);
    ~TrophyItem() override;
    void update() override;
    void draw() override;
    virtual float offsetX() const { return 0; }

    PrizeBase* model;
    float modelAlpha = 0;
    int32_t stage = 0;
    int32_t frame = 0;
    int32_t startFrame;
    int32_t endFrame;
};

class ChampionShipTrophyItem : public TrophyItem {
public:
    using TrophyItem::TrophyItem;
    float offsetX() const override { return 160; }
};

// The place as the prize screens show it: "1st", "2nd", "3rd", "4th" to "6th", and the
// encouragement for no place.
void prizePlaceText(int place, char* out, int size);
// "Cr. " and the value with a comma every three digits.
void prizeCreditsText(int64_t value, char* out, int size);

// The prize screen of a race's prize (money, finishing place, the event's prize kind: 1 to 4
// arcade, 5 to 8 career), then the prize booked into the game status. 1 when a screen was shown.
int runPrizeControl(kzqx_game::GameStatus& status, int64_t money, int place, int kind, bool consolation);

}  // namespace kzqx_menu
