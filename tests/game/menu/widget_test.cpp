// Item widgets: the chosen slot of a callback item, items shown while a test holds, the gauge
// position of a slider's marker, the pointer's glide over a zoomed map, the scroll bar, the
// colour box and the callback text.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/framework/widgets.h"
#include "menu_fixture.h"

using namespace kzqx_menu;

namespace {

class WidgetTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "p";
        page.root = {makeItem("low", 0, 0, 40, 20, 3), makeItem("high", 0, 0, 40, 20, 7),
                     makeItem("gauge", 100, 200, 200, 20, 1), makeItem("pinch", 0, 0, 20, 20, 2),
                     makeItem("bar", 600, 100, 10, 58, 4)};
        bin.pages = {page};
        bytes_ = pagebuild::build(bin);
        ASSERT_TRUE(file_.open(bytes_.data(), uint32_t(bytes_.size()), "widgets"));
    }
    ItemRecord record(const char* name) { return file_.findItem(file_.findPage("p").rootItems(), name); }

    static int& draws() {
        static int n = 0;
        return n;
    }
    static void countDraw(Drawable*) { ++draws(); }

    std::vector<uint8_t> bytes_;
    PageBinary file_;
};

int g_choice = -1;
int choose(void*) { return g_choice; }

TEST_F(WidgetTest, ACallbackItemDrawsTheChosenSlotAndTakesItsPriority) {
    auto* item = new CallbackItem(3, choose, nullptr);
    item->setItem(record("low"), nullptr, 0);
    item->setItem(record("high"), nullptr, 1);  // slot 2 stays empty
    item->setItem(record("low"), nullptr, 7);   // past the slots: ignored
    for (int i = 0; i < 2; ++i) item->items[i]->drawFunction = countDraw;
    item->priority = 50;
    struct Case {
        int choice;
        int draws;
        float priority;
    } cases[] = {{-1, 0, 50}, {3, 0, 50}, {2, 0, 50}, {1, 1, 7}, {0, 1, 3}};
    for (const Case& c : cases) {
        g_choice = c.choice;
        draws() = 0;
        item->update();
        item->draw();
        EXPECT_EQ(draws(), c.draws) << "choice " << c.choice;
        EXPECT_EQ(item->priority, c.priority) << "choice " << c.choice;
    }
    // A program started on all runs on every filled slot (here at once: the terminate).
    static const Operation kEnd[] = {Operation{6, 0, 0, {}, 1, nullptr, nullptr}};
    item->startOnAll(kEnd);
    EXPECT_EQ(item->items[0]->state, 1);
    EXPECT_EQ(item->items[1]->state, 1);
    EXPECT_EQ(item->items[2], nullptr);
    EXPECT_EQ(item->state, 0) << "the callback item itself goes on";
    delete item;
}

int g_holds = 0;
int holds(intptr_t context) { return context == 42 ? g_holds : 0; }

TEST_F(WidgetTest, ABoolItemDrawsWhileItsTestHoldsOrAsItWasWhenFixed) {
    g_holds = 0;
    intptr_t args[4] = {reinterpret_cast<intptr_t>(&holds), 1, 0, 0};
    Object* fixed = makeBoolItem(reinterpret_cast<void*>(intptr_t(42)), nullptr, nullptr, record("low"), args);
    args[1] = 0;
    Object* live = makeBoolItem(reinterpret_cast<void*>(intptr_t(42)), nullptr, nullptr, record("low"), args);
    static_cast<Drawable*>(fixed)->drawFunction = countDraw;
    static_cast<Drawable*>(live)->drawFunction = countDraw;
    draws() = 0;
    live->draw();
    EXPECT_EQ(draws(), 0);
    g_holds = 1;
    fixed->draw();
    EXPECT_EQ(draws(), 0);  // false at construction: never drawn
    live->draw();
    EXPECT_EQ(draws(), 1);
    delete fixed;
    delete live;
}

