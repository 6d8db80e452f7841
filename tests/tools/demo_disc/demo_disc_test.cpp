// The demo disc end to end on the data side: made by the program's library, installed by the
// launcher's install run (which converts its console databases), and read back from the data
// folder by the game's loaders: the databases hold what the fixtures that made them hold, the
// menu files open, the course and the camera tracks load.
#include "demo_disc.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <set>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "course_files_fake.h"
#include "db_fixtures/gcf_fixtures.h"
#include "db_fixtures/sqlite_fixtures.h"
#include "demo_career.h"
#include "demo_display.h"
#include "demo_pages.h"
#include "demo_race_files.h"
#include "demo_sounds.h"
#include "base/memory/game_heap_block.h"
#include "base/memory/unit_arena.h"
#include "course_builder/course_builder.h"
#include "engine/gs/model_packet_reader.h"
#include "engine/gs/rvg_tex1_set.h"
#include "engine/image_pack/image_pack.h"
#include "engine/movie/mpeg/ipu_archive.h"
#include "engine/movie/mpeg/ipu_decoder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/app/prize_model.h"
#include "game/camera/tracks/camera_track.h"
#include "game/carmodel/brake_file.h"
#include "game/carmodel/car_model_index.h"
#include "game/carmodel/race_car_model.h"
#include "game/cars/race_database.h"
#include "game/control/race_control_record.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/db_compare.h"
#include "game/database/gcf_format.h"
#include "game/database/gcf_sqlite.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/sqlite_db.h"
#include "game/database/texts_loader.h"
#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_params.h"
#include "game/dynamics/course_data.h"
#include "game/dynamics/car_spec.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/flow/race_memory.h"
#include "game/gl/font_file.h"
#include "game/gl/model_set.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/gl_model.h"
#include "game/course_draw/course_flares.h"
#include "game/hud/display/mini_prize.h"
#include "game/hud/scales/mini_map_section.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/page_binary.h"
#include "game/menu/memcard/memcard_demo_files.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/carmodel/car_lighting.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_services.h"
#include "game/race/setup/saved_race.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "game/save/save_header.h"
#include "game/sound/course_ambience.h"
#include "kernel/game_heap.h"
#include "launcher/run/image_pack_png.h"
#include "launcher/run/image_packs.h"
#include "install_fixture.h"
#include "launcher/convert/convert_gameconf.h"
#include "launcher/run/install_run.h"
#include "support/log_capture.h"
#include "tex1_builder/tex1_builder.h"

namespace {

class Statuses : public install::Listener {
public:
    void status(const std::wstring& text) override { all += text + L"\n"; }
    void progress(uint64_t, uint64_t) override {}
    bool cancel_requested() override { return false; }
    std::wstring all;
};

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixture_sqlite(const std::string& sql) { return fixtures::sqlite_from_sql(sql); }

constexpr double kPiHalf = 1.5707963267948966;

// One install of the demo disc for every test of the program.
class DemoDisc : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TempFolder("demo_disc");
        std::string image, error;
        ASSERT_TRUE(demo_disc::disc_image(image, error)) << error;
        write_text(folder_->at("demo.iso"), image);
        Statuses statuses;
        std::wstring message;
        result_ = install::install_from_image(folder_->wide_at("demo.iso"), folder_->wide_at("root"), statuses, message);
        statuses_ = statuses.all + message;
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string data(const std::string& name) { return folder_->at("root/data_US/" + name); }
    // The installed parameter database loaded into `cars`, which the car database then reads.
    static void useInstalledCars(ParamdbImages& cars) {
        const std::string paramdb = file_bytes(data("database/paramdb_us.sqlite3"));
        WarningList warnings;
        std::string error;
        ASSERT_TRUE(db_load_paramdb(paramdb.data(), paramdb.size(), cars, warnings, error)) << error;
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(cars.paramdb.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(cars.paramstr.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(cars.paramunistr.data());
    }

    static TempFolder* folder_;
    static int result_;
    static std::wstring statuses_;
};
TempFolder* DemoDisc::folder_ = nullptr;
int DemoDisc::result_ = -1;
std::wstring DemoDisc::statuses_;

TEST_F(DemoDisc, InstallsWithEveryConversionAndNoSourceLeft) {
    ASSERT_EQ(result_, 0) << std::string(statuses_.begin(), statuses_.end());
    EXPECT_TRUE(exists(data("kz8pc_install.txt")));
    for (const char* converted : {"database/paramdb_us.sqlite3", "database/common.sqlite3", "text/realtime.sqlite3",
                                  "gameconf/product_us.sqlite3"}) {
        EXPECT_TRUE(exists(data(converted))) << converted;
    }
    // The conversions delete what they converted once the new database reads back the same.
    for (const char* source : {"database/paramdb_us.db", "database/paramstr_us.db", "database/paramunistr_us.db",
                               "database/carcolor.db", "database/racemode.db", "text/realtime.dat",
                               "gameconf/product_us.gcf"}) {
        EXPECT_FALSE(exists(data(source))) << source;
    }
    EXPECT_EQ(statuses_.find(L"not converted"), std::wstring::npos) << std::string(statuses_.begin(), statuses_.end());
}

TEST_F(DemoDisc, TheRaceSongIsConvertedToWav) {
    ASSERT_EQ(result_, 0);
    EXPECT_FALSE(exists(data("bgm/demo_lap.ads")));
    const std::string wav = file_bytes(data("bgm/demo_lap.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(uint8_t(wav[22]), 2);                                                     // stereo
    EXPECT_EQ(uint8_t(wav[24]) | uint8_t(wav[25]) << 8 | uint8_t(wav[26]) << 16, 24000);  // its rate
    // The disc's list names the song as demo_lap.ads; the game finds its .wav through the other form.
    EXPECT_NE(file_bytes(data("bgm/ads.txt")).find("track demo_lap.ads"), std::string::npos);
    EXPECT_NE(statuses_.find(L"Music: 1 files converted to WAV."), std::wstring::npos)
        << std::string(statuses_.begin(), statuses_.end());
}

TEST_F(DemoDisc, ConvertedDatabasesHoldTheFixturesRows) {
    ASSERT_EQ(result_, 0);
    std::string error;
    WarningList warnings;
    const std::string paramdb = file_bytes(data("database/paramdb_us.sqlite3"));
    const std::string paramdbFixture = fixture_sqlite(fixtures::paramdb_demo_sql(400));
    ParamdbImages installed, made;
    ASSERT_TRUE(db_load_paramdb(paramdb.data(), paramdb.size(), installed, warnings, error)) << error;
    ASSERT_TRUE(db_load_paramdb(paramdbFixture.data(), paramdbFixture.size(), made, warnings, error)) << error;
    EXPECT_TRUE(paramdb_compare(made, installed, error)) << error;
    // Labels longer than a code can spell come back as text through the label files.
    sqlite3* db = db_open(paramdb.data(), paramdb.size(), error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_EQ(db_query_integer(db, "SELECT count(*) FROM RACINGMODIFY WHERE Label = 'car_a2_body' AND Model = 'car_a'"), 1);
    EXPECT_EQ(db_query_integer(db, "SELECT count(*) FROM CAR WHERE Label = 'car_b1' AND Engine = 'car_b1_eng'"), 1);
    EXPECT_EQ(db_query_integer(db, "SELECT count(*) FROM \"CAR\" WHERE Label LIKE '#%'"), 0);
    sqlite3_close(db);

    const std::string common = file_bytes(data("database/common.sqlite3"));
    const std::string commonFixture = fixture_sqlite(fixtures::common_demo_sql());
    SharedImages sharedInstalled, sharedMade;
    ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), sharedInstalled, warnings, error)) << error;
    ASSERT_TRUE(db_load_shared_tables(commonFixture.data(), commonFixture.size(), sharedMade, warnings, error)) << error;
    EXPECT_TRUE(shared_compare(sharedMade, sharedInstalled, error)) << error;

    const std::string texts = file_bytes(data("text/realtime.sqlite3"));
    const std::string textsFixture = fixture_sqlite(fixtures::texts_demo_sql());
    std::string textsInstalled, textsMade;
    ASSERT_TRUE(db_load_texts(texts.data(), texts.size(), textsInstalled, warnings, error)) << error;
    ASSERT_TRUE(db_load_texts(textsFixture.data(), textsFixture.size(), textsMade, warnings, error)) << error;
    EXPECT_TRUE(texts_compare(textsMade, textsInstalled, error)) << error;

    GcfConfig installedConfig, madeConfig;
    std::vector<uint8_t> installedBytes;
    std::wstring wideError;
    ASSERT_TRUE(gameconf::read_database_as_gcf(folder_->wide_at("root/data_US/gameconf/product_us.sqlite3"),
                                               installedConfig, installedBytes, wideError));
    const std::string gcfFixture = fixture_sqlite(fixtures::gcf_demo_sql());
    GcfWarnings gcfWarnings;
    ASSERT_TRUE(gcf_from_sqlite(gcfFixture.data(), gcfFixture.size(), madeConfig, gcfWarnings, error)) << error;
    EXPECT_EQ(installedBytes, gameconf::gcf_bytes(madeConfig));
}

// Every page file the disc carries: the first screens' and the career's further ones.
std::vector<demo_disc::PageFile> demoPageFiles() {
    std::vector<demo_disc::PageFile> files(demo_disc::kPageFiles, demo_disc::kPageFiles + demo_disc::kPageFileCount);
    files.insert(files.end(), demo_disc::kCareerPageFiles, demo_disc::kCareerPageFiles + demo_disc::kCareerPageFileCount);
    return files;
}

// Each page of every page binary the disc carries, installed (path is the binary's game path).
void eachDemoPage(std::string (*data)(const std::string&),
                  const std::function<void(const std::string& path, const kzqx_menu::PageBinary&,
                                           const kzqx_menu::PageRecord&)>& look) {
    for (const demo_disc::PageFile& file : demoPageFiles()) {
        const std::string path = file.volumePath;
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".pmb") != 0) continue;
        const std::string bytes = file_bytes(data(path));
        kzqx_menu::PageBinary binary;
        ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), path.c_str()));
        for (uint32_t p = 0; p < binary.pageCount(); ++p) look(path, binary, binary.page(p));
    }
}

TEST_F(DemoDisc, MenuFilesOpenInTheGamesReaders) {
    ASSERT_EQ(result_, 0);
    LogCapture log;
    for (const demo_disc::PageFile& page : demoPageFiles()) {
        SCOPED_TRACE(page.volumePath);
        const std::string bytes = file_bytes(data(page.volumePath));
        ASSERT_FALSE(bytes.empty());
        const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
        const std::string path = page.volumePath;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".pmb") == 0) {
            kzqx_menu::PageBinary binary;
            EXPECT_TRUE(binary.open(at, uint32_t(bytes.size()), page.volumePath));
        } else {
            kzqx_menu::LinkFile link;
            EXPECT_TRUE(link.open(at, uint32_t(bytes.size()), page.volumePath));
        }
    }
    // The career screen the game boots to has its root page.
    const std::string career = file_bytes(data("menu/US/kz_mode1.pmb"));
    kzqx_menu::PageBinary binary;
    ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(career.data()), uint32_t(career.size()), "kz_mode1"));
    EXPECT_TRUE(binary.findPage("root"));
}

// Where the focus is shows on every demo page: each button glows while it has the focus (focus
// style 1 or 2) or has a focus picture; and the career screen's buttons look alike, so that
// nothing but the focus sets one apart.
TEST_F(DemoDisc, EveryPagesFocusShows) {
    ASSERT_EQ(result_, 0);
    int buttons = 0;
    eachDemoPage(data, [&](const std::string& path, const kzqx_menu::PageBinary& binary,
                           const kzqx_menu::PageRecord& page) {
        const kzqx_menu::Table roots = page.rootItems();
        std::set<std::vector<uint8_t>> looks;
        for (uint32_t k = 0; k < roots.count; ++k) {
            const kzqx_menu::ItemRecord button = binary.item(roots, k);
            ASSERT_TRUE(button) << path;
            const uint32_t style = (button.flags() >> 12) & 15;
            EXPECT_TRUE(style == 1 || style == 2 || button.focusItem()) << path << " " << button.name();
            ++buttons;
            std::vector<uint8_t> look;
            for (int corner = 0; corner < 4 && button.hasColours(); ++corner)
                for (int b = 0; b < 4; ++b) look.push_back(button.colourByte(corner, b));
            looks.insert(look);
        }
        if (path == "menu/US/kz_mode1.pmb" && std::string(page.name()) == "root") {
            EXPECT_EQ(looks.size(), 1u) << "the career screen's buttons differ in colour";
        }
    });
    EXPECT_GT(buttons, 40);
}

