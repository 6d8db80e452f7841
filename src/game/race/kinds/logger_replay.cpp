/*
 * Builds the data logger page's windows and turns pad input into replay and graph control.
 * makeLoggerReplay creates the LoggerReplay window, whose LoggerRoot finds its named children in
 * wire and links them by plain pointers before input is given out. The logger's page state selects
 * replay or graph, and the sector list is shared by both: choosing a sector moves the graph's
 * cursor, and moving the cursor chooses a sector. Input goes where a handler is set, so changes of
 * focus are made by passing the handler on. The afterUpdate methods refresh the readouts from the
 * current sector and speeds.
 */
#include "game/race/kinds/logger_replay.h"

#include <cstdio>

#include "base/numbers/fast_math.h"
#include "base/stdlib/game_printf.h"

#include "game/control/ports.h"
#include "game/database/display_format.h"
#include "game/database/region_units.h"
#include "game/hud/logger/logger_samples.h"
#include "game/menu/framework/menu_sound.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/logger_run.h"

namespace kzqx_menu {

namespace {

enum ReplaySound { kReplayCancel = 1, kReplayMove = 3, kReplayRefused = 4, kReplayPanel = 10 };
// The root's own events: the options (the panel key), playing, and the two mode keys.
enum RootEvent { kEventOptions = 8, kEventPlay = 9, kEventModeA = 10, kEventModeB = 11 };
// Pixels for the fixed span of 800 km/h, indexed by the graph root's scale: 1, about 2/3 and 1/2
// pixel for each km/h.
constexpr float kScaleHeights[3] = {800, 533, 400};
constexpr float kTrackBCentre = 328;
// The graph's view: its height, the zoom's range (pixels a metre) and the height of a track's band.
constexpr float kGraphHeight = 268, kZoomMin = 0.4f, kZoomMax = 10.0f, kBandHeight = 50;
// The analog values the graph's sticks read: the cursor, the vertical scroll and the zoom.
enum GraphStick { kStickCursor = 0, kStickScroll = 1, kStickZoom = 3 };

// Set by the LoggerRaceReplay constructor; the destructor clears it only if it still names that
// window, so a newer window is not lost.
LoggerRaceReplay* g_replayWindow = nullptr;

void setText(RawWindow* w, const char* text) {
    if (w) w->setText(text);
}

void show(RawWindow* w, bool on) {
    if (w) w->setVisible(on ? 1 : 0);
}

// Null when the parent is null, the child is missing or it has another class, so callers need one
// test for all three.
template <class T>
T* childOf(RawWindow* w, const char* name) {
    return w ? dynamic_cast<T*>(w->findChild(name)) : nullptr;
}

template <class T>
RawWindow* make(const WindowContext& c) {
    return new T(c);
}

RawWindow* makePlain(const WindowContext& c) { return new RawWindow(c); }

// The strings must match the class names asked for elsewhere, such as createChild("LoggerRoot").
// LoggerGraphMap adds no behaviour and is a plain RawWindow.
const RawWindowClass kClasses[] = {
    {"LoggerRoot", make<LoggerRoot>},
    {"LoggerSector", make<LoggerSector>},
    {"LoggerReplayControl", make<LoggerReplayControl>},
    {"LoggerReplayRoot", make<LoggerReplayRoot>},
    {"LoggerGraphRoot", make<LoggerGraphRoot>},
    {"LoggerRaceReplay", make<LoggerRaceReplay>},
    {"LoggerRaceGraph", make<LoggerRaceGraph>},
    {"LoggerMapCourse", make<LoggerMapCourse>},
    {"LoggerGraphMap", makePlain},
};

}  // namespace

LoggerRaceReplay* loggerReplayWindow() { return g_replayWindow; }

// The context is cast without a type check, so it must really point to a LoggerScreen. A null
// screen or record makes no window.
Object* makeLoggerReplay(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t*) {
    auto* screen = static_cast<LoggerScreen*>(context);
    if (!screen || !record) return nullptr;
    WindowContext c{screen, screen->links, layout, parent, record, {}};
    return new LoggerReplay(c, screen);
}

// ---- the sector list

void LoggerSector::fill(const WindowContext& context) {
    const int n = loggerSectorCount();
    for (int k = 0; k < n; ++k) {
        char item[24];
        std::snprintf(item, sizeof item, "icon_sector%d", k + 1);
        addChild("RawListItem", item, context);
    }
    layout();
}

// An entry outside the list has index -1: it asks for no sector, and just the base class sees it.
int LoggerSector::select(RawListItem* entry) {
    const int k = indexOf(entry);
    if (k >= 0) {
        loggerRequestSector(k);
        if (graph) graph->cursor = loggerSectors().starts[k];
    }
    return RawList::select(entry);
}

int LoggerSector::onInput(RawWindow* source, int code, int argument) {
    // Moves the focus to the replay controls, but only while they are shown, which keeps the graph
    // page's focus on the list. The handler is passed on before it is cleared here.
    if (source == this && (code == kEventDecide || code == kEventUp) && controls && controls->isShown()) {
        controls->setHandler(handler);
        setHandler(nullptr);
        playSe(kReplayMove);
        return 0;
    }
    return RawList::onInput(source, code, argument);
}

// ---- the replay controls

int LoggerReplayControl::onInput(RawWindow* source, int code, int argument) {
    if (source != this) return RawList::onInput(source, code, argument);
    // Leaving the controls stops the replay as well, so it does not run on while the player picks
    // a sector.
    auto backToSectors = [&] {
        loggerSetRunning(false);
        if (sectors) sectors->setHandler(handler);
        setHandler(nullptr);
        playSe(kReplayMove);
        return 0;
    };
    if (code == kEventDecide && selected) {
        // Start and slow share one path. Start sets slow to 0, so pressing it also ends slow
        // motion.
        if (selected->hasName("ReplayStart") || selected->hasName("ReplaySlow")) {
            loggerSetSlow(selected->hasName("ReplaySlow") ? 1 : 0);
            loggerSetRunning(true);
        } else if (selected->hasName("ReplayStop")) {
            loggerSetRunning(false);
        } else if (selected->hasName("ReplayCamera")) {
            loggerRequestCamera();
        } else {
            return RawList::onInput(source, code, argument);
        }
        playSe(kReplayPanel);
        return 0;
    }
    if (code == kEventCancel) return backToSectors();
    // Down leaves the controls only when the replay stands still; while it runs, the base list
    // handles the key. Cancel leaves in both cases.
    if (code == kEventDown && !loggerRunning()) return backToSectors();
    return RawList::onInput(source, code, argument);
}

// ---- readouts

void LoggerReadouts::wire(RawWindow* g, int track) {
    // A missing group ends the wiring here, and show then does nothing for this track.
    group = g;
    if (!g) return;
    speed = g->findItem("r_speed_info");
    total = g->findItem("r_total_info");
    sector = g->findItem("r_sector_info");
    average = g->findItem("r_average_info");
    if (RawWindow* icon = g->findItem("r_icon")) icon->setItemByName(track == 0 ? "icon_trackA" : "icon_trackB");
    if (RawWindow* title = g->findItem("r_title")) title->setItemByName(track == 0 ? "title_trackA" : "title_trackB");
    // Track B's group is centred on 328: a width of 200 puts its left edge at 228.
    if (track == 1) g->setLeft(kTrackBCentre - g->width / 2);
}

// An empty track keeps the texts it had. k indexes the sector starts, so it must be a real sector,
// which selectedSector provides by turning "none" into 0.
void LoggerReadouts::show(int track, int k, float metresPerSecond) {
    if (!group || loggerTrackEmpty(track)) return;
    char text[32];
    std::snprintf(text, sizeof text, "%3d%s", int(activeUnits.speedFromMps(metresPerSecond)), activeUnits.speedUnit());
    setText(speed, text);
    formatLapTime(text, sizeof text, loggerSectors().total(track));
    setText(total, text);
    formatLapTime(text, sizeof text, loggerSectorTime(track, k));
    setText(sector, text);
    if (const LoggerSampleArea* area = loggerSamples()) {
        const LoggerSectors& s = loggerSectors();
        // The mean covers the sector's own stretch, from its start to its end; the recorded
        // distance is handed in for working out that end.
        const float mean = loggerMeanSpeed(*area, track, s.starts[k], s.end(k, loggerRecordedDistance()));
        std::snprintf(text, sizeof text, "%3d%s", int(activeUnits.speedFromMps(mean)), activeUnits.speedUnit());
        setText(average, text);
    }
}

namespace {
int selectedSector(const LoggerSector* sectors) {
    const int k = sectors ? sectors->indexOf(sectors->selected) : 0;
    return k < 0 ? 0 : k;
}
}  // namespace

void LoggerReplayRoot::afterUpdate() {
    const int k = selectedSector(sectors);
    for (int t = 0; t < 2; ++t) tracks[t].show(t, k, loggerShownSpeed(t));
}

// ---- the graph and its root

void LoggerRaceGraph::setUp() {
    cursor = loggerSectors().starts[0];
    zoom = 1.0f;
    scroll = 0;
    speedSpan = 800;
    speedHeight = 800;
}

LoggerGraphRoot::LoggerGraphRoot(const WindowContext& context) : RawWindow(context) {
    handDown = 0;
    // The copied context names this window as parent, so the options window becomes its child and
    // not its sibling.
    WindowContext own = context;
    own.parent = this;
    options = createChild("LoggerGraphOperation", own);
    operation = childOf<RawList>(options, "GraphOperation");
    if (operation) operation->selectIndex(0);
    show(options, false);
}

void LoggerGraphRoot::afterUpdate() {
    // onInput changes only the scale; the graph's height follows here at the next update.
    if (graph) graph->speedHeight = kScaleHeights[scale];
    const int k = selectedSector(sectors);
    const LoggerSampleArea* area = loggerSamples();
    for (int t = 0; t < 2; ++t)
        tracks[t].show(t, k, area && graph ? loggerSpeedAt(*area, t, graph->cursor) : 0.0f);
    placePoint();
}

// Takes the cursor's distance to a world position on track A, then to a pixel of the map picture,
// then to its place in the parent. With a 256 wide map in a 128 wide parent, pixel 100 becomes 50,
// and an 8 wide point gets left 46 so that its middle is on the spot.
void LoggerGraphRoot::placePoint() {
    const LoggerSampleArea* area = loggerSamples();
    const LoggerCourseMap* map = loggerCourseMap();
    RawWindow* on = point ? point->parentWindow() : nullptr;
    if (!area || !map || !graph || !on) return;
    float u, v;
    loggerCourseMapPoint(*map, float(loggerPosXAt(*area, 0, graph->cursor)), float(loggerPosZAt(*area, 0, graph->cursor)),
                         &u, &v);
    // The map picture is drawn over the whole of the point's parent.
    u *= on->width / float(map->width);
    v *= on->height / float(map->height);
    point->setLeft(u - point->width / 2);
    point->setTop(v - point->height / 2);
}

namespace {
RawCheckBox* option(RawWindow* options, const char* name) { return childOf<RawCheckBox>(options, name); }
}  // namespace

// The sector list gives up its handler so that the pad moves the options alone. The window is
// centred in 640: a width of 400 gives left 120.
void LoggerGraphRoot::openOptions() {
    if (!options) return;
    if (sectors) sectors->setHandler(nullptr);
    options->setLeft((640 - options->width) / 2);
    show(options, true);
    options->setHandler(pad);
    if (operation) operation->selectIndex(0);
    const int32_t* flags = loggerGraphOptions();
    const char* names[3] = {"GraphAccell", "GraphBrake", "GraphVelocity"};
    // The boxes are inverted: checked means the curve is off. onPad reads them back the same way,
    // so both places must agree.
    for (int i = 0; i < 3; ++i)
        if (RawCheckBox* box = option(options, names[i])) box->setChecked(flags[i] ? 0 : 1);
    // Entry 0 is track A, 1 track B and 2 both; with neither flag set, entry 0 is selected.
    if (auto* display = childOf<RawList>(options, "GraphDisplay"))
        display->selectIndex(flags[3] && flags[4] ? 2 : flags[4] ? 1 : 0);
}

// Also used by the LoggerReplay constructor to give the sector list its first handler, so pad has
// to be set before the call.
void LoggerGraphRoot::closeOptions() {
    if (sectors) sectors->setHandler(pad);
    show(options, false);
    if (options) options->setHandler(nullptr);
}

int LoggerGraphRoot::onPad(MenuControl* p) {
    // Cleared on each pad pass and set again by moveBySticks, so onInput ignores events just while
    // the zoom stick is moved.
    zoomStick = 0;
    if (options && options->shown) {
        // The options hold the pad: what they show now is what the graph draws.
        int32_t* flags = loggerGraphOptions();
        const char* names[3] = {"GraphAccell", "GraphBrake", "GraphVelocity"};
        for (int i = 0; i < 3; ++i)
            if (RawCheckBox* box = option(options, names[i])) flags[i] = box->checked ? 0 : 1;
        if (auto* display = childOf<RawList>(options, "GraphDisplay")) {
            // No selection gives -1, which turns both tracks off.
            const int d = display->indexOf(display->selected);
            flags[3] = d == 0 || d == 2;
            flags[4] = d == 1 || d == 2;
        }
        return 1;
    }
    if (isShown() && p && hasSticks(p->frame().type)) moveBySticks(p->frame());
    return RawWindow::onPad(p);
}

// The low five bits hold the kind and higher bits are ignored: 0x27 counts as 7.
bool LoggerGraphRoot::hasSticks(int32_t type) {
    const int kind = type & 0x1F;
    return kind == 5 || kind == 7 || kind == 8;
}

namespace {
// A raw stick byte through the ports' curve, as -1..1 with 0 at rest.
float stickValue(uint8_t raw) { return (pad_stick_response(raw) - 128) / 127.5f; }
}  // namespace

void LoggerGraphRoot::moveBySticks(const PadFrame& f) {
    if (!graph) return;
    const float zoomBy = stickValue(f.analog[kStickZoom]);
    // The logarithm is turned to base 10 and 1.2 is added, which keeps the step positive over the
    // whole range: at full stick about 0.08 at zoom 0.4, 0.12 at 1 and 0.22 at 10.
    if (zoomBy != 0) {
        // The zoom moves by a share of its own decade, so that it changes faster the closer it is.
        const float z = graph->zoom + (fastLog(graph->zoom) / 2.30259f + 1.2f) * (zoomBy * 0.1f);
        graph->zoom = z < kZoomMin ? kZoomMin : z > kZoomMax ? kZoomMax : z;
        zoomStick = 1;
    }

    const LoggerSectors& s = loggerSectors();
    // Dividing by the zoom keeps the speed on screen the same, about 8 pixels a call at full
    // stick: 8 m at zoom 1, 4 m at zoom 2.
    float c = graph->cursor + stickValue(f.analog[kStickCursor]) / graph->zoom * 8;
    // The cursor wraps: below 0 it goes to the end of the span, and past the end to 0.
    if (c < 0) c = s.span;
    else if (c > s.span) c = 0;
    const int k = s.sectorAt(c);
    // The list changes only when the cursor truly lies inside the sector found, so a position
    // outside its bounds leaves the selection alone.
    if (sectors && k != sectors->indexOf(sectors->selected) && c >= s.starts[k] && c < s.end(k, loggerRecordedDistance())) {
        playSe(kReplayMove);
        sectors->selectIndexScrolled(k);
    }
    // Stored after the selection, because LoggerSector::select puts the cursor on the sector's
    // start and would otherwise undo the movement.
    graph->cursor = c;

    const int32_t* flags = loggerGraphOptions();
    const int shownTracks = (!loggerTrackEmpty(0) && flags[3]) + (!loggerTrackEmpty(1) && flags[4]);
    // Mirrors the stacking in LoggerRaceGraph::drawContent. Both tracks with pedals at height 800
    // give 10 + 800 + 4 + 100 = 914, so the scroll ends at 914 - 268 + 16 = 662. Content that fits
    // cannot be scrolled.
    float content = 10 + graph->speedHeight;
    if (flags[0] || flags[1]) content += 4 + kBandHeight * shownTracks;
    const float most = content - kGraphHeight + 16 > 0 ? content - kGraphHeight + 16 : 0;
    const float scroll = graph->scroll - stickValue(f.analog[kStickScroll]) * 4;
    graph->scroll = scroll < 0 ? 0 : scroll > most ? most : scroll;
}

int LoggerGraphRoot::onInput(RawWindow* source, int code, int argument) {
    if (zoomStick) return 0;  // the zoom stick held: its events are taken and ignored
    if (code == kEventDecide) return 0;
    // Cancel closes open options and is otherwise swallowed, so this window does not pass it on.
    if (code == kEventCancel) {
        if (optionsOpen()) {
            closeOptions();
            playSe(kReplayCancel);
        }
        return 0;
    }
    if (source == this && (code == kEventUp || code == kEventDown)) {
        // Up raises the index and so lowers the graph, from 800 to 533 to 400 pixels. Beyond
        // either end the scale stays and the refusal sounds.
        const int next = scale + (code == kEventUp ? 1 : -1);
        if (next < 0 || next > 2) {
            playSe(kReplayRefused);
            return 0;
        }
        scale = next;
        playSe(kReplayMove);
        return 0;
    }
    return RawWindow::onInput(source, code, argument);
}

// ---- the replay's view

LoggerRaceReplay::LoggerRaceReplay(const WindowContext& context) : RawWindow(context) { g_replayWindow = this; }

LoggerRaceReplay::~LoggerRaceReplay() {
    if (g_replayWindow == this) g_replayWindow = nullptr;
}

// ---- the root of both modes

void LoggerRoot::wire() {
    sectors = childOf<LoggerSector>(this, "Sectors");
    replayRoot = childOf<LoggerReplayRoot>(this, "ReplayRoot");
    graphRoot = childOf<LoggerGraphRoot>(this, "GraphRoot");
    graph = childOf<LoggerRaceGraph>(this, "Graph");
    controls = childOf<LoggerReplayControl>(this, "ReplayCtrl");
    if (sectors) {
        WindowContext inner{nullptr, links, layout, sectors, {}, {}};
        sectors->fill(inner);
        if (RawWindow* box = findChild("SectorBox")) sectors->viewport = box;
        sectors->setLeft(0);
        sectors->setTop(0);
        sectors->graph = graph;
        sectors->controls = controls;
    }
    if (controls) controls->sectors = sectors;
    if (graph) graph->setUp();
    if (replayRoot) {
        replayRoot->handDown = 0;
        replayRoot->sectors = sectors;
        replayRoot->tracks[0].wire(replayRoot->findChild("ReplayTrackA"), 0);
        replayRoot->tracks[1].wire(replayRoot->findChild("ReplayTrackB"), 1);
    }
    if (graphRoot) {
        graphRoot->sectors = sectors;
        graphRoot->graph = graph;
        graphRoot->point = graphRoot->findItem("graph_point");
        if (auto* map = dynamic_cast<LoggerMapCourse*>(graphRoot->findItem("LoggerMapCourse_GraphMode"))) map->sectors = sectors;
        graphRoot->tracks[0].wire(graphRoot->findChild("GraphTrackA"), 0);
        graphRoot->tracks[1].wire(graphRoot->findChild("GraphTrackB"), 1);
    }
    showMode();
}

// In a state that is neither replay nor graph, both roots are hidden.
void LoggerRoot::showMode() {
    const int state = loggerPageState();
    show(replayRoot, state == kLoggerReplayPage);
    show(graphRoot, state == kLoggerGraphPage);
}

// The first matching key wins and the rest of the pass is dropped. The first key pair goes
// straight to the sector list, so it reaches the list even when the controls hold the handler.
int LoggerRoot::onPad(MenuControl* pad) {
    if (!isShown() || !pad) return 1;
    if (pad->pressed() & MenuControl::kPanelBit) return sendEvent(kEventOptions, 0);
    if (pad->firstKey && sectors) return sectors->sendEvent(kEventLeft, 0);
    if (pad->firstKeyAlt && sectors) return sectors->sendEvent(kEventRight, 0);
    if (pad->secondKey) return sendEvent(kEventModeA, 0);
    if (pad->secondKeyAlt) return sendEvent(kEventModeB, 0);
    return RawWindow::onPad(pad);
}

int LoggerRoot::onInput(RawWindow* source, int code, int argument) {
    const int state = loggerPageState();
    if (code == kEventOptions) {
        playSe(kReplayPanel);
        // On the replay page, or with the options already open, the key sounds and is used up
        // without further effect.
        if (state == kLoggerGraphPage && graphRoot && !graphRoot->optionsOpen()) graphRoot->openOptions();
        return 0;
    }
    if (code == kEventPlay && state == kLoggerReplayPage) {
        playSe(kReplayPanel);
        loggerSetRunning(true);
        if (sectors) sectors->setHandler(nullptr);
        return 0;
    }
    // Either mode key toggles between the pages. While the options are open both are ignored, as
    // they hold the pad.
    if (code == kEventModeA || code == kEventModeB) {
        if (graphRoot && graphRoot->optionsOpen()) return 0;
        if (state == kLoggerReplayPage) {
            loggerSetRunning(false);
            if (controls) controls->setHandler(nullptr);
            // The controls may hold the focus, so the list gets it back. On the graph page the
            // list and the graph root both have the handler: one for choosing sectors, the other
            // for the sticks and the scale.
            if (sectors) sectors->setHandler(handler);
            if (graphRoot) graphRoot->setHandler(handler);
            loggerSetPageState(kLoggerGraphPage);
        } else {
            // The list keeps the handler it had on the graph page, so only the graph root has to
            // give it up.
            if (graphRoot) graphRoot->setHandler(nullptr);
            loggerSetPageState(kLoggerReplayPage);
        }
        playSe(kReplayPanel);
        showMode();
        gamePrintf("logger: %s mode\n", loggerPageState() == kLoggerGraphPage ? "graph" : "replay");
        return 0;
    }
    return RawWindow::onInput(source, code, argument);
}

// ---- the page's root

LoggerReplay::LoggerReplay(const WindowContext& context, LoggerScreen* s) : RawWindow(context), screen(s) {
    WindowContext own = context;
    own.parent = this;
    root = dynamic_cast<LoggerRoot*>(createChild("LoggerRoot", own));
    MenuControl* pad = s ? s->pad : nullptr;
    if (root) {
        root->handDown = 0;
        // Must come before the handlers are set below, which reach the graph root and the sector
        // list through the pointers it fills.
        root->wire();
    }
    handDown = 0;
    setHandler(pad);
    if (root) {
        root->setHandler(pad);
        loggerSetRunning(false);
        if (root->graphRoot) {
            root->graphRoot->pad = pad;
            if (loggerPageState() == kLoggerGraphPage) root->graphRoot->setHandler(pad);
            // Hides the options and hands the pad to the sector list; without a graph root the
            // branch below does the latter directly.
            root->graphRoot->closeOptions();
        } else if (root->sectors) {
            root->sectors->setHandler(pad);
        }
    }
}

int LoggerReplay::onInput(RawWindow* source, int code, int argument) {
    // Only a cancel from the sector list leaves the page. From the replay controls it first
    // returns to the list, so leaving from there takes two.
    if (code == kEventCancel && root && source == root->sectors) {
        loggerSetPageState(kLoggerTopPage);
        playSe(kReplayCancel);
        if (screen) screen->endPage = 1;
        return 0;
    }
    return RawWindow::onInput(source, code, argument);
}

}  // namespace kzqx_menu
