#include "game/menu/screens/kzmode_screen.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/file/preloader.h"
#include "game/flow/game_object.h"
#include "game/menu/career/kzmode_button_lists.h"
#include "game/menu/career/kzmode_navigation.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"
#include "game/menu/screens/event_board.h"
#include "game/menu/screens/kzmode_items.h"
#include "game/menu/screens/menu_movie.h"
#include "game/menu/screens/mpeg_image.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kCareerHeap = 16777216;
constexpr uint32_t kHomeSaveBlock = 13631488;
constexpr int32_t kCareerPreload = 0xA8000;

void careerCopyName(char* out, const char* name) {
    size_t length = name ? strnlen(name, 63) : 0;
    if (length) std::memcpy(out, name, length);
    out[length] = 0;
}

KzmodeServices g_services;

constexpr MovieDescription kTitleMovie = {"stream/title_full.pss", 640, 448, 1, 0, 0};

NamedRows<FactoryRow, 221> kCareerItems;

// The career's car, part, race and card services; the configuration, the game statuses, the
// settings' two switches and the idle time are data the runner gives at each run.
const KzmodeServices kCareerStandIns{};
const service_hook kCareerHookNames[] = {
    KZ8_SERVICE_HOOK(CareerSources, shopFlags, "menu.career.shopFlags"),
    KZ8_SERVICE_HOOK(CareerSources, carPrice, "menu.career.carPrice"),
    KZ8_SERVICE_HOOK(CareerSources, ownsPart, "menu.career.ownsPart"),
    KZ8_SERVICE_HOOK(CareerSources, hasPart, "menu.career.hasPart"),
    KZ8_SERVICE_HOOK(CareerSources, partPrice, "menu.career.partPrice"),
    KZ8_SERVICE_HOOK(CareerSources, partIdByName, "menu.career.partIdByName"),
    KZ8_SERVICE_HOOK(CareerSources, courseKind, "menu.career.courseKind"),
    KZ8_SERVICE_HOOK(CareerSources, regulation, "menu.career.regulation"),
    KZ8_SERVICE_HOOK(CareerSources, carLocked, "menu.career.carLocked"),
    KZ8_SERVICE_HOOK(CareerSources, carCode, "menu.career.carCode"),
    KZ8_SERVICE_HOOK(CareerSources, carName1, "menu.career.carName1"),
    KZ8_SERVICE_HOOK(CareerSources, carName2, "menu.career.carName2"),
    KZ8_SERVICE_HOOK(CareerSources, regulatedCarCount, "menu.career.regulatedCarCount"),
    KZ8_SERVICE_HOOK(CareerSources, regulatedCarName, "menu.career.regulatedCarName"),
    KZ8_SERVICE_HOOK(CareerSources, carMakerName, "menu.career.carMakerName"),
    KZ8_SERVICE_HOOK(CareerSources, carDriveTrain, "menu.career.carDriveTrain"),
    KZ8_SERVICE_HOOK(CareerSources, carAspiration, "menu.career.carAspiration"),
    KZ8_SERVICE_HOOK(CareerSources, carColour, "menu.career.carColour"),
    KZ8_SERVICE_HOOK(CareerSources, addOwnedPart, "menu.career.addOwnedPart"),
    KZ8_SERVICE_HOOK(CareerSources, fitPart, "menu.career.fitPart"),
    KZ8_SERVICE_HOOK(CareerSources, setWheelCode, "menu.career.setWheelCode"),
    KZ8_SERVICE_HOOK(CareerSources, changeOil, "menu.career.changeOil"),
    KZ8_SERVICE_HOOK(CareerSources, washCar, "menu.career.washCar"),
    KZ8_SERVICE_HOOK(CareerSources, dayStep, "menu.career.dayStep"),
    KZ8_SERVICE_HOOK(CareerSources, showCarCode, "menu.career.showCarCode"),
};
const service_hook kCareerCardHookNames[] = {
    KZ8_SERVICE_HOOK(KzmodeServices, cardOperation, "menu.career.cardOperation"),
};
const service_hook_table kCareerHookTable = service_hook_table_of(
    []() -> const void* { return &g_services.sources; }, &kCareerStandIns.sources, kCareerHookNames);
const bool gCareerHooksListed = service_hooks_add(&kCareerHookTable);
const bool gCareerCardHookListed = service_hooks_listed<g_services>(&kCareerStandIns, kCareerCardHookNames);

}  // namespace

