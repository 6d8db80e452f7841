// The game's start-up wiring: every service hook the game's areas reach their neighbours
// through, set once before the first game thread runs, one place per area. What a hook's area
// has not built yet stays at its stand-in, and the start-up report names it.
#pragma once

void gameWiringInstall();

// The menu screens' own parts of it, beside the runners whose functions they set.
void installArcadeHooks();
void installCareerHooks();
// The controller ports' link calls over the link node and exchange.
void installLinkHooks();
