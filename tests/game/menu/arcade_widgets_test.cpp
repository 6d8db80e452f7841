// The arcade menu's widgets as the menus record them: the colour chips and their arrows, the
// handicap bars, the link status board over a bus of consoles, texts made from item records, the car's
// figure texts, the dimension ticker and the screen blur's buffer and taps.
#include <xmmintrin.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/link/link_bus.h"
#include "console/link/link_node.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/database/region_units.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/menu/arcade/arcade_texts.h"
#include "game/menu/arcade/arcade_widgets.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/framework/blur_2d.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/shapes.h"
#include "menu_frame_fixture.h"

using namespace kzqx_menu;

namespace {

class ArcadeWidgetTest : public MenuFrameTest {
public:
    void newWidgetFrame() { newFrame(); }
    // The layout of a page whose hidden layer holds the given items.
    void loadWidgetPage(const std::vector<pagebuild::Item>& hidden, const std::vector<pagebuild::Item>& root = {}) {
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "w";
        page.root = root;
        page.layers = {{"defaultLayer", {}, {}}, {"hidden", hidden, {}}};
        bin.pages = {page};
        files()["menu/US/w1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/w1.pmb"));
        ASSERT_TRUE(layout_.selectPage("w", 0));
    }
    std::vector<std::vector<RvgPrimVertex>> widgetPrims() const { return recordedPrims(*rvg_current_list()); }

    PageLayout layout_;
};

// Where the chips' arrows were drawn, in order.
std::vector<std::string>& arrowDraws() {
    static std::vector<std::string> seen;
    return seen;
}
void noteArrow(Drawable* d) {
    arrowDraws().push_back(std::string(static_cast<Item*>(d)->record.name()) + "@" + std::to_string(int(d->y.position)));
}

TEST_F(ArcadeWidgetTest, ColourChipsShowTheIndexRangeAndArrowsWhereItCanMove) {
    // The chip item: centred at (320, 238), 40 x 20; the pitch is 20 + 2.
    loadWidgetPage({makeItem("color_chip", 300, 200, 40, 20), makeItem("arrow_up", 0, 0, 16, 8),
                    makeItem("arrow_down", 0, 0, 16, 8)});
    std::vector<uint32_t> source(80);
    for (size_t i = 0; i < source.size(); ++i) source[i] = 0x01000000u * uint32_t(i + 1) | uint32_t(i * 3 + 1);
    struct Case {
        const char* what;
        int first, end, value, colours;
        int chips;
        std::vector<std::string> arrows;
    } cases[] = {
        {"one entry", 0, 1, 0, 3, 1, {}},
        {"at the first", 0, 3, 0, 3, 3, {"arrow_down@260"}},
        {"in the middle", 0, 3, 1, 3, 3, {"arrow_up@216", "arrow_down@260"}},
        {"at the last", 0, 3, 2, 3, 3, {"arrow_up@216"}},
        {"more than 64", 0, 70, 0, 70, 64, {"arrow_down@260"}},
        {"a garage car's own colour", 5, 6, 5, 8, 1, {}},
    };
    for (const Case& c : cases) {
        newWidgetFrame();
        arrowDraws().clear();
        SmartIndexT<int> index;
        index.clamp = 1;
        index.setRange(c.first, c.end);
        index.set(c.value);
        SelectBox box("color_chip", &index, source.data(), c.colours, &layout_);
        box.arrowUp->drawFunction = noteArrow;
        box.arrowDown->drawFunction = noteArrow;
        box.update();
        box.draw();
        EXPECT_EQ(arrowDraws(), c.arrows) << c.what;
        const auto prims = widgetPrims();
        // A fill and four outline edges a chip.
        ASSERT_EQ(prims.size(), size_t(5 * c.chips)) << c.what;
        const RvgScreenState s = rvgScreenState();
        for (int i = 0; i < c.chips; ++i) {
            // Half-transparent fills in the colours of the range, from its first.
            EXPECT_EQ(prims[size_t(i)][0].rgba, (source[size_t(c.first + i)] & 0xFFFFFF) | 0x80000000u) << c.what << i;
            // The chosen chip at the item's place (top 238 - 10), the others a pitch apart.
            const int top = int(s.offsetY) + 16 * (228 + 22 * (i - (c.value - c.first)));
            EXPECT_EQ(int(prims[size_t(i)][0].y), top) << c.what << i;
        }
        if (c.chips == 64) {
            EXPECT_EQ(box.colours[63], source[63]);
            EXPECT_EQ(box.chipCount(), 64);
        }
    }
}

