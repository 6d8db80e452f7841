// Builds menu files the way the console's menu tools lay them out: page binaries (pages,
// layers, items with their colour blocks, texts, images, class names and focus items, and the
// texture table) and link files (pages and their links with sub-links). Every name table is
// sorted by signed bytes, as the game's lookups bisect them.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pagebuild {

struct Item {
    std::string name;
    uint32_t flags = 0;  // bits 0..3 are set from what the item has
    float left = 0, bottom = 0, priority = 0, width = 0, height = 0;
    std::string className;  // "" for none
    bool hasColours = false;
    // Corners in the file's order: bottom-left, bottom-right, top-right, top-left; RGBA bytes.
    std::array<std::array<uint8_t, 4>, 4> colours{};
    bool hasText = false;
    std::string text, font;
    uint16_t textStyle = 0;
    uint32_t textColour = 0x80808080;
    int32_t texture = -1;  // index into the texture table, -1 for none
    std::array<float, 8> uvs{0, 0, 1, 0, 0, 1, 1, 1};
    std::shared_ptr<Item> focus;

    void setColour(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
};

struct Layer {
    std::string name;
    std::vector<Item> plain, objects;
};

struct Page {
    std::string name;
    std::vector<Item> root;
    std::vector<Layer> layers;
};

struct Texture {
    uint32_t unpackedSize = 0;
    std::vector<uint8_t> data;
    // A Tex1 set counts its offsets from the start of the file: when given, the set is made
    // for the place it lands at (16-byte aligned) instead of taking data.
    std::function<std::vector<uint8_t>(uint32_t fileOffset)> placed;
};

// A Tex1 set of one 32-bit picture, width x height, in a checker of 8-pixel squares of two
// RGBA colours (red in the low byte), uploaded at block 0 and clamped to the picture.
Texture checkerTexture(int width, int height, uint32_t colourA, uint32_t colourB);

struct PageBinary {
    std::vector<Page> pages;
    std::vector<Texture> textures;
};

std::vector<uint8_t> build(const PageBinary& binary);

struct Link {
    std::string item, slideLayer, focusLayer, callback, target;
    uint16_t flags = 0;  // bits 0..3 the kind
    std::vector<Link> subLinks;
};

struct LinkPage {
    std::string name;
    uint16_t binary = 1;
    uint16_t flags = 0;
    std::string importPage, returnPage, leaveCallback;
    std::vector<Link> links;
};

std::vector<uint8_t> build(const std::vector<LinkPage>& pages);

}  // namespace pagebuild
