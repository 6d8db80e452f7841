/*
 * Finds pictures by name in the current texture pack and uploads a picture only if it is not among
 * the last 64 remembered. Changing the pack empties that memory, so its pictures are uploaded
 * afresh.
 */
#include "game/hud/hud_pictures.h"

#include "game/file/texture_set.h"
#include "game/gl/gl_texture.h"

namespace {

void* g_pack = nullptr;
// The pictures uploaded so far; the oldest gives way when all are taken.
constexpr int kResident = 64;
const void* g_resident[kResident] = {};
int g_nextResident = 0;

}  // namespace

void hudSetPicturePack(void* pack) {
    g_pack = pack;
    for (const void*& r : g_resident) r = nullptr;
    g_nextResident = 0;
}

void* hudPicturePack() { return g_pack; }

const void* hudPicture(const char* name) { return g_pack && name ? findTexture(g_pack, name) : nullptr; }

const void* hudPictureOrNull(const char* name) {
    const void* picture = hudPicture(name);
    // Also covers a missing pack, which must not reach the second lookup.
    if (!picture) return nullptr;
    return picture == findTexture(g_pack, "00no_texture") ? nullptr : picture;
}

void hudMakeResident(const void* picture) {
    if (!picture) return;
    for (const void* r : g_resident)
        if (r == picture) return;
    rvgTex1Upload(picture);
    // Slots are reused in upload order; using a picture again does not renew its place.
    g_resident[g_nextResident] = picture;
    g_nextResident = (g_nextResident + 1) % kResident;
}
