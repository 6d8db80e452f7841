/*
 * Runs a worker thread that fills one memory card's file list in small steps, starting around the
 * cursor. Each turn takes over the requested cursor, window and state and, while running, does one
 * job: count the directories, sort them into table_, or load a header, size or icon. table_ maps a
 * position to a listing index, positionOf_ maps it back, and list_ holds file objects for as many
 * indexes as it has cells. Directory entries come through a small page cache. An error stops the
 * work until resume, and the refresh methods renumber the files after the card's contents change.
 */
#include "game/menu/memcard/memcard_file_manager.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/menu/memcard/memcard_names.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

MemorycardFileManager::MemorycardFileManager() : list_(kCells) {
    table_ = static_cast<MemcardPosition*>(gameHeapMemalign(64, sizeof(MemcardPosition) * kMemcardPositions));
    slots_ = static_cast<PageSlot*>(gameHeapMemalign(64, sizeof(PageSlot) * kPageSlots));
    if (slots_) {
        // The heap hands back raw memory, so each slot is constructed in place before emptyCache
        // or cachedEntry reads its page number.
        for (int i = 0; i < kPageSlots; ++i) new (&slots_[i]) PageSlot();
    }
    list_.setVictimRule(victimRule, this);
}

MemorycardFileManager::~MemorycardFileManager() {
    // The thread works on the list, table and slots, so it has to be stopped before they are let
    // go.
    if (started_) stop();
    list_.clear();
    if (table_) gameHeapFree(table_);
    if (slots_) gameHeapFree(slots_);
    if (stack_) gameHeapFree(stack_);
}

void MemorycardFileManager::setCard(int port) { card_ = port * 4; }

bool MemorycardFileManager::cardPresent() const { return memcardCardType(card_) == 2; }

// Null comes back only for a position outside the shown range, which covers every position while
// shown_ is -1. Inside the range a negative index gives the shared deleted_ object, and a file
// without a cell at the moment gives the shared dummy_, so a result need not belong to list_.
MemorycardFile* MemorycardFileManager::fileAt(int32_t position) {
    if (position < 0 || position >= shown_) return nullptr;
    int32_t index = table_[position].index;
    if (index < 0) return &deleted_;
    MemorycardFile* f = list_.findByIndex(index);
    return f ? f : &dummy_;
}

void MemorycardFileManager::emptyCache() {
    for (int i = 0; i < kPageSlots; ++i) slots_[i].page = -1;
    // Without this, the next read into the slot used last would look like a repeated use and get
    // no new stamp.
    lastSlot_ = -1;
}

void MemorycardFileManager::reset() {
    ready_ = true;
    present_ = false;
    sorted_ = false;
    working_ = false;
    cursor_ = top_ = 0;
    // The value -1 means not known yet: it makes workStep count again, and fileAt returns null
    // until a sort has set shown_.
    total_ = shown_ = -1;
    listedLogged_ = false;
    positionOf_.clear();
    emptyCache();
    list_.clear();
}

void MemorycardFileManager::resume() {
    // error_ outranks a run request in turn, so it has to be cleared here or the thread would go
    // straight back to stopped.
    error_ = false;
    runRequest_ = true;
}

bool MemorycardFileManager::takeChanged() {
    // The thread may pick up the card's change first, in workStep. Both places record it in
    // changed_, so the caller learns of it either way.
    if (memcardTakeChanged(card_)) changed_ = true;
    return changed_;
}

void MemorycardFileManager::setSortMode(int32_t mode) {
    if (mode != sortMode_ || !sorted_) {
        // Only marks the order as outdated; the thread sorts again on a later step. Asking for the
        // current mode while it is sorted costs nothing.
        sorted_ = false;
        sortMode_ = mode;
    }
}

void MemorycardFileManager::setPatternKind(int32_t kind) {
    if (kind == patternKind_) return;
    patternKind_ = kind;
    list_.clear();
    switch (kind) {
    case 2: pattern_ = ownSavePattern(0); break;
    case 3: pattern_ = ownSavePattern('R'); break;
    case 4: pattern_ = ownSavePattern('B'); break;
    case 5: pattern_ = ownSavePattern('S'); break;
    default: pattern_ = "/*"; break;
    }
    // The cached pages were listed with the previous pattern, so their entries and indexes do not
    // fit the new one.
    emptyCache();
}

void MemorycardFileManager::setMatchingOnly(bool on) {
    if (on == matchingOnly_) return;
    matchingOnly_ = on;
    // Hides every position until the next sort has filled the table for the new choice.
    shown_ = -1;
    sorted_ = false;
}

