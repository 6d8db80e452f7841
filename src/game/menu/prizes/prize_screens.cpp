/*
 * Runs one prize screen, from choosing it to booking the prize. runPrizeControl picks the screen,
 * allocates its two blocks and builds a control on the stack; runScreen then loads the page, runs
 * its frame loop and tears it down. The page makes its items by name through the factory tables,
 * and those that need the control's prize model or counter hold plain pointers to them, so the
 * items must be gone before the control is. One item steps the counter while the others only read
 * it, and the loop keeps the pad from the page until an unlock test passes.
 */
#include "game/menu/prizes/prize_screens.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/display_format.h"
#include "game/database/message_tables.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kMenuHeapSize = 0x100000;
constexpr int kPrizeMusic = 23;
// In item updates. The remaining-money text takes about 60 to fade in, so it stands fully visible
// for about another 60 before the counting starts.
constexpr int kCounterDelay = 120;
// Tied to the times in makeModel: a delay of 1 and a fade of 2 end at frame (1 + 2) * 60 = 180.
// Change one without the other and the button may open while the model is still fading in.
constexpr int kArcadeLockFields = 180;

// Sets the item's own text when it changed.
void showText(Item& item, const char* text) {
    // ownText can be null, which strcmp must not be given. The items call this on every draw, so
    // the comparison saves a setText while the amount stands still.
    const char* shown = item.ownText;
    if (!shown || std::strcmp(shown, text) != 0) item.setText(text);
}

MiniPrizeControlBase* controlOf(void* context) { return static_cast<MiniPrizeControlBase*>(context); }

Object* makeCount(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t* args) {
    MiniPrizeControlBase* control = controlOf(context);
    if (!control || !control->counter) return nullptr;
    // Makes counterFinished wait. Without this item nothing steps the counter, and waiting for it
    // would keep the button locked for good.
    control->counting = true;
    return new PrizeCounterControlItem(record, layout, control->counter, control, int(args[0]));
}

Object* makeCountShadow(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    MiniPrizeControlBase* control = controlOf(context);
    if (!control || !control->counter) return nullptr;
    return new PrizeCounterShadowItem(record, layout, control->counter);
}

Object* makeRemain(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    MiniPrizeControlBase* control = controlOf(context);
    if (!control || !control->counter) return nullptr;
    return new PrizeCounterRemainItem(record, layout, control->counter);
}

Object* makeRank(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    MiniPrizeControlBase* control = controlOf(context);
    auto* item = new Item(record, layout);
    char text[64];
    prizePlaceText(control ? control->place : -1, text, int(sizeof text));
    item->setText(text);
    return item;
}

Object* makeModel(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    MiniPrizeControlBase* control = controlOf(context);
    return new TrophyItem(record, layout, control ? &control->prize : nullptr, 1.0f, 2.0f);
}

// Sorted by name, as the pages search them.
const FactoryRow kCareerItems[] = {
    {"count", makeCount, {kCounterDelay, 0, 0, 0}},
    {"count_shadow", makeCountShadow, {0, 0, 0, 0}},
    {"get_money_disp", makeRemain, {0, 0, 0, 0}},
    {"rank_disp", makeRank, {0, 0, 0, 0}},
    {"render_model", makeModel, {0, 0, 0, 0}},
};
// Has no counter rows, as the arcade control leaves its counter null. It needs the same name order
// as the table above.
const FactoryRow kArcadeItems[] = {
    {"rank_disp", makeRank, {0, 0, 0, 0}},
    {"render_model", makeModel, {0, 0, 0, 0}},
};

bool counterFinished(MiniPrizeControlBase& control, int) {
    return !control.counting || (control.counter && control.counter->done());
}
bool arcadeHoldOver(MiniPrizeControlBase&, int frame) { return frame >= kArcadeLockFields; }

// begin and end run as a pair only after a successful load; unload runs either way. N is deduced
// from the table, so the row count always matches it.
template <int N>
void runScreen(MiniPrizeControlBase& control, const char* linkFile, const char* page, bool restartMusic,
               bool endTransition, const FactoryRow (&items)[N], bool (*unlocked)(MiniPrizeControlBase&, int)) {
    if (control.load(linkFile)) {
        control.begin(kPrizeMusic, restartMusic, endTransition);
        control.pages.setHandlerTable(items, N, &control);
        control.runPage(page, unlocked);
        control.end();
    }
    control.unload();
}

}  // namespace

