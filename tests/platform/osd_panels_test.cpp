// The challenge panel's lines and place, and the cockpit adjustment panel's opening, keys, pad
// input with its repeat and takeover, rows and layout.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "devices/osd/challenge_osd.h"
#include "devices/osd/cockpit_osd.h"

namespace {

int plain_cells(const char* text) { return int(std::strlen(text)); }

const int64_t k_sec = 1000000000;
const int64_t k_milli = 1000000;

class ChallengePanel : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        challenge_osd_set_shown(true);
        challenge_osd_set_title(nullptr);
        for (int m = 0; m < 3; ++m) challenge_osd_set_texts(m, nullptr);
    }
    void TearDown() override { challenge_osd_set_shown(false); }
};

TEST_F(ChallengePanel, ListsTheModesThatAreOn) {
    const char* const money[] = {"DAY 3", "NEXT DECAY IN 2 DAYS"};
    const char* const car[] = {"LICENCE PAUSE", nullptr};
    const char* const course[] = {"ROUND 1", "SHRINKS 10 %"};
    challenge_osd_set_texts(0, money);
    challenge_osd_set_texts(1, car);
    challenge_osd_set_texts(2, course);
    challenge_osd_set_texts(3, money);  // no such mode
    const bool all[3] = {true, true, true};
    const bool none[3] = {false, false, false};
    EXPECT_TRUE(challenge_osd_panel(none, 960, 540, plain_cells).empty());
    challenge_osd_set_shown(false);
    EXPECT_TRUE(challenge_osd_panel(all, 960, 540, plain_cells).empty());
    challenge_osd_set_shown(true);

    std::vector<OsdPiece> p = challenge_osd_panel(all, 960, 540, plain_cells);
    // Unit 1: 9 lines, 7 high, 3 apart, 3 more before each of 3 "ACTIVE" lines.
    const float h = 12 + 9 * 7 + 8 * 3 + 3 * 3;
    ASSERT_EQ(p.size(), 2u + 9u);
    EXPECT_FLOAT_EQ(p[0].left, 8);
    EXPECT_FLOAT_EQ(p[0].top, 540 - h - 8);
    EXPECT_FLOAT_EQ(p[0].height, h);
    EXPECT_FLOAT_EQ(p[0].width, 12 + 6 * 23);  // "COURSE SHRINKAGE ACTIVE"
    EXPECT_EQ(p[0].colour, 0xA0000000u);
    struct Line {
        const char* text;
        float dy;
        uint32_t colour;
    } lines[] = {
        {"CHALLENGE MODES", 6, 0xC850C8FF},  {"MONEY DECAY ACTIVE", 19, 0xFF50C8FF},
        {"  DAY 3", 29, 0xFFE6E6E6},         {"  NEXT DECAY IN 2 DAYS", 39, 0xFFE6E6E6},
        {"CAR DECAY ACTIVE", 52, 0xFF50C8FF}, {"  LICENCE PAUSE", 62, 0xFFE6E6E6},
        {"COURSE SHRINKAGE ACTIVE", 75, 0xFF50C8FF}, {"  ROUND 1", 85, 0xFFE6E6E6},
        {"  SHRINKS 10 %", 95, 0xFFE6E6E6},
    };
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(p[i + 2].text, lines[i].text);
        EXPECT_FLOAT_EQ(p[i + 2].left, 14);
        EXPECT_FLOAT_EQ(p[i + 2].top, p[0].top + lines[i].dy) << lines[i].text;
        EXPECT_EQ(p[i + 2].colour, lines[i].colour);
    }

    // Only car decay on, with a title of the challenge code's.
    challenge_osd_set_title("SEASON 2");
    const bool car_only[3] = {false, true, false};
    p = challenge_osd_panel(car_only, 960, 540, plain_cells);
    ASSERT_EQ(p.size(), 2u + 3u);
    EXPECT_EQ(p[2].text, "SEASON 2");
    EXPECT_EQ(p[3].text, "CAR DECAY ACTIVE");
}

