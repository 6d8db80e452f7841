// The object tree's stepping, closing and sorted drawing, and the operator programs run to the
// states their operations define.
#include <vector>

#include "game/menu/framework/operator.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

// Records the order objects draw in.
std::vector<int>* g_drawn = nullptr;

class Probe : public Transitive {
public:
    explicit Probe(int id, float p = 0, bool visible = true) : id(id), visible(visible) { priority = p; }
    void draw() override {
        if (g_drawn) g_drawn->push_back(id);
    }
    bool isVisible() override { return visible; }
    void programHook1() override { ++hooks; }
    int id;
    bool visible;
    int hooks = 0;
};

class MenuTreeTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        g_drawn = &drawn;
    }
    void TearDown() override {
        g_drawn = nullptr;
        MenuTest::TearDown();
    }
    std::vector<int> drawn;
};

constexpr Operation op(int code, float f0 = 0, float f1 = 0, float f2 = 0, float f3 = 0, float f4 = 0, int yield = 1,
                       int a = 0, int b = 0) {
    return Operation{code, a, b, {f0, f1, f2, f3, f4, 0}, yield, nullptr, nullptr};
}

TEST_F(MenuTreeTest, AClosedObjectIsDeletedOnTheThirdPassAndItsSubtreeWithIt) {
    auto* parent = new Probe(1);
    auto* child = new Probe(2);
    parent->attachTo(root);
    child->attachTo(parent);
    parent->terminate();
    EXPECT_EQ(root->countLive(), 0);
    root->update();
    EXPECT_EQ(parent->state, 2);
    root->update();
    EXPECT_EQ(parent->state, 3);
    root->update();
    EXPECT_EQ(root->firstChild, nullptr);
    EXPECT_EQ(root->lastChild, nullptr);
}

TEST_F(MenuTreeTest, APausedRootStepsNothingButStillDraws) {
    auto* p = new Probe(1);
    p->attachTo(root);
    p->terminate();
    root->paused = 1;
    root->update();
    EXPECT_EQ(p->state, 1);
    auto* q = new Probe(2);
    q->attachTo(root);
    root->drawChildren();
    EXPECT_EQ(drawn, std::vector<int>({2}));
}

TEST_F(MenuTreeTest, SortedDrawByPrioritySkipsInvisibleSubtrees) {
    auto* a = new Probe(1, 5);
    auto* b = new Probe(2, 1);
    auto* hidden = new Probe(3, 0, false);
    auto* underHidden = new Probe(4, -10);
    auto* c = new Probe(5, 3);
    a->attachTo(root);
    b->attachTo(root);
    hidden->attachTo(root);
    underHidden->attachTo(hidden);
    c->attachTo(a);
    root->drawChildren();
    EXPECT_EQ(drawn, std::vector<int>({2, 5, 1}));
}

TEST_F(MenuTreeTest, AttachSortedGoesAfterEqualPriorities) {
    auto* a = new Probe(1, 1);
    auto* b = new Probe(2, 2);
    auto* c = new Probe(3, 1);
    a->attachSorted(root);
    b->attachSorted(root);
    c->attachSorted(root);
    EXPECT_EQ(root->firstChild, a);
    EXPECT_EQ(a->nextSibling, c);
    EXPECT_EQ(c->nextSibling, b);
    EXPECT_EQ(root->lastChild, b);
}

TEST_F(MenuTreeTest, ListMovesAndIndices) {
    pList list;
    pCell* cells[3] = {new pCell, new pCell, new pCell};
    for (pCell* c : cells) list.append(c);
    EXPECT_EQ(list.moveTo(cells[0], 3), 0);  // index == count is refused
    EXPECT_EQ(list.moveTo(cells[0], 2), 1);
    EXPECT_EQ(list.indexOf(cells[0]), 2);
    EXPECT_EQ(list.at(0), cells[1]);
    EXPECT_EQ(list.count(), 3);
    // Clearing unlinks the cells and leaves them to their owner (the sanitizer sees a double free).
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.at(0), nullptr);
    for (pCell* c : cells) delete c;
}

// A cell that notes when it is deleted.
class NotedCell : public pCell {
public:
    NotedCell(int id, std::vector<int>* deleted) : id(id), deleted(deleted) {}
    ~NotedCell() override { deleted->push_back(id); }
    int id;
    std::vector<int>* deleted;
};

