// The menu object tree: objects attached, stepped, drawn by priority, closed and deleted in
// frames; the drawables that place a quad on the 640 x 448 menu screen; and the intrusive
// lists the menus keep their cells in. Every object lives in the menu heaps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kzqx_menu {

struct Operation;

// The interrupts-off section: the one lock of the tree.
class TreeLock {
public:
    TreeLock();
    ~TreeLock();
    TreeLock(const TreeLock&) = delete;
    TreeLock& operator=(const TreeLock&) = delete;

private:
    int owned_;
};

class pCell {
public:
    pCell() = default;
    virtual ~pCell();
    pCell(const pCell&) = delete;
    pCell& operator=(const pCell&) = delete;
    pCell* next = nullptr;
    pCell* previous = nullptr;
};

// Does not own its cells, except that destroying it deletes the cells still in it.
class pList {
public:
    pList() = default;
    virtual ~pList();
    pList(const pList&) = delete;
    pList& operator=(const pList&) = delete;

    void append(pCell* cell);
    void prepend(pCell* cell);
    void insertAt(pCell* cell, int index);
    int moveTo(pCell* cell, int index);
    void remove(pCell* cell);
    void erase(pCell* cell);
    void clear();
    void eraseAll();
    pCell* at(int index) const;
    int count() const;
    int indexOf(const pCell* cell) const;

    pCell* head = nullptr;
    pCell* tail = nullptr;
};

namespace Colour {
// Packed RGBA word, R in the low byte; each channel clamped to 0..1, times 255, truncated.
uint32_t pack(float r, float g, float b, float a);
}

class Object {
public:
    Object() = default;
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    virtual void update() {}
    virtual void draw() {}
    virtual bool isVisible() { return true; }
    virtual int close(const Operation* program);

    static void* operator new(size_t size);
    static void operator delete(void* block);

    void attachTo(Object* parent);
    void attachSorted(Object* parent);
    void insertAfter(Object* sibling);
    void terminate();
    int closeTree(const Operation* program);
    void destroyChildren();
    int countLive() const;
    void drawChildren();
    // Unlinks from the parent and siblings (the tree's lock held by the caller).
    void unlink();

    Object* previousSibling = nullptr;
    Object* nextSibling = nullptr;
    Object* firstChild = nullptr;
    Object* lastChild = nullptr;
    Object* parent = nullptr;
    int32_t state = 0;
    float priority = 0;
};

class RootObject : public Object {
public:
    ~RootObject() override;
    void update() override;
    void draw() override;
    int32_t paused = 0;
};

struct Motion {
    float acceleration = 0, velocity = 0, position = 0;
};

class Drawable : public Object {
public:
    void draw() override;
    float absoluteX() const;
    float absoluteY() const;
    void setColour(float r, float g, float b, float a);
    // The quad in the order top-left, top-right, bottom-left, bottom-right, with its colours,
    // moved by (dx, dy); uvs: four (u, v) pairs in the same order, or null.
    void emitQuad(float dx = 0, float dy = 0, const float* uvs = nullptr) const;

    Motion x, y;
    float width = 100, height = 100;
    float corners[4][4] = {{0.502f, 0.502f, 0.502f, 0.502f},
                           {0.502f, 0.502f, 0.502f, 0.502f},
                           {0.502f, 0.502f, 0.502f, 0.502f},
                           {0.502f, 0.502f, 0.502f, 0.502f}};
    float blurX = 0, blurY = 0;
    void (*drawFunction)(Drawable*) = nullptr;
    float extra[4] = {};
    Drawable* anchor = nullptr;
    int32_t anchorMode = 0;
    float alpha = 1;
    int32_t blendMode = 0;
    int32_t enabled = 1;
};

// A four-vertex strip (a, b, c, d) in menu coordinates drawn as the fan a, b, d, c, through
// the screen's zoom; uvs and colours in the strip's order (uvs may be null).
void drawStrip4(const float* xy, const uint32_t* colours, const float* uvs);
// A fan of n vertices in menu coordinates, as given, through the screen's zoom.
void drawFan(const float* xy, const uint32_t* colours, int n);

class OperatorHolder;

class Transitive : public Drawable {
public:
    ~Transitive() override;
    void update() override;
    int close(const Operation* program) override;
    virtual void programHook1() {}
    virtual void programHook2() {}
    virtual void programHook3() {}

    int addOperation(const Operation* program);
    void stopOperations();
    // Deletes the holder with this id (the program's end operation).
    void endOperation(int id);

    pList programs;
    int32_t nextProgramId = 0;
    int32_t running = 1;
};

}  // namespace kzqx_menu
