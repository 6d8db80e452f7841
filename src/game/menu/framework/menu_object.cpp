/*
 * Keeps the tree of menu objects: links them, steps them, draws them and takes them down, with the
 * linked lists and programs they use. RootObject::update walks the tree, updating an object in
 * state 0 before its children; a terminated one moves through states 1, 2 and 3 and is then
 * deleted. Drawing through drawChildren flattens the tree and sorts it by priority, while Drawable
 * sets the blend state and emits quads through the view's zoom. Transitive steps its programs from
 * update, and closing it starts a closing program. Changes to the tree's links need TreeLock held.
 */
#include "game/menu/framework/menu_object.h"

#include <algorithm>
#include <vector>

#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/operator.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

TreeLock::TreeLock() : owned_(kernel_interrupts_off()) {}
TreeLock::~TreeLock() {
    // Interrupts come back on only when the constructor's call returned non-zero, so a nested lock
    // that got zero leaves them off for the outer one.
    if (owned_) kernel_interrupts_on();
}

// ---- lists

pCell::~pCell() {
    // A cell cannot see its list, so head and tail are not corrected here: a cell at either end
    // must leave through pList::remove first.
    if (next) next->previous = previous;
    if (previous) previous->next = next;
}

pList::~pList() { eraseAll(); }

void pList::append(pCell* cell) {
    cell->previous = tail;
    cell->next = nullptr;
    if (tail) tail->next = cell;
    else head = cell;
    tail = cell;
}

void pList::prepend(pCell* cell) {
    cell->previous = nullptr;
    cell->next = head;
    if (head) head->previous = cell;
    else tail = cell;
    head = cell;
}

// An index of 0 or less puts the cell first, and one past the end puts it last.
void pList::insertAt(pCell* cell, int index) {
    pCell* before = index > 0 ? at(index - 1) : nullptr;
    if (index <= 0) return prepend(cell);
    if (!before || before == tail) return append(cell);
    cell->previous = before;
    cell->next = before->next;
    before->next->previous = cell;
    before->next = cell;
}

// The index counts places after the cell is taken out: in a, b, c, moving a to 2 leaves b, c and
// then appends, giving b, c, a. A bad index returns 0 before anything changes.
int pList::moveTo(pCell* cell, int index) {
    if (index < 0 || index >= count()) return 0;
    remove(cell);
    insertAt(cell, index);
    return 1;
}

// Unlinks without deleting. A cell in no list has null links and is neither head nor tail, so
// nothing changes.
void pList::remove(pCell* cell) {
    if (!cell) return;
    if (cell->previous) cell->previous->next = cell->next;
    else if (head == cell) head = cell->next;
    if (cell->next) cell->next->previous = cell->previous;
    else if (tail == cell) tail = cell->previous;
    cell->next = cell->previous = nullptr;
}

void pList::erase(pCell* cell) {
    if (!cell) return;
    remove(cell);
    delete cell;
}

// The cells stay alive for their owner; eraseAll deletes them.
void pList::clear() {
    while (tail) remove(tail);
}

void pList::eraseAll() {
    while (tail) erase(tail);
}

pCell* pList::at(int index) const {
    if (index < 0) return nullptr;
    pCell* c = head;
    while (c && index--) c = c->next;
    return c;
}

int pList::count() const {
    int n = 0;
    for (pCell* c = head; c; c = c->next) ++n;
    return n;
}

int pList::indexOf(const pCell* cell) const {
    int i = 0;
    for (pCell* c = head; c; c = c->next, ++i)
        if (c == cell) return i;
    return -1;
}

// ---- colours

uint32_t Colour::pack(float r, float g, float b, float a) {
    auto byte = [](float v) {
        // The clamp keeps each channel inside its byte; the cast then truncates, so 0.502 becomes
        // 128.01 and packs as 128.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        return uint32_t(v * 255.0f);
    };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
}

// ---- objects

Object::~Object() = default;

void* Object::operator new(size_t size) {
    // The menus wait for memory rather than fail: another thread frees it.
    for (;;) {
        if (void* p = menu_heap_alloc(uint32_t(size), 16)) return p;
        yield_to_other_threads();
    }
}

void Object::operator delete(void* block) { menu_heap_free(block); }