void prizePlaceText(int place, char* out, int size) {
    static const char* const kPlaces[3] = {"1st", "2nd", "3rd"};
    // Places count from 0 and stop at 5: place 3 gives "4th", and places 5 and 9 both give "6th".
    const int p = place < 5 ? place : 5;
    if (p < 0) std::snprintf(out, size_t(size), "Next, let's do your best.");
    else if (p < 3) std::snprintf(out, size_t(size), "%s", kPlaces[p]);
    else std::snprintf(out, size_t(size), "%dth", p + 1);
}

void prizeCreditsText(int64_t value, char* out, int size) {
    char number[32];
    formatNumber(number, sizeof number, value);
    std::snprintf(out, size_t(size), "Cr. %s", number);
}

MiniPrizeControlBase::MiniPrizeControlBase(void* block, int place, int kind, int64_t money)
    : money(money), block(block), place(place) {
    // Values out of range become -1 in the record only. Place 3 gives medal -1, while the member
    // place stays 3 for the rank text.
    record.kind = kind >= 1 && kind <= 8 ? kind : -1;
    record.medal = place >= 0 && place <= 2 ? place : -1;
}

// Has to run before the model block is freed, since the control uses that block without owning it.
MiniPrizeControlBase::~MiniPrizeControlBase() { prize.unload(); }

bool MiniPrizeControlBase::load(const char* linkFile) {
    if (!loadPrizeLink(*this, linkFile, "prize screen")) return false;
    prize.shown = MiniPrize::Prize{};
    prize.setPrize(record, block, kModelBlockSize, 1);
    return true;
}

void MiniPrizeControlBase::begin(int musicTrack, bool restartMusic, bool endTransition) {
    attachPads();
    runFrame();
    renderer.activate();
    setClearing(0);
    if (endTransition) {
        renderer.endWithTransition = 1;
        renderer.transitionType = 0;
    }
    if (restartMusic) playMenuMusic(0, musicTrack, 1.0f);
    else startMenuBgm(0, musicTrack, 1.0f);
}

void MiniPrizeControlBase::runPage(const char* page, bool (*unlocked)(MiniPrizeControlBase&, int)) {
    pages.clearTimerFired();
    pages.setPage(page, nullptr);
    pages.buildPage(nullptr);
    gamePrintf("menus: prize screen page %s\n", page);
    bool locked = true;
    // done is tested again after the step because the step itself can end the page; the break then
    // skips the frame and the unlock test.
    for (int frame = 0; !pages.done; ++frame) {
        // Until the prize has been shown the page's button takes no press: decide hurries the
        // counter instead.
        pages.pad = locked ? MenuPad{} : menu.menuPad();
        syncRender(renderer);
        pages.step();
        if (pages.done) break;
        ControlBase::runFrame();
        // frame starts at 0, so the arcade test first passes on the 181st pass. locked never
        // becomes true again, so the focus is set once, and the page gets the real pad from the
        // next pass on.
        if (locked && unlocked(*this, frame)) {
            locked = false;
            pages.setFocus(0);
            gamePrintf("menus: prize screen %s takes the pad\n", page);
        }
    }
    pages.endSubPage();
}

void MiniPrizeControlBase::end() {
    if (SoundPort* port = soundPort()) port->stopMusic();
    pages.clear();
    renderer.deactivate();
    waitFields(2);
    detachPads();
}

void MiniPrizeControlBase::unload() { pages.unload(); }

PrizeCounterControlItem::PrizeCounterControlItem(ItemRecord record, const PageLayout* layout, PrizeCounter* counter,
                                                 ControlBase* control, int delay)
    : Item(record, layout), counter(counter), control(control), delay(delay) {
    char text[48];
    prizeCreditsText(counter->current, text, int(sizeof text));
    setText(text);
}

void PrizeCounterControlItem::update() {
    // With a delay of 120, the 121st update sets running and the 122nd is the first to step the
    // counter. Presses during the delay are not counted.
    if (!running) {
        if (++waited > delay) running = true;
    } else if (!counter->done()) {
        // Reads the control's menu directly, because runPage hands the page an empty pad until the
        // counter is done.
        if (control && control->menu.decide) {
            if (++presses == 1) counter->multiplier = 3;
            else counter->current = counter->target;
        }
        counter->step();
    }
    Item::update();
}

void PrizeCounterControlItem::draw() {
    char text[48];
    prizeCreditsText(counter->current, text, int(sizeof text));
    showText(*this, text);
    Item::draw();
}

void PrizeCounterShadowItem::draw() {
    char text[48];
    prizeCreditsText(counter->current, text, int(sizeof text));
    showText(*this, text);
    Item::draw();
}

PrizeCounterRemainItem::PrizeCounterRemainItem(ItemRecord record, const PageLayout* layout, PrizeCounter* counter)
    : Item(record, layout), counter(counter) {
    alpha = 0;
}

