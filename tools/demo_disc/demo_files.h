// The files of a demo disc's game volume, by their volume path ('/' between names).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demo_disc {

using DemoFiles = std::vector<std::pair<std::string, std::string>>;

inline std::string as_string(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace demo_disc
