// The data logger's page of the replay and the graphs: its root window, the sector list, the
// replay controls, the two modes' roots with their readouts of both tracks, the graph options,
// the replay's view window and the graph's and course map's windows. The windows are made by
// class name from the logger's link file; the page's root comes from its item "replay_logger".
#pragma once

#include <cstdint>

#include "game/menu/screens/raw_items.h"
#include "game/menu/screens/raw_list.h"
#include "game/race/kinds/logger_top.h"

namespace kzqx_menu {

class LoggerReplayControl;
class LoggerGraphRoot;
class LoggerReplayRoot;
class LoggerRaceGraph;
struct PadFrame;

// The sectors of the race, one entry a sector; choosing one makes the replay jump to it.
class LoggerSector : public RawList {
public:
    explicit LoggerSector(const WindowContext& context) : RawList(context, "LoggerSector", 0, 0, 0) {}
    int onInput(RawWindow* source, int code, int argument) override;
    int select(RawListItem* entry) override;
    // One entry a sector, named "icon_sector%d" from 1.
    void fill(const WindowContext& context);

    LoggerReplayControl* controls = nullptr;
    LoggerRaceGraph* graph = nullptr;
};

// Start, slow, stop and the camera change of the replay.
class LoggerReplayControl : public RawList {
public:
    explicit LoggerReplayControl(const WindowContext& context)
        : RawList(context, "LoggerReplayControl", 0, 0, 0) {}
    int onInput(RawWindow* source, int code, int argument) override;

    LoggerSector* sectors = nullptr;
};

// The readouts of one track's group: its speed, total, sector time and mean speed.
struct LoggerReadouts {
    RawWindow* group = nullptr;
    RawWindow* speed = nullptr;
    RawWindow* total = nullptr;
    RawWindow* sector = nullptr;
    RawWindow* average = nullptr;
    void wire(RawWindow* group, int track);
    // speed: m/s.
    void show(int track, int sector, float speed);
};

// The graph's view along the race: its cursor, zoom, scroll and speed axis.
class LoggerRaceGraph : public RawWindow {
public:
    explicit LoggerRaceGraph(const WindowContext& context) : RawWindow(context) { clip = 1; }
    const char* className() const override { return "LoggerRaceGraph"; }
    // Speed, throttle and brake of the shown tracks along the view, with the cursor's readouts.
    void drawContent() override;
    // The sectors' starts and the view at its start.
    void setUp();

    float zoom = 1.0f;
    float cursor = 0;
    float scroll = 0;
    float speedSpan = 800, speedHeight = 800;
};

// The course map of the graph mode: the map picture with the selected sector shown.
class LoggerMapCourse : public RawWindow {
public:
    explicit LoggerMapCourse(const WindowContext& context) : RawWindow(context) {}
    const char* className() const override { return "LoggerMapCourse"; }
    void drawContent() override;

    LoggerSector* sectors = nullptr;
};

class LoggerReplayRoot : public RawWindow {
public:
    explicit LoggerReplayRoot(const WindowContext& context) : RawWindow(context) {}
    const char* className() const override { return "LoggerReplayRoot"; }
    void afterUpdate() override;

    LoggerSector* sectors = nullptr;
    LoggerReadouts tracks[2];
};

class LoggerGraphRoot : public RawWindow {
public:
    explicit LoggerGraphRoot(const WindowContext& context);
    const char* className() const override { return "LoggerGraphRoot"; }
    void afterUpdate() override;
    int onPad(MenuControl* pad) override;
    int onInput(RawWindow* source, int code, int argument) override;
    void openOptions();
    void closeOptions();
    // Pads with sticks: the right stick moves the cursor (x) and the view (y), the left stick's
    // y zooms.
    static bool hasSticks(int32_t type);
    void moveBySticks(const PadFrame& frame);
    // The map's point over track A's place at the graph's cursor.
    void placePoint();
    bool optionsOpen() const { return options && options->handler; }

    LoggerSector* sectors = nullptr;
    LoggerRaceGraph* graph = nullptr;
    LoggerReadouts tracks[2];
    RawWindow* point = nullptr;  // where track A is at the cursor, on the course map
    RawWindow* options = nullptr;
    RawList* operation = nullptr;
    int32_t scale = 0;
    int32_t zoomStick = 0;  // the zoom stick moved in this frame's pad
    MenuControl* pad = nullptr;
};

// The replay's view: the renderer draws the race under it while it is shown.
class LoggerRaceReplay : public RawWindow {
public:
    explicit LoggerRaceReplay(const WindowContext& context);
    ~LoggerRaceReplay() override;
    const char* className() const override { return "LoggerRaceReplay"; }
};

// The root under the page's root: the two modes and the keys that switch them.
class LoggerRoot : public RawWindow {
public:
    explicit LoggerRoot(const WindowContext& context) : RawWindow(context) {}
    const char* className() const override { return "LoggerRoot"; }
    int onPad(MenuControl* pad) override;
    int onInput(RawWindow* source, int code, int argument) override;
    void wire();
    void showMode();

    LoggerSector* sectors = nullptr;
    LoggerReplayControl* controls = nullptr;
    LoggerReplayRoot* replayRoot = nullptr;
    LoggerGraphRoot* graphRoot = nullptr;
    LoggerRaceGraph* graph = nullptr;
};

// The page's root: builds the tree, hands the pad to the sector list; cancel there goes back
// to the top page.
class LoggerReplay : public RawWindow {
public:
    LoggerReplay(const WindowContext& context, LoggerScreen* screen);
    const char* className() const override { return "LoggerReplay"; }
    int onInput(RawWindow* source, int code, int argument) override;

    LoggerScreen* screen;
    LoggerRoot* root = nullptr;
};

// The page's root window, made by the logger's object table from the item "replay_logger".
Object* makeLoggerReplay(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t* args);
// The replay's view window registered now, or none.
LoggerRaceReplay* loggerReplayWindow();

}  // namespace kzqx_menu
