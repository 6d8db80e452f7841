/*
 * Sets up the game's locations in a temporary folder, so that tests run the real file layer on
 * files of their own. A test first writes its files, engine file and image, then calls start,
 * which points the paths there and reads the settings afresh. The locations, settings, mods and
 * open image are shared by the process, so the fixture started last is the one in force.
 */
#include "files_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "disc_builder/iso_builder.h"
#include "files/disc/disc_image.h"
#include "files/game/game_file.h"
#include "files/game/mods.h"
#include "files/settings/ini_file.h"
#include "files/settings/paths.h"
#include "files/settings/settings.h"
#include "support/log_capture.h"

namespace {

// The lambdas of test_system capture nothing and find the program folder here, so start sets it
// before paths_init_with runs.
std::string g_program;

paths_system test_system() {
    paths_system s{};
    s.program_file = [] { return g_program + "kz8pc.exe"; };
    s.full_path = [](const std::string& path) { return path; };
    s.is_file = [](const std::string& path) { return std::filesystem::is_regular_file(GameFolders::native(path)); };
    s.engine_value = [](const std::string&, const char*, const char*, int) { return std::string(); };
    s.saves_root = [](const std::string& shared, const std::string&) { return shared + "saves\\"; };
    // Refuses every image, so setting up the paths opens none; start opens the wanted one itself.
    s.disc_image_open = [](const char*, const char*, const char*, std::string*) { return false; };
    return s;
}

}  // namespace

GameFolders::GameFolders(const char* tag) : root_(make_temp_folder(tag)) {
    // Assigned in the body because program is declared before root_ and is therefore initialised
    // first.
    program = root_;
#ifndef _WIN32
    // Makes the program folder's path end in a backslash here too; native turns it into a slash
    // for the system.
    program += "p\\";
#endif
    put("data\\kz8pc_install.txt", "release a test install\n");
}

GameFolders::~GameFolders() {
    // Opening a path with no file closes the image in use. This comes before the removal, since
    // Windows does not delete a file that is held open without delete sharing.
    disc_image_open(root_ + "no image here", "", "US", nullptr);
    std::error_code ignored;
    // The overload with an error code does not throw for a failed removal, which would end the
    // program from a destructor.
    std::filesystem::remove_all(root_, ignored);
}

std::string GameFolders::native(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
#endif
}

void GameFolders::put(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path(native(program + relative));
    // An output stream does not create folders, so the parents must exist first.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void GameFolders::folder(const std::string& relative) const {
    std::filesystem::create_directories(native(program + relative));
}

// Writes the whole engine file, so a second call replaces the keys of the first.
void GameFolders::mods(const std::vector<std::pair<std::string, std::string>>& keys) const {
    std::string text = "[Mods]\r\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\r\n";
    put("kz8pc_engine.ini", text);
}

std::string GameFolders::image(const std::vector<VolumeBuildFile>& files) const {
    IsoBuilder b;
    b.add_file("KZ8.VOL", volume_build(files, {}));
    // The name is fixed: a second image of the same fixture overwrites the first.
    std::string path = root_ + "game.iso";
    EXPECT_TRUE(write_bytes(path, b.build()));
    return path;
}

void GameFolders::start(const std::string& image_path, bool file_log) const {
    g_program = program;
    char arg0[] = "kz8pc.exe";
    char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(paths_init_with(1, argv, test_system()));
    // The settings store reads its file by the text of its path, as the system would.
    std::ofstream(paths_shared_ini(), std::ios::binary) << (file_log ? "[Debug]\r\nFileLog=on\r\n" : "");
    // The settings file has to be written before this reads it. An earlier fixture's mod list is
    // dropped next, so that it cannot serve this one's paths.
    settings_read_all();
    mods_forget();
    std::string error;
    if (image_path.empty()) {
        disc_image_open(root_ + "no image here", "", "US", &error);
    } else {
        // A failed ASSERT leaves only start, not the test that called it.
        ASSERT_TRUE(disc_image_open(image_path, "", "US", &error)) << error;
    }
}

// Failures come back as text in brackets, so a test can compare them like contents. The size is
// passed as 32 bits, which limits this to files below 4 GiB.
std::string read_all(const char* game_path) {
    int handle = game_file_open(game_path);
    if (handle < 0) return "(missing)";
    uint64_t size = game_file_size(handle);
    std::string out(size_t(size), '\0');
    int64_t got = game_file_read(handle, 0, out.data(), uint32_t(size));
    game_file_close(handle);
    if (got != int64_t(size)) return "(short read)";
    return out;
}

std::string bytes_of(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(seed + i % 29);
    return s;
}
