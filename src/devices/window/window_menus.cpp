// The hooks through which the window reaches the menus over the picture and the memory cards.
#include "base/log/service_hooks.h"
#include "devices/window/window_services.h"

namespace {

// These fill the table until the menus are handed in, so callers can call through it without
// testing for null.
bool none_open() { return false; }
void no_action() {}
void no_key(int, bool) {}
bool no_card_busy() { return false; }

// The initialisers go by position and must follow the field order of window_menu_hooks: four for
// settings, four for system, then memcard_busy.
const window_menu_hooks k_stand_ins{none_open, no_action, no_action, no_key,
                                    none_open, no_action, no_action, no_key, no_card_busy};
window_menu_hooks g_menus = k_stand_ins;

const service_hook k_menu_hook_names[] = {
    KZ8_SERVICE_HOOK(window_menu_hooks, settings_is_open, "window.menus.settingsIsOpen"),
    KZ8_SERVICE_HOOK(window_menu_hooks, settings_toggle, "window.menus.settingsToggle"),
    KZ8_SERVICE_HOOK(window_menu_hooks, settings_close, "window.menus.settingsClose"),
    KZ8_SERVICE_HOOK(window_menu_hooks, settings_key, "window.menus.settingsKey"),
    KZ8_SERVICE_HOOK(window_menu_hooks, system_is_open, "window.menus.systemIsOpen"),
    KZ8_SERVICE_HOOK(window_menu_hooks, system_toggle, "window.menus.systemToggle"),
    KZ8_SERVICE_HOOK(window_menu_hooks, system_close, "window.menus.systemClose"),
    KZ8_SERVICE_HOOK(window_menu_hooks, system_key, "window.menus.systemKey"),
    KZ8_SERVICE_HOOK(window_menu_hooks, memcard_busy, "window.menus.memcardBusy"),
};
// The variable exists for its initialiser, which makes the call during static initialisation.
const bool g_menu_hooks_listed = service_hooks_listed<g_menus>(&k_stand_ins, k_menu_hook_names);

}  // namespace

void window_menus_set(const window_menu_hooks& hooks) { g_menus = hooks; }
const window_menu_hooks& window_menus() { return g_menus; }
