/*
 * Plays the result board in as a chain of bars: the title, one bar per car, then the closing bar,
 * each sliding out from under the one before it. reset builds the page on first use, sets the
 * type, the start times and the chain, and hides the board. Once shown is set, update advances the
 * clock and moves the bars, and draw cuts each at its predecessor's edge. The setters fill in
 * names, icons and values, with bar 0 as the leader the other times are measured against.
 */
#include "game/hud/menus/race_result_menu.h"

#include <algorithm>
#include <cstdio>

#include "game/carmodel/car_icon.h"
#include "game/database/display_format.h"
#include "game/database/message_tables.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/operator.h"

namespace {

using kzqx_menu::Operation;

constexpr Operation op(int code, float f0 = 0, float f1 = 0) {
    return Operation{code, 0, 0, {f0, f1, 0, 0, 0, 0}, 1, nullptr, nullptr};
}
constexpr int kSetAlpha = 24, kAlphaFade = 25, kEnd = 3;
// The two numbers of each fade multiply to a full change of alpha: -2.0 x 0.5 = -1, 2.5 x 0.4 = 1,
// 2.0 x 0.5 = 1. The closing kEnd keeps the bar's objects alive after the program.
const Operation kFadeOut[] = {op(kAlphaFade, -2.0f, 0.5f), op(kEnd)};
const Operation kRankFadeIn[] = {op(kSetAlpha, 0.0f), op(kAlphaFade, 2.5f, 0.4f), op(kEnd)};
const Operation kBarFadeIn[] = {op(kSetAlpha, 0.0f), op(kAlphaFade, 2.0f, 0.5f), op(kEnd)};

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kBarStep = 0.12f;
constexpr float kHiddenY = -1000.0f;
// Indexed by board type: setBarValue writes only on type 0, setBarPoints only on types 1 and 2.
const char* const kTitleItems[3] = {"b_title_result", "b_title_point", "b_title_total_point"};

const char* menuText(int i) { return KZQXMSGRACEMENUTEXT::message.text(i); }
// The order must match the text indices of the message table, as the values are passed straight to
// it.
enum MenuText { kLap, kLaps, kPt, kPts, kRunning, kDisqualified };

const char* lapWord(int laps) { return menuText(laps < 2 ? kLap : kLaps); }

void lapsText(char* out, size_t size, int laps) { std::snprintf(out, size, " %d%s", laps, lapWord(laps)); }

void gapText(char* out, size_t size, uint32_t gap) {
    char time[32];
    formatLapTime(time, sizeof time, gap);
    std::snprintf(out, size, "+%s", time);
}

}  // namespace

// On the leader's lap, bar 0 shows its full time and the others their gap; a car on another lap
// shows the laps it is behind. With the leader at 10 laps, a car at 8 gets "+2" and the plural lap
// word.
void resultTimeText(char* out, size_t size, int bar, uint32_t time, int laps, uint32_t leaderTime, int leaderLaps) {
    if (laps == leaderLaps) {
        if (bar == 0) {
            char t[32];
            formatLapTime(t, sizeof t, time);
            std::snprintf(out, size, " %s", t);
        } else {
            // Unsigned subtraction: the car's time must not be below the leader's.
            gapText(out, size, time - leaderTime);
        }
    } else {
        std::snprintf(out, size, "%c%d%s", '+', leaderLaps - laps, lapWord(leaderLaps - laps));
    }
}

// Differs from resultTimeText in that the leader and lapped cars show their own lap count rather
// than a time or a deficit.
void resultTimeLimitedText(char* out, size_t size, int bar, uint32_t time, int laps, uint32_t leaderTime,
                           int leaderLaps) {
    if (bar != 0 && laps == leaderLaps) gapText(out, size, time - leaderTime);
    else lapsText(out, size, laps);
}

void resultPointsText(char* out, size_t size, int boardType, int points) {
    std::snprintf(out, size, "%c%d%s", boardType == 1 ? '+' : ' ', points, menuText(points < 2 ? kPt : kPts));
}

