// The option screen over a made-up key-configuration page, played with a digital pad: a
// change that makes two actions share a button keeps the page from being left; once mended,
// cancel leaves and the new assignment is in the game status's options.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/control/port_table.h"
#include "game/control/ports.h"
#include "game/menu/framework/key_config.h"
#include "game/menu/screens/calibration_item.h"
#include "game/menu/screens/option_tables.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"
#include "menu_packets.h"
#include "option_page_fixture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kUpBit = 1, kDownBit = 2, kLeftBit = 4, kRightBit = 8, kCancelBit = kOptionCancelBit;

class OptionScreenTest : public OptionPageTest {
public:
    void SetUp() override {
        OptionPageTest::SetUp();
        pagebuild::Item config = makeItem("key_config", 0, 0, 640, 448);
        config.className = "key_config_1";
        std::vector<pagebuild::Item> labels;
        for (const char* name : {"steering_1", "acceleration_1", "brake_1", "back_1", "side_brake_1", "shift_up_1",
                                 "shift_down_1", "rear_view_1", "change_view_1", "default_1", "batu", "sankaku"})
            labels.push_back(makeItem(name, 100, 100, 80, 20));
        installOptionPage(config, labels);
    }
};

TEST_F(OptionScreenTest, AConflictKeepsThePageAndTheMendedMapIsKept) {
    pads.press(kDownBit);    // acceleration
    pads.press(kRightBit);   // cross -> triangle, which back already has
    pads.press(kCancelBit);  // refused
    pads.press(kDownBit);
    pads.press(kDownBit);    // back
    pads.press(kLeftBit);    // triangle -> cross
    pads.press(kCancelBit);  // leaves
    {
        OptionControl control;
        control.run();
        EXPECT_EQ(control.firstItem, nullptr);  // the item left with its page
        EXPECT_EQ(control.firstCount, 0);
    }
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
    ControllerConfig& c = status.options.controller;
    EXPECT_EQ(*c.buttonIndex(0, 0, 1), 13);
    EXPECT_EQ(*c.buttonIndex(0, 0, 3), 12);
    EXPECT_EQ(*c.buttonIndex(0, 0, 2), 14);
    EXPECT_EQ(*c.buttonIndex(1, 0, 1), 12);  // the analog pad's map is untouched
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());
}

TEST_F(OptionScreenTest, WithoutTheLinkFileTheScreenEndsAndKeepsTheOptions) {
    files().erase("menu/option.mbl");
    status.options.controller.setButton(0, 0, 1, 15);
    OptionControl control;
    control.run();
    EXPECT_EQ(*status.options.controller.buttonIndex(0, 0, 1), 15);
}

// The wheel page's port buttons: each chooses its port and its kind of wheel (2 the force
// wheel, 3 the second make's) for the calibration page.
TEST_F(OptionScreenTest, EachPortButtonChoosesItsPortAndItsWheel) {
    int count = 0;
    const NamedRow<PageCallback>* rows = optionActionRows(&count);
    struct Case {
        const char* name;
        int port, kind;
    } cases[] = {{"set_port_1", 0, 2}, {"set_port_1_jaguar", 0, 3}, {"set_port_2", 1, 2}, {"set_port_2_jaguar", 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OptionControl control;
        control.wheelPort = -1;
        control.wheelKind = -1;
        const NamedRow<PageCallback>* row = nullptr;
        for (int i = 0; i < count; ++i)
            if (!std::strcmp(rows[i].name, c.name)) row = &rows[i];
        ASSERT_NE(row, nullptr);
        row->function(&control, LinkRecord{}, 0, nullptr);
        EXPECT_EQ(control.wheelPort, c.port);
        EXPECT_EQ(control.wheelKind, c.kind);
    }
}

// The calibration page's four bars, each of its own kind on the chosen port's wheel; none without
// the screen.
TEST_F(OptionScreenTest, TheCalibrationRowsMakeTheirBarsOnTheChosenWheel) {
    int count = 0;
    const FactoryRow* rows = optionItemRows(&count);
    OptionControl control;
    control.wheelPort = 1;
    control.wheelKind = 3;
    struct Case {
        const char* name;
        int bar;
    } cases[] = {{"calib_accel_bar", CalibrationItem::kAccelerator},
                 {"calib_brake_bar", CalibrationItem::kBrake},
                 {"calib_center_bar", CalibrationItem::kSteeringCentre},
                 {"calib_steer_bar", CalibrationItem::kSteeringRange}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FactoryRow* row = nullptr;
        for (int i = 0; i < count; ++i)
            if (!std::strcmp(rows[i].name, c.name)) row = &rows[i];
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->factory(nullptr, nullptr, nullptr, ItemRecord{}, row->args), nullptr);
        Object* made = row->factory(&control, nullptr, nullptr, ItemRecord{}, row->args);
        auto* bar = dynamic_cast<CalibrationItem*>(made);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->bar, c.bar);
        EXPECT_EQ(bar->port, 1);
        EXPECT_EQ(bar->kind, 3);
        delete made;
    }
    EXPECT_EQ(CalibrationItem::alive(), 0);
}

