// The small menus of the memory-card screen: a menu is a chain of items stepped from its root
// once a frame, each step giving a result {code, value} up the chain; layer menus show a layer
// of the current page, their items a pair of the layer's images (normal and "_sel"); the error
// dialogs are layer menus with one OK item.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/button_list.h"
#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

class Item;
class PageLayout;
class Object;
class PageManager;
class Transitive;
class MemorycardControl;
class MemorycardMenu;
class MemorycardBrowser;

// A step's answer: the codes of the browser's protocol (2 and more are acted on by the owner
// of the root); a dialog travels with code 11.
struct MemorycardMenuResult {
    int32_t code = 0;
    int32_t value = 0;
    MemorycardMenu* dialog = nullptr;
};

// What every step sees: the screen's pages and control, and this frame's menu pad.
struct MemorycardMenuContext {
    PageManager* pages = nullptr;
    MemorycardControl* control = nullptr;
    MemorycardBrowser* browser = nullptr;  // on the browser's pages
    MenuPad pad{};
};

// Where windows of the game save and load stand, and where dialogs of the operations stand
// before the first operation menu: the screen centre and the default confirmation place.
constexpr float kMemorycardCentreX = 320, kMemorycardCentreY = 224;

class MemorycardMenuItem {
public:
    virtual ~MemorycardMenuItem() = default;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    virtual MemorycardMenuResult step(MemorycardMenuContext&) { return {}; }
    virtual bool enabled(MemorycardMenuContext&) { return true; }
    virtual void update(MemorycardMenuContext&, bool) {}
    virtual void hook(MemorycardMenuContext&, bool) {}

    MemorycardMenuItem* next = nullptr;
    MemorycardMenuItem* previous = nullptr;
};

class MemorycardMenu : public MemorycardMenuItem {
public:
    MemorycardMenu(int orientation, bool cancellable) : orientation(orientation), cancellable(cancellable) {}
    ~MemorycardMenu() override;
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    void update(MemorycardMenuContext& ctx, bool focused) override;
    void hook(MemorycardMenuContext& ctx, bool focused) override;

    void append(MemorycardMenuItem* item);
    void focusLast() { focused = last; }
    int indexOfFocused() const;

    MemorycardMenuItem* first = nullptr;
    MemorycardMenuItem* last = nullptr;
    int32_t orientation;  // 1 up and down, 0 left and right
    bool cancellable;
    MemorycardMenuItem* focused = nullptr;
    bool idle = false;
};

// A menu shown as a layer of the current page, at the window's depth when it names one.
class MemorycardLayerMenu : public MemorycardMenu {
public:
    MemorycardLayerMenu(MemorycardMenuContext& ctx, int orientation, bool cancellable, const char* layerName,
                        const char* windowName);
    ~MemorycardLayerMenu() override;
    void update(MemorycardMenuContext& ctx, bool focused) override;

    // Puts the window's centre (or the layer's origin) at x and y, y counted down from the top
    // of the 448-line screen.
    void place(float x, float y);
    // A text item of the layer (or of the page's "hidden" layer) shown on the layer.
    Item* addText(const char* name);
    void attach(Object* object);
    void show(bool on);
    // An image of the layer by its item name, or null.
    Item* image(const char* name) const;

    PageLayout* layout = nullptr;
    Transitive* layer = nullptr;
    ItemRecord window;
    bool shown = true;
    bool autoHide = true;
    float x = 0, y = 0;
};

class MemorycardMenuItemItem : public MemorycardMenuItem {
public:
    MemorycardMenuItemItem(MemorycardLayerMenu* menu, const char* name);
    MemorycardMenuResult step(MemorycardMenuContext&) override { return {}; }
    void update(MemorycardMenuContext&, bool focused) override { highlight(focused); }
    void highlight(bool focused);

    Item* normal = nullptr;
    Item* selected = nullptr;
    bool disabledLook = false;
    float blink = 1;
    bool leaf = true;
};

// An item that may open a sub-menu.
class MemorycardLayerMenuItem : public MemorycardMenuItemItem {
public:
    using MemorycardMenuItemItem::MemorycardMenuItemItem;
    ~MemorycardLayerMenuItem() override;
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    void update(MemorycardMenuContext& ctx, bool focused) override;
    void hook(MemorycardMenuContext& ctx, bool focused) override;
    virtual MemorycardMenuResult open(MemorycardMenuContext&) { return {0, 10}; }
    virtual MemorycardMenuResult decideCheck(MemorycardMenuContext& ctx);
    virtual void enableHook(MemorycardMenuContext&) {}
    void closeSubMenu();

    MemorycardMenu* subMenu = nullptr;
};

class MemorycardCancelItem : public MemorycardMenuItemItem {
public:
    MemorycardCancelItem(MemorycardLayerMenu* menu, const char* name, int32_t code)
        : MemorycardMenuItemItem(menu, name), code(code) {}
    MemorycardMenuResult step(MemorycardMenuContext& ctx) override;
    int32_t code;
};

// A confirmation window: its icon face's place is stored in the control as the target of the
// confirmation and working icons.
class MemorycardConfirmMenu : public MemorycardLayerMenu {
public:
    MemorycardConfirmMenu(MemorycardMenuContext& ctx, bool cancellable, const char* layerName, const char* windowName,
                          const char* iconFace, float x, float y);
};

// A dialog: a window, its texts and one OK item that gives {12, 0}; cancel does not leave it.
class MemorycardErrorDialog : public MemorycardLayerMenu {
public:
    MemorycardErrorDialog(MemorycardMenuContext& ctx, float x, float y, const char* layerName, const char* windowName);
};

class MemorycardNoSpaceDialog : public MemorycardErrorDialog {
public:
    MemorycardNoSpaceDialog(MemorycardMenuContext& ctx, float x, float y, int32_t needKb);
    char needText[128] = {};
};

class MemorycardReadErrorDialog : public MemorycardErrorDialog {
public:
    MemorycardReadErrorDialog(MemorycardMenuContext& ctx, float x, float y, bool damaged, bool version);
};

class MemorycardWriteErrorDialog : public MemorycardErrorDialog {
public:
    MemorycardWriteErrorDialog(MemorycardMenuContext& ctx, float x, float y);
};

// {11, dialog}: the chain closes and the owner shows the dialog (none when it could not be made).
MemorycardMenuResult memorycardDialogResult(MemorycardMenu* dialog);

}  // namespace kzqx_menu
