// The menus' picture item for pictures that do not come from texture sets: the menu movie's
// current frame, a course still, a picture decoded from an archive of coded stills, or else the
// item's own texture set. Also the archive of coded stills and one picture of it.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"

namespace kzqx_menu {

// One picture of an archive, bound to its entry.
class Ipic {
public:
    virtual ~Ipic() = default;
    // available: the bytes from the header to the end of the archive.
    void bind(const uint8_t* header, uint32_t available);
    // Decodes the coded picture into pixels (16 x 16 blocks in the decoder's raster order); 0 on
    // success.
    int decode(uint8_t* pixels, uint32_t size) const;
    int decodeFull(uint8_t* pixels) const { return decode(pixels, pixelSize); }

    const uint8_t* header = nullptr;
    uint32_t available = 0;
    uint32_t value4 = 0;
    uint32_t pixelSize = 0;
    int32_t width = 0, height = 0;
    uint8_t byte16 = 0;
};

// An archive of coded stills loaded whole: a count and 32-byte entries {offset, name}.
class IpicArchive {
public:
    // size: the bytes loaded; entries and pictures past it are refused.
    IpicArchive(const uint8_t* archive, uint32_t size);
    virtual ~IpicArchive() = default;
    bool find(Ipic* picture, const char* name) const;
    bool at(Ipic* picture, int index) const;
    const char* entryName(int index) const;

    const uint8_t* archive = nullptr;
    int32_t count = 0;
    const uint8_t* entries = nullptr;

private:
    uint32_t size_ = 0;
};

class MpegImage : public Item {
public:
    MpegImage(ItemRecord record, const PageLayout* layout);
    explicit MpegImage(const void* textureSet);
    ~MpegImage() override;
    void setPicture(const Ipic* picture);
    bool load(int slot, const char* name);
    void draw() override;

    float startU = 0, startV = 0, spanU = 1, spanV = 1;
    uint8_t* pixels = nullptr;
    int32_t pictureW = 0, pictureH = 0;
    int32_t stillNumber = 0;  // slot + 1; 0: no course still

private:
    // The quad with its rectangle fitted to ratio p (black bars around it when the fit changed it).
    void drawFitted(float p, const float* uvs);
    void drawDecoded();
};

// The object factory row of "mpeg" items.
Object* makeMpegImage(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);

}  // namespace kzqx_menu
