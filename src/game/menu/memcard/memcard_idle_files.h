// A file list that never works in the background: its files are given to it whole, so its card
// is always present, ready and idle, and every listing, worker, filter and selection request
// does nothing. The demo loader's list is one; tests make their own cards on it.
#pragma once

#include <cstdint>

#include "game/menu/memcard/memcard_file_manager.h"

namespace kzqx_menu {

class MemorycardIdleFileManager : public MemorycardFileManagerBase {
public:
    bool cardPresent() const override { return true; }
    bool cardReady() const override { return true; }
    bool failed() const override { return false; }
    bool working() const override { return false; }
    void reset() override {}
    void resume() override {}
    bool refresh() override { return true; }
    bool refreshInPlace() override { return true; }
    void clearChanged() override {}
    bool takeChanged() override { return false; }
    void setCursor(int32_t) override {}
    void setWindowTop(int32_t) override {}
    void setWindowSize(int32_t) override {}
    void setCourseFilter(uint64_t) override {}
    void setCarFilter(uint64_t) override {}
    void setValueAFilter(int32_t) override {}
    void setValueBFilter(int32_t) override {}
    void start() override {}
    void stop() override {}
    bool started() const override { return false; }
    bool pause() override { return true; }
    bool run() override { return true; }
    void releaseIcons(int) override {}
    void setSortMode(int32_t) override {}
    void setPatternKind(int32_t) override {}
    void setMatchingOnly(bool) override {}
};

}  // namespace kzqx_menu
