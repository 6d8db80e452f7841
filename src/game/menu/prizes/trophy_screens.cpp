/*
 * Runs the two prize screens that follow a licence or a championship won, and writes the win into
 * the game status. Both runs take a menu heap, load the page and its model, let a first message
 * layer fade out, show the next one, and step the page until the player ends it. The page's items
 * come from factory tables whose context is the screen's control, so the page, its model and the
 * money counter share that one object. The record is written after the page has closed, except for
 * the trophy's flag, which is set when the trophy is chosen.
 */
#include "game/menu/prizes/trophy_screens.h"

#include <cstdio>

#include "base/numbers/race_random.h"
#include "base/stdlib/game_printf.h"
#include "game/gl/gl_matrix.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "game/options/pc_challenge.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kScreenHeap = 4194304;
constexpr int kLicenceMusic = 33, kTrophyMusic = 24;

// A weight counts against the sum of them all, 2258 as listed: champ_07 at 500 comes up in about
// 22% of draws, champ_06 at 1 in about 0.04%. A trophy's place in the list is also its index and
// its flag bit, so the order must stay.
struct Trophy {
    const char* name;
    float weight;
};
constexpr Trophy kTrophies[kTrophyCount] = {{"champ_00", 400}, {"champ_01", 350}, {"champ_02", 250}, {"champ_03", 450},
                                            {"champ_04", 2},   {"champ_05", 160}, {"champ_06", 1},   {"champ_07", 500},
                                            {"champ_08", 25},  {"champ_09", 120}};
// Indexed by the same licence number as kLicenceLayers below; the two must keep one order, or a
// card shows another licence's messages.
constexpr const char* kLicenceModels[6] = {"lic_b", "lic_a", "lic_ib", "lic_ia", "lic_s", "lic_d"};
constexpr const char* kLicenceLayers[6] = {"b", "a", "ib", "ia", "s", "d"};

Object* makeLicenceModel(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    auto* control = static_cast<PrizeControlBase*>(context);
    return new TrophyItem(record, layout, control ? &control->model : nullptr, 2.0f, 1.0f);
}

// The context was stored by beginScreen as a PrizeControlBase pointer, so this cast holds only for
// a table installed with a TrophyGetControl.
TrophyGetControl* trophyControl(void* context) { return static_cast<TrophyGetControl*>(context); }

Object* makeTrophyCount(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    TrophyGetControl* control = trophyControl(context);
    if (!control) return nullptr;
    // Tells the step callback in runTrophyGetControl that there is a count to wait for. On a page
    // without a count item it stays false and the last message comes at once.
    control->counting = true;
    return new PrizeCounterControlItem(record, layout, &control->counter, control, 360);
}
// Reads the same counter as the count item, so the two show one value; without a control no item
// is made.
Object* makeTrophyShadow(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    TrophyGetControl* control = trophyControl(context);
    return control ? new PrizeCounterShadowItem(record, layout, &control->counter) : nullptr;
}
Object* makeTrophyRemain(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    TrophyGetControl* control = trophyControl(context);
    return control ? new PrizeCounterRemainItem(record, layout, &control->counter) : nullptr;
}
Object* makeTrophyModel(void* context, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    TrophyGetControl* control = trophyControl(context);
    return new ChampionShipTrophyItem(record, layout, control ? &control->model : nullptr, 3.0f, 1.5f);
}

const FactoryRow kLicenceItems[] = {{"render_model", makeLicenceModel, {0, 0, 0, 0}}};
const FactoryRow kTrophyItems[] = {
    {"count", makeTrophyCount, {0, 0, 0, 0}},
    {"count_shadow", makeTrophyShadow, {0, 0, 0, 0}},
    {"get_money_disp", makeTrophyRemain, {0, 0, 0, 0}},
    {"render_model", makeTrophyModel, {0, 0, 0, 0}},
};

bool loadScreen(PrizeControlBase& control, const char* linkFile) { return loadPrizeLink(control, linkFile, "prize screen"); }

// N is taken from the array itself, so the row count always fits the table. Call it before setPage
// and buildPage: the handler table has to be in place when the page's items are made.
template <int N>
void beginScreen(PrizeControlBase& control, int music, const FactoryRow (&items)[N]) {
    control.attachPads();
    control.runFrame();
    control.renderer.activate();
    setClearing(0);
    control.renderer.endWithTransition = 1;
    control.renderer.transitionType = 0;
    startMenuBgm(0, music, 1.0f);
    control.pages.setHandlerTable(items, N, &control);
}

// The page's layer of that name made and shown over the page; null when the page has none.
Transitive* showLayer(PrizeControlBase& control, const char* name) {
    PageLayout* layout = control.pages.currentLayout();
    Transitive* layer = layout ? layout->createLayer(name, false) : nullptr;
    Object* parent = control.pages.pageRoot(control.pages.depth());
    // A layer made without a root to hang on has no owner yet and is deleted here; once attached
    // it is left to its parent.
    if (!layer || !parent) {
        gamePrintf("menus: prize screen: the page has no layer %s\n", name);
        delete layer;
        return nullptr;
    }
    layer->attachTo(parent);
    return layer;
}