TEST_F(ArcadeWidgetTest, ColourChipsGlideToTheChosenChip) {
    loadWidgetPage({makeItem("color_chip", 300, 200, 40, 20)});
    const uint32_t colours[4] = {1, 2, 3, 4};
    SmartIndexT<int> index;
    index.clamp = 1;
    index.setRange(0, 4);
    SelectBox box("color_chip", &index, colours, 4, &layout_);
    index.set(2);
    box.update();
    EXPECT_FLOAT_EQ(box.shown, 0.6f);  // 0.3 of the way
    box.update();
    EXPECT_FLOAT_EQ(box.shown, 0.6f + 1.4f * 0.3f);
    // Past the colours given: the empty chip word.
    EXPECT_EQ(box.colours[3], 4u);
    SmartIndexT<int> wide;
    wide.setRange(0, 6);
    SelectBox more("color_chip", &wide, colours, 4, &layout_);
    EXPECT_EQ(more.colours[4], SelectBox::kNoColour);
}

struct HandicapDraw {
    float barX = 0, barWidth = 0, markerX = 0;
};
HandicapDraw& handicapSeen() {
    static HandicapDraw d;
    return d;
}

TEST_F(ArcadeWidgetTest, HandicapBarsFillTheirSideOfTheValue) {
    // 300 wide from x 100: 2 units a handicap point.
    loadWidgetPage({makeItem("handi_1p", 0, 0, 10, 10), makeItem("handi_2p", 0, 0, 10, 10)},
                   {makeItem("handicap", 100, 100, 300, 20)});
    const ItemRecord record = layout_.findRootItem("handicap");
    ASSERT_TRUE(record);
    struct Case {
        int32_t value;
        float width1, width2;
    } cases[] = {{0, 0, 0}, {150, 0, 300}, {-150, 300, 0}, {75, 0, 150}, {-30, 60, 0}};
    for (const Case& c : cases) {
        for (int player : {1, 2}) {
            int32_t value = c.value;
            HandicapItem bar(&value, player, record, &layout_);
            bar.drawFunction = [](Drawable* d) {
                handicapSeen().barX = d->x.position;
                handicapSeen().barWidth = d->width;
            };
            bar.marker->drawFunction = [](Drawable* d) { handicapSeen().markerX = d->x.position; };
            for (int frame = 0; frame < 300; ++frame) bar.draw();
            const float width = player == 1 ? c.width1 : c.width2;
            EXPECT_NEAR(handicapSeen().barWidth, width, 0.01f) << c.value << " player " << player;
            EXPECT_NEAR(handicapSeen().barX, 100 + width / 2, 0.01f) << c.value << " player " << player;
            // The marker right of the bar's end.
            EXPECT_NEAR(handicapSeen().markerX, 100 + width + 5, 0.01f) << c.value << " player " << player;
            // The item itself keeps its layout place.
            EXPECT_FLOAT_EQ(bar.x.position, 250);
            EXPECT_FLOAT_EQ(bar.width, 300);
        }
    }
}

// What the status board drew, in order: "board", "slot N" (1 to 8), "mark@X" (the answer mark at
// its x), "message".
std::vector<std::string>& connectDraws() {
    static std::vector<std::string> drawn;
    return drawn;
}

// A bus of the given number of consoles, this one (node 0) among them.
int g_busNodes = 0;
void busStatus(void*, LinkBusStatus* out) {
    *out = LinkBusStatus{};
    out->nodeCount = uint32_t(g_busNodes);
    for (int i = 0; i < g_busNodes; ++i) {
        out->presence |= 1u << i;
        out->nodeIds[i][0] = uint8_t(0x80 - i);
    }
}

