/*
 * Drives the arcade menu from the top page to a decided race. run() loads the pages, gives the
 * page manager its handler, factory, focus, availability and redirect tables, and calls
 * chooseGame(), which shows the top page and then walks through the pages of the chosen kind, a
 * cancel going back one page. The kind buttons' handler only writes into the selection, and the
 * loop acts on it once the page has ended. commit() stores the outcome and forgets the pointers
 * into the render tree before the tree is cleared. The file-level tables must be filled by the
 * static-init functions before run() reads them.
 */
#include "game/menu/screens/arcade_screen.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "console/link/link_node.h"
#include "game/database/product_config.h"

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/menu/arcade/arcade_items.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/cross.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/framework/operator.h"
#include "game/menu/screens/arcade_link.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

// The item factories of the arcade pages (arcade_factories.cpp).
const FactoryRow* arcadeFactoryRows(int* count);

namespace {

ArcadeSources g_sources;

// The rules' database and car services; the configuration and the game statuses are data.
const ArcadeSources kArcadeStandIns{};
const service_hook kArcadeSourceHookNames[] = {
    KZ8_SERVICE_HOOK(ArcadeSources, courseKind, "menu.arcadeSources.courseKind"),
    KZ8_SERVICE_HOOK(ArcadeSources, carLocked, "menu.arcadeSources.carLocked"),
    KZ8_SERVICE_HOOK(ArcadeSources, ownsPart, "menu.arcadeSources.ownsPart"),
    KZ8_SERVICE_HOOK(ArcadeSources, car1PowerRatio, "menu.arcadeSources.car1PowerRatio"),
    KZ8_SERVICE_HOOK(ArcadeSources, hasRace, "menu.arcadeSources.hasRace"),
};
const bool gArcadeSourceHooksListed = service_hooks_listed<g_sources>(&kArcadeStandIns, kArcadeSourceHookNames);
// Kept for the life of the game process: the top page's focused button (-1 none yet).
int g_topFocus = -1;

constexpr uint32_t kComboHold = 0x800 | 0x400 | 0x200 | 0x100;  // the four shoulder keys

// The fade rectangle over every page: its fade-out program ends by clearing the control's
// wait flag, which the control runs frames for.
class FadeRectangle : public Rectangle {
public:
    // Out of sight above everything until a fade spreads it over the screen.
    FadeRectangle() {
        x = {0, 0, -10};
        y = {0, 0, -10};
        width = height = 0;
        priority = 99.5f;
    }
    void programHook2() override { waiting = false; }
    bool waiting = false;
};

ArcadeControl* controlOf(void* context) { return static_cast<ArcadeControl*>(context); }

// The handler table: the top page's kinds, the endings, the link's choices and the garage car.
void onCancelSelect(void* c, LinkRecord, int, PageLayout*) { controlOf(c)->timedOut = 0, controlOf(c)->idleCount = 0; }
// One handler serves all the kind buttons: arcadeKindOfButton turns the button's callback name
// into a kind and can change the player count, so both are stored together. A negative kind leaves
// the selection as it was.
void onKind(void* c, LinkRecord link, int, PageLayout*) {
    ArcadeControl* control = controlOf(c);
    int players = control->selection.podPlayers;
    int kind = arcadeKindOfButton(link.callback(), &players);
    if (kind < 0) return;
    control->selection.kind = kind;
    control->selection.podPlayers = players;
}
// Mode 14 makes runArcadeMenu play the short ending movie and 15 the long one; in both cases the
// arcade screen is run again afterwards.
void onEndingEasy(void* c, LinkRecord, int, PageLayout*) {
    if (kzqx_game::GameStatus* s = controlOf(c)->selection.sources().status) s->menuState.mode = 14;
}
void onEndingNormal(void* c, LinkRecord, int, PageLayout*) {
    if (kzqx_game::GameStatus* s = controlOf(c)->selection.sources().status) s->menuState.mode = 15;
}
// The connect page's play and live buttons.
void onLinkChoice(void*, LinkRecord, int, PageLayout*) { linkChoiceDecided(); }
// The career screen's garage handler: the garage car at the decided button's place is the
// shown car.
void onSetGarageCar(void* c, LinkRecord, int index, PageLayout*) {
    // A context made for this one call and given the status alone lets the career action run
    // without a career screen.
    CareerContext career;
    career.sources.status = controlOf(c)->selection.sources().status;
    careerAction(&career, "set_garage_car", nullptr, index);
}

const NamedRow<PageCallback> kHandlerRows[] = {
    {"cancel_select_game", onCancelSelect},
    {"compulsory", onKind},
    {"go_ending_easy", onEndingEasy},
    {"go_ending_normal", onEndingNormal},
    {"goodies", onKind},
    {"i_link_battle", onKind},
    {"i_link_live", onLinkChoice},
    {"i_link_play", onLinkChoice},
    {"load_guest_garage", onKind},
    {"pod_race", onKind},
    {"pod_race_2p", onKind},
    {"set_garage_car", onSetGarageCar},
    {"single_race", onKind},
    {"time_attack", onKind},
    {"two_player_battle", onKind},
};

int connectFocus(void*, PageManager*) { return 1; }
// Once the top page has been left by a decision, the focus noted then is used; until then the
// selected kind's number serves as the button index.
int topFocus(void* c, PageManager*) { return g_topFocus >= 0 ? g_topFocus : controlOf(c)->selection.kind; }
// The sizes are exact: the static-init functions below fill each of these tables to its last
// place, so a new row needs a larger count in the declaration as well. The same holds for
// kRedirects and kLists.
NamedRows<NamedRow<PageCallback>, std::size(kHandlerRows)> kHandlers;
NamedRows<NamedRow<InitialFocus>, 2> kPageFocus;

ButtonList* makeGoodiesList(void*, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                            PageLayout* layout, int) {
    // Turns the record's vertical centre over against the 448-line screen, since records count
    // from the bottom edge. A bottom of 100 and a height of 48 give cy = 448 - 124 = 324.
    const float cx = record.left() + record.width() / 2, cy = 448 - (record.bottom() + record.height() / 2);
    auto* list = new GoodiesButtonList(horizontal, wrap, layout, cx, cy, record.width(), record.height(), 4, page, 0, 0);
    list->resetFocus();
    return list;
}
ButtonList* makeLevelList(void* c, LinkPageRecord page, ItemRecord record, RootObject*, int horizontal, int wrap,
                          PageLayout* layout, int) {
    const float cx = record.left() + record.width() / 2, cy = 448 - (record.bottom() + record.height() / 2);
    // The list gets the address of the selection's level and writes the choice there when it
    // decides, so the selection has to outlive the list.
    return new LevelButtonList(horizontal, wrap, layout, cx, cy, record.width(), record.height(), page,
                               &controlOf(c)->selection.level);
}
// The ending page: its first button always, its second once a harder series or difficulty is won;
// a player who has won nothing is sent to "ar/cannot_ending".
int alwaysAvailable(void*, LinkRecord) { return 1; }
int secondEnding(void* c, LinkRecord) { return arcadeSecondEndingOffered(controlOf(c)->selection.sources().status) ? 1 : 0; }
const AvailabilityTest kEndingTests[] = {alwaysAvailable, secondEnding};
// The 2 is the number of tests in kEndingTests, one for each button of the page, and has to follow
// that array.
const AvailabilityRow kAvailability[] = {{"ar/select_ending", kEndingTests, 2}};
const char* endingRedirect(void* c, LinkRecord) { return arcadeEndingRedirect(controlOf(c)->selection.sources().status); }
NamedRows<NamedRow<LinkRedirect>, 1> kRedirects;
NamedRows<NamedRow<ListFactory>, 2> kLists;

// The position in this table is also the index into history_: topPage stores the record of name i
// at place i, and showMarker finds a name here and takes the record at the same place. A change of
// order or length has to keep both loops in step.
const char* const kHistoryRecords[17] = {
    "history_level_easy", "history_level_normal", "history_level_hard", "history_level_pro",
    "history_area_a",     "history_area_b",       "history_area_c",     "history_area_d",
    "history_area_e",     "history_area_f",       "history_class_c",    "history_class_b",
    "history_class_a",    "history_class_s",      "history_class_dirt", "history_class_home_garage",
    "history_class_guest_garage"};

}  // namespace