// Erasing a cell unlinks it from its neighbours and deletes it; a list that goes holds on to
// none of its cells: it deletes those still in it, the last first.
TEST_F(MenuTreeTest, ErasedCellsAndThoseOfADestroyedListAreDeleted) {
    std::vector<int> deleted;
    {
        pList list;
        NotedCell* cells[4];
        for (int i = 0; i < 4; ++i) list.append(cells[i] = new NotedCell(i, &deleted));
        list.erase(cells[1]);
        EXPECT_EQ(deleted, std::vector<int>{1});
        EXPECT_EQ(list.count(), 3);
        EXPECT_EQ(cells[0]->next, cells[2]);
        EXPECT_EQ(cells[2]->previous, cells[0]);
        list.erase(cells[3]);
        EXPECT_EQ(list.at(1), cells[2]);
        EXPECT_EQ(cells[2]->next, nullptr);
        list.erase(cells[0]);
        EXPECT_EQ(list.at(0), cells[2]);
        EXPECT_EQ(cells[2]->previous, nullptr);
        list.erase(nullptr);
        EXPECT_EQ(deleted, (std::vector<int>{1, 3, 0}));
        for (int i = 4; i < 7; ++i) list.append(new NotedCell(i, &deleted));
    }
    EXPECT_EQ(deleted, (std::vector<int>{1, 3, 0, 6, 5, 4, 2}));
}

// An object put after a sibling takes its parent and its place in the order; after the last
// child it becomes the last.
TEST_F(MenuTreeTest, InsertAfterPlacesTheObjectBehindItsSibling) {
    auto* a = new Probe(1);
    auto* b = new Probe(2);
    a->attachTo(root);
    b->attachTo(root);
    auto* middle = new Probe(3);
    auto* last = new Probe(4);
    middle->insertAfter(a);
    last->insertAfter(b);
    EXPECT_EQ(middle->parent, root);
    EXPECT_EQ(last->parent, root);
    std::vector<int> order, backwards;
    for (Object* o = root->firstChild; o; o = o->nextSibling) order.push_back(static_cast<Probe*>(o)->id);
    for (Object* o = root->lastChild; o; o = o->previousSibling) backwards.push_back(static_cast<Probe*>(o)->id);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 2, 4}));
    EXPECT_EQ(backwards, (std::vector<int>{4, 2, 3, 1}));
    root->draw();
    EXPECT_EQ(drawn, (std::vector<int>{1, 3, 2, 4}));
}

// Runs a program on a fresh object for a number of frames (the first run is addOperation's).
struct ProgramRun {
    Probe* target;
    int frames = 1;
};

ProgramRun runProgram(RootObject* root, const Operation* program, int frames) {
    auto* p = new Probe(0);
    p->attachTo(root);
    p->addOperation(program);
    for (int i = 1; i < frames; ++i) p->update();
    return {p, frames};
}

TEST_F(MenuTreeTest, WaitOf015SecondsLastsTenExecutions) {
    static const Operation program[] = {op(5, 0.15f), op(6)};
    ProgramRun r = runProgram(root, program, 10);
    EXPECT_EQ(r.target->state, 0);  // nine frames of waiting and the tenth advanced (yield)
    r.target->update();
    EXPECT_EQ(r.target->state, 1);
}

TEST_F(MenuTreeTest, TimedOperationsFollowTheFrameCountRule) {
    // move to (100, 50) over 0.5 s: 30 frames of increments, then set exactly.
    static const Operation move[] = {op(10, 100, 50, 0.5f), op(3)};
    ProgramRun m = runProgram(root, move, 16);
    EXPECT_NEAR(m.target->x.position, 100.0f * 16 / 30, 1e-3);
    for (int i = 0; i < 15; ++i) m.target->update();
    EXPECT_EQ(m.target->x.position, 100.0f);
    EXPECT_EQ(m.target->y.position, 50.0f);

    // size to (200, 200) over 2 s runs past the target and is set back when it finishes.
    static const Operation size[] = {op(7, 0, 0, 100, 100), op(14, 200, 200, 2), op(3)};
    ProgramRun s = runProgram(root, size, 61);
    EXPECT_NEAR(s.target->width, 200.0f, 1e-2);  // 60 of 120 sixtieths
    for (int i = 0; i < 60; ++i) s.target->update();
    EXPECT_GT(s.target->width, 250.0f);
    s.target->update();
    EXPECT_EQ(s.target->width, 200.0f);

    // move with a duration of 0 places at once; scale-size-to with 0 changes nothing.
    static const Operation instant[] = {op(10, 7, 9, 0, 0, 0, 0), op(15, 2, 2, 0), op(3)};
    ProgramRun i = runProgram(root, instant, 1);
    EXPECT_EQ(i.target->x.position, 7.0f);
    EXPECT_EQ(i.target->width, 100.0f);
}