// The board's slots for the consoles on the bus, the answer mark on the slot of each console
// whose hello came (this one's own among them), and the waiting text until all have answered;
// on the PC's empty bus the board alone.
TEST_F(ArcadeWidgetTest, TheStatusBoardShowsTheConsolesOnTheBusAndThoseThatAnswered) {
    std::vector<pagebuild::Item> hidden = {makeItem("entry", 0, 0, 10, 10), makeItem("message", 0, 0, 10, 10)};
    for (int i = 1; i <= 8; ++i) hidden.push_back(makeItem("entry_no_" + std::to_string(i), 20.0f * float(i), 0, 10, 10));
    loadWidgetPage(hidden, {makeItem("connect_status", 100, 100, 200, 100)});
    LinkBusDriver bus = link_empty_bus();
    bus.status = busStatus;
    // A console whose node has not read the bus yet has not answered either.
    struct Row {
        bool pcBus, read;
        int nodes, othersAnswered;
        int marks;
        bool message;
    } rows[] = {{true, true, 0, 0, 0, false},   {false, true, 1, 0, 1, false}, {false, true, 3, 0, 1, true},
                {false, true, 3, 2, 3, false},  {false, true, 4, 1, 2, true},  {false, true, 8, 7, 8, false},
                {false, false, 3, 0, 0, true}};
    for (const Row& r : rows) {
        g_busNodes = r.nodes;
        link_set_bus(r.pcBus ? nullptr : &bus);
        omk1394 node(0x20002, &link_bus());
        if (r.read) {
            ASSERT_EQ(node.read_bus(), r.pcBus ? 0 : 1);
        }
        for (int s = 0, told = 0; s < kLinkNodes && told < r.othersAnswered; ++s) {
            if (s == node.ownSlot || node.slots[s] < 0) continue;
            node.incoming[s][0] = kLinkHello;
            ++told;
        }
        omk1394* saved = omk1394::instance();
        omk1394::setInstance(&node);
        {
            ConnectStatus board(layout_.findRootItem("connect_status"), &layout_);
            board.drawFunction = [](Drawable*) { connectDraws().push_back("board"); };
            for (Item* e : board.entries) {
                ASSERT_TRUE(e->record);
                e->drawFunction = [](Drawable* d) {
                    connectDraws().push_back("slot " + std::string(static_cast<Item*>(d)->record.name()).substr(9));
                };
            }
            board.entry->drawFunction = [](Drawable* d) {
                connectDraws().push_back("mark@" + std::to_string(int(static_cast<Item*>(d)->x.position)));
            };
            board.message->drawFunction = [](Drawable*) { connectDraws().push_back("message"); };
            board.update();
            std::vector<std::string> expected = {"board"};
            for (int i = 1; i <= r.nodes; ++i) expected.push_back("slot " + std::to_string(i));
            for (int i = 0; i < r.marks; ++i) expected.push_back("mark@" + std::to_string(int(board.entries[i]->x.position)));
            if (r.message) expected.push_back("message");
            connectDraws().clear();
            board.draw();
            EXPECT_EQ(connectDraws(), expected) << r.nodes << " nodes, " << r.othersAnswered << " others answered";
        }
        omk1394::setInstance(saved);
    }
    link_set_bus(nullptr);
}

TEST_F(ArcadeWidgetTest, LayoutTextsTakeTheRecordsTextFontPlaceAndColour) {
    pagebuild::Item texted = makeItem("texted", 100, 50, 80, 20, 6);
    texted.hasText = true;
    texted.text = "Power";
    texted.textColour = 0x40302010;
    pagebuild::Item fonted = texted;
    fonted.name = "fonted";
    fonted.font = "sw_20";
    pagebuild::Item emptyText = texted;
    emptyText.name = "empty_text";
    emptyText.text = "";
    emptyText.font = "sw_20";
    loadWidgetPage({texted, fonted, emptyText, makeItem("plain", 100, 50, 80, 20, 6)});
    struct Case {
        const char* name;
        const char* text;
        const char* face;
        bool placed;
        uint32_t colour;
    } cases[] = {
        {"texted", "Power", "sw_16", true, 0x40302010},
        {"fonted", "Power", "sw_20", true, 0x40302010},
        {"empty_text", "", "sw_16", true, 0x40302010},
        {"plain", "", "sw_16", true, 0x80808080},
        {"missing", "", "sw_16", false, 0},
    };
    for (const Case& c : cases) {
        String* s = makeLayoutText(c.name, &layout_, 24.0f);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_STREQ(s->text, c.text) << c.name;
        EXPECT_STREQ(s->face, c.face) << c.name;
        if (c.placed) {
            EXPECT_FLOAT_EQ(s->x.position, 140) << c.name;
            EXPECT_FLOAT_EQ(s->y.position, 448 - 60) << c.name;
            EXPECT_FLOAT_EQ(s->width, 24) << c.name;
            EXPECT_FLOAT_EQ(s->height, 24) << c.name;
            EXPECT_FLOAT_EQ(s->priority, 6) << c.name;
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(s->corners[0][k] * 255.0f, float(c.colour >> (8 * k) & 0xFF), 0.01f) << c.name << k;
        }
        delete s;
    }
}

