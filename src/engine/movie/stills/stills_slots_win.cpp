// The menu picture slots: a still decoded through the imaging component into a host image.
#include <string>

#include "base/stdlib/game_printf.h"
#include "devices/screenshot/png_file.h"
#include "engine/movie/stills/stills.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "files/game/data_file.h"
#include "kernel/sched.h"

namespace {
// image.pixels points into the pixels vector of the same slot, so the two have to change together
// under the image lock. A negative image.slot means not registered yet.
struct StillSlot {
    HostImage image;
    uint64_t tex0 = 0;
    std::vector<uint32_t> pixels;
    float shape = 0;
};

StillSlot g_slots[kStillSlots];

// Carries input and result between course_still_load and the function it passes to
// sched_run_native_call.
struct Decode {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    double ratio = 1;
    bool ok = false;
};

bool valid_slot(int slot) { return slot >= 0 && slot < kStillSlots; }

// The slot's host image, a 1024 x 1024 texture, registered on its first picture.
bool still_slot_register(StillSlot& s) {
    s.image = HostImage();
    s.tex0 = rvg_host_image_register(&s.image, 10, 10);
    return s.tex0 != 0;
}
}  // namespace

bool course_still_load(int slot, const char* name) {
    if (!valid_slot(slot) || !name) return false;
    StillBytes still;
    // Holds the file when the store has no such still; still.bytes points into it, so it must
    // outlive the decoding.
    std::string read;
    if (!stills_get(name, &still)) {
        if (!data_file_read(("stream/course/" + std::string(name) + ".png").c_str(), read)) return false;
        still.bytes = reinterpret_cast<const uint8_t*>(read.data());
        still.size = read.size();
        still.kind = 0;
    }
    // The other game threads run while the picture is decoded.
    Decode decode;
    decode.bytes = still.bytes;
    decode.size = still.size;
    sched_run_native_call(
        [](void* argument) {
            auto* d = static_cast<Decode*>(argument);
            d->ok = png_decode(d->bytes, d->size, &d->rgba, &d->width, &d->height, &d->ratio);
        },
        &decode);
    // Leaving here keeps the slot's previous picture, since nothing in the slot has been touched.
    if (!decode.ok || decode.width <= 0 || decode.height <= 0) {
        gamePrintf("PC: the still %s is not a PNG the game can read\n", name);
        return false;
    }
    StillSlot& s = g_slots[slot];
    if (s.image.slot < 0 && !still_slot_register(s)) return false;
    // Converted outside the lock, so that the lock is held just for the swap and a few fields.
    std::vector<uint32_t> pixels(size_t(decode.width) * size_t(decode.height));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = &decode.rgba[i * 4];
        // Red goes into the lowest byte and alpha into the highest: FF 80 00 FF becomes
        // 0x800080FF.
        pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(still_alpha(p[3])) << 24;
    }
    rvg_host_images_lock(&s.image);
    // The swap leaves the old pixels in the local vector, freed after the unlock; image.pixels
    // must then be set to the new data.
    s.pixels.swap(pixels);
    s.image.width = decode.width;
    s.image.height = decode.height;
    // The drawn size is 1024 x 1024 whatever the PNG's size, so the true proportions are kept in
    // shape.
    s.image.drawWidth = 1024;
    s.image.drawHeight = 1024;
    s.image.pixels = s.pixels.data();
    s.image.generation += 1;
    s.image.dirtyFirst = 0;
    s.image.dirtyEnd = 0;
    rvg_host_images_unlock(&s.image);
    // A 1440 x 1080 movie picture with a pixel ratio of 4/3 gives 1920 / 1080, about 1.78.
    s.shape = still.kind == 1 ? float(decode.width * decode.ratio / decode.height) : 0.0f;
    return true;
}

float still_slot_shape(int slot) { return valid_slot(slot) ? g_slots[slot].shape : 0.0f; }

// The slot test matters because tex0 is still 0 before registration, and 0 would read as a block
// number.
int32_t still_slot_block(int slot) {
    return valid_slot(slot) && g_slots[slot].image.slot >= 0 ? int32_t(g_slots[slot].tex0 & 0x3FFF) : -1;
}

bool still_slot_picture(int slot, std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
    if (!valid_slot(slot) || g_slots[slot].image.slot < 0 || !pixels || !width || !height) return false;
    const StillSlot& s = g_slots[slot];
    // Pixels and size are copied under one lock, so they belong to the same picture.
    rvg_host_images_lock(&s.image);
    *pixels = s.pixels;
    *width = s.image.width;
    *height = s.image.height;
    rvg_host_images_unlock(&s.image);
    return true;
}
