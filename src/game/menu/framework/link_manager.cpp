/*
 * Keeps a screen's link file in one heap block and answers questions about the page selected in
 * it. load has to succeed before setPage can find a page; the link searches and the import, common
 * and binary path queries then go by that selection. An override may stand in for the page's own
 * import, and page binary paths are built from the link file's path and the menu region.
 */
#include "game/menu/framework/link_manager.h"

#include <cstdio>
#include <cstring>

#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_view.h"
#include "kernel/game_heap.h"

namespace kzqx_menu {

namespace {
void copyName(char* out, const char* in) {
    std::snprintf(out, 64, "%s", in ? in : "");
}

// Depth first, a link before its sub-links. The limit ends the recursion on deeply nested records:
// depths 0 to 8 are compared, nothing below.
LinkRecord findDeep(LinkRecord link, const char* name, int depth) {
    if (!std::strcmp(link.itemName(), name)) return link;
    if (depth >= 8) return {};
    for (uint32_t i = 0; i < link.subLinks().count; ++i)
        if (LinkRecord r = findDeep(link.subLink(i), name, depth + 1)) return r;
    return {};
}
}  // namespace

LinkManager::~LinkManager() { unload(); }

// The old file goes first, so a failed load leaves none loaded. The block belongs to the manager
// only once open has accepted it; until then it is freed here.
bool LinkManager::load(const char* path) {
    unload();
    uint32_t size = 0;
    uint8_t* block = readMenuFile(path, &size);
    if (!block) return false;
    if (!file_.open(block, size, path)) {
        gameHeapFree(block);
        return false;
    }
    block_ = block;
    copyName(path_, path);
    return true;
}

void LinkManager::unload() {
    // Closed before the block it was opened on is freed.
    file_.close();
    page_ = {};
    gameHeapFree(block_);
    block_ = nullptr;
}

bool LinkManager::setPage(const char* name) {
    // Cleared on each page change, found or not, so an override has to be set after setPage.
    importOverride_[0] = 0;
    page_ = file_.isOpen() ? file_.findPage(name) : LinkPageRecord{};
    duplicateTargets_ = false;
    if (!page_) return false;
    uint32_t n = page_.linkCount();
    for (uint32_t i = 0; i < n && !duplicateTargets_; ++i)
        for (uint32_t j = i + 1; j < n; ++j)
            if (!std::strcmp(page_.link(i).target(), page_.link(j).target())) {
                duplicateTargets_ = true;
                break;
            }
    return true;
}

// A name without a page in the file drops the override, and the page's own import counts again.
void LinkManager::setImportOverride(const char* name) {
    if (name && findPage(name)) copyName(importOverride_, name);
    else importOverride_[0] = 0;
}

LinkPageRecord LinkManager::findPage(const char* name) const {
    return file_.isOpen() && name ? file_.findPage(name) : LinkPageRecord{};
}

const char* LinkManager::importPageName() const {
    if (importOverride_[0]) return importOverride_;
    return page_ ? page_.importPage() : "";
}

bool LinkManager::hasImport() const { return page_ && importPageName()[0]; }

bool LinkManager::importIsCommon() const {
    if (!hasImport()) return false;
    LinkPageRecord p = findPage(importPageName());
    return p && p.binaryNumber() == 1;
}

bool LinkManager::isCommon() const { return page_ && page_.binaryNumber() == 1; }

bool LinkManager::pagePath(int n, char* out) const {
    out[0] = 0;
    if (!file_.isOpen()) return false;
    const char* region = menuRegion();
    // Keeps room for the tail: the loop leaves o at 47 at most, and a number of up to 11
    // characters, ".pmb" and the terminator bring that to 63 of the 64 bytes.
    int limit = 46 - int(std::strlen(region));
    int o = 0;
    const char* dot = std::strrchr(path_, '.');
    const char* end = dot ? dot : path_ + std::strlen(path_);
    // With region "US" and n 3, "menu/title.lnk" becomes "menu/US/title3.pmb": the region follows
    // each slash and the number replaces the extension.
    for (const char* p = path_; p < end && o < limit; ++p) {
        out[o++] = *p;
        if (*p == '/') o += std::snprintf(out + o, size_t(64 - o), "%s/", region);
    }
    out[o] = 0;
    std::snprintf(out + o, size_t(64 - o), "%d.pmb", n);
    return true;
}

bool LinkManager::pageBinaryPath(char* out) const {
    out[0] = 0;
    return page_ && pagePath(page_.binaryNumber(), out);
}

bool LinkManager::importBinaryPath(char* out) const {
    out[0] = 0;
    LinkPageRecord p = findPage(importPageName());
    if (!p) {
        showError("\xA5\xA4\xA5\xF3\xA5\xDD\xA1\xBC\xA5\xC8\xA5\xDA\xA1\xBC\xA5\xB8\xA4\xCE\xB5\xAD\xBD\xD2\xA4\xAC\xB4\xD6"
                  "\xB0\xE3\xA4\xC3\xA4\xC6\xA4\xA4\xA4\xDE\xA4\xB9\n[%s]:%s:%d",
                  importPageName(), "link_manager", 337);
        return false;
    }
    return pagePath(p.binaryNumber(), out);
}

// 0 is the first link but also the answer when nothing matches.
int LinkManager::findLinkIndex(const char* name) const {
    if (!page_ || !name) return 0;
    for (uint32_t i = 0; i < page_.linkCount(); ++i)
        if (!std::strcmp(page_.link(i).target(), name)) return int(i);
    return 0;
}

LinkRecord LinkManager::findLinkDeep(const char* name) const {
    if (!page_ || !name) return {};
    for (uint32_t i = 0; i < page_.linkCount(); ++i)
        if (LinkRecord r = findDeep(page_.link(i), name, 0)) return r;
    return {};
}

}  // namespace kzqx_menu
