// The bounded pool of file objects one card's file list keeps: a fixed number of cells, each
// big enough for any kind; when none is free the file the owner rates farthest from what is on
// screen gives its cell up.
#pragma once

#include <cstdint>
#include <vector>

#include "game/menu/framework/menu_object.h"
#include "game/menu/memcard/memcard_file.h"

namespace kzqx_menu {

class MemorycardFileList : public pList {
public:
    // Rates how far a file is from what is shown (larger: farther).
    using VictimRule = int32_t (*)(void* owner, const MemorycardFile* file);

    explicit MemorycardFileList(int cells);
    ~MemorycardFileList() override;

    // A file of the listed directory's kind, appended at the tail; null when no cell can be had.
    MemorycardFile* add(int32_t listingIndex, const MemcardEntry& entry);
    MemorycardFile* findByIndex(int32_t listingIndex) const;
    MemorycardFile* findByName(const char* name) const;  // exact, letter case kept
    void markAllStale();
    void removeStale();
    // A damaged file in the place of one whose directory cannot be read.
    MemorycardFile* replaceByDamaged(MemorycardFile* file);
    void removeFile(MemorycardFile* file);
    // Every file let go: its resources, two fields for frames still drawing it, its icon.
    void clear();
    void setVictimRule(VictimRule rule, void* owner);

    MemorycardFile* first() const { return static_cast<MemorycardFile*>(head); }
    static MemorycardFile* nextOf(const MemorycardFile* f) { return static_cast<MemorycardFile*>(f->next); }
    int freeCells() const { return int(free_.size()); }

private:
    void* takeCell();

    size_t cellSize_;
    uint8_t* storage_;
    std::vector<void*> free_;
    VictimRule rule_ = nullptr;
    void* owner_ = nullptr;
};

}  // namespace kzqx_menu