// The arcade menu's actions.
void T019_static_init() { kHandlers.add(kHandlerRows); }
// Its pages' first focus.
void T027_static_init() {
    kPageFocus.add({"ar/connect", connectFocus});
    kPageFocus.add({"ar/top", topFocus});
}
// Its ending page's redirect and its own lists.
void T028_static_init() {
    kRedirects.add({"ar/select_ending", endingRedirect});
    kLists.add({"menu_goodies", makeGoodiesList});
    kLists.add({"menu_level", makeLevelList});
}

namespace {
const static_init_unit kT019Unit(T019_static_init, 0x104EF0, "T019_static_init");
const static_init_unit kT027Unit(T027_static_init, 0x10F808, "T027_static_init");
const static_init_unit kT028Unit(T028_static_init, 0x10FD18, "T028_static_init");
}  // namespace

void setArcadeSources(const ArcadeSources& sources) { g_sources = sources; }
const ArcadeSources& arcadeSources() { return g_sources; }

LevelButtonList::LevelButtonList(int orientation, int wrap, PageLayout* layout, float cx, float cy, float w, float h,
                                 LinkPageRecord page, int* level)
    : ButtonList(orientation, wrap, layout, cx, cy, w, h, 4, page, 0, 0), level_(level) {
    resetFocus();
    // Pro shows as the third button.
    int at = level ? *level : 0;
    setFocus(at > 2 ? 2 : at);
}

