// The car settings screen over the demo disc's pages and car database, played by a pad script:
// a slider moved and kept with "OK" writes player 1's race car, cancel leaves it as it was, the
// pages of adjustments the car cannot make are dimmed, the gear page's top speed rewrites the
// gears under its chart, the part pages fit only owned parts, and SAVE and LOAD ask for their
// card actions; the gear page's chart is cut to its box and nothing else on the page is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console_images.h"
#include "demo_race_car.h"
#include "demo_setting.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/cars/car_parts.h"
#include "game/dynamics/car_setting_fields.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/menu_render.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/setting_screen.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kUp = 1, kDown = 2, kRight = 8, kDecide = 64, kCancel = 128;

// What a page showed while it was open: its buttons' availability, its marks, the texts each of
// its value items showed in turn, and its gear chart's ratios at the last field.
struct PageSeen {
    std::map<std::string, bool> available;
    std::map<std::string, bool> marks;
    std::map<std::string, std::vector<std::string>> texts;
    bool chart = false;
    float chartRatio[8] = {};
};

class SettingScreenTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        std::string error;
        pagebuild::PageBinary binary;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoSettingPmb, &binary, &error)) << error;
        files()["menu/US/setting1.pmb"] = pagebuild::build(binary);
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoSettingMbl, &links, &error)) << error;
        files()["menu/setting.mbl"] = pagebuild::build(links);
        saved_ = gameStatus;
        status_.reset();
        gameStatus = &status_;
        ASSERT_TRUE(car_.ride(status_)) << car_.database.error;
        setMenuPadSource(&pad_);
        observed() = this;
        kzqx_menu::setFieldWaiter(stepAndLook);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        gameStatus = saved_;
        MenuTest::TearDown();
    }
    int32_t run(std::initializer_list<uint32_t> presses) {
        for (uint32_t p : presses) pad_.press(p);
        SettingControl control;
        control_ = &control;
        // The field waits tick the screen's own tree, as the object runner ticks its renderer.
        stepped() = &control.render.root;
        const int32_t changed = control.run(0);
        stepped() = root;
        control_ = nullptr;
        requested_ = control.requestedAction;
        return changed;
    }
    int setting(int field) const { return carInformationOf(status_.menuState.car1->record).settings[field]; }
    CarInformation raceCar() const { return carInformationOf(status_.menuState.car1->record); }
    const PageSeen& seen(const std::string& page) {
        EXPECT_TRUE(seen_.count(page)) << page << " was not shown";
        return seen_[page];
    }

    static SettingScreenTest*& observed() {
        static SettingScreenTest* t = nullptr;
        return t;
    }
    static void stepAndLook(int n) {
        stepFields(n);
        SettingScreenTest* t = observed();
        if (!t || !t->control_) return;
        t->look(&t->control_->render.root, t->seen_[t->control_->pages.pageName()]);
        if (t->drawOn_ == t->control_->pages.pageName()) t->drawPage();
        // A script that ran out before the screen ended: the screen is stopped, the test fails.
        t->idle_ = t->pad_.script.empty() ? t->idle_ + n : 0;
        if (t->idle_ > 600) {
            ADD_FAILURE() << "the screen did not end with its script, on " << t->control_->pages.pageName();
            t->control_->pages.done = 1;
            t->idle_ = -(1 << 30);
        }
    }
    void look(const Object* o, PageSeen& page) {
        for (const Object* c = o->firstChild; c; c = c->nextSibling) {
            if (auto* b = dynamic_cast<const Button*>(c)) page.available[b->record.name()] = b->available();
            if (auto* m = dynamic_cast<const BoolItem*>(c)) page.marks[m->record.name()] = m->test(m->testContext) != 0;
            if (auto* t = dynamic_cast<const CallbackText*>(c)) {
                // The text as the item's next draw writes it.
                char text[128] = {};
                t->filler(t->fillerContext, text, int(sizeof text));
                std::vector<std::string>& shown = page.texts[t->record.name()];
                if (shown.empty() || shown.back() != text) shown.push_back(text);
            }
            if (auto* g = dynamic_cast<const GearChart*>(c)) {
                page.chart = true;
                std::copy(g->lastRatio, g->lastRatio + 8, page.chartRatio);
            }
            look(c, page);
        }
    }
    int springRate(int side) const {
        return carInformationOf(status_.menuState.car1->record).settings[car_setting::frontSpringrate + side];
    }

    DemoRaceCar car_;
    kzqx_game::GameStatus status_;
    kzqx_game::GameStatus* saved_ = nullptr;
    MenuPadScript pad_{14};
    int32_t requested_ = -1;
    // The page drawn as the menu frame draws it into the screen's field buffer: each flat or
    // textured quad's rows (field rows of the 224-line buffer) and the scissor in force.
    struct Drawn {
        int top, bottom;  // field rows, from the vertices' Y
        uint64_t scissor;
    };
    void drawPage() {
        alignas(64) static uint8_t packet[1 << 18];
        rvg_game_memory_set(packet, sizeof packet);
        gfx_set_buffer(packet, sizeof packet);
        rvgBeginFrame();
        rvgDrawBuffer(0, 1, 640, 224);
        drawMenuFrame(control_->render.root);
        const CommandList& commands = *rvg_current_list();
        uint64_t scissor = 0;
        std::vector<Drawn> drawn;
        for (uint32_t i = 0; i < commands.count(); ++i) {
            RvgCommand cmd = rvg_list_command(commands, i);
            if (cmd.kind == RVG_REGS) {
                RvgRegsPayload regs;
                std::memcpy(&regs, cmd.payload, sizeof regs);
                if (regs.context_mask & (1u << GS_SCISSOR)) scissor = regs.context[GS_SCISSOR];
            } else if (cmd.kind == RVG_PRIM) {
                uint32_t n = 0;
                std::memcpy(&n, cmd.payload + 8, 4);
                std::vector<RvgPrimVertex> v(n);
                std::memcpy(v.data(), cmd.payload + 12, 24 * size_t(n));
                const int originY = 0x8000 - 112 * 16;
                int top = 1 << 30, bottom = -(1 << 30);
                for (const RvgPrimVertex& x : v) {
                    top = std::min(top, (int(x.y) - originY) / 16);
                    bottom = std::max(bottom, (int(x.y) - originY + 15) / 16);
                }
                drawn.push_back({top, bottom, scissor});
            }
        }
        endScissor_ = rvgContext.context[GS_SCISSOR];
        rvgEndFrame();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        if (drawn.size() > drawn_.size()) drawn_ = drawn;  // the fullest frame of the page
    }
    std::vector<Drawn> drawn_;
    uint64_t endScissor_ = 0;
    std::string drawOn_;
    SettingControl* control_ = nullptr;
    int idle_ = 0;
    std::map<std::string, PageSeen> seen_;
};