int Object::close(const Operation*) {
    terminate();
    return 0;
}

// Old links are overwritten, not undone, so the object must not be in a tree already.
void Object::attachTo(Object* p) {
    TreeLock lock;
    parent = p;
    previousSibling = p->lastChild;
    nextSibling = nullptr;
    if (p->lastChild) p->lastChild->nextSibling = this;
    else p->firstChild = this;
    p->lastChild = this;
}

// Goes before the first sibling of greater priority, so equals keep their order of arrival: a new
// 2 among 1, 2, 5 lands just before the 5. The siblings must already be in order.
void Object::attachSorted(Object* p) {
    TreeLock lock;
    Object* before = p->firstChild;
    while (before && !(before->priority > priority)) before = before->nextSibling;
    parent = p;
    if (!before) {
        previousSibling = p->lastChild;
        nextSibling = nullptr;
        if (p->lastChild) p->lastChild->nextSibling = this;
        else p->firstChild = this;
        p->lastChild = this;
        return;
    }
    nextSibling = before;
    previousSibling = before->previousSibling;
    if (before->previousSibling) before->previousSibling->nextSibling = this;
    else p->firstChild = this;
    before->previousSibling = this;
}

void Object::insertAfter(Object* sibling) {
    TreeLock lock;
    parent = sibling->parent;
    previousSibling = sibling;
    nextSibling = sibling->nextSibling;
    if (sibling->nextSibling) sibling->nextSibling->previousSibling = this;
    else if (parent) parent->lastChild = this;
    sibling->nextSibling = this;
}

// Only a live object starts the countdown, so a second call cannot set it back.
void Object::terminate() {
    if (state == 0) state = 1;
}

// Closes the parent before its children and returns the result of the last close made, not the
// first.
int Object::closeTree(const Operation* program) {
    TreeLock lock;
    int result = close(program);
    for (Object* c = firstChild; c;) {
        Object* next = c->nextSibling;
        result = c->closeTree(program);
        c = next;
    }
    return result;
}

// Deletes the whole subtree whatever its states, last child first. Sibling links are not mended on
// the way because the entire chain goes; only the two ends are cleared.
void Object::destroyChildren() {
    TreeLock lock;
    for (Object* c = lastChild; c;) {
        Object* previous = c->previousSibling;
        c->destroyChildren();
        c->parent = nullptr;
        delete c;
        c = previous;
    }
    firstChild = lastChild = nullptr;
}

// The children stay attached to the object, so a caller that deletes it must destroy them as well.
void Object::unlink() {
    if (previousSibling) previousSibling->nextSibling = nextSibling;
    else if (parent && parent->firstChild == this) parent->firstChild = nextSibling;
    if (nextSibling) nextSibling->previousSibling = previousSibling;
    else if (parent && parent->lastChild == this) parent->lastChild = previousSibling;
    previousSibling = nextSibling = nullptr;
    parent = nullptr;
}

// Leaves out the object itself and everything below a child that is closing. Hidden objects do
// count, so the result can exceed what collect gathers.
int Object::countLive() const {
    int n = 0;
    for (const Object* c = firstChild; c; c = c->nextSibling)
        if (c->state == 0) n += 1 + c->countLive();
    return n;
}

namespace {

void collect(Object* o, std::vector<Object*>& out) {
    for (Object* c = o->firstChild; c; c = c->nextSibling) {
        // A hidden or closing object takes its whole subtree out of the drawing.
        if (c->state != 0 || !c->isVisible()) continue;
        out.push_back(c);
        collect(c, out);
    }
}

void stepChain(Object* first) {
    for (Object* o = first; o;) {
        // Read before the switch, since the default case deletes the object.
        Object* next = o->nextSibling;
        switch (o->state) {
        case 0:
            o->update();
            stepChain(o->firstChild);
            break;
        // Terminated objects are no longer updated, nor are their children. From state 1, the
        // first pass gives 2, the second gives 3 and the third deletes.
        case 1:
            o->state = 2;
            break;
        case 2:
            o->state = 3;
            break;
        default:
            // Unlinked first so that the siblings and parent no longer point at it; the base
            // destructor does neither this nor the children's deletion.
            o->unlink();
            o->destroyChildren();
            delete o;
            break;
        }
        o = next;
    }
}

}  // namespace