TEST(ArcadeFigureTexts, PowerAndTorqueInTheUnitsInEffect) {
    MenuCarFigures car;
    car.maxPower = 280;
    car.powerRpm = 6800;
    car.maxTorque = 40;
    car.torqueRpm = 4400;
    MenuCarFigures noRpm = car;
    noRpm.powerRpm = 0;
    noRpm.torqueRpm = 0;
    MenuCarFigures none;
    MenuCarFigures absurd = car;
    absurd.maxPower = 1e30f;
    absurd.maxTorque = -5;
    struct Case {
        const MenuCarFigures* figures;
        int power, torque;
        const char* ps;
        const char* kgm;
    } cases[] = {
        {&car, 0, 0, "280PS/6800rpm", "40.00kgf.m/4400rpm"},
        {&car, 4, 2, "205kW/6800rpm", "392.00Nm/4400rpm"},   // 280 x 0.7355; 40 x 9.8
        {&car, 1, 1, "276HP/6800rpm", "289.32ft.lb/4400rpm"},  // 280 x 0.98619; 40 x 7.2329
        {&noRpm, 0, 0, "280PS/----", "40.00kgf.m/----"},
        {&none, 0, 0, "----", "----"},
        {&absurd, 0, 0, "----", "----"},
    };
    for (const Case& c : cases) {
        UnitSettings units;
        units.power = c.power;
        units.torque = c.torque;
        char ps[64], kgm[64];
        carPowerText(*c.figures, units, ps, sizeof ps);
        carTorqueText(*c.figures, units, kgm, sizeof kgm);
        EXPECT_STREQ(ps, c.ps);
        EXPECT_STREQ(kgm, c.kgm);
    }
    // A small buffer cuts the text, never overruns it.
    char tiny[6];
    UnitSettings units;
    carTorqueText(car, units, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "40.00");
}

MenuCarFigures& tickerFigures() {
    static MenuCarFigures f;
    return f;
}

TEST_F(ArcadeWidgetTest, TheTickerShowsTheKnownDimensionsASecondApart) {
    MenuCarHolder* holder = MenuCarHolder::create();
    ASSERT_NE(holder, nullptr);
    kzqx_game::GarageCarRecord car{};
    holder->setCar(car);
    tickerFigures() = MenuCarFigures();
    tickerFigures().length = 4500;
    tickerFigures().height = 1300;
    tickerFigures().wheelBase = 2600;  // the width unknown: left out
    MenuCarHolder::setFigureSource([](const kzqx_game::GarageCarRecord&, MenuCarFigures* out) {
        *out = tickerFigures();
        return true;
    });
    auto* ticker = new TransitiveEX(holder);
    ticker->x = {0, 0, 300};
    ticker->attachTo(root);
    std::vector<std::string> texts;
    std::vector<int> frames;
    for (int frame = 0; frame < 400; ++frame) {
        for (Object* o = ticker->firstChild; o; o = o->nextSibling) {
            auto* s = dynamic_cast<String*>(o);
            ASSERT_NE(s, nullptr);
            if (texts.empty() || texts.back() != s->text) {
                bool seen = false;
                for (const std::string& t : texts) seen = seen || t == s->text;
                if (!seen) {
                    texts.push_back(s->text);
                    frames.push_back(frame);
                    EXPECT_STREQ(s->face, "sw_20#1");
                    EXPECT_FLOAT_EQ(s->priority, 4.0f);
                    EXPECT_FLOAT_EQ(s->absoluteX(), 300);
                }
            }
        }
        root->update();
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"Length\n4500mm", "Height\n1300mm", "WheelBase\n2600mm"}));
    ASSERT_EQ(frames.size(), 3u);
    // A second (60 fields) apart, the width's second passing with no text.
    EXPECT_NEAR(frames[1] - frames[0], 61, 2);
    EXPECT_NEAR(frames[2] - frames[1], 122, 4);
    // Each text leaves by itself; the ticker's program has ended.
    EXPECT_EQ(ticker->firstChild, nullptr);
    EXPECT_EQ(ticker->programs.count(), 0);
    MenuCarHolder::setFigureSource(nullptr);
    MenuCarHolder::destroyForTest();
}

TEST(ArcadeDimensionLines, KnownFiguresOnly) {
    MenuCarFigures f;
    f.length = 4285;
    f.width = 1720;
    char out[32];
    struct Case {
        int which;
        const char* text;
    } cases[] = {{0, "Length\n4285mm"}, {1, nullptr}, {2, "Width\n1720mm"}, {3, nullptr}, {4, nullptr}, {-1, nullptr}};
    for (const Case& c : cases) {
        const bool shown = dimensionLine(f, c.which, out, sizeof out);
        EXPECT_EQ(shown, c.text != nullptr) << c.which;
        if (c.text) {
            EXPECT_STREQ(out, c.text);
        }
    }
}