// A slider's marker runs along the slider's whole width at its height (its value's place on the
// gauge): a text inside the slider, its own or another item's, is drawn over by the marker as the
// value moves. On every demo page with sliders the names stand beside them.
TEST_F(DemoDisc, NoTextLiesWhereASlidersMarkerRuns) {
    ASSERT_EQ(result_, 0);
    int sliders = 0;
    eachDemoPage(data, [&](const std::string& path, const kzqx_menu::PageBinary& binary,
                           const kzqx_menu::PageRecord& page) {
        // The page's texts: its buttons' and those of the items of every layer it shows.
        std::vector<kzqx_menu::ItemRecord> texts;
        auto addTexts = [&](kzqx_menu::Table table) {
            for (uint32_t k = 0; k < table.count; ++k) {
                const kzqx_menu::ItemRecord r = binary.item(table, k);
                if (r && r.hasText() && *r.text()) texts.push_back(r);
            }
        };
        addTexts(page.rootItems());
        for (uint32_t l = 0; l < page.layers().count; ++l) {
            const kzqx_menu::LayerRecord layer = binary.layer(page.layers(), l);
            if (!layer || std::string(layer.name()) == "hidden") continue;
            addTexts(layer.plainItems());
            addTexts(layer.objectItems());
        }
        const kzqx_menu::Table roots = page.rootItems();
        for (uint32_t k = 0; k < roots.count; ++k) {
            const kzqx_menu::ItemRecord slider = binary.item(roots, k);
            if (!slider || std::string(slider.name()).rfind("slider", 0) != 0) continue;
            ++sliders;
            const std::string where = path + " " + page.name() + " " + slider.name();
            EXPECT_FALSE(slider.hasText() && *slider.text()) << where << " has its name inside it";
            for (const kzqx_menu::ItemRecord& t : texts) {
                if (std::string(t.name()) == slider.name()) continue;
                const bool apart = t.left() + t.width() <= slider.left() || slider.left() + slider.width() <= t.left() ||
                                   t.bottom() + t.height() <= slider.bottom() ||
                                   slider.bottom() + slider.height() <= t.bottom();
                EXPECT_TRUE(apart) << where << " runs over the text of " << t.name();
            }
        }
    });
    EXPECT_GT(sliders, 30);
}

// The memory-card screens draw each icon of a grid in a colour of their own (the empty place in
// opaque white, a file in grey), which takes the place of the icon item's colours: an icon is
// seen only by its picture. Every icon the grids draw, on every page that holds them, is one.
TEST_F(DemoDisc, TheMemoryCardIconsArePictures) {
    ASSERT_EQ(result_, 0);
    const char* const icons[] = {"icon_new",     "icon_game",    "icon_replay",  "icon_best_replay", "icon_setting",
                                 "icon_other",   "icon_ps1",     "icon_damage",  "icon_unknown",     "icon_reading",
                                 "icon_license", "icon_demo",    "icon_blank"};
    int pages = 0;
    eachDemoPage(data, [&](const std::string& path, const kzqx_menu::PageBinary& binary,
                           const kzqx_menu::PageRecord& page) {
        const kzqx_menu::LayerRecord hidden = binary.findLayer(page.layers(), "hidden");
        if (!hidden || !binary.findItem(hidden.plainItems(), "icon_blank")) return;
        ++pages;
        for (const char* name : icons) {
            const kzqx_menu::ItemRecord icon = binary.findItem(hidden.plainItems(), name);
            ASSERT_TRUE(icon) << path << " " << page.name() << " " << name;
            uint32_t unpacked = 0, offset = 0;
            EXPECT_TRUE((icon.flags() & 1) && icon.textureIndex() >= 0 &&
                        binary.texture(uint32_t(icon.textureIndex()), &unpacked, &offset))
                << path << " " << page.name() << ": " << name << " has no picture";
        }
    });
    EXPECT_GE(pages, 2);
}

// The arcade's car page: each car's name bar stands clear of the frame the 3-D car is drawn in;
// the top page's course logos and every mini cursor's entries name what they stand for.
TEST_F(DemoDisc, TheArcadePagesNamesStandClearAndTheirMarksAreLabelled) {
    ASSERT_EQ(result_, 0);
    const std::string bytes = file_bytes(data("menu/US/arcade2.pmb"));
    kzqx_menu::PageBinary binary;
    ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), "arcade2"));
    auto hidden = [&](const char* page, const char* item) {
        const kzqx_menu::PageRecord p = binary.findPage(page);
        EXPECT_TRUE(p) << page;
        const kzqx_menu::LayerRecord layer = p ? binary.findLayer(p.layers(), "hidden") : kzqx_menu::LayerRecord{};
        return layer ? binary.findItem(layer.plainItems(), item) : kzqx_menu::ItemRecord{};
    };
    const kzqx_menu::ItemRecord frame = hidden("ar/select_car", "car");
    ASSERT_TRUE(frame);
    for (const char* car : {"car_a1", "car_a2", "car_b1"}) {
        const kzqx_menu::ItemRecord name = hidden("ar/select_car", car);
        ASSERT_TRUE(name) << car;
        const bool apart = name.left() + name.width() <= frame.left() || frame.left() + frame.width() <= name.left() ||
                           name.bottom() + name.height() <= frame.bottom() ||
                           frame.bottom() + frame.height() <= name.bottom();
        EXPECT_TRUE(apart) << car << "'s name bar crosses the car";
        std::string mini = std::string(car) + "_mini";
        const kzqx_menu::ItemRecord entry = hidden("ar/select_car", mini.c_str());
        ASSERT_TRUE(entry) << mini;
        EXPECT_TRUE(entry.hasText() && *entry.text()) << mini;
    }
    const kzqx_menu::ItemRecord logo = hidden("ar/top", "a_mini");
    ASSERT_TRUE(logo);
    EXPECT_TRUE(logo.hasText() && *logo.text()) << "the top page's course logo";
}

// The arcade car pages' labels and colour chips stand clear of the car and of the gearbox and
// tyre choices, which the pages show at their own places on the cross bar's rows: nothing is
// drawn over a label. The chips lie one under another, a chip's height and 2 apart, the chosen
// one at the chip item's place; the outlines of its neighbours show down to five and a half
// chips below it and one and a half above, so the column of the demo car with the most colours
// must stand clear as well.
TEST_F(DemoDisc, TheArcadeCarPagesLabelsAndColourChipsStandClearOfTheChoices) {
    ASSERT_EQ(result_, 0);
    const std::string common = file_bytes(data("database/common.sqlite3"));
    SharedImages shared;
    WarningList warnings;
    std::string error;
    ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), shared, warnings, error)) << error;
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(shared.carcolor.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(shared.colourNames.data());
    const int colours = std::max(car_color_count(nameToCode("car_a")), car_color_count(nameToCode("car_b")));
    globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
    ASSERT_EQ(colours, 2) << "the demo cars' colour lists";

    const std::string bytes = file_bytes(data("menu/US/arcade2.pmb"));
    kzqx_menu::PageBinary binary;
    ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), "arcade2"));
    struct Box {
        float left, bottom, width, height;
    };
    auto apart = [](const Box& a, const Box& b) {
        return a.left + a.width <= b.left || b.left + b.width <= a.left || a.bottom + a.height <= b.bottom ||
               b.bottom + b.height <= a.bottom;
    };
    const struct {
        const char* page;
        std::vector<const char*> labels, chips, choices;
    } pages[] = {
        {"ar/select_car",
         {"speed", "acceleration", "handling", "color_selection", "color_name", "ps", "kgm"},
         {"color_chip"},
         {"auto_no", "auto_yes", "manu_no", "manu_yes", "racing_no", "racing_yes", "dri_no", "dri_yes", "car"}},
        {"ar/select_car_2p",
         {"ps", "kgm", "handling", "ps_2p", "kgm_2p", "handling_2p"},
         {"color_chip", "color_chip_2p"},
         {"auto_no", "auto_yes", "manu_no", "manu_yes", "racing_no", "racing_yes", "dri_no", "dri_yes",
          "auto_no_2p", "auto_yes_2p", "manu_no_2p", "manu_yes_2p", "racing_no_2p", "racing_yes_2p", "dri_no_2p",
          "dri_yes_2p", "car", "mini_cars", "mini_cars_2p"}},
    };
    for (const auto& c : pages) {
        SCOPED_TRACE(c.page);
        const kzqx_menu::PageRecord page = binary.findPage(c.page);
        ASSERT_TRUE(page);
        const kzqx_menu::LayerRecord layer = binary.findLayer(page.layers(), "hidden");
        ASSERT_TRUE(layer);
        auto box = [&](const char* name) {
            const kzqx_menu::ItemRecord r = binary.findItem(layer.plainItems(), name);
            EXPECT_TRUE(r) << name;
            return r ? Box{r.left(), r.bottom(), r.width(), r.height()} : Box{0, 0, 0, 0};
        };
        for (const char* label : c.labels)
            for (const char* choice : c.choices) EXPECT_TRUE(apart(box(label), box(choice))) << label << " under " << choice;
        for (const char* chip : c.chips) {
            const Box at = box(chip);
            const float pitch = at.height + 2;
            const float below = std::min(float(colours - 1), 5.5f) * pitch, above = std::min(float(colours - 1), 1.5f) * pitch;
            const Box column{at.left, at.bottom - below, at.width, at.height + below + above};
            for (const char* choice : c.choices) EXPECT_TRUE(apart(column, box(choice))) << chip << " under " << choice;
            for (const char* label : c.labels) EXPECT_TRUE(apart(column, box(label))) << chip << " over " << label;
        }
    }
}

// The arcade car page as the game draws it: its figures' texts start at their record's centre
// and run right at size 24 (at most 18 pixels a character here, a wide capital of the page's
// vector font), a line of 24 high; the car in 3-D covers x 180 .. 460 and lines 165 .. 300 from
// the bottom (its body and wheels in the walk's pictures, whichever way it turns). No text, name
// or colour box lies over the car, and the texts keep clear of the car's name and of each other.
TEST_F(DemoDisc, TheArcadeCarPagesTextsStandClearOfTheCarInThreeD) {
    ASSERT_EQ(result_, 0);
    const std::string bytes = file_bytes(data("menu/US/arcade2.pmb"));
    kzqx_menu::PageBinary binary;
    ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), "arcade2"));
    const kzqx_menu::PageRecord page = binary.findPage("ar/select_car");
    ASSERT_TRUE(page);
    const kzqx_menu::LayerRecord layer = binary.findLayer(page.layers(), "hidden");
    ASSERT_TRUE(layer);
    struct Box {
        std::string name;
        float left, bottom, right, top;
    };
    auto overlap = [](const Box& a, const Box& b) {
        return a.left < b.right && b.left < a.right && a.bottom < b.top && b.bottom < a.top;
    };
    auto record = [&](const char* name) {
        const kzqx_menu::ItemRecord r = binary.findItem(layer.plainItems(), name);
        EXPECT_TRUE(r) << name;
        return r;
    };
    // The figures' texts: the labels' own words, the power and torque at their longest.
    const struct {
        const char* name;
        int characters;
    } texts[] = {{"handling", 8}, {"speed", 5}, {"acceleration", 12}, {"ps", 13}, {"kgm", 14}};
    std::vector<Box> drawn;
    for (const auto& t : texts) {
        const kzqx_menu::ItemRecord r = record(t.name);
        if (!r) continue;
        const float x = r.left() + r.width() / 2, y = r.bottom() + r.height() / 2;
        drawn.push_back({t.name, x, y - 12, x + 18.0f * float(t.characters), y + 12});
    }
    std::vector<Box> boxes;
    for (const char* name : {"car_a1", "car_a2", "car_b1", "color_selection", "color_name"}) {
        if (const kzqx_menu::ItemRecord r = record(name))
            boxes.push_back({name, r.left(), r.bottom(), r.left() + r.width(), r.bottom() + r.height()});
    }
    const Box car{"the car", 180, 165, 460, 300};
    for (const Box& t : drawn) {
        EXPECT_FALSE(overlap(t, car)) << t.name << "'s text over the car";
        EXPECT_LE(t.top, 392.0f) << t.name << "'s text under the caption band";
        for (const Box& b : boxes) EXPECT_FALSE(overlap(t, b)) << t.name << "'s text over " << b.name;
        for (const Box& u : drawn) {
            if (&u != &t) {
                EXPECT_FALSE(overlap(t, u)) << t.name << "'s text over " << u.name << "'s";
            }
        }
    }
    for (const Box& b : boxes) EXPECT_FALSE(overlap(b, car)) << b.name << " over the car";
}