TEST_F(ChallengePanel, TenLinesWithEverySlotFilled) {
    const char* const two[] = {"A", "B"};
    for (int m = 0; m < 3; ++m) challenge_osd_set_texts(m, two);
    const bool all[3] = {true, true, true};
    EXPECT_EQ(challenge_osd_panel(all, 960, 540, plain_cells).size(), 2u + 10u);
}

CockpitOsdRow row(const char* header, const char* label, const char* value) {
    CockpitOsdRow r{};
    std::strncpy(r.header, header, sizeof r.header - 1);
    std::strncpy(r.label, label, sizeof r.label - 1);
    std::strncpy(r.value, value, sizeof r.value - 1);
    return r;
}

class CockpitPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        cockpit_osd_reset();
        cockpit_osd_note_view_at(0, 0);
        cockpit_osd_note_view_at(1, 0);
    }
    void TearDown() override { cockpit_osd_reset(); }
    // Opens the panel for the calibration with fresh pad states.
    void open() {
        cockpit_osd_reset();
        cockpit_osd_open_calibration();
        ASSERT_TRUE(cockpit_osd_active());
    }
};

TEST_F(CockpitPanel, OpensTogglesAndKeepsTheRequest) {
    cockpit_osd_open_calibration();
    EXPECT_TRUE(cockpit_osd_active());
    EXPECT_EQ(cockpit_osd_mode(), 0);
    cockpit_osd_open_calibration();
    EXPECT_FALSE(cockpit_osd_active());

    cockpit_osd_open_custom(7);
    EXPECT_TRUE(cockpit_osd_active());
    EXPECT_EQ(cockpit_osd_mode(), 1);
    EXPECT_EQ(cockpit_osd_take_request(), 7);
    EXPECT_EQ(cockpit_osd_take_request(), 0);
    cockpit_osd_set_request(3);
    cockpit_osd_open_custom(9);  // up in mode 1: closes and clears the request
    EXPECT_FALSE(cockpit_osd_active());
    EXPECT_EQ(cockpit_osd_take_request(), 0);

    cockpit_osd_open_custom(4);
    cockpit_osd_open_calibration();  // up in the other mode: opens in mode 0, request cleared
    EXPECT_TRUE(cockpit_osd_active());
    EXPECT_EQ(cockpit_osd_mode(), 0);
    EXPECT_EQ(cockpit_osd_take_request(), 0);
}

TEST_F(CockpitPanel, HotkeysActOnlyWhileUp) {
    cockpit_osd_step(1);
    cockpit_osd_cycle_row(1);
    cockpit_osd_save();
    EXPECT_EQ(cockpit_osd_take_step(), 0);
    EXPECT_EQ(cockpit_osd_row(), 0);
    EXPECT_FALSE(cockpit_osd_pad_input_at(0, 0, 8, k_sec));

    open();
    for (int i = 0; i < 12; ++i) cockpit_osd_step(1);
    EXPECT_EQ(cockpit_osd_take_step(), 8);
    for (int i = 0; i < 12; ++i) cockpit_osd_step(-3);
    EXPECT_EQ(cockpit_osd_take_step(), -8);
    EXPECT_EQ(cockpit_osd_take_step(), 0);

    struct Case {
        void (*press)();
        int action;
    } cases[] = {{cockpit_osd_save, 1}, {cockpit_osd_cancel, 2}, {cockpit_osd_zero_axis, 3}};
    for (const Case& c : cases) {
        c.press();
        EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, k_sec), c.action);
        EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, k_sec), 0);
    }
    // The row count starts at 5: up from row 0 wraps to 4.
    cockpit_osd_step(2);
    cockpit_osd_cycle_row(-1);
    EXPECT_EQ(cockpit_osd_row(), 4);
    EXPECT_EQ(cockpit_osd_take_step(), 0);  // moving to a row drops the step
}

