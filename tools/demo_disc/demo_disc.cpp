/*
 * Gathers the demo's files in memory and wraps them in a bootable ISO image. disc_image takes the
 * unpacked files from game_files, sorts and gzips them into one volume, then stores that volume
 * beside the boot configuration and the engine file. A failure while gathering ends the build with
 * the image untouched.
 */
#include "demo_disc.h"

#include <algorithm>
#include <cstdint>

#include "demo_car_models.h"
#include "demo_career.h"
#include "demo_prizes.h"
#include "demo_databases.h"
#include "demo_display.h"
#include "demo_flares.h"
#include "demo_fonts.h"
#include "demo_logger_maps.h"
#include "demo_pages.h"
#include "demo_race_files.h"
#include "demo_movie.h"
#include "demo_replays.h"
#include "demo_sounds.h"
#include "demo_stills.h"
#include "disc_builder/iso_builder.h"
#include "volume_builder/gzip_pack.h"
#include "volume_builder/volume_builder.h"

namespace demo_disc {
namespace {

// The engine file as the console stores it: two unused bytes, the unpacked size (32-bit,
// little-endian), then raw DEFLATE data. The engine names the USA parameter database.
std::string engine_file() {
    // Split after \x02 because the "da" that follows would be read as more hex digits; the length
    // 25 (2 + 22 + 1) keeps the closing zero byte.
    const std::string engine("\x01\x02" "database/paramdb_us.db\0", 25);
    std::string packed(6, '\0');
    // A size of 25 gives 19 00 00 00 in bytes 2 to 5.
    for (int i = 0; i < 4; ++i) packed[size_t(2 + i)] = char(uint32_t(engine.size()) >> (8 * i));
    return packed + deflate_pack(engine);
}

}  // namespace

bool game_files(DemoFiles& files, std::string& error) {
    files.clear();
    // Only these three steps report failure; the first to fail skips the rest, and files may then
    // be partly filled.
    if (!add_databases(files, error) || !add_pages(files, error) || !add_display_pictures(files, error)) return false;
    add_card_icons(files);
    add_race_files(files);
    add_flare_files(files);
    add_logger_maps(files);
    add_car_models(files);
    add_night_car_models(files);
    add_showroom_presets(files);
    add_prize_models(files);
    add_prize_picture(files);
    add_music(files);
    add_engine_sound(files);
    add_sound_effects(files);
    add_race_music(files);
    add_movies(files);
    add_course_stills(files);
    add_demo_replays(files);
    add_fonts(files);
    return true;
}

bool disc_image(std::string& image, std::string& error) {
    DemoFiles files;
    if (!game_files(files, error)) return false;
    // Pairs compare by path first, so the volume's order does not depend on the order of the calls
    // in game_files.
    std::sort(files.begin(), files.end());
    std::vector<VolumeBuildFile> volume;
    for (const auto& [path, bytes] : files) {
        VolumeBuildFile file;
        file.path = path;
        file.bytes = gzip_pack(bytes);
        file.packed = true;
        volume.push_back(std::move(file));
    }
    IsoBuilder iso;
    iso.add_file("SYSTEM.CNF", "BOOT2 = cdrom0:\\SCUS_406.11;1\r\nVER = 1.00\r\n");
    iso.add_file("CORE.KZ8", engine_file());
    iso.add_file("KZ8.VOL", volume_build(volume));
    IsoBuildOptions options;
    options.volume_id = "KZ8_DEMO";
    image = iso.build(options);
    return true;
}

}  // namespace demo_disc