// The course's ambience as a listener hears it (each point's weight its volume over its distance
// in 32 m steps, shared between the sides by where it lies): the wind everywhere at full level;
// the stands at the start line heard while the race is there, and not while it is half a lap
// away; the sea louder beside the far straight than at the start.
namespace {

void expectTheCoursesAmbience(const kzqx_sound::CourseSoundBlock& block) {
    ASSERT_TRUE(block.present());
    const coursebuild::SoundBlock data = demo_disc::course_sound(1000.0f, 500.0f);
    ASSERT_EQ(data.sources[3].size(), 1u);
    // A still listener looking along -z at the eye, every point of a source's group heard.
    auto model = [](const std::vector<std::array<float, 4>>& points, const std::array<double, 3>& eye, double* right) {
        double left = 0;
        *right = 0;
        for (const auto& p : points) {
            const double d[3] = {p[0] - eye[0], p[1] - eye[1], p[2] - eye[2]};
            const double h = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const double r = std::clamp((d[0] / h + 1) / 2, 0.0, 1.0), w = p[3] / std::max(1.0, h / 32);
            left += std::sin((1 - r) * kPiHalf) * w;
            *right += std::sin(r * kPiHalf) * w;
        }
        *right = std::min(1.0, *right);
        return std::min(1.0, left);
    };
    const double farStraight = -2 * 500.0 / 3.14159265358979;
    const struct {
        std::array<double, 3> eye;
        float race;  // where the race is along the course
        bool crowd;  // the stands heard
    } cases[] = {{{0, 2, 0}, 0.0f, true}, {{0, 2, 0}, 1500.0f, false}, {{0, 2, farStraight}, 1500.0f, false}};
    double seaAtStart = 0, seaFar = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.eye[2]);
        kzqx_sound::AmbientSound a;
        kzqx_sound::initRaceAmbientSound(a);
        kzqx_sound::startAmbientSound(a);
        kzqx_sound::AmbientRace race;
        race.carCount = 1;
        race.carDistance = &c.race;
        for (int k = 0; k < 3; ++k) race.view[0].eye[k] = float(c.eye[size_t(k)]);
        // The stands' gate takes 60 frames to open fully and as long to close.
        for (int frame = 0; frame < 120; ++frame) kzqx_sound::updateAmbientSound(a, block, race);
        const kzqx_sound::AmbientOutput& o = a.last;
        EXPECT_FLOAT_EQ(o.left[0], 1.0f);
        EXPECT_FLOAT_EQ(o.right[0], 1.0f);
        double right = 0;
        const double left = model(data.sources[3][0].points, c.eye, &right);
        EXPECT_NEAR(o.left[3], c.crowd ? left : 0.0, 1e-4);
        EXPECT_NEAR(o.right[3], c.crowd ? right : 0.0, 1e-4);
        const double sea = model(data.sources[4][0].points, c.eye, &right);
        EXPECT_NEAR(o.left[4], sea, 1e-4);
        EXPECT_NEAR(o.right[4], right, 1e-4);
        (c.eye[2] == 0 ? seaAtStart : seaFar) = sea;
        kzqx_sound::stopAmbientSound(a);
    }
    EXPECT_GT(seaFar, 1.5 * seaAtStart);
}

// The course arena in the game's heap (taken as the memory the renderer reads) and an installed
// course's file offered as the region's folder, as a race finds them.
void offerInstalledCourse(FakeCourseFiles& files, const std::string& course, const char* name) {
    constexpr uint32_t kUnit = 13631488, kBlock = 13631616;
    courseFilesReset();
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    void* block = gameHeapAlloc(kBlock);
    ASSERT_NE(block, nullptr);
    gameHeapFree(raceCourseArena().attachBlock(block, kBlock, kUnit));
    files.add("courses/US", name, std::vector<uint8_t>(course.begin(), course.end()));
    courseRegionFolderFrom(files);
}

}  // namespace