void MemorycardFileManager::releaseIcons(int flag) {
    for (MemorycardFile* f = list_.first(); f; f = MemorycardFileList::nextOf(f)) f->releaseIcon(flag);
}

// The thread.

void MemorycardFileManager::threadEntry(void* self) {
    auto* m = static_cast<MemorycardFileManager*>(self);
    while (m->turn()) memorycardFieldWait(1);
    m->state_ = kRunning;
    // The slot goes back with the thread: every screen starts new threads, and a thread that
    // only ended would keep its slot until the kernel had none left for the next start. The
    // stopping caller may free the manager from here on.
    kernel_exit_delete_thread();
}

bool MemorycardFileManager::turn() {
    // -1 in a wanted value means no request. Taking requests over only here keeps the cursor and
    // window steady for the whole of a step.
    if (wantCursor_ != -1) {
        cursor_ = wantCursor_;
        wantCursor_ = -1;
    }
    if (wantTop_ != -1) {
        top_ = wantTop_;
        wantTop_ = -1;
    }
    if (wantSize_ != -1) {
        size_ = wantSize_;
        wantSize_ = -1;
    }
    int32_t seen = state_;
    if (seen != kQuitting) {
        int32_t next = seen;
        // One request is served per turn, stop before pause before run, and the others stay
        // pending. An error counts as a stop on every turn for as long as it is set.
        if (error_ || stopRequest_) {
            next = kStopped;
            stopRequest_ = false;
        } else if (pauseRequest_) {
            next = kPaused;
            pauseRequest_ = false;
        } else if (runRequest_) {
            next = kRunning;
            runRequest_ = false;
        }
        // A caller on another processor may set quitting meanwhile (its stop saw this thread's
        // stopped state while a stop request of its was still pending): quitting is kept, or the
        // thread would go on stopped while the caller waits for its end.
        if (next != seen) state_.compare_exchange_strong(seen, next);
    }
    present_ = cardPresent();
    if (state_ == kQuitting) return false;
    if (state_ == kRunning) workStep();
    return true;
}

void MemorycardFileManager::start() {
    if (started_) return;
    // Done before the thread exists, so the thread begins with an empty list and with counting and
    // sorting still to do.
    reset();
    started_ = true;
    pauseRequest_ = stopRequest_ = runRequest_ = false;
    error_ = false;
    state_ = kRunning;
    if (!stack_) stack_ = gameHeapMemalign(64, kStack);
    thread_ = thread_start_retry(threadEntry, this, kPriority, stack_, kStack);
}

void MemorycardFileManager::stop() {
    if (!started_) return;
    // Stopping takes two stages. The request is repeated each field until the thread reports
    // kStopped; then kQuitting makes turn return false, and threadEntry answers by setting
    // kRunning, which here means that the loop has ended.
    while (state_ != kStopped) {
        stopRequest_ = true;
        memorycardFieldWait(1);
    }
    state_ = kQuitting;
    while (state_ != kRunning) memorycardFieldWait(1);
    started_ = false;
}

// True only once the thread has switched itself to kPaused. It does that between steps, so no
// workStep is under way by then. Until that moment the caller gets false and has to ask again.
bool MemorycardFileManager::pause() {
    if (state_ == kPaused) return true;
    pauseRequest_ = true;
    return false;
}

bool MemorycardFileManager::run() {
    if (state_ == kRunning) return true;
    runRequest_ = true;
    return false;
}

// The directory cache.

const MemcardEntry* MemorycardFileManager::cachedEntry(int32_t index) {
    if (index < 0) return nullptr;
    int32_t page = index / kPageEntries;
    int found = -1;
    for (int i = 0; i < kPageSlots; ++i) {
        if (slots_[i].page == page) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        for (int i = 0; i < kPageSlots && found < 0; ++i) {
            if (slots_[i].page < 0) found = i;
        }
        if (found < 0) {
            // With no empty slot, the page whose stamp lies furthest behind the counter is
            // replaced. With the counter at 9 and stamps 9, 4 and 7, the ages are 0, 5 and 2, so
            // the second slot goes.
            int32_t worst = -1;
            for (int i = 0; i < kPageSlots; ++i) {
                int32_t age = useCounter_ - slots_[i].stamp;
                if (age > worst) {
                    worst = age;
                    found = i;
                }
            }
        }
        PageSlot& slot = slots_[found];
        // Cleared before the read, so that a failed or empty listing cannot leave the slot
        // claiming its former page over overwritten entries.
        slot.page = -1;
        int32_t r = memcardListDir(card_, pattern_.c_str(), slot.entries, page * kPageEntries, kPageEntries);
        if (r != kMemcardDone) {
            cacheError_ = r;
            return nullptr;
        }
        slot.count = memcardListedCount(card_);
        if (slot.count <= 0) return nullptr;
        slot.page = page;
    }
    // Reads in a row from the same slot count as one use, so walking through a page does not push
    // up the counter for each entry.
    if (found != lastSlot_) {
        slots_[found].stamp = ++useCounter_;
        lastSlot_ = found;
    }
    int32_t within = index % kPageEntries;
    return within < slots_[found].count ? &slots_[found].entries[within] : nullptr;
}

