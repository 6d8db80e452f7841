// The result screen: the board of bars that slides in over the race picture once the player
// has finished: a title bar, up to six rank bars (rank, car name, time, gap or points) and a
// closing bar, each sliding out from under the bar above it. Its result board drives it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/hud/menus/race_menu.h"
#include "game/hud/menus/race_menu_layer.h"
#include "game/menu/framework/item.h"

struct CarIconBuffer;
struct FrameBuffer;

// A rank bar's car icon: the car's 64 x 32 icon drawn over the item's box.
class CarIconItem : public kzqx_menu::Item {
public:
    using kzqx_menu::Item::Item;
    void draw() override;

    const uint8_t* icon = nullptr;  // null: nothing drawn
};

class ResultBar : public RaceMenuWindow {
public:
    virtual void update(float elapsed);
    virtual void draw(float elapsed);
    // The bar closes 19 % of the way a frame to its place half the two heights below the bar
    // above it.
    virtual void follow();
    // The layer drawn hidden behind the lower half of the bar above.
    virtual void drawClipped();

    // The bar item's height and screen y (-1 when the layer or the item is missing).
    float barHeight() const;
    float barY() const;
    // Moves the layer so that the bar item's screen y is y.
    void placeAt(float y);
    // Stops the layer's programs and runs one on it.
    void runFresh(const kzqx_menu::Operation* program);

    ResultBar* predecessor = nullptr;
    float appearTime = 0.0f;
};

class ResultTitleBar : public ResultBar {
public:
    kzqx_menu::Item* titles[3] = {};
};

class ResultTermBar : public ResultBar {};

class ResultRankBar : public ResultBar {
public:
    kzqx_menu::Item* rank = nullptr;
    kzqx_menu::Item* carName = nullptr;
    kzqx_menu::Item* time = nullptr;
    CarIconItem* carIcon = nullptr;
    char rankText[16] = {};
};

// The value texts of the bars. A race's time: the leader's time after a blank, a car on the
// leader's lap "+" and its gap, a car laps down "+n" and "lap"/"laps".
void resultTimeText(char* out, size_t size, int bar, uint32_t time, int laps, uint32_t leaderTime, int leaderLaps);
// A time-limited race: the leader and cars laps down show their laps, a car on the leader's
// lap "+" and its gap.
void resultTimeLimitedText(char* out, size_t size, int bar, uint32_t time, int laps, uint32_t leaderTime,
                           int leaderLaps);
// Points: "+" (earned, board type 1) or a blank (totals) and "pt"/"pts".
void resultPointsText(char* out, size_t size, int boardType, int points);

class RaceResultMenu : public RaceMenu {
public:
    static constexpr int kRankBars = 7;
    static constexpr int kUsedBars = 6;

    RaceResultMenu();
    // Loads the page and builds the bars (once).
    void build();
    void reset(int carCount, int boardType, float startTime);
    void show() {
        elapsed = 0.0f;
        shown = 1;
    }
    void hide() { shown = 0; }
    void update();
    void draw(FrameBuffer* frame);
    bool isDone() const { return elapsed > endTime; }
    void fadeOut(float seconds);

    void setBarName(int bar, const char* first, const char* second);
    // The car's icon from the race's icons (by car id; nothing without them or past 31).
    void setBarIcon(int bar, int carId);
    void highlightBar(int bar);
    void setBarTime(int bar, uint32_t time, int laps);
    void setBarTimeLimited(int bar, uint32_t time, int laps);
    void setBarPoints(int bar, int points);
    void setBarDisqualified(int bar);
    // Empties every rank bar's name and value.
    void clearBars();
    // The value text a bar shows now ("" for a bar without the item).
    const char* barValue(int bar) const;
    const char* barName(int bar) const;

    ResultTitleBar titleBar;
    ResultTermBar termBar;
    ResultRankBar rankBars[kRankBars];
    // The race's car icons, one a car id (null: none).
    const CarIconBuffer* carIcons = nullptr;
    uint32_t leaderTime = 0;
    int32_t leaderLaps = 0;
    int32_t highlighted = -1;
    float colourMine[4] = {0.502f, 0.502f, 0.502f, 0.502f};
    float colourOthers[4] = {0.502f, 0.502f, 0.502f, 0.502f};
    int32_t barCount = 0;
    float elapsed = 0.0f;
    int32_t boardType = 0;
    int32_t shown = 0;
    float endTime = 100000.0f;
    int32_t built = 0;

private:
    using ValueText = void (*)(char*, size_t, int, uint32_t, int, uint32_t, int);
    // A time board's value: bar 0 becomes the leader, the text as the kind of race writes it.
    void setBarValue(int bar, uint32_t time, int laps, ValueText text);
    void setValue(int bar, const char* text);
    void setBarColour(int bar, const float* colour);
    template <class Fn>
    void eachBar(Fn fn) {
        fn(static_cast<ResultBar&>(titleBar));
        fn(static_cast<ResultBar&>(termBar));
        for (int i = 0; i < barCount; ++i) fn(static_cast<ResultBar&>(rankBars[i]));
    }
};