// The button and its focus picture are separate items with records of their own, so both are bound
// anew; otherwise a focused button would go on showing the old word. A list without a third button
// is left alone.
void LevelButtonList::rebindThird(const char* name, const char* focusName) {
    Button* third = button(2);
    if (!third) return;
    third->bindByName(name, layout);
    if (third->focusItem) third->focusItem->bindByName(focusName, layout);
}

// Comparing the held keys with proShown rebinds the button on a change and not on each call. Both
// bits must be down: one paging key alone counts as not held. The held field is filled by
// stepPages before each page step, as the menu pad passed here does not carry it. proShown begins
// as true, so the first call without both keys binds the third button to hard.
void LevelButtonList::onPad(const MenuPad& pad) {
    constexpr uint32_t kBoth = 0x2000 | 0x10000;
    const bool held2 = (held & kBoth) == kBoth;
    if (held2 && !proShown) {
        rebindThird("pro", "pro_a");
        proShown = true;
    } else if (!held2 && proShown) {
        rebindThird("hard", "hard_a");
        proShown = false;
    }
    ButtonList::onPad(pad);
}

// Focus, target and pro state are copied before the base decides, so nothing after that call reads
// the list's own members. Focus 0 stores 0, focus 2 stores 2, and focus 2 with pro showing stores
// kLevelPro.
void LevelButtonList::decide() {
    const int at = focusIndex();
    int* level = level_;
    const bool pro = proShown;
    ButtonList::decide();
    if (level) *level = at == 2 && pro ? kLevelPro : at;
}

namespace {
ArcadeControl* g_running = nullptr;
}

ArcadeControl* ArcadeControl::running() { return g_running; }

// Fades call runFrame directly, so listening stays false there and a frame that belongs to a page
// step can be told from one that only passes time.
int ArcadeControl::pollFrame() {
    listening = true;
    const int n = runFrame();
    listening = false;
    return n;
}

ArcadeControl::ArcadeControl(ArcadeMenuResult* r, const ArcadeSources& sources) : result(r), selection(sources) {
    g_running = this;
    selection.kind = kArcadeNone;
    selection.level = kLevelEasy;
    selection.podPlayers = 1;
}

ArcadeControl::~ArcadeControl() {
    // Cleared only while it still points here, so destroying an older control does not unregister
    // a newer one.
    if (g_running == this) g_running = nullptr;
    // After a finished run commit() has already set the item count to 0 and the marker and cross
    // pointers to null, so the item and marker calls find nothing to do. They count for a control
    // destroyed before its commit.
    deleteItems();
    deleteCarShow();
    deleteBlur();
    for (int i = 0; i < 3; ++i) hideMarker(i);
}