// The pages of graphics memory held by explicit allocations.
uint32_t heldPages() {
    uint32_t words = 0;
    for (const VramNode* n = vramAllocator().usedList().head; n; n = n->next) words += uint32_t(n->size);
    return words / kVramPageWords;
}

TEST_F(ArcadeWidgetTest, TheBlurAveragesEightShiftedCopiesThroughABufferOfItsOwnForTheDraw) {
    // The menus' picture: a 640 x 224 field of 24-bit colour drawn at half height.
    // The picture in memory of its own, as the screen's is.
    const int32_t screen = vramAllocator().allocate(640 * 224);
    ASSERT_GE(screen, 0);
    const uint32_t heldBefore = heldPages();
    rvgDrawBuffer(uint32_t(screen), 1, 640, 224);
    rvgFieldMode(1);
    rvgFlushState();
    Blur2D blur;
    const CommandList& list = *rvg_current_list();
    uint32_t from = list.count();
    blur.draw();  // widths (0, 0)
    EXPECT_EQ(list.count(), from) << "no blur, nothing recorded";

    blur.blurX = 4;
    blur.blurY = 0;
    from = list.count();
    blur.draw();
    struct Seen {
        uint8_t kind;
        RvgTargetPayload target{};
        std::vector<RvgPrimVertex> vertices;
        uint64_t alpha = 0, tex0 = 0;
    };
    std::vector<Seen> seen;
    uint64_t alpha = rvgContext.context[GS_ALPHA], tex0 = 0;
    for (uint32_t i = from; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind == RVG_REGS) {
            const auto& r = *reinterpret_cast<const RvgRegsPayload*>(c.payload);
            if (r.context_mask & (1u << GS_ALPHA)) alpha = r.context[GS_ALPHA];
            if (r.context_mask & (1u << GS_TEX0)) tex0 = r.context[GS_TEX0];
            continue;
        }
        Seen s;
        s.kind = c.kind;
        s.alpha = alpha;
        s.tex0 = tex0;
        if (c.kind == RVG_TARGET) std::memcpy(&s.target, c.payload, sizeof s.target);
        if (c.kind == RVG_PRIM) {
            uint32_t n;
            std::memcpy(&n, c.payload + 8, 4);
            s.vertices.resize(n);
            std::memcpy(s.vertices.data(), c.payload + 12, 24 * size_t(n));
        }
        if (c.kind == RVG_TARGET || c.kind == RVG_PRIM) seen.push_back(s);
    }
    // Into the blur's buffer, cleared; eight taps; back to the picture; the blurred copy over it.
    ASSERT_EQ(seen.size(), 12u);
    ASSERT_EQ(seen[0].kind, RVG_TARGET);
    const uint32_t bufferBlock = seen[0].target.block;
    EXPECT_NE(bufferBlock, uint32_t(screen) / 64) << "not the picture itself";
    EXPECT_EQ(seen[0].target.width, 640);
    EXPECT_EQ(seen[0].target.height, 224);
    EXPECT_EQ(seen[0].target.psm, 1u);
    EXPECT_EQ(seen[1].kind, RVG_PRIM);  // the clear
    EXPECT_EQ(seen[1].vertices.at(0).rgba, 0u);
    int lowest = 1 << 30, highest = -(1 << 30);
    for (int t = 0; t < 8; ++t) {
        const Seen& tap = seen[size_t(2 + t)];
        ASSERT_EQ(tap.kind, RVG_PRIM) << t;
        ASSERT_EQ(tap.vertices.size(), 2u) << t;
        // (Cs - 0) x fixed + Cd at an eighth; the picture itself is the texture.
        EXPECT_EQ(tap.alpha & 0xFF, 104u) << t;
        EXPECT_EQ(tap.alpha >> 32 & 0xFF, 16u) << t;
        EXPECT_EQ(tap.tex0 & 0x3FFF, uint32_t(screen) / 64) << t;
        const int shift = int(tap.vertices[0].x) - (0x8000 - 320 * 16);
        lowest = std::min(lowest, shift);
        highest = std::max(highest, shift);
        EXPECT_EQ(tap.vertices[1].x - tap.vertices[0].x, 640 * 16) << t;
        EXPECT_EQ(tap.vertices[1].y - tap.vertices[0].y, 224 * 16) << t;  // 448 lines at half height
        EXPECT_EQ(int(tap.vertices[0].y), 0x8000 - 112 * 16) << t;       // no shift across
    }
    EXPECT_EQ(lowest, -56);  // -3.5 pixels in sixteenths
    EXPECT_EQ(highest, 56);
    ASSERT_EQ(seen[10].kind, RVG_TARGET);
    EXPECT_EQ(seen[10].target.block, uint32_t(screen) / 64);
    // The sample texture is the blur's buffer, drawn over the whole picture.
    const Seen& back = seen[11];
    ASSERT_EQ(back.kind, RVG_PRIM);
    EXPECT_EQ(back.tex0 & 0x3FFF, bufferBlock);
    EXPECT_EQ(back.vertices.at(1).x - back.vertices.at(0).x, 640 * 16);
    EXPECT_EQ(back.vertices.at(1).y - back.vertices.at(0).y, 224 * 16);
    // The picture's own state is back for what the menus draw next.
    uint32_t address = 1, psm = 0;
    int width = 0, height = 0;
    rvgGetDrawBuffer(&address, &psm, &width, &height);
    EXPECT_EQ(address, uint32_t(screen));
    EXPECT_EQ(height, 224);
    EXPECT_EQ(rvgScreenState().fieldDrawing, 1);
    // The buffer was the draw's alone: the memory is free again for the screens after it (a
    // 640 x 224 field of 24-bit colour is 70 pages).
    EXPECT_EQ(heldPages(), heldBefore);
    EXPECT_GE(vramAllocator().largestFree() / kVramPageWords, 70u);

    // Without the memory for its buffer the picture is left as it is.
    const int32_t all = vramAllocator().allocate(vramAllocator().largestFree());
    ASSERT_GE(all, 0);
    from = list.count();
    blur.draw();
    EXPECT_EQ(list.count(), from);
    vramAllocator().release(all);
    vramAllocator().release(screen);
}