TEST_F(DemoDisc, CourseWithItsMapAndCameraTracksLoad) {
    ASSERT_EQ(result_, 0);
    // The map's picture is relocated in the game's memory, as the renderer reads it.
    FakeCourseFiles files;
    offerInstalledCourse(files, file_bytes(data("courses/US/a")), "a");
    {
        RaceCourse race;
        EXPECT_TRUE(race.load(nameToCode("a")));
        EXPECT_EQ(race.length(), 3000.0f);
        // The course map: the display puts a car's dot at the map's centre plus its course
        // position less the map's origin, times the map's scale (the map is not turned). Every
        // point of the loop's centre line lands on the drawn road; the loop's middle is clear.
        const MiniMapSection map = race.miniMap();
        ASSERT_TRUE(map.valid());
        const ImagePackPicture picture = demo_disc::course_map_picture();
        int width = 0, height = 0;
        miniMapPictureSize(map, &width, &height);
        ASSERT_EQ(width, int(picture.width));
        ASSERT_EQ(height, int(picture.height));
        EXPECT_EQ(map.rotation(), 0.0f);
        auto pixelAt = [&](double x, double z) {
            const int px = int(std::floor(width / 2 + (x - map.originX()) * map.scale()));
            const int py = int(std::floor(height / 2 + (z - map.originZ()) * map.scale()));
            if (px < 0 || py < 0 || px >= width || py >= height) return uint32_t(0xDEADu);
            return picture.pixels[size_t(py) * picture.width + size_t(px)];
        };
        for (double s = 0; s < 3000; s += 25) {
            double x, z, dx, dz;
            coursebuild::loopCentre(1000.0f, 500.0f, s, x, z, dx, dz);
            EXPECT_EQ(pixelAt(x, z), 0x80D8D8D8u) << "course distance " << s;
        }
        double x0, z0, x1, z1, d;
        coursebuild::loopCentre(1000.0f, 500.0f, 500.0, x0, z0, d, d);   // the first straight's end
        coursebuild::loopCentre(1000.0f, 500.0f, 2000.0, x1, z1, d, d);  // the second's middle
        EXPECT_EQ(pixelAt((x0 + x1) / 2, (z0 + z1) / 2), 0u) << "inside the loop";
        // Where the road has no lamps the cars take the course's car lights at the wheels' light
        // (none given: 0), each colour scaled by its floor value: light 0 is on, shines down from
        // above (its direction to the light has y up in the drawing frame) and is not black.
        const uint8_t* lighting = race.lighting();
        ASSERT_NE(lighting, nullptr);
        auto at = [&](uint32_t offset) {
            float v;
            std::memcpy(&v, lighting + offset, 4);
            return v;
        };
        EXPECT_EQ(race.lightingFlags() & 1u, 1u);
        EXPECT_GT(at(212), 0.5f);
        // The cars' own shadows take the lighting's tint: a dark colour and an alpha that keeps
        // them visible (the shadow models' alpha is scaled by it).
        for (uint32_t colour : {2656u, 2660u, 2664u}) EXPECT_LT(at(colour), 0.2f) << colour;
        EXPECT_GT(at(2668), 0.5f);
        EXPECT_LE(at(2668), 1.0f);
        for (const uint32_t colour : {224u, 240u}) {
            const float floor = at(colour == 224 ? 2764 : 2748);
            EXPECT_GT((at(colour) + at(colour + 4) + at(colour + 8)) * floor, 1.0f) << colour;
        }
        expectTheCoursesAmbience(race.soundBlock());
        // The road's surfaces along its middle: kerbs across it for the 30 m before the first
        // curve (their rumble), a tunnel's road for 200 m of the back straight (its flag 0x08
        // gives the tunnel's sound and reverb; tarmac's grip), tarmac elsewhere.
        const struct {
            double from, to;
            int surface;
        } stretches[] = {{0, 450, 0}, {450, 480, 1}, {480, 1300, 0}, {1300, 1500, 9}, {1500, 3000, 0}};
        for (const auto& stretch : stretches) {
            for (double s = stretch.from + 5; s < stretch.to; s += 10) {
                double x, z, dx, dz;
                coursebuild::loopCentre(1000.0f, 500.0f, s, x, z, dx, dz);
                const float point[3] = {float(x), 0.2f, float(z)};
                int32_t hint = -1;
                float plane[4];
                EXPECT_EQ(race.surfaceAt(point, hint, nullptr, plane), stretch.surface) << "course distance " << s;
            }
        }
        race.freeData();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    if (void* attached = raceCourseArena().detachBlock()) gameHeapFree(attached);
    courseFilesReset();

    for (const char* name : {"cameras/start.cam", "cameras/attach.cam"}) {
        std::string bytes = file_bytes(data(name));
        std::vector<uint32_t> aligned((bytes.size() + 3) / 4);
        std::memcpy(aligned.data(), bytes.data(), bytes.size());
        CameraTrackSet set{reinterpret_cast<uint8_t*>(aligned.data()), uint32_t(bytes.size())};
        ASSERT_TRUE(CameraTrack::relocate(set, name));
        uint32_t count = 0;
        EXPECT_NE(CameraTrack::tracks(set, count), nullptr);
        EXPECT_EQ(count, 10u) << name;
    }
}

// The race asks for a car's model file by the model code its body row holds, finds it in the
// installed day folder and loads it; the colours come from the model's list.
// The body a race shows is shaded by the car's lights, not drawn in one constant colour (that
// program takes the colour scale the shadows before it leave, whose alpha may be 0): its packet is
// in the lights' lighting kind, every vertex of its faces carries a unit normal pointing out of the
// body, and the material its part names reflects light.
void expectBodyLitByTheLights(const void* modelSet) {
    ASSERT_NE(modelSet, nullptr);
    const auto* set = static_cast<const uint8_t*>(modelSet);
    uint32_t packetTable, materials;
    std::memcpy(&packetTable, set + 36, 4);
    std::memcpy(&materials, set + 40, 4);
    const uint8_t* table = rvg_game_ptr(packetTable, 4);
    ASSERT_NE(table, nullptr);
    uint32_t packetRef;
    std::memcpy(&packetRef, table, 4);
    const uint8_t* packet = rvg_game_ptr(packetRef, 24);
    ASSERT_NE(packet, nullptr);
    ModelPart body;
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    auto resolve = [](void*, uint32_t ref, uint32_t size) { return rvg_game_ptr(ref, size); };
    ASSERT_TRUE(model_packets_walk(packet, 24, resolve, nullptr, state, body));
    EXPECT_EQ(body.mode & 0x1F, 1) << "the lights' lighting kind";
    EXPECT_TRUE(body.content & kModelPartNormals);
    ASSERT_EQ(body.vertices.size(), 24u);
    EXPECT_EQ(body.indices.size(), 36u);
    // The box's centre: x 0, y halfway between its faces at 0.3 and 1.25 (y up), z 0.
    const float centre[3] = {0.0f, 0.775f, 0.0f};
    for (const ModelPartVertex& v : body.vertices) {
        float length = 0, outward = 0;
        for (int k = 0; k < 3; ++k) {
            length += v.normal[k] * v.normal[k];
            outward += v.normal[k] * (v.position[k] - centre[k]);
        }
        EXPECT_NEAR(length, 1.0f, 1e-5f);
        EXPECT_GT(outward, 0.0f);
    }
    // The part names material 1 (bits 9..15 of its entry's high word): the table's first record.
    uint16_t high;
    std::memcpy(&high, packet + 16 + 6, 2);
    ASSERT_EQ(high >> 9 & 0x7F, 1);
    const uint8_t* record = rvg_game_ptr(materials, 80);
    ASSERT_NE(record, nullptr);
    float ambient[4], diffuse[4];
    std::memcpy(ambient, record, 16);
    std::memcpy(diffuse, record + 16, 16);
    EXPECT_GT(ambient[0] + ambient[1] + ambient[2], 0.0f);
    EXPECT_GT(diffuse[0] + diffuse[1] + diffuse[2], 0.0f);
}

// The packet that model `model` of a relocated set draws first (its stream's first op draws a
// packet: code 4, the packet's index), read whole; false when the model is none.
bool readModelPacket(const uint8_t* set, int model, ModelPart& out) {
    uint32_t modelTable, packetTable;
    std::memcpy(&modelTable, set + 32, 4);
    std::memcpy(&packetTable, set + 36, 4);
    const uint8_t* models = rvg_game_ptr(modelTable, 4u * uint32_t(model + 1));
    if (!models) return false;
    uint32_t streamRef;
    std::memcpy(&streamRef, models + 4 * model, 4);
    const uint8_t* stream = streamRef ? rvg_game_ptr(streamRef, 2) : nullptr;
    if (!stream || stream[0] != 4) return false;
    const uint8_t* packets = rvg_game_ptr(packetTable, 4u * (stream[1] + 1u));
    if (!packets) return false;
    uint32_t packetRef;
    std::memcpy(&packetRef, packets + 4 * stream[1], 4);
    const uint8_t* packet = rvg_game_ptr(packetRef, 24);
    if (!packet) return false;
    ModelReadStart state;
    state.mask = 0xC0C0C0C0u;
    auto resolve = [](void*, uint32_t ref, uint32_t size) { return rvg_game_ptr(ref, size); };
    return model_packets_walk(packet, 24, resolve, nullptr, state, out);
}

// The car's shadows lie under it: model 6 (its own shadow) a patch on the road, model 1 (a
// course lamp's, which the race flattens onto the road away from the lamp) the roof's outline.
// Each is in the colour-scale lighting kind, so that the course's tint and the shadow's strength
// colour it; alpha-blended; dark and part transparent; flat at its height; and at least as large
// as the body's outline (0.85 either side, 2.2 ahead and behind) or the road would show through
// under the car's edges.
void expectShadowsUnderTheBody(const void* modelSet) {
    ASSERT_NE(modelSet, nullptr);
    const auto* set = static_cast<const uint8_t*>(modelSet);
    const struct {
        int model;
        float height;
    } shadows[] = {{6, 0.0f}, {1, 1.25f}};
    for (const auto& shadow : shadows) {
        SCOPED_TRACE(shadow.model);
        ModelPart part;
        ASSERT_TRUE(readModelPacket(set, shadow.model, part));
        EXPECT_EQ(part.mode & 0x1F, 5) << "the colour-scale lighting kind";
        ASSERT_FALSE(part.batches.empty());
        for (const ModelPartBatch& b : part.batches) EXPECT_TRUE(b.prim & 0x40) << "alpha-blended";
        ASSERT_GE(part.vertices.size(), 3u);
        float reach[2] = {0, 0};
        for (const ModelPartVertex& v : part.vertices) {
            EXPECT_FLOAT_EQ(v.position[1], shadow.height);
            for (int k = 0; k < 3; ++k) EXPECT_LT(v.colour[k], 32) << "dark";
            EXPECT_GT(v.colour[3], 0);
            EXPECT_LT(v.colour[3], 128) << "part transparent";
            reach[0] = std::max(reach[0], std::fabs(v.position[0]));
            reach[1] = std::max(reach[1], std::fabs(v.position[2]));
        }
        EXPECT_GE(reach[0], 0.85f);
        EXPECT_GE(reach[1], 2.2f);
    }
}

// A car drawn in colour k of its list wears that colour: the model counts at least the list's
// colours (the demo's two models share one file), and the material its body shows in colour k has the colour's strongest channel (the
// colour database's red, green and blue bytes) as its diffuse colour's strongest.
void expectPaintOfEachColour(CarModel& model, uint64_t modelCode) {
    void* set = model.modelSet;
    ASSERT_NE(set, nullptr);
    const int colours = car_color_count(modelCode);
    EXPECT_GE(model.colourCount, colours);
    auto strongest = [](const float* rgb) { return int(std::max_element(rgb, rgb + 3) - rgb); };
    for (int k = 0; k < colours; ++k) {
        SCOPED_TRACE(k);
        const uint8_t* colour = globalCarColorDatabase.findColor(uint32_t(car_color_code(modelCode, k)));
        ASSERT_NE(colour, nullptr);
        const float rgb[3] = {float(colour[12]), float(colour[13]), float(colour[14])};
        model.setColour(k);
        selectModelSetMaterials(set, model.colourDrawn());
        uint32_t table;
        std::memcpy(&table, static_cast<const uint8_t*>(set) + 40, 4);
        const uint8_t* record = rvg_game_ptr(table, 80);
        ASSERT_NE(record, nullptr);
        float diffuse[4];
        std::memcpy(diffuse, record + 16, 16);
        EXPECT_EQ(strongest(diffuse), strongest(rgb));
        EXPECT_GT(diffuse[strongest(diffuse)], 2 * diffuse[(strongest(diffuse) + 1) % 3]);
    }
}

// The single races offer the loop at night as their second course, open from the start; its cars
// find their night models; its lighting is the night's (no sun, the cars' lamps flare, the
// course's sources drawn) and lamps along the whole road light a car anywhere on it: the
// strongest of its lights at least a fifth of a lamp's own diffuse colour.
TEST_F(DemoDisc, TheNightCourseIsOfferedAndItsLampsLightTheCarsAllRound) {
    ASSERT_EQ(result_, 0);
    GcfConfig installed;
    std::vector<uint8_t> image;
    std::wstring wideError;
    ASSERT_TRUE(gameconf::read_database_as_gcf(folder_->wide_at("root/data_US/gameconf/product_us.sqlite3"), installed,
                                               image, wideError));
    std::unique_ptr<ProductConfig> product(ProductConfig::fromImage(image.data(), image.size(), false));
    ASSERT_NE(product, nullptr);
    const int night = product->courseIndex("b", "SINGLE_RACE");
    ASSERT_EQ(night, 1);
    EXPECT_TRUE(product->isCourseAvailable(night, "SINGLE_RACE"));
    EXPECT_EQ(product->courseLevel(night, "SINGLE_RACE"), 0);
    // The night models carry the lamps the day models lack: always lit, headlamps shining out of
    // the front in a near-white light and red tail lamps out of the back; red brake lamps that fade
    // with the brake history.
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    for (const char* car : {"car_a", "car_b"}) {
        SCOPED_TRACE(car);
        ASSERT_TRUE(exists(data("cars/night") + "/" + car));
        const std::string nightBytes = file_bytes(data("cars/night") + "/" + car);
        const std::string dayBytes = file_bytes(data("cars/day") + "/" + car);
        RaceCarModel nightModel, dayModel;
        ASSERT_TRUE(nightModel.load(reinterpret_cast<const uint8_t*>(nightBytes.data()), uint32_t(nightBytes.size()),
                                    "cars/night/car"));
        ASSERT_TRUE(dayModel.load(reinterpret_cast<const uint8_t*>(dayBytes.data()), uint32_t(dayBytes.size()),
                                  "cars/day/car"));
        uint32_t dayLit = 0, lit = 0, brakes = 0;
        dayModel.file().lamps(1, dayLit);
        EXPECT_EQ(dayLit, 0u);
        auto value = [](const uint8_t* lamp, uint32_t at) {
            float v;
            std::memcpy(&v, lamp + at, 4);
            return v;
        };
        const uint8_t* always = nightModel.file().lamps(1, lit);
        int front = 0, back = 0;
        for (uint32_t i = 0; i < lit; ++i) {
            const uint8_t* lamp = always + 128 * i;
            const float z = value(lamp, 8), dz = value(lamp, 24), r = value(lamp, 32), g = value(lamp, 36);
            EXPECT_GE(std::fabs(z), 2.2f) << i;  // on the body's end faces
            EXPECT_GT(z * dz, 0.0f) << i;        // shining out of them
            EXPECT_GT(value(lamp, 12), 0.0f) << i;
            if (z > 0) {
                ++front;
                EXPECT_GT(g, 0.75f * r) << i;
            } else {
                ++back;
                EXPECT_GT(r, 4.0f * g) << i;
            }
        }
        EXPECT_EQ(front, 2);
        EXPECT_EQ(back, 2);
        const uint8_t* brake = nightModel.file().lamps(2, brakes);
        ASSERT_EQ(brakes, 2u);
        for (uint32_t i = 0; i < brakes; ++i) {
            const uint8_t* lamp = brake + 128 * i;
            uint32_t flags;
            std::memcpy(&flags, lamp + 104, 4);
            EXPECT_EQ(flags & 1u, 1u) << i;
            EXPECT_LT(value(lamp, 8), -2.2f) << i;
            EXPECT_GT(value(lamp, 32), 4.0f * value(lamp, 36)) << i;
        }
        nightModel.release();
        dayModel.release();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);

    FakeCourseFiles files;
    offerInstalledCourse(files, file_bytes(data("courses/US/b")), "b");
    {
        RaceCourse race;
        ASSERT_TRUE(race.load(nameToCode("b")));
        EXPECT_EQ(race.length(), 3000.0f);
        const uint32_t flags = race.lightingFlags();
        EXPECT_EQ(flags & (1u << 10), 0u);        // no sun
        EXPECT_EQ(flags & (1u << 15), 1u << 15);  // night: the cars' lamps flare
        EXPECT_EQ(flags & (1u << 19), 0u);        // not the evening's models
        EXPECT_EQ(flags & (1u << 21), 1u << 21);  // the course's lamps glow
        EXPECT_EQ(flags & (1u << 16), 1u << 16);  // wet: the cars mirrored in the road
        EXPECT_EQ(flags & (1u << 17), 1u << 17);  // and their lamps' glare on it
        EXPECT_EQ(flags & (1u << 9), 1u << 9);    // the cars' ground shadows
        const CourseRoadView& road = race.road();
        ASSERT_TRUE(road.lampsLight);
        ASSERT_GT(road.lampCount, 0u);
        // A dark haze: the main fog's colour (at 96) near black, its distance set.
        auto lightingAt = [&](uint32_t offset) {
            float v;
            std::memcpy(&v, race.lighting() + offset, 4);
            return v;
        };
        for (uint32_t c = 0; c < 3; ++c) EXPECT_LT(lightingAt(96 + 4 * c), 0.1f) << c;
        // The moon (course light 0 at 2768, a direction towards the light) stands above the course.
        EXPECT_EQ(flags & (1u << 11), 1u << 11);
        EXPECT_EQ(lightingAt(2768 + 12), 0.0f);
        EXPECT_GT(lightingAt(2768 + 4), 0.5f);
        EXPECT_GT(lightingAt(112), 100.0f);
        // The lamps stand beside the road, clear of it: each 7 m from the nearest point of the
        // centre line (the road is 10 m wide), none over the road.
        for (uint32_t i = 0; i < road.lampCount; ++i) {
            float p[3];
            std::memcpy(p, road.lamps + 32 * i + 16, sizeof p);
            double nearest = 1e9;
            for (double s = 0; s < 3000; s += 0.5) {
                double x, z, dx, dz;
                coursebuild::loopCentre(1000.0f, 500.0f, s, x, z, dx, dz);
                nearest = std::min(nearest, std::hypot(p[0] - x, p[2] - z));
            }
            EXPECT_NEAR(nearest, 7.0, 0.2) << "lamp " << i;
        }
        CarLampKind kinds[kLampKindCount];
        ASSERT_EQ(carLampKindsOf(race.lighting(), kinds), kLampKindCount);
        for (double s = 0; s < 3000; s += 7) {
            double x, z, dx, dz;
            coursebuild::loopCentre(1000.0f, 500.0f, s, x, z, dx, dz);
            CarLightingInput in;
            in.roadHasLamps = road.lampsLight;
            in.lamps = road.lamps;
            in.lampCount = road.lampCount;
            in.kinds = kinds;
            in.kindCount = kLampKindCount;
            in.lighting = race.lighting();
            in.position[0] = float(x), in.position[1] = 0.5f, in.position[2] = float(z);
            in.lampHint = carLampHint(road.lamps, road.lampCount, in.position);
            CarLighting lighting;
            lighting.compute(in);
            ASSERT_TRUE(lighting.computed);
            ASSERT_GE(lighting.chosenCount, 1) << "course distance " << s;
            float strongest = 0;
            for (int j = 0; j < lighting.chosenCount; ++j) strongest = std::max(strongest, lighting.chosen[j].colour[1][0]);
            EXPECT_GE(strongest, kinds[0].colour[1][0] / 5.0f) << "course distance " << s;
            EXPECT_GE(lighting.pointCount, 1) << "course distance " << s;
        }
        race.freeData();
    }
    if (void* b = raceCourseArena().detachBlock()) gameHeapFree(b);
    courseFilesReset();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// Rain falls on the night loop and not on the day's: the night's lighting asks for the weather's
// drops (its flag 0x20) and gives the race a field of at most the 800 it has room for, each drop
// of a size, in a box of a size some way ahead of the eye, falling (the drawing frame's y is up);
// the day's asks for none. The cameras that ask for the weather (a first mark above 0): the start
// track's first, the count-down's view, and on the night loop, whose replays have track cameras
// of its own, the one at every point of its lap, each the chase view (the on-board view 1).
TEST_F(DemoDisc, RainFallsOnTheNightLoopWhereItsCamerasAskForIt) {
    ASSERT_EQ(result_, 0);
    for (const auto& [course, rain] : {std::pair{"a", false}, {"b", true}}) {
        SCOPED_TRACE(course);
        FakeCourseFiles files;
        offerInstalledCourse(files, file_bytes(data(std::string("courses/US/") + course)), course);
        {
            RaceCourse race;
            ASSERT_TRUE(race.load(nameToCode(course)));
            EXPECT_EQ((race.lightingFlags() & 0x20u) != 0, rain);
            if (rain) {
                int32_t count;
                float field[6];
                std::memcpy(&count, race.lighting() + 176, 4);
                std::memcpy(field, race.lighting() + 180, sizeof field);
                EXPECT_GT(count, 0);
                EXPECT_LE(count, 800);
                for (int i = 0; i < 4; ++i) EXPECT_GT(field[i], 0.0f) << "drop size, box, box height, distance " << i;
                EXPECT_GE(field[4], 0.0f) << "the drift across";
                EXPECT_LT(field[5], 0.0f) << "the fall";
            }
            const CameraTrackSet& tracks = race.cameraTracks();
            uint32_t count = 0;
            EXPECT_EQ(CameraTrack::tracks(tracks, count) != nullptr && count > 0, rain);
            for (float at = 0.0f; rain && at < race.length(); at += 100.0f) {
                const CameraTrackRecord* r = CameraTrack::coverSearchAt(tracks, at, true);
                ASSERT_NE(r, nullptr) << at;
                EXPECT_GT(r->marks[0], 0.0f) << at;
                EXPECT_EQ(r->flags & 3u, 3u) << at;
                EXPECT_EQ(r->onBoardView, 1) << at;
            }
            race.freeData();
        }
        if (void* b = raceCourseArena().detachBlock()) gameHeapFree(b);
        courseFilesReset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    }
    std::string bytes = file_bytes(data("cameras/start.cam"));
    std::vector<uint32_t> aligned((bytes.size() + 3) / 4);
    std::memcpy(aligned.data(), bytes.data(), bytes.size());
    CameraTrackSet set{reinterpret_cast<uint8_t*>(aligned.data()), uint32_t(bytes.size())};
    ASSERT_TRUE(CameraTrack::relocate(set, "cameras/start.cam"));
    uint32_t count = 0;
    const CameraTrackRecord* first = CameraTrack::tracks(set, count);
    ASSERT_NE(first, nullptr);
    ASSERT_GT(count, 0u);
    EXPECT_GT(first->marks[0], 0.0f);
}

// The race's flare files are on the disc and pass the game's checks: the glare and the road
// reflection pictures each a texture set with a picture, the lamps' flare shape a model of
// parts lying within its file.
TEST_F(DemoDisc, TheRacesFlarePicturesAndShapesAreOnTheDiscAndPassTheGamesChecks) {
    ASSERT_EQ(result_, 0);
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    auto inHeap = [](const std::string& bytes) {
        void* block = gameHeapMemalign(64, bytes.size());
        if (block) std::memcpy(block, bytes.data(), bytes.size());
        return block;
    };
    LogCapture log;
    for (const char* path : {"race/glare.img", "race/reflection.img"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(exists(data(path)));
        const std::string bytes = file_bytes(data(path));
        void* set = flareTextureSetRelocate(inHeap(bytes), uint32_t(bytes.size()), path);
        ASSERT_NE(set, nullptr);
        RvgTexRecord picture;
        ASSERT_TRUE(texture_set_record(set, 0, &picture));
        EXPECT_GE(1 << (picture.tex0 >> 26 & 0xF), 16);  // at least 16 pixels wide
        gameHeapFree(set);
    }
    ASSERT_TRUE(exists(data("race/flare.bin")));
    const std::string shapes = file_bytes(data("race/flare.bin"));
    RvgModelHeader* model = flareShapesRelocate(inHeap(shapes), uint32_t(shapes.size()));
    ASSERT_NE(model, nullptr);
    EXPECT_GE(model->partCount, 1);
    EXPECT_GT(model->counts[1], 0);  // triangles
    gameHeapFree(model);
    EXPECT_FALSE(log.contains("damaged")) << log.text();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The brakes every race wheel draws: the demo car's disc (number 1) and caliper (number 2) are in
// the file, and their pictures are a round disc (its square's corners left out by the disc's
// alpha test, above 64) and a caliper solid at its middle (its test is above 127).
TEST_F(DemoDisc, TheBrakeFileHoldsTheDemoCarsDiscAndCaliperWithTheirPictures) {
    ASSERT_EQ(result_, 0);
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    const std::string bytes = file_bytes(data("race/brake.bin"));
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, bytes.data(), bytes.size());
    LogCapture log;
    ASSERT_TRUE(BrakeFile::relocate(block, uint32_t(bytes.size()), "race/brake.bin")) << log.text();
    const BrakeFile f(block, uint32_t(bytes.size()));
    bool hub = true;
    EXPECT_TRUE(f.disc(0, hub));
    EXPECT_FALSE(hub);
    float rect[4];
    ASSERT_TRUE(f.caliper(0, rect));
    EXPECT_GT(rect[0], 0.0f);
    EXPECT_GT(rect[1], 0.0f);
    // The caliper reaches over the disc's rim (1 disc radius) from inside it.
    EXPECT_LT(rect[3] - rect[1], 1.0f);
    EXPECT_GT(rect[3] + rect[1], 1.0f);
    ASSERT_NE(f.textureSet(), 0u);
    const void* set = block + f.textureSet();
    // The uploaded pixels (32-bit, alpha 0x80 full), texel (x, y) of upload n.
    auto alpha = [&](uint32_t n, int x, int y) {
        const uint8_t* uploads = static_cast<const uint8_t*>(rvg_game_ptr(tex1_get32(static_cast<const uint8_t*>(set), 28), 12 * (n + 1)));
        const uint8_t* u = uploads + 12 * n;
        const int width = tex1_get16(u, 8);
        const uint8_t* pixels = static_cast<const uint8_t*>(rvg_game_ptr(tex1_get32(u, 0), uint64_t(width) * width * 4));
        return int(pixels[(size_t(y) * width + size_t(x)) * 4 + 3]);
    };
    for (const uint32_t n : {f.firstDiscTexture(), f.firstCaliperTexture()}) {
        RvgTexRecord r;
        ASSERT_TRUE(texture_set_record(set, int(n), &r)) << n;
    }
    EXPECT_LE(alpha(f.firstDiscTexture(), 0, 0), 64) << "the disc's corner";
    EXPECT_GT(alpha(f.firstDiscTexture(), 16, 4), 64) << "the disc's ring";
    EXPECT_GT(alpha(f.firstCaliperTexture(), 16, 16), 127) << "the caliper's middle";
    gameHeapFree(block);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

TEST_F(DemoDisc, TheRaceLoadsTheDemoCarsModelFiles) {
    ASSERT_EQ(result_, 0);
    const std::string paramdb = file_bytes(data("database/paramdb_us.sqlite3"));
    const std::string common = file_bytes(data("database/common.sqlite3"));
    ParamdbImages cars;
    SharedImages shared;
    WarningList warnings;
    std::string error;
    ASSERT_TRUE(db_load_paramdb(paramdb.data(), paramdb.size(), cars, warnings, error)) << error;
    ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), shared, warnings, error)) << error;
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(cars.paramdb.data());
    globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(cars.paramunistr.data());
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(shared.carcolor.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(shared.colourNames.data());
    static std::string dayFolder;
    dayFolder = data("cars/day");
    carNameIndexLoadFrom([](const char* folder, void (*each)(const char*, void*), void* user) {
        if (std::string(folder) != "cars/day") return;
        for (const char* name : {"car_a", "car_b", "car_w"}) {
            if (exists(dayFolder + "/" + name)) each(name, user);
        }
    });
    // The model's texture sets are checked to lie in the game's memory, as in the game.
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    const struct {
        const char* car;
        const char* model;
        int colours;
    } cases[] = {{"car_a1", "car_a", 1}, {"car_a2", "car_a", 1}, {"car_b1", "car_b", 2}, {"car_c1", "car_a", 1},
                 {"cien_dmv_02", "car_w", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.car);
        const uint64_t model = car_model_code(nameToCode(c.car));
        EXPECT_EQ(model, nameToCode(c.model));
        EXPECT_EQ(car_color_count(model), c.colours);
        const uint32_t last = car_color_code(model, c.colours - 1);
        EXPECT_NE(last, 0u);
        EXPECT_EQ(car_color_index(model, last), c.colours - 1);
        const char* file = car_model_file_name(model);
        ASSERT_NE(file, nullptr);
        EXPECT_STREQ(file, c.model);
        const std::string bytes = file_bytes(dayFolder + "/" + file);
        RaceCarModel carModel;
        LogCapture log;
        EXPECT_TRUE(carModel.load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), file)) << log.text();
        EXPECT_TRUE(carModel.hasModel());
        expectBodyLitByTheLights(carModel.carModel().modelSet);
        expectShadowsUnderTheBody(carModel.carModel().modelSet);
        expectPaintOfEachColour(carModel.carModel(), model);
        carModel.release();
    }
    // A car the database does not hold has no model, and so no file.
    EXPECT_EQ(car_model_code(nameToCode("no_car")), 0u);
    EXPECT_EQ(car_model_file_name(0), nullptr);
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    carNameIndexReset();
    globalCarDataBase.paramdb = nullptr;
    globalCarDataBase.paramunistr = nullptr;
    globalCarColorDatabase.colours = nullptr;
    globalCarColorDatabase.names = nullptr;
}