// Walks the listing page by page until one is not full. Two full pages and three more entries give
// 2 * kPageEntries + 3; when the last page is exactly full, the next one yields no first entry and
// ends the loop. A read error returns false and leaves total_ as it was.
bool MemorycardFileManager::count() {
    cacheError_ = 0;
    int32_t n = 0;
    for (int32_t page = 0;; ++page) {
        const MemcardEntry* first = cachedEntry(page * kPageEntries);
        if (cacheError_) return false;
        if (!first) break;
        int32_t inPage = 1;
        while (inPage < kPageEntries && cachedEntry(page * kPageEntries + inPage)) ++inPage;
        n += inPage;
        if (inPage < kPageEntries) break;
        if (n >= kMemcardPositions) {
            // The position table's size; a fuller card shows its first directories.
            if (log_once("memory card list", "count"))
                gamePrintf("PC: memory card: more than %d directories, the list shows the first %d\n",
                           kMemcardPositions, kMemcardPositions);
            n = kMemcardPositions;
            break;
        }
    }
    total_ = n;
    return true;
}

bool MemorycardFileManager::sortSource(void* context, int k, MemcardEntry* out) {
    const MemcardEntry* e = static_cast<MemorycardFileManager*>(context)->cachedEntry(k);
    if (!e) return false;
    *out = *e;
    return true;
}

bool MemorycardFileManager::sort() {
    int shown = memcardSortPositions(sortSource, this, total_, sortMode_, matchingOnly_, filters_, table_);
    if (shown < 0) return false;
    shown_ = shown;
    // Eviction rates files through positionOf_, so it has to follow every change of table_.
    indexPositions();
    return true;
}

// Distances from what is on screen.

int32_t MemorycardFileManager::distanceOfPosition(int32_t p) const {
    if (p < top_) return top_ - p;
    if (p < top_ + size_) return 0;
    return p - (top_ + size_);
}

void MemorycardFileManager::indexPositions() {
    // Reads past shown_ up to total_ where that is larger, so indexes the table holds behind the
    // shown part get a position too. Indexes without one keep -1.
    const int32_t n = std::max(std::max(shown_, 0), std::min(std::max(total_, 0), kMemcardPositions));
    positionOf_.assign(size_t(std::max(total_, 0)), -1);
    for (int32_t p = 0; p < n; ++p) {
        int32_t index = table_[p].index;
        if (index >= 0 && size_t(index) < positionOf_.size()) positionOf_[size_t(index)] = p;
    }
}

int32_t MemorycardFileManager::positionOfIndex(int32_t index) const {
    return index >= 0 && size_t(index) < positionOf_.size() ? positionOf_[size_t(index)] : -1;
}

int32_t MemorycardFileManager::victimRule(void* owner, const MemorycardFile* file) {
    auto* m = static_cast<const MemorycardFileManager*>(owner);
    int32_t p = m->positionOfIndex(file->listingIndex);
    // A file no position holds is the first to go.
    return p < 0 ? 0x7FFFFFFF : m->distanceOfPosition(p);
}

// Work.

void MemorycardFileManager::applyFilter(MemorycardFile* f) const {
    switch (sortMode_) {
    case 8: f->matchFilter('R', 0, 0, 0, 0); break;
    case 9:
    case 12: f->matchFilter('B', filters_.courseCode, 0, filters_.valueA, filters_.valueB); break;
    case 10: f->matchFilter('S', 0, filters_.carCode, 0, 0); break;
    default: f->matchFilter(0, 0, 0, 0, 0); break;
    }
}

// Gives a file several tries before a damaged one takes its place. After the replacement f no
// longer exists, so callers must not touch it again. The -2 tells sizeAt to stop trying, where
// another negative value would have it count again.
void MemorycardFileManager::countFailure(MemorycardFile* f, bool isSize) {
    if (++f->failures < kFailuresToDamage) return;
    MemorycardFile* damaged = list_.replaceByDamaged(f);
    if (isSize && damaged) damaged->clusters = -2;
}

