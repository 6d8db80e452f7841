// Shared set-up of the save tests: a small product configuration and a music list, installed for
// the test's life.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/save/game_status.h"
#include "game/save/music_play_list.h"
#include "game/save/record_tables.h"

class SaveConfigScope {
public:
    // The configuration is written to an image and parsed back, so tests read it through the
    // product reader. It must be installed before a test resets or loads records that look names
    // up in it.
    explicit SaveConfigScope(const GcfConfig& config, std::vector<std::string> songs = {"track01.wav", "track02.mp3"}) {
        std::vector<uint8_t> image = gcf_write(config);
        config_.reset(ProductConfig::fromImage(image.data(), image.size(), false));
        setSaveProductConfig(config_.get());
        setMusicBgmSongs(songs);
    }
    // The global pointer is cleared here, before the member config_ is destroyed, so it does not
    // outlive the configuration.
    ~SaveConfigScope() {
        setSaveProductConfig(nullptr);
        setMusicBgmSongs({});
    }
    const ProductConfig* config() const { return config_.get(); }

private:
    std::unique_ptr<ProductConfig> config_;
};

// The tests count on these contents: completion on three events and two single-race courses,
// arcade levels on sr_one at 0 and sr_two at 1, the garage on the wheel price of 400.
inline GcfConfig sampleConfig(int events = 3) {
    GcfConfig c;
    c.sections = {kGcfEvents, kGcfBestTimes, kGcfCourses, kGcfServices, kGcfPrizes};
    for (int i = 0; i < events; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "EVT%05d", i);
        c.events.push_back({name, 0});
    }
    c.best_times = {{"course_a", 0}, {"course_b", 0}};
    c.courses = {{"SINGLE_RACE", "sr_one", 1, 0, 0, 1000}, {"SINGLE_RACE", "sr_two", 1, 0, 1, 2000},
                 {"TIME_ATTACK", "ta_one", 1, 0, 0, 3000}};
    c.services = {{"initial", 10000}, {"wheel", 400}};
    c.prizes = {{"achieve_half", "car_a", 0, 1, 0}, {"set_b", "car_b", 0, 1, 0}};
    return c;
}

// The version 8 body the game writes, without the header.
inline std::vector<uint8_t> bodyOf(kzqx_game::GameStatus& status) {
    std::vector<uint8_t> block(status.totalSize(), 0);
    uint8_t* end = status.save(block.data());
    if (!end) return {};
    // The header's own lengths cut out the body, which drops any padding that totalSize adds. A
    // failed save gives an empty vector.
    Serialize::SaveHeader h = Serialize::readHeader(block.data());
    return std::vector<uint8_t>(block.begin() + h.headerLength, block.begin() + h.headerLength + h.bodyLength);
}

// Gives the whole block, header and padding included, or an empty vector on failure.
inline std::vector<uint8_t> sealedOf(kzqx_game::GameStatus& status) {
    std::vector<uint8_t> block(status.totalSize(), 0);
    if (!status.saveSealed(block.data())) return {};
    return block;
}
