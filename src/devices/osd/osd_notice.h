// The on-screen notice: one short line at the top centre of the picture for two seconds (a
// screenshot taken, a buffer raised). Any thread may post one; a new one replaces the one shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"

enum : int64_t { k_osd_notice_ns = 2000000000 };

// Shows the text on the screen for two seconds, from now.
void osd_notice_post(const char* text);
// Posts at a time of the steady clock (osd_notice_post posts now). At most 255 bytes are kept.
void osd_notice_post_at(const char* text, int64_t now_ns);
// The notice's text while it shows at that time; false when none does.
bool osd_notice_shown(int64_t now_ns, std::string* text);
// The notice's panel in a frame of that size.
std::vector<OsdPiece> osd_notice_panel(const std::string& text, int width, int height, OsdTextCells cells);