// A ratio x 1000 as the pages write it: three decimals.
std::string ratioText(int value) {
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", value / 1000, value % 1000);
    return text;
}
int ratioOf(const std::string& text) {
    int whole = 0, thousandths = 0;
    return std::sscanf(text.c_str(), "%d.%d", &whole, &thousandths) == 2 ? whole * 1000 + thousandths : -1;
}

TEST_F(SettingScreenTest, ASliderKeptWithOkWritesTheRaceCar) {
    // Suspension, spring rate, the front slider three steps up, down to OK, then back out twice.
    const int32_t changed = run({kDecide, kDecide, kRight, kRight, kRight, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(requested_, 0);
    EXPECT_EQ(springRate(0), 43);
    EXPECT_EQ(springRate(1), 35);
    EXPECT_EQ(std::count(sound.effects.begin(), sound.effects.end(), 8), 3) << "each slider step";
}

TEST_F(SettingScreenTest, LeavingTheSlidersWithCancelKeepsTheCar) {
    const int32_t changed = run({kDecide, kDecide, kRight, kRight, kCancel, kCancel, kCancel});
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(springRate(0), 40);
}

TEST_F(SettingScreenTest, OnlyTheCancelButtonDropsMovesThatALaterOkWouldKeep) {
    // The front spring rate two steps up, the page left one way or the other; then the ride
    // heights' page (one down), the front one a step up, kept with "OK" (two down). "OK" writes
    // the whole working copy: the spring rate's moves too, unless CANCEL took the car's values
    // back into it. The demo car's stock front spring rate is 4.0, its ride height 120 mm.
    struct Case {
        const char* leave;
        std::vector<uint32_t> presses;
        int spring;
    };
    const Case cases[] = {
        {"the page's CANCEL (three down)", {kDown, kDown, kDown, kDecide}, 40},
        {"cancel on the pad", {kCancel}, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leave);
        ASSERT_TRUE(car_.ride(status_)) << car_.database.error;
        ASSERT_EQ(springRate(0), 40);
        ASSERT_EQ(setting(car_setting::frontRideheight), 120);
        for (uint32_t p : {kDecide, kDecide, kRight, kRight}) pad_.press(p);
        for (uint32_t p : c.presses) pad_.press(p);
        const int32_t changed = run({kDown, kDecide, kRight, kDown, kDown, kDecide, kCancel, kCancel});
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(springRate(0), c.spring);
        EXPECT_EQ(springRate(1), 35) << "the rear spring was not moved";
        EXPECT_EQ(setting(car_setting::frontRideheight), 121);
        EXPECT_EQ(setting(car_setting::rearRideheight), 120);
    }
}

TEST_F(SettingScreenTest, WithoutARaceCarTheScreenRunsAndWritesNothing) {
    status_.menuState.car1 = nullptr;
    const int32_t changed = run({kDecide, kDecide, kRight, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 0) << "without a race car nothing is written";
    EXPECT_GE(std::count(sound.effects.begin(), sound.effects.end(), 4), 1) << "a dimmed button or a stuck slider";
}

TEST_F(SettingScreenTest, TheAdjustmentPagesDimWhatTheDemoCarCannotAdjust) {
    // The demo car's rows: spring rates 20..80, ride heights 80..160, camber 0..3.0 degrees, no
    // anti-roll bar levels (0, not 1), the stock suspension (no dampers), no toe range, no LSD
    // ranges, final gear 3.000..5.000, no brake balance levels (0, not 1), no downforce range, the
    // normal differential, no stability or traction control rows, no centre differential range.
    struct Case {
        const char* page;
        int downs;  // from the root's first button
        std::vector<std::pair<const char*, bool>> buttons;
    };
    const Case cases[] = {
        {"set/adjast_sus", 0, {{"spring_rate", true}, {"ride_height", true}, {"damper", false}, {"bound", false},
                               {"rebound", false}, {"camber", true}, {"toe", false}, {"stabilizer", true}}},
        {"set/adjast_drv", 1, {{"lsd_initial", false}, {"lsd_accel", false}, {"lsd_decel", false}, {"gear_ratio", true}}},
        {"set/adjast_brk", 2, {{"brake_balance", true}}},
        {"set/adjast_oth", 3, {{"aero", false}, {"ayc", false}, {"asm", false}, {"tcs", false}, {"vcd", false}}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < c.downs; ++i) pad_.press(kDown);
        EXPECT_EQ(run({kDecide, kCancel, kCancel}), 0) << c.page;
        const PageSeen& page = seen(c.page);
        for (const auto& [button, adjustable] : c.buttons) {
            ASSERT_TRUE(page.available.count(button)) << c.page << " " << button;
            EXPECT_EQ(page.available.at(button), adjustable) << c.page << " " << button;
            const std::string mark = std::string(button) + "_off";
            ASSERT_TRUE(page.marks.count(mark)) << c.page << " " << mark;
            EXPECT_EQ(page.marks.at(mark), !adjustable) << c.page << " " << mark << ": the not-adjustable mark";
        }
    }
    // Deciding a dimmed button stays on its page and refuses.
    sound.effects.clear();
    run({kDecide, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(seen_.count("set/sus_damper"), 0u) << "the dampers' page opened";
    EXPECT_EQ(std::count(sound.effects.begin(), sound.effects.end(), 4), 1);
}

TEST_F(SettingScreenTest, TheTopSpeedLevelRewritesTheForwardGearsUnderTheGearChart) {
    const int reverse = setting(car_setting::gearRatio);
    const int finalGear = setting(car_setting::finalGearRatio);
    ASSERT_EQ(setting(car_setting::maxSpeed), 22) << "the demo car's top speed level";
    // Drive train, its fourth button (gear ratios); the top speed two levels up; down past the five
    // gears, the reverse and the final gear to OK; then out.
    const int32_t changed = run({kDown, kDecide, kDown, kDown, kDown, kDecide, kRight, kRight, kDown, kDown, kDown, kDown,
                                 kDown, kDown, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(setting(car_setting::maxSpeed), 24);
    EXPECT_EQ(setting(car_setting::gearRatio), reverse) << "the reverse keeps its ratio";
    EXPECT_EQ(setting(car_setting::finalGearRatio), finalGear);
    EXPECT_EQ(setting(car_setting::gearAutoFinal), finalGear) << "the ranges' final gear is the one in use";

    const PageSeen& page = seen("set/adjast_drv_gear_ratio");
    EXPECT_EQ(page.texts.at("value_gear_auto_level"), (std::vector<std::string>{"Level 22", "Level 23", "Level 24"}));
    EXPECT_EQ(page.texts.at("value_gear_ratio_0"), std::vector<std::string>{ratioText(reverse)});
    // The top gear's ratio is inversely proportional to the top speed: from level 23 to 24 it
    // falls by 23/24 (each truncated to a thousandth).
    const std::vector<std::string>& top = page.texts.at("value_gear_ratio_5");
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0], "0.900") << "the GEAR row's fifth gear";
    const int at23 = ratioOf(top[1]), at24 = ratioOf(top[2]);
    EXPECT_NEAR(at24 * 24.0, at23 * 23.0, 2 * 24.0) << top[1] << " then " << top[2];
    int previous = 1 << 30;
    for (int gear = 1; gear <= 5; ++gear) {
        const int ratio = setting(car_setting::gearRatio + gear);
        EXPECT_EQ(page.texts.at("value_gear_ratio_" + std::to_string(gear)).back(), ratioText(ratio)) << gear;
        EXPECT_LT(ratio, previous) << "gear " << gear << " is longer than the one below it";
        previous = ratio;
        ASSERT_TRUE(page.chart) << "the gear chart over the car";
        EXPECT_NEAR(page.chartRatio[gear], ratio / 1000.0 * finalGear / 1000.0, 1e-4) << "the chart's gear " << gear;
    }
    EXPECT_EQ(setting(car_setting::gearRatio + 5), at24);
}

// The gear page drawn into the screen's field buffer: the chart's lines are cut to its box (page
// 390, 120, 230 x 230: whole rows 98 .. 328 from the top, field rows 49 .. 163), and every other
// quad, down to the OK button's (whole rows 330 .. 354, field rows 165 .. 177), lies in the
// whole screen's scissor (field rows 0 .. 223), which is also the one left after the page.
TEST_F(SettingScreenTest, TheGearPageCutsOnlyItsChartToTheChartsBox) {
    drawOn_ = "set/adjast_drv_gear_ratio";
    run({kDown, kDecide, kDown, kDown, kDown, kDecide, kRight, kCancel, kCancel, kCancel});
    auto box = [](uint64_t x0, uint64_t x1, uint64_t y0, uint64_t y1) { return x0 | x1 << 16 | y0 << 32 | y1 << 48; };
    const uint64_t chart = box(390, 619, 49, 163), screen = box(0, 639, 0, 223);
    ASSERT_FALSE(drawn_.empty());
    int inChart = 0, okRows = 0;
    for (const Drawn& d : drawn_) {
        if (d.scissor == chart) {
            ++inChart;
            EXPECT_GE(d.bottom, 49) << "a chart line above the chart";
            continue;
        }
        EXPECT_EQ(d.scissor, screen) << std::hex << d.scissor << std::dec << " over rows " << d.top << ".." << d.bottom;
        if (d.top == 165 && d.bottom >= 177) ++okRows;
    }
    EXPECT_EQ(inChart, 5) << "the chart's five forward gears";
    EXPECT_GT(okRows, 0) << "the OK button's rows";
    EXPECT_EQ(endScissor_, screen);
}

TEST_F(SettingScreenTest, TheGearAndFinalGearSlidersMoveOneStepAPress) {
    const int first = setting(car_setting::gearRatio + 1), finalGear = setting(car_setting::finalGearRatio);
    const int autoFinal = setting(car_setting::gearAutoFinal);
    // First gear one step up, the final gear (seven down from the top speed) two steps up, OK.
    run({kDown, kDecide, kDown, kDown, kDown, kDecide, kDown, kRight, kDown, kDown, kDown, kDown, kDown, kDown, kRight,
         kRight, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(setting(car_setting::gearRatio + 1), first + 1);
    EXPECT_EQ(setting(car_setting::finalGearRatio), finalGear + 2);
    EXPECT_EQ(setting(car_setting::gearAutoFinal), autoFinal) << "only the top speed level moves the ranges' final gear";
    EXPECT_EQ(seen("set/adjast_drv_gear_ratio").texts.at("value_gear_ratio_final").back(), ratioText(finalGear + 2));
}

TEST_F(SettingScreenTest, ThePartPagesFitOnlyTheTyresTheCarOwns) {
    CarInformation car = raceCar();
    ASSERT_EQ(car.getPart(kCatFrontTire), 56) << "the demo car comes on normal tyres";
    // Parts (fifth), front tyres; the sports tyres (third) refused, then the normal ones fitted
    // again, which goes back to the parts page.
    sound.effects.clear();
    int32_t changed = run({kDown, kDown, kDown, kDown, kDecide, kDecide, kDown, kDown, kDecide, kUp, kUp, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 1) << "fitting an owned part writes the car";
    EXPECT_EQ(raceCar().getPart(kCatFrontTire), 56);
    EXPECT_EQ(std::count(sound.effects.begin(), sound.effects.end(), 4), 1) << "the sports tyres refused";
    const PageSeen& tyres = seen("chg/change_tir_front");
    EXPECT_TRUE(tyres.available.at("normal"));
    EXPECT_FALSE(tyres.available.at("control"));
    EXPECT_FALSE(tyres.available.at("sports"));
    EXPECT_TRUE(tyres.marks.at("normal_fitted"));
    EXPECT_FALSE(tyres.marks.at("sports_fitted"));

    // Once the car owns the sports tyres they are fitted, front only, and marked.
    car.addOwnedPart(57);
    storeCarInformation(status_.menuState.car1->record, car);
    seen_.clear();
    changed = run({kDown, kDown, kDown, kDown, kDecide, kDecide, kDown, kDown, kDecide, kDecide, kCancel, kCancel, kCancel});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(raceCar().getPart(kCatFrontTire), 57);
    EXPECT_EQ(raceCar().getPart(kCatRearTire), 67) << "the rear tyres are changed on their own page";
    EXPECT_TRUE(seen("chg/change_tir_front").marks.at("sports_fitted")) << "shown again after the fitting";
    EXPECT_FALSE(seen("chg/change_tir_front").marks.at("normal_fitted"));
    const std::vector<std::string>& front = seen("chg/parts").texts.at("tyres_front_value");
    ASSERT_EQ(front.size(), 2u) << "the fitted front tyres named, then the new ones";
    EXPECT_NE(front[0], front[1]);
}

TEST_F(SettingScreenTest, SaveAndLoadEndThePassWithTheirCardAction) {
    struct Case {
        int downs;
        int32_t requested;
    };
    for (const Case c : {Case{5, 2}, Case{6, 1}, Case{7, 0}}) {
        for (int i = 0; i < c.downs; ++i) pad_.press(kDown);
        EXPECT_EQ(run({kDecide}), 0) << c.downs;
        EXPECT_EQ(requested_, c.requested) << c.downs;
        EXPECT_TRUE(pad_.script.empty()) << "the pass ended on the press";
        pad_.script.clear();
    }
}

TEST_F(SettingScreenTest, TheDemoPagesNameOnlyWhatTheScreensTablesKnow) {
    // A name the tables do not hold is passed over without a word: a button that does nothing, a
    // slider that does not move, an item that is not there.
    std::string error;
    std::vector<pagebuild::LinkPage> links;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoSettingMbl, &links, &error)) << error;
    pagebuild::PageBinary binary;
    ASSERT_TRUE(pagebuild::parsePageScript(kDemoSettingPmb, &binary, &error)) << error;
    SettingControl control;
    settingRegisterTables(control);
    int sliderCount = 0, itemCount = 0;
    const SliderRow* sliders = settingSliderRows(&sliderCount);
    const FactoryRow* items = settingItemRows(&itemCount);
    auto isSlider = [&](const std::string& name) {
        return std::any_of(sliders, sliders + sliderCount, [&](const SliderRow& r) { return name == r.name; });
    };
    auto isItem = [&](const std::string& name) {
        return std::any_of(items, items + itemCount, [&](const FactoryRow& r) { return name == r.name; });
    };
    std::map<std::string, const pagebuild::Page*> pages;
    for (const pagebuild::Page& page : binary.pages) pages[page.name] = &page;
    std::map<std::string, bool> linked;
    for (const pagebuild::LinkPage& page : links) linked[page.name] = true;
    for (const pagebuild::LinkPage& page : links) {
        ASSERT_TRUE(pages.count(page.name)) << page.name << " has no page in the binary";
        const pagebuild::Page& drawn = *pages[page.name];
        bool hasSlider = false;
        for (const pagebuild::Link& link : page.links) {
            if (!link.callback.empty()) {
                EXPECT_NE(control.pages.callbacks.find(link.callback.c_str()), nullptr) << page.name << " " << link.callback;
            }
            if (!link.target.empty() && link.target != "-") {
                EXPECT_TRUE(linked.count(link.target)) << page.name << " " << link.target;
            }
            if (link.item.rfind("slider_", 0) == 0) {
                hasSlider = true;
                EXPECT_TRUE(isSlider(link.item)) << page.name << " " << link.item;
            }
            EXPECT_TRUE(std::any_of(drawn.root.begin(), drawn.root.end(),
                                    [&](const pagebuild::Item& i) { return i.name == link.item; }))
                << page.name << ": no button " << link.item;
        }
        // A slider's thumb is the page's hidden item "pinch".
        if (hasSlider) {
            EXPECT_TRUE(std::any_of(drawn.layers.begin(), drawn.layers.end(), [](const pagebuild::Layer& l) {
                return l.name == "hidden" && std::any_of(l.plain.begin(), l.plain.end(),
                                                         [](const pagebuild::Item& i) { return i.name == "pinch"; });
            })) << page.name;
        }
    }
    for (const pagebuild::Page& page : binary.pages) {
        EXPECT_TRUE(linked.count(page.name)) << page.name << " is in no link page";
        for (const pagebuild::Layer& layer : page.layers)
            for (const pagebuild::Item& object : layer.objects)
                EXPECT_TRUE(isItem(object.className)) << page.name << " " << object.name << ": " << object.className;
    }
}

// The turbo's name item over a made-up car database: two cars whose stock turbo kits differ only
// in their boost limit (the turbo kit row's Wastegate; 0 is no turbo), and a page holding the two
// records the item can stand for.
class TurbineNameTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        savedDatabase_ = globalCarDataBase;
        savedColours_ = globalCarColorDatabase;
        std::vector<fixtures::Record> cars, kits;
        for (const char* name : {"t_on", "t_off"}) {
            const std::string kit = std::string("kit_") + name;
            fixtures::Record car(264);
            car.u64(0, nameToCode(name)).u64(48, nameToCode("t_body")).u64(104, nameToCode(kit.c_str()));
            cars.push_back(car);
            fixtures::Record turbo(40);
            turbo.u64(0, nameToCode(kit.c_str())).u8(17, name[2] == 'o' && name[3] == 'n' ? 90 : 0);
            kits.push_back(turbo);
        }
        auto byCode = [](const fixtures::Record& a, const fixtures::Record& b) {
            uint64_t x, y;
            std::memcpy(&x, a.bytes.data(), 8);
            std::memcpy(&y, b.bytes.data(), 8);
            return x < y;
        };
        std::sort(cars.begin(), cars.end(), byCode);
        std::sort(kits.begin(), kits.end(), byCode);
        fixtures::Record body(72);
        body.u64(0, nameToCode("t_body")).u64(24, nameToCode("t_model"));
        database_ = fixtures::paramdb_with({{5, fixtures::table_block(2087, 5, 72, {body})},
                                            {12, fixtures::table_block(2087, 12, 40, kits)},
                                            {30, fixtures::table_block(2087, 30, 264, cars)}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
        colourNames_ = fixtures::string_file({"", "Silver"});
        colours_ = fixtures::carcolor({{nameToCode("t_model"), 4, {0x501}}}, {{0x501, 1, 1, 0x80C0C0C0u}});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());

        pagebuild::PageBinary bin;
        bin.pages = {{"turbo", {}, {{"defaultLayer", {}, {}},
                                    {"hidden", {makeItem("name_normal", 10, 10, 80, 20), makeItem("name_none", 10, 40, 80, 20)}, {}}}}};
        files()["menu/US/turbo1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/turbo1.pmb"));
        ASSERT_TRUE(layout_.selectPage("turbo", 1));
        savedStatus_ = gameStatus;
        status_.reset();
        gameStatus = &status_;
    }
    void TearDown() override {
        gameStatus = savedStatus_;
        globalCarDataBase = savedDatabase_;
        globalCarColorDatabase = savedColours_;
        MenuTest::TearDown();
    }
    void ride(const char* name) {
        CarInformation car;
        ASSERT_TRUE(car.setCar(name)) << name;
        kzqx_game::GarageCar& cell = status_.menuState.car1Cell;
        cell.record.filled = 1;
        storeCarInformation(cell.record, car);
        status_.menuState.car1 = &cell;
    }
    // The record the page's "turbine_zero_name" item is made from ("" when none is made).
    std::string turbineName(SettingWork& w) {
        int n = 0;
        const FactoryRow* rows = settingItemRows(&n);
        const FactoryRow* row = std::find_if(rows, rows + n, [](const FactoryRow& r) { return !std::strcmp(r.name, "turbine_zero_name"); });
        if (row == rows + n) return "(no row)";
        Object* made = row->factory(&w, &layout_, root, ItemRecord{}, row->args);
        auto* item = dynamic_cast<Item*>(made);
        const std::string name = item && item->record ? item->record.name() : "";
        delete made;
        return name;
    }

    PageLayout layout_;
    std::string database_, colours_, colourNames_;
    CarDataBase savedDatabase_;
    CarColorDatabase savedColours_;
    kzqx_game::GameStatus status_;
    kzqx_game::GameStatus* savedStatus_ = nullptr;
};

TEST_F(TurbineNameTest, TheTurboNameStandsForTheStockKitOnlyOnATurboCar) {
    struct Case {
        const char* car;  // "" none
        const char* record;
    } cases[] = {{"t_on", "name_normal"}, {"t_off", "name_none"}, {"", "name_none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.car);
        if (c.car[0]) {
            ASSERT_NO_FATAL_FAILURE(ride(c.car));
        } else {
            status_.menuState.car1 = nullptr;
        }
        SettingWork w;
        w.takeCar1();
        EXPECT_EQ(turbineName(w), c.record);
    }
}

}  // namespace
}  // namespace kzqx_menu
