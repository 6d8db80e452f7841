// Image packs (".imgs"): a table of named pictures followed by one Tex1 set a picture. The
// game's pack loader builds them from a folder of PNG files; the install turns them into such
// folders. Packs come from discs, mods and players: the reader checks every count and offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Tex1Set;

constexpr uint32_t kImagePackNameLimit = 59;      // characters of a picture's name
constexpr uint32_t kImagePackSideLimit = 1024;    // pixels on each side of a picture
constexpr uint32_t kImagePackDrawLimit = 4096;    // the largest draw size
constexpr uint32_t kImagePackHeaderBytes = 16, kImagePackEntryBytes = 64;

struct ImagePackPicture {
    std::string name;
    uint32_t width = 0, height = 0;
    // Rows top to bottom; R in bits 0-7, G 8-15, B 16-23, A 24-31 with 0x80 opaque.
    std::vector<uint32_t> pixels;
    // The size the game draws it at in its 640 x 448 screen; 0 x 0: its own size.
    uint32_t drawWidth = 0, drawHeight = 0;
};

// Sorts the pictures by name (signed bytes, a prefix first), checks the names and writes the
// whole pack. False with the message of the first fault.
bool image_pack_build(std::vector<ImagePackPicture> pictures, std::vector<uint8_t>& pack, std::string* error);
// Appends one picture's set at the next 16-byte boundary of the pack.
bool image_pack_add_picture(const ImagePackPicture& picture, std::vector<uint8_t>& pack, std::string* error);
// Decodes every picture of a pack (the list is emptied first; after a failure it holds the
// pictures read before the faulty one).
bool image_pack_read(const uint8_t* bytes, size_t size, std::vector<ImagePackPicture>& pictures, std::string* error);
// The settings of a set that a PNG file cannot keep; empty when it has none.
std::string image_pack_texture_notes(const Tex1Set& set);

// One line of a pack folder's sizes.txt.
struct PictureSize {
    std::string name;
    uint32_t width = 0, height = 0;
};
// The lines of a sizes.txt in file order; lines that break its rules are skipped.
std::vector<PictureSize> image_pack_read_sizes(const std::string& text);
// The sizes.txt of the pictures: each at its draw size, or its own where that is 0.
std::string image_pack_write_sizes(const std::vector<ImagePackPicture>& pictures);

void image_pack_put16(uint8_t* at, uint32_t value);
void image_pack_put32(uint8_t* at, uint32_t value);
void image_pack_put64(uint8_t* at, uint32_t low, uint32_t high);
uint32_t image_pack_get32(const uint8_t* at);
