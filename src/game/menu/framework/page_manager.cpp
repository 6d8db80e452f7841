/*
 * Runs the menu's pages: picks a page from the link file, loads its layout, builds its objects and
 * button list, and follows links and cancel presses from step(). A page at depth 0 can have one
 * sub page over it at depth 1, and depth_ selects the list and page root in use. A page change
 * closes the old page, then calls setPage for the records and buildPage for the objects. Closing
 * and building wait for fields to pass, so these calls return only some frames later. The link
 * file, the common layout and two own layouts stay loaded between pages until they are replaced or
 * unloaded.
 */
#include "game/menu/framework/page_manager.h"

#include <cstdio>
#include <cstring>

#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"

namespace kzqx_menu {

namespace {

// The target must hold 64 bytes; longer names are cut to 63 characters and null gives an empty
// name. The two buffers must not overlap, which is why callers go through local copies.
void copyPageName(char* out, const char* in) { std::snprintf(out, 64, "%s", in ? in : ""); }

// The page fade rectangle: a black quad over the whole screen, drawn last.
class FadeRectangle : public Transitive {
public:
    // Placed by its centre: 320 and 224 are half of 640 by 448. It starts opaque, as the fade-in
    // needs; closeDepth sets the colour to clear before a fade-out.
    FadeRectangle() {
        x = {0, 0, 320};
        y = {0, 0, 224};
        width = 640;
        height = 448;
        priority = 10000;
        blendMode = 1;
        setColour(0, 0, 0, 1);
    }
    void draw() override {
        Drawable::draw();
        emitQuad();
    }
};

// The timer terminates itself after this call, so the manager has to drop its pointer now;
// otherwise closeDepth would terminate a timer that has already ended.
void clearingOn(Timer*, void* self) {
    setClearing(1);
    static_cast<PageManager*>(self)->clearTimerFired();
}

}  // namespace

// Bisection over the half-open range lo to hi, so the rows must be sorted by compareNames. With 5
// rows and the last one wanted, mid is 2, then lo becomes 3 and mid 4, which matches.
template <typename Fn>
const NamedRow<Fn>* NamedTable<Fn>::find(const char* name) const {
    if (!rows || !name) return nullptr;
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int order = compareNames(rows[mid].name, name);
        if (order == 0) return &rows[mid];
        if (order < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}

// The body of find is only in this source file, so the row types that other sources search have to
// be instantiated here.
template struct NamedTable<PageCallback>;
template struct NamedTable<LinkRedirect>;
template struct NamedTable<InitialFocus>;

void Timer::update() {
    // The count is lowered before the test: a timer with frames at 0 fires on its first update,
    // one at 30 on its 31st. The callback runs before terminate() because it is handed the timer.
    if (--frames < 0) {
        callback(this, argument);
        terminate();
    }
}

void playSeAfter(Object* parent, int effect, int frames) {
    // The effect number itself travels in the pointer argument, so there is nothing to allocate or
    // free.
    auto* timer = new Timer([](Timer*, void* n) { playSe(int(reinterpret_cast<intptr_t>(n))); },
                            reinterpret_cast<void*>(intptr_t(effect)), frames);
    if (parent) timer->attachTo(parent);
}

PageManager::PageManager() = default;
PageManager::~PageManager() = default;

void PageManager::clearTimerFired() { clearTimer_ = nullptr; }

// Page roots, lists and the clear timer are only forgotten here, not terminated as in clear(). The
// list factories and the layouts' handler, slider and choice tables keep their values.
void PageManager::reset(RootObject* root, CursorMemo* memo) {
    done = exited = 0;
    links_.unload();
    common_.unload();
    own_[0].unload();
    own_[1].unload();
    current_ = import_ = nullptr;
    pageName_[0] = backPage_[0] = commonPath_[0] = 0;
    historyBottom_ = historyTop_ = 0;
    pageRoots_[0] = pageRoots_[1] = nullptr;
    lists_[0] = lists_[1] = nullptr;
    musicOff = 0;
    callbacks = {};
    redirects = {};
    initialFocus = {};
    availability = nullptr;
    availabilityCount = 0;
    shared_ = nullptr;
    buttonsHidden_ = 0;
    backRequested = 0;
    clearTimer_ = nullptr;
    depth_ = 0;
    root_ = root;
    memo_ = memo;
}

// The link file has to come first, since the path of the common page binary is read from it.
bool PageManager::loadFile(const char* path) {
    if (!links_.load(path)) {
        showError("no such file [%s]", path);
        return false;
    }
    links_.pagePath(1, commonPath_);
    if (!common_.load(commonPath_)) {
        showError("no such file [%s]", commonPath_);
        return false;
    }
    return true;
}

// All three layouts get the table, because any of them can be the one that builds the next page.
void PageManager::setHandlerTable(const FactoryRow* rows, int count, void* context) {
    common_.setHandlerTable(rows, count, context);
    own_[0].setHandlerTable(rows, count, context);
    own_[1].setHandlerTable(rows, count, context);
}

void PageManager::setSliderTable(const SliderRow* rows, int count, void* context) {
    common_.setSliderTable(rows, count, context);
    own_[0].setSliderTable(rows, count, context);
    own_[1].setSliderTable(rows, count, context);
}

void PageManager::setChoiceTable(const ChoiceRow* rows, int count, void* context) {
    common_.setChoiceTable(rows, count, context);
    own_[0].setChoiceTable(rows, count, context);
    own_[1].setChoiceTable(rows, count, context);
}

// A sub page from the same file as the page beneath shares own_[0]. One from another file goes to
// own_[1], since loading it into own_[0] would free the file whose objects are still on the
// screen.
PageLayout* PageManager::ownLayoutFor(const char* path) {
    if (depth_ == 0 || !std::strcmp(own_[0].path(), path)) return &own_[0];
    return &own_[1];
}

// Selects records only; buildPage makes the objects. The result is 0 only when the link file does
// not know the page, and current_ is then null. A page binary that fails to load or lacks the page
// is reported, yet the result is still 1.
int PageManager::setPage(const char* name, const char* importOverride) {
    current_ = import_ = nullptr;
    char wanted[64];
    // The name is copied twice so that a caller may pass pageName_ itself.
    copyPageName(wanted, name);
    copyPageName(pageName_, wanted);
    if (!links_.setPage(wanted)) {
        showError("cannot set page [%s]", wanted);
        return 0;
    }
    if (importOverride) links_.setImportOverride(importOverride);
    if (links_.isCommon()) {
        current_ = &common_;
    } else {
        char path[64];
        links_.pageBinaryPath(path);
        current_ = ownLayoutFor(path);
        if (!current_->load(path)) showError("cannot load [%s]", path);
    }
    uint16_t flags = links_.selected().flags();
    horizontal_ = flags & 1;
    wrap_ = (flags >> 1) & 1;
    // Only a page at depth 0 imports. A layout holds one selected page at a time, so the import
    // must lie in the other one: an own page can import from the common file, and a common page
    // from own_[0].
    if (depth_ == 0 && links_.hasImport()) {
        bool common = links_.importIsCommon();
        PageLayout* other = common ? &common_ : &own_[0];
        if (other == current_) {
            showError("\xA5\xA4\xA5\xF3\xA5\xDD\xA1\xBC\xA5\xC8\xA4\xB9\xA4\xEB\xA5\xDA\xA1\xBC\xA5\xB8\xA4\xCF\n\xA5\xD9"
                      "\xA1\xBC\xA5\xB9\xA4\xCE\xA5\xDA\xA1\xBC\xA5\xB8\xA4\xC8\xB0\xDB\xA4\xCA\xA4\xEB\xC2\xB0\xC0\xAD"
                      "(common or not)\xA4\xC7\xA4\xA2\xA4\xEB\xA4\xB3\xA4\xC8\xA1\xA3\n%s:%s:%d",
                      links_.importPageName(), "page_manager", common ? 338 : 350);
        } else {
            char path[64];
            if (links_.importBinaryPath(path)) {
                if (!other->load(path)) showError("cannot load [%s]", path);
                else if (!other->selectPage(links_.importPageName(), depth_))
                    showError("no such import page [%s]", links_.importPageName());
                else import_ = other;
            }
        }
    }
    if (!current_->selectPage(wanted, depth_)) showError("no such page [%s]", wanted);
    return 1;
}

// The list factories are tried in table order, not bisected: the first row whose name is an object
// item of the default layer decides. If none fits, a standard ButtonList is made. Null is returned
// for a page without links.
ButtonList* PageManager::makeButtonList(LinkPageRecord page, int focus) {
    if (!page || !page.linkCount()) return nullptr;
    LayerRecord layer = current_->layer;
    if (listFactories.rows && layer) {
        for (int i = 0; i < listFactories.count; ++i) {
            const NamedRow<ListFactory>& row = listFactories.rows[i];
            ItemRecord record = current_->binary().findItem(layer.objectItems(), row.name);
            if (!record) continue;
            // The factory's answer stands, even none.
            return row.function ? row.function(listFactories.context, page, record, root_, horizontal_, wrap_,
                                               current_, focus)
                                : nullptr;
        }
    }
    float cx = 0, cy = 0, w = 0, h = 0;
    int scrolling = 0;
    // The list's box: the default layer's object item "menu".
    if (ItemRecord menu = current_->findItemInLayer("menu", nullptr)) {
        cx = menu.left() + menu.width() / 2;
        // The file measures upwards from the bottom and the list downwards from the top of 448
        // lines. With bottom 100 and height 200 the centre is 448 - (100 + 100) = 248.
        cy = 448 - (menu.bottom() + menu.height() / 2);
        w = menu.width();
        h = menu.height();
        scrolling = 1;
    }
    return new ButtonList(horizontal_, wrap_, current_, cx, cy, w, h, 4, page, scrolling, focus);
}

// Needs a successful setPage, and depth_ already at its final value. The name in previous is the
// page just left, used to put the focus on the link leading back to it; null is passed when a sub
// page opens.
int PageManager::buildPage(const char* previous) {
    if (root_) root_->paused = 0;
    setScreenShown(true);
    waitFields(1);
    if (!current_) {
        showError("no page error");
        return 0;
    }
    done = 0;
    LinkPageRecord page = links_.selected();
    uint16_t flags = page.flags();
    // Bits 4 and 5 of the flags: 0x20 gives mode 2, which turns clearing off now and on again by
    // the timer. Mode 3 leaves the clearing as it was.
    clearMode_ = (flags >> 4) & 3;
    if (clearMode_ == 0) setClearing(0);
    else if (clearMode_ == 1) setClearing(1);
    else if (clearMode_ == 2) {
        setClearing(0);
        if (clearTimer_) clearTimer_->terminate();
        clearTimer_ = new Timer(clearingOn, this, 30);
        clearTimer_->attachTo(root_);
    }
    if (flags & 4) {
        auto* fade = new FadeRectangle;
        fade->addOperation(programs::pageFadeIn);
        fade->attachTo(root_);
    }
    auto* pageRoot = new Transitive;
    pageRoots_[depth_] = pageRoot;
    lists_[depth_] = nullptr;
    int focus = -1;
    // A row of initialFocus goes first; a negative answer falls back to the link that leads to the
    // previous page.
    if (const NamedRow<InitialFocus>* row = initialFocus.find(pageName_)) focus = row->function(initialFocus.context, this);
    if (focus < 0) focus = links_.findLinkIndex(previous);
    // The link index counts links; a link whose item is missing makes no button, so the index
    // is turned into the position of the button made from that link.
    ButtonList* list = makeButtonList(page, focus < 0 ? 0 : focus);
    if (list) {
        if (!list->ownsStartFocus) {
            // If link 1 of links 0 to 3 has no item, the buttons have orders 0, 2 and 3, so focus
            // 2 ends up at position 1. Without a match the first button is taken.
            int buttonIndex = 0;
            for (int i = 0; i < list->count(); ++i)
                if (list->button(i)->order == focus) buttonIndex = i;
            list->setFocus(buttonIndex);
        }
        list->setDecideHandler(decideHandler, this);
        for (int r = 0; r < availabilityCount; ++r) {
            if (compareNames(availability[r].page, pageName_)) continue;
            const AvailabilityRow& row = availability[r];
            for (int i = 0; i < list->count() && row.count > 0; ++i) {
                // The last test serves all further buttons: with 2 tests and 4 buttons they use
                // tests 0, 1, 1 and 1.
                list->button(i)->test = row.tests[i < row.count ? i : row.count - 1];
                list->button(i)->testContext = availabilityContext;
            }
        }
        list->resetScroll();
        list->attachTo(pageRoot);
        list->setShownAll(!buttonsHidden_);
        lists_[depth_] = list;
    }
    current_->buildDefaultLayer(pageRoot);
    if (import_) import_->buildDefaultLayer(pageRoot);
    pageRoot->attachTo(root_);
    // A sub page leaves the music of the page beneath playing.
    if (depth_ == 0 && !musicOff) music.choose(pageName_);
    waitFields(10);
    return 1;
}

// Returns non-zero when a pad input was seen or a requested back was carried out. While the
// buttons are hidden nothing is handled, and a back request stays pending.
int PageManager::step() {
    if (buttonsHidden_) return 0;
    if (backRequested) {
        // The request is cleared only afterwards, because goBack() reads it to choose the cancel
        // sound over the decide feedback.
        goBack();
        backRequested = 0;
        return 1;
    }
    // Set before the list sees the pad, so a layer opened or closed by this press slides in its
    // direction: 1 or 2 in a vertical menu, 3 or 4 in a horizontal one.
    if (current_) current_->transitionKind = horizontal_ ? (pad.left ? 3 : 4) : (pad.up ? 1 : 2);
    // Kept through frames without either press; if both come together, decide wins.
    if (pad.decide || pad.cancel) lastWasDecide_ = pad.decide;
    if (ButtonList* l = lists_[depth_]) {
        l->onPad(pad);
        // The list may have been replaced by a link it followed.
        if (shared_ && lists_[depth_])
            if (Button* b = lists_[depth_]->focused()) std::memcpy(shared_, b->link.raw(), kLinkRecord);
    }
    // Cancel works only on pages with flag 0x100.
    if (!cancelOff && pad.cancel && links_.selected() && (links_.selected().flags() & 0x100)) goBack();
    return pad.up || pad.down || pad.left || pad.right || pad.decide || pad.cancel;
}

int PageManager::decideHandler(void* self, LinkRecord link, int index, ButtonList*, bool feedback) {
    return static_cast<PageManager*>(self)->followLink(link, index, feedback);
}

void PageManager::callPage(const char* name, LinkRecord link, int index) {
    if (const NamedRow<PageCallback>* row = callbacks.find(name)) row->function(callbacks.context, link, index, current_);
}

// Redirects are asked first, and only at depth 0: by the link's target, then by its callback name.
// A page name from the redirect opens as a sub page; null lets the link go on as usual. Otherwise
// the callback runs before the kind is looked at, so it is called even for a link with an empty
// target, which returns 0.
int PageManager::followLink(LinkRecord link, int index, bool feedback) {
    if (depth_ == 0) {
        const NamedRow<LinkRedirect>* row = redirects.find(link.target());
        bool byTarget = row != nullptr;
        if (!row) row = redirects.find(link.callback());
        if (row) {
            if (const char* page = row->function(redirects.context, link)) {
                // When the row was found by the callback name, the redirect has taken that
                // callback's place, so it is not called as well.
                if (byTarget) callPage(link.callback(), link, index);
                // This comes before setPage: it saves pageName_, which setPage overwrites, and
                // raises depth_, which chooses the layout.
                pushSubPage(link);
                setPage(page, nullptr);
                buildPage(nullptr);
                return 1;
            }
        }
    }
    // Where several links share a target, the page name alone cannot tell which one was taken, so
    // the index is remembered too.
    if (memo_ && links_.duplicateTargets()) {
        copyPageName(memo_->page, pageName_);
        memo_->index = index;
    }
    callPage(link.callback(), link, index);
    switch (link.kind()) {
    case 0: {
        if (!link.target()[0]) return 0;
        char target[64];
        copyPageName(target, link.target());
        // The feedback needs the list and its focused button, so it has to finish before clearPage
        // takes them away.
        if (feedback) decideFeedback();
        backPageName(backPage_);
        char previous[64];
        copyPageName(previous, pageName_);
        clearPage();
        current_->openLink = link;
        setPage(target, nullptr);
        buildPage(previous);
        return 1;
    }
    case 1: {
        if (!link.target()[0]) return 0;
        char target[64];
        copyPageName(target, link.target());
        if (feedback) decideFeedback();
        pushSubPage(link);
        setPage(target, nullptr);
        buildPage(nullptr);
        return 1;
    }
    case 2:
        if (feedback) decideFeedback();
        done = exited = 1;
        return 1;
    case 3:
        goBack();
        return 1;
    default:
        return 1;
    }
}

// Bits 6 and 7 of the page flags choose the effect: 0 is sound alone, 1 the decide effect, 2 a
// blink and 3 a flash. Flags of 0x80 therefore blink.
void PageManager::decideFeedback() {
    ButtonList* l = lists_[depth_];
    if (!links_.selected() || !l || !l->focused()) return;
    // Lets the list finish scrolling first; the bound of 600 waits keeps one that never settles
    // from holding the menu.
    for (int guard = 0; l->scrollDistance > 1 && guard < 600; ++guard) waitFields(1);
    int kind = (links_.selected().flags() >> 6) & 3;
    if (kind == 0) {
        playSe(7);
        return;
    }
    playSe(5);
    Button* b = l->focused();
    if (kind == 1) b->decideEffect();
    else if (kind == 2) b->blink();
    else b->flash();
}

// A sub page just uncovers the page beneath. At depth 0 the page's return name is opened, or the
// whole menu is left when that name is empty. Returns 0 only when no page is selected.
int PageManager::goBack() {
    bool decided = lastWasDecide_ && !backRequested;
    if (depth_ == 1) {
        if (decided) decideFeedback();
        else playSe(9);
        endSubPage();
        return 1;
    }
    LinkPageRecord page = links_.selected();
    if (!page) return 0;
    char returnPage[64];
    copyPageName(returnPage, page.returnPage());
    // The name "return" stands for the page saved by the last link of kind 0. If none was saved
    // the name becomes empty, and the menu is left.
    if (!std::strcmp(returnPage, "return")) copyPageName(returnPage, backPage_);
    char leaveCallback[64];
    copyPageName(leaveCallback, page.leaveCallback());
    if (returnPage[0]) {
        if (decided) decideFeedback();
        else playSe(1);
        char previous[64];
        copyPageName(previous, pageName_);
        closeCurrent();
        callPage(leaveCallback, LinkRecord{}, 0);
        setPage(returnPage, nullptr);
        buildPage(previous);
    } else {
        if (decided) decideFeedback();
        else playSe(9);
        callPage(leaveCallback, LinkRecord{}, 0);
        leave();
        // leave() has set done; a cleared exited tells this way out from a link of kind 2, which
        // sets both.
        exited = 0;
    }
    return 1;
}

// A ring of 32 names whose two counters keep growing and are reduced only for indexing. With
// bottom 0 and top 32, the next push moves bottom to 1 and overwrites slot 0, the oldest name.
void PageManager::pushHistory(const char* name) {
    if (historyTop_ - historyBottom_ == 32) ++historyBottom_;
    copyPageName(history_[historyTop_ % 32], name);
    ++historyTop_;
}

bool PageManager::popHistory(char* out) {
    if (historyTop_ == historyBottom_) return false;
    --historyTop_;
    copyPageName(out, history_[historyTop_ % 32]);
    return true;
}

// The oldest entry is the page under the sub pages; without history it is the current page itself.
void PageManager::backPageName(char* out) const {
    if (historyTop_ == historyBottom_) copyPageName(out, pageName_);
    else copyPageName(out, history_[historyBottom_ % 32]);
}

// The page beneath keeps its objects and only its list goes inactive. From a sub page, that sub
// page is closed and depth_ stays 1, so the new one replaces it and the history does not grow.
void PageManager::pushSubPage(LinkRecord link) {
    if (depth_ == 0) {
        pushHistory(pageName_);
        if (current_) current_->subLink = link;
        if (lists_[0]) lists_[0]->active = 0;
        depth_ = 1;
    } else {
        closeCurrent();
    }
}

void PageManager::endSubPage() {
    char parent[64];
    if (!popHistory(parent)) return;
    if (current_) current_->subLink = {};
    // depth_ must still be 1 here, since closeDepth uses it to pick the list and page root to
    // close.
    closeCurrent();
    if (root_) root_->paused = 0;
    depth_ = 0;
    if (lists_[0]) lists_[0]->active = 1;
    // Only the records are selected again; the parent's objects never left the tree, so buildPage
    // is not called.
    setPage(parent, nullptr);
}

// Closes the page at depth_ without changing depth_ itself. A base page is hidden and terminated
// with the root left paused; a sub page closes through closeTree while the page beneath stays.
// With pausedAlready the root is paused again right after the fade-out.
void PageManager::closeDepth(bool pausedAlready) {
    if (clearTimer_) {
        // A timer left running would turn the clearing on during the next page.
        clearTimer_->terminate();
        clearTimer_ = nullptr;
    }
    if (clearMode_ == 2) setClearing(0);
    LinkPageRecord page = links_.selected();
    if (page && (page.flags() & 8)) {
        // The fade-out runs in the tree: the root must still be stepping while it plays.
        if (root_) root_->paused = 0;
        setFadeDone(false);
        auto* fade = new FadeRectangle;
        fade->setColour(0, 0, 0, 0);
        fade->addOperation(programs::pageFadeOut);
        fade->attachTo(root_);
        for (int guard = 0; !fadeDone() && guard < 600; ++guard) waitFields(1);
        setFadeDone(false);
        if (pausedAlready && root_) root_->paused = 1;
    }
    if (ButtonList* l = lists_[depth_]) lastFocus_ = l->focusIndex();
    lists_[depth_] = nullptr;
    if (depth_ == 0) {
        if (root_) root_->paused = 1;
        waitFields(4);
        setScreenShown(false);
    }
    // With kind 0, a closeLayer called from here on ends its layer at once instead of sliding it
    // out.
    common_.transitionKind = 0;
    own_[0].transitionKind = 0;
    own_[1].transitionKind = 0;
    if (Transitive* r = pageRoots_[depth_]) {
        if (depth_ == 0) r->terminate();
        else r->closeTree(nullptr);
    }
    pageRoots_[depth_] = nullptr;
    waitFields(2);
}

void PageManager::closeCurrent() { closeDepth(false); }

// Closes the sub page, if there is one, and then the base page, so it ends at depth 0. The root is
// left paused; buildPage or leave() sets it going again.
void PageManager::clearPage() {
    // The fade-out of a page is played before the root is paused (a paused root would never
    // run it); the root is paused as soon as it has played.
    for (;;) {
        closeDepth(true);
        if (root_) root_->paused = 1;
        if (depth_ == 0) break;
        char ignored[64];
        // One history entry belongs to the sub page being closed, so it goes together with the
        // depth.
        popHistory(ignored);
        --depth_;
    }
}

void PageManager::leave() {
    clearPage();
    done = 1;
    if (root_) root_->paused = 0;
}

// Drops objects, selections and the named tables, but the files stay loaded. A timer still in the
// tree goes with the root's children, so its pointer is only cleared.
void PageManager::clear() {
    for (int d = 0; d < 2; ++d) {
        if (pageRoots_[d]) pageRoots_[d]->terminate();
        pageRoots_[d] = nullptr;
        lists_[d] = nullptr;
    }
    if (root_) root_->destroyChildren();
    clearTimer_ = nullptr;
    common_.forget();
    own_[0].forget();
    own_[1].forget();
    current_ = import_ = nullptr;
    pageName_[0] = backPage_[0] = 0;
    callbacks = {};
    redirects = {};
    initialFocus = {};
    availability = nullptr;
    availabilityCount = 0;
    depth_ = 0;
    if (root_) root_->paused = 0;
}

// Frees the blocks that records and Tex1 sets lie in, so objects that use them have to be gone
// first; clear() removes those.
void PageManager::unload() {
    common_.unload();
    own_[0].unload();
    own_[1].unload();
    links_.unload();
}

void PageManager::setFocus(int index) {
    if (ButtonList* l = lists_[depth_]) l->setFocus(index);
}

// The flag is kept, so lists built later start hidden too, and step() ignores the pad until it is
// reset.
void PageManager::hideButtons(bool on) {
    buttonsHidden_ = on;
    if (ButtonList* l = lists_[depth_]) l->setShownAll(!on);
}

// The block is borrowed and needs room for kLinkRecord bytes. It stays zero until step() copies
// the focused button's link into it; null ends the copying.
void PageManager::setSharedBlock(uint8_t* block) {
    if (block) std::memset(block, 0, kLinkRecord);
    shared_ = block;
}

}  // namespace kzqx_menu