float ResultBar::barHeight() const { return layer && cursor ? cursor->height : -1.0f; }

// The cursor item stands for the bar's body: its place within the layer plus the layer's own is
// the bar's position. -1 means there is nothing to measure.
float ResultBar::barY() const { return layer && cursor ? cursor->y.position + layer->y.position : -1.0f; }

void ResultBar::placeAt(float y) {
    // Moves the whole layer so that barY() then returns y. With the cursor at 20 within the layer,
    // placeAt(100) puts the layer at 80.
    if (layer && cursor) layer->y.position = y - cursor->y.position;
}

void ResultBar::runFresh(const Operation* program) {
    // Programs still running are stopped first, or an unfinished fade would go on working against
    // the new one.
    stopPrograms();
    runProgram(program);
}

void ResultBar::update(float elapsed) {
    // The layer's objects step only inside follow, so a fade given at reset waits until the bar's
    // appear time has passed.
    if (elapsed > appearTime) follow();
}

void ResultBar::draw(float elapsed) {
    if (elapsed > appearTime) drawClipped();
}

void ResultBar::follow() {
    root.update();
    if (!predecessor) return;
    const float hp = predecessor->barHeight(), yp = predecessor->barY();
    const float h = barHeight(), y = barY();
    const float d = std::max(0.0f, y - yp);
    // Each update closes 19% of what is left to the resting distance, where the two bars' edges
    // touch. With both heights 40 and the predecessor at 100, a bar starting at -1000 has d = 0
    // and goes to 107.6, then to about 113.8.
    placeAt(yp + d + ((hp + h) / 2 - d) * 0.19f);
}

void ResultBar::drawClipped() {
    if (!predecessor) {
        drawPlain(0);
        return;
    }
    // The y values are centres, so the cut starts at the predecessor's lower edge and hides the
    // part still beneath it. The extra 512 exceeds the 448-line screen, so the lower edge does not
    // cut.
    raceMenuScissor(0.0f, predecessor->barY() + predecessor->barHeight() / 2, 640.0f, barHeight() + 512.0f);
    drawPlain(0);
    raceMenuScissorReset();
}

RaceResultMenu::RaceResultMenu() = default;

void RaceResultMenu::build() {
    if (built) return;
    built = 1;
    load("result1", "result");
    // The base load is named because the title has no single cursor item; the cursor is picked
    // from the three titles instead.
    titleBar.RaceMenuLayer::load(layout, "result_title");
    for (int i = 0; i < 3; ++i) {
        titleBar.titles[i] = titleBar.findItem(layout, kTitleItems[i], 1);
        raceMenuItemShow(titleBar.titles[i], 0);
    }
    titleBar.cursor = titleBar.titles[0];
    for (int i = 0; i < kRankBars; ++i) {
        ResultRankBar& bar = rankBars[i];
        bar.load(layout, "rank_bar", "b_bar");
        bar.rank = bar.findItem(layout, "t_rank", 1);
        bar.carName = bar.findItem(layout, "t_car_name", 1);
        bar.time = bar.findItem(layout, "t_time", 1);
        std::snprintf(bar.rankText, sizeof bar.rankText, "%d", i + 1);
        if (bar.rank) bar.rank->setText(bar.rankText);
        // The icon is not made through findItem, so the check for a layer is needed here before
        // creating it.
        if (bar.layer) {
            bar.carIcon = new CarIconItem("i_car_pict", &layout);
            raceMenuAttachToLayer(bar.layer, bar.carIcon, 1);
        }
    }
    termBar.load(layout, "term_bar", "b_term");
    raceMenuReadColour(colourMine, layout, "color_mine", 0);
    raceMenuReadColour(colourOthers, layout, "color_others", 0);
}

