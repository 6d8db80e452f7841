// The licence-won screen (the licence card turning over its messages) and the trophy-won screen
// of a championship won (one of ten trophies, chosen by weight, with the series bonus counted up).
#pragma once

#include <cstdint>

#include "game/app/prize_model.h"
#include "game/menu/prizes/prize_screens.h"

namespace kzqx_menu {

class PrizeControlBase : public ControlBaseWithPageManager {
public:
    PrizeBase model;
    RenderBase renderer;
};

class LicenseGetControl : public PrizeControlBase {
public:
    int licence = 0;
};

class TrophyGetControl : public PrizeControlBase {
public:
    TrophyGetControl(int64_t credits, int64_t bonus) : bonus(bonus), counter(credits, credits + bonus) {}
    int64_t bonus;
    PrizeCounter counter;
    bool counting = false;
};

constexpr int kTrophyCount = 10;
// The trophy of a won championship: an index 0 to 9 as it is; any other chosen by the trophies'
// weights, each raised by 165.333 x completion cubed, at r (0 <= r < 1).
int chooseTrophy(int index, float completion, float r);
// The prize model file of a licence (0 B .. 5 R; others B's) or a trophy.
void licenceModelPath(int licence, char* out, int size);
void trophyModelPath(int trophy, char* out, int size);

// The licence-won screen; the licence's screen flag and its record with the gameplay options
// after. 0 (nothing shown or written) when its memory cannot be had.
int runLicenseGetControl(int licence);
int runLicenseGetControl(kzqx_game::GameStatus& status, int licence);
// The trophy-won screen with the bonus counted up; the bonus then paid, the trophy counted.
int runTrophyGetControl(int64_t bonus, int trophy);
int runTrophyGetControl(kzqx_game::GameStatus& status, int64_t bonus, int trophy);

}  // namespace kzqx_menu