// A message layer's close: its items fade out over a second, then the layer goes.
constexpr Operation kItemFadeOut[] = {Operation{25, 0, 0, {-1.0f, 1.0f, 0, 0, 0, 0}, 1, nullptr, nullptr},
                                      Operation{3, 0, 0, {}, 1, nullptr, nullptr}};
// Its 1.0f goes with the one in kItemFadeOut: change both together, or the layer goes before its
// items have faded.
constexpr Operation kLayerClose[] = {Operation{5, 0, 0, {1.0f, 0, 0, 0, 0, 0}, 1, nullptr, nullptr},
                                     Operation{6, 0, 0, {}, 1, nullptr, nullptr}};

// Accepts the null that showLayer gives for a missing layer. The layer goes by itself once its
// program ends, so the caller must not use the pointer afterwards.
void fadeOutLayer(Transitive* layer) {
    if (!layer) return;
    // Only direct children are given the fade, and those that are not Transitive are passed over.
    for (Object* c = layer->firstChild; c; c = c->nextSibling)
        if (auto* t = dynamic_cast<Transitive*>(c)) t->addOperation(kItemFadeOut);
    layer->addOperation(kLayerClose);
}

// Steps the page with the pad until it ends; `each` runs once a frame before the step.
template <typename Each>
void stepPage(PrizeControlBase& control, bool& locked, Each each) {
    // `locked` is a reference so that `each` can release the pad; as `each` runs first, the
    // release counts in the same frame.
    while (!control.pages.done) {
        each();
        // While locked the page is still stepped, but with an empty pad, so it goes on moving and
        // hears no button.
        control.pages.pad = locked ? MenuPad{} : control.menu.menuPad();
        control.syncRender(control.renderer);
        control.pages.step();
        if (control.pages.done) break;
        // Named with its class so that a derived class's runFrame is not called instead.
        control.ControlBase::runFrame();
    }
    control.pages.endSubPage();
}

void endScreen(PrizeControlBase& control) {
    if (SoundPort* port = soundPort()) port->stopMusic();
    control.pages.clear();
    control.renderer.deactivate();
    waitFields(2);
    control.detachPads();
}

// Called on both paths, also when loadScreen failed and beginScreen and endScreen were skipped.
void unloadScreen(PrizeControlBase& control) {
    control.pages.unload();
    control.model.release();
}

}  // namespace

int chooseTrophy(int index, float completion, float r) {
    // The unsigned cast turns a negative index into a huge number, so one comparison refuses both
    // -1 and 10.
    if (uint32_t(index) < uint32_t(kTrophyCount)) return index;
    // The same amount is added to each weight, which evens out the odds: at completion 1 the total
    // is 2258 + 1653.33 = 3911.33, and champ_06 rises from 1 in 2258 to 166.33 in 3911.33, about
    // 4%.
    const float b = 165.333f * completion * completion * completion;
    float weights[kTrophyCount], total = 0;
    for (int i = 0; i < kTrophyCount; ++i) {
        weights[i] = kTrophies[i].weight + (b > 0 ? b : 0);
        total += weights[i];
    }
    float sum = 0;
    for (int i = 0; i < kTrophyCount; ++i) {
        sum += weights[i];
        // Picks the first trophy whose running sum reaches r's share of the total. At completion 0
        // and r = 0.5 the mark is 1129; the sums go 400, 750, 1000, 1450, so index 3 is chosen.
        if (sum >= r * total) return i;
    }
    return 0;
}

// Licence 4 gives "menu/lic_s.prm". The callers' 32 bytes hold the longest path, a trophy's 17
// characters and its end; a smaller buffer would get a cut name.
void licenceModelPath(int licence, char* out, int size) {
    const int i = licence >= 0 && licence < 6 ? licence : 0;
    std::snprintf(out, size_t(size), "menu/%s.prm", kLicenceModels[i]);
}

void trophyModelPath(int trophy, char* out, int size) {
    const int i = trophy >= 0 && trophy < kTrophyCount ? trophy : 0;
    std::snprintf(out, size_t(size), "menu/%s.prm", kTrophies[i].name);
}

int runLicenseGetControl(int licence) { return gameStatus ? runLicenseGetControl(*gameStatus, licence) : 0; }

