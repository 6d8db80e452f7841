// The data logger's top page: its root window with the choice of tracks, pages and exit, the
// two tracks' information and the recording's progress bar. The windows are made by class name
// from the logger's link file; the page's root comes from its item "logger_top_page".
#pragma once

#include <cstdint>

#include "game/hud/logger/logger_recorder.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/screens/raw_list.h"

class RaceOrganization;

namespace kzqx_menu {

class LinkManager;
class MenuControl;

// The logger control's page state: the page it shows next, or leave.
enum LoggerPageState : int { kLoggerTopPage = 0, kLoggerReplayPage = 1, kLoggerGraphPage = 2, kLoggerLeave = 4 };

// What the top page's windows are built with: the screen's pad (the windows' handler) and the
// flag its root raises when the page is to end (the page loop ends it between frames).
struct LoggerScreen {
    MenuControl* pad = nullptr;
    LinkManager* links = nullptr;
    int32_t endPage = 0;
};

// What a track's information shows; empty texts leave their items as the page has them.
struct LoggerTrackTexts {
    char car[96] = {};
    char power[24] = {};
    char time[16] = {};
    char comment[32] = {};
    char date[16] = {};
    char mode[48] = {};
    char course[64] = {};
};

// The top page's root: the track choice ("TrackA", "TrackB"), "Replay", "Graph" (only once the
// recording is complete) and "Exit" in its list "LoggerMode", the focused entry glowing.
class LoggerTop : public RawWindow {
public:
    LoggerTop(const WindowContext& context, LoggerScreen* screen);
    const char* className() const override { return "LoggerTop"; }
    void afterUpdate() override;
    int onInput(RawWindow* source, int code, int argument) override;

    LoggerScreen* screen;
    RawWindow* trackSelect = nullptr;
    RawList* mode = nullptr;
    int32_t glow = 0;

private:
    void endPage(int state, int sound);
};

// One track's entry of the choice: its load picture and what the track holds.
class LoggerTrackInfo : public RawListItem {
public:
    explicit LoggerTrackInfo(const WindowContext& context) : RawListItem(context, "LoggerTrackInfo", 1, 1) {}
    int onInput(RawWindow* source, int code, int argument) override;
    void fill(int track);
};

// The recording's progress: "progress_loading" blinks while the race is being set up,
// "progress_processing" while the bar grows, "progress_done" once it is full.
class LoggerProgressBar : public RawWindow {
public:
    explicit LoggerProgressBar(const WindowContext& context);
    ~LoggerProgressBar() override;
    const char* className() const override { return "LoggerProgressBar"; }
    void afterUpdate() override;

    LoggerProgress values;
    float fullWidth;
    int32_t blink = 0;
};

// The logger pages' object table (the top page's root window and the replay page's), for both page layouts;
// its context is the screen.
extern const FactoryRow kLoggerPageObjects[];
extern const int kLoggerPageObjectCount;

}  // namespace kzqx_menu

// The texts of a track of the logged race: its run's (car, power, time, comment, date) when the
// track holds one, the race's kind and course whenever a race is logged; false when neither.
bool loggerTrackTexts(int track, kzqx_menu::LoggerTrackTexts* out);
// The same of a race organisation, its race named by raceId; trackEmpty: the track holds no run.
bool loggerTrackTextsOf(const RaceOrganization& organization, int track, bool trackEmpty, const char* raceId,
                        kzqx_menu::LoggerTrackTexts* out);
// The same with the race's kind and number.
bool loggerTrackTextsOfKind(const RaceOrganization& organization, int track, bool trackEmpty, int type, int number,
                            kzqx_menu::LoggerTrackTexts* out);
// The logged race is being set up or recorded.
bool loggerRaceRecording();
