// "race/brake.bin": the brake discs and calipers every race tyre draws, with their textures. The
// file carries no counts for its two tables, so a disc or caliper is read only where its whole
// record lies inside the file.
#pragma once

#include <cstdint>

class BrakeFile {
public:
    // Relocates the loaded file in place (its texture set too): false (logged) when its texture
    // set or a table lies outside it or the set is damaged; the file is then left unchanged.
    static bool relocate(uint8_t* data, uint32_t size, const char* name);

    // A relocated file.
    BrakeFile(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}
    uint32_t textureSet() const { return word(16); }  // offset, 0 none
    uint32_t firstDiscTexture() const { return word(20); }
    uint32_t firstCaliperTexture() const { return word(24); }
    uint32_t hubTexture() const { return word(28); }
    // Whether disc i is in the file, and whether it has a hub.
    bool disc(int index, bool& hub) const;
    // Caliper i's rectangle in disc radii: half size z, half size y, centre z, centre y.
    bool caliper(int index, float rect[4]) const;

private:
    uint32_t word(uint32_t at) const;
    const uint8_t* data_;
    uint32_t size_;
};
