/*
 * Turns pictures that their owners keep in memory into textures a draw can bind. Registering puts
 * a picture in the next free slot of a fixed table and packs the slot into a TEX0; a lookup takes
 * the slot back out of the TEX0, compares the rest of the bits, and makes or patches the texture
 * before handing out its view. The owner and the lookup share the slot's mutex, so the picture's
 * fields must be changed between the lock and unlock calls. The output scale kept at the end is
 * separate from the table.
 */
#include "engine/rvg/textures/rvg_host_image.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

struct Slot {
    HostImage* image = nullptr;
    uint32_t low = 0, high = 0;
    std::mutex lock;
    void* texture = nullptr;
    void* view = nullptr;
    int32_t width = 0, height = 0;
    uint32_t generation = 0;
};

constexpr int64_t kWholeUploadBytes = 0x400000;

// The table is made at first use and never freed, so a slot's mutex keeps its address until the
// process ends.
Slot* slots() {
    static Slot* table = new Slot[kHostImageSlots];
    return table;
}
int registered = 0;
std::atomic<float> scaleX{1.0f}, scaleY{1.0f};

// An image not registered yet has slot -1 and gives null here, so locking or unlocking it does
// nothing.
Slot* slotOf(const HostImage* image) {
    return image && image->slot >= 0 && image->slot < kHostImageSlots ? &slots()[image->slot] : nullptr;
}

void drop(Slot& s) {
    rvg_texture_object_release(s.view);
    rvg_texture_object_release(s.texture);
    s.view = s.texture = nullptr;
    s.width = s.height = 0;
}

// After a failure the slot's size stays 0, which matches no drawable picture, so the next lookup
// tries again.
bool remake(Slot& s, const HostImage& image) {
    drop(s);
    if (!rvg_texture_objects_make(uint32_t(image.width), uint32_t(image.height), image.pixels, &s.texture, &s.view)) {
        rvg_log_once("rvg-host-image-fail", "rvg: a host image's texture (%dx%d) could not be made", image.width,
                     image.height);
        return false;
    }
    s.width = image.width;
    s.height = image.height;
    s.generation = image.generation;
    return true;
}

}  // namespace

uint64_t rvg_host_image_register(HostImage* image, uint32_t log2Width, uint32_t log2Height) {
    if (!image) return 0;
    if (registered >= kHostImageSlots) {
        rvg_log_once("rvg-host-image-full", "rvg: no room for more host images (%d)", kHostImageSlots);
        return 0;
    }
    uint32_t slot = uint32_t(registered++);
    // Slot 5 with log2 sizes 9 and 8 gives the low word 0x24000005 and the high word 6: the
    // height's four bits straddle the two words.
    uint64_t tex0 = uint64_t(slot) | uint64_t(log2Width & 15) << 26 | uint64_t(log2Height & 15) << 30 | uint64_t(1) << 34;
    Slot& s = slots()[slot];
    {
        std::lock_guard<std::mutex> hold(s.lock);
        s.image = image;
        s.low = uint32_t(tex0);
        s.high = uint32_t(tex0 >> 32) & 0x1F;
    }
    image->slot = int32_t(slot);
    return tex0;
}

void rvg_host_images_lock(const HostImage* image) {
    if (Slot* s = slotOf(image)) s->lock.lock();
}

void rvg_host_images_unlock(const HostImage* image) {
    if (Slot* s = slotOf(image)) s->lock.unlock();
}

bool rvg_host_image_named(uint64_t tex0) { return (tex0 >> 14 & 0xFFF) == 0; }

bool rvg_host_image_texture(uint32_t tex0Low, uint32_t tex0High, RvgTextureLookup* out) {
    uint32_t slot = tex0Low & 0x3FFF;
    // The last block names the movie decoded on the graphics card, not a registered picture.
    if (slot == kRvgMovieBlock) return rvg_movie_bind(out);
    if (slot >= uint32_t(registered)) return false;
    Slot& s = slots()[slot];
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.image || s.low != tex0Low || s.high != (tex0High & 0x1F)) return false;
    HostImage& image = *s.image;
    if (image.width <= 0 || image.height <= 0 || !image.pixels || image.drawWidth <= 0 || image.drawHeight <= 0)
        return false;
    // A change of more than 4 MB is sent whole with the texture made again; fewer rows are sent
    // as they are, cut to the picture.
    const int64_t bytes =
        image.dirtyFirst < image.dirtyEnd ? int64_t(image.width) * (int64_t(image.dirtyEnd) - image.dirtyFirst) * 4 : 0;
    // A picture 1024 wide with 1024 dirty rows is exactly 4 MB and still goes by rows; 1025 rows
    // remake the texture.
    if (!s.texture || s.width != image.width || s.height != image.height || s.generation != image.generation ||
        bytes > kWholeUploadBytes) {
        if (!remake(s, image)) return false;
        image.dirtyFirst = image.dirtyEnd = 0;
    } else if (bytes > 0) {
        // The owner's range may reach outside the picture. Nothing is sent when the cut leaves no
        // rows, yet the range is still cleared.
        const int32_t first = std::max(image.dirtyFirst, 0), end = std::min(image.dirtyEnd, image.height);
        if (end > first) {
            rvg_texture_object_update(s.texture, image.pixels + size_t(first) * size_t(image.width), 0, first,
                                      image.width, end);
        }
        image.dirtyFirst = image.dirtyEnd = 0;
    }
    *out = RvgTextureLookup{};
    out->view = s.view;
    // The region is in the draw's texels, not in pixels, so a picture with more pixels fills the
    // same area.
    out->region[2] = image.drawWidth;
    out->region[3] = image.drawHeight;
    return true;
}

// Scales of 0.05 or less become 0.05, and so does a NaN, because its comparison is false.
void rvg_host_scale_set(float x, float y) {
    scaleX.store(x > 0.05f ? x : 0.05f);
    scaleY.store(y > 0.05f ? y : 0.05f);
}
float rvg_host_scale() { return scaleY.load(); }
float rvg_host_scale_2() { return scaleX.load(); }
