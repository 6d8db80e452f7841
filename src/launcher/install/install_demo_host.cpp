// The host build carries no program resources: no demo replays.
#include "launcher/install/install_demo.h"

namespace install {

std::vector<std::wstring> demo_replay_names() { return {}; }

bool load_demo_replay(const std::wstring&, DemoReplay&) { return false; }

}  // namespace install
