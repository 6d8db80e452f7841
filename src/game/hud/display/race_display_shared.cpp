/*
 * Keeps one picture pack and one menu font loaded while at least one display holds a reference,
 * counted in file-level variables. The loads go through a replaceable function table, and the pack
 * is handed to the picture lookup once loaded and withdrawn before it is freed. Separately, a
 * small table keyed by display address remembers the settings bits each display last saw, which
 * tells it when they have changed.
 */
#include "game/hud/display/race_display_shared.h"

#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/database/region_units.h"
#include "game/file/texture_set.h"
#include "game/fonts/font_dict.h"
#include "game/hud/objects/hud_pictures.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace {

void* gamePack(const char* path) { return loadTextureSet(path); }
void gameFreePack(void* pack) { gameHeapFree(pack); }
int gameFont(const char* path) { return FontDict::loadFont(path); }
void gameUnloadFont(int slot) { FontDict::unloadFont(slot); }

// The order follows the fields of HudSharedLoads: load pack, free pack, load font, unload font.
const HudSharedLoads kGameLoads = {gamePack, gameFreePack, gameFont, gameUnloadFont};

const HudSharedLoads* gLoads = &kGameLoads;
int gUsers = 0;
void* gPack = nullptr;
// Negative means no font is held; 0 is a valid slot.
int gFontSlot = -1;

// The pictures whose absence changes what the display draws, each with what is lost.
struct Checked {
    const char* picture;
    const char* lost;
};
constexpr Checked kChecked[] = {
    {"meter_sign_rivodevo", "the battery gauge without its sign"},
    {"replay_sign_accel", "KZ8's accel / brake monitor"},
    {"replay_sign_brake", "KZ8's accel / brake monitor"},
    {"replay_sign_kzforce", "KZ8's steering display"},
    {"replay_sign_car", "KZ8's car name"},
    {"car_pointer", "KZ8's map dots"},
    {"rev_14", "the 18,000 rpm dial (onboard)"},
    {"revb_14", "the 18,000 rpm dial (remote)"},
    {"kz_qline_logo_mini", "kz_logo_mini"},
};

// Only logs. It has to run after the pack is handed to the lookup, because it asks for the
// pictures by name.
void reportPack(const char* region) {
    if (!gPack) {
        gamePrintf("hud: race/%s/display.imgs not loaded\n", region);
        return;
    }
    for (const Checked& c : kChecked) {
        if (hudPictureOrNull(c.picture)) {
            gamePrintf("hud: display.imgs %s: found\n", c.picture);
        } else {
            gamePrintf("hud: display.imgs %s: missing, %s\n", c.picture, c.lost);
        }
    }
    gamePrintf("[enhanced] heap: %u KB free, largest block %u KB\n", gameHeapFreeTotal() / 1024,
               gameHeapLargestFree() / 1024);
}

struct BitsEntry {
    const void* display;
    int bits;
};
BitsEntry gBits[8] = {};

}  // namespace

// Null restores the game's loads. Switch only while no display holds a reference, or a pack loaded
// through one table is freed through another.
void setHudSharedLoads(const HudSharedLoads* loads) { gLoads = loads ? loads : &kGameLoads; }

// The count rises even when a load fails, so later displays return at once and the load is tried
// again only after the count has dropped to zero.
void hudSharedAcquire() {
    if (gUsers++ > 0) return;
    if (!gPack) {
        const char* region = regionSetting.name();
        if (!region) region = "US";
        char path[64];
        std::snprintf(path, sizeof path, "race/%s/display.imgs", region);
        gPack = gLoads->loadPack(path);
        hudSetPicturePack(gPack);
        reportPack(region);
    }
    if (gFontSlot < 0) gFontSlot = gLoads->loadFont("font/menu.fnt");
}

void hudSharedRelease() {
    // The count is lowered only when positive, so an extra release changes nothing. With two users
    // the first release leaves 1 and returns; the second reaches 0 and frees.
    if (gUsers <= 0 || --gUsers > 0) return;
    if (gFontSlot >= 0) gLoads->unloadFont(gFontSlot);
    gFontSlot = -1;
    // The lookup must let go of the pack before its memory is freed.
    hudSetPicturePack(nullptr);
    if (gPack) gLoads->freePack(gPack);
    gPack = nullptr;
}

int hudSharedUsers() { return gUsers; }
bool hudFontLoaded() { return gFontSlot >= 0; }

int hudSettingsBits() { return (settings_split_hud() ? 1 : 0) | (settings_single_hud() ? 2 : 0); }

// Stores the new bits while comparing, so a change is reported once and the caller must act on it
// then.
bool layoutBitsChanged(const void* display) {
    const int bits = hudSettingsBits();
    for (BitsEntry& e : gBits) {
        if (e.display != display) continue;
        const bool changed = e.bits != bits;
        e.bits = bits;
        return changed;
    }
    BitsEntry* slot = &gBits[0];
    for (BitsEntry& e : gBits) {
        if (!e.display) {
            slot = &e;
            break;
        }
    }
    *slot = BitsEntry{display, bits};
    return false;
}

// Without this, a new display constructed at the same address would inherit the old one's bits.
void layoutBitsForget(const void* display) {
    for (BitsEntry& e : gBits)
        if (e.display == display) e = BitsEntry{};
}