int ArcadeControl::runFrame() {
    // A bus reset under the link battle starts its flow again.
    if (selection.kind == kArcadeLink && linkBusResetReported()) endFlag = 1;
    // A four-button combination held (the console's reset chord) holds the screen.
    for (int guard = 0; guard < 600 && (menu.held() & kComboHold) == kComboHold; ++guard) {
        waitFields(1);
        menu.refresh();
    }
    syncRender(render);
    return ControlBase::runFrame();
}

int ArcadeControl::run() {
    // Load.
    for (uint8_t*& buffer : carModels_) buffer = static_cast<uint8_t*>(menu_heap_alloc(kCarModelBuffer, 64));
    pages.reset(&render.root, nullptr);
    if (!pages.loadFile("menu/arcade.mbl")) gamePrintf("PC: arcade: menu/arcade.mbl is missing\n");
    openPictures();
    // Set up.
    attachPads();
    selection.setUp();
    int rows = 0;
    const FactoryRow* factories = arcadeFactoryRows(&rows);
    // The control passes itself as the context of each table here, and controlOf casts that
    // pointer back without a check. A table given another context would make its callbacks read a
    // wrong object.
    pages.setHandlerTable(factories, rows, this);
    pages.callbacks = {kHandlers.rows(), kHandlers.count(), this};
    pages.initialFocus = {kPageFocus.rows(), kPageFocus.count(), this};
    pages.listFactories = {kLists.rows(), kLists.count(), this};
    pages.availability = kAvailability;
    pages.availabilityCount = int(std::size(kAvailability));
    pages.availabilityContext = this;
    pages.redirects = {kRedirects.rows(), kRedirects.count(), this};
    render.activate();
    // Once attached the rectangle belongs to the render tree and fade_ only points at it. fadeOut
    // casts fade_ back to FadeRectangle unchecked, so nothing of another type may be stored there.
    auto* fade = new FadeRectangle;
    fade->setColour(0, 0, 0, 0);
    fade->attachTo(&render.root);
    fade_ = fade;
    const int decided = chooseGame();
    // Called after a cancel as well, because besides storing the result it stops the music and the
    // movie, clears the pages and detaches the pads.
    commit(decided);
    // Unload.
    freeStills();
    pages.unload();
    // Given back before run() returns, while the menu heap they came from is still pushed; the
    // caller pops that heap and frees its block.
    for (uint8_t*& buffer : carModels_) {
        if (buffer) menu_heap_free(buffer);
        buffer = nullptr;
    }
    return decided;
}

