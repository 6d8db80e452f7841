// The text rules of the panels: folding names to plain ASCII and cutting a text to a width.
#pragma once

#include <string>

#include "devices/osd/osd_panel.h"

// The text cut at a character to fit the width at the scale, ending in "..." when cut.
std::string text_fit_width(const std::string& text, float width, int scale, OsdTextCells cells);
// A text of the system's ANSI code page folded to plain printable ASCII.
std::string text_fold_plain(const char* text);
// The last step of the folding: UTF-16 text already folded by the system to plain ASCII.
std::string text_fold_ascii(const std::u16string& folded);