// The view button's views of the demo cars: the bumper and chase points, then a record for each
// named view up to the rear right wheel. An eye flagged outside the body lies outside the body's
// box (1.7 wide, 0.3 to 1.25 m up, 4.4 long), so that the car is drawn from it, and one inside it
// (the back view from the seat) lies inside, where the car is not drawn; the views named as
// looking back face the other way; each left view is its right one mirrored.
TEST_F(DemoDisc, TheDemoCarsViewsSitOutsideTheBodyWhereTheyShowTheCar) {
    ASSERT_EQ(result_, 0);
    gameHeapInit();
    uint32_t heapSize = 0;
    void* heap = game_heap(&heapSize);
    rvg_game_memory_set(heap, heapSize);
    for (const char* folder : {"cars/day", "cars/night"}) {
        SCOPED_TRACE(folder);
        const std::string bytes = file_bytes(data(folder) + "/car_a");
        RaceCarModel model;
        ASSERT_TRUE(model.load(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), folder));
        uint32_t count = 0;
        const uint8_t* records = model.file().mounts(count);
        ASSERT_EQ(count, 18u);  // up to "RearWheel-R"
        struct View {
            float eye[3], yaw;
            uint32_t flags;
        };
        auto view = [&](uint32_t k) {
            float v[8];
            std::memcpy(v, records + 64 * k, sizeof v);
            View out{{-v[0], -v[1], -v[2]}, v[4], 0};
            std::memcpy(&out.flags, records + 64 * k + 28, 4);
            return out;
        };
        // The bumper and chase points the walk's first pictures show.
        const View bumper = view(0), chase = view(1);
        EXPECT_EQ(bumper.eye[1], 1.1f);
        EXPECT_EQ(bumper.eye[2], 1.4f);
        EXPECT_EQ(bumper.flags, 8u);
        EXPECT_EQ(chase.eye[1], 2.0f);
        EXPECT_EQ(chase.eye[2], 6.0f);
        EXPECT_EQ(chase.flags, 2u);
        const std::set<uint32_t> lookingBack = {3, 4, 8, 9};  // the mirrors, the back and the tail
        for (uint32_t k = 3; k < count; ++k) {
            SCOPED_TRACE(k);
            const View v = view(k);
            const bool inside = std::fabs(v.eye[0]) < 0.85f && v.eye[1] > 0.3f && v.eye[1] < 1.25f &&
                                std::fabs(v.eye[2]) < 2.2f;
            EXPECT_EQ((v.flags & 2) != 0, !inside);
            EXPECT_NE(v.flags & 8, 0u);  // the player may choose it
            EXPECT_GT(v.eye[1], 0.2f);
            EXPECT_LT(std::hypot(v.eye[0], v.eye[2]), 12.0f);
            EXPECT_EQ(v.yaw, lookingBack.count(k) ? 180.0f : 0.0f);
        }
        const std::pair<uint32_t, uint32_t> mirrored[] = {{3, 4}, {10, 11}, {14, 15}, {16, 17}};
        for (const auto& pair : mirrored) {
            const View left = view(pair.first), right = view(pair.second);
            EXPECT_GT(std::fabs(left.eye[0]), 0.85f) << pair.first;
            EXPECT_EQ(left.eye[0], -right.eye[0]) << pair.first;
            EXPECT_EQ(left.eye[1], right.eye[1]) << pair.first;
            EXPECT_EQ(left.eye[2], right.eye[2]) << pair.first;
        }
        model.release();
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

}  // namespace