int runLicenseGetControl(kzqx_game::GameStatus& status, int licence) {
    resetView();
    void* block = gameHeapMemalign(64, kScreenHeap);
    if (!block) {
        gamePrintf("menus: licence-won screen: no room for its menu heap\n");
        return 0;
    }
    menu_heap_push(block, kScreenHeap);
    {
        // The inner block ends the control before the heap is popped and freed, so its destructor
        // still runs with the menu heap in place.
        LicenseGetControl control;
        control.licence = licence;
        if (loadScreen(control, "menu/lc_get.mbl")) {
            char path[32];
            licenceModelPath(licence, path, int(sizeof path));
            control.model.load(path, nullptr, 0, 0);
            beginScreen(control, kLicenceMusic, kLicenceItems);
            bool locked = true;
            control.pages.setPage("license_get", nullptr);
            control.pages.buildPage(nullptr);
            gamePrintf("menus: licence-won screen page license_get (licence %d)\n", licence);
            // Falls back to entry 0 just as licenceModelPath does, so card and messages agree:
            // licence 2 shows lic_ib with ib_mess0 and ib_mess1.
            const char* prefix = kLicenceLayers[licence >= 0 && licence < 6 ? licence : 0];
            char layer[16];
            std::snprintf(layer, sizeof layer, "%s_mess0", prefix);
            Transitive* first = showLayer(control, layer);
            waitFields(240);
            fadeOutLayer(first);
            waitFields(120);
            std::snprintf(layer, sizeof layer, "%s_mess1", prefix);
            showLayer(control, layer);
            waitFields(60);
            // Released before stepPage starts, so the page hears the pad from its first step; the
            // messages' timing was spent in the waits above.
            locked = false;
            control.pages.setFocus(0);
            gamePrintf("menus: licence-won screen takes the pad\n");
            stepPage(control, locked, [] {});
            endScreen(control);
        }
        unloadScreen(control);
        waitFields(1);
    }
    // Licences use bits 0 to 5 of these flags, trophies the bits from 6 up. The win is recorded
    // even when the page could not be loaded.
    if (licence >= 0 && licence < 6) status.fixed.licenceScreenFlags |= 1u << licence;
    challenge_licence_earned(&status, licence);
    gamePrintf("menus: licence %d earned\n", licence);
    menu_heap_pop();
    gameHeapFree(block);
    return 1;
}

int runTrophyGetControl(int64_t bonus, int trophy) {
    return gameStatus ? runTrophyGetControl(*gameStatus, bonus, trophy) : 0;
}

// Returns 0 without paying anything when the heap cannot be had; past that point the bonus is paid
// whether or not the page loaded.
int runTrophyGetControl(kzqx_game::GameStatus& status, int64_t bonus, int trophy) {
    RaceRandom::stir();
    resetView();
    void* block = gameHeapMemalign(64, kScreenHeap);
    if (!block) {
        gamePrintf("menus: trophy-won screen: no room for its menu heap\n");
        return 0;
    }
    menu_heap_push(block, kScreenHeap);
    {
        // The counter runs from the credits as they stand to credits + bonus, so the bonus must
        // not be added to the status before this.
        TrophyGetControl control(status.fixed.credits, bonus);
        if (loadScreen(control, "menu/trophy_get.mbl")) {
            const int chosen = chooseTrophy(trophy, status.completion(), RaceRandom::draw(1));
            // Trophies follow the six licence bits: trophy 0 sets bit 6, trophy 9 bit 15.
            status.fixed.licenceScreenFlags |= 1u << (6 + chosen);
            char path[32];
            trophyModelPath(chosen, path, int(sizeof path));
            control.model.load(path, nullptr, 0, 0);
            beginScreen(control, kTrophyMusic, kTrophyItems);
            control.pages.setPage("trophy_get", nullptr);
            control.pages.buildPage(nullptr);
            gamePrintf("menus: trophy-won screen page trophy_get (trophy %d)\n", chosen);
            Transitive* first = showLayer(control, "mess0");
            waitFields(180);
            fadeOutLayer(first);
            waitFields(90);
            showLayer(control, "get_mess");
            waitFields(60);
            bool locked = true;
            bool shown = false;
            stepPage(control, locked, [&] {
                // Moves the random sequence on once a frame, so what is drawn next depends on how
                // long the page was up.
                RaceRandom::skip(1);
                // Tested before the block that sets `shown`, so the pad is released one frame
                // after the last message appears, not in the same frame.
                if (shown && locked) {
                    locked = false;
                    control.pages.setFocus(0);
                    gamePrintf("menus: trophy-won screen takes the pad\n");
                }
                if (!shown && (!control.counting || control.counter.done())) {
                    waitFields(15);
                    showLayer(control, "mess1");
                    shown = true;
                }
            });
            endScreen(control);
            gamePrintf("menus: trophy %d won with a bonus of %lld Cr.\n", chosen, (long long)bonus);
        }
        unloadScreen(control);
        status.fixed.credits += bonus;
        status.fixed.totalPrizeMoney += bonus;
        ++status.fixed.trophyCount;
        waitFields(1);
    }
    menu_heap_pop();
    gameHeapFree(block);
    return 1;
}

}  // namespace kzqx_menu
