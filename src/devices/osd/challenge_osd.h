// The challenge panel at the bottom left: the challenge modes switched on (money decay, car
// decay, course shrinkage) with the lines the challenge code writes for each.
#pragma once

#include <vector>

#include "devices/osd/osd_panel.h"

enum : int { k_challenge_modes = 3, k_challenge_slots = 2 };

void challenge_osd_set_shown(bool shown);
bool challenge_osd_shown();
// Replaces a mode's two lines (a null list or text: empty); other modes are ignored.
void challenge_osd_set_texts(int mode, const char* const* texts);
// Null or empty: "CHALLENGE MODES".
void challenge_osd_set_title(const char* title);

// The panel with the modes that are on, in a frame of that size; nothing when it is not shown or
// no mode is on.
std::vector<OsdPiece> challenge_osd_panel(const bool modes_on[k_challenge_modes], int width, int height,
                                          OsdTextCells cells);