// The pad thread offers its buttons (path 0 a controller, 1 a wheel) at the steady clock's time:
// none is taken while the panel is down; once it is up a new press acts (cross saves, circle
// cancels) and the game does not see it.
TEST_F(CockpitPanel, ThePadsButtonsReachThePanelOnlyWhileItIsUp) {
    EXPECT_FALSE(cockpit_osd_pad_input(0, 0, 16));
    open();
    EXPECT_TRUE(cockpit_osd_pad_input(0, 0, 0));
    EXPECT_TRUE(cockpit_osd_pad_input(0, 0, 16));
    EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, osd_now_ns()), 1);
    EXPECT_TRUE(cockpit_osd_pad_input(1, 0, 0));
    EXPECT_TRUE(cockpit_osd_pad_input(1, 0, 32));
    EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, osd_now_ns()), 2) << "the wheel's circle cancels";
}

TEST_F(CockpitPanel, KeepsAtMost24Rows) {
    open();
    std::vector<CockpitOsdRow> rows(30, row("", "AXIS", "0"));
    cockpit_osd_set_rows_at("T", "S", rows.data(), 30, k_sec);
    cockpit_osd_cycle_row(-1);
    EXPECT_EQ(cockpit_osd_row(), 23);
    cockpit_osd_cycle_row(1);
    EXPECT_EQ(cockpit_osd_row(), 0);
}

TEST_F(CockpitPanel, PadHoldRepeatsAfter400ThenEvery66Ms) {
    open();
    const int64_t t = 10 * k_sec;
    EXPECT_TRUE(cockpit_osd_pad_input_at(0, 0, 8, t));  // fresh: a button already down counts no press
    EXPECT_EQ(cockpit_osd_take_step(), 0);
    cockpit_osd_pad_input_at(0, 0, 0, t);
    struct Tick {
        int64_t at_ms;
        int bits;
        int step;
    } ticks[] = {
        {1, 8, 1}, {200, 8, 0}, {400, 8, 0}, {401, 8, 1}, {466, 8, 0}, {467, 8, 1},
        {533, 8, 1}, {540, 0, 0}, {1000, 0, 0}, {1001, 4, -1}, {1400, 4, 0}, {1401, 4, -1}, {1402, 4 | 1, 0}, {1410, 4, 0},
    };
    for (const Tick& k : ticks) {
        EXPECT_TRUE(cockpit_osd_pad_input_at(0, 0, k.bits, t + k.at_ms * k_milli));
        EXPECT_EQ(cockpit_osd_take_step(), k.step) << k.at_ms;
    }
}

TEST_F(CockpitPanel, TheOtherPadTakesOverWithoutActing) {
    open();
    const int64_t t = 20 * k_sec;
    cockpit_osd_pad_input_at(0, 1, 0, t);
    EXPECT_FALSE(cockpit_osd_pad_input_at(0, 1, 0, t + k_milli));  // nothing pressed: not taken
    EXPECT_TRUE(cockpit_osd_pad_input_at(0, 1, 16, t + 2 * k_milli));
    EXPECT_EQ(cockpit_osd_player(), 1);
    EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, t), 0);  // no save
    EXPECT_TRUE(cockpit_osd_pad_input_at(0, 1, 16 | 32, t + 3 * k_milli));
    EXPECT_EQ(cockpit_osd_set_rows_at("", "", nullptr, 0, t), 2);
    // The wheel path of player 1 keeps its own state.
    EXPECT_TRUE(cockpit_osd_pad_input_at(1, 1, 0, t));
    EXPECT_FALSE(cockpit_osd_pad_input_at(1, 0, 0, t));
}