TEST_F(WidgetTest, GaugePositions) {
    struct Case {
        float x, w, m;
        int count, offset;
        float expected;
    } cases[] = {
        {200, 200, 20, 11, 0, 110},   // first value: the marker's left edge on the gauge's
        {200, 200, 20, 11, 10, 290},  // last value: its right edge on the gauge's
        {200, 200, 20, 11, 5, 200},   // middle
        {200, 200, 20, 1, 0, 200},    // a single value sits in the centre
        {200, 200, 20, 0, 3, 200},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(gaugePosition(c.x, c.w, c.m, c.count, c.offset), c.expected);
}

void readSlider(void*, int* first, int* end, int* value) {
    *first = 10;
    *end = 20;
    *value = 15;
}

TEST_F(WidgetTest, ASliderPlacesItsMarkerAtTheValue) {
    SliderItem slider(record("gauge"), nullptr, readSlider, nullptr);
    EXPECT_EQ(slider.marker, nullptr);  // no layout, no "pinch"
    slider.marker = new Item(record("pinch"), nullptr);
    slider.draw();
    // Gauge centre 200, width 200, marker 20, ten values, offset 5: (180 / 9) x 5 + 100 + 10.
    EXPECT_FLOAT_EQ(slider.marker->x.position, 210);
    EXPECT_FLOAT_EQ(slider.marker->y.position, slider.y.position);
}

TEST_F(WidgetTest, APointerGlidesToItsTargetAndFollowsTheZoom) {
    Pointer pointer(record("low"), nullptr);  // 40 x 20
    pointer.targetX = 420;
    pointer.targetY = 224;
    pointer.update();
    EXPECT_FLOAT_EQ(pointer.x.position, 350);  // 30 % of the way
    EXPECT_FLOAT_EQ(pointer.screenX(), 350 + 20);
    pointer.setZoom(2, 400, 300);
    pointer.update();
    float x = 350 + 70 * 0.3f;
    EXPECT_FLOAT_EQ(pointer.screenX(), (160 - 400 + x) * 2 + 20);
    EXPECT_FLOAT_EQ(pointer.screenY(), (112 - 300 + 224) * 2 + 10);
    // Drawn at the screen position, then back where it glides.
    float seen = 0;
    static float* out;
    out = &seen;
    pointer.drawFunction = [](Drawable* d) { *out = d->x.position; };
    pointer.draw();
    EXPECT_FLOAT_EQ(seen, pointer.screenX());
    EXPECT_FLOAT_EQ(pointer.x.position, x);
}

TEST_F(WidgetTest, ADecideEffectFlashesAndRaisesItsDoneFlag) {
    int32_t done = 7;
    auto* flash = new DecideEffect(&done, 320, 224, 100, 40);
    flash->attachTo(root);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(flash->priority, 100000);
    float peakCentre = 0, peakEdge = 0;
    int frames = 0;
    while (!done && frames < 100) {
        root->update();
        ++frames;
        peakCentre = std::max(peakCentre, flash->corners[0][3]);
        peakEdge = std::max(peakEdge, flash->corners[1][3]);
        EXPECT_FLOAT_EQ(flash->corners[0][0], 1.0f);
    }
    // Three fades of six frames after one of three, each also ending its own frame.
    EXPECT_GE(frames, 21);
    EXPECT_LE(frames, 27);
    EXPECT_NEAR(peakCentre, 0.4f, 0.01f);      // 8 a second for 0.05 s
    EXPECT_NEAR(peakEdge, 0.4f, 0.01f);        // 4 a second for 0.1 s
    EXPECT_NEAR(flash->corners[0][3], 0, 0.01f);  // faded out again
}


// A vertical list of n buttons 20 high with gaps of 4 in a box 100 high centred at y 224.
struct Buttons {
    explicit Buttons(int n, ItemRecord record) : list(0, 0, nullptr, 320, 224, 100, 100, 4, LinkPageRecord{}, 1, 0) {
        for (int i = 0; i < n; ++i) {
            auto* b = new Button(&list, 0, nullptr, 24.0f * float(i), LinkRecord{}, record, 1, i);
            list.buttons.append(b);
            owned.push_back(b);
        }
    }
    ~Buttons() {
        for (Button* b : owned) {
            list.buttons.remove(b);
            delete b;
        }
    }
    ButtonList list;
    std::vector<Button*> owned;
};

TEST_F(WidgetTest, AScrollBarShowsTheVisiblePartOfTheListWhereItHasScrolled) {
    Buttons five(5, record("low"));  // 5 x 20 + 4 x 4 = 116 long in a box of 100
    EXPECT_FLOAT_EQ(five.list.totalLength(), 116);
    ScrollBar bar(record("bar"), nullptr, &five.list);  // 58 long: r = 0.5, marker 50 long
    float top = bar.absoluteY() - 29;
    float centre = 0, length = 0;
    five.list.scroll.position = -50;  // at the top
    ASSERT_TRUE(bar.markerSpan(&centre, &length));
    EXPECT_FLOAT_EQ(length, 50);
    EXPECT_FLOAT_EQ(centre, top + 25);
    five.list.scroll.position = 100 - 116 - 50;  // at the end: the marker ends with the bar
    ASSERT_TRUE(bar.markerSpan(&centre, &length));
    EXPECT_FLOAT_EQ(centre + length / 2, top + 58);

    // A list that fits draws nothing, not even the bar.
    Buttons two(2, record("low"));
    ScrollBar idle(record("bar"), nullptr, &two.list);
    idle.drawFunction = countDraw;
    draws() = 0;
    idle.draw();
    EXPECT_EQ(draws(), 0);
    EXPECT_FALSE(idle.markerSpan(&centre, &length));

    // The factory builds nothing for a missing or empty list.
    Buttons none(0, record("low"));
    static ButtonList* given = nullptr;
    auto listOf = +[](void*) { return given; };
    intptr_t args[4] = {reinterpret_cast<intptr_t>(listOf), 0, 0, 0};
    given = nullptr;
    EXPECT_EQ(makeScrollBar(nullptr, nullptr, nullptr, record("bar"), args), nullptr);
    given = &none.list;
    EXPECT_EQ(makeScrollBar(nullptr, nullptr, nullptr, record("bar"), args), nullptr);
    given = &five.list;
    Object* made = makeScrollBar(nullptr, nullptr, nullptr, record("bar"), args);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<ScrollBar*>(made)->list, &five.list);
    delete made;
}