MemorycardFileManager::Step MemorycardFileManager::entryAt(int32_t p, bool forced) {
    if (p < 0 || p >= shown_) return kNothing;
    int32_t index = table_[p].index;
    if (index < 0) return kNothing;
    MemorycardFile* f = list_.findByIndex(index);
    if (!f) {
        // An unforced load takes a cell only from a file strictly farther away. For a position at
        // distance 4, a farthest file at 4 is left alone and one at 6 gives way. Without this, two
        // equally distant files would keep evicting each other.
        if (!forced && list_.freeCells() == 0) {
            int32_t farthest = -1;
            for (MemorycardFile* g = list_.first(); g; g = MemorycardFileList::nextOf(g)) {
                farthest = std::max(farthest, victimRule(this, g));
            }
            if (farthest <= distanceOfPosition(p)) return kNothing;
        }
        const MemcardEntry* e = cachedEntry(index);
        if (!e) return kFailed;
        // Copied so that the new file is not built from memory belonging to a cache slot.
        MemcardEntry copy = *e;
        f = list_.add(index, copy);
        if (!f) return kFailed;
    }
    if (f->isLoaded()) return kNothing;
    if (f->loadHeader(card_)) {
        applyFilter(f);
        return kDone;
    }
    // A missing slot or entry will not be cured by retrying, so the file is replaced at once;
    // other results go through the failure count.
    int32_t last = memcardLastResult(card_);
    if (last == kMemcardNoSlot || last == kMemcardNoEntry) list_.replaceByDamaged(f);
    else countFailure(f, false);
    return kDone;
}

MemorycardFileManager::Step MemorycardFileManager::iconAt(int32_t p) {
    if (p < 0 || p >= shown_ || table_[p].index < 0) return kNothing;
    MemorycardFile* f = list_.findByIndex(table_[p].index);
    if (!f || f->iconTried()) return kNothing;
    if (!f->loadIcon(card_, 0)) {
        countFailure(f, false);
        return kDone;
    }
    if (f->iconTried()) return kDone;
    // No room for this model: the one farthest away goes when it is at least as far.
    MemorycardFile* farthest = nullptr;
    int32_t far = -1;
    for (MemorycardFile* g = list_.first(); g; g = MemorycardFileList::nextOf(g)) {
        if (g == f || !g->hasIconModel()) continue;
        int32_t d = victimRule(this, g);
        if (d > far) {
            far = d;
            farthest = g;
        }
    }
    if (farthest && far >= distanceOfPosition(p)) {
        // Only makes room: the icon itself is tried again on a later turn, and kDone keeps the
        // later passes from running in between.
        farthest->releaseIcon(0);
        return kDone;
    }
    return kNothing;
}

MemorycardFileManager::Step MemorycardFileManager::sizeAt(int32_t p) {
    if (p < 0 || p >= shown_ || table_[p].index < 0) return kNothing;
    MemorycardFile* f = list_.findByIndex(table_[p].index);
    // Zero or more is a finished count, and -2 means that counting was given up.
    if (!f || f->clusters >= 0 || f->clusters == -2) return kNothing;
    if (f->countClusters(card_)) return kDone;
    countFailure(f, true);
    return kDone;
}

// Does the first useful step of one pass and returns, working outwards from the cursor: with the
// cursor at 7 the order is 7, 8, 6, 9, 5, 10. Positions beyond either end give kNothing, so the
// loops need no limits of their own.
MemorycardFileManager::Step MemorycardFileManager::pass(int which) {
    const int32_t c = cursor_, s = size_, n = shown_;
    Step r = kNothing;
    auto step = [&r](Step x) {
        if (x != kNothing) r = x;
        return x != kNothing;
    };
    switch (which) {
    case 1:
        for (int32_t i = 0; i < s; ++i) {
            // Headers near the cursor are forced, so they get a cell even when every held file is
            // close. Sizes follow for the cursor, two files before it and two after it, and the
            // cursor's own icon comes ahead of its neighbours' headers.
            if (step(entryAt(c - i, true))) return r;
            if (i < 3 && step(sizeAt(c - i))) return r;
            if (i == 0 && step(iconAt(c))) return r;
            if (step(entryAt(c + i + 1, true))) return r;
            if (i < 2 && step(sizeAt(c + i + 1))) return r;
        }
        break;
    case 2:
        for (int32_t i = 0; i < s; ++i) {
            if (c - i >= top_ && step(iconAt(c - i))) return r;
            if (c + i + 1 < top_ + s && step(iconAt(c + i + 1))) return r;
        }
        break;
    case 3:
        // Starts at s because pass 1 has already covered the nearer positions. These loads are
        // unforced, so they fill free cells or replace farther files only.
        for (int32_t i = s; i < n; ++i) {
            if (step(entryAt(c - i, false)) || step(entryAt(c + i + 1, false))) return r;
        }
        break;
    case 4:
        for (int32_t i = 0; i < n; ++i) {
            if (step(sizeAt(c - i)) || step(sizeAt(c + i + 1))) return r;
        }
        break;
    default:
        for (int32_t i = 0; i < n; ++i) {
            if (step(iconAt(c - i)) || step(iconAt(c + i + 1))) return r;
        }
        break;
    }
    return kNothing;
}

