/*
 * Shows a picture inside a menu item, taking it from the first source that has one: the running
 * movie, a loaded still slot, a picture decoded into the item's own memory, or the plain image of
 * the base class. The archive classes locate coded pictures by index or name and decode them into
 * a caller's buffer. They keep pointers into the archive's bytes, which must therefore outlive
 * them.
 */
#include "game/menu/screens/mpeg_image.h"

#include <algorithm>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/stills/stills.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/screens/menu_movie.h"
#include "game/movie/mpegif.h"

namespace kzqx_menu {

namespace {

// Built byte by byte, so the data may be unaligned and is read as little-endian on any host: 01 02
// 00 00 gives 513.
uint32_t read32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Signed, so FF FF gives -1, a size that bind turns into zero pixel bytes.
int16_t read16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// An entry is a 4-byte offset from the start of the archive followed by 28 bytes of name.
constexpr uint32_t kEntrySize = 32;
// The last header byte that bind reads is at offset 16, hence 17 bytes.
constexpr uint32_t kPictureHeader = 17;

}  // namespace

// ---- archives

void Ipic::bind(const uint8_t* h, uint32_t bytes) {
    header = h;
    available = bytes;
    value4 = read32(h + 4);
    width = read16(h + 8);
    height = read16(h + 10);
    byte16 = h[16];
    // Two positive 16-bit sizes cannot overflow this: 32767 x 32767 x 4 still fits 32 bits.
    pixelSize = width > 0 && height > 0 ? uint32_t(width) * uint32_t(height) * 4 : 0;
}

int Ipic::decode(uint8_t* out, uint32_t size) const {
    if (!header || !out) return -1;
    // The output holds every macroblock of the header's size (the item sizes it so); the coded
    // data is read no further than the archive.
    if (size < uint64_t((width + 15) / 16) * uint64_t((height + 15) / 16) * 1024) return -1;
    // The limit passed is the distance to the end of the archive, not the coded picture's own
    // length, so it may cover later pictures too.
    return mpegif_decode_still(header, int64_t(available), out);
}

IpicArchive::IpicArchive(const uint8_t* data, uint32_t size) : archive(data), size_(size) {
    if (!data || size < 8) return;
    // The count sits at offset 4 and the entries start at offset 8. The test below divides instead
    // of multiplying, so a huge count cannot wrap: 72 bytes leave room for (72 - 8) / 32 = 2
    // entries.
    const uint32_t n = read32(data + 4);
    // Only the entries that lie inside the loaded bytes are taken.
    if (n > (size - 8) / kEntrySize) {
        gamePrintf("PC: picture archive of %u bytes names %u pictures: refused\n", size, n);
        return;
    }
    count = int32_t(n);
    entries = data + 8;
}

bool IpicArchive::at(Ipic* picture, int index) const {
    if (!picture || index < 0 || index >= count) return false;
    const uint32_t offset = read32(entries + size_t(index) * kEntrySize);
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (offset > size_ || size_ - offset < kPictureHeader) return false;
    picture->bind(archive + offset, size_ - offset);
    return true;
}

const char* IpicArchive::entryName(int index) const {
    if (index < 0 || index >= count) return nullptr;
    const uint8_t* name = entries + size_t(index) * kEntrySize + 4;
    // A name fills its 28 bytes at most: one without its NUL is not a name.
    return std::memchr(name, 0, kEntrySize - 4) ? reinterpret_cast<const char*>(name) : nullptr;
}

// Names must match exactly, case included. The first match decides: if its offset is refused, a
// later entry of the same name is not tried.
bool IpicArchive::find(Ipic* picture, const char* name) const {
    if (!name) return false;
    for (int i = 0; i < count; ++i) {
        const char* entry = entryName(i);
        if (entry && std::strcmp(entry, name) == 0) return at(picture, i);
    }
    return false;
}

// ---- the item

MpegImage::MpegImage(ItemRecord r, const PageLayout* layout) : Item(r, layout) {}

MpegImage::MpegImage(const void* textureSet) {
    texSet = textureSet;
    picture = 0;
}

MpegImage::~MpegImage() { menu_heap_free(pixels); }

void MpegImage::setPicture(const Ipic* p) {
    // The old picture is freed before the new one is asked for, so the heap need not hold both. A
    // null or sizeless picture thus just clears the item, its still slot included.
    menu_heap_free(pixels);
    pixels = nullptr;
    pictureW = pictureH = 0;
    stillNumber = 0;
    if (!p || p->width <= 0 || p->height <= 0) return;
    const uint64_t blocks = uint64_t((p->width + 15) / 16) * uint64_t((p->height + 15) / 16) * 1024;
    // Whole macroblocks can need more than the visible pixels: 100 x 50 is 20000 bytes of pixels,
    // but 7 x 4 blocks take 28672.
    const uint64_t wanted = std::max<uint64_t>(p->pixelSize, blocks);
    // A size past 32 bits cannot be asked for: it is refused like one the heap has no room for.
    auto* block = wanted <= 0x7FFFFFFF ? static_cast<uint8_t*>(menu_heap_alloc_once(uint32_t(wanted), 64)) : nullptr;
    if (!block) {
        gamePrintf("PC: MpegImage: no 0x%X bytes for a %d x %d picture\n", unsigned(std::min<uint64_t>(wanted, 0xFFFFFFFF)),
                   p->width, p->height);
        return;
    }
    const auto size = uint32_t(wanted);
    p->decode(block, size);
    pixels = block;
    pictureW = p->width;
    pictureH = p->height;
}

bool MpegImage::load(int slot, const char* name) {
    setPicture(nullptr);
    if (!course_still_load(slot, name)) return false;
    // Stored one higher than the slot, so that 0 can mean no still.
    stillNumber = slot + 1;
    return true;
}

void MpegImage::drawFitted(float p, const float* uvs) {
    float w = width, h = height;
    if (widescreen_fit_picture(p, &w, &h)) {
        // Black bars: the item's rectangle with its colours' red, green and blue cleared.
        float saved[4][4];
        std::memcpy(saved, corners, sizeof saved);
        for (auto& c : corners) c[0] = c[1] = c[2] = 0;
        emitQuad(0, 0, uvs);
        std::memcpy(corners, saved, sizeof saved);
    }
    const float fullW = width, fullH = height;
    // The quad takes its size from the item, so the fitted size is lent to it for one call and
    // then put back; otherwise the next draw would fit an already shrunken rectangle.
    width = w;
    height = h;
    emitQuad(0, 0, uvs);
    width = fullW;
    height = fullH;
}

void MpegImage::drawDecoded() {
    FrameBuffer buffer;
    buffer.psm = 0;
    buffer.width = pictureW;
    buffer.height = pictureH;
    buffer.allocate("menu picture");
    if (buffer.address < 0) return;
    // Rounded up to a multiple of 64: a width of 100 gives 128.
    const uint32_t stride = uint32_t((pictureW + 63) & ~63);
    const int rows = (pictureH + 15) / 16, columns = (pictureW + 15) / 16;
    // The still decoder writes the blocks in raster order.
    for (int bx = 0; bx < columns; ++bx)
        for (int by = 0; by < rows; ++by)
            rvgTexUpload(uint32_t(buffer.address), 0, stride, bx * 16, by * 16, 16, 16,
                         pixels + (size_t(by) * size_t(columns) + size_t(bx)) * 1024);
    rvgTexFlush();
    buffer.bindAsTexture();
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
    // Texel coordinates: the window's share of the picture within its power-of-two texture,
    // times that texture's size.
    const float u0 = startU * float(pictureW), u1 = (startU + spanU) * float(pictureW);
    const float v0 = startV * float(pictureH), v1 = (startV + spanV) * float(pictureH);
    const float uvs[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
    emitQuad(0, 0, uvs);
    // Video memory is held for this one draw, and is released after the quad that samples it.
    buffer.releaseVram();
}

void MpegImage::draw() {
    if (!enabled) return;
    MenuMovie& movie = menuMovie();
    // A movie frame goes before the item's own picture, which shows again once the player has no
    // frame.
    if (movie.hasFrame()) {
        Drawable::draw();
        movie.bindFrame();
        // Binding can fail, for instance when no video memory is left. No quad is drawn then, and
        // the item does not fall back on its still.
        if (!movie.bound) return;
        const float uvs[8] = {movie.textureU(startU),          movie.textureV(startV),
                              movie.textureU(startU + spanU),  movie.textureV(startV),
                              movie.textureU(startU),          movie.textureV(startV + spanV),
                              movie.textureU(startU + spanU),  movie.textureV(startV + spanV)};
        // The shape is scaled to the window shown: a 4:3 movie with spanU 0.5 and spanV 1 is
        // fitted as 2:3.
        drawFitted(float(movie_frame_shape()) * spanU / spanV, uvs);
        movie.endDraw();
        return;
    }
    if (stillNumber > 0 && still_slot_block(stillNumber - 1) >= 0) {
        Drawable::draw();
        const int slot = stillNumber - 1;
        // Slots count in blocks of 64 address units, so block 3 is bound at 192.
        bindHostPicture(uint32_t(still_slot_block(slot)) * 64, false);
        const float u0 = startU * 1024, u1 = (startU + spanU) * 1024, v0 = startV * 1024, v1 = (startV + spanV) * 1024;
        const float uvs[8] = {u0, v0, u1, v0, u0, v1, u1, v1};
        const float shape = still_slot_shape(slot);
        // A still without a known shape fills the whole item, with no bars.
        if (shape > 0) drawFitted(shape * spanU / spanV, uvs);
        else emitQuad(0, 0, uvs);
        return;
    }
    if (pixels) {
        Drawable::draw();
        drawDecoded();
        return;
    }
    Image::draw();
}

Object* makeMpegImage(void*, PageLayout* layout, Object*, ItemRecord record, const intptr_t*) {
    return new MpegImage(record, layout);
}

}  // namespace kzqx_menu
