// Stand-ins for the initialisers of the split-screen and link battles' race units until those
// race kinds are built: registered under their units' console addresses, they list no kind yet.
#include "platform/static_init.h"

void race_link_battle_static_init() {}
void race_split_battle_static_ctor() {}

namespace {
const static_init_unit kRaceLinkBattleUnit(race_link_battle_static_init, 0x186728, "race_link_battle_static_init");
const static_init_unit kRaceSplitBattleUnit(race_split_battle_static_ctor, 0x184718, "race_split_battle_static_ctor");
}  // namespace
