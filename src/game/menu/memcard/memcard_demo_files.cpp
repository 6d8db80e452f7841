/*
 * Builds the list of demonstration replays as memory-card file objects, so that the demo loader
 * can show them like files on a card. The build without arguments gathers names and levels from
 * the product configuration and the player's licence, then hands them to the other build. That one
 * empties the list, reads each allowed demo's thumbnail and makes a file object of the matching
 * kind with its information already filled in. The manager owns these objects until the next clear
 * or its destruction.
 */
#include "game/menu/memcard/memcard_demo_files.h"

#include <cstring>
#include <string>

#include "base/stdlib/game_printf.h"
#include "game/database/product_config.h"
#include "game/menu/framework/menu_files.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {
namespace {

constexpr int32_t kDemoReplay = 2;
constexpr int32_t kDemoBestLap = 3;
constexpr int32_t kDemoSize = -3;  // shown as "----": the demos have no size on a card

// Put together byte by byte, so neither the buffer's alignment nor the machine's byte order
// matters.
int32_t kindOf(const uint8_t* bytes) {
    return int32_t(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24);
}

}  // namespace

MemorycardDemoFileManager::~MemorycardDemoFileManager() { clear(); }

void MemorycardDemoFileManager::clear() {
    for (MemorycardFile* f : files_) endMemorycardFile(f, false);
    files_.clear();
}

void MemorycardDemoFileManager::build() {
    std::vector<std::pair<const char*, int>> demos;
    // Without a configuration the list of demos is empty, and the build below still clears the
    // former files.
    if (const ProductConfig* config = ProductConfig::instance()) {
        for (int i = 0; i < config->cardDemoCount(); ++i) demos.emplace_back(config->cardDemoName(i), config->cardDemoLevel(i));
    }
    const int level = gameStatus && gameStatus->hasLicenceS() ? 1 : 0;
    build(demos, level);
}

void MemorycardDemoFileManager::build(const std::vector<std::pair<const char*, int>>& demos, int level) {
    // Files from an earlier build are ended first, so pointers got from fileAt do not outlive a
    // rebuild.
    clear();
    for (const auto& [name, required] : demos) {
        // A demo of level 1 is left out while the player's level is 0.
        if (required > level || !name) continue;
        const std::string path = std::string("demo/") + name;
        MemcardEntry entry{};
        // The path stands in the entry's name, which the demo read opens as a game file.
        if (path.size() >= sizeof entry.name || path.find("..") != std::string::npos) {
            gamePrintf("PC: memory card: the demo name %s is refused\n", name);
            continue;
        }
        // The terminator is not copied; the entry starts zeroed and the path is shorter than the
        // name field, so a zero follows it.
        std::memcpy(entry.name, path.data(), path.size());
        uint32_t size = 0;
        uint8_t* thumb = readMenuFile(("demo/thumbnail/" + std::string(name)).c_str(), &size);
        // The 96 bytes cover both the kind word and the block copied below.
        if (!thumb || size < 96) {
            gamePrintf("PC: memory card: the demo thumbnail of %s is missing or short\n", name);
            if (thumb) gameHeapFree(thumb);
            continue;
        }
        MemorycardKZ8File* file = nullptr;
        const int32_t kind = kindOf(thumb);
        // The index is the list's current size, so demos that were skipped leave no gaps in the
        // numbering.
        if (kind == kDemoReplay) file = new MemorycardReplayFile(int32_t(files_.size()), &entry);
        else if (kind == kDemoBestLap) file = new MemorycardBestlapReplayFile(int32_t(files_.size()), &entry);
        if (file) {
            // The information comes from the thumbnail, and the flags mark it as present.
            std::memcpy(file->summary.bytes, thumb, 96);
            file->summaryValid = 1;
            file->headerLoaded = 1;
            file->shown = 1;
            file->clusters = kDemoSize;
            files_.push_back(file);
        }
        // The block has been copied by now, so the thumbnail is freed whether or not its kind gave
        // a file.
        gameHeapFree(thumb);
    }
}

}  // namespace kzqx_menu
