// The demo loader's list: the demonstration replays of the game data that the player's progress
// has opened, shown as the files of one card (index 256, 8 a row) that is always present,
// listed and idle.
#pragma once

#include <cstdint>
#include <vector>

#include "game/menu/memcard/memcard_idle_files.h"

namespace kzqx_menu {

class MemorycardDemoFileManager : public MemorycardIdleFileManager {
public:
    static constexpr int32_t kCardIndex = 256;

    MemorycardDemoFileManager() = default;
    ~MemorycardDemoFileManager() override;
    MemorycardDemoFileManager(const MemorycardDemoFileManager&) = delete;
    MemorycardDemoFileManager& operator=(const MemorycardDemoFileManager&) = delete;

    // The list made afresh: the product configuration's card demos that the level allows (1
    // once licence S is cleared, else 0), each from its thumbnail "demo/thumbnail/<name>"
    // (its first word the kind: 2 a replay, 3 a best-lap replay; its first 96 bytes the
    // information block). A thumbnail that is missing, short or of another kind gives no file.
    void build();
    // The same from a list of (name, level) with the level the player has reached.
    void build(const std::vector<std::pair<const char*, int>>& demos, int level);
    void clear();

    int32_t cardIndex() const override { return kCardIndex; }
    int32_t shownCount() const override { return int32_t(files_.size()); }
    MemorycardFile* fileAt(int32_t i) override { return i >= 0 && i < shownCount() ? files_[size_t(i)] : nullptr; }
    int32_t columns() const override { return 8; }

private:
    std::vector<MemorycardFile*> files_;
};

}  // namespace kzqx_menu