// The demo race's display draws its meters, titles, map dots and marks from the region's picture
// pack: every name the display looks up for that race is in the installed pack, the meter dials at
// the size of the on-board set's places (170 x 110, the boost meter 72 x 64) so that the needle's
// centre and radius fall on the drawn dial.
// The demo's single race lists the other two cars as its opponents; each is made from its
// preset in the race's colour and gives the race a build sheet. A car bought with a new game's
// money and sold again comes back from the save each time.
TEST_F(DemoDisc, TheDemoRacesOpponentsHaveBuildSheetsAndACarIsBoughtAndSold) {
    ASSERT_EQ(result_, 0);
    ParamdbImages cars;
    ASSERT_NO_FATAL_FAILURE(useInstalledCars(cars));
    WarningList warnings;
    std::string error;
    const std::string common = file_bytes(data("database/common.sqlite3"));
    SharedImages shared;
    ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), shared, warnings, error)) << error;
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(shared.carcolor.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(shared.colourNames.data());

    RaceDataBase race;
    ASSERT_TRUE(race.select(nameToCode("AEBT0001")));  // class B's race
    EXPECT_EQ(race.getEntryCar(0), nameToCode("opp_car_a1"));
    ASSERT_TRUE(race.select(nameToCode("ARC_A1")));
    EXPECT_EQ(race.getCourse(), nameToCode("a"));
    EXPECT_STREQ(race.getCourseName(), "Demo Loop");
    EXPECT_EQ(race.getEntries(), 6);
    ASSERT_EQ(race.getNumEntryCars(), 2);
    // The race's own view of the row.
    const RaceEventRow* row = race_event_row(nameToCode("ARC_A1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, race_event_row(nameToCode("ARC_A1")));
    EXPECT_EQ(row->course, nameToCode("a"));
    EXPECT_EQ(row->carCount, 6);
    EXPECT_EQ(row->startStyle, 0);
    EXPECT_EQ(row->countdown, 3);
    EXPECT_EQ(row->opponents[0], nameToCode("opp_car_a2"));
    EXPECT_EQ(row->opponents[2], nameToCode("-"));
    EXPECT_EQ(row->opponentColors[1], -1);
    EXPECT_EQ(row->rankTimes[0], 90000u);
    EXPECT_EQ(row->rankTimes[2], 110000u);
    EXPECT_EQ(row->rules.laps, 1);
    EXPECT_EQ(race_event_row(nameToCode("no_race")), nullptr);
    EXPECT_EQ(race_course_kind(nameToCode("a")), 0);
    const char* const opponents[] = {"car_a2", "car_b1"};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(opponents[n]);
        CarEquipments car;
        ASSERT_TRUE(race.setupEntryCar(n, car));
        EXPECT_EQ(car.carCode, nameToCode(opponents[n]));
        dynamics::CarPartsSpecSource source(globalCarDataBase, car.carCode, car.parts, car.settings);
        dynamics::CarSpec spec{};
        dynamics::carSpecFromEquipment(spec, source, false, 0, true, nullptr, 0);
        EXPECT_EQ(spec.marker, 9);
    }

    GcfConfig config;
    const std::string gcf = fixture_sqlite(fixtures::gcf_sample_sql());
    GcfWarnings gcfWarnings;
    ASSERT_TRUE(gcf_from_sqlite(gcf.data(), gcf.size(), config, gcfWarnings, error)) << error;
    const std::vector<uint8_t> image = gcf_write(config);
    std::unique_ptr<ProductConfig> product(ProductConfig::fromImage(image.data(), image.size(), false));
    setSaveProductConfig(product.get());
    const kzqx_game::GameStatusHooks savedHooks = kzqx_game::gameStatusHooks();
    kzqx_menu::installMenuCarData();
    auto throughSave = [](kzqx_game::GameStatus& from, kzqx_game::GameStatus& to) {
        std::vector<uint8_t> block(from.totalSize(), 0);
        ASSERT_TRUE(from.saveSealed(block.data()));
        ASSERT_NE(to.loadChecked(block.data(), nullptr, block.size()), nullptr);
    };
    {
        kzqx_game::GameStatus status;
        ASSERT_EQ(status.fixed.credits, 10000);
        ASSERT_NE(status.buyCar(nameToCode("car_a1"), 0), nullptr);
        kzqx_game::GameStatus bought;
        throughSave(status, bought);
        ASSERT_EQ(bought.carCount(), 1);
        EXPECT_EQ(bought.fixed.credits, 1000);  // the car's price, 9000
        const CarInformation car = kzqx_menu::carInformationOf(bought.garageCar(0)->record);
        EXPECT_EQ(car.carCode, nameToCode("car_a1"));
        EXPECT_EQ(car.getPrice(), 9000);
        EXPECT_TRUE(car.ownsPart(56));  // the normal tyres it came with
        // Its power is its engine's: once run in, the last curve point, 29.5 kgf m at 8000 rpm,
        // 29.5 x 8000 / 716.2 = 329.5 PS; a bought car's engine is still being run in.
        const UnitSettings savedUnits = activeUnits;
        activeUnits.select(1);
        float power = 0, rpm = 0;
        ASSERT_TRUE(bought.garageCar(0)->power(&power, &rpm));
        EXPECT_LT(power, 329.0f);
        EXPECT_GT(power, 300.0f);
        const dynamics::CarCondition runIn;
        std::memcpy(bought.garageCar(0)->condition(), &runIn, sizeof runIn);
        ASSERT_TRUE(bought.garageCar(0)->power(&power, &rpm));
        EXPECT_EQ(power, 329.0f);
        EXPECT_EQ(rpm, 8000.0f);
        activeUnits = savedUnits;
        bought.sellCar(0);
        kzqx_game::GameStatus sold;
        throughSave(bought, sold);
        EXPECT_EQ(sold.carCount(), 0);
        EXPECT_EQ(sold.fixed.credits, 1000 + 9000 / 4);
    }
    kzqx_game::setGameStatusHooks(savedHooks);
    setSaveProductConfig(nullptr);
    globalCarDataBase.paramdb = globalCarDataBase.paramstr = globalCarDataBase.paramunistr = nullptr;
    globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
}

// Class B's race of the normal level (the walk races it at night) fields the two cars only the
// computer drives, each made from its preset and built as its part rows say: the hatch drives its
// front wheels through a mechanical limited-slip differential (type 3, by its position); the
// winged GT all four through a speed-sensing coupling (4WD type 3: the GT drive class), an active
// yaw control front differential and a viscous rear one (y and v, by their letters), downforce
// from its body's settings and the moving wing its name gives.
TEST_F(DemoDisc, TheNormalLevelsClassBRaceFieldsTheCarsOnlyTheComputerDrives) {
    ASSERT_EQ(result_, 0);
    ParamdbImages cars;
    ASSERT_NO_FATAL_FAILURE(useInstalledCars(cars));
    EXPECT_STREQ(kzqx_menu::arcadeSingleRaceId(1, 1), "ANBT0001");
    RaceDataBase race;
    ASSERT_TRUE(race.select(nameToCode("ANBT0001")));
    EXPECT_EQ(race.getEntries(), 6);
    ASSERT_EQ(race.getNumEntryCars(), 2);
    // Lift: the setting x 0.01 x the area term, width x height x 0.4 (1.9 m x 1.2 m x 0.4).
    const float area = 1.9f * 1.2f * 0.4f;
    const struct {
        const char *car, *model;
        int layout, driveKind, primaryAxle, diff[2];
        float split, couplingTorque, coefficients[2][3];
        int driveClass, kind;
        float lift[2];
    } cases[] = {
        // FF: the front axle driven, the rear free; type 3: initial x 9.8, accel and decel x 0.01.
        {"car_c1", "car_a", 1, 1, 0, {3, 0}, 0.0f, 0.0f, {{98.0f, 0.30f, 0.10f}, {0, 0, 0}}, dynamics::kClassFwd, 0, {0, 0}},
        // 4WD type 3: kind 5, the rear primary, split 50 x 0.01 x 0.36, coupling 15 x 10 x 9.8 N;
        // type 6 as type 3; type 5: initial squared, accel x 0.1 x 9.8, no decel.
        {"cien_dmv_02", "car_w", 2, 5, 1, {6, 5}, 0.18f, 1470.0f, {{196.0f, 0.20f, 0.10f}, {64.0f, 19.6f, 0.0f}},
         dynamics::kClassGtr, 9, {0.20f * area, 0.45f * area}},
    };
    for (int n = 0; n < 2; ++n) {
        const auto& c = cases[n];
        SCOPED_TRACE(c.car);
        CarEquipments car;
        ASSERT_TRUE(race.setupEntryCar(n, car));
        EXPECT_EQ(car.carCode, nameToCode(c.car));
        EXPECT_EQ(race.getOpponentModelCode(n), nameToCode(c.model));
        dynamics::CarPartsSpecSource source(globalCarDataBase, car.carCode, car.parts, car.settings);
        dynamics::CarSpec spec{};
        dynamics::carSpecFromEquipment(spec, source, false, 0, true, nullptr, 0);
        EXPECT_EQ(spec.marker, 9);
        EXPECT_EQ(spec.layout, c.layout);
        dynamics::CarDynamicsParams params{};
        dynamics::carParamsFromSpec(params, spec, 1, dynamics::CarParamsRace{}, nullptr);
        const dynamics::GearCalc& g = params.gearbox;
        EXPECT_EQ(g.driveKind, c.driveKind);
        EXPECT_EQ(g.primaryAxle, c.primaryAxle);
        EXPECT_NEAR(g.split, c.split, 1e-6f);
        EXPECT_NEAR(g.couplingTorque, c.couplingTorque, 1e-3f);
        for (int a = 0; a < 2; ++a) {
            EXPECT_EQ(g.diffCode[a], c.diff[a]) << a;
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.diffCoefficient[a][k], c.coefficients[a][k], 1e-4f) << a << k;
        }
        EXPECT_EQ(params.driveClass, c.driveClass);
        EXPECT_EQ(params.kind, c.kind);
        EXPECT_NEAR(params.liftFront, c.lift[0], 1e-4f);
        EXPECT_NEAR(params.liftRear, c.lift[1], 1e-4f);
    }
    globalCarDataBase.paramdb = globalCarDataBase.paramstr = globalCarDataBase.paramunistr = nullptr;
}

// The night loop's start records give the computer drivers stability control in the
// front-wheel-drive and the GT drive classes alone, braking against oversteer and understeer on
// both axles with the record's gains (hundredths); every other byte of its records, and both
// other classes' records whole, are the day loop's.
TEST_F(DemoDisc, TheNightLoopsComputerDriversHaveStabilityControlInTwoDriveClasses) {
    ASSERT_EQ(result_, 0);
    auto records = [&](const char* name) {
        std::array<std::vector<uint8_t>, 4> out;
        FakeCourseFiles files;
        offerInstalledCourse(files, file_bytes(data(std::string("courses/US/") + name)), name);
        {
            RaceCourse race;
            EXPECT_TRUE(race.load(nameToCode(name)));
            for (uint32_t n = 0; n < 4; ++n) {
                const uint8_t* r = courseStartParams(race.block(), n);
                if (r) out[n].assign(r, r + 32);
            }
            race.freeData();
        }
        if (void* b = raceCourseArena().detachBlock()) gameHeapFree(b);
        courseFilesReset();
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        return out;
    };
    const auto day = records("a"), night = records("b");
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(day[n].size(), 32u);
        ASSERT_EQ(night[n].size(), 32u);
        const bool aided = n == size_t(dynamics::kClassFwd) || n == size_t(dynamics::kClassGtr);
        for (size_t i = 0; i < 32; ++i) {
            if (aided && i >= 19 && i <= 23) continue;
            EXPECT_EQ(night[n][i], day[n][i]) << i;
        }
        dynamics::CarDriverState driver{};
        dynamics::carAiSetSkill(driver, night[n].data());
        const dynamics::TcsParams& aids = driver.aids;
        EXPECT_EQ(aids.oversteerAid != 0, aided);
        EXPECT_EQ(aids.oversteerAbs != 0, aided);
        EXPECT_EQ(aids.understeerAid != 0, aided);
        EXPECT_EQ(aids.understeerAbs != 0, aided);
        if (!aided) continue;
        for (int b = 0; b < 4; ++b) {
            EXPECT_EQ(aids.oversteerBits[b], 1) << b;
            EXPECT_EQ(aids.understeerBits[b], 1) << b;
        }
        EXPECT_NEAR(aids.asc1, 0.50f, 1e-6f);
        EXPECT_NEAR(aids.asc2, 0.40f, 1e-6f);
        EXPECT_NEAR(aids.brakeSlip2, 0.10f, 1e-6f);
        EXPECT_NEAR(aids.asc3, 0.30f, 1e-6f);
    }
}