// The career's page items: the picture item that shows the title movie, the event boards and
// licence marks, and the money, cars, prices, cups and menu cars of the other pages.
void T030_static_init() {
    kCareerItems.add({"mpeg", makeMpegImage, {0, 0, 0, 0}});
    int count = 0;
    const FactoryRow* rows = eventBoardRows(&count);
    for (int i = 0; i < count; ++i) kCareerItems.add(rows[i]);
    rows = careerItemRows(&count);
    for (int i = 0; i < count; ++i) kCareerItems.add(rows[i]);
}

namespace {
const static_init_unit kT030Unit(T030_static_init, 0x111098, "T030_static_init");
}  // namespace

void KzmodeRender::draw(FrameBuffer* frame) {
    menuMovie().update();
    RenderBase::draw(frame);
}

KzmodeControl::KzmodeControl(const KzmodeServices& services) : idleSeconds(services.idleSeconds) {
    context.sources = services.sources;
    context.timers = &renderer.root;
    careerScreenAnimations(&context, this);
}

KzmodeControl::~KzmodeControl() { detachPads(); }

bool KzmodeControl::loadLinkFile() { return pages.loadFile("menu/kz_mode.mbl"); }

void KzmodeControl::begin() {
    attachPads();
    runFrame();
    if (status()) {
        std::memcpy(memo_.page, status()->menuState.lastLinkPage, sizeof memo_.page);
        memo_.page[sizeof memo_.page - 1] = 0;
        memo_.index = status()->menuState.lastLinkValue;
    }
    pages.reset(&renderer.root, &memo_);
    pages.setHandlerTable(kCareerItems.rows(), kCareerItems.count(), this);
    pages.callbacks = {careerActionTable.rows(), careerActionTable.count(), &context};
    pages.redirects = {careerCheckTable.rows(), careerCheckTable.count(), &context};
    pages.initialFocus = {careerStartFocusTable.rows(), careerStartFocusTable.count(), &context};
    pages.listFactories = {careerListTable.rows(), careerListTable.count(), &context};
    pages.availability = careerEnableTable;
    pages.availabilityCount = kCareerEnablePages;
    pages.availabilityContext = &context;
    if (status() && status()->currentCar()) status()->selectCar(status()->currentCar());
    renderer.endWithTransition = 1;
    renderer.transitionType = 0;
    pages.clearTimerFired();
}

void KzmodeControl::end() {
    pages.clear();
    waitFields(2);
    renderer.deactivate();
    detachPads();
    // The link memo lives on in the menu state for the next pass.
    if (status()) {
        std::memcpy(status()->menuState.lastLinkPage, memo_.page, sizeof memo_.page);
        status()->menuState.lastLinkValue = memo_.index;
    }
}

void KzmodeControl::unloadLinkFile() { pages.unload(); }

// The page manager's reset forgets loaded files: it comes first, then the link file.
int KzmodeControl::run() {
    begin();
    loadLinkFile();
    int result = runPages();
    end();
    unloadLinkFile();
    return result;
}

int KzmodeControl::runGarageTrade() {
    begin();
    loadLinkFile();
    createPreloader(0);
    runPage("hm/hm_gr_trade");
    if (status()) status()->menuState.setReturnPage("hm/hm", 0);
    destroyPreloader();
    end();
    unloadLinkFile();
    return 1;
}

void KzmodeControl::leavePage() {
    careerCopyName(lastPage_, pages.pageName());
    pages.leave();
}

// A page the player moved to inside the page loop is logged once, as the pages it started on.
void KzmodeControl::logPageChange(char (&shown)[64]) {
    const char* now = pages.pageName();
    if (pages.done || !now || !now[0] || !std::strcmp(now, shown)) return;
    std::snprintf(shown, sizeof shown, "%s", now);
    gamePrintf("menus: career page %s\n", shown);
}

