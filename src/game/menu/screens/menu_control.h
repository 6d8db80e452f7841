// The menus' pad reader and a screen's control: repeat-pressed directions, decide and cancel,
// long holds of a direction, and the idle count of the screen's loop.
#pragma once

#include <cstdint>

#include "game/menu/framework/button_list.h"

namespace kzqx_menu {

class PageManager;
class RenderBase;

// One input's state for a frame as the port layer gives it: held buttons in the menu layout
// (bit 0 up, 1 down, 2 left, 3 right, 4 start, 5 select, 6 decide, 7 cancel, higher bits the
// shoulder keys), the direction pressures, the stick byte, a pad's four raw stick bytes (right x,
// right y, left x, left y; 128 at rest) and the controller's type code (low five bits the pad
// kind, bits 5 to 7 the wheel kind).
struct PadFrame {
    bool present = false;
    int32_t type = 0;
    uint32_t held = 0;
    uint8_t pressureUp = 0, pressureDown = 0, pressureLeft = 0, pressureRight = 0;
    uint8_t stick = 128;
    uint8_t analog[4] = {128, 128, 128, 128};
    // Which reading of the pads this is, for a source that reads them on the game's ticks (the
    // same number again: no new reading since); 0 for a source whose every read is new.
    uint32_t reading = 0;
};

// Where the menus read pads from: a channel of the game's port table (menu_ports.h reads the
// game's controller ports; tests script their own).
class PadSource {
public:
    virtual ~PadSource() = default;
    virtual PadFrame read(int channel) = 0;
};

// The source every screen's control reads: the game's controller ports unless another is set
// (tests script their own; null goes back to the ports).
void setMenuPadSource(PadSource* source);
PadSource* menuPadSource();

// One input as the menus see it: this frame's state and the last one's, and the console's
// auto-repeat (8 units a frame, fires on the press, after the first delay, then each interval).
class Control {
public:
    virtual ~Control() = default;
    void bind(PadSource* source, int channel);
    void unbind() { source_ = nullptr; }
    bool bound() const { return source_ != nullptr; }
    // Takes the frame's state from the source and runs update; true when it took a frame. A
    // reading the control has already taken is no new frame: with takeSame nothing is pressed in
    // it and update does not run (sameFrame does); without, the control is left as it was and
    // refresh returns false. So a key the game read once is not pressed again nor repeated while
    // the game reads the pads less often than the menus refresh.
    bool refresh(bool takeSame = true);
    virtual void update() {}
    virtual void sameFrame() {}

    uint32_t held() const { return frame_.held; }
    // How many frames the control has taken (each refresh one).
    uint32_t frames() const { return frames_; }
    // Windows that the game's ticks step (RawWindow::handlePad) were offered the current frame.
    void offeredToWindows() { offered_ = frames_; }
    // Such windows were offered the frame before this one but not this one yet: their next step
    // would miss this frame's presses if the control took another.
    bool windowsBehind() const { return offered_ != 0 && offered_ + 1 == frames_; }
    uint32_t pressed() const { return frame_.held & ~previousHeld_ & mask_ & previousMask_; }
    const PadFrame& frame() const { return frame_; }

    struct Repeat {
        int32_t running = 0, count = 0;
    };
    int repeat(Repeat& state, uint32_t buttons, int firstDelay, int interval) const;

private:
    PadSource* source_ = nullptr;
    int channel_ = 0;
    PadFrame frame_;
    uint32_t previousHeld_ = 0, mask_ = 0, previousMask_ = 0;
    uint32_t frames_ = 0;
    uint32_t offered_ = 0;
};

// The long-hold directions, in the order of their events.
enum LongHold { kUpLeft, kUpRight, kDownLeft, kDownRight, kUp, kDown, kLeft, kRight, kLongHoldCount };

class MenuControl : public Control {
public:
    void update() override;
    // No event in a frame the pads were not read again.
    void sameFrame() override;
    // What the page manager and button lists read this frame.
    MenuPad menuPad() const {
        return {up, down, left, right, decide, cancel, firstKey, firstKeyAlt, secondKey, secondKeyAlt,
                (pressed() & kPanelBit) != 0};
    }
    static constexpr uint32_t kPanelBit = 0x10;

    float stick = 0;
    bool up = false, down = false, left = false, right = false;
    bool firstKey = false, firstKeyAlt = false, secondKey = false, secondKeyAlt = false;
    bool decide = false, cancel = false;
    bool hardUp = false, hardDown = false, hardLeft = false, hardRight = false;
    int32_t decideCode = 0;
    uint32_t decideMask = 64;
    int32_t verticalHeld = 0, horizontalHeld = 0;
    uint32_t lastLongHolds = 0;  // bit per LongHold
    bool longHold[kLongHoldCount] = {};

private:
    Repeat repeats_[8];
};

// A screen's control: the menu pad, a second control for the developer keys, and the idle count
// of the screen's loop.
class ControlBase {
public:
    ControlBase() = default;
    virtual ~ControlBase() { detachPads(); }
    // Binds the menu control to channel 20 and the second one to channel 21 of source.
    void attachPads(PadSource* source = menuPadSource());
    void detachPads();
    // One frame of the loop: idle count, one field waited (more, up to a second, until the windows
    // the game's ticks step have been offered the frame and the game has read the pads again),
    // timed-out when over the limit.
    virtual int runFrame();
    void syncRender(RenderBase& renderer) const;
    // The built page stepped with the menu pad, a frame at a time, until it is done.
    void runPageFrames(PageManager& pages, RenderBase& renderer);
    // The developer's pause: the second control holding R2, L2 and left and pressing L3
    // freezes the renderer until the same combination is pressed again.
    void pauseOnCombo(RenderBase& renderer);

    MenuControl menu;
    Control second;
    int32_t reserved = 0;
    int32_t idleCount = 0;
    int32_t timedOut = 0;
    int32_t idleLimit = 0;
    int32_t screenWords[4] = {};
};

}  // namespace kzqx_menu
