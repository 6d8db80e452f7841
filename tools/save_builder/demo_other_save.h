// Another program's save on the demo card: a save folder of a name that is not the game's, with
// its save description ("icon.sys", its title in two lines, its lights and background) and its
// 3-D icon model, laid out from the console's formats, so that the card screens' file list shows
// a save of another kind than the game's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

constexpr const char* kDemoOtherSaveFolder = "DEMO-OTHER-SAVE";
constexpr const char* kDemoOtherSaveTitle1 = "ANOTHER PROGRAM";
constexpr const char* kDemoOtherSaveTitle2 = "SAMPLE SAVE";
constexpr const char* kDemoOtherSaveIcon = "sample.ico";
constexpr const char* kDemoOtherSaveData = "sample.dat";
constexpr size_t kDemoOtherSaveDataSize = 3000;
// The icon: a square of two triangles facing the light, one shape.
constexpr uint32_t kDemoOtherSaveTriangles = 2;

// The 964-byte save description: the two title lines (Shift_JIS; plain ASCII here), the icon
// shown normally, while copying and while deleting, one white light and a grey ambient.
std::vector<uint8_t> demo_other_save_icon_sys();
// The icon model file: the square with a two-colour texture in the coded form.
std::vector<uint8_t> demo_other_save_icon();
// The program's own data, a pattern of bytes.
std::vector<uint8_t> demo_other_save_data();
// Writes the folder and its three files into the card's folder (with its trailing separator).
bool write_demo_other_save(const std::string& card_folder);

}  // namespace fixtures