// Each round shows the top page and runs the flow of the chosen kind. A flow that sets r to 1 ends
// the loop with a decision, and any other value leads to a new round at the top page. Leaving the
// top page by a cancel returns 0.
int ArcadeControl::chooseGame() {
    kzqx_game::GameStatus* status = selection.sources().status;
    if (status) status->menuState.mode = 0;
    bool forward = true;
    int decided = 0;
    for (;;) {
        startMenuBgm(0, 0, 1.0f);
        // With resumeLink set the top page is skipped and the kind already in the selection is
        // used. The flag is cleared at the foot of an undecided round, so the top page comes back
        // after that.
        if (!resumeLink && !topPage(forward)) {
            resumeLink = false;
            return 0;
        }
        timedOut = 0;
        forward = false;
        int r = 0;
        switch (selection.kind) {
        case kArcadeSingleRace: {
            // The second bound is one past the last class, so the home garage is included. The
            // two-player case below reaches to the guest garage instead.
            selection.player(1).classIndex.setRange(kClassC, kClassHomeGarage + 1);
            // A decided page moves one step on and a cancel one step back, and fwd tells the next
            // page from which side it is entered. Cancelling the class page goes from step 2 to
            // step 1 with fwd false; cancelling the level page at step 0 leaves r at 0, which
            // leads back to the top page.
            int step = 0;  // 0 level, 1 course, 2 class, 3 car
            bool fwd = true;
            for (;;) {
                int got = 0;
                if (step == 0) got = levelPage(fwd);
                else if (step == 1) got = selectCourse(fwd);
                else if (step == 2) got = selectClass(fwd);
                else got = selectCar(fwd);
                fwd = got != 0;
                if (got) {
                    if (step == 3) {
                        r = 1;
                        break;
                    }
                    ++step;
                } else {
                    if (step == 0) break;
                    --step;
                }
            }
            break;
        }
        case kArcadeCompulsory:
            startMenuBgm(0, 14, 1.0f);
            selection.player(1).classIndex.setRange(kClassCompulsory, kClassCompulsory + 1);
            selection.player(1).tyreIndex.set(0);
            r = selectCompulsory(true);
            break;
        case kArcadeTimeAttack: {
            startMenuBgm(0, 3, 1.0f);
            selection.player(1).classIndex.setRange(kClassC, kClassHomeGarage + 1);
            // The steps keep the numbers of the single race, but this kind has no level page: it
            // starts at the course, and a cancel there goes back to the top page.
            int step = 1;
            bool fwd = true;
            for (;;) {
                int got = step == 1 ? selectCourse(fwd) : step == 2 ? selectClass(fwd) : selectCar(fwd);
                fwd = got != 0;
                if (got) {
                    if (step == 3) {
                        r = 1;
                        break;
                    }
                    ++step;
                } else {
                    if (step == 1) break;
                    --step;
                }
            }
            break;
        }
        case kArcadeTwoPlayer: {
            startMenuBgm(0, 1, 1.0f);
            for (int p = 1; p <= 2; ++p) selection.player(p).classIndex.setRange(kClassC, kClassGuestGarage + 1);
            // The course page, then the two-player car page; its cancel comes back to the course.
            bool fwd = true;
            for (;;) {
                if (!selectCourse(fwd)) break;
                if (selectCars2p(true)) {
                    r = 1;
                    break;
                }
                fwd = false;
            }
            break;
        }
        case kArcadeGoodies: r = goodiesPage(true); break;
        case kArcadeGuestGarage:
            // Mode 28 asks runArcadeMenu to load the guest garage and run the screen again. The 1
            // returned here ends the control and does not stand for a race.
            if (status) status->menuState.mode = 28;
            runFrame();
            return 1;
        case kArcadeLink:
            startMenuBgm(0, 1, 1.0f);
            r = flowLinkBattle(resumeLink);
            break;
        case kArcadePodRace:
            // A refusal leaves r at 0, so the player hears the sound and is back at the top page.
            if (selection.podRaceAvailable(selection.podPlayers)) {
                gamePrintf("menus: pod race, %d player(s)\n", selection.podPlayers);
                r = podRaceFlow();
            } else {
                gamePrintf("menus: pod race refused: no %s cars, %s courses or race record\n", "CLASS_PODRACE",
                           "POD_RACE");
                playSe(4);
            }
            break;
        default:
            runFrame();
            // decided is still 0 at this point, since it becomes 1 only just before the loop is
            // left. A kind without a case therefore closes the screen without a race.
            return decided;
        }
        if (r == 1) {
            decided = 1;
            break;
        }
        resumeLink = false;
        runFrame();
    }
    runFrame();
    return decided;
}

// Shared by both pod race buttons. Two players get music 1 and the two-player car page, one player
// gets music 3 and the single car page. The class range holds the pod race class alone, so no
// class page is shown. A cancel on the car page reopens the course page, and a cancel there
// returns 0.
int ArcadeControl::podRaceFlow() {
    const bool two = selection.podPlayers == 2;
    startMenuBgm(0, two ? 1 : 3, 1.0f);
    selection.player(1).classIndex.setRange(kClassPodRace, kClassPodRace + 1);
    selection.player(2).classIndex.setRange(kClassPodRace, kClassPodRace + 1);
    bool fwd = true;
    for (;;) {
        if (!selectCourse(fwd)) return 0;
        if (two ? selectCars2p(true) : selectCar(true)) return 1;
        fwd = false;
    }
}

// The selection is stored first, for a cancel too. The pointers into the render tree are then
// dropped without terminating their items, because pages.clear() takes the tree away and the
// destructor would otherwise go through items that are gone.
void ArcadeControl::commit(int decided) {
    selection.commit(result, decided != 0);
    // The tree goes with the pages: what the control kept of it is forgotten first.
    itemCount_ = 0;
    carShowCount_ = 0;
    coursePicture = classPicture = nullptr;
    blur_ = nullptr;
    crossBar_ = nullptr;
    for (Item*& m : markers_) m = nullptr;
    fade_ = nullptr;
    pages.clear();
    render.deactivate();
    startMenuBgm(0, 0, 0.0f);
    if (SoundPort* port = soundPort()) port->stopMusic();
    closeMovie();
    detachPads();
    waitFields(2);
}

