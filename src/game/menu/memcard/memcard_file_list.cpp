/*
 * Cuts one heap block into equal cells and keeps a linked list of file objects built inside them.
 * Unused cells wait on the stack free_: add pops one, and removeFile unlinks a file, ends it and
 * pushes its address back. With the stack empty, the owner's rule picks a file to evict, so an add
 * can end a file that a caller still points to. A listing index of -1024 or lower marks a file as
 * stale until it is renumbered or removed.
 */
#include "game/menu/memcard/memcard_file_list.h"

#include <cstring>

#include "kernel/game_heap.h"

namespace kzqx_menu {

MemorycardFileList::MemorycardFileList(int cells) : cellSize_(memorycardFileCellSize()) {
    storage_ = static_cast<uint8_t*>(gameHeapMemalign(64, cellSize_ * size_t(cells > 0 ? cells : 0) + 64));
    if (!storage_) return;
    // Pushed from the highest address down, so takeCell, which pops from the back, hands out the
    // lowest cell first.
    for (int i = cells - 1; i >= 0; --i) free_.push_back(storage_ + cellSize_ * size_t(i));
}

MemorycardFileList::~MemorycardFileList() {
    while (head) removeFile(first());
    if (storage_) gameHeapFree(storage_);
}

void* MemorycardFileList::takeCell() {
    if (free_.empty()) {
        // The file rated farthest gives its cell up (the first of equal ones).
        MemorycardFile* victim = nullptr;
        int32_t worst = 0;
        for (MemorycardFile* f = first(); f; f = nextOf(f)) {
            int32_t d = rule_ ? rule_(owner_, f) : 0;
            if (!victim || d > worst) {
                victim = f;
                worst = d;
            }
        }
        if (!victim) return nullptr;
        // This pushes the victim's cell last, so the pop below gets that very cell.
        removeFile(victim);
    }
    void* cell = free_.back();
    free_.pop_back();
    return cell;
}

MemorycardFile* MemorycardFileList::add(int32_t listingIndex, const MemcardEntry& entry) {
    void* cell = takeCell();
    if (!cell) return nullptr;
    MemorycardFile* f = makeMemorycardFile(cell, listingIndex, entry);
    append(f);
    return f;
}

MemorycardFile* MemorycardFileList::findByIndex(int32_t listingIndex) const {
    for (MemorycardFile* f = first(); f; f = nextOf(f)) {
        if (f->listingIndex == listingIndex) return f;
    }
    return nullptr;
}

MemorycardFile* MemorycardFileList::findByName(const char* name) const {
    for (MemorycardFile* f = first(); f; f = nextOf(f)) {
        if (std::strcmp(f->name(), name) == 0) return f;
    }
    return nullptr;
}

void MemorycardFileList::markAllStale() {
    for (MemorycardFile* f = first(); f; f = nextOf(f)) {
        // Index 0 becomes -1024 and 5 becomes -1029, so the old index can be computed back.
        // Indexes already negative stay as they are.
        if (f->listingIndex >= 0) f->listingIndex = -f->listingIndex - 1024;
    }
}

void MemorycardFileList::removeStale() {
    for (MemorycardFile* f = first(); f;) {
        MemorycardFile* next = nextOf(f);
        if (f->listingIndex <= -1024) removeFile(f);
        f = next;
    }
}

MemorycardFile* MemorycardFileList::replaceByDamaged(MemorycardFile* file) {
    if (!file || file->iconPicture() == kPictureDamaged) return file;
    int32_t index = file->listingIndex;
    MemcardEntry entry = file->entry;
    int position = indexOf(file);
    // The index, entry and position are taken before this because it ends the object. It also
    // leaves a cell on free_, so the pop below needs no check for empty.
    removeFile(file);
    void* cell = free_.back();
    free_.pop_back();
    MemorycardFile* damaged = makeDamagedFile(cell, index, entry);
    insertAt(damaged, position);
    return damaged;
}

void MemorycardFileList::removeFile(MemorycardFile* file) {
    remove(file);
    endMemorycardFile(file, true);
    free_.push_back(file);
}

void MemorycardFileList::clear() {
    for (MemorycardFile* f = first(); f; f = nextOf(f)) f->releaseResources();
    if (head) memorycardFieldWait(2);
    for (MemorycardFile* f = first(); f; f = nextOf(f)) f->releaseIcon(1);
    while (head) removeFile(first());
}

void MemorycardFileList::setVictimRule(VictimRule rule, void* owner) {
    rule_ = rule;
    owner_ = owner;
}

}  // namespace kzqx_menu