void MemorycardFileManager::workStep() {
    if (memcardTakeChanged(card_)) {
        changed_ = true;
        reset();
        return;
    }
    if (!cardPresent()) {
        memorycardFieldWait(10);
        return;
    }
    if (!memcardIsFormatted(card_)) {
        memorycardFieldWait(10);
        ready_ = false;
        return;
    }
    ready_ = true;
    working_ = true;
    if (total_ < 0) {
        if (!count()) error_ = true;
        return;
    }
    if (!sorted_) {
        if (sort()) sorted_ = true;
        else error_ = true;
        return;
    }
    // Each turn starts again at pass 1, so after a cursor move the files around it are served
    // before the remaining background loading goes on.
    for (int which = 1; which <= 5; ++which) {
        Step r = pass(which);
        if (r == kFailed) error_ = true;
        if (r != kNothing) return;
    }
    // Every shown file has its header, size and icon: the list stands as the player sees it.
    if (!listedLogged_) {
        gamePrintf("PC: memory card: card %d lists %d file%s\n", card_ / 4 + 1, shown_, shown_ == 1 ? "" : "s");
        listedLogged_ = true;
    }
    memorycardFieldWait(1);
}

// Lists after a write or a delete.

bool MemorycardFileManager::refresh() {
    emptyCache();
    // Old indexes have to leave the valid range before new ones are given out. If the directory at
    // 2 is gone, the file at 3 becomes 2, and a file still numbered 2 would be found in its place.
    list_.markAllStale();
    cacheError_ = 0;
    int32_t n = 0;
    for (;; ++n) {
        if (n >= kMemcardPositions) break;
        const MemcardEntry* e = cachedEntry(n);
        if (cacheError_) return false;
        if (!e) break;
        for (MemorycardFile* f = list_.first(); f; f = MemorycardFileList::nextOf(f)) {
            // Files are recognised by name and keep what they have loaded. Testing for a stale
            // index keeps a file that already has its new number from being matched again.
            if (f->listingIndex <= -1024 && std::strcmp(f->name(), e->name) == 0) {
                f->listingIndex = n;
                f->entry = *e;
                break;
            }
        }
    }
    total_ = n;
    if (!matchingOnly_) shown_ = n;
    list_.removeStale();
    if (sort()) sorted_ = true;
    listedLogged_ = false;
    return true;
}

// Renumbers the files without sorting, so each keeps its row on screen. If rows hold indexes 2, 0,
// 1 and directory 0 is gone, they become 1, -1, 0, and fileAt answers the middle one with
// deleted_. Directories that are new get no row.
bool MemorycardFileManager::refreshInPlace() {
    const int32_t positions = std::max(shown_, 0);
    std::vector<int32_t> old(static_cast<size_t>(positions));
    for (int32_t p = 0; p < positions; ++p) {
        // The old numbers are kept apart because new ones are written into table_ during the
        // search; a row just set to 0 could otherwise be taken for the former 0.
        old[size_t(p)] = table_[p].index;
        table_[p].index = -1;
    }
    emptyCache();
    list_.markAllStale();
    cacheError_ = 0;
    int32_t n = 0;
    for (;; ++n) {
        if (n >= kMemcardPositions) break;
        const MemcardEntry* e = cachedEntry(n);
        if (cacheError_) return false;
        if (!e) break;
        for (MemorycardFile* f = list_.first(); f; f = MemorycardFileList::nextOf(f)) {
            if (f->listingIndex > -1024 || std::strcmp(f->name(), e->name) != 0) continue;
            // Undoes markAllStale: -1026 gives 2, the index under which the row was saved in old.
            int32_t was = -(f->listingIndex + 1024);
            f->listingIndex = n;
            f->entry = *e;
            for (int32_t p = 0; p < positions; ++p) {
                if (old[size_t(p)] == was) table_[p].index = n;
            }
            break;
        }
    }
    total_ = n;
    list_.removeStale();
    indexPositions();
    listedLogged_ = false;
    return true;
}

}  // namespace kzqx_menu