void RaceResultMenu::reset(int carCount, int type, float startTime) {
    build();
    elapsed = 0.0f;
    titleBar.appearTime = startTime;
    barCount = std::clamp(carCount, 0, kUsedBars);
    // The board stays still and undrawn until shown is set again after the reset.
    shown = 0;
    leaderTime = 0;
    leaderLaps = 0;
    // The bars in use return to the others' colour below, so no highlight is left to undo.
    highlighted = -1;
    boardType = type;
    titleBar.cursor = nullptr;
    for (int i = 0; i < 3; ++i) {
        raceMenuItemShow(titleBar.titles[i], i == type);
        // The visible title becomes the body that the first bar measures itself against.
        if (i == type) titleBar.cursor = titleBar.titles[i];
    }
    titleBar.runFresh(kBarFadeIn);
    // With a start of 0.5 and three cars, the bars appear at 1.5, 1.62 and 1.74, the closing bar
    // at 1.86, and endTime is 2.86.
    float t = startTime + 1.0f;
    ResultBar* above = &titleBar;
    for (int i = 0; i < barCount; ++i) {
        ResultRankBar& bar = rankBars[i];
        bar.appearTime = t;
        bar.predecessor = above;
        // A place far above the screen makes follow's distance clamp to 0, so the bar starts
        // exactly at its predecessor.
        bar.placeAt(kHiddenY);
        bar.runFresh(kRankFadeIn);
        if (bar.carName) bar.carName->setText("");
        if (bar.time) bar.time->setText(menuText(kRunning));
        setBarColour(i, colourOthers);
        above = &bar;
        t += kBarStep;
    }
    termBar.appearTime = t;
    // With no cars this is the title bar, so the closing bar follows it directly.
    termBar.predecessor = above;
    termBar.placeAt(kHiddenY);
    termBar.runFresh(kBarFadeIn);
    endTime = t + 1.0f;
}

void RaceResultMenu::update() {
    // A screen not yet shown does not play in: its board's waits start when the player is in.
    if (!shown) return;
    // The clock moves a fixed 1/60 s per call, whatever time really passed.
    elapsed += kFrame;
    eachBar([this](ResultBar& bar) { bar.update(elapsed); });
}

void RaceResultMenu::draw(FrameBuffer* frame) {
    if (!shown) return;
    raceMenuBeginDraw(frame);
    eachBar([this](ResultBar& bar) { bar.draw(elapsed); });
    raceMenuEndDraw();
}

void RaceResultMenu::fadeOut(float seconds) {
    if (!shown) return;
    eachBar([](ResultBar& bar) { bar.runFresh(kFadeOut); });
    // The argument only sets endTime; the fade program keeps its own fixed length.
    endTime = elapsed + seconds;
}

void RaceResultMenu::setBarName(int bar, const char* first, const char* second) {
    if (bar < 0 || bar >= kRankBars || !rankBars[bar].carName) return;
    char text[128];
    // An empty second name adds no trailing space, and a null first name counts as empty.
    if (second && second[0]) std::snprintf(text, sizeof text, "%s %s", first ? first : "", second);
    else std::snprintf(text, sizeof text, "%s", first ? first : "");
    rankBars[bar].carName->setText(text);
}

void RaceResultMenu::setBarIcon(int bar, int carId) {
    if (bar < 0 || bar >= kRankBars || !rankBars[bar].carIcon || !carIcons || carId < 0 || carId >= 32) return;
    rankBars[bar].carIcon->icon = carIcons[carId].pixels;
}

void RaceResultMenu::setBarColour(int bar, const float* colour) {
    // The bar index is not checked here; it has to be in range already.
    raceMenuItemColour(colour, rankBars[bar].carName);
    raceMenuItemColour(colour, rankBars[bar].time);
}

void RaceResultMenu::highlightBar(int bar) {
    if (bar < 0 || bar >= std::min(barCount, kRankBars) || bar == highlighted) return;
    // One bar at most is highlighted, so the former one gets the common colour back first.
    if (highlighted >= 0) setBarColour(highlighted, colourOthers);
    setBarColour(bar, colourMine);
    highlighted = bar;
}

void RaceResultMenu::setValue(int bar, const char* text) {
    if (rankBars[bar].time) rankBars[bar].time->setText(text);
}

