// The career screen's navigation: which root button a return from the game loop focuses, the
// game-loop modes its "go_" actions hand over, where the screen opens again after a choice, and
// the idle time-out of the root page.
#pragma once

#include <cstddef>

namespace kzqx_menu {

// The root page's starting button: 1 after "go_top" (the pages' result 0), else by the mode the
// screen was entered with.
int kzmodeRootFocus(int modeOnEntry, int pagesResult);
// The mode a "go_" action writes, or -1 for a name that is none of them. "go_race" hands over
// the event mode instead and is not in this table.
int kzmodeModeOfAction(const char* action);
// Whether the page loop starts in its root state on this page.
bool kzmodeStartsInRoot(const char* page);
// The page to reopen on: after a race (modes 2 to 4) an "_entry" page gives its event page
// (cut at its last '_'); any other page is kept. False when it does not fit (out left empty).
bool kzmodeReturnPage(const char* current, int mode, char* out, size_t capacity);
// Whether the root page's idle count has run out: more than idle_seconds x 60 fields.
bool kzmodeIdleTimedOut(int idleCount, int idleSeconds);

}  // namespace kzqx_menu
