// Raw windows: items whose look comes from an item record and whose child windows come from the
// sub-links of the link record of the same name. Pad input enters a tree of windows at its root,
// is offered from the deepest window upwards and bubbles as small event codes from a window to
// its parents until one takes it. Windows are made by class name through a registry filled at
// load.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_binary.h"

namespace kzqx_menu {

class LinkManager;
class MenuControl;
class PageLayout;
class RawWindow;

// What a window is built from: the screen's context and link file, the page layout holding the
// item records, the object it is built under, its item record and four argument words (0: the
// class's default).
struct WindowContext {
    void* context = nullptr;
    LinkManager* links = nullptr;
    PageLayout* layout = nullptr;
    Object* parent = nullptr;
    ItemRecord record;
    intptr_t args[4] = {};
};

// Event codes of the pad.
enum WindowEvent { kEventDecide = 1, kEventCancel, kEventUp, kEventDown, kEventLeft, kEventRight, kEventToggle };

class RawAnimation : public Object {
public:
    // One frame of the animation: each kind moves its window its own way.
    virtual void step() = 0;
    virtual void setTarget(RawWindow* window) { target = window; }
    RawWindow* target = nullptr;
};

// Glides a window's left and top edges to a target in four frames.
class RawAnimScroll : public RawAnimation {
public:
    void step() override;
    void setTarget(RawWindow* window) override { RawAnimation::setTarget(window); }
    void setTarget(float left, float top);

    int32_t idle = 1;
    float targetLeft = 0, targetTop = 0;
    float stepX = 0, stepY = 0;
};

class RawWindow : public Item {
public:
    explicit RawWindow(const WindowContext& context);
    ~RawWindow() override;
    void update() override;
    void draw() override;
    bool isVisible() override { return shown != 0; }

    virtual const char* className() const { return "RawWindow"; }
    virtual void afterUpdate() {}
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
    virtual void drawContent() { Item::draw(); }
    virtual void drawHighlight();
    virtual void setHandler(MenuControl* pad);
    virtual int handlePad();
    virtual int onPad(MenuControl* pad);
    // 0 takes the event.
    virtual int onInput(RawWindow* source, int code, int argument);
    virtual int bubbleEvent(RawWindow* from, RawWindow* source, int code, int argument);
    virtual int sendEvent(int code, int argument);
    virtual void setFocus(int state);
    virtual void onFocusChanged(int state);
    virtual void onChildAdded(RawWindow*) {}
    virtual void setVisible(int flag) { shown = flag; }

    // A child window from the link file (null link: the name's record found deep in the page).
    RawWindow* createChild(const char* name, const WindowContext& context, LinkRecord link = {});
    // The windows of a link record's sub-links under this one; the sub-link named like this
    // window plus "_focus" names its focus picture instead.
    void createChildren(LinkRecord link, const WindowContext& context);
    RawWindow* addChild(const char* className, const char* itemName, const WindowContext& context,
                        intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0, intptr_t a4 = 0);
    RawWindow* findChild(const char* name);
    RawWindow* findItem(const char* name);
    bool hasName(const char* text) const;
    bool isWithin(const char* className) const;
    bool isShown() const;
    void setImage(const char* name, int takeSize, int takePosition);
    void reloadItem(int takeSize, int takePosition);
    void setItemByName(const char* name);
    void placeUnder(RawWindow* parentWindow);
    float getLeft() const;
    float getTop() const;
    void setLeft(float v);
    void setTop(float v);
    void setWidth(float w);
    void setHeight(float h);
    float absoluteLeft() const { return absoluteX() - width / 2; }
    float absoluteTop() const { return absoluteY() - height / 2; }
    RawWindow* parentWindow() const;
    // The first child window and the window after this one among its parent's children (the
    // walks stop at the first child that is not a window).
    RawWindow* firstChildWindow() const;
    RawWindow* nextWindow() const;

    static int dispatchInput(RawWindow* window);
    static void settleInput(RawWindow* window);
    static void updateTree(RawWindow* window);

    PageLayout* layout;
    LinkManager* links;
    ItemRecord initialRecord;
    ItemRecord currentRecord;
    const char* name;
    int32_t shown = 1;
    int32_t clip = 0;
    float savedColours[4][4];
    const char* focusPicture = nullptr;
    int32_t focusState = 0;
    float focusBrightness = 2.0f;
    float highlight = 0;
    int32_t handDown = 1;
    MenuControl* handler = nullptr;
    uint32_t padFrame = 0;  // the handler's last frame this window took
    RawAnimScroll* scroll = nullptr;
    float shiftX = 0, shiftY = 0;
    RawWindow* arrivedFrom = nullptr;

private:
    void rebind(ItemRecord r, int takeSize, int takePosition);
    char ownName_[64] = {};
};

// A flat rectangle on the menu screen by its edges, in a packed colour.
void drawFlatRect(float left, float top, float right, float bottom, uint32_t packed);

// The registry of window classes: records pushed at the head of one list at load.
using WindowCreate = RawWindow* (*)(const WindowContext& context);
struct RawWindowClass {
    RawWindowClass(const char* className, WindowCreate create);
    static const RawWindowClass* find(const char* name);
    static RawWindow* create(const char* name, const WindowContext& context);

    const RawWindowClass* next;
    const char* name;
    WindowCreate function;
};

}  // namespace kzqx_menu
