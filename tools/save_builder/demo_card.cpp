#include "demo_card.h"

#include <cstdio>
#include <filesystem>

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

bool write_demo_card(const std::string& card_folder) {
    const std::filesystem::path folder = std::filesystem::path(card_folder) / kDemoCardGameSave;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    const std::vector<uint8_t> save = demo_card_game_save();
    FILE* file = std::fopen((folder / kDemoCardGameSave).string().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(save.data(), 1, save.size(), file) == save.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace fixtures