// A sweep of the wheel and pedals on the calibration page: a range is stored only once it
// exceeds 64 steps, the block is not in use while the page is shown, and in use again after.
TEST_F(OptionScreenTest, TheCalibrationBarsStoreTheSweptRangesOnceWideEnough) {
    OptionControl control;
    control.wheelPort = 1;
    control.wheelKind = 3;
    int32_t* block = control.working.controller.calibration(3, 1, 0);
    ASSERT_NE(block, nullptr);
    {
        CalibrationItem steer(&control, CalibrationItem::kSteeringRange, nullptr, {});
        CalibrationItem centre(&control, CalibrationItem::kSteeringCentre, nullptr, {});
        CalibrationItem gas(&control, CalibrationItem::kAccelerator, nullptr, {});
        CalibrationItem brake(&control, CalibrationItem::kBrake, nullptr, {});
        EXPECT_EQ(block[0], 0);
        EXPECT_EQ(wheelCalibrationApplies, 0);
        EXPECT_EQ(CalibrationItem::alive(), 4);
        struct Frame {
            uint32_t steering, gas, brake;
        } frames[] = {{480, 200, 250}, {540, 150, 200}, {560, 140, 186}};  // 480..560: 80 steps
        for (const Frame& f : frames)
            for (CalibrationItem* item : {&steer, &centre, &gas, &brake}) item->record(f.steering, f.gas, f.brake);
        EXPECT_EQ(block[1], 480);
        EXPECT_EQ(block[2], 560);
        EXPECT_EQ(block[3], 560);  // the centre follows the wheel
        EXPECT_EQ(block[4], 37);   // gas 140..200 is 60 steps: not yet
        EXPECT_EQ(block[5], 180);
        EXPECT_EQ(block[6], 72);  // brake 186..250 is 64 steps: not yet
        EXPECT_EQ(block[7], 223);
        gas.record(500, 100, 185);
        brake.record(500, 100, 185);
        EXPECT_EQ(block[4], 100);
        EXPECT_EQ(block[5], 200);
        EXPECT_EQ(block[6], 185);
        EXPECT_EQ(block[7], 250);
        steer.record(500, 0, 0);  // within the swept range: nothing changes
        EXPECT_EQ(block[1], 480);
        EXPECT_EQ(block[2], 560);
    }
    EXPECT_EQ(CalibrationItem::alive(), 0);
    EXPECT_EQ(wheelCalibrationApplies, 1);
    EXPECT_EQ(block[0], 1);  // the same wheel (none) as when the page opened
    // The other kind and port are untouched.
    EXPECT_EQ(control.working.controller.calibration(2, 1, 0)[1], 0);
}

