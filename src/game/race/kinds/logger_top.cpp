/*
 * Builds the data logger's top page and turns a decide or cancel on it into the page state and
 * next action the logger's control reads. The root window fills both track entries and hands the
 * screen's pad to its list, then relights the list's entries on every update. Leaving goes through
 * endPage, which raises a flag on the screen and destroys no window itself. The progress bar lends
 * its counters to the recorder by pointer, so that pointer and those counters are touched with
 * interrupts off.
 */
#include "game/race/kinds/logger_top.h"

#include <initializer_list>

#include "game/menu/framework/menu_sound.h"
#include "game/race/kinds/logger_replay.h"
#include "game/race/kinds/logger_run.h"
#include "kernel/kernel.h"

namespace kzqx_menu {

namespace {

constexpr int kGlowFrames = 30;
// Compared with <=, so of the 30 frames an item blinks over, 0 to 20 show it and 21 to 29 hide it.
constexpr int kBlinkShown = 20;
enum Sound { kSoundCancel = 1, kSoundRefused = 4, kSoundDecide = 7 };

// An entry's look at a brightness: its own colours scaled (the alpha kept).
void setBrightness(RawWindow* w, float b) {
    if (!w) return;
    // Scaling starts from the saved colours, not the current ones; called each frame on its own
    // result, the brightness would otherwise compound.
    for (int c = 0; c < 4; ++c) {
        for (int k = 0; k < 3; ++k) w->corners[c][k] = w->savedColours[c][k] * b;
        w->corners[c][3] = w->savedColours[c][3];
    }
}

void setItemText(RawWindow* parent, const char* item, const char* text) {
    RawWindow* w = parent->findItem(item);
    if (w && text[0]) w->setText(text);
}

void showItem(RawWindow* parent, const char* item, bool on) {
    if (RawWindow* w = parent->findItem(item)) w->setVisible(on ? 1 : 0);
}

Object* makeLoggerTop(void* context, PageLayout* layout, Object* parent, ItemRecord record, const intptr_t*) {
    auto* screen = static_cast<LoggerScreen*>(context);
    if (!screen || !record) return nullptr;
    WindowContext c{screen, screen->links, layout, parent, record, {}};
    return new LoggerTop(c, screen);
}

RawWindow* makeTrackInfo(const WindowContext& c) { return new LoggerTrackInfo(c); }
RawWindow* makeProgressBar(const WindowContext& c) { return new LoggerProgressBar(c); }
const RawWindowClass kTrackInfoClass{"LoggerTrackInfo", makeTrackInfo};
const RawWindowClass kProgressBarClass{"LoggerProgressBar", makeProgressBar};

}  // namespace

// The count below is kept by hand and must change with the rows.
const FactoryRow kLoggerPageObjects[] = {{"logger_top_page", makeLoggerTop, {}}, {"replay_logger", makeLoggerReplay, {}}};
const int kLoggerPageObjectCount = 2;

// ---- the top page's root

LoggerTop::LoggerTop(const WindowContext& context, LoggerScreen* s) : RawWindow(context), screen(s) {
    // The children are created with this window as their parent; the rest of the context is passed
    // on unchanged.
    WindowContext own = context;
    own.parent = this;
    trackSelect = createChild("RawWindow_TrackSelect", own);
    for (int i = 0; i < 2; ++i) {
        // A window that is missing or of another class comes back null from the cast and is left
        // unfilled.
        if (auto* info = dynamic_cast<LoggerTrackInfo*>(findChild(i == 0 ? "TrackA" : "TrackB"))) info->fill(i);
    }
    mode = dynamic_cast<RawList*>(findChild("LoggerMode"));
    setHandler(s ? s->pad : nullptr);
    if (mode) mode->setHandler(s ? s->pad : nullptr);
    createChild("LoggerProgressBar_Creating", own);
}

void LoggerTop::afterUpdate() {
    glow = (glow + 1) % kGlowFrames;
    // Without its list the page has no entries to light.
    if (!mode) return;
    const bool complete = loggerRecordingComplete();
    const bool trackA = loggerTrackAvailable(0);
    for (RawListItem* e = mode->first; e; e = e->nextEntry) {
        const bool page = e->hasName("Replay") || e->hasName("Graph");
        const bool refused = (page && !complete) || (e->hasName("TrackA") && !trackA);
        float b = 1.0f;
        if (e == mode->selected) {
            // glow runs from 0 to 29, so the selected entry climbs from 1.0 to about 1.97 and
            // drops back. A refused one pulses at half that, from 0.5 to about 0.98, and so still
            // shows where the focus is.
            b = 1.0f + float(glow) / kGlowFrames;
            if (refused) b *= 0.5f;
        } else if (refused) {
            b = 0.5f;
        }
        setBrightness(e, b);
    }
}

void LoggerTop::endPage(int state, int sound) {
    loggerSetPageState(state);
    playSe(sound);
    if (screen) screen->endPage = 1;
}

int LoggerTop::onInput(RawWindow* source, int code, int argument) {
    // Tested before the source is looked at, so a cancel works even when no window is given.
    if (code == kEventCancel) {
        loggerSetNext(0);
        endPage(kLoggerLeave, kSoundCancel);
        return 0;
    }
    if (code != kEventDecide || !source) return RawWindow::onInput(source, code, argument);
    for (int track = 0; track < 2; ++track) {
        if (!source->hasName(track == 0 ? "TrackA" : "TrackB")) continue;
        if (!loggerTrackAvailable(track)) {
            playSe(kSoundRefused);
            return 0;
        }
        // Track A gives 1 and track B gives 2, the values loggerNext hands to the caller; 0 is
        // left for leaving.
        loggerSetNext(track + 1);
        endPage(kLoggerLeave, kSoundDecide);
        return 0;
    }
    if (source->hasName("Exit")) {
        loggerSetNext(0);
        endPage(kLoggerLeave, kSoundCancel);
        return 0;
    }
    const bool replay = source->hasName("Replay");
    if (replay || source->hasName("Graph")) {
        // The dimming in afterUpdate is only a look; this test is what keeps the pages shut until
        // the recording is complete.
        if (!loggerRecordingComplete()) {
            playSe(kSoundRefused);
            return 0;
        }
        endPage(replay ? kLoggerReplayPage : kLoggerGraphPage, kSoundDecide);
        return 0;
    }
    return RawWindow::onInput(source, code, argument);
}

// ---- a track's information

int LoggerTrackInfo::onInput(RawWindow* source, int code, int argument) {
    // A decide on a window inside the entry is the entry's own.
    if (code == kEventDecide && source != this) return sendEvent(code, argument);
    // A decide whose source is already the entry comes here, so it is not redirected a second
    // time.
    return RawListItem::onInput(source, code, argument);
}

void LoggerTrackInfo::fill(int track) {
    // Set before the texts are asked for, so a track without any still gets its own load picture.
    if (RawWindow* load = findItem("item_load")) load->setItemByName(track == 0 ? "gadget_load_a" : "gadget_load_b");
    LoggerTrackTexts texts;
    if (!loggerTrackTexts(track, &texts)) return;
    setItemText(this, "list_track_car_info", texts.car);
    setItemText(this, "list_track_power_info", texts.power);
    setItemText(this, "list_track_time_info", texts.time);
    setItemText(this, "list_track_comment_info", texts.comment);
    setItemText(this, "list_track_date_info", texts.date);
    setItemText(this, "list_track_mode_info", texts.mode);
    setItemText(this, "list_track_course_info", texts.course);
}

// ---- the progress bar

LoggerProgressBar::LoggerProgressBar(const WindowContext& context) : RawWindow(context), fullWidth(width) {
    // Interrupts go back on only if this call turned them off, so a caller that already had them
    // off keeps them off. fullWidth was taken from the window before setWidth(0) below.
    const int took = kernel_interrupts_off();
    loggerSetProgressBar(&values);
    if (took == 1) kernel_interrupts_on();
    loggerUpdateProgress();
    setWidth(0);
    setVisible(0);
}

LoggerProgressBar::~LoggerProgressBar() {
    // The recorder may still be writing: it must not write into a bar that is gone.
    const int took = kernel_interrupts_off();
    // If another bar has registered since, its pointer is left alone.
    if (loggerProgressBar() == &values) loggerSetProgressBar(nullptr);
    if (took == 1) kernel_interrupts_on();
}

void LoggerProgressBar::afterUpdate() {
    blink = (blink + 1) % kGlowFrames;
    const int took = kernel_interrupts_off();
    // Both counters are copied in one go, so the bar never mixes a new done with an old total.
    const int32_t done = values.done, total = values.total;
    if (took == 1) kernel_interrupts_on();
    for (const char* item : {"progress_loading", "progress_processing", "progress_done"}) showItem(this, item, false);
    if (done > 0) {
        setVisible(1);
        // With 30 of 120 done and a full width of 200 the bar is 50 wide. A total of zero avoids
        // the division and counts as full.
        setWidth(total > 0 ? float(done) * fullWidth / float(total) : fullWidth);
        if (done >= total) showItem(this, "progress_done", true);
        else showItem(this, "progress_processing", blink <= kBlinkShown);
        return;
    }
    setWidth(0);
    const bool loading = loggerRaceRecording();
    setVisible(loading ? 1 : 0);
    if (loading) showItem(this, "progress_loading", blink <= kBlinkShown);
}

}  // namespace kzqx_menu
