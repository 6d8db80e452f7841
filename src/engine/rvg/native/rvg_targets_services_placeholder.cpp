// Stand-in for the service of rvg_targets_services.h whose unit is not built yet: the settings
// menu's overlay, which draws nothing.
#include "engine/rvg/native/rvg_targets_services.h"

void settings_menu_render(ID3D11RenderTargetView*) {}