TEST_F(MenuTreeTest, RepeatRunsTheOperationBeforeItCountPlusOneTimes) {
    static const Operation program[] = {op(12, 0, 0, 0, 0, 0, 0), op(2, 0, 0, 0, 0, 0, 1, -1, 3), op(3)};
    ProgramRun r = runProgram(root, program, 5);
    EXPECT_EQ(r.target->hooks, 4);
}

TEST_F(MenuTreeTest, AlphaFadeAndColourClamps) {
    // Fade alpha +2.5/s for 0.4 s from 0: 24 frames of 1/24, clamped at 1.
    static const Operation program[] = {op(24, 0, 0, 0, 0, 0, 0), op(25, 2.5f, 0.4f), op(3)};
    ProgramRun r = runProgram(root, program, 25);
    EXPECT_NEAR(r.target->alpha, 1.0f, 1e-5);
    static const Operation colour[] = {op(18, 0.9f, 0.9f, 0.9f, 0.9f, 0, 0), op(20, 6, 6, 6, 6, 1), op(3)};
    ProgramRun c = runProgram(root, colour, 30);
    EXPECT_EQ(c.target->corners[3][2], 1.0f);
}

// Extra values fade at four times the stated rate a second and are not clamped: set to
// (1, -2, 0.5, 0), then rates (3, -6, 1.5, 0.75) for 0.5 s: 30 frames of 4 x rate / 60 each.
TEST_F(MenuTreeTest, ExtraValuesFadeAtFourTimesTheirRateUnclamped) {
    static const Operation program[] = {op(28, 1, -2, 0.5f, 0, 0, 0), op(29, 3, -6, 1.5f, 0.75f, 0.5f), op(3)};
    const float start[4] = {1, -2, 0.5f, 0}, rate[4] = {3, -6, 1.5f, 0.75f};
    ProgramRun r = runProgram(root, program, 15);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.target->extra[k], start[k] + 4 * rate[k] * 15 / 60, 1e-4) << k;
    for (int i = 0; i < 15; ++i) r.target->update();
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.target->extra[k], start[k] + 4 * rate[k] * 30 / 60, 1e-4) << k;
    for (int i = 0; i < 5; ++i) r.target->update();  // finished: no more change
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.target->extra[k], start[k] + 4 * rate[k] * 30 / 60, 1e-4) << k;
}

// The framework's own programs, from a known colour: after the given frames every corner holds
// the wanted colour (the fade-done flag for the page fade-out).
TEST_F(MenuTreeTest, BuiltInProgramsFadeAsTheySay) {
    struct Step {
        int frames;
        float r, g, b, a;
        bool done;
    };
    struct Case {
        const char* name;
        const Operation* program;
        float start[4];
        std::vector<Step> steps;
    };
    const Case cases[] = {
        // Alpha +10/s for 0.1 s (6 frames), a finishing frame, -2.5/s for 0.4 s (24), a finishing
        // frame, then back to the start: the first frame of the rise again.
        {"pulsing item", programs::pulsingItem, {0.25f, 0.5f, 0.75f, 0.0f},
         {{6, 0.25f, 0.5f, 0.75f, 1.0f, false}, {31, 0.25f, 0.5f, 0.75f, 0.0f, false},
          {33, 0.25f, 0.5f, 0.75f, 1.0f / 6.0f, false}}},
        // Black at alpha 1, then -2/s for 0.5 s (30 frames).
        {"page fade-in", programs::pageFadeIn, {1, 1, 1, 1},
         {{1, 0, 0, 0, 1.0f - 2.0f / 60.0f, false}, {30, 0, 0, 0, 0, false}}},
        // Black at alpha 0, +4/s for 0.25 s (15 frames), a finishing frame, then the flag.
        {"page fade-out", programs::pageFadeOut, {1, 1, 1, 1},
         {{1, 0, 0, 0, 4.0f / 60.0f, false}, {16, 0, 0, 0, 1, false}, {17, 0, 0, 0, 1, true}}},
    };
    for (const Case& k : cases) {
        setFadeDone(false);
        auto* p = new Probe(0);
        p->attachTo(root);
        p->setColour(k.start[0], k.start[1], k.start[2], k.start[3]);
        p->addOperation(k.program);
        int frame = 1;
        for (const Step& s : k.steps) {
            for (; frame < s.frames; ++frame) p->update();
            const float want[4] = {s.r, s.g, s.b, s.a};
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 4; ++i)
                    EXPECT_NEAR(p->corners[c][i], want[i], 1e-4) << k.name << " frame " << s.frames << " corner " << c;
            EXPECT_EQ(fadeDone(), s.done) << k.name << " frame " << s.frames;
        }
    }
    setFadeDone(false);
}