int KzmodeControl::runRootPage(const char* page) {
    // The page runs over the title movie; without a picture within 120 fields it runs alone.
    MenuMovie& movie = menuMovie();
    movie.open(640, 448);
    movie.start(kTitleMovie);
    // A page the files lack is reported by the page manager; the screen ends rather than wait
    // for a page loop that never ran.
    if (!pages.setPage(page, nullptr) || !pages.buildPage(nullptr)) {
        movie.finish();
        movie.stop();
        leavePage();
        return 0;
    }
    gamePrintf("menus: career page %s\n", page);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", page);
    renderer.activate();
    context.goMap = 0;
    int idle = 0;
    while (!pages.done) {
        // A locked page ignores the pads until its animation ends.
        pages.pad = context.pageLocked ? MenuPad{} : menu.menuPad();
        if (pages.step()) idle = 0;
        logPageChange(shown);
        if (!std::strcmp(pages.pageName(), "root")) {
            ++idle;
            // Left alone, the root page acts as if the player pressed back.
            if (kzmodeIdleTimedOut(idle, idleSeconds)) pages.backRequested = 1;
        }
        syncRender(renderer);
        runFrame();
    }
    renderer.shown = 0;
    waitFields(1);
    movie.finish();
    movie.stop();
    setActiveObject(nullptr);
    renderer.shown = 1;
    int result = pages.exited ? 1 : 0;
    leavePage();
    return result;
}

void KzmodeControl::runPage(const char* page) {
    context.goTop = 0;
    if (!pages.setPage(page, nullptr) || !pages.buildPage(nullptr)) {
        leavePage();
        return;
    }
    gamePrintf("menus: career page %s\n", page);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%s", page);
    renderer.activate();
    while (!pages.done) {
        pages.pad = context.pageLocked ? MenuPad{} : menu.menuPad();
        pages.step();
        logPageChange(shown);
        syncRender(renderer);
        runFrame();
    }
    setActiveObject(nullptr);
    leavePage();
}

int KzmodeControl::runPages() {
    createPreloader(kCareerPreload);
    char page[64] = "root";
    if (status()) status()->menuState.returnPageOf(page, sizeof page);
    const int modeOnEntry = status() ? status()->menuState.mode : 0;
    bool rootState = kzmodeStartsInRoot(page);
    int result = 1;
    for (;;) {
        if (rootState) {
            context.rootFocus = kzmodeRootFocus(modeOnEntry, result);
            if (status()) status()->menuState.mode = 0;
            result = runRootPage(page);
            if (!context.goMap) {
                if (status()) status()->menuState.setReturnPage(lastPage_, 0);
                destroyPreloader();
                return result;
            }
            careerCopyName(page, "map");
            rootState = false;
        } else {
            runPage(page);
            if (!context.goTop) break;
            careerCopyName(page, "root");
            result = 0;
            rootState = true;
        }
    }
    // After a race the screen opens again on the event page, not on its entry page.
    char back[64];
    int mode = status() ? status()->menuState.mode : 0;
    if (!kzmodeReturnPage(lastPage_, mode, back, sizeof back)) back[0] = 0;
    if (status()) status()->menuState.setReturnPage(back, 0);
    destroyPreloader();
    return result;
}

namespace {

// One pass of the career screen on a menu heap of its own.
int careerPass(const KzmodeServices& services, bool trade) {
    void* block = gameHeapMemalign(64, kCareerHeap);
    if (!block) {
        gamePrintf("menus: career: no room for the screen's menu heap\n");
        return 0;
    }
    menu_heap_push(block, kCareerHeap);
    int result = 0;
    auto* control = new (std::nothrow) KzmodeControl(services);
    if (control) {
        result = trade ? control->runGarageTrade() : control->run();
        waitFields(2);
        delete control;
    } else {
        gamePrintf("menus: career: the screen could not be made\n");
    }
    menu_heap_pop();
    gameHeapFree(block);
    return result;
}

}  // namespace

KzmodeServices& kzmodeServices() { return g_services; }

int runKzmodeScreen(const KzmodeServices& services) {
    resetView();
    kzqx_game::GameStatus* status = services.sources.status;
    int result = 0;
    for (;;) {
        result = careerPass(services, false);
        int mode = status ? status->menuState.mode : 0;
        // The trade and the home save are done once: their mode must not bring them back
        // when the next pass ends without a choice.
        if ((mode == 29 || mode == 30) && status) status->menuState.mode = 0;
        if (mode == 29) {
            // A friend's garage is loaded into the guest game status, then traded with.
            int loaded = services.cardOperation ? services.cardOperation(29, services.sources.guest) : 0;
            if (loaded != 0) careerPass(services, true);
            continue;
        }
        if (mode == 30) {
            void* block = gameHeapMemalign(64, kHomeSaveBlock);
            if (services.cardOperation) services.cardOperation(25, block);
            if (status) status->menuState.setReturnPage("hm/hm", 0);
            gameHeapFree(block);
            continue;
        }
        break;
    }
    return result;
}

}  // namespace kzqx_menu
