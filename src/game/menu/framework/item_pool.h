// The pool of records behind a button list with a run-time number of buttons: copies of a
// template link and item record (with its focus item and texts), one per button, each with its
// own text. The copies are written as a small link file and page binary in one menu-heap block
// and opened with the same checks as the files from the disc; the block dies with the list.
#pragma once

#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/menu_object.h"
#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

// Owns one menu-heap block and frees it when it is deleted.
class FreeAgent : public Object {
public:
    explicit FreeAgent(void* block) : block(block) {}
    ~FreeAgent() override;
    void* block;
};

class ItemPool {
public:
    ItemPool() = default;
    ItemPool(const ItemPool&) = delete;
    ItemPool& operator=(const ItemPool&) = delete;
    ~ItemPool();

    // n entries cleared to zero; textures: the texture count of the layout the items draw their
    // pictures from. False when the menu heap has no room.
    bool allocate(int n, uint32_t textures);
    // Entry i from the templates, with its own text ("(null)" without one; 127 characters).
    void set(int i, LinkRecord link, ItemRecord item, const char* text);
    // Entry i's link leads to another page (at most 63 characters); finish again after it.
    void setTarget(int i, const char* target);
    // Opens the written files; false (logged) when they do not pass the checks.
    bool finish();
    LinkPageRecord links() const;
    ItemRecord record(int i) const;
    int count() const { return count_; }
    // Hands the block to the caller (a FreeAgent); the pool forgets it.
    void* release();

private:
    struct Files;
    Files* files_ = nullptr;
    int count_ = 0;
    uint32_t textures_ = 0;
};

using PoolText = void (*)(void* context, int index, char* text, int size);

// A list over count copies of the page's first root item and first link, each with the text
// the function writes for its index, in the rectangle item's box (gap 4, scrolling on); the
// pool's block dies with the list. Null without a root item or a link on the page.
ButtonList* poolButtonList(LinkPageRecord page, ItemRecord rectangle, Object* parent, int orientation, int wrap,
                           PageLayout* layout, int focus, int count, PoolText text, void* context);

}  // namespace kzqx_menu
