// The Controls page of the launcher's main window: the seven binding sets and the hotkeys of
// kz8pc.ini, their dead zones and wheels, a live readout of the chosen device, and the capture
// of new bindings from keys, the mouse and devices. Window thread only.
#pragma once

#include <string>

struct HWND__;
struct HINSTANCE__;
struct HFONT__;
struct tagMSG;
struct tagDRAWITEMSTRUCT;

namespace controls {

enum : int { id_first = 1400, id_last = 1699, timer_id = 19523 };

void create_page(HWND__* page, HINSTANCE__* instance, const std::wstring& settings_path);
void set_active(bool active);
void on_command(int id, int code);
void on_slider(int id, int code);
// False for any timer but the page's.
bool on_timer(unsigned long long timer);
bool draw_sub_tab(const tagDRAWITEMSTRUCT& item);
// The capture's message filter: true when the message is consumed.
bool capture_hotkey(tagMSG& message);
void layout_page(int dpi);
void set_fonts(HFONT__* normal, HFONT__* caption);
bool is_page_label(HWND__* window);
// Forgets the windows of a page whose window was destroyed.

}  // namespace controls
