/*
 * Runs the car settings pages from loading their file to unloading it. Static tables tie button
 * and page names to functions: handlers act on a decided button, redirects may send the player to
 * another page, and availability tests answer 1 or 0. They all reach the settings through one
 * context pointer, which settingRegisterTables hands over before the first page is built. run then
 * steps the pages frame by frame until they report done, and returns the changed flag.
 */
#include "game/menu/screens/setting_screen.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/stdlib/game_printf.h"
#include "game/menu/car_settings/setting_items.h"
#include "game/menu/framework/compound_button.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/named_rows.h"

namespace kzqx_menu {
namespace {

// The pointer must have been made from a SettingWork*, as settingRegisterTables does; a void* made
// from a derived object's pointer could hold a different address.
SettingWork& settingOf(void* context) { return *static_cast<SettingWork*>(context); }

// ---- handlers of decided buttons
void commitSlider(void* context, LinkRecord, int, PageLayout*) {
    SettingWork& w = settingOf(context);
    w.commitWork();
    // The thumbs stay where they are until the next slider is made.
    Slider::hidePrevious = 1;
}
void retrieveSlider(void* context, LinkRecord, int, PageLayout*) { settingOf(context).takeCar1(); }
// Loading and saving only leave a request number here, 1 or 2; the handler itself does no file
// work.
void goLoad(void* context, LinkRecord, int, PageLayout*) { settingOf(context).requestedAction = 1; }
void goSave(void* context, LinkRecord, int, PageLayout*) { settingOf(context).requestedAction = 2; }
// One function serves all the part buttons: the link's callback name tells settingFitPart which
// was decided.
void fitPart(void* context, LinkRecord link, int, PageLayout*) { settingFitPart(settingOf(context), link.callback()); }

// The part buttons, by the names the handler table knows them by.
constexpr const char* kPartButtons[] = {
    "set_asm_off", "set_asm_on", "set_ayc_off", "set_ayc_on", "set_brc_off", "set_brc_on", "set_brk_normal",
    "set_brk_racing", "set_clt_big", "set_clt_normal", "set_clt_triple", "set_clt_twin", "set_coo_1", "set_coo_2",
    "set_coo_normal", "set_cpu_off", "set_cpu_on", "set_fly_crmo", "set_fly_light", "set_fly_light_crmo",
    "set_fly_normal", "set_lsd_15way", "set_lsd_1way", "set_lsd_2way", "set_lsd_normal", "set_lsd_variable",
    "set_msn_close", "set_msn_normal", "set_msn_super_close", "set_msn_variable", "set_muf_normal", "set_muf_racing",
    "set_muf_semi_racing", "set_muf_sports", "set_nat_off", "set_nat_stage1", "set_nat_stage2", "set_nat_stage3",
    "set_shf_normal", "set_shf_propeller", "set_sus_normal", "set_sus_racing", "set_sus_semi_racing",
    "set_sus_sports", "set_tcs_off", "set_tcs_on", "set_tir_f_control", "set_tir_f_normal", "set_tir_f_racing_h",
    "set_tir_f_racing_m", "set_tir_f_racing_mh", "set_tir_f_racing_ms", "set_tir_f_racing_s", "set_tir_f_racing_sh",
    "set_tir_f_racing_ss", "set_tir_f_sports", "set_tir_r_control", "set_tir_r_normal", "set_tir_r_racing_h",
    "set_tir_r_racing_m", "set_tir_r_racing_mh", "set_tir_r_racing_ms", "set_tir_r_racing_s", "set_tir_r_racing_sh",
    "set_tir_r_racing_ss", "set_tir_r_sports", "set_tur_off", "set_tur_stage1", "set_tur_stage2", "set_tur_stage3",
    "set_tur_stage4", "set_vcd_off", "set_vcd_on",
};
// The table sizes in SettingTables build on this count, so a new button means changing this number
// and both capacities.
static_assert(std::size(kPartButtons) == 73);

// ---- redirects
const char* tyrePages(void* context, LinkRecord) {
    // Null lets the player through to the tyre page. The redirect needs a car, a race id that is
    // not empty and a dirt race; the empty id is ruled out before the race is looked at.
    SettingWork& w = settingOf(context);
    if (!w.hasCar() || !settingRaceId()[0] || !isSettingDirtRace(settingRaceId())) return nullptr;
    playSe(4);
    return "dirt_tire_only";
}
const char* gearRatioPage(void* context, LinkRecord) {
    SettingWork& w = settingOf(context);
    // Without a car, or with one that has no CVT, the page opens as usual. Otherwise the
    // explaining page is used if the link file has it, and "not_to_change" if not; the sound is
    // played only in the second case.
    if (!w.hasCar() || !w.car1Car().isCvt()) return nullptr;
    if (w.pages && w.pages->links().findPage("your_car_is_CVT")) {
        gamePrintf("menus: CVT: the transmission page refused (your_car_is_CVT)\n");
        return "your_car_is_CVT";
    }
    gamePrintf("menus: CVT: the transmission page refused (no your_car_is_CVT page: not_to_change)\n");
    playSe(4);
    return "not_to_change";
}
const char* partPreCheck(void* context, LinkRecord link) { return settingPartPreCheck(settingOf(context), link.callback()); }

// ---- availability
template <int Part>
int owns(void* context, LinkRecord) {
    const SettingWork& w = settingOf(context);
    return w.hasCar() && w.car1Car().ownsPart(Part) ? 1 : 0;
}
template <bool (*Condition)(const SettingWork&)>
int when(void* context, LinkRecord) {
    // The missing-car check is left to the condition, unlike in owns.
    return Condition(settingOf(context)) ? 1 : 0;
}

constexpr AvailabilityTest kBrkBalance[] = {owns<2>, owns<3>};
constexpr AvailabilityTest kBrkKit[] = {owns<0>, owns<1>};
constexpr AvailabilityTest kClutch[] = {owns<4>, owns<5>, owns<6>, owns<7>};
constexpr AvailabilityTest kFlywheel[] = {owns<15>, owns<16>, owns<17>, owns<18>};
// A test carries no item name and is known only by its place in the array. Keep the order when
// editing, even where it is not numeric, as with 33 before 32.
constexpr AvailabilityTest kLsd[] = {owns<30>, owns<31>, owns<33>, owns<32>, owns<34>, owns<35>};
constexpr AvailabilityTest kMission[] = {owns<19>, owns<20>, owns<21>, owns<22>};
constexpr AvailabilityTest kShaft[] = {owns<46>, owns<47>};
constexpr AvailabilityTest kComputer[] = {owns<8>, owns<9>};
constexpr AvailabilityTest kMuffler[] = {owns<36>, owns<37>, owns<38>, owns<39>};
constexpr AvailabilityTest kNaTune[] = {owns<40>, owns<41>, owns<42>, owns<43>};
constexpr AvailabilityTest kAsm[] = {owns<83>, owns<84>};
constexpr AvailabilityTest kAycc[] = {owns<30>, owns<35>};
constexpr AvailabilityTest kTcsc[] = {owns<54>, owns<55>};
constexpr AvailabilityTest kVcdc[] = {owns<85>, owns<86>};
constexpr AvailabilityTest kSusKit[] = {owns<50>, owns<51>, owns<52>, owns<53>};
// Owning a front tyre kind also marks the matching rear one: both pages test the front parts.
constexpr AvailabilityTest kTyres[] = {owns<56>, owns<65>, owns<57>, owns<58>, owns<59>,
                                       owns<60>, owns<61>, owns<62>, owns<63>, owns<64>};
constexpr AvailabilityTest kIntercooler[] = {owns<23>, owns<24>, owns<25>};
constexpr AvailabilityTest kTurbine[] = {owns<78>, owns<79>, owns<80>, owns<81>, owns<82>};
constexpr AvailabilityTest kAdjustBrake[] = {when<isBrakeBalanceAdjustable>};
constexpr AvailabilityTest kAdjustDrive[] = {when<isLsdInitialAdjustable>, when<isLsdAccelAdjustable>,
                                             when<isLsdDecelAdjustable>, when<isFinalGearAdjustable>};
constexpr AvailabilityTest kAdjustOther[] = {when<isAeroAdjustable>, when<isAycFitted>, when<isAsccAdjustable>,
                                             when<isTcsAdjustable>, when<isVcdAdjustable>};
// isFullCustomSuspension stands twice because two entries share the condition; dropping one would
// shift the tests after it.
constexpr AvailabilityTest kAdjustSuspension[] = {
    when<isSpringRateAdjustable>, when<isRideHeightAdjustable>, when<isDamperAdjustable>,
    when<isFullCustomSuspension>, when<isFullCustomSuspension>, when<isCamberAdjustable>,
    when<isToeAdjustable>,        when<isStabilizerAdjustable>};

// The count comes from the array itself, so adding a test needs no second edit. A bare pointer
// would not compile here.
#define KZ8_ROW(page, tests) AvailabilityRow{page, tests, int(std::size(tests))}
const AvailabilityRow kSettingAvailability[] = {
    KZ8_ROW("chg/change_brk_balance", kBrkBalance), KZ8_ROW("chg/change_brk_kit", kBrkKit),
    KZ8_ROW("chg/change_drv_clutch", kClutch), KZ8_ROW("chg/change_drv_flywheel", kFlywheel),
    KZ8_ROW("chg/change_drv_lsd", kLsd), KZ8_ROW("chg/change_drv_mission", kMission),
    KZ8_ROW("chg/change_drv_shaft", kShaft), KZ8_ROW("chg/change_eng_computer", kComputer),
    KZ8_ROW("chg/change_eng_muffler", kMuffler), KZ8_ROW("chg/change_eng_na", kNaTune),
    KZ8_ROW("chg/change_oth_asm", kAsm), KZ8_ROW("chg/change_oth_aycc", kAycc),
    KZ8_ROW("chg/change_oth_tcsc", kTcsc), KZ8_ROW("chg/change_oth_vcdc", kVcdc),
    KZ8_ROW("chg/change_sus_kit", kSusKit), KZ8_ROW("chg/change_tir_front", kTyres),
    KZ8_ROW("chg/change_tir_rear", kTyres), KZ8_ROW("chg/change_trb_inter", kIntercooler),
    KZ8_ROW("chg/change_trb_turbine", kTurbine), KZ8_ROW("set/adjast_brk", kAdjustBrake),
    KZ8_ROW("set/adjast_drv", kAdjustDrive), KZ8_ROW("set/adjast_oth", kAdjustOther),
    KZ8_ROW("set/adjast_sus", kAdjustSuspension),
};
#undef KZ8_ROW
static_assert(std::size(kSettingAvailability) == 23);

// The capacities are exact: 4 named handlers and 73 part buttons make 77; 3 page redirects, 71
// part buttons without the two set_asm ones, and 2 set_sms rows make 76.
struct SettingTables {
    NamedRows<NamedRow<PageCallback>, 77> handlers;
    NamedRows<NamedRow<LinkRedirect>, 76> redirects;
    SettingTables() {
        handlers.add({"commit_slider", commitSlider});
        handlers.add({"go_load", goLoad});
        handlers.add({"go_save", goSave});
        handlers.add({"retrieve_slider", retrieveSlider});
        for (const char* name : kPartButtons) handlers.add({name, fitPart});
        redirects.add({"chg/change_tir_front", tyrePages});
        redirects.add({"chg/change_tir_rear", tyrePages});
        redirects.add({"set/adjast_drv_gear_ratio", gearRatioPage});
        for (const char* name : kPartButtons)
            if (std::strcmp(name, "set_asm_off") && std::strcmp(name, "set_asm_on")) redirects.add({name, partPreCheck});
        redirects.add({"set_sms_off", partPreCheck});
        redirects.add({"set_sms_on", partPreCheck});
    }
};

const SettingTables& tables() {
    // Built on the first call and kept until the program ends, which matters because the pages are
    // given pointers to these rows.
    static const SettingTables t;
    return t;
}

}  // namespace

void settingRegisterTables(SettingControl& control) {
    // The cast to the base comes before the conversion to void*, so that settingOf gets back the
    // very address it expects.
    void* context = static_cast<SettingWork*>(&control);
    const SettingTables& t = tables();
    int items = 0, sliders = 0;
    const FactoryRow* itemRows = settingItemRows(&items);
    const SliderRow* sliderRows = settingSliderRows(&sliders);
    control.pages.setHandlerTable(itemRows, items, context);
    control.pages.setSliderTable(sliderRows, sliders, context);
    control.pages.callbacks = {t.handlers.rows(), t.handlers.count(), context};
    control.pages.redirects = {t.redirects.rows(), t.redirects.count(), context};
    control.pages.availability = kSettingAvailability;
    control.pages.availabilityCount = int(std::size(kSettingAvailability));
    control.pages.availabilityContext = context;
}

// Two members are called pages: the control's own object and the base's pointer to it. The pointer
// lets functions that know only a SettingWork, such as gearRatioPage, reach the pages.
SettingControl::SettingControl() { SettingWork::pages = &this->pages; }

int32_t SettingControl::run(int32_t warnOnStart) {
    if (loadFile()) {
        open();
        runPages(warnOnStart);
        close();
    } else {
        gamePrintf("menus: car settings: menu/setting.mbl is missing\n");
    }
    // Also runs after a failed load, so whatever reset and loadFile set up is released on both
    // paths. open and close are paired inside the successful branch only.
    unloadFile();
    return changed;
}

bool SettingControl::loadFile() {
    pages.reset(&render.root, nullptr);
    return pages.loadFile("menu/setting.mbl");
}

void SettingControl::unloadFile() { pages.unload(); }

void SettingControl::open() {
    attachPads();
    ControlBase::runFrame();
    render.activate();
    // Done before runPages, because the first buildPage there already needs the tables.
    settingRegisterTables(*this);
    pages.clearTimerFired();
    setClearing(0);
}

void SettingControl::runPages(int32_t warnOnStart) {
    // The car's values are fetched before any page is built from them.
    takeCar1();
    pages.setPage("root", nullptr);
    pages.buildPage(nullptr);
    if (warnOnStart) {
        // The root page is built first and the warning pushed over it as a sub page, so root lies
        // underneath when the warning ends.
        pages.pushSubPage(LinkRecord{});
        pages.setPage("load_warning", nullptr);
        pages.buildPage(nullptr);
    }
    // Starts empty so that the first page is logged too. The comparison covers 63 characters, all
    // that the buffer can hold, so a longer name is not logged again on every pass.
    char shown[64] = {};
    while (!pages.done) {
        // The page shown, once each time it changes (the walk waits for it).
        if (std::strncmp(shown, pages.pageName(), sizeof shown - 1)) {
            std::snprintf(shown, sizeof shown, "%s", pages.pageName());
            gamePrintf("menus: car settings page %s\n", shown);
        }
        pages.pad = menu.menuPad();
        syncRender(render);
        pages.step();
        // Leaves at once when the step ended the pages, without running another frame for them.
        if (pages.done) break;
        ControlBase::runFrame();
    }
}

void SettingControl::close() {
    // Undoes open in reverse: the pages are cleared and two fields pass while the render is still
    // active, then it is deactivated and the pads are detached last.
    pages.endSubPage();
    pages.clear();
    waitFields(2);
    render.deactivate();
    detachPads();
}

}  // namespace kzqx_menu