TEST_F(DemoDisc, TheDisplaysPicturePackHoldsEveryPictureTheRaceDraws) {
    ASSERT_EQ(result_, 0);
    // The install turns the pack into a folder of PNG files, one a picture, which the game reads.
    image_packs::Imaging imaging;
    std::vector<ImagePackPicture> pictures;
    auto find = [&](const std::string& name) -> const ImagePackPicture* {
        ImagePackPicture picture;
        std::vector<uint8_t> rgba;
        const std::string path = data("race/US/display/" + name + ".png");
        if (!image_packs::read_png_back(imaging, std::wstring(path.begin(), path.end()), name, picture, rgba))
            return nullptr;
        pictures.push_back(std::move(picture));
        return &pictures.back();
    };
    pictures.reserve(64);
    struct Expected {
        std::string name;
        uint32_t width, height;  // 0: any size
    };
    std::vector<Expected> expected = {{"00no_texture", 0, 0}, {"boost", 72, 64}};
    for (const char* s : {"06", "07", "08", "09", "10", "11", "12", "14", "18"}) expected.push_back({std::string("rev_") + s, 170, 110});
    for (const char* s : {"speed_180km", "speed_240km", "speed_320km", "speed_120mp", "speed_160mp", "speed_200mp"})
        expected.push_back({s, 170, 110});
    for (const char* s : {"count1", "count2", "count3", "start", "finish", "1pcar_dot", "ecar_dot", "car_pointer",
                          "mark_1st", "mark_2nd", "mark_3rd", "kz_logo_mini", "kz_qline_logo_mini", "replay_sign_car",
                          "replay_mode_driver", "replay_mode_traditional", "replay_mode_broadcast",
                          "replay_mode_avantgarde", "replay_mode_crsline", "revb_14"})
        expected.push_back({s, 0, 0});
    for (const Expected& e : expected) {
        const ImagePackPicture* p = find(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        if (e.width) {
            EXPECT_EQ(p->width, e.width) << e.name;
            EXPECT_EQ(p->height, e.height) << e.name;
        }
        // A picture that shows something: some pixel is not fully transparent.
        if (e.name != "00no_texture") {
            bool seen = false;
            for (uint32_t px : p->pixels) seen = seen || (px >> 24) != 0;
            EXPECT_TRUE(seen) << e.name;
        }
    }
    // The placeholder a missing name gets draws nothing.
    for (uint32_t px : find("00no_texture")->pixels) EXPECT_EQ(px >> 24, 0u);
}

// The numbers printed on the meter dials stand apart, so that a scale reads "50 100 150" and not
// "75100125", and each sits where the needle points at its value: from the start angle at 0 to the
// end angle at the scale's top (the meter's angles, a quarter turn on from those given), about the
// dial's centre.
TEST(DemoDisplay, TheMeterDialsNumbersStandApartWhereTheNeedlePointsAtThem) {
    struct Case {
        const char* name;
        int top;         // the scale's top in the numbers shown
        double dx, dy;   // the needle's centre from the picture's middle
        double start, end;
    };
    const Case cases[] = {
        {"speed_120mp", 120, 0, 23, 72.5, 287.5}, {"speed_160mp", 160, 0, 23, 72.5, 287.5},
        {"speed_200mp", 200, 0, 23, 72.5, 287.5}, {"speed_180km", 180, 0, 23, 72.5, 287.5},
        {"speed_240km", 240, 0, 23, 72.5, 287.5}, {"speed_320km", 320, 0, 23, 72.5, 287.5},
        {"rev_09", 9, 0, 23, 72.5, 287.5},         {"rev_18", 18, 0, 23, 72.5, 287.5},
        {"revb_12", 12, 3, 4, 29.85, 238.34},      {"revb_18", 18, 3, 4, 29.85, 238.34},
    };
    for (const Case& c : cases) {
        int width = 0, height = 0;
        const std::vector<demo_disc::DialLabel> labels = demo_disc::display_dial_labels(c.name, &width, &height);
        ASSERT_GE(labels.size(), 3u) << c.name;
        EXPECT_EQ(labels.front().text, "0") << c.name;
        EXPECT_EQ(labels.back().text, std::to_string(c.top)) << c.name;
        for (size_t i = 0; i < labels.size(); ++i) {
            const demo_disc::DialLabel& a = labels[i];
            EXPECT_GE(a.left, 0) << c.name << " " << a.text;
            EXPECT_GE(a.top, 0) << c.name << " " << a.text;
            EXPECT_LE(a.left + a.width, width) << c.name << " " << a.text;
            EXPECT_LE(a.top + a.height, height) << c.name << " " << a.text;
            const double value = std::stod(a.text);
            const double angle = (90 + c.start + (c.end - c.start) * value / c.top) * kPiHalf / 90;
            const double toX = a.x - (width / 2.0 + c.dx), toY = a.y - (height / 2.0 + c.dy);
            EXPECT_NEAR(std::atan2(toY, toX), std::remainder(angle, 4 * kPiHalf), 0.03) << c.name << " " << a.text;
            for (size_t j = i + 1; j < labels.size(); ++j) {
                const demo_disc::DialLabel& b = labels[j];
                const bool apart = a.left + a.width < b.left || b.left + b.width < a.left || a.top + a.height < b.top ||
                                   b.top + b.height < a.top;
                EXPECT_TRUE(apart) << c.name << ": " << a.text << " and " << b.text << " overlap";
            }
        }
    }
}

// The game prints the code 0x7F for each digit of an empty time or speed ("-'--.---"): every face
// that prints times and speeds has a glyph for it, a dash as wide as a digit and lower than one,
// and the vector faces drawn over them take their dash from it.
TEST_F(DemoDisc, TheFontsPrintTheBlankDigitAsADashAsWideAsADigit) {
    ASSERT_EQ(result_, 0);
    namespace ff = font_file;
    auto u16 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8); };
    auto u32 = [](const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; };
    std::set<std::string> seen;
    // Loaded as the game loads it: into a block on a 64-byte boundary within the game's memory
    // (which a 64-bit program's own data may lie above 4 GB of).
    alignas(64) static uint8_t block[1 << 20];
    struct GameMemory {
        GameMemory() { rvg_game_memory_set(block, sizeof block); }
        ~GameMemory() { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }
    } gameMemory;
    for (const char* file : {"font/system.fnt", "font/menu.fnt"}) {
        const std::string bytes = file_bytes(data(file));
        ASSERT_LE(bytes.size(), sizeof block) << file;
        std::memcpy(block, bytes.data(), bytes.size());
        const auto size = uint32_t(bytes.size());
        const char* why = ff::check(block, size);
        ASSERT_EQ(why, nullptr) << file << ": " << why;
        const uint32_t self = u32(block + ff::kSelf);
        for (int n = 0, count = int(u16(block + ff::kCount)); n < count; ++n) {
            const uint8_t* face = ff::faceIn(block, size, n);
            ASSERT_NE(face, nullptr) << file << " face " << n;
            const std::string name = ff::faceNameIn(block, size, face);
            const uint32_t first = u16(face + ff::kFaceFirst), last = u16(face + ff::kFaceLast);
            ASSERT_LE(first, uint32_t('0')) << name;
            ASSERT_GE(last, 0x7Fu) << name << ": the face has no code 0x7F";
            const uint32_t table = u32(face + ff::kFaceGlyphs) - self;
            ASSERT_LE(table + (last - first + 1) * ff::kGlyphBytes, size) << name;
            const uint8_t* digit = block + table + ('0' - first) * ff::kGlyphBytes;
            const uint8_t* dash = block + table + (0x7F - first) * ff::kGlyphBytes;
            EXPECT_GT(dash[ff::kGlyphWidth], 0) << name << ": the blank digit draws nothing";
            // The pen moves by the glyph's bearing and its advance.
            auto step = [](const uint8_t* g) { return int8_t(g[ff::kGlyphLeft]) + g[ff::kGlyphAdvance]; };
            EXPECT_EQ(step(dash), step(digit)) << name;
            EXPECT_LT(dash[ff::kGlyphHeight] * 3, digit[ff::kGlyphHeight]) << name << ": a dash, not a digit";
            seen.insert(name);
        }
    }
    for (const char* face : {"sw_12", "sw_16", "sw_20", "odo", "speed", "meter"}) EXPECT_EQ(seen.count(face), 1u) << face;
}

namespace {

// The demo set-ups as installed (the time trial's and the licence tests'): a sealed saved race
// of one car, the race's own, whose recorded run, played back, is the accelerator held for 25 s,
// the brake for 2 s, then nothing.
TEST_F(DemoDisc, TheDemoRunsAreInstalledAndPlayTheirFrames) {
    const struct {
        const char* event;
        const char* race;
        const char* car;
    } runs[] = {{"AT010001", "RaceTimeTrial", "car_b1"}, {"L0B0001", "RaceLicense", "car_a1"},
                {"L0B0008", "RaceLicense", "car_a1"}};
    for (const auto& r : runs) {
        SCOPED_TRACE(r.event);
        std::string file = file_bytes(data(std::string("demo/") + r.event));
        ASSERT_GE(file.size(), 64u);
        std::vector<uint8_t> bytes(file.begin(), file.end());
        ASSERT_EQ(save_header_check(bytes.data(), bytes.size()), 1);
        const uint8_t* body = bytes.data() + Serialize::readHeader(bytes.data()).headerLength;
        saved_race::View view;
        ASSERT_TRUE(saved_race::check(body, Serialize::readHeader(bytes.data()).bodyLength, &view));
        EXPECT_STREQ(view.name, r.race);
        EXPECT_EQ(view.cars, 1);
        EXPECT_EQ(view.eventCode, nameToCode(r.event));
        uint64_t car = 0;
        std::memcpy(&car, body + saved_race::kFirstCarAt, 8);
        EXPECT_EQ(car, nameToCode(r.car));
        EXPECT_EQ(view.recordedInputs, 1u);
        std::vector<uint8_t> block(0x20000);
        AutomobileControlRecord::Manager manager;
        manager.attachBlock(block.data(), uint32_t(block.size()));
        ASSERT_NE(manager.load(view.controls(), view.controlsSize(), false), nullptr);
        manager.restart();
        int frames = 0, throttle = 0, brake = 0;
        while (!manager.recorder.ended && frames < 4000) {
            RaceControls c{};
            manager.recorder.nextFrame(c);
            if (frames < 1500) throttle += c.throttle == 4096 && c.brake == 0;
            else if (frames < 1620) brake += c.brake == 4096 && c.throttle == 0;
            else EXPECT_TRUE(c.throttle == 0 && c.brake == 0) << "frame " << frames;
            ++frames;
        }
        EXPECT_EQ(throttle, 1500);
        EXPECT_EQ(brake, 120);
        // Every recorded frame is played, the last one ending the playback.
        EXPECT_EQ(frames, 1800);
    }
}

}  // namespace

namespace {

std::string gDemoDataFolder;

uint8_t* readDemoData(const char* path, uint32_t* size) {
    const std::string bytes = file_bytes(gDemoDataFolder + path);
    if (bytes.empty()) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapAlloc(uint32_t(bytes.size())));
    std::memcpy(block, bytes.data(), bytes.size());
    if (size) *size = uint32_t(bytes.size());
    return block;
}

// The replay theatre's demonstrations as installed: the configuration's one card demo, listed as a
// replay with its thumbnail's summary (the car and the course), and its file a sealed saved race
// of the time trial with the recorded run that plays it.
TEST_F(DemoDisc, TheReplayTheatreListsItsDemonstrationAndItsFileIsASavedRace) {
    ASSERT_EQ(result_, 0);
    GcfConfig config;
    std::vector<uint8_t> configBytes;
    std::wstring wideError;
    ASSERT_TRUE(gameconf::read_database_as_gcf(folder_->wide_at("root/data_US/gameconf/product_us.sqlite3"), config,
                                               configBytes, wideError));
    ASSERT_EQ(config.card_demos.size(), 1u);
    const std::string name = config.card_demos[0].name;
    EXPECT_EQ(config.card_demos[0].value, 0) << "shown before licence S";

    gameHeapInit();
    gDemoDataFolder = data("");
    kzqx_menu::setMenuFileReader(readDemoData);
    {
        kzqx_menu::MemorycardDemoFileManager demos;
        demos.build({{name.c_str(), 0}}, 0);
        ASSERT_EQ(demos.shownCount(), 1);
        auto* file = dynamic_cast<kzqx_menu::MemorycardReplayFile*>(demos.fileAt(0));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::string(file->name()), "demo/" + name);
        uint64_t car = 0, course = 0;
        std::memcpy(&car, file->summary.bytes + 16, 8);
        std::memcpy(&course, file->summary.bytes + 24, 8);
        EXPECT_EQ(car, nameToCode("car_b1"));
        EXPECT_EQ(course, nameToCode("a"));
    }
    kzqx_menu::setMenuFileReader(nullptr);

    std::string file = file_bytes(data("demo/" + name));
    std::vector<uint8_t> bytes(file.begin(), file.end());
    ASSERT_EQ(save_header_check(bytes.data(), bytes.size()), 1);
    const Serialize::SaveHeader header = Serialize::readHeader(bytes.data());
    EXPECT_EQ(header.version, 4u);
    saved_race::View view;
    ASSERT_TRUE(saved_race::check(bytes.data() + header.headerLength, header.bodyLength, &view));
    EXPECT_STREQ(view.name, "RaceTimeTrial");
    EXPECT_EQ(view.recordedInputs, 1u);
    EXPECT_EQ(view.courseCode, nameToCode("a"));
}

}  // namespace