// Priorities compare across the whole tree, not just among siblings: a child of priority 1 draws
// before its parent of priority 5. The object itself is not drawn.
void Object::drawChildren() {
    std::vector<Object*> list;
    list.reserve(size_t(countLive()));
    collect(this, list);
    // Equal priorities keep tree order (a stable sort: the order is not promised, only allowed).
    if (list.size() > 1)
        std::stable_sort(list.begin(), list.end(), [](Object* a, Object* b) { return a->priority < b->priority; });
    for (Object* o : list) o->draw();
}

RootObject::~RootObject() { destroyChildren(); }

// Pausing also holds the countdown of terminated objects. The lock covers the whole pass because
// stepChain unlinks and deletes.
void RootObject::update() {
    if (paused) return;
    TreeLock lock;
    stepChain(firstChild);
}

// Draws in plain tree order, parents first, without looking at priority or isVisible as
// drawChildren does.
void RootObject::draw() {
    struct Walk {
        static void run(Object* o) {
            for (Object* c = o->firstChild; c; c = c->nextSibling) {
                if (c->state != 0) continue;
                c->draw();
                run(c);
            }
        }
    };
    Walk::run(this);
}

// ---- drawables

float Drawable::absoluteX() const {
    float v = x.position;
    // Bit 1 of anchorMode follows the anchor in x, bit 2 in y: position 10 on an anchor at 300
    // gives 310. The anchor's own anchor is added in turn, and one in state 3, about to be
    // deleted, is ignored.
    if (anchor && anchor->state != 3 && (anchorMode & 1)) v += anchor->absoluteX();
    return v;
}

float Drawable::absoluteY() const {
    float v = y.position;
    if (anchor && anchor->state != 3 && (anchorMode & 2)) v += anchor->absoluteY();
    return v;
}

void Drawable::setColour(float r, float g, float b, float a) {
    for (auto& c : corners) {
        c[0] = r;
        c[1] = g;
        c[2] = b;
        c[3] = a;
    }
}

namespace {
// Blend selectors (A - B) x C + D, two bits each: Cs 0, Cd 1, 0 2 (As for C is 0).
constexpr uint32_t kBlendNormal = 0x44;    // (Cs - Cd) x As + Cd
// From the low bits up, 0x48 reads A 0 (Cs), B 2 (zero), C 0 (As), D 1 (Cd).
constexpr uint32_t kBlendAdd = 0x48;       // Cs x As + Cd
constexpr uint32_t kBlendSubtract = 0x42;  // Cd - Cs x As
constexpr uint32_t kBlendTested = 0x84;    // (Cs - Cd) x As
}  // namespace

// Sets drawing state only and emits no quad, unless drawFunction takes over completely. In
// blendMode, bit 0 turns on the custom settings, bit 1 the bilinear filter, and bits 4 to 7 pick
// the blend: 0x13 is filtered and additive.
void Drawable::draw() {
    if (drawFunction) {
        drawFunction(this);
        return;
    }
    if (!(blendMode & 1)) {
        menuEnable(MenuCapability::Blending);
        // Above 1 of the console's 0..0x80 alpha: only clear pixels are dropped. A reference of
        // 1.0 on that scale (0x80) would drop every opaque quad as well.
        rvgAlphaFunci(6, 1);
        menuDisable(MenuCapability::Texturing);
        rvgBlendFunc(kBlendNormal, 1);
        menuEnable(MenuCapability::DepthTest);
        rvgDepthFunc(3);
        rvgColorMask(1, 1, 1, 1);
        rvgTexParameter(0, 1);
        rvgTexParameter(1, 0);
        rvgTexParameter(2, 1);
        rvgTexParameter(3, 1);
        return;
    }
    int bilinear = (blendMode >> 1) & 1;
    rvgTexParameter(2, bilinear);
    rvgTexParameter(3, bilinear);
    menuDisable(MenuCapability::Texturing);
    switch ((blendMode >> 4) & 15) {
    case 0:
        menuEnable(MenuCapability::Blending);
        rvgBlendFunc(kBlendNormal, 1);
        break;
    case 1:
        menuEnable(MenuCapability::Blending);
        rvgBlendFunc(kBlendAdd, 1);
        break;
    case 2:
        menuEnable(MenuCapability::Blending);
        rvgBlendFunc(kBlendSubtract, 1);
        break;
    case 3:
        // Drawn unblended: the alpha test the frame keeps on cuts the shape out.
        menuDisable(MenuCapability::Blending);
        rvgAlphaFunc(5, 0.5f);
        rvgBlendFunc(kBlendTested, 1);
        break;
    default:
        break;
    }
}

