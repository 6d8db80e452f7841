// The pages of one menu screen: loads the link file and page binaries, builds the selected page
// (root, layers, button list), feeds the pad to the focused list, follows decided links (page,
// sub page, back, exit), plays the page transitions and reports page errors on screen.
#pragma once

#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/link_manager.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/framework/page_layout.h"

namespace kzqx_menu {

class RootObject;
class Timer;

using PageCallback = void (*)(void* context, LinkRecord link, int index, PageLayout* layout);
using LinkRedirect = const char* (*)(void* context, LinkRecord link);
using InitialFocus = int (*)(void* context, class PageManager* manager);
// Builds a page's own kind of button list: (context, the page, the object item that asked for
// it, the page root, horizontal, wrap, the layout, the focus index) -> the list or null.
using ListFactory = ButtonList* (*)(void* context, LinkPageRecord page, ItemRecord record, RootObject* root,
                                    int horizontal, int wrap, PageLayout* layout, int focus);

template <typename Fn>
struct NamedRow {
    const char* name;
    Fn function;
};

template <typename Fn>
struct NamedTable {
    const NamedRow<Fn>* rows = nullptr;
    int count = 0;
    void* context = nullptr;
    const NamedRow<Fn>* find(const char* name) const;
};

struct AvailabilityRow {
    const char* page;
    const AvailabilityTest* tests;
    int count;
};

struct CursorMemo {
    char page[64];
    int32_t index;
};

class PageManager {
public:
    PageManager();
    virtual ~PageManager();
    PageManager(const PageManager&) = delete;
    PageManager& operator=(const PageManager&) = delete;

    virtual ButtonList* makeButtonList(LinkPageRecord page, int focus);

    void reset(RootObject* root, CursorMemo* memo);
    bool loadFile(const char* path);
    int setPage(const char* name, const char* importOverride);
    int buildPage(const char* previous);
    int step();
    int followLink(LinkRecord link, int index, bool feedback);
    int goBack();
    void pushSubPage(LinkRecord link);
    void endSubPage();
    void leave();
    void clear();
    void unload();
    void setFocus(int index);
    void hideButtons(bool on);
    void setSharedBlock(uint8_t* block);
    // The screen's object table, into the common layout and the pages' own.
    void setHandlerTable(const FactoryRow* rows, int count, void* context);
    // The screen's slider table, likewise.
    void setSliderTable(const SliderRow* rows, int count, void* context);
    // The screen's choice table, likewise.
    void setChoiceTable(const ChoiceRow* rows, int count, void* context);
    void backPageName(char* out) const;
    int lastFocus() const { return lastFocus_; }
    int depth() const { return depth_; }
    const char* pageName() const { return pageName_; }
    ButtonList* list() const { return lists_[depth_]; }
    Transitive* pageRoot(int d) const { return pageRoots_[d]; }
    PageLayout* currentLayout() const { return current_; }
    LinkManager& links() { return links_; }
    int historyCount() const { return historyTop_ - historyBottom_; }
    void clearTimerFired();

    // The pad of this frame, filled by the screen before step.
    MenuPad pad;
    int32_t done = 0;
    int32_t exited = 0;
    int32_t musicOff = 0;
    int32_t cancelOff = 0;
    int32_t backRequested = 0;
    PageMusic music;
    NamedTable<PageCallback> callbacks;
    NamedTable<LinkRedirect> redirects;
    NamedTable<InitialFocus> initialFocus;
    // Tried in row order (not searched by name): the first whose object item the page has wins.
    NamedTable<ListFactory> listFactories;
    const AvailabilityRow* availability = nullptr;
    int availabilityCount = 0;
    void* availabilityContext = nullptr;

private:
    static int decideHandler(void* self, LinkRecord link, int index, ButtonList* list, bool feedback);
    void decideFeedback();
    void closeCurrent();
    void clearPage();
    void closeDepth(bool pauseFirst);
    void callPage(const char* name, LinkRecord link, int index);
    void pushHistory(const char* name);
    bool popHistory(char* out);
    PageLayout* ownLayoutFor(const char* path);

    LinkManager links_;
    PageLayout common_;
    // One own layout per depth: a sub page from another binary must not free the binary that
    // the parent page's items are still built from.
    PageLayout own_[2];
    PageLayout* current_ = nullptr;
    PageLayout* import_ = nullptr;
    char history_[32][64] = {};
    int historyBottom_ = 0;
    int historyTop_ = 0;
    int32_t horizontal_ = 0;
    int32_t wrap_ = 0;
    char pageName_[64] = {};
    char backPage_[64] = {};
    char commonPath_[64] = {};
    RootObject* root_ = nullptr;
    int32_t depth_ = 0;
    Transitive* pageRoots_[2] = {};
    ButtonList* lists_[2] = {};
    CursorMemo* memo_ = nullptr;
    uint8_t* shared_ = nullptr;
    int32_t buttonsHidden_ = 0;
    Timer* clearTimer_ = nullptr;
    int32_t lastFocus_ = 0;
    int32_t clearMode_ = 0;
    int32_t lastWasDecide_ = 0;
};

// An object that calls back once after a number of frames and then terminates.
class Timer : public Object {
public:
    Timer(void (*callback)(Timer*, void*), void* argument, int frames)
        : callback(callback), argument(argument), frames(frames) {}
    void update() override;
    void (*callback)(Timer*, void*);
    void* argument;
    int32_t frames;
};

// Plays menu sound effect n after a number of frames, by a timer attached under the parent.
void playSeAfter(Object* parent, int effect, int frames);

}  // namespace kzqx_menu
