#include "game/hud/objects/hud_pictures.h"

#include "game/file/texture_set.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"

namespace {

void* g_pack = nullptr;

}  // namespace

void hudSetPicturePack(void* pack) { g_pack = pack; }

void* hudPicturePack() { return g_pack; }

const void* hudPicture(const char* name) { return g_pack && name ? findTexture(g_pack, name) : nullptr; }

const void* hudPictureOrNull(const char* name) {
    const void* picture = hudPicture(name);
    if (!picture) return nullptr;
    return picture == findTexture(g_pack, "00no_texture") ? nullptr : picture;
}

void hudMakeResident(const void* picture) {
    // A pack's pictures all name the start of graphics memory as their place: each is given a
    // place of its own by the allocator (and moved there) before it is drawn.
    if (picture) vramAllocator().makeResident(const_cast<void*>(picture));
}