// The game's runner: the screen in a 4 MB block of the game heap pushed as the menu heap while it
// runs, both given back when it ends; what the player changed is kept.
TEST_F(OptionScreenTest, TheRunnerGivesTheScreenItsOwnHeapAndKeepsTheChange) {
    const int heapsBefore = menu_heap_top();
    const uint32_t freeBefore = gameHeapFreeTotal();
    int looked = 0;
    pads.look([&] {
        ++looked;
        EXPECT_EQ(menu_heap_top(), heapsBefore + 1);
        EXPECT_LE(gameHeapFreeTotal() + 4194304u, freeBefore);
    });
    pads.press(kDownBit);    // acceleration
    pads.press(kRightBit);   // cross -> triangle, which back has
    pads.press(kDownBit);
    pads.press(kDownBit);    // back
    pads.press(kLeftBit);    // triangle -> cross
    pads.press(kCancelBit);  // leaves
    runOptionControl();
    EXPECT_EQ(looked, 1);
    EXPECT_TRUE(pads.script.empty());
    EXPECT_LT(pads.idle, 2000);
    EXPECT_EQ(menu_heap_top(), heapsBefore);
    EXPECT_EQ(gameHeapFreeTotal(), freeBefore);
    EXPECT_EQ(*status.options.controller.buttonIndex(0, 0, 1), 13);
    EXPECT_EQ(*status.options.controller.buttonIndex(0, 0, 3), 12);
}

// A made-up page's items drawn into a recorded frame, in the game threads' arithmetic; each
// primitive as its box on the 640 x 448 screen (y down).
class OptionDrawTest : public OptionScreenTest {
public:
    struct Box {
        float left, right, top, bottom;
        uint32_t rgba;
        float width() const { return right - left; }
        float centreX() const { return (left + right) / 2; }
        float centreY() const { return (top + bottom) / 2; }
    };
    void SetUp() override {
        OptionScreenTest::SetUp();
        packet_ = menuPacketsInGameMemory();
        rvgDrawBuffer(0, 1, 640, 224);
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        OptionScreenTest::TearDown();
    }
    // The draw's primitives, placed against the screen's origin as a full-screen item draws it
    // (the first primitive of `origin`).
    template <typename Fn>
    std::vector<Box> drawn(Fn draw, Item* origin) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
        origin->draw();
        const auto reference = recordedPrims(*rvg_current_list());
        rvgEndFrame();
        rvgBeginFrame();
        draw();
        const auto prims = recordedPrims(*rvg_current_list());
        rvgEndFrame();
        _mm_setcsr(saved);
        std::vector<Box> out;
        if (reference.empty()) {
            ADD_FAILURE() << "the origin drew nothing";
            return out;
        }
        float x0 = 1e9f, y0 = 1e9f;
        for (const RvgPrimVertex& v : reference[0]) {
            x0 = std::min(x0, v.x / 16.0f);
            y0 = std::min(y0, v.y / 16.0f);
        }
        for (const auto& p : prims) {
            Box b{1e9f, -1e9f, 1e9f, -1e9f, p.empty() ? 0u : p[0].rgba};
            for (const RvgPrimVertex& v : p) {
                b.left = std::min(b.left, v.x / 16.0f - x0);
                b.right = std::max(b.right, v.x / 16.0f - x0);
                b.top = std::min(b.top, v.y / 16.0f - y0);
                b.bottom = std::max(b.bottom, v.y / 16.0f - y0);
            }
            out.push_back(b);
        }
        return out;
    }
    // The boxes as wide as w (the made-up pictures differ in width), to the quarter pixel.
    static std::vector<Box> ofWidth(const std::vector<Box>& boxes, float w) {
        std::vector<Box> out;
        for (const Box& b : boxes)
            if (std::abs(b.width() - w) < 0.75f) out.push_back(b);
        return out;
    }
    uint8_t* packet_ = nullptr;
};

