// One card slot's file list on the memory-card screen: lists the card's directories a page at
// a time, orders them for the screen's operation, keeps file objects only for the positions
// near what is shown and loads their headers, sizes and icons nearest the cursor first. The
// work runs on a game thread of its own, one step a field; the screen only sets requests and
// reads results.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "game/menu/memcard/memcard_file.h"
#include "game/menu/memcard/memcard_file_list.h"
#include "game/menu/memcard/memcard_file_sort.h"

namespace kzqx_menu {

// What the memory-card screen asks of a file list (the card managers and the demo list).
class MemorycardFileManagerBase {
public:
    virtual ~MemorycardFileManagerBase() = default;
    virtual int32_t cardIndex() const = 0;
    virtual int32_t shownCount() const = 0;
    virtual MemorycardFile* fileAt(int32_t position) = 0;
    virtual bool cardPresent() const = 0;
    virtual bool cardReady() const = 0;
    virtual bool failed() const = 0;
    virtual bool working() const = 0;
    virtual void reset() = 0;
    virtual void resume() = 0;
    virtual bool refresh() = 0;
    virtual bool refreshInPlace() = 0;
    virtual void clearChanged() = 0;
    virtual bool takeChanged() = 0;
    virtual void setCursor(int32_t position) = 0;
    virtual void setWindowTop(int32_t position) = 0;
    virtual void setWindowSize(int32_t count) = 0;
    virtual void setCourseFilter(uint64_t code) = 0;
    virtual void setCarFilter(uint64_t code) = 0;
    virtual void setValueAFilter(int32_t value) = 0;
    virtual void setValueBFilter(int32_t value) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool started() const = 0;
    virtual bool pause() = 0;
    virtual bool run() = 0;
    virtual void releaseIcons(int flag) = 0;
    virtual void setSortMode(int32_t mode) = 0;
    virtual void setPatternKind(int32_t kind) = 0;
    virtual void setMatchingOnly(bool on) = 0;
    virtual int32_t columns() const = 0;
};

class MemorycardFileManager : public MemorycardFileManagerBase {
public:
    static constexpr int kCells = 200;
    static constexpr int kPageSlots = 16;
    static constexpr int kPageEntries = 32;
    static constexpr int kFailuresToDamage = 6;
    static constexpr int kPriority = 16;
    static constexpr int kStack = 32768;

    enum State : int32_t { kRunning = 0, kPaused = 2, kStopped = 3, kQuitting = 4 };

    MemorycardFileManager();
    ~MemorycardFileManager() override;
    MemorycardFileManager(const MemorycardFileManager&) = delete;
    MemorycardFileManager& operator=(const MemorycardFileManager&) = delete;

    void setCard(int port);

    int32_t cardIndex() const override { return card_; }
    int32_t shownCount() const override { return shown_; }
    MemorycardFile* fileAt(int32_t position) override;
    bool cardPresent() const override;
    bool cardReady() const override { return ready_; }
    bool failed() const override { return error_; }
    bool working() const override { return working_; }
    void reset() override;
    void resume() override;
    bool refresh() override;
    bool refreshInPlace() override;
    void clearChanged() override { changed_ = false; }
    bool takeChanged() override;
    void setCursor(int32_t position) override { wantCursor_ = position; }
    void setWindowTop(int32_t position) override { wantTop_ = position; }
    void setWindowSize(int32_t count) override { wantSize_ = count; }
    void setCourseFilter(uint64_t code) override { filters_.courseCode = code; }
    void setCarFilter(uint64_t code) override { filters_.carCode = code; }
    void setValueAFilter(int32_t value) override { filters_.valueA = value; }
    void setValueBFilter(int32_t value) override { filters_.valueB = value; }
    void start() override;
    void stop() override;
    bool started() const override { return started_; }
    bool pause() override;
    bool run() override;
    void releaseIcons(int flag) override;
    void setSortMode(int32_t mode) override;
    void setPatternKind(int32_t kind) override;
    void setMatchingOnly(bool on) override;
    int32_t columns() const override { return 4; }

    // One turn of the thread's loop without its field wait: the requests taken, then a work
    // step while running. Tests drive the manager through it; false once quitting.
    bool turn();
    int32_t state() const { return state_; }
    int32_t total() const { return total_; }
    int32_t cursor() const { return cursor_; }
    const std::string& pattern() const { return pattern_; }
    const MemorycardFileList& files() const { return list_; }
    const MemcardSortFilters& filters() const { return filters_; }
    int32_t sortMode() const { return sortMode_; }
    bool matchingOnly() const { return matchingOnly_; }

private:
    struct PageSlot {
        int32_t page = -1;
        int32_t count = 0;
        int32_t stamp = 0;
        MemcardEntry entries[kPageEntries];
    };
    enum Step { kNothing, kDone, kFailed };

    static void threadEntry(void* self);
    static int32_t victimRule(void* owner, const MemorycardFile* file);
    static bool sortSource(void* context, int k, MemcardEntry* out);

    void workStep();
    bool count();
    bool sort();
    Step entryAt(int32_t p, bool forced);
    Step iconAt(int32_t p);
    Step sizeAt(int32_t p);
    Step pass(int which);
    void countFailure(MemorycardFile* f, bool isSize);
    void applyFilter(MemorycardFile* f) const;
    int32_t distanceOfPosition(int32_t p) const;
    int32_t positionOfIndex(int32_t index) const;
    const MemcardEntry* cachedEntry(int32_t index);
    void emptyCache();
    void indexPositions();

    bool sorted_ = false;
    MemcardPosition* table_;
    std::vector<int32_t> positionOf_;  // listing index to position, -1 for none
    PageSlot* slots_;
    int32_t useCounter_ = 0;
    int32_t lastSlot_ = -1;
    int32_t cacheError_ = 0;
    std::string pattern_ = "/*";
    MemorycardFileList list_;
    MemorycardDummyFile dummy_;
    MemorycardDeletedFile deleted_;
    int32_t card_ = 0;
    int32_t total_ = -1;
    int32_t shown_ = -1;
    int32_t sortMode_ = 0;
    int32_t patternKind_ = 0;
    bool matchingOnly_ = false;
    MemcardSortFilters filters_;
    bool changed_ = false, error_ = false, present_ = false, ready_ = true, working_ = false;
    bool listedLogged_ = false;  // the list's "lists" line logged since it was last (re)listed
    int32_t cursor_ = 0, top_ = 0, size_ = 16;
    int32_t wantCursor_ = -1, wantTop_ = -1, wantSize_ = -1;
    std::atomic<int32_t> state_{kRunning};
    std::atomic<bool> pauseRequest_{false}, stopRequest_{false}, runRequest_{false};
    bool started_ = false;
    void* stack_ = nullptr;
    int32_t thread_ = -1;
};

}  // namespace kzqx_menu