// Starts the fade and returns at once, so it plays while stepPages already runs the page.
// Operations still under way are stopped first, or an unfinished fade would work against the new
// one. The centre at 320, 224 with a size of 640 by 448 covers the whole screen.
void ArcadeControl::fadeIn() {
    if (!fade_) return;
    fade_->stopOperations();
    fade_->x = {0, 0, 320};
    fade_->y = {0, 0, 224};
    fade_->width = 640;
    fade_->height = 448;
    fade_->addOperation(programs::arcadeFadeIn);
}

void ArcadeControl::fadeOut() {
    auto* fade = static_cast<FadeRectangle*>(fade_);
    if (!fade) return;
    fade->stopOperations();
    fade->x = {0, 0, 320};
    fade->y = {0, 0, 224};
    fade->width = 640;
    fade->height = 448;
    // Set before the program is added, because the program's end clears it through programHook2
    // and the loop below waits for that.
    fade->waiting = true;
    fade->addOperation(programs::arcadeFadeOut);
    // Bounded: a tree that is not stepped never ends the program.
    for (int guard = 0; fade->waiting && guard < 120; ++guard) runFrame();
    // Matters when the 120 frames ran out before the program ended: the flag must not stay set
    // into the next fade.
    fade->waiting = false;
}

// Each pass hands the current pad to the page manager, steps it, and runs a frame only if the page
// has not ended, so a finished page gets no further polled frame. The list is fetched anew on each
// pass because a step can change the page, and the cast picks out the one list that needs the held
// buttons.
int ArcadeControl::stepPages() {
    for (;;) {
        pages.pad = menu.menuPad();
        if (auto* level = dynamic_cast<LevelButtonList*>(pages.list())) level->held = menu.held();
        pages.step();
        if (pages.done) return pages.exited;
        pollFrame();
    }
}

void ArcadeControl::setAndBuild(const char* page) {
    pages.setPage(page, nullptr);
    // The history markers are the top page's records: they last while its binary is loaded
    // (the arcade's pages share one binary), never past it.
    PageLayout* layout = pages.currentLayout();
    if (!layout || std::strcmp(layout->path(), historyPath_) != 0) {
        // The markers are terminated here and not faded out as hideMarker does, because a fading
        // item would go on using a record of a binary that is no longer the current one.
        for (Item*& m : markers_) {
            if (m) m->terminate();
            m = nullptr;
        }
    }
    // The picture items go with the page before: the new page's factories set them again.
    coursePicture = classPicture = nullptr;
    pages.buildPage(nullptr);
    gamePrintf("menus: arcade page %s\n", page);
}

void ArcadeControl::leavePage() {
    pages.leave();
    waitFields(2);
}

// Returns null and adds nothing when the name is null, when there is no layout or page root, when
// the layout lacks the name, or when 160 items are already held, so a caller has to allow for
// null. The item joins the page's root, and items_ keeps the pointer for deleteItems.
Item* ArcadeControl::addItem(const char* name, ItemRecord rectangle) {
    PageLayout* layout = pages.currentLayout();
    Transitive* root = pages.pageRoot(0);
    if (!name || !layout || !root || itemCount_ >= kMaxItems || !layout->findItem(name)) return nullptr;
    auto* item = new Item(name, layout, rectangle);
    item->attachTo(root);
    items_[itemCount_++] = item;
    return item;
}

// The cross bar goes with the items. With the count back at 0 and the cross pointer null, a second
// call does nothing; the old entries of items_ stay in place, but item() does not hand them out.
void ArcadeControl::deleteItems() {
    for (int i = 0; i < itemCount_; ++i) items_[i]->terminate();
    itemCount_ = 0;
    if (crossBar_) crossBar_->terminate();
    crossBar_ = nullptr;
}

