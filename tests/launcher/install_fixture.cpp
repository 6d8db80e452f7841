/*
 * Makes test input in memory and on disk. Engine and volume bytes come back as strings, build_disc
 * lays those a DiscSpec holds into one ISO image, and write_text puts such bytes into a TempFolder
 * for the code under test to open. Paths are UTF-8 strings throughout and pass through u8path
 * before reaching the file system.
 */
#include "install_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "volume_builder/gzip_pack.h"

TempFolder::TempFolder(const char* tag) {
    path_ = make_temp_folder(tag);
    // Drops the trailing separator, since at() adds its own "/".
    path_.pop_back();
}

TempFolder::~TempFolder() {
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(std::filesystem::u8path(path_), error);
}

std::string packed_engine(const std::string& unpacked) {
    std::string out(6, '\0');
    auto size = uint32_t(unpacked.size());
    // Low byte first: 300 unpacked bytes give 2C 01 00 00 at offsets 2 to 5.
    for (int i = 0; i < 4; ++i) out[2 + i] = char(size >> (8 * i));
    return out + deflate_pack(unpacked);
}

std::string engine_naming(const std::string& paramdb) {
    // The zero byte ends the name, so the "xx" after it must not be read as part of it.
    std::string text = "\x01\x02" + paramdb + std::string(1, '\0') + "xx";
    return packed_engine(text);
}

std::string sample_volume(const VolumeBuildOptions& options) {
    std::vector<VolumeBuildFile> files = {
        {"bgm/ads.inf", "list", false, 0},
        {"bgm/B.ads", pattern_bytes(3000, 2), false, 0},
        {"bgm/a.ads", pattern_bytes(2100, 3), false, 0},
        {"bgm/sub/c.ads", "c", false, 0},
        {"data/packed.bin", gzip_pack(pattern_bytes(5000, 4)), true, 0},
        {"data/empty.bin", "", false, 0},
        {"demo/L0A0001_X", "disc replay", false, 0},
    };
    return volume_build(files, options);
}

std::string build_disc(const DiscSpec& spec) {
    IsoBuilder builder;
    for (const std::string& folder : spec.extra_folders) builder.add_folder(folder);
    if (!spec.engine_path.empty()) builder.add_file(spec.engine_path, spec.engine);
    if (!spec.cnf.empty()) builder.add_file("SYSTEM.CNF", spec.cnf);
    if (!spec.volume_path.empty()) builder.add_file(spec.volume_path, spec.volume);
    IsoBuildOptions options;
    options.volume_id = spec.label;
    return builder.build(options);
}

void write_text(const std::string& path, const std::string& bytes) {
    // Opening the stream creates no folders, so the parent has to exist already.
    std::ofstream out(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string read_text(const std::string& path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) { return std::filesystem::exists(std::filesystem::u8path(path)); }
