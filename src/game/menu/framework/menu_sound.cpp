/*
 * Passes menu sound requests to the installed port and picks the music for each page by its name.
 * Requests made without a port are dropped. PageMusic remembers the last source chosen, so moving
 * between pages of the same source sends no request.
 */
#include "game/menu/framework/menu_sound.h"

#include <cstring>
#include "base/log/service_hooks.h"

namespace kzqx_menu {

namespace {
SoundPort* g_port = nullptr;

const bool gSoundPortHookListed = service_hook_slot_listed<g_port>("menu.sound.port");

bool startsWith(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }
}  // namespace

void setSoundPort(SoundPort* port) { g_port = port; }
SoundPort* soundPort() { return g_port; }

void playSe(int n) {
    if (g_port && g_port->effectsOn()) g_port->playEffect(n);
}

namespace {

void menuMusic(int source, int song, float volume, bool keepSame) {
    if (!g_port || !g_port->menuMusicOn()) return;
    g_port->setMusicVolumeKind(1);
    g_port->playMusic(source, song, volume, keepSame);
}

}  // namespace

void startMenuBgm(int source, int song, float volume) { menuMusic(source, song, volume, true); }
void playMenuMusic(int source, int song, float volume) { menuMusic(source, song, volume, false); }

// The first match wins, and names that match nothing, like null, give 35, meaning no music.
// Prefixes without a slash match longer names too, so "map2" gives 5.
int PageMusic::sourceFor(const char* name) {
    if (!name) return 35;
    if (startsWith(name, "cd/") || !std::strcmp(name, "00cmn/cd_ride_sure")) return 2;
    if (startsWith(name, "at/") || !std::strcmp(name, "00cmn/ws_fit_sure")) return 16;
    if (startsWith(name, "lc/")) return 7;
    if (startsWith(name, "r/")) return 4;
    if (startsWith(name, "replay_theater")) return 26;
    if (!std::strcmp(name, "00cmn/race_info")) return 4;
    if (startsWith(name, "ts/")) return 15;
    if (startsWith(name, "map")) return 5;
    if (startsWith(name, "mt/")) return 9;
    if (startsWith(name, "ar/")) return 0;
    if (startsWith(name, "hm/")) return 6;
    return 35;
}

void PageMusic::choose(const char* name) {
    int source = sourceFor(name);
    // Going from "cd/a" to "cd/b" stays on source 2 and leaves the music alone.
    if (source == current) return;
    if (source == 35) {
        if (g_port) g_port->stopMusic();
    } else {
        startMenuBgm(source, 0, 1.0f);
    }
    // Recorded whether or not a port took the request.
    current = source;
}

}  // namespace kzqx_menu
