// Raw lists: windows that line their entry windows up along one axis, keep one selected, move
// the selection with the pad and glide inside a viewport window so that the selected entry stays
// in view. Entries may be lists themselves (grids).
#pragma once

#include <cstdint>

#include "game/menu/screens/raw_window.h"

namespace kzqx_menu {

class RawList;

// An entry belongs to at most one list at a time; owner and the two links are set by insert and
// cleared by remove.
class RawListItem : public RawWindow {
public:
    explicit RawListItem(const WindowContext& context, const char* cls = "RawListItem", int keepsPosition = 0,
                         int keepsSize = 0)
        : RawWindow(context), keepsPosition(keepsPosition), keepsSize(keepsSize), class_(cls) {}
    const char* className() const override { return class_; }
    void onFocusChanged(int state) override;
    void setUseAlternative(int flag);

    RawList* owner = nullptr;
    RawListItem* previousEntry = nullptr;
    RawListItem* nextEntry = nullptr;
    // When set, the owner's layout leaves the entry where it is and runs the following entries on
    // from there.
    int32_t keepsPosition;
    // Read by a list's layout: when set, the list is not resized to fit its entries.
    int32_t keepsSize;
    const char* alternativePicture = nullptr;
    int32_t useAlternative = 0;

private:
    // Only the pointer is kept, so the name must outlive the window; string literals do.
    const char* class_;
};

class RawList : public RawListItem {
public:
    RawList(const WindowContext& context, const char* cls, int vertical, int keepsPosition, int keepsSize);
    void setHandler(MenuControl* pad) override;
    int onInput(RawWindow* source, int code, int argument) override;
    void setFocus(int state) override;
    void onChildAdded(RawWindow* child) override;
    virtual void handOnHandler(MenuControl* pad);
    virtual void setPassHandler(int flag);
    virtual int selectPrev();
    virtual int selectNext();
    virtual int select(RawListItem* entry);
    // Changes the selection alone; select also moves the pad.
    virtual void setSelected(RawListItem* entry) { selected = entry; }
    virtual void keepIndex(RawListItem* oldEntry, RawListItem* newEntry);
    virtual void selectIndex(int n);
    virtual void selectIndexScrolled(int n);

    void insert(RawListItem* entry, int index, bool layOut);
    void append(RawListItem* entry, bool layOut) { insert(entry, count, layOut); }
    void remove(RawListItem* entry, bool layOut);
    RawListItem* entryAt(int n) const;
    int indexOf(const RawListItem* entry) const;
    void setVertical(int flag, bool layOut);
    void layout();
    void scrollIntoView();

    // -1 for a move towards the start, 1 towards the end, 0 for neither, in which case scrolling
    // adds no margin or centring.
    int32_t lastMove = 0;
    RawListItem* first = nullptr;
    RawListItem* last = nullptr;
    RawListItem* selected = nullptr;
    int32_t count = 0;
    float startOffset = 0;
    float spacing = 0;
    // Without a viewport the list does not scroll.
    RawWindow* viewport = nullptr;
    int32_t centre = 0;
    float leadingLimit = 0, backwardMargin = 0, trailingLimit = 0, forwardMargin = 0;
    int32_t vertical;
    int32_t wrap = 0;
    // Lets select carry the inner index over when both entries are lists.
    int32_t keepIndexOn = 1;
    int32_t passHandler = 1;
};

}  // namespace kzqx_menu