void PrizeCounterRemainItem::update() {
    constexpr float kFade = 1.0f / 60;
    // Each stage takes at least one update, even if the counter is already done on arrival. The
    // button unlocks when the counter finishes, so the page can end during the hold or the
    // fade-out.
    switch (stage) {
        case 0:
            alpha += kFade;
            if (alpha >= 1) alpha = 1, stage = 1;
            break;
        case 1:
            if (counter->done()) stage = 2;
            break;
        case 2:
            if (++held >= 60) stage = 3;
            break;
        case 3:
            alpha -= kFade;
            if (alpha <= 0) alpha = 0, stage = 4;
            break;
        default:
            alpha = 0;
            break;
    }
    Item::update();
}

void PrizeCounterRemainItem::draw() {
    char number[32], text[96];
    formatNumber(number, sizeof number, counter->remaining());
    std::snprintf(text, sizeof text, "%s Cr. %s", KZQXMSGPRIZE_RT_MSG::message.text(0), number);
    showText(*this, text);
    if (alpha > 0) Item::draw();
}

TrophyItem::TrophyItem(ItemRecord record, const PageLayout* layout, PrizeBase* model, float delay, float fade)
    : Item(record, layout), model(model) {
    // Negative times count as 0, which keeps endFrame from falling before startFrame.
    const float d = delay > 0 ? delay : 0, f = fade > 0 ? fade : 0;
    startFrame = int32_t(d * 60);
    endFrame = int32_t((f + d) * 60);
    if (model) model->start();
}

TrophyItem::~TrophyItem() {
    if (!model) return;
    model->stop();
    model->release();
}

void TrophyItem::update() {
    if (stage == 0) {
        if (frame >= startFrame) stage = 1;
    } else if (stage == 1) {
        // The + 1 avoids a division by zero when the fade is 0. For frames 60 to 180 the step is
        // 1/121: 120 updates reach about 0.99, and the next stage sets exactly 1.
        modelAlpha += 1.0f / float(endFrame - startFrame + 1);
        if (modelAlpha > 1) modelAlpha = 1;
        if (modelAlpha < 0) modelAlpha = 0;
        if (frame >= endFrame) stage = 2;
    } else {
        modelAlpha = 1;
    }
    if (stage != 0 && model) model->step();
    ++frame;
    Item::update();
}

void TrophyItem::draw() {
    if (model && model->model) drawPrizeModel(*model, modelAlpha, offsetX(), 0);
}

int runPrizeControl(kzqx_game::GameStatus& state, int64_t money, int place, int kind, bool consolation) {
    const PrizeScreen screen = prizeScreenFor(money, place, kind, consolation);
    kzqx_game::GameStatus* status = &state;
    if (screen == PrizeScreen::kNone) return 0;
    const int p = place < 5 ? place : 5;
    resetView();
    void* modelBlock = gameHeapMemalign(64, MiniPrizeControlBase::kModelBlockSize);
    void* heap = gameHeapMemalign(64, kMenuHeapSize);
    if (!modelBlock || !heap) {
        gameHeapFree(modelBlock);
        gameHeapFree(heap);
        gamePrintf("menus: prize screen: no room for its blocks\n");
        return 0;
    }
    // Each control lives in its own branch below, so it is destroyed before the pop and before
    // either block is freed.
    menu_heap_push(heap, kMenuHeapSize);
    if (screen == PrizeScreen::kArcadeTrophy) {
        ArcadeTrophyControl control(modelBlock, p, kind, 0);
        runScreen(control, "menu/arcade_mini.mbl", "arcade_mini", false, false, kArcadeItems, arcadeHoldOver);
        waitFields(1);
    } else if (screen == PrizeScreen::kCareerTrophy) {
        // Counts from the credits held before booking: 10,000 with a prize of 5,000 runs to
        // 15,000. That is why bookPrize comes after the screen.
        KZmodeTrophyControl control(modelBlock, p, kind, money, status->fixed.credits);
        runScreen(control, "menu/kzmode_mini.mbl", "kzmode_mini", false, true, kCareerItems, counterFinished);
    } else {
        ConsolationControl control(modelBlock, p, kind, money, status->fixed.credits);
        runScreen(control, "menu/consolation_prize.mbl", "consolation_prize", true, false, kCareerItems, counterFinished);
    }
    bookPrize(*status, screen, money, p, kind);
    if (screen != PrizeScreen::kArcadeTrophy) waitFields(1);
    gamePrintf("menus: prize screen %d: %lld Cr. for place %d (prize kind %d)\n", int(screen), (long long)money, p + 1, kind);
    menu_heap_pop();
    gameHeapFree(heap);
    gameHeapFree(modelBlock);
    return 1;
}

}  // namespace kzqx_menu