void RaceResultMenu::setBarValue(int bar, uint32_t time, int laps, ValueText text) {
    if (bar < 0 || bar >= barCount || boardType != 0) return;
    // The leader must be set before the others: their texts are made from the values stored at
    // that moment and are not remade when the leader's change.
    if (bar == 0) {
        leaderTime = time;
        leaderLaps = laps;
    }
    char out[64];
    text(out, sizeof out, bar, time, laps, leaderTime, leaderLaps);
    setValue(bar, out);
}

void RaceResultMenu::setBarTime(int bar, uint32_t time, int laps) { setBarValue(bar, time, laps, resultTimeText); }

void RaceResultMenu::setBarTimeLimited(int bar, uint32_t time, int laps) {
    setBarValue(bar, time, laps, resultTimeLimitedText);
}

void RaceResultMenu::setBarPoints(int bar, int points) {
    if (bar < 0 || bar >= barCount || (boardType != 1 && boardType != 2)) return;
    char text[64];
    resultPointsText(text, sizeof text, boardType, points);
    setValue(bar, text);
}

// Works on every board type, unlike the time and points setters.
void RaceResultMenu::setBarDisqualified(int bar) {
    if (bar < 0 || bar >= barCount) return;
    setValue(bar, menuText(kDisqualified));
}

void RaceResultMenu::clearBars() {
    // Covers the bars beyond barCount too; the rank numbers stay.
    for (ResultRankBar& bar : rankBars) {
        if (bar.carName) bar.carName->setText("");
        if (bar.time) bar.time->setText("");
    }
}

const char* RaceResultMenu::barValue(int bar) const {
    const kzqx_menu::Item* item = bar >= 0 && bar < kRankBars ? rankBars[bar].time : nullptr;
    // A missing bar, item or text gives an empty string, so callers never get null.
    return item && item->ownText ? item->ownText : "";
}

const char* RaceResultMenu::barName(int bar) const {
    const kzqx_menu::Item* item = bar >= 0 && bar < kRankBars ? rankBars[bar].carName : nullptr;
    return item && item->ownText ? item->ownText : "";
}

void CarIconItem::draw() {
    if (!icon || !enabled) return;
    // The image is uploaded at every draw, and a negative result skips the icon before any state
    // is changed.
    if (vramAllocator().uploadImage(0, kCarIconWidth, kCarIconHeight, icon) < 0) return;
    using kzqx_menu::MenuCapability;
    kzqx_menu::menuEnable(MenuCapability::Texturing);
    kzqx_menu::menuEnable(MenuCapability::Blending);
    rvgBlendFunc(0x44, 1.0f);
    rvgTexParameter(4, 2);
    rvgTexParameter(5, 2);
    rvgTexParameter(3, 0);
    rvgTexParameter(2, 0);
    rvgTexClampRegion(0, 0, kCarIconWidth - 1);
    rvgTexClampRegion(1, 0, kCarIconHeight - 1);
    rvgTexFlush();
    // The icon over the item's box, white at the console's full brightness with the item's alpha;
    // the screen's strips take texel coordinates.
    const float cx = absoluteX(), cy = absoluteY(), hw = width / 2, hh = height / 2;
    // Corners run top left, top right, bottom left, bottom right, and uvs must keep that order. A
    // centre of (100, 50) and a 40 x 20 box give 80..120 by 40..60.
    const float xy[8] = {cx - hw, cy - hh, cx + hw, cy - hh, cx - hw, cy + hh, cx + hw, cy + hh};
    const float w = float(kCarIconWidth), h = float(kCarIconHeight);
    const float uvs[8] = {0, 0, w, 0, 0, h, w, h};
    const uint32_t white = kzqx_menu::Colour::pack(0.502f, 0.502f, 0.502f, 0.502f * alpha);
    const uint32_t colours[4] = {white, white, white, white};
    kzqx_menu::drawStrip4(xy, colours, uvs);
    // The two parameters set to 0 above are left at 1 for whatever is drawn next.
    rvgTexParameter(2, 1);
    rvgTexParameter(3, 1);
}