// A rectangle set in place leaves both axes at rest: a spring to the same distance on both
// axes then moves them alike.
TEST_F(MenuTreeTest, ASetRectangleSpringsAlikeOnBothAxes) {
    static const Operation program[] = {op(7, 10, 10, 50, 50, 0, 0), op(16, 100, 100, 600, 30, 0.5f), op(3)};
    ProgramRun r = runProgram(root, program, 12);
    EXPECT_GT(r.target->x.position, 10.0f);
    EXPECT_EQ(r.target->x.position, r.target->y.position);
    EXPECT_EQ(r.target->x.velocity, r.target->y.velocity);
}

// Colour to (code 23): corner 0 moves to the colour in even steps and every corner takes its
// colour; at the end the colour is set exactly.
TEST_F(MenuTreeTest, ColourToMovesEveryCornerTogether) {
    static const Operation program[] = {op(18, 1, 1, 1, 1, 0, 0), op(23, 0.5f, 0.25f, 0, 0.5f, 0.5f), op(3)};
    ProgramRun r = runProgram(root, program, 15);  // 15 of 30 steps
    const float half[4] = {0.75f, 0.625f, 0.5f, 0.75f};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(r.target->corners[c][i], half[i], 1e-4) << c << " " << i;
}

TEST_F(MenuTreeTest, EndDuringAddOperationStaysOneFrame) {
    static const Operation program[] = {op(3)};
    auto* p = new Probe(0);
    p->attachTo(root);
    p->addOperation(program);
    EXPECT_EQ(p->programs.count(), 1);
    p->update();
    EXPECT_EQ(p->programs.count(), 0);
}

TEST_F(MenuTreeTest, TwoProgramsRunInOrderAndATerminateStopsLaterOnes) {
    static const Operation first[] = {op(6)};
    static const Operation second[] = {op(12), op(1, 0, 0, 0, 0, 0, 0, -1)};
    auto* p = new Probe(0);
    p->attachTo(root);
    p->addOperation(second);
    EXPECT_EQ(p->hooks, 1);
    p->addOperation(first);  // terminates during its first run
    p->update();  // the earlier program still runs this frame; then programs stop
    EXPECT_EQ(p->hooks, 2);
    EXPECT_EQ(p->running, 0);
    EXPECT_EQ(p->state, 1);
    root->update();  // state 1 -> 2: no program runs any more
    EXPECT_EQ(p->hooks, 2);
}

// The hook operations on an object that does not replace its hooks do nothing and the program
// goes on to its next operation (here the terminate of the fourth frame).
TEST_F(MenuTreeTest, HookOperationsOfAPlainObjectOnlyAdvance) {
    class Plain : public Transitive {};
    static const Operation program[] = {op(12), op(33), op(12), op(6)};
    auto* p = new Plain;
    p->attachTo(root);
    p->addOperation(program);
    const float width = p->width, height = p->height;
    for (int frame = 1; frame < 4; ++frame) {
        EXPECT_EQ(p->state, 0) << frame;
        p->update();
    }
    EXPECT_EQ(p->state, 1);
    EXPECT_EQ(p->width, width);
    EXPECT_EQ(p->height, height);
}

