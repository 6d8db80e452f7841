// Music files are opened quietly: a listed file that is missing is one warning of the list, not
// a file error in the log. Names from the list stay under bgm/ unless the user wrote a full path.
#include "game/sound/music_list.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/game/game_file.h"
#include "game/file/game_volume.h"

namespace kzqx_sound {
namespace {

constexpr uint32_t kLargestList = 67108863;
constexpr int kLoggedWarnings = 40;

// Adapts a game file to the probe's reader: context points to the int handle, which must stay
// alive and open while the probe runs.
int readHandle(void* context, uint32_t offset, void* buffer, uint32_t count) {
    const int64_t got = game_file_read(*static_cast<const int*>(context), offset, buffer, count);
    return got < 0 ? -1 : int(got);
}

uint32_t handleSize(int handle) {
    const uint64_t size = game_file_size(handle);
    return size >= 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(size);
}

}  // namespace

// Quiet mode is switched on and off around the whole search, so a return added in between would
// leave file errors silenced.
int bgm_file_open(const char* name) {
    game_file_quiet(true);
    int handle = -1;
    if (spu2::path_is_absolute(name)) {
        handle = game_file_open(name);
    } else {
        const std::string path = std::string("bgm/") + name;
        char host[512];
        if (fsLocate(path.c_str(), host, sizeof host, nullptr, nullptr) == 0 && host[0]) handle = game_file_open(host);
    }
    game_file_quiet(false);
    return handle;
}

// The cap matters to callers that round up to sectors: 0xFFFFF801 bytes would become 0x200000
// sectors, which is 2^32 bytes.
bool bgm_file_size(const char* name, uint32_t* size) {
    const int handle = bgm_file_open(name);
    if (handle < 0) return false;
    const uint32_t bytes = handleSize(handle);
    game_file_close(handle);
    // Counted in 2048-byte sectors, rounded up, the size must still fit 32 bits.
    *size = bytes >= 0xFFFFF801u ? 0xFFFFF800u : bytes;
    return true;
}

// The listed name is tried first, then its other form. A file that opens but fails the probe does
// not end the search, and found tells which form won; it is written only on success.
bool bgm_file_check(const std::string& name, spu2::BgmFileInfo* info, std::string* found) {
    const std::string candidates[2] = {name, spu2::music_name_other_form(name)};
    for (const std::string& candidate : candidates) {
        if (candidate.empty()) continue;
        int handle = bgm_file_open(candidate.c_str());
        if (handle < 0) continue;
        const uint32_t size = handleSize(handle);
        const bool probed = spu2::audio_file_probe(readHandle, &handle, size, info, false, false);
        game_file_close(handle);
        if (probed) {
            *found = candidate;
            return true;
        }
    }
    return false;
}

bool bgm_name_other_form(char* name, size_t capacity) {
    const std::string other = spu2::music_name_other_form(name);
    // The closing zero needs a byte too, so a 448-byte buffer takes at most 447 characters. On
    // failure the buffer keeps its old name.
    if (other.empty() || other.size() >= capacity) return false;
    std::memcpy(name, other.c_str(), other.size() + 1);
    return true;
}

// Only absolute names are tested by opening them; a relative name is accepted without a look at
// the disc.
bool music_file_usable(const char* name) {
    if (!spu2::path_is_absolute(name)) return true;
    const int handle = bgm_file_open(name);  // a folder does not open as a file
    if (handle < 0) return false;
    game_file_close(handle);
    return true;
}

std::vector<uint8_t> bgm_list_load() {
    const int handle = bgm_file_open("ads.txt");
    if (handle < 0) return {};
    const uint64_t size = game_file_size(handle);
    std::string text;
    // An empty or too large file and a short read all leave text empty, so they share the one
    // fallback message below.
    if (size >= 1 && size <= kLargestList) {
        text.resize(size_t(size));
        if (game_file_read(handle, 0, text.data(), uint32_t(size)) != int64_t(size)) text.clear();
    }
    game_file_close(handle);
    if (text.empty()) {
        gamePrintf("PC: bgm/ads.txt could not be read: bgm/ads.inf is used\n");
        return {};
    }
    spu2::BgmTrackList list;
    std::vector<std::string> warnings;
    spu2::bgm_list_parse(text, &list, &warnings);
    // Parsing and resolving add to the same warnings, which are printed together after the summary
    // line. bgm_file_check is handed over to find and probe the listed files.
    std::vector<uint8_t> table = spu2::bgm_list_resolve(list, bgm_file_check, &warnings);
    int tracks = 0, groups = 0;
    for (const auto& group : list.groups) {
        tracks += int(group.size());
        groups += group.empty() ? 0 : 1;
    }
    gamePrintf("PC: the music list from bgm/ads.txt: %d tracks in %d groups%s\n", tracks, groups,
               warnings.empty() ? "" : " (warnings below)");
    // With 43 warnings, 40 are printed and the line after the loop reports 3 more.
    for (size_t i = 0; i < warnings.size() && i < size_t(kLoggedWarnings); ++i) {
        gamePrintf("PC: bgm/ads.txt %s\n", warnings[i].c_str());
    }
    if (warnings.size() > size_t(kLoggedWarnings)) {
        gamePrintf("PC: bgm/ads.txt: %d more warnings\n", int(warnings.size()) - kLoggedWarnings);
    }
    return table;
}

}  // namespace kzqx_sound
