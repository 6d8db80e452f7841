// What the settings units share: reading and writing one key of kz8pc.ini, and the steps of
// the start-up read that each unit owns.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "files/settings/settings.h"

std::string settings_read_text(const char* section, const char* key, const char* fallback, int size);
// Writes the key's text; a null text deletes the key.
void settings_write(const char* section, const char* key, const char* text);
void settings_write_int(const char* section, const char* key, int value);

// An on/off setter's steps: store, and when the value changed write "on" or "off".
bool settings_store_flag(std::atomic<bool>& cell, bool on, const char* section, const char* key);
// An integer setter's steps after clamping: store, and when the value changed write "%d".
bool settings_store_int(std::atomic<int32_t>& cell, int value, const char* section, const char* key);
// A choice setter's steps: nothing for an index outside the list; store; write the list's text.
bool settings_store_choice(std::atomic<int32_t>& cell, int index, const char* const* list, int count,
                           const char* section, const char* key);

// Guards the forced course and the course list, nothing else.
std::mutex& settings_lock();

void settings_read_display_and_languages();
void settings_read_graphics_first();
void settings_read_hud_colors();
void settings_read_graphics_second();
void settings_read_audio();
void settings_read_car_kinds();
void settings_read_debug();
void settings_read_textures();
void settings_read_game();
