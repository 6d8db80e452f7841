// The launcher's own demo replays (the licence tests', the arcade time trials'), written into
// every data folder it fills over the disc's replays of the same names and their "_" variants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace install {

struct DemoReplay {
    std::wstring name;  // also the file name written
    const void* bytes = nullptr;
    size_t size = 0;
};

// The replays carried as resources of type "KZ8DEMO" by the launcher program, in the order the
// system lists them; empty when the program carries none (the host build has no resources).
std::vector<std::wstring> demo_replay_names();
// Finds one; false when it is missing or empty.
bool load_demo_replay(const std::wstring& name, DemoReplay& replay);

// With the replays given (the tests pass their own). When a folder or a file could not be
// written, `write_error` (when given) gets the system's code; it stays 0 for a missing replay.
bool write_demo_replays(const std::vector<std::wstring>& names, bool (*load)(const std::wstring&, DemoReplay&),
                        const std::wstring& data_folder, bool only_changed, int& count, std::wstring& message,
                        const std::vector<std::wstring>* disc_names, uint32_t* write_error = nullptr);
bool write_demo_replays(const std::wstring& data_folder, bool only_changed, int& count, std::wstring& message,
                        const std::vector<std::wstring>* disc_names = nullptr, uint32_t* write_error = nullptr);

}  // namespace install