void drawStrip4(const float* xy, const uint32_t* colours, const float* uvs) {
    // The vertices go into the frame's packet, so nothing here has to outlive the call.
    static constexpr int kFan[4] = {0, 1, 3, 2};
    float positions[8], fanUvs[8];
    uint32_t fanColours[4];
    for (int i = 0; i < 4; ++i) {
        int v = kFan[i];
        positions[2 * i] = zoomedX(xy[2 * v]);
        positions[2 * i + 1] = zoomedY(xy[2 * v + 1]);
        fanColours[i] = colours[v];
        if (uvs) {
            fanUvs[2 * i] = uvs[2 * v];
            fanUvs[2 * i + 1] = uvs[2 * v + 1];
        }
    }
    rvgDrawFan2D(positions, uvs ? fanUvs : nullptr, fanColours, 4);
}

void drawFan(const float* xy, const uint32_t* colours, int n) {
    // The position buffer holds eight vertices; any other count draws nothing.
    if (n < 1 || n > 8) return;
    float positions[16];
    for (int i = 0; i < n; ++i) {
        positions[2 * i] = zoomedX(xy[2 * i]);
        positions[2 * i + 1] = zoomedY(xy[2 * i + 1]);
    }
    rvgDrawFan2D(positions, nullptr, colours, n);
}

void Drawable::emitQuad(float dx, float dy, const float* uvs) const {
    float cx = absoluteX() + dx, cy = absoluteY() + dy;
    // The position is the quad's centre, and the right and bottom edges reach half a unit further:
    // centre 320 and width 100 give 270 to 370.5.
    float x0 = cx - width / 2, x1 = cx + width / 2 + 0.5f;
    float y0 = cy - height / 2, y1 = cy + height / 2 + 0.5f;
    const float xy[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    uint32_t colours[4];
    // The object's alpha scales only the corners' alpha, so 0.502 at alpha 0.5 packs as 64.
    for (int c = 0; c < 4; ++c)
        colours[c] = Colour::pack(corners[c][0], corners[c][1], corners[c][2], corners[c][3] * alpha);
    drawStrip4(xy, colours, uvs);
}

// ---- transitives

Transitive::~Transitive() { stopOperations(); }

void Transitive::update() {
    if (!running) return;
    for (pCell* c = programs.head; c;) {
        // Read first, because a program may end itself and have its holder deleted during the run.
        pCell* next = c->next;
        Operator::run(static_cast<OperatorHolder*>(c), this);
        // A program that terminated the object stops the remaining ones, now and in later updates.
        if (state != 0) {
            running = 0;
            return;
        }
        c = next;
    }
}

// The object is not terminated here; it stays in state 0 while the closing program runs. Null
// picks the default one.
int Transitive::close(const Operation* program) { return addOperation(program ? program : programs::defaultClosing); }

// Ids rise from 0 for each object, and -1 means nothing was added. The program gets its first run
// here, without waiting for the next update.
int Transitive::addOperation(const Operation* program) {
    if (!program) return -1;
    int id = nextProgramId++;
    auto* holder = new OperatorHolder(program, id);
    if (!holder) return -1;
    Operator::run(holder, this);
    programs.append(holder);
    return id;
}

void Transitive::stopOperations() {
    TreeLock lock;
    while (programs.tail) {
        pCell* c = programs.tail;
        // Taken out before deletion so that tail moves on; the cell's destructor would leave it
        // pointing at freed memory.
        programs.remove(c);
        delete c;
    }
}

void Transitive::endOperation(int id) {
    for (pCell* c = programs.head; c; c = c->next) {
        auto* h = static_cast<OperatorHolder*>(c);
        if (h->holderId != id) continue;
        programs.remove(c);
        delete h;
        // Must leave now, since the loop's step would read the deleted holder. An unknown id
        // changes nothing.
        return;
    }
}

}  // namespace kzqx_menu
