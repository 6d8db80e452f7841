/*
 * Builds the three files of a foreign save in memory and writes them into one folder on the card.
 * The description and icon builders start from zeroed or ready-made buffers and set just the
 * fields they need, so what is left untouched counts as zero padding or terminators. The names in
 * the description's icon slots must match the icon file written beside it, which is why both use
 * the same constant.
 */
#include "demo_other_save.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "card_icon_builder.h"

namespace fixtures {
namespace {

// Low byte first: 0x40 is stored as 40 00 00 00. The vector must already reach offset + 4, since
// nothing here grows it.
void put_u32(std::vector<uint8_t>& at, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

void put_f32(std::vector<uint8_t>& at, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put_u32(at, offset, bits);
}

// Copies no terminator; the zeroed buffer around the text supplies it.
void put_text(std::vector<uint8_t>& at, size_t offset, const std::string& text) {
    std::memcpy(at.data() + offset, text.data(), text.size());
}

bool write_save_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first in the test so that the file is closed even after a short write, and a
    // failed flush also counts as failure.
    return std::fclose(file) == 0 && written;
}

}  // namespace

std::vector<uint8_t> demo_other_save_icon_sys() {
    std::vector<uint8_t> s(964, 0);
    s[0] = 'P', s[1] = 'S', s[2] = '2', s[3] = 'D';
    const std::string first = kDemoOtherSaveTitle1;
    // The byte where the title's second line starts. The two lines are stored as one string at
    // 0xC0, so the 15 characters of the first give 15.
    s[6] = uint8_t(first.size());
    put_u32(s, 0x0C, 0x40);  // background transparency
    // The background's four corners, blue at the top to black at the bottom.
    for (int corner = 0; corner < 4; ++corner) put_u32(s, 0x10 + 16 * size_t(corner) + 8, corner < 2 ? 0x60 : 0x10);
    // One light from the viewer's side, white; the other two off; a grey ambient.
    put_f32(s, 0x50 + 8, 1.0f);
    for (int c = 0; c < 3; ++c) put_f32(s, 0x80 + 4 * size_t(c), 0.8f);
    for (int c = 0; c < 3; ++c) put_f32(s, 0xB0 + 4 * size_t(c), 0.25f);
    put_text(s, 0xC0, first + kDemoOtherSaveTitle2);
    for (int i = 0; i < 3; ++i) put_text(s, 0x104 + 64 * size_t(i), kDemoOtherSaveIcon);
    return s;
}

std::vector<uint8_t> demo_other_save_icon() {
    IconFile f = iconOfTriangles(1, kDemoOtherSaveTriangles);
    // The square's corners (a unit of 4096), the two triangles sharing a diagonal.
    const int16_t corners[6][2] = {{-2048, -2048}, {2048, -2048}, {2048, 2048},
                                   {-2048, -2048}, {2048, 2048},  {-2048, 2048}};
    for (size_t i = 0; i < f.vertices.size(); ++i) {
        IconVertex& v = f.vertices[i];
        v.positions[0][0] = corners[i][0];
        v.positions[0][1] = corners[i][1];
        v.positions[0][2] = 0;
        // Texture coordinates follow the corner's sign: (2048, -2048) gets u = 4096, v = 0.
        v.u = corners[i][0] < 0 ? 0 : 4096;
        v.v = corners[i][1] < 0 ? 0 : 4096;
        v.rgb[0] = 200, v.rgb[1] = 200, v.rgb[2] = 255;
    }
    // The coded texture: a run of each colour over half the picture.
    f.flags = 12;
    // Pairs of run length and colour: 8192 + 8192 = 16384 pixels, a full 128 x 128 picture.
    f.texture = {8192, 0x7C1F, 8192, 0x03E0};
    return f.bytes();
}

std::vector<uint8_t> demo_other_save_data() {
    std::vector<uint8_t> d(kDemoOtherSaveDataSize);
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 7 + 3);
    return d;
}

bool write_demo_other_save(const std::string& card_folder) {
    const std::filesystem::path folder = std::filesystem::path(card_folder) / kDemoOtherSaveFolder;
    std::error_code error;
    // A folder that already exists is no error, so a second run overwrites the files.
    std::filesystem::create_directories(folder, error);
    if (error) return false;
    return write_save_file(folder / "icon.sys", demo_other_save_icon_sys()) &&
           write_save_file(folder / kDemoOtherSaveIcon, demo_other_save_icon()) &&
           write_save_file(folder / kDemoOtherSaveData, demo_other_save_data());
}

}  // namespace fixtures
