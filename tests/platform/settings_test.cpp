/*
 * Checks the settings from both ends: text put into a settings file must come out of the getters
 * by the rules, and values given to the setters must reach the file and the log. A
 * settings_fixture supplies the file and has it read, and a LogCapture collects the lines written
 * while it exists, so the place where it is declared decides whether the lines of a read are
 * compared too. The held values outlive a single read, so tests that depend on them begin by
 * reading a file of their own. Many tests are tables whose rows run in order against one fixture;
 * some read a new file for each row, others build on what the row before left behind.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "files/settings/hotkeys.h"
#include "files/settings/ini_file.h"
#include "files/settings/settings.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

// Keeps the lines that begin with "settings: " and drops the hotkeys summary, so callers can
// compare whole vectors without spelling out each binding. The lines come without their line end,
// while LogCapture::contains is given text with "\n" where a test must show that nothing follows
// on the same line.
std::vector<std::string> settings_lines(const LogCapture& log) {
    std::vector<std::string> out;
    for (const std::string& line : log.lines()) {
        // rfind with position 0 can match at the start of the line and nowhere else, so this is a
        // test for a prefix. A line with "settings: " in its middle is not taken.
        if (line.rfind("settings: ", 0) == 0 && line.rfind("settings: hotkeys ", 0) != 0) out.push_back(line);
    }
    return out;
}

// Copies the folder name into a std::string before the local buffer goes away. The buffer is not
// initialised, so this relies on settings_texture_folder ending its text with a zero even for an
// index past the last folder; such an index is expected to give an empty string.
std::string folder(int index) {
    char buffer[520];
    settings_texture_folder(index, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TEST(Settings, NoFileOrAnEmptyOneGivesEveryDefault) {
    settings_fixture f("defaults");
    // The cast gives the three elements one type: a bare nullptr has a type of its own, and the
    // loop could not deduce its list from it beside string literals. The null stands for no file
    // at all, the empty string for an empty file, and the last text has sections without a key in
    // them.
    for (const char* text : {static_cast<const char*>(nullptr), "", "[Display]\n[Graphics]\n"}) {
        LogCapture log;
        f.read_settings(text);
        // The whole list is compared, so both the order of the lines and the absence of others
        // count. Features at their default of off, such as extra cameras or the debug forcers,
        // must not add a line. A new line in the start log has to be added here at its place.
        std::vector<std::string> want = {
            "settings: menus at 4:3",
            "settings: movies in their own shape",
            "settings: language auto",
            "settings: interface language auto (en)",
            "settings: display windowed, fullscreen 0x0 0 Hz (0: the desktop's / the nearest to 60), window 1280x960, "
            "race HUD up to 2.333:1",
            "settings: anti-aliasing off",
            "settings: levels of detail on, render distance 100%",
            "settings: road reflection detail original",
            "settings: rear view: bumper camera on, chase camera off",
            "settings: no frame cap, vsync off",
            "settings: audio output wasapi, buffer 2.0 ms",
            "settings: volumes: music menus 100%, races 50%, replays 50%; sound effects menus 100%, races 100%, "
            "replays 100%",
            "settings: textures: replacing on, dumping off, pre-cache on, compression on, 0 folders on",
            "settings: units speed auto, power auto, torque auto (auto: the language's)",
        };
        EXPECT_EQ(settings_lines(log), want);
        // The helper leaves this line out, so its presence is checked apart, by its beginning and
        // not by its bindings.
        EXPECT_TRUE(log.contains("settings: hotkeys SettingsMenu="));
        display_settings* d = settings_display();
        EXPECT_EQ(d->mode, 0);
        EXPECT_EQ(d->window_given, 0);
        // The limit is held as a float, 7 / 3 = 2.3333, and the log line above shows it with three
        // decimals as 2.333:1.
        EXPECT_FLOAT_EQ(d->hud_max_aspect, 7.0f / 3.0f);
        // Two getters answer for one colour. The first gives the colour to draw with, here the
        // game's own; the second gives what the file sets, and -1 says it sets nothing.
        EXPECT_EQ(settings_hud_color(0), 0xD08018);
        EXPECT_EQ(settings_hud_color_override(0), -1);
        // -1 is the answer for a value left to the program, which keeps it apart from 0, a count a
        // file can ask for.
        EXPECT_EQ(settings_physics_threads(), -1);
        EXPECT_EQ(settings_menu_race_model_lod(), -1);
        EXPECT_EQ(settings_forced_laps(), 3);
        EXPECT_EQ(settings_forced_race_time(), 10);
        EXPECT_EQ(settings_anisotropic_filtering(), 1);
        EXPECT_TRUE(settings_rear_view(0));
        EXPECT_FALSE(settings_rear_view(1));
    }
}

// Reads the raw bytes. Binary mode matters because the tests compare "\r\n" exactly, and text mode
// on Windows would turn it into "\n". The extra parentheses around the first iterator keep the
// line from being parsed as a function declaration. A file that cannot be opened gives an empty
// string.
static std::string settings_file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Values the file gives beyond what any display does are refused with a line in the log.
TEST(Settings, DisplaySizesBeyondAnyDisplayAreLogged) {
    settings_fixture f("display-range");
    LogCapture log;
    // Width and height are judged as a pair. The window's width of 1280 is fine by itself, but its
    // height of 20000 is past the limit of 16384, so the log must report 1280x960 for both. The
    // refresh rate has its own range and its own line.
    f.read_settings("[Display]\nWidth=100000\nHeight=100000\nRefresh=100000\nWindowWidth=1280\nWindowHeight=20000\n");
    EXPECT_TRUE(log.contains("settings: [Display] Width and Height 100000x100000 are beyond 16384: the desktop's size is used\n"));
    EXPECT_TRUE(log.contains("settings: [Display] Refresh 100000 is outside 0 to 1000 Hz: the desktop's rate is used\n"));
    EXPECT_TRUE(log.contains("settings: [Display] WindowWidth and WindowHeight 1280x20000 are beyond 16384: the window is 1280x960\n"));
    // The start line must show the values after the refusal, so 0x0 at 0 Hz and not the numbers of
    // the file.
    EXPECT_TRUE(log.contains("fullscreen 0x0 0 Hz"));
}

// A settings file of random bytes is kept under a name of its own; the settings start from their
// defaults and what the game writes makes a clean file.
TEST(Settings, UnreadableFileIsKeptAsABackupAndReplaced) {
    settings_fixture f("garbage");
    std::string garbage = "[Display]\nWidth=1920\nHeight=1080\n";
    // 73 is odd and so shares no factor with 256, which makes 256 steps in a row pass through each
    // byte value once. The 300 steps therefore include the zero byte and the other control bytes,
    // whatever the start value of 11. std::string holds the zero byte like any other.
    for (int i = 0; i < 300; ++i) garbage += char((i * 73 + 11) % 256);
    garbage += "\n[Graphics]\nRenderScale=150\n";
    // The first backup name is already taken before the settings are read, so the damaged file has
    // to go to the name with _2 and the earlier backup is not the one to be replaced.
    f.put("kz8pc.unreadable.ini", "an earlier one");
    f.put("kz8pc.ini", garbage);
    LogCapture log;
    f.init();
    // Both files are already in place, so the test calls init and then reads by itself instead of
    // handing a text to read_settings. The capture begins before both calls and so sees the
    // message about the kept file.
    settings_read_all();
    const std::string kept = f.program + "kz8pc.unreadable_2.ini";
    EXPECT_TRUE(log.contains("settings: " + f.program + "kz8pc.ini is not a settings file (it holds bytes no text "
                             "holds): kept as " + kept + "; the settings start from their defaults and the keys the "
                             "game writes go into a new file\n"));
    EXPECT_EQ(settings_file_text(kept), garbage);
    // The readable lines around the random bytes set a width of 1920 and a render scale of 150.
    // Neither may be used: one part that cannot be read refuses the whole file, and the defaults 0
    // and 100 hold.
    EXPECT_EQ(settings_display()->width, 0);
    EXPECT_EQ(settings_render_scale(), 100);
    settings_set_display_mode(1);
    // Comparing the complete file shows that the setter began a new one with a single section and
    // key, with "\r\n" line ends, and that nothing of the damaged text was carried over.
    EXPECT_EQ(settings_file_text(f.program + "kz8pc.ini"), "[Display]\r\nMode=borderless\r\n");

    // Text with tabs, line ends and high bytes is a settings file and stays where it is.
    LogCapture quiet;
    // A tab, "\r\n" and the two bytes C3 A9 are the cases that a check for unreadable bytes could
    // take for damage by mistake. Mode 2 afterwards shows that the key behind the tab was read as
    // well.
    f.read_settings("[Display]\r\n\tMode=fullscreen\r\n; caf\xC3\xA9\n");
    EXPECT_FALSE(quiet.contains("is not a settings file"));
    EXPECT_EQ(settings_display()->mode, 2);
}

// Each row is a small settings file, a getter and the number expected from it. The rows show that
// a bad value can end in four ways: pulled to the nearest limit, replaced by the default, read as
// 0 and then clamped, or refused together with its partner. Which of them applies depends on the
// key, so a changed rule shows up in the row of that key.
TEST(Settings, ValuesFromTheFileAreReadByTheirRules) {
    using get_fn = std::function<double()>;
    // Asks for the display settings at the moment a getter runs, after the row's file has been
    // read. The rows that use it capture it by reference, which is sound because it lives as long
    // as the table.
    auto d = [] { return settings_display(); };
    // Some rows pack two results into one number so that a single comparison covers both. For
    // Width=1920 and Refresh=144 the getter gives 1920 * 10000 + 144 = 19200144, and for
    // WindowX=-10 with both coordinates present it gives 1 * 1000 - 10 = 990. The factor must be
    // larger than the second value can get, or two different results could give the same sum.
    struct Case {
        // Sizes stand or fall in pairs: 1920x400 gives 0 and 0, and a window of 300x2000 becomes
        // 1280x960. The limits themselves are allowed, as 16384 + 16384 + 1000 = 33768 shows,
        // while 16385 is refused. A window place needs both coordinates, so WindowX alone leaves
        // window_given at 0.
        const char* ini;
        // Runs after the file is read, so it must fetch the value itself and not hold one from
        // when the table was built. The return type is double so that whole numbers, on/off values
        // and fractions fit in one table; on/off results count as 1 and 0 in the sums.
        get_fn get;
        // Fractions held as float are written here as a float division widened to double. 21.0 /
        // 9.0 worked out in double would differ from the held value in its later digits and fail
        // the comparison. For the HUD shape, 5:1 is cut to 32:9, but 0:9 is no shape and gives the
        // default 7:3. 1e300:1e-300 has two finite numbers, so it counts as a shape and is cut to
        // 32:9 as well.
        double want;
    } cases[] = {
        // [Display]
        {"[Display]\nWidth=1920\nHeight=400\n", [&] { return d()->width + d()->height; }, 0},
        {"[Display]\nWidth=1920\nHeight=1080\nRefresh=144\n", [&] { return d()->width * 10000 + d()->refresh; }, 19200144},
        {"[Display]\nWindowWidth=300\nWindowHeight=2000\n", [&] { return d()->window_width * 10000 + d()->window_height; }, 12800960},
        {"[Display]\nWidth=100000\nHeight=100000\nRefresh=100000\n", [&] { return d()->width + d()->height + d()->refresh; }, 0},
        {"[Display]\nWidth=16384\nHeight=16384\nRefresh=1000\n", [&] { return d()->width + d()->height + d()->refresh; }, 33768},
        {"[Display]\nWidth=16385\nHeight=1080\n", [&] { return d()->width + d()->height; }, 0},
        {"[Display]\nWidth=1920\nHeight=1080\nRefresh=-60\n", [&] { return d()->refresh; }, 0},
        {"[Display]\nWindowWidth=100000\nWindowHeight=100000\n", [&] { return d()->window_width * 10000 + d()->window_height; }, 12800960},
        {"[Display]\nWindowWidth=16384\nWindowHeight=240\n", [&] { return d()->window_width * 10000 + d()->window_height; }, 163840240},
        {"[Display]\nWindowX=10\n", [&] { return d()->window_given; }, 0},
        {"[Display]\nWindowX=-10\nWindowY=20\n", [&] { return d()->window_given * 1000 + d()->window_x; }, 990},
        {"[Display]\nHudMaxAspect=21:9\n", [&] { return d()->hud_max_aspect; }, double(21.0f / 9.0f)},
        {"[Display]\nHudMaxAspect=3\n", [&] { return d()->hud_max_aspect; }, 3.0},
        {"[Display]\nHudMaxAspect=0:9\n", [&] { return d()->hud_max_aspect; }, double(7.0f / 3.0f)},
        {"[Display]\nHudMaxAspect=wide\n", [&] { return d()->hud_max_aspect; }, double(7.0f / 3.0f)},
        {"[Display]\nHudMaxAspect=5:1\n", [&] { return d()->hud_max_aspect; }, double(32.0f / 9.0f)},
        {"[Display]\nHudMaxAspect=1\n", [&] { return d()->hud_max_aspect; }, double(4.0f / 3.0f)},
        // Numbers beyond the double range are no numbers: inf/inf would leave NaN past the clamp.
        {"[Display]\nHudMaxAspect=1e400:1e400\n", [&] { return d()->hud_max_aspect; }, double(7.0f / 3.0f)},
        {"[Display]\nHudMaxAspect=1e400\n", [&] { return d()->hud_max_aspect; }, double(7.0f / 3.0f)},
        {"[Display]\nHudMaxAspect=1e300:1e-300\n", [&] { return d()->hud_max_aspect; }, double(32.0f / 9.0f)},
        {"[Display]\nHudMaxAspect=1e300\n", [&] { return d()->hud_max_aspect; }, double(32.0f / 9.0f)},
        {"[Display]\nMode=BORDERLESS\n", [&] { return d()->mode; }, 1},
        {"[Display]\nMode=full\n", [&] { return d()->mode; }, 0},
        {"[Display]\nMenuAspect=16:9\n", [] { return settings_menu_aspect(); }, 1},
        {"[Display]\nMenuAspect=wide\n", [] { return settings_menu_aspect(); }, 0},
        {"[Display]\nMovieAspect=Stretch\n", [] { return settings_movie_aspect(); }, 1},
        {"[Game]\nLanguage=English_UK\n", [] { return settings_game_language(); }, 2},
        {"[Game]\nLanguage=english\n", [] { return settings_game_language(); }, -1},
        {"[Interface]\nLanguage=Polish\n", [] { return settings_interface_language(); }, 8},
        {"[Interface]\nLanguage=pl\n", [] { return settings_interface_language(); }, -1},
        // [Graphics], with odd spacing and letter case
        {"[graphics]\n  renderSCALE =  150  \n", [] { return settings_render_scale(); }, 150},
        {"[Graphics]\nRenderScale=5\n", [] { return settings_render_scale(); }, 10},
        {"[Graphics]\nRenderDistance=999\n", [] { return settings_render_distance(); }, 400},
        {"[Graphics]\nLod=0\n", [] { return settings_lod(); }, 0},
        {"[Graphics]\nLod=OFF\n", [] { return settings_lod(); }, 0},
        {"[Graphics]\nLod=no\n", [] { return settings_lod(); }, 1},
        {"[Graphics]\nRearViewBumper=yes\n", [] { return settings_rear_view(0); }, 0},
        {"[Graphics]\nRearViewBumper=1\nRearViewChase=On\n", [] { return settings_rear_view(0) + settings_rear_view(1); }, 2},
        {"[Graphics]\nExtraCameras=true\n", [] { return settings_extra_cameras(); }, 0},
        {"[Graphics]\nChaseAngle=-90\n", [] { return settings_chase_angle(); }, -45},
        {"[Graphics]\nCockpitFov=10\n", [] { return settings_cockpit_fov(); }, 30},
        {"[Graphics]\nMenuWheelsSpeed=999\n", [] { return settings_menu_wheels_speed(); }, 400},
        {"[Graphics]\nFrameCap=0.5\n", [] { return settings_frame_cap(); }, 1.0},
        {"[Graphics]\nFrameCap=250\n", [] { return settings_frame_cap(); }, 100.0},
        {"[Graphics]\nFrameCap=16.6666\n", [] { return settings_frame_cap(); }, 16.667},
        {"[Graphics]\nFrameCap=-3\n", [] { return settings_frame_cap(); }, 0},
        {"[Graphics]\nFrameCap=nan\n", [] { return settings_frame_cap(); }, 0},
        {"[Graphics]\nVSync=4\n", [] { return settings_vsync(); }, 0},
        {"[Graphics]\nVSync=2\n", [] { return settings_vsync(); }, 2},
        {"[Graphics]\nFov=20\nReplayFov=300\n", [] { return settings_fov() * 1000 + settings_replay_fov(); }, 50200},
        {"[Graphics]\nSplitScreen=Monitors\n", [] { return settings_split_screen(); }, 2},
        {"[Graphics]\nSplitHud=ANALOG\nSingleHud=digital\n", [] { return settings_split_hud() + settings_single_hud(); }, 2},
        {"[Graphics]\nHudSafeZone=50\n", [] { return settings_hud_safe_zone(); }, 75},
        {"[Graphics]\nAntiAliasing=AGSS4\n", [] { return settings_anti_aliasing(); }, 6},
        {"[Graphics]\nReflectionDetail=Full\n", [] { return settings_reflection_detail(); }, 1},
        {"[Graphics]\nReflectionResolution=halfhalfhalfhalf\n", [] { return settings_reflection_resolution(); }, 0},
        {"[Graphics]\nSmokeOpacity=half\n", [] { return settings_smoke_opacity(); }, 2},
        {"[Graphics]\nCarReflections=NONE\n", [] { return settings_car_reflections_level(); }, 1048576},
        {"[Graphics]\nEnvMapDetail=original\n", [] { return settings_env_map_detail(); }, 1},
        {"[Graphics]\nAnisotropicFiltering=12\n", [] { return settings_anisotropic_filtering(); }, 8},
        {"[Graphics]\nAnisotropicFiltering=3\n", [] { return settings_anisotropic_filtering(); }, 2},
        {"[Graphics]\nAnisotropicFiltering=0\n", [] { return settings_anisotropic_filtering(); }, 1},
        {"[Graphics]\nAnisotropicFiltering=99\n", [] { return settings_anisotropic_filtering(); }, 16},
        {"[Graphics]\nReplayDepthOfField=off\n", [] { return settings_replay_depth_of_field(); }, 2},
        // [Hud]
        {"[Hud]\nColorText=d08018\n", [] { return settings_hud_color_override(0); }, 0xD08018},
        {"[Hud]\nColorText=0xFFFF\n", [] { return settings_hud_color(0); }, 0x00FFFF},
        {"[Hud]\nColorNeedle=12345\n", [] { return settings_hud_color(10) * 10.0 + settings_hud_color_override(10); }, 0xC00000 * 10.0 - 1},
        {"[Hud]\nColorPanels=ffffff\n", [] { return settings_hud_color(20); }, 0xFFFFFF},
        // [Audio]
        {"[Audio]\nBuffer=0.05\n", [] { return settings_audio_buffer(); }, 1.0},
        {"[Audio]\nBuffer=7.46\n", [] { return settings_audio_buffer(); }, 7.5},
        {"[Audio]\nBuffer=30\n", [] { return settings_audio_buffer(); }, 20.0},
        {"[Audio]\nBuffer=fast\n", [] { return settings_audio_buffer(); }, 1.0},
        {"[Audio]\nRaceBgm=\n", [] { return settings_volume(1); }, 50},
        {"[Audio]\nRaceBgm=x\n", [] { return settings_volume(1); }, 0},
        {"[Audio]\nRaceBgm=150\nReplaySe=-5\n", [] { return settings_volume(1) * 1000 + settings_volume(5); }, 100000},
        {"[Audio]\nOutput=KS\n", [] { return settings_audio_output(); }, 1},
        {"[Audio]\nOutput=dsound\n", [] { return settings_audio_output(); }, 2},
        // [Textures]
        {"[Textures]\nReplace=yes\nPreCache=1\n", [] { return settings_textures_replace() * 10 + settings_textures_pre_cache(); }, 1},
        {"[Textures]\nDump=SELECT\n", [] { return settings_textures_dump(); }, 1},
        // [Debug]
        {"[Debug]\nPhysicsThreads=AUTO\n", [] { return settings_physics_threads(); }, -1},
        {"[Debug]\nPhysicsThreads=32\n", [] { return settings_physics_threads(); }, 16},
        {"[Debug]\nPhysicsThreads=-4\n", [] { return settings_physics_threads(); }, 0},
        {"[Debug]\nMenuRaceModelLod=7\n", [] { return settings_menu_race_model_lod(); }, 2},
        {"[Debug]\nMenuRaceModelLod=-1\n", [] { return settings_menu_race_model_lod(); }, -1},
        {"[Debug]\nForcedLaps=0\nForcedRaceTime=5000\n", [] { return settings_forced_laps() * 10000 + settings_forced_race_time(); }, 10999},
        {"[Debug]\nForcedLaps=150\nForcedRaceTime=-2\n", [] { return settings_forced_laps() * 10000 + settings_forced_race_time(); }, 990001},
        {"[Debug]\nCourseModeForcer=MAX\n", [] { return settings_course_mode_forcer(); }, 4},
        {"[Debug]\nConsole=on\nFileLog=1\nSyncLog=2\n", [] { return settings_debug_console() * 100 + settings_file_log() * 10 + settings_sync_log(); }, 110},
    };
    // For numbers, a text without digits is not the same as a missing key: RaceBgm= gives the
    // default 50, while RaceBgm=x gives 0. Values are also brought to the step of the setting: a
    // buffer of 7.46 becomes 7.5, a frame cap of 16.6666 becomes 16.667, and filtering of 12 goes
    // down to 8. VSync=4 is not clamped to 3 but turned off.
    settings_fixture f("read");
    // Words match in either letter case but must be complete, so Mode=full is not fullscreen.
    // On/off keys differ in what an unknown word does: Lod=no stays on, while RearViewBumper=yes
    // turns off a camera that is on when the key is missing. A colour of 12345 is one digit short,
    // so the game's colour is given and the override stays -1.
    for (const Case& c : cases) {
        // The row's text takes the place of the whole file, and keys it does not name must go back
        // to their defaults. Without that, a value from an earlier row could make a later one
        // pass.
        f.read_settings(c.ini);
        // The comparison allows a few units in the last place, which fractions such as 16.667 need
        // and whole numbers are not harmed by. The file's text is printed on failure because the
        // rows have no names.
        EXPECT_DOUBLE_EQ(c.get(), c.want) << c.ini;
    }
}

// The multisample count each anti-aliasing choice asks for: off and FXAA 1; MSAA and
// AGSS 2x, 4x and 8x their count.
TEST(Settings, EachAntiAliasingChoiceAsksForItsSampleCount) {
    // The position in the array is the number of the choice, the same number that
    // settings_set_anti_aliasing takes. Choice 4 is msaa8 and has 8 samples; choice 6 is agss4 and
    // has 4. A choice added in the middle moves the ones after it, so this array has to move with
    // it.
    const int samples[] = {1, 1, 2, 4, 8, 2, 4, 8};
    for (int choice = 0; choice < 8; ++choice) EXPECT_EQ(settings_anti_aliasing_samples(choice), samples[choice]) << choice;
    // Choices below the first and past the last must give 1, which means no multisampling, and
    // must not read outside a table.
    for (int outside : {-1, 8, 99}) EXPECT_EQ(settings_anti_aliasing_samples(outside), 1) << outside;
}

TEST(Settings, TextValuesAndTheirLogLines) {
    settings_fixture f("texts");
    LogCapture log;
    // The course name of 70 letters is longer than the settings hold, and the level of detail has
    // a letter after its digit. AUTO for the second monitor has to read as no monitor, which is
    // the empty string.
    std::string ini = "[Display]\nSplitMonitor=AUTO\nSpanMonitors=1,2\n[Debug]\nCourseForcer=on\nForcedCourse=" +
                      std::string(70, 'c') + "\nMenuRaceModel=on\nMenuRaceModelLod=1x\n";
    f.read_settings(ini.c_str());
    EXPECT_STREQ(settings_display()->split_monitor, "");
    EXPECT_STREQ(settings_display()->span_monitors, "1,2");
    // The buffer has room for 127 characters, so the cut to 63 comes from the settings themselves
    // and not from the caller's space. The log line further down has to show the same 63 letters.
    char course[128];
    settings_forced_course(course, sizeof course);
    EXPECT_EQ(std::string(course), std::string(63, 'c'));
    // The number at the start of "1x" is used, while the log line repeats the text as the file has
    // it.
    EXPECT_EQ(settings_menu_race_model_lod(), 1);
    EXPECT_TRUE(log.contains("settings: span monitors 1,2 (borderless / fullscreen)\n"));
    // An automatic choice is the default and so gets no line.
    EXPECT_FALSE(log.contains("settings: split screen second monitor"));
    EXPECT_TRUE(log.contains("settings: debug course forcer on: " + std::string(63, 'c') + "\n"));
    EXPECT_TRUE(log.contains("settings: debug menu race model on, level of detail 1x\n"));

    log.clear();
    // The start log shows values after they are rounded: 16.6666 is held as 16.667, and 1000 /
    // 16.667 gives the 60.00 frames in the line. The colour is written in lower case in the file
    // and in capitals in the log. A forcer that is on without a course must say so instead of
    // ending in an empty name.
    f.read_settings("[Graphics]\nVSync=2\nFrameCap=16.6666\nExtraCameras=on\n[Hud]\nColorText=d08018\n[Debug]\nCourseForcer=on\n");
    EXPECT_TRUE(log.contains("settings: frame cap 16.667 ms (60.00 frames a second), vsync 2\n"));
    EXPECT_TRUE(log.contains("settings: extra cameras on, chase camera angle 0\n"));
    EXPECT_TRUE(log.contains("settings: HUD ColorText D08018\n"));
    EXPECT_TRUE(log.contains("settings: debug course forcer on: (no course)\n"));
}

TEST(Settings, TextureFoldersFromTheNumberedKeys) {
    settings_fixture f("textures");
    LogCapture log;
    // Three keys give one folder. The first loses both separators at its end, the second is turned
    // off by its Pack2On key, and the third is a lone separator with nothing left once that is
    // removed. The folders that remain are numbered from 0 without gaps, so index 1 is already
    // past the end.
    f.read_settings("[Textures]\nCount=3\nPack1=C:\\packs\\one\\/\nPack2On=off\nPack2=C:\\two\nPack3=\\\n");
    EXPECT_EQ(settings_texture_folder_count(), 1);
    EXPECT_EQ(folder(0), "C:\\packs\\one");
    EXPECT_EQ(folder(1), "");
    EXPECT_TRUE(log.contains("settings: textures: replacing on, dumping off, pre-cache on, compression on, 1 folder on\n"));

    // At most 4096 numbered keys are looked at.
    f.read_settings("[Textures]\nCount=100000\nPack4096=last\nPack4097=past\n");
    EXPECT_EQ(settings_texture_folder_count(), 1);
    EXPECT_EQ(folder(0), "last");

    // The texture cache and the default replacement folder sit beside the program; a buffer of
    // no length is left as it was, and the file every read and write opens is the shared one.
    char buffer[512] = "untouched";
    // With a length of 0 there is no room even for the closing zero, so the function must not
    // write at all.
    settings_texture_cache_folder(buffer, 0);
    EXPECT_STREQ(buffer, "untouched");
    settings_texture_cache_folder(buffer, int(sizeof buffer));
    EXPECT_EQ(std::string(buffer), f.program + "cache\\textures\\");
    settings_texture_replacement_folder(buffer, int(sizeof buffer));
    EXPECT_EQ(std::string(buffer), f.program + "tex_replacements\\");
    EXPECT_EQ(settings_file_path(), f.program + "kz8pc.ini");
}

// Follows each setter through a change and then through the same call again. A change is clamped,
// held, written as one key and logged; a value equal to the held one, or an index or choice out of
// range, must touch neither the file nor the log.
TEST(Settings, SettersClampSkipWhatIsHeldAndWriteOneKey) {
    // An index past the end is paired with a real key on purpose: volume 6 does not exist, and the
    // row checks that the last volume, ReplaySe, was not written in its place. Rear view 2 with
    // RearViewChase and HUD colour 21 with ColorText work in the same manner.
    struct Case {
        std::function<void()> set;
        const char* section;
        const char* key;
        // The text is the value after clamping and rounding, in the words of the file: 300 for the
        // field of view is written as 200, filtering of 5 as 4, and smoke opacity 1 as reduced.
        const char* written;  // null: the file is not touched
        const char* line;     // null: nothing is logged
    } cases[] = {
        {[] { settings_set_fov(300); }, "Graphics", "Fov", "200", "settings: field of view 200%"},
        {[] { settings_set_fov(100); }, "Graphics", "Fov", nullptr, nullptr},
        {[] { settings_set_render_distance(50); }, "Graphics", "RenderDistance", nullptr, nullptr},
        {[] { settings_set_render_scale(5); }, "Graphics", "RenderScale", "10", "settings: resolution scale 10%"},
        {[] { settings_set_lod(false); }, "Graphics", "Lod", "off", "settings: levels of detail off"},
        {[] { settings_set_rear_view(1, true); }, "Graphics", "RearViewChase", "on", "settings: rear view, chase camera on"},
        {[] { settings_set_rear_view(2, true); }, "Graphics", "RearViewChase", nullptr, nullptr},
        {[] { settings_set_anisotropic_filtering(5); }, "Graphics", "AnisotropicFiltering", "4", "settings: anisotropic filtering 4x"},
        {[] { settings_set_frame_cap(16.6666); }, "Graphics", "FrameCap", "16.667", "settings: frame cap 16.667 ms (60.00 frames a second)"},
        {[] { settings_set_frame_cap(-1); }, "Graphics", "FrameCap", nullptr, nullptr},
        {[] { settings_set_v_sync(2); }, "Graphics", "VSync", "2", "settings: vsync, 2 frame(s) queued at most"},
        {[] { settings_set_v_sync(7); }, "Graphics", "VSync", nullptr, nullptr},
        {[] { settings_set_split_hud(true); }, "Graphics", "SplitHud", "analog", "settings: split screen HUD analog"},
        {[] { settings_set_smoke_opacity(1); }, "Graphics", "SmokeOpacity", "reduced", "settings: smoke opacity reduced (75%)"},
        {[] { settings_set_smoke_opacity(3); }, "Graphics", "SmokeOpacity", nullptr, nullptr},
        {[] { settings_set_anti_aliasing(4); }, "Graphics", "AntiAliasing", "msaa8", "settings: anti-aliasing msaa8"},
        {[] { settings_set_reflection_detail(1); }, "Graphics", "ReflectionDetail", "full", "settings: road reflection detail full"},
        {[] { settings_set_hud_color(0, 0x123456); }, "Hud", "ColorText", "123456", "settings: HUD ColorText 123456"},
        {[] { settings_set_hud_color(0, 0xD08018); }, "Hud", "ColorText", nullptr, nullptr},
        {[] { settings_set_hud_color(21, 0x123456); }, "Hud", "ColorText", nullptr, nullptr},
        {[] { settings_set_audio_output(0); }, "Audio", "Output", "auto", "settings: audio output auto"},
        {[] { settings_set_audio_buffer(7.46); }, "Audio", "Buffer", "7.5", "settings: audio buffer 7.5 ms"},
        {[] { settings_set_volume(1, 150); }, "Audio", "RaceBgm", "100", "settings: volume RaceBgm 100%"},
        {[] { settings_set_volume(6, 10); }, "Audio", "ReplaySe", nullptr, nullptr},
        {[] { settings_set_textures_replace(false); }, "Textures", "Replace", "off", "settings: textures: replacing off"},
        {[] { settings_set_textures_dump(2); }, "Textures", "Dump", "all", "settings: textures: dumping all"},
        {[] { settings_set_forced_laps(150); }, "Debug", "ForcedLaps", "99", "settings: debug forced laps 99 (from the next race entered)"},
        {[] { settings_set_forced_race_time(0); }, "Debug", "ForcedRaceTime", "1", "settings: debug forced race time 1 minutes (from the next race entered)"},
        {[] { settings_set_fill_money(true); }, "Debug", "FillMoney", "on", "settings: debug FillMoney on"},
        {[] { settings_set_camera_y_look(true); }, "Debug", "CameraYLook", "on", "settings: debug camera Y-axis look on"},
        {[] { settings_set_forced_course("ring"); }, "Debug", "ForcedCourse", "ring", "settings: debug forced course ring (from the next race entered)"},
        {[] { settings_set_course_mode_forcer(3); }, "Debug", "CourseModeForcer", "1000", "settings: debug course mode forcer 1000 (from the next race entered)"},
        {[] { settings_set_menu_race_model_lod(7); }, "Debug", "MenuRaceModelLod", "2", "settings: debug menu race model level of detail 2"},
        {[] { settings_set_menu_race_model_lod(-5); }, "Debug", "MenuRaceModelLod", nullptr, nullptr},
        {[] { settings_set_display_mode(2); }, "Display", "Mode", "fullscreen", "settings: display mode fullscreen"},
        {[] { settings_set_menu_aspect(1); }, "Display", "MenuAspect", "16:9", "settings: menus at 16:9, stretched"},
        {[] { settings_set_movie_aspect(true); }, "Display", "MovieAspect", "stretch", nullptr},
        {[] { settings_set_game_language(3); }, "Game", "Language", "french", "settings: language french (from the next start)"},
        {[] { settings_set_game_language(7); }, "Game", "Language", nullptr, nullptr},
        {[] { settings_set_interface_language(1); }, "Interface", "Language", "french", "settings: interface language french (fr)"},
    };
    settings_fixture f("setters");
    for (const Case& c : cases) {
        // Every row starts from the defaults, because this file names a single key the settings do
        // not use. That key is also the check that a write keeps sections it knows nothing about.
        f.read_settings("[Other]\nKept=yes\n");
        // Declared after the read, so the start lines are not in it and the list compared below
        // holds what the setter wrote and nothing else.
        LogCapture log;
        c.set();
        // The fixture answers "(absent)" for a missing key, which keeps it apart from a key that
        // is there with an empty value.
        EXPECT_EQ(f.ini_value(c.section, c.key), c.written ? c.written : "(absent)") << c.key;
        // A language's catalogue logs its own line when it is first loaded.
        std::vector<std::string> lines = log.lines();
        std::erase_if(lines, [](const std::string& l) { return l.rfind("ui_text: ", 0) == 0; });
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{}) << c.key;
        EXPECT_EQ(f.ini_value("Other", "Kept"), "yes");
        log.clear();
        c.set();  // the value is held now: nothing more
        EXPECT_EQ(log.lines(), std::vector<std::string>{}) << c.key;
    }
}

TEST(Settings, SettersReplaceAKeyWrittenInAnotherLetterCase) {
    settings_fixture f("case");
    // Section and key are in another letter case than the setters use, and there are spaces around
    // the equals sign. The setters must find these lines and replace them; a second Fov line added
    // beside the old one could leave two values for the same key.
    f.read_settings("[graphics]\nFOV = 120\nLod=on\n");
    EXPECT_EQ(settings_fov(), 120);
    settings_set_fov(130);
    settings_set_lod(false);
    // The setters have already changed the held values, so a new read is needed to show that the
    // file agrees with them.
    settings_read_all();
    EXPECT_EQ(settings_fov(), 130);
    EXPECT_FALSE(settings_lod());
}

// The file is written anew beside the old one: a write that cannot finish keeps the old file
// whole, says so, and the value holds for the run; the next write that can finish does.
TEST(Settings, AWriteThatCannotFinishLeavesTheOldFileAndIsReported) {
    settings_fixture f("write_fails");
    // Past 4 KB, with keys at its end that a file cut at 4 KB would lose.
    std::string text = "[Graphics]\r\nFov=120\r\nReplayFov=120\r\n[Game]\r\n";
    // Numbered keys are added until the text reaches 6000 bytes, so the key Last, added after the
    // loop, lies well past the 4096 bytes at which the second case stops the writing.
    for (int i = 0; text.size() < 6000; ++i) text += "Key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    text += "Last=kept\r\n";
    f.read_settings(text.c_str());
    const std::string ini = paths_shared_ini();
    // Reads the file again on each call, so the state before a blocked write can be compared byte
    // for byte with the state after it. The empty braces stand for the end iterator.
    auto bytes = [&] {
        std::ifstream in(ini, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Must be the same name the writer uses for its temporary file. With another name the first
    // case would block nothing, and the checks that no temporary is left would say nothing.
    const std::string temp = ini + ".kz8pc-new";
    // Each case uses a key of its own because both work on the same file. The first one ends with
    // Fov at 160, so the second needs ReplayFov, which still has the 120 that the common checks
    // expect.
    struct Case {
        const char* what;
        const char* key;
        void (*set)(int percent);
        std::function<void()> block, unblock;
    };
    std::vector<Case> cases = {
        {"the temporary's place is taken", "Fov", settings_set_fov,
         [&] {
             // A directory where the temporary file should go makes it impossible to open that
             // file for writing. The file inside keeps the directory from being removed by a plain
             // delete of an empty one, so the block cannot be cleared by accident.
             std::filesystem::create_directories(temp);
             std::ofstream(temp + "/inside") << "x";
         },
         [&] { std::filesystem::remove_all(temp); }},
    };
#ifndef _WIN32
    // A disk that fills after 4 KB: writes past it fail as they would with no space left.
    struct rlimit before {};
    // The limits of the process are saved so that unblock can restore them. The lambdas below
    // capture this variable by reference, and it lives to the end of the test, past their last
    // call.
    getrlimit(RLIMIT_FSIZE, &before);
    cases.push_back({"the disk full at 4 KB", "ReplayFov", settings_set_replay_fov,
                     [&] {
                         // A write past the size limit raises SIGXFSZ, whose default action ends
                         // the process. With the signal ignored the write returns an error
                         // instead, which is the case to be tested.
                         std::signal(SIGXFSZ, SIG_IGN);
                         struct rlimit small = before;
                         // The soft limit is lowered and the hard one left alone, because a
                         // process without special rights may raise its soft limit again up to the
                         // hard one. Lowering both could not be undone.
                         small.rlim_cur = 4096;
                         setrlimit(RLIMIT_FSIZE, &small);
                     },
                     [&] {
                         // The limit goes back first and the signal's default second. In the other
                         // order there would be a moment in which a large write could end the test
                         // program.
                         setrlimit(RLIMIT_FSIZE, &before);
                         std::signal(SIGXFSZ, SIG_DFL);
                     }});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = bytes();
        // The file size limit holds for every file the process writes, so little should happen
        // between block and unblock.
        c.block();
        // Tried directly first, to show that the writer itself returns false. The value "lost"
        // must not turn up later, where Last is still expected to be "kept".
        EXPECT_FALSE(ini_write_string(ini.c_str(), "Game", "Last", "lost"));
        LogCapture log;
        // 150 differs from the held 120, so the setter cannot skip the write as unneeded. It has
        // to try, fail and report it.
        c.set(150);
        c.unblock();
        EXPECT_EQ(bytes(), old);
        EXPECT_TRUE(log.contains(std::string("settings: [Graphics] ") + c.key + " could not be written to " + ini +
                                 ": it holds for this run only"));
        EXPECT_FALSE(std::filesystem::exists(temp));
        // Reading again drops the 150 that was held for the run and brings back the 120 of the
        // file. The setter then has a real change to make when it is called with 160.
        settings_read_all();
        EXPECT_EQ(f.ini_value("Graphics", c.key), "120");
        EXPECT_EQ(f.ini_value("Game", "Last"), "kept");
        c.set(160);
        // With the block gone the same setter must succeed. The keys at both ends of the section
        // are checked, since a rewrite that lost its tail would lose Last first.
        EXPECT_EQ(f.ini_value("Graphics", c.key), "160");
        EXPECT_EQ(f.ini_value("Game", "Last"), "kept");
        EXPECT_EQ(f.ini_value("Game", "Key0"), "value 0");
        EXPECT_FALSE(std::filesystem::exists(temp));
    }
}

// A file of 16-bit text is left as it is: a rewrite in bytes would spoil every key in it.
TEST(Settings, AFileOf16BitTextIsNotRewritten) {
    settings_fixture f("utf16");
    // The length is given because the text is full of zero bytes, at the first of which a plain
    // conversion would stop. The 22 bytes are the two of the byte order mark and ten characters of
    // two bytes each. The literal is split before the 1 because "\01" would be read as a single
    // octal escape.
    const std::string text("\xFF\xFE[\0G\0]\0\r\0\n\0F\0=\0" "1\0\r\0\n\0", 22);
    f.put("kz8pc.ini", text);
    const std::string ini = f.program + "kz8pc.ini";
    EXPECT_FALSE(ini_write_string(ini.c_str(), "G", "F", "2"));
    std::ifstream in(ini, std::ios::binary);
    // The refusal must come before anything is written, so the complete file is compared and not
    // just the key.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

TEST(Settings, HudColourBackToTheGamesDeletesTheKey) {
    settings_fixture f("hud");
    // The file sets the game's own colour explicitly. That still counts as an override, so it is
    // held as one and its key stays until a setter has a real change to make.
    f.read_settings("[Hud]\nColorText=d08018\n");
    LogCapture log;
    settings_set_hud_color(0, 0xD08018);  // equal to what is held, though that is the game's own
    // The lower-case text shows that the key was not written again, since the setter writes
    // hexadecimal digits in capitals.
    EXPECT_EQ(f.ini_value("Hud", "ColorText"), "d08018");
    // A detour over another colour is needed: only from there is going back to D08018 a change,
    // and that change deletes the key instead of writing the colour.
    settings_set_hud_color(0, 0x111111);
    settings_set_hud_color(0, 0xD08018);
    EXPECT_EQ(f.ini_value("Hud", "ColorText"), "(absent)");
    EXPECT_EQ(settings_hud_color_override(0), -1);
    EXPECT_EQ(settings_hud_color(0), 0xD08018);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"settings: HUD ColorText 111111", "settings: HUD ColorText the game's"}));
}

TEST(Settings, WindowAndHudAspectAreWrittenWithoutComparing) {
    settings_fixture f("window");
    f.read_settings(nullptr);
    LogCapture log;
    settings_set_hud_max_aspect(5, 1);
    // The same shape a second time is written and logged again, unlike with the other setters. 0:1
    // is no shape and leaves no line, so two lines are expected from three calls.
    settings_set_hud_max_aspect(5, 1);
    settings_set_hud_max_aspect(0, 1);
    // The value held is cut to 32:9, while the file and the log keep the 5:1 that was asked for.
    EXPECT_FLOAT_EQ(settings_display()->hud_max_aspect, 32.0f / 9.0f);
    EXPECT_EQ(f.ini_value("Display", "HudMaxAspect"), "5:1");
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"settings: race HUD up to 5:1", "settings: race HUD up to 5:1"}));

    settings_set_window_rect(-20, 30, 300, 600);  // too small: ignored
    EXPECT_EQ(f.ini_value("Display", "WindowX"), "(absent)");
    settings_set_window_rect(-20, 30, 800, 600);
    EXPECT_EQ(f.ini_value("Display", "WindowX") + " " + f.ini_value("Display", "WindowY") + " " +
                  f.ini_value("Display", "WindowWidth") + " " + f.ini_value("Display", "WindowHeight"),
              "-20 30 800 600");
    // Still the two lines from the HUD shape: storing the window's place and size is not logged.
    // The count is taken before the next read, which would add its start lines to the same
    // capture.
    EXPECT_EQ(log.lines().size(), 2u);
    settings_read_all();
    EXPECT_EQ(settings_display()->window_given, 1);
    EXPECT_EQ(settings_display()->window_x, -20);
    EXPECT_EQ(settings_display()->window_width, 800);
}

TEST(Settings, AudioChangesRaiseTheAudioVersion) {
    settings_fixture f("audio");
    f.read_settings(nullptr);
    // The counter keeps running through the whole process, so the test compares with its value now
    // and not with a fixed number.
    int32_t before = settings_audio_version;
    settings_set_audio_output(2);  // held
    // 2.04 is rounded to a tenth before it is compared, which gives the 2.0 already held. Without
    // that order a tiny difference would raise the version although nothing changes.
    settings_set_audio_buffer(2.04);  // rounds to what is held
    EXPECT_EQ(settings_audio_version, before);
    settings_set_audio_output(1);
    settings_set_audio_buffer(5);
    // One step for the output and one for the buffer.
    EXPECT_EQ(settings_audio_version, before + 2);
}

TEST(Settings, CourseListIsKeptInMemoryOnly) {
    // No fixture is needed because no file takes part in this.
    course_list_entry entries[2] = {{"ring", 1}, {"coast", 2}};
    settings_set_course_list(entries, 2);
    EXPECT_EQ(settings_course_list_count(), 2);
    EXPECT_STREQ(settings_course_list_entry(1).name, "coast");
    // Index 2 is one past the last entry and must give an empty entry with the value 0.
    EXPECT_EQ(settings_course_list_entry(2).value, 0);
    // A negative count is taken as 0, which clears the list even though an array is passed with
    // it.
    settings_set_course_list(entries, -3);
    EXPECT_EQ(settings_course_list_count(), 0);
}

TEST(SettingsCarKinds, EntriesTrimmedCutAndCountedUpToThirtyTwo) {
    settings_fixture f("carkinds");
    // Five lines must not count: two comments, one without an equals sign, one without a name and
    // one without a value. The two valid lines have blanks around both parts and a name and kind
    // that are too long, which are cut to 47 and 15 characters.
    std::string ini = "[Audio]\nOutput=wasapi\n[CarKinds]\n"
                      "; a comment=pod\n# another=sl\nno equals sign\n"
                      "  sl500_02 \t=\t wing_gtr  \n=pod\nempty_value=   \n"
                      "a_very_long_car_name_that_runs_past_forty_seven_characters=a_kind_longer_than_fifteen\n";
    // The two valid lines above and these thirty make 32, the most that are kept, so car_33 is the
    // first one past the limit. Index 31 is therefore car29: 2 + 29 = 31.
    for (int i = 0; i < 30; ++i) ini += "car" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    ini += "car_33=pod\n[Debug]\n";
    LogCapture log;
    f.read_settings(ini.c_str());
    ASSERT_EQ(settings_car_kind_count(), 32);
    EXPECT_STREQ(settings_car_kind(0).car, "sl500_02");
    EXPECT_STREQ(settings_car_kind(0).kind, "wing_gtr");
    EXPECT_STREQ(settings_car_kind(1).car, "a_very_long_car_name_that_runs_past_forty_seven");  // 47 characters
    EXPECT_STREQ(settings_car_kind(1).kind, "a_kind_longer_t");
    EXPECT_STREQ(settings_car_kind(31).car, "car29");
    EXPECT_STREQ(settings_car_kind(32).car, "");  // the 33rd valid line is ignored
    EXPECT_TRUE(log.contains("settings: car kind sl500_02 = wing_gtr"));
    EXPECT_FALSE(log.contains("car_33"));
    f.read_settings("[Audio]\n");
    // A read replaces the list; a file without the section leaves none of the earlier entries.
    EXPECT_EQ(settings_car_kind_count(), 0);
}

TEST(SettingsGame, GameAndChallengeKeysReadByTheirRules) {
    using get_fn = std::function<long long()>;
    // Joins mode and amount in one number. StartingCredits=15000 is mode 1 and gives 1 *
    // 10000000000 + 15000 = 10000015000; automatic is mode 0 with the amount -1 and gives -1. The
    // factor leaves room for the largest amount, 999999999, and its type makes the product 64 bits
    // wide.
    auto credits = [] { return settings_starting_credits() * 10000000000LL + settings_starting_credits_amount(); };
    // An amount that is one of the presets selects its own mode, 15000 and 18000 being 1 and 2,
    // and any other whole number such as 20000 is taken as custom. The custom amount is read even
    // when a preset is in use, so 777 is still there to be chosen later. 5e3 is not a whole number
    // and gives the default of 18000.
    struct Case {
        const char* ini;
        // Course scales for x and z may be negative, but their size stays between 5 and 1000: -3
        // becomes -5, and 0 becomes 5. Only y has no negative side, so -50 becomes 5. Surface
        // factors are counted in hundredths, 1.0049 giving 100, and -1 means that the game's own
        // factor is used.
        get_fn get;
        // For the on/off row the four answers are the digits: 1000 + 100 + 0 + 1 = 1101, with the
        // 0 coming from "yes", which these keys do not accept. Tyre wear may go down to 0, but
        // power and grip stop at 10. A multiplier or challenge that does not exist answers 100 or
        // off.
        long long want;
    } cases[] = {
        // Starting credits: mode and amount together (mode * 1e10 + amount).
        {"", credits, -1},
        {"[Game]\nStartingCredits=15000\nStartingCreditsCustom=777\n", credits, 10000015000},
        {"[Game]\nStartingCredits=15000\nStartingCreditsCustom=777\n", [] { return settings_starting_credits_custom(); }, 777},
        {"[Game]\nStartingCredits=18000\n", credits, 20000018000},
        {"[Game]\nStartingCredits=20000\n", credits, 30000020000},
        {"[Game]\nStartingCredits=20000x\n", credits, -1},
        {"[Game]\nStartingCredits=CUSTOM\nStartingCreditsCustom=5e3\n", credits, 30000018000},
        {"[Game]\nStartingCredits=custom\nStartingCreditsCustom=-5\n", credits, 30000000000},
        {"[Game]\nStartingCredits=custom\nStartingCreditsCustom=1234567890123\n", [] { return settings_starting_credits_amount(); }, 999999999},
        {"[Game]\nStartingCredits=custom\n", [] { return settings_starting_credits_amount(); }, 18000},
        {"[Game]\nStartingCredits=-3\n", [] { return settings_starting_credits_amount(); }, 0},
        // Course scale
        {"[Game]\nCourseScaleX=3\n", [] { return settings_course_scale(0); }, 5},
        {"[Game]\nCourseScaleX=-3\n", [] { return settings_course_scale(0); }, -5},
        {"[Game]\nCourseScaleX=0\n", [] { return settings_course_scale(0); }, 5},
        {"[Game]\nCourseScaleX=-2000\n", [] { return settings_course_scale(0); }, -1000},
        {"[Game]\nCourseScaleZ=250%\n", [] { return settings_course_scale(2); }, 250},
        {"[Game]\nCourseScaleY=-50\n", [] { return settings_course_scale(1); }, 5},
        {"[Game]\nCourseScaleY=5000\n", [] { return settings_course_scale(1); }, 1000},
        // On/off keys and the challenges
        {"[Game]\nPrizeCarRandomizer=On\nUnrestrictedWheels=1\nBuyNotForSale=yes\nHShifter=on\n",
         [] { return settings_prize_car_randomizer() * 1000 + settings_unrestricted_wheels() * 100 + settings_buy_not_for_sale() * 10 + settings_h_shifter(); },
         1101},
        {"[Challenges]\nMoneyDecay=on\nCarDecay=off\nCourseShrinkage=1\n",
         [] { return settings_challenge_on(0) * 100 + settings_challenge_on(1) * 10 + settings_challenge_on(2); }, 101},
        {"[Challenges]\nMoneyDecay=on\n", [] { return int(settings_challenge_on(3)) + settings_challenge_on(-1); }, 0},
        // Choices
        {"[Game]\nCourseRandomizer=EXTENDED\n", [] { return settings_course_randomizer(); }, 2},
        {"[Game]\nCourseRandomizer=1\n", [] { return settings_course_randomizer(); }, 1},
        {"[Game]\nCourseRandomizer=yes\n", [] { return settings_course_randomizer(); }, 0},
        {"[Game]\nRevCut=realistic\n", [] { return settings_rev_cut(); }, 1},
        {"[Game]\nRevCut=clutch\n", [] { return settings_rev_cut(); }, 0},
        {"[Game]\nShiftBehavior=clutch\n", [] { return settings_shift_behavior(); }, 2},
        {"[Game]\nShiftBehavior=manual\n", [] { return settings_shift_behavior(); }, 0},
        // Cars in a race and the car multipliers
        {"[Game]\nRaceCars=40\n", [] { return settings_race_cars(); }, 32},
        {"[Game]\nRaceCars=1\n", [] { return settings_race_cars(); }, 6},
        {"[Game]\nRaceCars=12\nRaceCarsOverride=on\n", [] { return settings_race_cars() * 10 + settings_race_cars_override(); }, 121},
        {"[Game]\nTireWearEnemies=0\n", [] { return settings_car_multiplier(0, 1); }, 0},
        {"[Game]\nPowerPlayer=0\n", [] { return settings_car_multiplier(1, 0); }, 10},
        {"[Game]\nGripEnemies=5000\n", [] { return settings_car_multiplier(2, 1); }, 1000},
        {"[Game]\nGripEnemies=5000\n", [] { return settings_car_multiplier(3, 0); }, 100},
        // Surface factors
        {"[Game]\nSurfaceGripSA=0.005\n", [] { return settings_surface_factor(3, 0); }, 1},
        {"[Game]\nSurfaceResistanceSA=0\n", [] { return settings_surface_factor(3, 1); }, 0},
        {"[Game]\nSurfaceGripTA=1.5x\n", [] { return settings_surface_factor(0, 0); }, 150},
        {"[Game]\nSurfaceGripTA=-0.2\n", [] { return settings_surface_factor(0, 0); }, -1},
        {"[Game]\nSurfaceGripTA=Auto\n", [] { return settings_surface_factor(0, 0); }, -1},
        {"[Game]\nSurfaceGripTA=grippy\n", [] { return settings_surface_factor(0, 0); }, -1},
        {"[Game]\nSurfaceGripWG=1e300\n", [] { return settings_surface_factor(11, 0); }, 1000},
        {"[Game]\nSurfaceResistanceWG=1e300\n", [] { return settings_surface_factor(11, 1); }, 32767},
        {"[Game]\nSurfaceGripHT=1.0049\n", [] { return settings_surface_factor(8, 0); }, 100},
        // Units
        {"[Game]\nSpeedUnit=MPH\n", [] { return settings_speed_unit(); }, 1},
        {"[Game]\nSpeedUnit=km/h\n", [] { return settings_speed_unit(); }, -1},
        {"[Game]\nPowerUnit=kw\nTorqueUnit=nm\n", [] { return settings_power_unit() * 10 + settings_torque_unit(); }, 42},
    };
    settings_fixture f("game");
    for (const Case& c : cases) {
        f.read_settings(c.ini);
        EXPECT_EQ(c.get(), c.want) << c.ini;
    }
}

TEST(SettingsGame, SurfaceRowsAndTheirLimits) {
    // The surface table: code, game surface number and the game's own factors.
    struct Row {
        // A row's position is the index the other functions take, and it is not the game's surface
        // number: SF is at index 6 but has number 7, and WR is at 9 with number 12. Mixing the two
        // up would give the factors of another surface.
        const char* code;
        int id, grip, resistance;
    } rows[] = {{"TA", 0, 100, 10}, {"GU", 1, 90, 10}, {"GR", 2, 60, 20},  {"SA", 3, 60, 2550}, {"GV", 4, 60, 30},  {"DT", 5, 80, 20},
                {"SF", 7, 100, 10}, {"WD", 8, 100, 10}, {"HT", 9, 110, 10}, {"WR", 12, 80, 10},  {"WH", 13, 80, 10}, {"WG", 14, 80, 10}};
    for (int n = 0; n < 12; ++n) {
        EXPECT_STREQ(settings_surface_code_text(n), rows[n].code);
        EXPECT_EQ(settings_surface_code(n), rows[n].id);
        EXPECT_EQ(settings_surface_factor_default(n, 0), rows[n].grip);
        EXPECT_EQ(settings_surface_factor_default(n, 1), rows[n].resistance);
    }
    // One past the last row. Each function has its own answer for that: an empty code, number -1,
    // factor -1 and default 0.
    EXPECT_STREQ(settings_surface_code_text(12), "");
    EXPECT_EQ(settings_surface_code(12), -1);
    EXPECT_EQ(settings_surface_factor(12, 0), -1);
    EXPECT_EQ(settings_surface_factor_default(12, 0), 0);
    // Lowest and highest value in one number: 1 * 100000 + 1000 for grip. On the next line
    // resistance starts at 0, so the sum is just its maximum, 32767.
    EXPECT_EQ(settings_surface_factor_min(0) * 100000 + settings_surface_factor_max(0), 101000);
    EXPECT_EQ(settings_surface_factor_min(1) * 100000 + settings_surface_factor_max(1), 32767);
    EXPECT_EQ(settings_course_scale_min(1), 5);
    EXPECT_EQ(settings_course_scale_min(0), -1000);
    EXPECT_EQ(settings_car_multiplier_min(0), 0);
    EXPECT_EQ(settings_car_multiplier_min(2), 10);
    EXPECT_STREQ(settings_rev_cut_text(2), "?");
    EXPECT_STREQ(settings_shift_behavior_text(1), "realistic");
}

TEST(SettingsGame, StartLogLinesInOrderEachUnderItsCondition) {
    settings_fixture f("gamelog");
    // Takes the lines after the one about textures, where the game section of the start log
    // begins. The flag is set after the test for it, so the textures line itself is left out.
    auto game_lines = [](const LogCapture& log) {
        std::vector<std::string> out;
        bool after_textures = false;
        for (const std::string& line : settings_lines(log)) {
            if (after_textures) out.push_back(line);
            if (line.rfind("settings: textures: ", 0) == 0) after_textures = true;
        }
        return out;
    };
    {
        LogCapture log;
        f.read_settings("");
        EXPECT_EQ(game_lines(log), std::vector<std::string>{"settings: units speed auto, power auto, torque auto (auto: the language's)"});
    }
    LogCapture log;
    // The keys are out of order on purpose, with the challenges first and course shrinkage before
    // money decay. The log has its own fixed order and must not follow the file. RaceCarsOverride
    // is on without a RaceCars key, which is enough to bring the line about cars in a race with
    // the default of 6.
    f.read_settings("[Challenges]\nCourseShrinkage=on\nMoneyDecay=on\n"
                    "[Game]\nStartingCredits=custom\nStartingCreditsCustom=25000\nCourseScaleY=150\n"
                    "PrizeCarRandomizer=on\nUnrestrictedWheels=on\nBuyNotForSale=on\nCourseRandomizer=extended\n"
                    "RevCut=realistic\nShiftBehavior=clutch\nHShifter=on\nRaceCarsOverride=on\nPowerEnemies=150\n"
                    "SurfaceResistanceGU=0.3\nSurfaceGripTA=1.2\nSurfaceGripGU=0.95\nSpeedUnit=mph\nTorqueUnit=nm\n");
    // The line about surfaces names just the factors that were set, grips before resistances,
    // although the file has a resistance first.
    std::vector<std::string> want = {
        "settings: starting credits 25000 (custom)",
        "settings: course scale x 100%, y 150%, z 100%",
        "settings: prize car randomizer on",
        "settings: unrestricted aftermarket wheels on",
        "settings: buy cars not for sale on",
        "settings: challenge money decay on",
        "settings: challenge course shrinkage on",
        "settings: course randomizer extended",
        "settings: rev cut behavior realistic",
        "settings: gear shift behavior clutch",
        "settings: H-shifter on",
        "settings: 6 cars in a race (also the races of fewer)",
        "settings: car multipliers (players / enemies): tyre wear 100% / 100%, power 100% / 150%, grip 100% / 100%",
        "settings: surfaces: SurfaceGripTA 1.20, SurfaceGripGU 0.95, SurfaceResistanceGU 0.30",
        "settings: units speed mph, power auto, torque nm (auto: the language's)",
    };
    EXPECT_EQ(game_lines(log), want);
    log.clear();
    // The second file is much shorter, and three lines must be left: credits, cars and units. The
    // features switched on by the first file must be off again.
    f.read_settings("[Game]\nStartingCredits=18000\nRaceCars=8\n");
    std::vector<std::string> second = game_lines(log);
    // Stops the test if the number is wrong, because the next lines index into the vector.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], "settings: starting credits 18000");
    EXPECT_EQ(second[1], "settings: 8 cars in a race");
}

TEST(SettingsGame, SettersClampSkipWhatIsHeldWriteAndLog) {
    settings_fixture f("gameset");
    // Read once for all rows, so here each row starts from what the rows before it left. Setting
    // credits to 4 is out of range and must keep the 15000 of the row above; mode 3 then takes the
    // 4000 from this file. Rows cannot be moved without checking their neighbours.
    f.read_settings("[Game]\nStartingCreditsCustom=4000\nSurfaceGripSA=0.7\n");
    struct Case {
        std::function<void()> set;
        const char* section;
        const char* key;
        // The key is looked up after the call even when the setter should do nothing. It can then
        // still hold the text of an earlier row, as with PowerUnit, which stays bhp after the unit
        // 5 was refused. A surface factor below its range goes back to the game's own and deletes
        // its key, which is how the 0.7 disappears.
        const char* written;  // null: the key is absent
        const char* line;     // null: no line at all
    } cases[] = {
        {[] { settings_set_starting_credits(0); }, "Game", "StartingCredits", nullptr, nullptr},
        {[] { settings_set_starting_credits(1); }, "Game", "StartingCredits", "15000", "settings: starting credits 15000 (from the next new game)"},
        {[] { settings_set_starting_credits(4); }, "Game", "StartingCredits", "15000", nullptr},
        {[] { settings_set_starting_credits(3); }, "Game", "StartingCreditsCustom", "4000", "settings: starting credits 4000 (custom) (from the next new game)"},
        {[] { settings_set_starting_credits(0); }, "Game", "StartingCredits", "auto", "settings: starting credits auto (from the next new game)"},
        {[] { settings_set_starting_credits_custom(2000000000); }, "Game", "StartingCreditsCustom", "999999999",
         "settings: starting credits, custom amount 999999999 (from the next new game)"},
        {[] { settings_set_course_scale(1, -30); }, "Game", "CourseScaleY", "5", "settings: course scale y 5% (from the next course loaded)"},
        {[] { settings_set_course_scale(0, -2); }, "Game", "CourseScaleX", "-5", "settings: course scale x -5% (from the next course loaded)"},
        {[] { settings_set_course_scale(3, 50); }, "Game", "CourseScaleZ", nullptr, nullptr},
        {[] { settings_set_prize_car_randomizer(true); }, "Game", "PrizeCarRandomizer", "on", "settings: prize car randomizer on (from the next prize car screen)"},
        {[] { settings_set_unrestricted_wheels(true); }, "Game", "UnrestrictedWheels", "on", "settings: unrestricted aftermarket wheels on"},
        {[] { settings_set_buy_not_for_sale(false); }, "Game", "BuyNotForSale", nullptr, nullptr},
        {[] { settings_set_course_randomizer(2); }, "Game", "CourseRandomizer", "extended", "settings: course randomizer extended (from the next event entered)"},
        {[] { settings_set_course_randomizer(3); }, "Game", "CourseRandomizer", "extended", nullptr},
        {[] { settings_set_rev_cut(1); }, "Game", "RevCut", "realistic", "settings: rev cut behavior realistic (from the next race entered)"},
        {[] { settings_set_shift_behavior(2); }, "Game", "ShiftBehavior", "clutch", "settings: gear shift behavior clutch (from the next race entered)"},
        {[] { settings_set_h_shifter(true); }, "Game", "HShifter", "on", "settings: H-shifter on (from the next race entered)"},
        {[] { settings_set_race_cars(99); }, "Game", "RaceCars", "32", "settings: 32 cars in a race (from the next race entered)"},
        {[] { settings_set_race_cars_override(true); }, "Game", "RaceCarsOverride", "on", "settings: cars in a race for the races of fewer (from the next race entered)"},
        {[] { settings_set_car_multiplier(1, 1, 3); }, "Game", "PowerEnemies", "10", "settings: PowerEnemies 10% (from the next race entered)"},
        {[] { settings_set_car_multiplier(0, 0, 100); }, "Game", "TireWearPlayer", nullptr, nullptr},
        {[] { settings_set_surface_factor(3, 1, 40000); }, "Game", "SurfaceResistanceSA", "327.67", "settings: SurfaceResistanceSA 327.67 (from the next race entered)"},
        {[] { settings_set_surface_factor(3, 0, -7); }, "Game", "SurfaceGripSA", nullptr, "settings: SurfaceGripSA the game's own (from the next race entered)"},
        {[] { settings_set_surface_factor(12, 0, 50); }, "Game", "SurfaceGripSA", nullptr, nullptr},
        {[] { settings_set_unit(1, 2); }, "Game", "PowerUnit", "bhp", "settings: PowerUnit bhp"},
        {[] { settings_set_unit(1, 5); }, "Game", "PowerUnit", "bhp", nullptr},
        {[] { settings_set_torque_unit(-1); }, "Game", "TorqueUnit", nullptr, nullptr},
        {[] { settings_set_challenge(1, true); }, "Challenges", "CarDecay", "on", "settings: challenge car decay on"},
        {[] { settings_set_challenge(3, true); }, "Challenges", "CourseShrinkage", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so a line of the row before cannot be taken for one of this
        // row.
        LogCapture log;
        c.set();
        std::vector<std::string> lines = settings_lines(log);
        EXPECT_EQ(f.ini_value(c.section, c.key), c.written ? c.written : "(absent)") << c.key;
        if (c.line) {
            EXPECT_EQ(lines, std::vector<std::string>{c.line});
        } else {
            EXPECT_TRUE(lines.empty()) << c.key << ": " << (lines.empty() ? "" : lines[0]);
        }
    }
    // The mode ended as auto, so the amount is -1 although the custom amount of 999999999 is held
    // for later.
    EXPECT_EQ(settings_starting_credits_amount(), -1);
    EXPECT_EQ(settings_course_scale(1), 5);
    EXPECT_EQ(settings_car_multiplier(1, 1), 10);
    EXPECT_EQ(settings_surface_factor(3, 0), -1);
    EXPECT_EQ(settings_power_unit(), 2);
}

TEST(SettingsGame, UnitSetterRaisesTheChoiceVersionOnlyOnAChange) {
    settings_fixture f("units");
    f.read_settings("[Game]\nSpeedUnit=kmh\n");
    // Taken after the read, so that whatever the read does to the counter is not part of the
    // comparison.
    int32_t version = settings_choice_version;
    // 0 is kmh, the unit the file has just given, so nothing changes. The step to -1 is a real
    // change, and it is written as the word auto instead of deleting the key.
    settings_set_speed_unit(0);
    EXPECT_EQ(settings_choice_version, version);
    settings_set_speed_unit(-1);
    EXPECT_EQ(settings_choice_version, version + 1);
    EXPECT_EQ(f.ini_value("Game", "SpeedUnit"), "auto");
    EXPECT_EQ(settings_speed_unit(), -1);
    EXPECT_STREQ(settings_unit_text(0, -1), "auto");
}

TEST(SettingsCarCameras, CustomCamerasReadUpToTheFirstInvalidKey) {
    settings_fixture f("cameras");
    // A camera is two words, seven numbers, eight rigidities and then the name, which is the rest
    // of the line. In the first line a pan of 200 is cut to 180, a tilt of -100 to -90, a field of
    // view of 5 is raised to 10, and rigidities of -20 and 120 become 0 and 100. Blanks inside the
    // name stay, those around it go.
    f.read_settings("[CustomCameras]\n"
                    "car1.1=Centre ONBOARD 0.5 1.25 -2 200 -100 45 5 100 50 0 -20 120 1 2 3   my  cam  \n"
                    "car1.2=bumper chase nan 0 0 0 0 0 60 0 0 0 0 0 0 0 0 a_name_longer_than_twenty_three\n"
                    "car1.3=chase chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0\n"  // a field missing: stops here
                    "car1.4=chase chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 later\n"
                    "car2.1=front chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 x\n"
                    "car3.1=cockpit sideways 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 x\n"
                    "car4.1=cockpit onboard 1 2 3 4 5 6 70 1 2 3 4 5 6 7 8\n");
    custom_camera cams[8];
    LogCapture log;
    // car1.4 is valid but comes after the broken car1.3, so it is not read. The list has no gaps,
    // and the cameras before the broken key remain usable.
    ASSERT_EQ(settings_read_custom_cameras("car1", cams), 2);
    EXPECT_EQ(settings_lines(log), std::vector<std::string>{"settings: [CustomCameras] car1.3 is not a camera: the list ends before it"});
    EXPECT_STREQ(cams[0].name, "my  cam");
    EXPECT_EQ(cams[0].from, 0);
    EXPECT_EQ(cams[0].type, 1);
    EXPECT_FLOAT_EQ(cams[0].side, 0.5f);
    EXPECT_FLOAT_EQ(cams[0].height, 1.25f);
    EXPECT_FLOAT_EQ(cams[0].forward, -2.0f);
    EXPECT_FLOAT_EQ(cams[0].pan, 180.0f);
    EXPECT_FLOAT_EQ(cams[0].tilt, -90.0f);
    EXPECT_FLOAT_EQ(cams[0].angle, 45.0f);
    EXPECT_FLOAT_EQ(cams[0].fov, 10.0f);
    const int rigid[8] = {100, 50, 0, 0, 100, 1, 2, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(cams[0].rigidity[i], rigid[i]) << i;
    EXPECT_EQ(cams[1].from, 1);
    EXPECT_FLOAT_EQ(cams[1].side, 0.0f);  // NaN reads as 0
    // Cut to 23 characters.
    EXPECT_STREQ(cams[1].name, "a_name_longer_than_twen");
    EXPECT_EQ(settings_read_custom_cameras("car2", cams), 0);  // unknown from
    EXPECT_EQ(settings_read_custom_cameras("car3", cams), 0);  // unknown type
    // The eight rigidities end this line, so the name is empty. That is allowed and does not count
    // as a missing field.
    ASSERT_EQ(settings_read_custom_cameras("car4", cams), 1);
    EXPECT_STREQ(cams[0].name, "");
    EXPECT_EQ(settings_read_custom_cameras("", cams), 0);
    // car1, car2 and car3 each added one. A list that simply ends, as with car4, and an empty car
    // name add none.
    EXPECT_EQ(settings_lines(log).size(), 3u) << "one line for each list refused";
}

TEST(SettingsCarCameras, SavingFewerCamerasDeletesTheKeysPastTheCount) {
    settings_fixture f("camerasave");
    std::string ini = "[CustomCameras]\n";
    // The car name contains a dot itself, so the number of a camera is what follows the last dot.
    for (int n = 1; n <= 5; ++n) ini += "ring.car." + std::to_string(n) + "=chase chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 c\n";
    f.read_settings(ini.c_str());
    // The empty braces set both cameras to zero, so the fields not assigned below are written as 0
    // and the second name is empty.
    custom_camera cams[2] = {};
    cams[0].from = 0;
    cams[0].type = 1;
    cams[0].side = 1.23456f;
    cams[0].pan = -12.34f;
    cams[0].fov = 75;
    cams[0].rigidity[7] = 100;
    std::strcpy(cams[0].name, "near view");
    cams[1].from = 9;  // out of the list: written as the first word
    cams[1].type = -1;
    cams[1].fov = 60;
    LogCapture log;
    settings_set_custom_cameras("ring.car", cams, 2);
    // Positions are written with three decimals and angles with one: 1.23456 becomes 1.235 and
    // -12.34 becomes -12.3. The second camera has no name and its line ends after the last
    // rigidity.
    EXPECT_EQ(f.ini_value("CustomCameras", "ring.car.1"), "center onboard 1.235 0.000 0.000 -12.3 0.0 0.0 75.0 0 0 0 0 0 0 0 100 near view");
    EXPECT_EQ(f.ini_value("CustomCameras", "ring.car.2"), "center chase 0.000 0.000 0.000 0.0 0.0 0.0 60.0 0 0 0 0 0 0 0 0");
    // The reader goes on until a number is missing, so old keys left at 3 to 5 would come back as
    // extra cameras on the next read.
    for (const char* key : {"ring.car.3", "ring.car.4", "ring.car.5"}) EXPECT_EQ(f.ini_value("CustomCameras", key), "(absent)") << key;
    EXPECT_EQ(settings_lines(log), std::vector<std::string>{"settings: custom cameras of ring.car: 2"});
    custom_camera back[8];
    ASSERT_EQ(settings_read_custom_cameras("ring.car", back), 2);
    EXPECT_STREQ(back[0].name, "near view");
    EXPECT_EQ(back[1].type, 0);
}

TEST(SettingsCarCameras, CockpitMenuModelsAndOffsets) {
    settings_fixture f("cockpit");
    f.read_settings("[CockpitMenuModels]\nrx7=1\ns15=yes\n"
                    "[CockpitOffsets]\nrx7=0.1 0.2 -0.3 5\nrx7.2=1 1 1\ns15=nan 0 0 0\n");
    EXPECT_TRUE(settings_cockpit_menu_model("rx7"));
    EXPECT_FALSE(settings_cockpit_menu_model("s15"));
    EXPECT_FALSE(settings_cockpit_menu_model(""));
    float o[4];
    struct Case {
        // The plain key belongs to the first cockpit and is also the fallback for others: rx7 with
        // cockpit 3 has no key and gets 0.1 from it. Cockpit 2 has a key with three numbers
        // instead of four, and a damaged key is refused without falling back.
        const char* car;
        int cockpit;
        bool found;
        float x;
    } cases[] = {{"rx7", 1, true, 0.1f}, {"rx7", 3, true, 0.1f}, {"rx7", 2, false, 0}, {"s15", 1, false, 0}, {"", 1, false, 0}};
    {
        // A capture in a block of its own, so the refusals are compared apart from the setters'
        // lines that follow.
        LogCapture refused;
        for (const Case& c : cases) {
            EXPECT_EQ(settings_read_cockpit_offsets(c.car, c.cockpit, o), c.found) << c.car << c.cockpit;
            // The result array is shared by all rows, so a failed read must set it to zero;
            // otherwise the values of the row before would still be in it.
            EXPECT_FLOAT_EQ(o[0], c.x);
            EXPECT_FLOAT_EQ(o[3], c.found ? 5.0f : 0.0f);
        }
        // The damaged values are refused with a line each; a missing key is no fault.
        const std::vector<std::string> lines = {"settings: [CockpitOffsets] rx7.2 is not four numbers: no offsets",
                                                "settings: [CockpitOffsets] s15 is not four numbers: no offsets"};
        EXPECT_EQ(settings_lines(refused), lines);
    }

    LogCapture log;
    const float set[4] = {0.5f, -0.25f, 1.0f, -7.5f};
    settings_set_cockpit_offsets("s15", 2, set);
    EXPECT_EQ(f.ini_value("CockpitOffsets", "s15.2"), "0.500 -0.250 1.000 -7.5");
    // Four zeros mean no offset, and that is stored by deleting the key. Turning the menu model
    // off also deletes its key, while turning it on writes the word.
    const float zeros[4] = {};
    settings_set_cockpit_offsets("rx7", 1, zeros);
    EXPECT_EQ(f.ini_value("CockpitOffsets", "rx7"), "(absent)");
    settings_set_cockpit_menu_models("rx7", false);
    EXPECT_EQ(f.ini_value("CockpitMenuModels", "rx7"), "(absent)");
    settings_set_cockpit_menu_models("s15", true);
    EXPECT_EQ(f.ini_value("CockpitMenuModels", "s15"), "on");
    // An empty car name has to be ignored: the list below has four lines for five calls.
    settings_set_cockpit_menu_models("", true);
    std::vector<std::string> want = {
        "settings: cockpit camera offsets of s15.2: 0.500 -0.250 1.000 -7.5",
        "settings: cockpit camera offsets of rx7 cleared",
        "settings: cockpit camera menu model of rx7 off",
        "settings: cockpit camera menu model of s15 on",
    };
    EXPECT_EQ(settings_lines(log), want);
}

// A value that is there but not used as written is told once, with the key, the text read and
// the value used; a number beyond 32 bits is refused, never wrapped; and the system menu always
// keeps a key.
TEST(SettingsOddValues, EachIsLoggedOnceWithTheValueUsed) {
    struct Case {
        // A number that cannot be read counts as 0 and is then clamped, so RenderScale=big gives
        // 10 and not the default of 100. A hotkey is split at its first semicolon: in F1;F1;F1 the
        // key is F1, and F1;F1 is left as the controller's part, which is refused.
        const char* ini;
        // The complete lines expected, usually one. Two are needed where mending one key affects
        // another: an empty SystemMenu gets Escape back, and SettingsMenu, which had asked for
        // Escape, must then return to F2.
        std::vector<std::string> lines;
    } cases[] = {
        {"[Graphics]\nFov=-50\n", {"settings: [Graphics] Fov=-50 is outside 50 to 200: 50 is used"}},
        {"[Graphics]\nReplayFov=120 %\n", {"settings: [Graphics] ReplayFov=120 % is not a number alone: 120 is used"}},
        {"[Graphics]\nRenderScale=big\n", {"settings: [Graphics] RenderScale=big is not a number: 10 is used"}},
        {"[Graphics]\nCockpitFov=\n", {"settings: [Graphics] CockpitFov= is not a number: 30 is used"}},
        {"[Graphics]\nLod=nope\n", {"settings: [Graphics] Lod=nope is not on or off: on is used"}},
        {"[Graphics]\nMenuTires=yes\n", {"settings: [Graphics] MenuTires=yes is not on or off: off is used"}},
        {"[Graphics]\nSplitScreen=diagonal\n",
         {"settings: [Graphics] SplitScreen=diagonal is not one of horizontal, vertical, monitors: horizontal is used"}},
        {"[Graphics]\nSingleHud=both\n", {"settings: [Graphics] SingleHud=both is not digital or analog: analog is used"}},
        {"[Graphics]\nVSync=9\n", {"settings: [Graphics] VSync=9 is not off, 0, 1, 2 or 3: off is used"}},
        {"[Graphics]\nFrameCap=0.25\n", {"settings: [Graphics] FrameCap=0.25 is outside 1 to 100 ms (0 for no cap): 1.000 is used"}},
        {"[Graphics]\nFrameCap=fast\n", {"settings: [Graphics] FrameCap=fast is not a number: 0 (no cap) is used"}},
        {"[Graphics]\nAnisotropicFiltering=6\n", {"settings: [Graphics] AnisotropicFiltering=6 is not off, 2, 4, 8 or 16: 4 is used"}},
        {"[Hud]\nColorRevBar=FFF\n",
         {"settings: [Hud] ColorRevBar=FFF is not a colour of six hexadecimal digits: the game's colour FFFFFF is used"}},
        {"[Audio]\nBuffer=-1\n", {"settings: [Audio] Buffer=-1 is outside 1 to 20 ms: 1.0 is used"}},
        {"[Audio]\nRaceBgm=1000\n", {"settings: [Audio] RaceBgm=1000 is outside 0 to 100: 100 is used"}},
        {"[Audio]\nOutput=speakers\n", {"settings: [Audio] Output=speakers is not one of auto, ks, wasapi: wasapi is used"}},
        {"[Interface]\nLanguage=klingon\n",
         {"settings: [Interface] Language=klingon is not auto, english, french, german, italian, spanish, japanese, "
          "russian, portuguese_br, polish: auto is used"}},
        {"[Game]\nLanguage=elvish\n",
         {"settings: [Game] Language=elvish is not one of japanese, english_us, english_uk, french, german, italian, "
          "spanish: auto is used"}},
        {"[Display]\nMode=maximised\n",
         {"settings: [Display] Mode=maximised is not one of windowed, borderless, fullscreen: windowed is used"}},
        {"[Display]\nWindowHeight=99999999999\n",
         {"settings: [Display] WindowHeight=99999999999 does not fit in a number: 960 is used"}},
        {"[Display]\nWindowX=-99999999999\nWindowY=40\n",
         {"settings: [Display] WindowX=-99999999999 does not fit in a number: no place (the system's) is used"}},
        {"[Display]\nHudMaxAspect=wider\n",
         {"settings: [Display] HudMaxAspect=wider is not a shape (width:height, both above 0): 2.333:1 is used"}},
        {"[Display]\nWidth=1024\nHeight=300\n",
         {"settings: [Display] Width and Height 1024x300 are below 640x480: the desktop's size is used"}},
        {"[Game]\nRaceCars=2\n", {"settings: [Game] RaceCars=2 is outside 6 to 32: 6 is used"}},
        {"[Game]\nCourseScaleY=-60\n", {"settings: [Game] CourseScaleY=-60 is outside 5 to 1000: 5 is used"}},
        {"[Game]\nSurfaceGripGU=-0.5\n",
         {"settings: [Game] SurfaceGripGU=-0.5 is outside 0.01 to 10.00: the game's own is used"}},
        {"[Game]\nStartingCredits=plenty\n",
         {"settings: [Game] StartingCredits=plenty is not auto, custom or a whole number: auto is used"}},
        {"[Game]\nPowerUnit=horses\n", {"settings: [Game] PowerUnit=horses is not one of ps, hp, bhp, cv, kw: auto is used"}},
        {"[Debug]\nForcedLaps=120\n", {"settings: [Debug] ForcedLaps=120 is outside 1 to 99: 99 is used"}},
        {"[Debug]\nPhysicsThreads=many\n", {"settings: [Debug] PhysicsThreads=many is not a number: 0 is used"}},
        {"[Textures]\nDump=everything\n", {"settings: [Textures] Dump=everything is not one of off, select, all: off is used"}},
        {"[Controller1]\nCross=NoSuchKey\n",
         {"settings: [Controller1] Cross=NoSuchKey has NoSuchKey, which is no controller input: none;none is used"}},
        {"[Controller2]\nCircle=button:east;key:Nowhere\n",
         {"settings: [Controller2] Circle=button:east;key:Nowhere has key:Nowhere, which is no key or mouse input: "
          "button:east;none is used"}},
        {"[Controller1]\nTriggerDeadzone=80\n", {"settings: [Controller1] TriggerDeadzone=80 is outside 0 to 50: 50 is used"}},
        {"[Hotkeys]\nScreenshot=F1;F1;F1\n",
         {"settings: [Hotkeys] Screenshot=F1;F1;F1 has F1;F1, which is no controller input: F1;none is used"}},
        {"[Hotkeys]\nPause=Shift\n", {"settings: [Hotkeys] Pause=Shift has Shift, which is no key for a hotkey: F5;none is used"}},
        {"[Hotkeys]\nSettingsMenu=Escape\nSystemMenu=\n",
         {"settings: [Hotkeys] SystemMenu= leaves the system menu without a key: Escape;none is used",
          "settings: [Hotkeys] SettingsMenu=Escape is the system menu's key: F2;none is used"}},
    };
    settings_fixture f("odd");
    for (const Case& c : cases) {
        LogCapture log;
        f.read_settings(c.ini);
        f.read_settings(c.ini);  // told once, however often the file is read
        for (const std::string& line : c.lines) {
            // Counts equal lines instead of comparing the whole log, because the start lines of
            // both reads are in it too. A count of 2 would mean the second read repeated the
            // message.
            size_t count = 0;
            for (const std::string& written : log.lines()) count += written == line;
            EXPECT_EQ(count, 1u) << c.ini << "\nwants: " << line << "\nlog:\n" << log.text();
        }
    }
}

TEST(SettingsOddValues, WhatIsUsedIsWhatTheLogSays) {
    settings_fixture f("odd_used");
    // Each large number is outside 32 bits: 2147483648 is one more than the largest signed value.
    // Such a number is refused for its own key, so the window keeps its width of 1600 while its
    // height falls back to 960.
    f.read_settings("[Display]\nWindowWidth=1600\nWindowHeight=99999999998\nWindowX=99999999999\nWindowY=5\n"
                    "Width=2147483648\nHeight=1080\n[Audio]\nMenuSe=99999999999\n[Graphics]\nFov=-55\n");
    const display_settings* d = settings_display();
    EXPECT_EQ(d->window_width, 1600);
    EXPECT_EQ(d->window_height, 960);  // refused, not wrapped to 1215752190
    // WindowY is fine, but the place needs both coordinates and WindowX was refused.
    EXPECT_EQ(d->window_given, 0);
    EXPECT_EQ(d->width, 0);  // the default: the desktop's size
    EXPECT_EQ(settings_volume(3), 100);
    EXPECT_EQ(settings_fov(), 50);

    // The system menu is given no key but does have a controller button. Binding 1 is the system
    // menu and must get Escape back as its key; binding 0, the settings menu, loses Escape and
    // returns to F2.
    f.read_settings("[Hotkeys]\nSettingsMenu=Escape\nSystemMenu=none;button:start\n");
    EXPECT_EQ(hotkey_binding(1).code, 0x1B);
    EXPECT_EQ(hotkey_binding(0).code, 0x71);
    EXPECT_EQ(hotkey_pad_binding(1).kind, 1);  // the controller binding stays
    // The system menu's own key, taken by another hotkey: that one gives it up.
    f.read_settings("[Hotkeys]\nSystemMenu=F2\n");
    EXPECT_EQ(hotkey_binding(1).code, 0x71);
    EXPECT_EQ(hotkey_binding(0).code, 0);  // F2 was its default, now the system menu's
    // A control that uses Esc does not take it from the system menu.
    f.read_settings("[Controller1]\nStart=;key:Escape\n");
    EXPECT_EQ(hotkey_binding(1).code, 0x1B);
    // The bindings are held for the whole process, so they are put back to their defaults for the
    // tests that run after this one.
    f.read_settings(nullptr);
}