// The key configuration drawn: each row's chosen input in the row's label box with its neighbours
// in the list a label's width to either side, the arrows at the label's edges while more inputs
// lie that way, the cursor's box on its row; a conflict marks both rows and shows the warning.
TEST_F(OptionDrawTest, TheKeyRowsShowTheirInputsArrowsCursorAndConflicts) {
    pagebuild::Item config = makeItem("key_config", 0, 0, 640, 448);
    config.className = "key_config_1";
    config.setColour(10, 10, 40, 255);
    std::vector<pagebuild::Item> hidden;
    const char* const rows[] = {"steering_1", "acceleration_1", "brake_1", "back_1", "side_brake_1", "shift_up_1",
                                "shift_down_1", "rear_view_1", "change_view_1", "default_1"};
    // Row e's label: 80 x 20 with its centre at (140, 448 - (400 - 40 e + 10)).
    for (int e = 0; e < 10; ++e) hidden.push_back(makeItem(rows[e], 100, 400 - 40.0f * float(e), 80, 20));
    // The pictures, each of its own width.
    struct Picture {
        const char* name;
        float width;
    } pictures[] = {{"maru", 30}, {"batu", 32}, {"sankaku", 34}, {"sikaku", 36}, {"r1", 38},     {"r2", 40},
                    {"l1", 42},   {"l2", 44},   {"cross_lr", 46}, {"bad", 50},   {"warning", 52}, {"arrow_l", 12},
                    {"arrow_r", 14}, {"default_item", 48}};
    for (const Picture& p : pictures) {
        pagebuild::Item i = makeItem(p.name, 300, 10, p.width, 16);
        i.setColour(200, 200, 200, 255);
        hidden.push_back(i);
    }
    installOptionPage(config, hidden);
    auto labelY = [](int e) { return 448 - (400 - 40.0f * float(e) + 10); };

    OptionControl control;
    stepped() = &control.render.root;
    KeyConfigItem* keys = nullptr;
    auto find = [&] {
        keys = nullptr;
        std::vector<Object*> open = {&control.render.root};
        while (!open.empty()) {
            Object* o = open.back();
            open.pop_back();
            if (auto* k = dynamic_cast<KeyConfigItem*>(o)) keys = k;
            for (Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
        }
        ASSERT_NE(keys, nullptr);
    };
    std::vector<Box> before, conflicted;
    pads.look([&] {
        find();
        if (keys) before = drawn([&] { keys->draw(); }, keys);
    });
    pads.press(kDownBit);   // acceleration
    pads.press(kRightBit);  // cross -> triangle, which back already has
    pads.press(0, 2);       // the row slides onto its new input
    pads.look([&] {
        find();
        if (keys) conflicted = drawn([&] { keys->draw(); }, keys);
    });
    pads.press(kLeftBit);  // mended
    pads.press(kCancelBit);
    control.run();
    stepped() = root;
    EXPECT_TRUE(pads.script.empty());

    ASSERT_FALSE(before.empty());
    EXPECT_NEAR(before[0].width(), 640, 1) << "the item's own box first";
    // Steering has one input, the cross pad, in its label box; acceleration holds cross (the
    // second of the buttons), between circle and triangle a label's width to either side.
    const auto steering = ofWidth(before, 46);
    ASSERT_EQ(steering.size(), 1u);
    EXPECT_NEAR(steering[0].centreX(), 140, 1);
    EXPECT_NEAR(steering[0].centreY(), labelY(0), 1);
    struct Shown {
        float width, x;
        int row;
    } shown[] = {{30, 60, 1}, {32, 140, 1}, {34, 220, 1}};
    for (const Shown& s : shown) {
        bool found = false;
        for (const Box& b : ofWidth(before, s.width))
            found |= std::abs(b.centreX() - s.x) < 1 && std::abs(b.centreY() - labelY(s.row)) < 1;
        EXPECT_TRUE(found) << "a picture " << s.width << " wide at " << s.x << " on row " << s.row;
    }
    // Both arrows on every row with more than one input and a choice inside the list; none on
    // steering's row.
    for (const Box& b : ofWidth(before, 12)) EXPECT_NEAR(b.centreX(), 100, 1);
    for (const Box& b : ofWidth(before, 14)) EXPECT_NEAR(b.centreX(), 180, 1);
    bool steeringArrow = false;
    for (const Box& b : ofWidth(before, 12)) steeringArrow |= std::abs(b.centreY() - labelY(0)) < 1;
    EXPECT_FALSE(steeringArrow);
    bool accelerationArrow = false;
    for (const Box& b : ofWidth(before, 12)) accelerationArrow |= std::abs(b.centreY() - labelY(1)) < 1;
    EXPECT_TRUE(accelerationArrow);
    // The cursor's box covers the first row's label.
    bool cursor = false;
    for (const Box& b : ofWidth(before, 80)) cursor |= std::abs(b.centreY() - labelY(0)) < 1 && std::abs(b.centreX() - 140) < 1;
    EXPECT_TRUE(cursor);
    EXPECT_TRUE(ofWidth(before, 50).empty()) << "no conflict yet";
    EXPECT_TRUE(ofWidth(before, 52).empty());

    // Triangle on acceleration and back: both rows marked, the warning shown, the cursor on
    // acceleration's row.
    const auto bad = ofWidth(conflicted, 50);
    ASSERT_EQ(bad.size(), 2u);
    std::vector<float> badRows = {bad[0].centreY(), bad[1].centreY()};
    std::sort(badRows.begin(), badRows.end());
    EXPECT_NEAR(badRows[0], labelY(1), 1);
    EXPECT_NEAR(badRows[1], labelY(3), 1);
    EXPECT_EQ(ofWidth(conflicted, 52).size(), 1u);
    bool triangleInBox = false;
    for (const Box& b : ofWidth(conflicted, 34))
        triangleInBox |= std::abs(b.centreX() - 140) < 1 && std::abs(b.centreY() - labelY(1)) < 1;
    EXPECT_TRUE(triangleInBox);
}

// The calibration bars on a wheel's sweep, read from the wheel's port each frame: the steering
// range drawn over the part of its bar the wheel swept, a pedal's bar up from its bottom edge over
// the part swept, the centre bar over the stored range with its mark where the wheel stands, and
// nothing for a pedal not moved yet; the ranges are stored once wide enough.
TEST_F(OptionDrawTest, TheCalibrationBarsFollowTheWheelAndDrawTheSweptRange) {
    pagebuild::Item screen = makeItem("screen", 0, 0, 640, 448);
    screen.setColour(0, 0, 0, 255);
    // Boxes: left, bottom, width, height; centres at x = left + width / 2, y = 448 - (bottom + height / 2).
    pagebuild::Item steer = makeItem("calib_steer_bar", 120, 200, 400, 20);
    pagebuild::Item centre = makeItem("calib_center_bar", 120, 150, 400, 20);
    pagebuild::Item gas = makeItem("calib_accel_bar", 500, 100, 20, 256);
    pagebuild::Item brake = makeItem("calib_brake_bar", 560, 100, 24, 256);
    pagebuild::Item pinch = makeItem("pinch", 315, 150, 10, 20);
    for (pagebuild::Item* i : {&screen, &steer, &centre, &gas, &brake, &pinch}) i->setColour(200, 200, 200, 255);
    pagebuild::Page page;
    page.name = "calibration";
    page.layers = {{"defaultLayer", {}, {}}, {"hidden", {screen, steer, centre, gas, brake, pinch}, {}}};
    pagebuild::PageBinary bin;
    bin.pages = {page};
    files()["menu/US/calibration.pmb"] = pagebuild::build(bin);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/calibration.pmb"));
    ASSERT_TRUE(layout.selectPage("calibration", 0));
    Item origin("screen", &layout);

    OptionControl control;
    control.wheelPort = 1;
    control.wheelKind = 2;
    USBSteeringPort& wheel = portTable.wheels[1];
    wheel.state = 1;
    wheel.setModel(0x046D, 0xC294);
    int32_t* block = control.working.controller.calibration(2, 1, 0);
    ASSERT_NE(block, nullptr);
    {
        CalibrationItem range(&control, CalibrationItem::kSteeringRange, &layout, layout.findItemDeep("calib_steer_bar"));
        CalibrationItem accelerator(&control, CalibrationItem::kAccelerator, &layout,
                                    layout.findItemDeep("calib_accel_bar"));
        CalibrationItem still(&control, CalibrationItem::kBrake, &layout, layout.findItemDeep("calib_brake_bar"));
        auto frame = [&](int32_t steering, int32_t pedal, std::initializer_list<CalibrationItem*> bars) {
            wheel.report.steering = steering;
            wheel.report.gas = pedal;
            wheel.report.brake = 0;
            for (CalibrationItem* bar : bars) {
                bar->control.refresh();
                bar->update();
            }
        };
        // Steering 256 .. 768 and the accelerator 64 .. 192; the brake bar takes no frame.
        for (const auto& [steering, pedal] : {std::pair{512, 128}, {256, 64}, {768, 192}, {600, 100}})
            frame(steering, pedal, {&range, &accelerator});
        EXPECT_EQ(block[1], 256);
        EXPECT_EQ(block[2], 768);
        EXPECT_EQ(block[4], 64);
        EXPECT_EQ(block[5], 192);

        // 256 .. 768 of 0 .. 1024 is the middle half of the 400 wide bar: x 220 .. 420.
        const auto steered = drawn([&] { range.draw(); }, &origin);
        ASSERT_EQ(steered.size(), 1u);
        EXPECT_NEAR(steered[0].left, 220, 1);
        EXPECT_NEAR(steered[0].right, 420, 1);
        EXPECT_NEAR(steered[0].centreY(), 238, 1);
        // 64 .. 192 of 256 from the bottom edge (y 348): y 348 - 192 .. 348 - 64.
        const auto pressed = drawn([&] { accelerator.draw(); }, &origin);
        ASSERT_EQ(pressed.size(), 1u);
        EXPECT_NEAR(pressed[0].top, 156, 1);
        EXPECT_NEAR(pressed[0].bottom, 284, 1);
        EXPECT_NEAR(pressed[0].centreX(), 510, 1);
        EXPECT_TRUE(drawn([&] { still.draw(); }, &origin).empty()) << "a pedal not moved yet";
        // The bars keep their own place after drawing.
        EXPECT_NEAR(range.x.position, 320, 1e-3);
        EXPECT_NEAR(range.width, 400, 1e-3);

        // The centre bar opened after the sweep spans the stored range; its mark stands where the
        // wheel is: 640 is 128 right of the middle, an eighth of 400 right of x 320.
        CalibrationItem middle(&control, CalibrationItem::kSteeringCentre, &layout, layout.findItemDeep("calib_center_bar"));
        frame(640, 0, {&middle});
        EXPECT_EQ(block[3], 640);
        const auto centred = drawn([&] { middle.draw(); }, &origin);
        ASSERT_EQ(centred.size(), 2u);
        EXPECT_NEAR(centred[0].left, 220, 1);
        EXPECT_NEAR(centred[0].right, 420, 1);
        EXPECT_NEAR(centred[1].centreX(), 370, 1);
        EXPECT_NEAR(centred[1].width(), 10, 1);
    }
    EXPECT_EQ(block[0], 1) << "the same wheel as when the page opened";
    wheel.state = 0;
    wheel.setModel(0, 0);
    wheel.report = {};
    layout.unload();
}

}  // namespace
}  // namespace kzqx_menu
