// Value texts of the settings pages: what a file's text reads as, which choice it selects and
// what each control writes. Expected values are the ones the settings file's users rely on.
#include <gtest/gtest.h>

#include <cmath>

#include "base/text/util.h"
#include "launcher/ui/setting_values.h"

namespace {

// Spaces around the text are tolerated, but a trailing tab, unit or letter rejects it whole, so
// "5x" is no number instead of 5. Either side of a ratio may be hexadecimal: "0x15:9" reads as 21
// / 9. A missing side or a zero divisor gives no value.
TEST(SettingValues, ParseNumberOrRatio) {
    struct Case {
        const wchar_t* text;
        bool ok;
        double value;
    };
    const Case cases[] = {
        {L"100", true, 100},   {L"  1.5", true, 1.5},  {L"16:9", true, 16.0 / 9}, {L"-45", true, -45},
        {L"2   ", true, 2},    {L"1e2", true, 100},    {L"16:0", false, 0},       {L"16:", false, 0},
        {L"", false, 0},       {L"abc", false, 0},     {L"5x", false, 0},         {L"5\t", false, 0},
        {L".5", true, 0.5},    {L"1:2 ", true, 0.5},   {L":3", false, 0},
        // Base 16 as the C library reads it, as the game does; never an infinity or a NaN.
        {L"0x10", true, 16},   {L"0x15:9", true, 21.0 / 9}, {L"0x1p-1", true, 0.5}, {L"inf", false, 0},
        {L"nan", false, 0},    {L"1e400", false, 0},   {L"5\u00e9", false, 0},   {L"\u0661", false, 0},
    };
    for (const Case& c : cases) {
        auto v = ui::parse_number_or_ratio(c.text);
        EXPECT_EQ(bool(v), c.ok) << wide_to_utf8(c.text);
        // A wrong success or failure is already reported by the check above; reading the value of
        // an empty optional would be undefined behaviour.
        if (v && c.ok) {
            EXPECT_NEAR(*v, c.value, 1e-12);
        }
    }
}

TEST(SettingValues, ValuesMatchNumericallyOrIgnoringCase) {
    struct Case {
        const wchar_t* text;
        const wchar_t* value;
        bool match;
    };
    // The tolerance grows with the size of the numbers: 100.1 passes for 100, a gap of 0.1, while
    // 1.002 fails for 1, a gap of 0.002. Near zero a small absolute gap still passes, as with 0
    // and 0.001. 1.78 matches 16:9 because 16 / 9 is 1.7778. A word never counts as a number here,
    // so "off" is not "0".
    const Case cases[] = {
        {L"1.78", L"16:9", true},  {L"1.0", L"1", true},          {L"STRETCH", L"stretch", true},
        {L"16:10", L"16:9", false}, {L"1.002", L"1", false},       {L"1.0014", L"1", true},
        {L"off", L"0", false},      {L"100.1", L"100", true},      {L"0", L"0.001", true},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::values_match(c.text, c.value), c.match) << wide_to_utf8(c.text);
}

TEST(SettingValues, Formatters) {
    struct Case {
        ui::ValueFormat format;
        double value;
        const wchar_t* text;
    };
    // Some formats change wording with the value: a render scale above 100 gains a suffix, zero
    // race wheels becomes a phrase instead of a speed, and a negative horizontal scale is shown as
    // mirrored.
    const Case cases[] = {
        {ui::format_percent, 100, L"100%"},
        {ui::format_percent, 12.5, L"12.5%"},
        {ui::format_render_scale, 100, L"100%"},
        {ui::format_render_scale, 150, L"150% (supersampling)"},
        {ui::format_race_wheels, 0, L"Always menu wheels"},
        {ui::format_race_wheels, 20, L"20 km/h"},
        {ui::format_milliseconds, 2, L"2.0 ms"},
        {ui::format_degrees, -45, L"-45 degrees"},
        {ui::format_course_horizontal, 100, L"100% (horizontal)"},
        {ui::format_course_horizontal, -1000, L"-1000% (horizontal, mirrored)"},
        {ui::format_course_height, 5, L"5% (height)"},
        {ui::format_whole, 6, L"6"},
        {ui::format_two_decimals, 0.6, L"0.60"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format(c.value), c.text);
}

// The default text of 100 matters to the fallback cases, which expect that number back when a text
// cannot be read.
ui::SettingRow value_test_slider(double min, double max, double step, int decimals, bool course_scale = false) {
    ui::SettingRow row;
    row.min = min;
    row.max = max;
    row.step = step;
    row.decimals = decimals;
    row.course_scale = course_scale;
    row.default_text = L"100";
    return row;
}

TEST(SettingValues, SliderPositionsAndValues) {
    // The range of 2000 in steps of 5 gives 400 steps. Position 200 works out as -1000 + 200 * 5 =
    // 0, which a course scale row skips to 5. Positions outside 0 to 400 are held to the nearest
    // end.
    const ui::SettingRow course = value_test_slider(-1000, 1000, 5, 0, true);
    EXPECT_EQ(ui::slider_steps(course), 400);
    EXPECT_EQ(ui::slider_value_at(course, 200), 5);  // 0 would be no course at all
    EXPECT_EQ(ui::slider_value_at(course, 0), -1000);
    EXPECT_EQ(ui::slider_value_at(course, 9999), 1000);
    EXPECT_EQ(ui::slider_value_at(course, -3), -1000);

    // Position 10 is 1 + 10 * 0.1 = 2, and the row's one decimal makes the text "2.0".
    const ui::SettingRow buffer = value_test_slider(1, 20, 0.1, 1);
    EXPECT_EQ(ui::slider_steps(buffer), 190);
    EXPECT_EQ(ui::slider_value_text(buffer, ui::slider_value_at(buffer, 10)), L"2.0");
    EXPECT_EQ(ui::slider_position_of(buffer, 2), 10);

    const ui::SettingRow resistance = value_test_slider(0, 327.67, 0.01, 2);
    EXPECT_EQ(ui::slider_steps(resistance), 32767);
    EXPECT_EQ(ui::slider_value_text(resistance, ui::slider_value_at(resistance, 2550)), L"25.50");
    // This compares doubles exactly, so the last position must yield the maximum itself and not a
    // sum of steps that lands a rounding error beside it.
    EXPECT_EQ(ui::slider_value_at(resistance, 32767), 327.67);

    // A text that does not read falls back on the default text, then on the minimum.
    ui::SettingRow fallback = value_test_slider(10, 400, 5, 0);
    EXPECT_EQ(ui::row_value_of_text(fallback, L"250"), 250);
    EXPECT_EQ(ui::row_value_of_text(fallback, L"big"), 100);
    fallback.default_text = L"";
    EXPECT_EQ(ui::row_value_of_text(fallback, L"big"), 10);
}

TEST(SettingValues, NumberRows) {
    ui::SettingRow credits;
    credits.is_number = true;
    credits.min = 0;
    credits.max = 999999999;
    credits.default_text = L"18000";
    struct Shown {
        const wchar_t* file;
        const wchar_t* shown;
    };
    // Text from the file is read as a number, rounded and held to the row's range: 12.5 becomes
    // 13, 2e10 becomes the maximum and -7 becomes 0. Unreadable text shows the default.
    const Shown shown[] = {{L"18000", L"18,000"},   {L"1234567", L"1,234,567"}, {L"999", L"999"},
                           {L"nonsense", L"18,000"}, {L"2e10", L"999,999,999"}, {L"12.5", L"13"},
                           {L"-7", L"0"}};
    for (const Shown& s : shown) EXPECT_EQ(ui::with_thousands(ui::number_row_value(credits, s.file)), s.shown);

    struct Typed {
        const wchar_t* typed;
        const wchar_t* written;  // null: nothing written
    };
    // Typed text is treated differently from file text: only its digits count, so "1.5" becomes 15
    // and "-5" becomes 5. With no digits the result is empty, which leaves the file alone instead
    // of writing 0.
    const Typed typed[] = {{L"25,000 credits", L"25000"}, {L"-5", L"5"}, {L"no digits", nullptr},
                           {L"1.5", L"15"},               {L"9999999999", L"999999999"}};
    for (const Typed& t : typed) {
        auto written = ui::number_text_to_write(credits, t.typed);
        // A fatal check, because going on with a value where none was expected would compare a
        // string with a null pointer.
        ASSERT_EQ(bool(written), t.written != nullptr);
        if (written) {
            EXPECT_EQ(*written, t.written);
        }
    }
}

TEST(SettingValues, Colours) {
    // Exactly six hexadecimal digits in either case are accepted; anything else returns the second
    // argument.
    EXPECT_EQ(ui::colour_of_text(L"D08018", 1), 0xD08018u);
    EXPECT_EQ(ui::colour_of_text(L"d08018", 1), 0xD08018u);
    EXPECT_EQ(ui::colour_of_text(L"D0801", 1), 1u);
    EXPECT_EQ(ui::colour_of_text(L"D080189", 1), 1u);
    EXPECT_EQ(ui::colour_of_text(L"G08018", 1), 1u);
    EXPECT_EQ(ui::colour_of_text(L"", 7), 7u);
    EXPECT_EQ(ui::colour_text(0x49CC2B), L"49CC2B");
    // Leading zeros must be kept, since a shorter text would not read back as a colour.
    EXPECT_EQ(ui::colour_text(0), L"000000");
    // White text on dark colours: 3R + 6G + B below 1280.
    EXPECT_TRUE(ui::colour_text_is_dark(0x000000));
    EXPECT_TRUE(ui::colour_text_is_dark(0xF00000));   // 720
    EXPECT_FALSE(ui::colour_text_is_dark(0xFFFFFF));
    EXPECT_TRUE(ui::colour_text_is_dark(0x00D500));   // 1278
    EXPECT_FALSE(ui::colour_text_is_dark(0x00D600));  // 1284
}

TEST(SettingValues, ChoiceSelectionAndAsSet) {
    ui::SettingRow vsync;
    vsync.choices = {{L"Off", L"off"}, {L"1 frame", L"1"}, {L"2 frames", L"2"}, {L"3 frames", L"3"}};
    // The result is an index into the row's choices, or -1 when none matches. "1.0" finds the
    // choice "1" because values are compared as numbers where both read as such.
    EXPECT_EQ(ui::matching_choice(vsync, L"1.0"), 1);
    EXPECT_EQ(ui::matching_choice(vsync, L"OFF"), 0);
    EXPECT_EQ(ui::matching_choice(vsync, L"7"), -1);
    ui::SettingRow aspect;
    aspect.choices = {{L"Original (4:3)", L"original"}, {L"16:9", L"16:9"}, {L"Stretch", L"stretch"}};
    EXPECT_EQ(ui::matching_choice(aspect, L"STRETCH"), 2);
    EXPECT_EQ(ui::matching_choice(aspect, L"16:10"), -1);
    // Only the label gains the suffix; the value half keeps the text exactly, so selecting this
    // choice preserves the user's setting.
    const ui::Choice extra = ui::as_set_choice(L"16:10");
    EXPECT_EQ(extra.first, L"16:10 (as set)");
    EXPECT_EQ(extra.second, L"16:10");
}

TEST(SettingValues, FrameCapTyped) {
    struct Case {
        const wchar_t* typed;
        bool rate_field;
        const wchar_t* file;
        const wchar_t* rate;
        const wchar_t* time;
    };
    // The flag tells whether the typed number is a rate or a time in milliseconds; the result is
    // always milliseconds. Non-zero times are held to 1 through 100, so 0.5 becomes 1 and 1000
    // becomes 100. Zero, negative and unreadable entries mean no cap.
    const Case cases[] = {
        {L"60", true, L"16.667", L"60", L"16.667"},  {L"0", true, L"0", L"0", L"0"},
        {L"0", false, L"0", L"0", L"0"},             {L"5", false, L"5.000", L"200", L"5.000"},
        {L"0.5", false, L"1.000", L"1000", L"1.000"}, {L"  144", true, L"6.944", L"144.01", L"6.944"},
        {L"abc", true, L"0", L"0", L"0"},            {L"1000", false, L"100.000", L"10", L"100.000"},
        {L"-3", false, L"0", L"0", L"0"},
    };
    for (const Case& c : cases) {
        double ms = ui::frame_cap_from_typed(c.typed, c.rate_field);
        EXPECT_EQ(ui::frame_cap_file_text(ms), c.file) << wide_to_utf8(c.typed);
        // What the fields show afterwards is what the file holds, read back.
        double back = ui::parse_number_or_ratio(ui::frame_cap_file_text(ms)).value();
        // Rounding to the file's three decimals can shift the rate shown: 144 is stored as 6.944,
        // and 1000 / 6.944 reads back as 144.01.
        ui::FrameCapTexts texts = ui::frame_cap_texts(back);
        EXPECT_EQ(texts.rate, c.rate);
        EXPECT_EQ(texts.time, c.time);
    }
}

TEST(SettingValues, FrameCapSteps) {
    // Turns a frame time back into a rate rounded to two decimals, with no cap kept as 0 to avoid
    // dividing by it.
    auto rate_of = [](double ms) { return ms > 0 ? std::round(1000.0 / ms * 100) / 100 : 0.0; };
    // No cap sits between the two ends of the table: stepping up from it enters at 30, stepping
    // down enters at 500.
    EXPECT_EQ(rate_of(ui::step_frame_cap_rate(0, 1)), 30);
    EXPECT_EQ(rate_of(ui::step_frame_cap_rate(0, -1)), 500);
    EXPECT_EQ(rate_of(ui::step_frame_cap_rate(1000.0 / 60, 1)), 72);
    EXPECT_EQ(rate_of(ui::step_frame_cap_rate(1000.0 / 60, -1)), 50);
    EXPECT_EQ(ui::step_frame_cap_rate(1000.0 / 30, -1), 0);   // below the table: no cap
    EXPECT_EQ(ui::step_frame_cap_rate(1000.0 / 500, 1), 0);   // above it: no cap
    // A rate between table entries moves to the next entry in the step's direction, so 61 goes up
    // to 72.
    EXPECT_EQ(rate_of(ui::step_frame_cap_rate(1000.0 / 61, 1)), 72);

    EXPECT_EQ(ui::step_frame_cap_time(0, -1, 60), 0);
    // From no cap, the first step up starts at the time of the given rate, cut to hundredths: 1000
    // / 60 = 16.667 gives 16.66.
    EXPECT_NEAR(ui::step_frame_cap_time(0, 1, 60), 16.66, 1e-9);
    EXPECT_NEAR(ui::step_frame_cap_time(0, 1, 1), 16.66, 1e-9);  // no usable rate: 60
    EXPECT_NEAR(ui::step_frame_cap_time(0, 1, 144), 6.94, 1e-9);
    // A time off the grid of hundredths moves to the neighbouring grid value, not by a full
    // hundredth, so 16.667 goes to 16.67 and not 16.677.
    EXPECT_NEAR(ui::step_frame_cap_time(16.667, 1, 60), 16.67, 1e-9);
    EXPECT_NEAR(ui::step_frame_cap_time(16.667, -1, 60), 16.66, 1e-9);
    EXPECT_NEAR(ui::step_frame_cap_time(16.66, 1, 60), 16.67, 1e-9);
    // A step of ten hundredths uses a grid of tenths, so 16.66 drops to 16.6 and not to 16.56.
    EXPECT_NEAR(ui::step_frame_cap_time(16.66, -10, 60), 16.6, 1e-9);
    // Going below the shortest time of 1 ms turns the cap off, whereas the longest time of 100 ms
    // simply holds.
    EXPECT_EQ(ui::step_frame_cap_time(1.0, -1, 60), 0);
    EXPECT_NEAR(ui::step_frame_cap_time(99.995, 1, 60), 100, 1e-9);
    EXPECT_EQ(ui::step_frame_cap_time(100, 100, 60), 100);
}

}  // namespace