const uint32_t k_colours[3] = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
std::vector<int> g_chosen;
void chosenColour(void*, int index) { g_chosen.push_back(index); }
const uint32_t* coloursOf(int* count) {
    *count = 3;
    return k_colours;
}

TEST_F(WidgetTest, AColorBoxMovesItsChoiceWithinTheColoursAndTellsItEveryFrame) {
    PageManager pm;
    intptr_t args[4] = {reinterpret_cast<intptr_t>(&coloursOf), reinterpret_cast<intptr_t>(&chosenColour), 0, 0};
    auto* box = static_cast<ColorBox*>(makeColorBox(&pm, nullptr, nullptr, record("low"), args));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->count, 3);
    EXPECT_EQ(box->priority, 3);
    g_chosen.clear();
    struct Step {
        MenuPad pad;
        int index;
        size_t sounds;
    } steps[] = {
        {{false, true}, 0, 0},                  // down at the first colour: clamped, silent
        {{false, false, true}, 1, 1},           // left: the next colour, sound 3
        {{false, false, true}, 2, 2},
        {{false, false, true}, 2, 2},           // left at the last colour: nothing
        {{false, true, true}, 1, 3},            // down wins over left
        {{}, 1, 3},
    };
    for (const Step& s : steps) {
        pm.pad = s.pad;
        box->update();
        EXPECT_EQ(box->index.value, s.index);
        EXPECT_EQ(sound.effects.size(), s.sounds);
    }
    EXPECT_EQ(g_chosen, (std::vector<int>{0, 1, 2, 2, 1, 1}));
    EXPECT_EQ(sound.effects, (std::vector<int>{3, 3, 3}));
    // Each swatch drawn in its colour, the item's place kept.
    float y = box->y.position;
    box->drawFunction = countDraw;
    draws() = 0;
    box->draw();
    EXPECT_EQ(draws(), 3);
    EXPECT_FLOAT_EQ(box->y.position, y);
    EXPECT_FLOAT_EQ(box->corners[0][2], 1.0f);  // the last swatch, 0xffff0000: blue
    EXPECT_FLOAT_EQ(box->corners[0][0], 0.0f);
    delete box;
}

int g_fills = 0;
void fillText(void* context, char* text, int size) {
    ++g_fills;
    if (context) {
        std::memset(text, 'x', size_t(size));  // a filler that forgets the end
        return;
    }
    std::snprintf(text, size_t(size), "LAP %d", g_fills);
}

TEST_F(WidgetTest, ACallbackTextIsFilledEveryFrameOrOnceWhenFixed) {
    g_fills = 0;
    intptr_t args[4] = {reinterpret_cast<intptr_t>(&fillText), 0, 0, 0};
    auto* live = static_cast<CallbackText*>(makeCallbackText(nullptr, nullptr, nullptr, record("low"), args));
    args[1] = 1;
    auto* fixed = static_cast<CallbackText*>(makeCallbackText(nullptr, nullptr, nullptr, record("low"), args));
    EXPECT_STREQ(fixed->text(), "LAP 1");
    live->draw();
    live->draw();
    fixed->draw();
    EXPECT_STREQ(live->text(), "LAP 3");
    EXPECT_STREQ(fixed->text(), "LAP 1");
    int marker = 1;
    args[1] = 0;
    auto* runaway = static_cast<CallbackText*>(makeCallbackText(&marker, nullptr, nullptr, record("low"), args));
    runaway->draw();
    EXPECT_EQ(std::strlen(runaway->text()), 127u);
    delete live;
    delete fixed;
    delete runaway;
}

}  // namespace
