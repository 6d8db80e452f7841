// The screen's link file: its pages, the buttons of each page and where they lead, and the
// paths of the page binaries that hold the pages.
#pragma once

#include <cstdint>

#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

class LinkManager {
public:
    LinkManager() = default;
    ~LinkManager();
    LinkManager(const LinkManager&) = delete;
    LinkManager& operator=(const LinkManager&) = delete;

    bool load(const char* path);
    void unload();
    bool setPage(const char* name);
    void setImportOverride(const char* name);
    LinkPageRecord findPage(const char* name) const;
    LinkPageRecord selected() const { return page_; }
    const char* importPageName() const;
    bool hasImport() const;
    bool importIsCommon() const;
    bool isCommon() const;
    bool horizontal() const { return page_ && (page_.flags() & 1); }
    bool wrap() const { return page_ && (page_.flags() & 2); }
    bool duplicateTargets() const { return duplicateTargets_; }
    // The path of page binary n into `out` (64 bytes); false without a link file.
    bool pagePath(int n, char* out) const;
    bool pageBinaryPath(char* out) const;
    bool importBinaryPath(char* out) const;
    int findLinkIndex(const char* name) const;
    LinkRecord findLinkDeep(const char* name) const;
    const char* path() const { return path_; }
    bool loaded() const { return file_.isOpen(); }

private:
    uint8_t* block_ = nullptr;
    LinkFile file_;
    LinkPageRecord page_;
    char path_[64] = {};
    char importOverride_[64] = {};
    bool duplicateTargets_ = false;
};

}  // namespace kzqx_menu
