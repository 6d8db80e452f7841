#include "demo_card.h"

#include <cstdio>
#include <filesystem>

#include "demo_other_save.h"
#include "demo_track.h"

namespace fixtures {

std::vector<LicenceRun> demo_card_licence_runs() {
    // Golds, silvers and bronzes within the demo tests' 1'30, 1'40 and 1'50, never all gold: the
    // eighth test's gold then earns the licence without its prize car.
    return {{0, 0, 0, 88000}, {0, 1, 1, 97500}, {0, 2, 2, 106000}, {0, 3, 0, 89250},
            {0, 4, 1, 99000}, {0, 5, 2, 109900}, {0, 6, 1, 95000}};
}

std::vector<uint8_t> demo_card_game_save() {
    SaveBody b;
    FixedPart f;
    f.day = 3;
    f.credits = 20000;
    f.wheels = 1;
    fixed_part(b, f);
    wheel_record(b, "");
    licence_table(b, demo_card_licence_runs());
    // Event results, course best times, arcade records.
    b.list({}).list({}).list({});
    time_trial_tables(b);
    b.list({});  // free runs
    machine_test_tables(b);
    b.list({});  // prize sets received
    championship(b);
    // No songs: the game's music list fills the play list.
    options_block(b, {}, true);
    b.list({});
    return save_block(8, 0, b.data);
}

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool write_demo_card(const std::string& card_folder) {
    const std::filesystem::path card(card_folder);
    const std::filesystem::path game = card / kDemoCardGameSave, track = card / demo_track_folder();
    std::error_code error;
    std::filesystem::create_directories(game, error);
    if (!error) std::filesystem::create_directories(track, error);
    if (error) return false;
    return write_file(game / kDemoCardGameSave, demo_card_game_save()) &&
           write_file(track / demo_track_folder(), demo_track_file()) &&
           write_file(track / "thumbnail", demo_track_summary()) &&
           write_file(track / "icon.sys", demo_track_icon_sys()) && write_demo_other_save(card_folder);
}

}  // namespace fixtures