TEST_F(CockpitPanel, LayoutAtTheTopRight) {
    open();
    const int64_t t = 30 * k_sec;
    CockpitOsdRow rows[2] = {row("", "X", "1.0"), row("HEAD", "HEIGHT", "2")};
    cockpit_osd_set_rows_at("CALIBRATION", "SEAT", rows, 2, t);
    CockpitPanelInput in;
    in.now_ns = t;
    in.width = 960;
    in.height = 540;
    EXPECT_TRUE(cockpit_osd_panel(in, plain_cells).size() > 0);
    in.now_ns = t + 251 * k_milli;  // no rows for over 250 ms
    EXPECT_TRUE(cockpit_osd_panel(in, plain_cells).empty());
    in.now_ns = t;

    std::vector<OsdPiece> p = cockpit_osd_panel(in, plain_cells);
    ASSERT_EQ(p.size(), 11u);
    // Unit 1, subtitle scale 2; the widest line the first hint line, 58 cells.
    EXPECT_FLOAT_EQ(p[0].left, 592);
    EXPECT_FLOAT_EQ(p[0].top, 8);
    EXPECT_FLOAT_EQ(p[0].width, 360);
    EXPECT_FLOAT_EQ(p[0].height, 100);
    EXPECT_FLOAT_EQ(p[1].left, 950);  // the accent bar on the right edge
    struct Text {
        size_t at;
        const char* text;
        float top;
        uint32_t colour;
    } texts[] = {
        {2, "CALIBRATION", 14, 0xC850C8FF},
        {3, "SEAT", 25, 0xFF50C8FF},
        {6, "X       1.0", 43, 0xFFFFFFFF},
        {7, "HEAD", 58, 0xFF969696},
        {8, "HEIGHT  2", 69, 0xFFC8C8C8},
        {9, "UP / DOWN AXIS   LEFT / RIGHT ADJUST   CAMERA CONTROLS TOO", 84, 0xFF969696},
        {10, "CROSS SAVE   CIRCLE CANCEL   TRIANGLE RESET X", 95, 0xFF969696},
    };
    for (const Text& x : texts) {
        EXPECT_EQ(p[x.at].text, x.text);
        EXPECT_FLOAT_EQ(p[x.at].left, 598) << x.text;
        EXPECT_FLOAT_EQ(p[x.at].top, x.top) << x.text;
        EXPECT_EQ(p[x.at].colour, x.colour) << x.text;
    }
    // The current row's highlight and marker.
    EXPECT_FLOAT_EQ(p[4].left, 595);
    EXPECT_FLOAT_EQ(p[4].top, 41);
    EXPECT_FLOAT_EQ(p[4].width, 354);
    EXPECT_FLOAT_EQ(p[4].height, 11);
    EXPECT_EQ(p[4].colour, 0x1EFFFFFFu);
    EXPECT_FLOAT_EQ(p[5].left, 593);
    EXPECT_FLOAT_EQ(p[5].width, 2);

    // Keys and buttons of the hotkeys.
    in.buttons[4] = "A";
    in.keys[4] = "Enter";
    in.keys[0] = "Up";
    in.keys[1] = "Down";
    p = cockpit_osd_panel(in, plain_cells);
    EXPECT_EQ(p[9].text.substr(0, 30), "UP / DOWN (Up / Down) AXIS   L");
    EXPECT_EQ(p[10].text.substr(0, 15), "A (Enter) SAVE ");

    // Two players on one picture split top and bottom: player 2's panel moves down.
    in.keys[0] = in.keys[1] = "";
    cockpit_osd_note_view_at(0, t);
    cockpit_osd_note_view_at(1, t);
    cockpit_osd_pad_input_at(0, 1, 0, t);
    cockpit_osd_pad_input_at(0, 1, 1, t);
    ASSERT_EQ(cockpit_osd_player(), 1);
    p = cockpit_osd_panel(in, plain_cells);
    EXPECT_FLOAT_EQ(p[0].top, 8 + 270);
    EXPECT_EQ(p[3].text, "PLAYER 2   SEAT");
    EXPECT_NE(p[9].text.find("THE OTHER PAD: TAKE OVER"), std::string::npos);
    // Side by side: player 1's panel keeps to the left half.
    in.split_screen = 1;
    cockpit_osd_pad_input_at(0, 0, 0, t);
    cockpit_osd_pad_input_at(0, 0, 1, t);
    ASSERT_EQ(cockpit_osd_player(), 0);
    p = cockpit_osd_panel(in, plain_cells);
    EXPECT_FLOAT_EQ(p[0].left + p[0].width, 480 - 8);
    EXPECT_FLOAT_EQ(p[0].top, 8);
}

}  // namespace