// The old marker of the slot fades out while the new one fades in. A null or unknown name, or a
// current page from another binary than the history records, leaves the record at its default; an
// item is made all the same, so the slot is filled after the call.
void ArcadeControl::showMarker(int which, const char* recordName) {
    hideMarker(which);
    ItemRecord record;
    PageLayout* layout = pages.currentLayout();
    const bool loaded = layout && !std::strcmp(layout->path(), historyPath_);
    for (int i = 0; i < 17 && recordName && loaded; ++i)
        if (!std::strcmp(kHistoryRecords[i], recordName)) record = history_[i];
    auto* marker = new Item(record, nullptr);
    marker->alpha = 1;
    marker->addOperation(programs::itemFadeIn);
    marker->attachTo(&render.root);
    markers_[which] = marker;
}

// The pointer is dropped as the fade-out starts, so the slot can take a new marker at once and a
// later page change does not terminate the fading one.
void ArcadeControl::hideMarker(int which) {
    if (!markers_[which]) return;
    markers_[which]->stopOperations();
    markers_[which]->addOperation(programs::itemFadeOut);
    markers_[which] = nullptr;
}

void ArcadeControl::showLevelMarker() { showMarker(0, historyLevelRecord(selection.level)); }
void ArcadeControl::hideLevelMarker() { hideMarker(0); }
void ArcadeControl::showAreaMarker() {
    const ProductConfig* c = selection.sources().config;
    const char* list = selection.courseList();
    // The course's level within the current course list picks the area's record. Without a
    // configuration or a list, -1 is passed on as the level.
    int level = c && list ? c->courseLevel(selection.courseIndex.value, list) : -1;
    showMarker(1, historyAreaRecord(level));
}
void ArcadeControl::hideAreaMarker() { hideMarker(1); }
void ArcadeControl::showClassMarker() { showMarker(2, historyClassRecord(selection.player(1).classIndex.value)); }
void ArcadeControl::hideClassMarker() { hideMarker(2); }

int ArcadeControl::topPage(bool) {
    startMovie(kMovieTop);
    setAndBuild("ar/top");
    fadeIn();
    // Done once for each control. The layout's path is kept with the records so that showMarker
    // and setAndBuild can tell whether the loaded binary is still the one they came from.
    if (!historyFound_) {
        if (PageLayout* layout = pages.currentLayout()) {
            for (int i = 0; i < 17; ++i) history_[i] = layout->findItem(kHistoryRecords[i]);
            std::snprintf(historyPath_, sizeof historyPath_, "%s", layout->path());
        }
        historyFound_ = true;
    }
    const int decided = stepPages();
    if (decided) {
        fadeOut();
        // The page's focus is noted as the page is left.
        pages.leave();
        g_topFocus = pages.lastFocus();
    } else {
        // A cancel here closes the arcade screen, so there is no fade-out: the tree is only held
        // still for two fields before commit() takes it down.
        render.root.paused = 1;
        waitFields(2);
        render.root.paused = 0;
    }
    return decided;
}

int ArcadeControl::levelPage(bool) {
    startMovie(kMovieLevel);
    setAndBuild("ar/level");
    kzqx_game::GameStatus* status = selection.sources().status;
    // The focus lives in the game status, so the page opens on the button it was last left at,
    // even in a later control. It is stored below after a cancel as well as after a decision.
    if (status) pages.setFocus(status->menuState.arcadeLevelFocus);
    fadeIn();
    const int decided = stepPages();
    fadeOut();
    // stepPages returns with done set, so it is exited that decides whether the page is left here.
    // lastFocus() is read only after this.
    if (!pages.done || pages.exited) pages.leave();
    waitFields(2);
    if (status) status->menuState.arcadeLevelFocus = pages.lastFocus();
    // Only tells whether a button was decided; the level itself has been written into the
    // selection by LevelButtonList::decide.
    return decided;
}

// An ending button's handler puts mode 14 or 15 into the game status. The 1 returned here then
// ends chooseGame as a race would, and runArcadeMenu goes by the mode to play the movie.
int ArcadeControl::goodiesPage(bool) {
    setAndBuild("ar/goodies");
    fadeIn();
    const int decided = stepPages();
    fadeOut();
    if (!pages.done || pages.exited) pages.leave();
    waitFields(2);
    return decided;
}

}  // namespace kzqx_menu