TEST_F(MenuTreeTest, DefaultCloseWaitsThenTerminates) {
    auto* p = new Probe(0);
    p->attachTo(root);
    p->close(nullptr);
    for (int i = 0; i < 9; ++i) root->update();
    EXPECT_EQ(p->state, 0);
    root->update();
    EXPECT_EQ(p->state, 1);
}

}  // namespace

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"

namespace {

TEST_F(MenuTreeTest, ItemsFadeInWhenBuiltAndOutWhenClosedAsTheirFlagsAsk) {
    pagebuild::PageBinary bin;
    pagebuild::Page page;
    page.name = "p";
    pagebuild::Item fading = makeItem("fading", 10, 20, 30, 40, 2);
    fading.flags = 0x1100000;  // fade in and fade out
    fading.setColour(255, 255, 255, 255);
    page.layers = {{"defaultLayer", {fading}, {}}};
    bin.pages = {page};
    files()["p.pmb"] = pagebuild::build(bin);
    PageLayout layout;
    ASSERT_TRUE(layout.load("p.pmb"));
    ASSERT_TRUE(layout.selectPage("p", 1));
    layout.buildDefaultLayer(root);
    auto* item = static_cast<Item*>(root->firstChild);
    ASSERT_NE(item, nullptr);
    // Geometry: centre (10 + 15, 448 - (20 + 20)), priority 100 x depth + 2.
    EXPECT_EQ(item->x.position, 25.0f);
    EXPECT_EQ(item->y.position, 408.0f);
    EXPECT_EQ(item->priority, 102.0f);
    EXPECT_LT(item->alpha, 0.1f);  // the first frame of the fade-in already ran
    for (int i = 0; i < 24; ++i) root->update();
    EXPECT_NEAR(item->alpha, 1.0f, 1e-5);
    item->close(nullptr);  // the fade-out: 9 frames, then terminate
    for (int i = 0; i < 9; ++i) root->update();
    EXPECT_EQ(item->state, 0);
    EXPECT_LT(item->alpha, 0.1f);
    root->update();
    EXPECT_EQ(item->state, 1);
}

// A focused button's slide layer by the page's transition kind: it comes in from the side
// opposite to where a closing layer goes and springs to its place in half a second; closing,
// kinds 1 to 4 spring it off screen (up, down, right, left) and end it, any other kind ends it
// at once.
TEST_F(MenuTreeTest, ASlideLayerComesInAndGoesOutByTheTransitionKind) {
    struct Case {
        int kind;
        float outX, outY;  // where a closing layer goes; none: ended at once
        bool slides;
    } cases[] = {{0, 0, 0, false}, {1, 0, 448, true}, {2, 0, -448, true}, {3, 640, 0, true},
                 {4, -640, 0, true}, {7, 0, 0, false}, {-1, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PageLayout layout;
        layout.transitionKind = c.kind;
        auto* layer = new Probe(1);
        layer->attachTo(root);
        layout.openLayer(layer);
        // The first spring step already ran: near the start, on the start's axis only.
        EXPECT_NEAR(layer->x.position, -c.outX, 0.1f * 640 + 1);
        EXPECT_NEAR(layer->y.position, -c.outY, 0.1f * 448 + 1);
        if (c.outX == 0) {
            EXPECT_EQ(layer->x.position, 0.0f);
        }
        if (c.outY == 0) {
            EXPECT_EQ(layer->y.position, 0.0f);
        }
        for (int i = 0; i < 31; ++i) root->update();
        EXPECT_NEAR(layer->x.position, 0, 2);
        EXPECT_NEAR(layer->y.position, 0, 2);
        EXPECT_EQ(layer->state, 0);
        layout.closeLayer(layer);
        if (!c.slides) {
            EXPECT_NE(layer->state, 0) << "ended at once";
        } else {
            EXPECT_EQ(layer->state, 0);
            for (int i = 0; i < 29; ++i) root->update();
            EXPECT_EQ(layer->state, 0) << "still sliding";
            EXPECT_NEAR(layer->x.position, c.outX, 2);
            EXPECT_NEAR(layer->y.position, c.outY, 2);
            for (int i = 0; i < 3; ++i) root->update();
            EXPECT_NE(layer->state, 0) << "ended after its slide";
        }
        for (int i = 0; i < 4; ++i) root->update();
        EXPECT_EQ(root->firstChild, nullptr);
    }
}

}  // namespace
