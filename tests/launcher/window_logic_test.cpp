// The launcher window's arithmetic and texts without a window: layout lengths at two DPIs, the
// scrolling panel's positions, the Play page's texts and the command line that starts the game.
#include <gtest/gtest.h>

#include "base/text/util.h"
#include "launcher/ui/game_start.h"
#include "launcher/ui/page_geometry.h"
#include "launcher/ui/play_texts.h"

namespace {

TEST(WindowLayout, LengthsScaleWithTheDpi) {
    struct Case {
        int dpi;
        ui::Rect tab0, tab6, panel;
    };
    // Each length is scaled from its value at 96 DPI and halves round up: at 120 DPI a width of 86
    // gives 107.5, so 108. The seventh tab starts at 532 * 1.25 = 665, not at 20 + 6 * 108 = 668,
    // so rounding errors do not add up along the row.
    const Case cases[] = {
        {96, {16, 12, 86, 30}, {532, 12, 86, 30}, {16, 48, 474, 192}},
        {144, {24, 18, 129, 45}, {798, 18, 129, 45}, {24, 72, 711, 288}},
        {120, {20, 15, 108, 38}, {665, 15, 108, 38}, {20, 60, 593, 240}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::page_tab_rect(0, c.dpi), c.tab0) << c.dpi;
        EXPECT_EQ(ui::page_tab_rect(6, c.dpi), c.tab6) << c.dpi;
        EXPECT_EQ(ui::page_panel_rect(c.dpi), c.panel) << c.dpi;
    }
    EXPECT_EQ(ui::scale(640, 144), 960);
    EXPECT_EQ(ui::scale(360, 144), 540);
    // Halves of negative lengths round away from zero as well: -67.5 becomes -68.
    EXPECT_EQ(ui::scale(-45, 144), -68);
}

TEST(WindowLayout, ContentHeights) {
    EXPECT_EQ(ui::settings_content_height(7, false), 216);
    EXPECT_EQ(ui::settings_content_height(5, true), 190);
    EXPECT_EQ(ui::play_installed_content_height(0), 190);  // no data-only folder: the label still takes a line
    EXPECT_EQ(ui::play_installed_content_height(3), 244);
    EXPECT_EQ(ui::play_disc_content_height(0), 118);
    EXPECT_EQ(ui::play_disc_content_height(3), 190);
    // The column is the text width plus 10, held between 150 and 220: 100 is raised to 150, 300 is
    // cut to 220 and 170 gives 180. The limits scale too, so at 144 DPI the minimum is 225.
    EXPECT_EQ(ui::label_column_width(100, 96), 150);
    EXPECT_EQ(ui::label_column_width(300, 96), 220);
    EXPECT_EQ(ui::label_column_width(170, 96), 180);
    EXPECT_EQ(ui::label_column_width(100, 144), 225);
}

TEST(WindowLayout, SliderRowWithDefaultButton) {
    // A 300-wide column and a "Default" text 40 wide: V 140, X 70, M 160.
    ui::SideRowGeometry g = ui::side_row_geometry(200, 36, 300, false, true, 40, 96);
    // Gaps of 6 separate the parts: 200 + 154 + 6 = 360 and 360 + 64 + 6 = 430. The last part ends
    // at 500, the right edge of the column.
    EXPECT_EQ(g.control, (ui::Rect{200, 36, 154, 26}));
    EXPECT_EQ(g.second, (ui::Rect{360, 40, 64, 20}));
    EXPECT_EQ(g.third, (ui::Rect{430, 36, 70, 26}));
    // Without a third control the value text takes V.
    g = ui::side_row_geometry(200, 36, 300, false, false, 0, 96);
    EXPECT_EQ(g.control, (ui::Rect{200, 36, 154, 26}));
    EXPECT_EQ(g.second, (ui::Rect{360, 40, 140, 20}));
    // A colour row's Default button is as tall as the control.
    g = ui::side_row_geometry(200, 36, 200, true, false, 0, 96);
    // The 200 are split in half: 94 and a gap of 6, then 100 for the button.
    EXPECT_EQ(g.control, (ui::Rect{200, 36, 94, 26}));
    EXPECT_EQ(g.second, (ui::Rect{300, 36, 100, 26}));
}

TEST(WindowLayout, GameTabMargin) {
    // Six buttons of text width 60 fit in 420 with margin 5 or less... but never below 6.
    auto strip = [](int text) { return [text](int margin) { return 6 * (text + 2 * margin); }; };
    // A margin of 15 would give 6 * 70 = 420 and fit as well, so the 14 here is the upper limit
    // and not the result of the search.
    EXPECT_EQ(ui::game_tab_margin(strip(40), 420, 96), 14);  // 408 fits
    // One more on each side would need 6 * 72 = 432.
    EXPECT_EQ(ui::game_tab_margin(strip(50), 420, 96), 10);  // 420 fits at 10
    // Even at 6 the strip is 6 * 92 = 552 wide; the lower limit wins over the fit.
    EXPECT_EQ(ui::game_tab_margin(strip(80), 420, 96), 6);   // never fits
}

TEST(ScrollingPanel, ContentAndPositions) {
    ui::PanelScroll s;
    // 216 of content in a view of 192 needs the scroll bar, so 474 - 17 = 457 remain for the
    // controls.
    EXPECT_EQ(ui::panel_set_content(s, 216, 30, 192, 474, 17, 96), 457);
    // A line down asks for 30, but the last position is 216 - 192 = 24. The request itself is not
    // limited, so its result has to go through panel_clamp.
    EXPECT_EQ(ui::panel_clamp(s, ui::panel_request_position(s, ui::ScrollRequest::line_down, 192, 0), 192), 24);
    EXPECT_EQ(ui::panel_clamp(s, ui::panel_request_position(s, ui::ScrollRequest::bottom, 192, 0), 192), 24);
    EXPECT_EQ(ui::panel_clamp(s, -5, 192), 0);
    // A page is the view less one line, 192 - 30 = 162, so one line stays in sight. The value is
    // beyond the end because it has not been clamped.
    EXPECT_EQ(ui::panel_request_position(s, ui::ScrollRequest::page_down, 192, 0), 162);

    ui::PanelScroll small;
    // 190 fits into 192: no scroll bar, and the full width is returned.
    EXPECT_EQ(ui::panel_set_content(small, 190, 30, 192, 474, 17, 96), 474);
    EXPECT_EQ(ui::panel_wheel_step(small, 120, 192, 3, false), 0);  // nothing to scroll: passes on

    ui::PanelScroll tall;
    ui::panel_set_content(tall, 1000, 30, 192, 474, 17, 96);
    // One notch of 120 moves three lines of 30, with the sign of the wheel's delta.
    EXPECT_EQ(ui::panel_wheel_step(tall, 120, 192, 3, false), 90);
    EXPECT_EQ(ui::panel_wheel_step(tall, -120, 192, 3, false), -90);
    // In page mode the line count is ignored and a notch moves the height of the view.
    EXPECT_EQ(ui::panel_wheel_step(tall, 120, 192, 0, true), 192);

    // A DPI change rescales the position before it is clamped.
    tall.position = 24;
    // 24 at 96 DPI is 36 at 144. The last position is then 1500 - 288 = 1212, so the clamp leaves
    // it alone.
    ui::panel_set_content(tall, 1500, 45, 288, 711, 25, 144);
    EXPECT_EQ(tall.position, 36);
    EXPECT_EQ(tall.dpi, 144);
    EXPECT_EQ(tall.line, 45);

    // A control half below the bottom comes up to 5 above it; one above the top to 5 below it.
    ui::PanelScroll focus;
    ui::panel_set_content(focus, 600, 30, 192, 474, 17, 96);
    focus.position = 30;
    // The control's edges are relative to the view. Its bottom is 206 - 192 = 14 too low, and with
    // the 5 of space the panel moves on by 19.
    EXPECT_EQ(ui::panel_focus_position(focus, 180, 206, 192), 30 + 19);
    // From -10 to 5 below the top takes 15 back.
    EXPECT_EQ(ui::panel_focus_position(focus, -10, 16, 192), 30 - 15);
    // -1 means that the control is already in view and nothing has to move.
    EXPECT_EQ(ui::panel_focus_position(focus, 50, 76, 192), -1);
}

TEST(PlayTexts, StatesHintsAndSummaries) {
    EXPECT_EQ(ui::version_state_text(1, L"Veloran 3 Q-Line (USA)", L"data_US"), L"Installed from Veloran 3 Q-Line (USA).");
    EXPECT_EQ(ui::version_state_text(2, L"", L"data_US"), L"Incomplete (data_US): install it again from its disc image.");
    EXPECT_EQ(ui::version_state_text(7, L"", L"data_US"), L"Not installed: \"Install game files...\" with its disc image.");
    EXPECT_EQ(ui::idle_status(L"The installation was cancelled.", ui::ready_hint(ui::HintCase::installed_some)),
              L"The installation was cancelled.\nReady.");
    // An empty message leaves no blank line before the hint.
    EXPECT_EQ(ui::idle_status(L"", ui::ready_hint(ui::HintCase::nothing)),
              L"No version is installed.\nChoose \"Install game files...\" and pick a Veloran 3 disc image.");

    // Starting at -1 shows that the count is written for an empty list too.
    int lines = -1;
    EXPECT_EQ(ui::data_only_text({}, lines), L"");
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(ui::data_only_text({{L"data_SLPM", L"KZ Sketch"}, {L"data_DEMO", L"Demo"}}, lines),
              L"Data only, not playable:\n  KZ Sketch (data_SLPM)\n  Demo (data_DEMO)");
    // The heading counts as a line: one, plus one for each of the two folders. The count has to
    // match the text, as the panel's height is worked out from lines.
    EXPECT_EQ(lines, 3);

    // The text holds seconds: 5400 / 3600 = 1.5.
    EXPECT_EQ(ui::play_time_text(L"5400"), L"Time played: 1.5 hours");
    EXPECT_EQ(ui::play_time_text(L"0"), L"Time played: 0.0 hours");
    EXPECT_EQ(ui::play_time_text(L"12x"), L"Time played: 0.0 hours");

    // The first number is how many are installed, the second how many are enabled, and the flag
    // chooses between texture and mod folders. One folder takes the singular.
    EXPECT_EQ(ui::folders_summary(0, 0, false), L"No mod folders are installed");
    EXPECT_EQ(ui::folders_summary(2, 0, true), L"No texture folders enabled");
    EXPECT_EQ(ui::folders_summary(2, 1, false), L"1 mod folder");
    EXPECT_EQ(ui::folders_summary(5, 3, true), L"3 texture folders");

    struct Version {
        const wchar_t* code;
        int release;
    };
    // Case is ignored but the whole code must match, so EUR is not taken for EU; an unknown or
    // empty code gives 0.
    for (const Version& v : {Version{L"eu", 1}, Version{L"EU", 1}, Version{L"jp", 2}, Version{L"XX", 0}, Version{L"", 0},
                             Version{L"EUR", 0}}) {
        EXPECT_EQ(ui::default_version_of(v.code), v.release) << wide_to_utf8(v.code);
    }
}

TEST(PlayTexts, ProgressLineAndPerMille) {
    int bar = 0;
    // 536870912 of 2147483648 is a quarter: 25% in the text and 250 of 1000 on the bar.
    EXPECT_EQ(ui::status_with_progress(L"Unpacking", true, 536870912, 2147483648u, bar),
              L"Unpacking  512 MB of 2.00 GB (25%)");
    EXPECT_EQ(bar, 250);
    EXPECT_EQ(ui::status_with_progress(L"Unpacking", false, 5, 10, bar), L"Unpacking");
    // A total of zero gives no share to show, so the text stands alone instead of being divided by
    // zero.
    EXPECT_EQ(ui::status_with_progress(L"Unpacking", true, 5, 0, bar), L"Unpacking");

    ui::PerMille per_mille;
    // The object remembers the last value, so the order of these calls matters. The first call
    // reports a change even at 0, and a total of 0 counts as 0.
    EXPECT_TRUE(per_mille.changed(0, 0));
    EXPECT_FALSE(per_mille.changed(0, 0));
    EXPECT_FALSE(per_mille.changed(1, 2000));  // still 0
    // 2 of 2000 is the first full thousandth; 1 of 2000 was a half and is cut off to 0.
    EXPECT_TRUE(per_mille.changed(2, 2000));
    EXPECT_TRUE(per_mille.changed(2000, 2000));
    EXPECT_EQ(per_mille.last(), 1000);
}

TEST(GameCommandLine, QuotingAndSharedFolder) {
    struct Case {
        const wchar_t* shared;
        const wchar_t* tail;  // what follows the data folder's closing quote
    };
    const wchar_t* engine = L"C:\\Games\\KZ8\\";
    // No option is added when the shared folder is empty or is the engine's own folder, compared
    // without case. Closing separators are dropped, except after a drive: D: alone would mean the
    // current folder of that drive. Its backslash is doubled, because a single one before the
    // closing quote would make the quote part of the argument.
    const Case cases[] = {
        {L"", L""},
        {L"C:\\Games\\KZ8\\", L""},
        {L"c:\\games\\kz8\\", L""},
        {L"D:\\shared\\", L" --shared \"D:\\shared\""},
        {L"D:\\shared\\//", L" --shared \"D:\\shared\""},
        {L"D:\\", L" --shared \"D:\\\\\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui::game_command_line(L"C:\\Games\\KZ8\\kz8pc.exe", L"C:\\Games\\KZ8\\data_US", c.shared, engine),
                  std::wstring(L"\"C:\\Games\\KZ8\\kz8pc.exe\" --data \"C:\\Games\\KZ8\\data_US\"") + c.tail);
    }
    // The two backslashes at the end become four, while the one inside the path stays single, as
    // it does not stand before a quote.
    EXPECT_EQ(ui::quote_argument(L"a\\b\\\\"), L"\"a\\b\\\\\\\\\"");
    EXPECT_EQ(ui::restart_command_line(L"C:\\L\\kz8launcher.exe", L"D:\\", L"C:\\L\\"),
              L"\"C:\\L\\kz8launcher.exe\" --engine --shared \"D:\\\\\"");
    // The shared folder differs from the engine's just in case, so the option is left out here
    // too.
    EXPECT_EQ(ui::restart_command_line(L"C:\\L\\kz8launcher.exe", L"C:\\l\\", L"C:\\L\\"),
              L"\"C:\\L\\kz8launcher.exe\" --engine");
}

}  // namespace