// Every prize model the prize, licence-won and trophy-won screens and the licence tests' medals
// load is on the disc and is a prize model the game relocates and draws.
TEST_F(DemoDisc, EveryPrizeScreensModelIsAPrizeModel) {
    ASSERT_EQ(result_, 0);
    gameHeapInit();
    uint32_t heapSize = 0;
    uint8_t* heap = static_cast<uint8_t*>(game_heap(&heapSize));
    rvg_game_memory_set(heap, heapSize);
    std::vector<std::string> names;
    for (int kind = 0; kind <= 8; ++kind)  // kind 0: the licence tests' medals
        for (int medal = 0; medal < 3; ++medal) {
            char path[64];
            MiniPrize::modelPath(MiniPrize::Prize{kind, medal}, path, sizeof path);
            names.push_back(path);
        }
    names.push_back("race/consolation.prm");
    for (const char* licence : {"lic_b", "lic_a", "lic_ib", "lic_ia", "lic_s", "lic_d"})
        names.push_back(std::string("menu/") + licence + ".prm");
    for (int i = 0; i < 10; ++i) names.push_back("menu/champ_0" + std::to_string(i) + ".prm");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = file_bytes(data(name));
        ASSERT_GT(bytes.size(), 64u);
        ASSERT_LT(bytes.size(), size_t(heapSize) - 64);
        std::memcpy(heap + 64, bytes.data(), bytes.size());
        ASSERT_TRUE(relocatePrizeModel(heap + 64, uint32_t(bytes.size()), name.c_str()));
        const PrizeModelFile f = prizeModelFile(heap + 64);
        EXPECT_EQ(f.lightCount, 1u);
        EXPECT_GT(f.keysA, 0u);
        EXPECT_GE(modelSetModelCount(heap + 64 + f.modelSet), 2) << "the model and its shadow";
        // The light is given under matrix A and the model drawn under A then B: at every key
        // the block's face turned most to the viewer must face the light too, or it shows black
        // (the prize has no ambient light). Row vectors: a direction d becomes d x M.
        const uint8_t* block = heap + 64;
        auto keyOf = [&](uint32_t keys, bool fixed, uint32_t k) {
            std::array<float, 16> m{};
            std::memcpy(m.data(), block + keys + 64 * (fixed ? 0 : k), 64);
            return m;
        };
        auto turn = [](const float d[3], const std::array<float, 16>& m, float out[3]) {
            for (int c = 0; c < 3; ++c) out[c] = d[0] * m[size_t(c)] + d[1] * m[size_t(4 + c)] + d[2] * m[size_t(8 + c)];
        };
        float light[3];
        std::memcpy(light, block + f.lights, sizeof light);
        // The lit model (packet 0) and its material: with no ambient light, the face towards the
        // viewer shows diffuse colour x light colour x the cosine x the colour range, where the
        // range is 255 with the packet's full-range colour flag (bit 0) and 128 without it.
        const uint8_t* set = block + f.modelSet;
        auto refAt = [&](const uint8_t* at) {
            uint32_t ref;
            std::memcpy(&ref, at, 4);
            return ref;
        };
        const uint8_t* packets = rvg_game_ptr(refAt(set + ModelSet::kPacketTable), 4);
        ASSERT_TRUE(packets);
        const uint8_t* packet = rvg_game_ptr(refAt(packets), 16);
        const uint8_t* material = rvg_game_ptr(refAt(set + ModelSet::kMaterialTable), ModelSet::kMaterialBytes);
        ASSERT_TRUE(packet && material);
        const float range = packet[9] & 1 ? 255.0f : 128.0f;
        float diffuse = 0, lightColour[3];
        std::memcpy(lightColour, block + f.lights + 16, sizeof lightColour);
        for (int c = 0; c < 3; ++c) {
            float d;
            std::memcpy(&d, material + 16 + 4 * c, 4);
            diffuse = std::max(diffuse, d * lightColour[c]);
        }
        ASSERT_TRUE(f.keysB) << "the turn";
        for (uint32_t k = 0; k < f.keyCount; ++k) {
            SCOPED_TRACE(k);
            const auto a = keyOf(f.keysA, f.staticA, k), b = keyOf(f.keysB, f.staticB, k);
            float eyeLight[3];
            turn(light, a, eyeLight);
            float best = -2, lit = 0;
            const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
            for (const auto& n : normals) {
                float inB[3], eye[3];
                turn(n, b, inB);
                turn(inB, a, eye);
                if (eye[2] > best) {
                    best = eye[2];
                    lit = eye[0] * eyeLight[0] + eye[1] * eyeLight[1] + eye[2] * eyeLight[2];
                }
            }
            EXPECT_GT(lit, 0.2f) << "the face towards the viewer is in the dark";
            // Its brightest channel at least a quarter of the picture's full level.
            EXPECT_GT(diffuse * lit * range, 64.0f) << "the face towards the viewer shows dim";
        }
    }
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

// The licence-won, trophy-won, car-won and car-not-won screens open their pages: each link file
// names its page in binary 1, and the page holds the items and layers the screen makes by name.
TEST_F(DemoDisc, ThePrizeWonScreensFindTheirPagesItemsAndLayers) {
    ASSERT_EQ(result_, 0);
    struct Screen {
        const char* link;
        const char* binary;
        const char* page;
        std::vector<const char*> classes;
        std::vector<const char*> layers;
    };
    const Screen screens[] = {
        {"menu/lc_get.mbl", "menu/US/lc_get1.pmb", "license_get", {"render_model"},
         {"b_mess0", "b_mess1", "a_mess0", "a_mess1", "ib_mess0", "ib_mess1", "ia_mess0", "ia_mess1", "s_mess0",
          "s_mess1", "d_mess0", "d_mess1"}},
        {"menu/trophy_get.mbl", "menu/US/trophy_get1.pmb", "trophy_get",
         {"count", "count_shadow", "get_money_disp", "render_model"}, {"mess0", "get_mess", "mess1"}},
        {"menu/car_get.mbl", "menu/US/car_get1.pmb", "car_get",
         {"blink", "car_get_message", "eventname", "render_model"}, {"after"}},
        {"menu/not_get_car.mbl", "menu/US/not_get_car1.pmb", "not_car_get", {}, {}},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.page);
        const std::string linkBytes = file_bytes(data(s.link)), pageBytes = file_bytes(data(s.binary));
        kzqx_menu::LinkFile link;
        ASSERT_TRUE(link.open(reinterpret_cast<const uint8_t*>(linkBytes.data()), uint32_t(linkBytes.size()), s.link));
        const kzqx_menu::LinkPageRecord linked = link.findPage(s.page);
        ASSERT_TRUE(linked);
        EXPECT_EQ(linked.binaryNumber(), 1);
        ASSERT_GE(linked.linkCount(), 1u) << "its button ends the screen";
        kzqx_menu::PageBinary binary;
        const auto* pageData = reinterpret_cast<const uint8_t*>(pageBytes.data());
        ASSERT_TRUE(binary.open(pageData, uint32_t(pageBytes.size()), s.binary));
        const kzqx_menu::PageRecord page = binary.findPage(s.page);
        ASSERT_TRUE(page);
        EXPECT_TRUE(binary.item(page.rootItems(), 0)) << "a button";
        std::vector<std::string> classes;
        for (uint32_t i = 0; i < page.layers().count; ++i) {
            const kzqx_menu::LayerRecord layer = binary.layer(page.layers(), i);
            for (uint32_t k = 0; k < layer.objectItems().count; ++k)
                classes.push_back(binary.item(layer.objectItems(), k).className());
        }
        for (const char* name : s.classes)
            EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << "an item of class " << name;
        for (const char* name : s.layers) EXPECT_TRUE(binary.findLayer(page.layers(), name)) << "layer " << name;
    }
    // The car-won screen's reason item binds to the page's item named by each reason.
    const std::string carGet = file_bytes(data("menu/US/car_get1.pmb"));
    kzqx_menu::PageBinary binary;
    ASSERT_TRUE(binary.open(reinterpret_cast<const uint8_t*>(carGet.data()), uint32_t(carGet.size()), "car_get1"));
    const kzqx_menu::LayerRecord hidden = binary.findLayer(binary.findPage("car_get").layers(), "hidden");
    ASSERT_TRUE(hidden);
    for (const char* reason :
         {"solo_race_clear", "championship_win", "license_r_all_gold", "arcade_complusoly_complete"})
        EXPECT_TRUE(binary.findItem(hidden.plainItems(), reason)) << reason;
}

// The car-won screen's floor shadow: "menu/prize_get.img" is a picture set the game takes, whose
// first picture is 32 x 32 32-bit texels, black, opaque (0x70 of the console's 0x80) in its
// middle and clear at its corners and at its edges' middles.
TEST_F(DemoDisc, ThePrizeCarsShadowPictureIsADarkPatchClearAtItsEdges) {
    ASSERT_EQ(result_, 0);
    const std::string bytes = file_bytes(data("menu/prize_get.img"));
    ASSERT_FALSE(bytes.empty());
    Tex1Set set;
    const char* why = nullptr;
    ASSERT_TRUE(tex1_parse_at(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), 0, &set, &why)) << why;
    ASSERT_EQ(set.textures.size(), 1u);
    EXPECT_EQ((set.textures[0].tex0 >> 20) & 0x3F, 0u) << "32-bit texels";
    EXPECT_EQ((set.textures[0].tex0 >> 26) & 15, 5u) << "32 texels wide";
    ASSERT_EQ(set.uploads.size(), 1u);
    const Tex1Upload& u = set.uploads[0];
    ASSERT_EQ(u.width, 32u);
    ASSERT_EQ(u.height, 32u);
    ASSERT_GE(u.size, 32u * 32u * 4u);
    auto alpha = [&](int x, int y) { return u.data[4 * (y * 32 + x) + 3]; };
    EXPECT_EQ(alpha(16, 16), 0x70);
    for (const auto& [x, y] : {std::pair{0, 0}, {31, 31}, {0, 16}, {16, 31}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
    for (int k = 0; k < 32 * 32 * 4; k += 4) EXPECT_EQ(u.data[k] | u.data[k + 1] | u.data[k + 2], 0) << "black";
}

// The arcade's stills: the disc's archive holds one picture a course of the course page (named
// by its code) and one a class of the class page (named by the class page's name); each decodes
// whole (a sky tinted apart from grey over a road lighter than the ground below it), and the
// install writes each as its PNG file in stream\course and deletes the archive.
TEST_F(DemoDisc, TheArcadeStillsAreOneAnEntryAndInstallAsPngFiles) {
    ASSERT_EQ(result_, 0);
    demo_disc::DemoFiles files;
    std::string error;
    ASSERT_TRUE(demo_disc::game_files(files, error)) << error;
    std::string archive;
    for (const auto& [path, bytes] : files)
        if (path == "stream/course.ipic") archive = bytes;
    ASSERT_FALSE(archive.empty());
    const auto* base = reinterpret_cast<const uint8_t*>(archive.data());
    std::set<std::string> names;
    for (int32_t i = 0; i < ipua_count(base, archive.size()); ++i) {
        ipua_entry_info entry;
        ASSERT_TRUE(ipua_entry(base, archive.size(), i, &entry)) << i;
        names.insert(entry.name);
        ipu_picture_info header;
        const uint8_t* picture = base + entry.offset;
        const size_t length = archive.size() - entry.offset;
        ASSERT_TRUE(ipu_picture_header(picture, length, &header)) << entry.name;
        std::vector<uint8_t> rgba(size_t(header.width) * header.height * 4);
        ipu_result decoded;
        EXPECT_TRUE(ipu_decode(picture, int64_t(length), rgba.data(), 0, false, 0x80, &decoded, rgba.size()))
            << entry.name << ": " << decoded.message;
        EXPECT_EQ(decoded.macroblocks, (header.width / 16) * (header.height / 16)) << entry.name;
        const auto at = [&](int x, int y) { return &rgba[(size_t(y) * header.width + size_t(x)) * 4]; };
        const uint8_t* sky = at(4, 4);  // rows run down from the top
        EXPECT_GT(std::max({std::abs(sky[0] - sky[1]), std::abs(sky[1] - sky[2]), std::abs(sky[0] - sky[2])}), 20)
            << entry.name << ": the sky is grey";
        const uint8_t* road = at(4, header.height / 2);
        const uint8_t* ground = at(4, header.height - 4);
        EXPECT_GT(road[1], ground[1] + 40) << entry.name;
        EXPECT_TRUE(exists(data("stream/course/" + std::string(entry.name) + ".png"))) << entry.name;
    }
    std::set<std::string> expected = {"a", "b", "c"};
    for (int cls = 0; cls < 7; ++cls) expected.insert(kzqx_menu::arcadeClassPageName(cls));
    EXPECT_EQ(names, expected);
    EXPECT_FALSE(exists(data("stream/course.ipic")));
}

// The demo loop's cones on its first straight leave its middle clear: a car 2 m wide driving
// along the racing line (the middle, z = 0) with half a metre to spare either side passes every
// cone's 0.36 m foot, since a timed run fails at any cone it touches. The cones across the road
// still stand where the cars on the side lines (2.5 m either side) meet them.
TEST(DemoCourseCones, TheRacingLineIsClearOfEveryCone) {
    coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
    coursebuild::addLoopGadgets(c, 1000.0f);
    ASSERT_FALSE(c.gadgets.empty());
    int onSideLines = 0;
    for (const std::array<uint8_t, 32>& g : c.gadgets) {
        float place[3];
        std::memcpy(place, g.data() + 4, sizeof place);
        SCOPED_TRACE(testing::Message() << "cone at x " << place[0] << ", z " << place[2]);
        EXPECT_GT(std::fabs(place[2]) - 0.18f, 1.5f);
        if (std::fabs(std::fabs(place[2]) - 2.5f) < 0.5f) ++onSideLines;
    }
    EXPECT_GE(onSideLines, 2);
}
