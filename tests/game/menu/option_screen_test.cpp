// The option screen over a made-up key-configuration page, played with a digital pad: a
// change that makes two actions share a button keeps the page from being left; once mended,
// cancel leaves and the new assignment is in the game status's options.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/screens/calibration_item.h"
#include "game/menu/screens/option_tables.h"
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

}  // namespace
}  // namespace kzqx_menu