TEST_F(ArcadeWidgetTest, TheBlurProgramsRaiseAndLowerItsWidths) {
    auto* blur = new Blur2D;
    blur->attachTo(root);
    blur->addOperation(programs::blurStart);
    for (int i = 0; i < 10; ++i) root->update();
    EXPECT_FLOAT_EQ(blur->blurX, 4);
    EXPECT_FLOAT_EQ(blur->blurY, 4);
    blur->addOperation(programs::blurEnd);
    for (int i = 0; i < 10; ++i) root->update();
    EXPECT_FLOAT_EQ(blur->blurX, 0);
    EXPECT_EQ(blur->programs.count(), 0);
}

// The fade rectangle's programs on the menus' colour scale, where 0.502 is full strength: the
// fade-in starts at black and clears evenly over half a second (30 ticks), the fade-out darkens
// evenly to black over a quarter second (15 ticks). Past full strength the page would stay black
// while the value still moved.
TEST_F(ArcadeWidgetTest, TheFadesMoveEvenlyBetweenClearAndBlack) {
    struct Point {
        int ticks;
        float alpha;
    };
    struct FadeCase {
        const char* name;
        const Operation* program;
        std::vector<Point> points;
    };
    const FadeCase cases[] = {
        {"in", programs::arcadeFadeIn, {{1, 0.502f}, {15, 0.251f}, {40, 0.0f}}},
        {"out", programs::arcadeFadeOut, {{1, 0.0f}, {8, 0.268f}, {40, 0.502f}}},
    };
    auto* fade = new Rectangle;
    fade->attachTo(root);
    fade->setColour(0, 0, 0, 0);
    for (const FadeCase& k : cases) {
        SCOPED_TRACE(k.name);
        fade->addOperation(k.program);
        int ticks = 0;
        float highest = 0;
        for (const Point& p : k.points) {
            for (; ticks < p.ticks; ++ticks) {
                root->update();
                for (const auto& corner : fade->corners) highest = std::max(highest, corner[3]);
            }
            // Within two ticks' steps of the even fade (a program takes its first step as it starts).
            EXPECT_NEAR(fade->corners[0][3], p.alpha, 0.068f) << "after " << ticks << " ticks";
        }
        EXPECT_FLOAT_EQ(fade->corners[0][3], k.points.back().alpha);  // it ends exactly there
        EXPECT_LE(highest, 0.502f + 1e-5f);
        EXPECT_EQ(fade->programs.count(), 0);
    }
}

}  // namespace
