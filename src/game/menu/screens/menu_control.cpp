#include "game/menu/screens/menu_control.h"

#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_ports.h"
#include "game/menu/screens/menu_screen.h"

namespace kzqx_menu {

namespace {

constexpr uint32_t kUpBit = 1, kDownBit = 2, kLeftBit = 4, kRightBit = 8, kCancelBit = 0x80;
constexpr uint32_t kFirstKey = 0x2000, kFirstKeyAlt = 0x10000, kSecondKey = 0x4000, kSecondKeyAlt = 0x20000;
constexpr int kFirstDelay = 30, kInterval = 3;
constexpr int kHard = 250;
constexpr int32_t kIdleFlagFrames = 108000;  // 30 minutes at 60 fields
constexpr int kReadingWait = 60;             // fields

// The long holds each held direction covers: a diagonal with its two straight directions, a
// straight direction with the two diagonals that contain it.
constexpr uint32_t bit(LongHold h) { return 1u << h; }
constexpr uint32_t kCovers[kLongHoldCount] = {
    bit(kUpLeft) | bit(kUp) | bit(kLeft),       bit(kUpRight) | bit(kUp) | bit(kRight),
    bit(kDownLeft) | bit(kDown) | bit(kLeft),   bit(kDownRight) | bit(kDown) | bit(kRight),
    bit(kUp) | bit(kUpLeft) | bit(kUpRight),    bit(kDown) | bit(kDownLeft) | bit(kDownRight),
    bit(kLeft) | bit(kUpLeft) | bit(kDownLeft), bit(kRight) | bit(kUpRight) | bit(kDownRight)};

PadSource* g_padSource = nullptr;
PortPadSource g_ports;

}  // namespace

void setMenuPadSource(PadSource* source) { g_padSource = source; }
PadSource* menuPadSource() { return g_padSource ? g_padSource : &g_ports; }

void Control::bind(PadSource* source, int channel) {
    source_ = source;
    channel_ = channel;
}

bool Control::refresh(bool takeSame) {
    PadFrame next = source_ ? source_->read(channel_) : PadFrame{};
    if (next.present && next.reading != 0 && next.reading == frame_.reading) {
        if (!takeSame) return false;
        previousHeld_ = frame_.held;
        previousMask_ = mask_;
        sameFrame();
        return true;
    }
    previousHeld_ = frame_.held;
    previousMask_ = mask_;
    ++frames_;
    mask_ = ~0u;
    frame_ = next;
    // No pad there: no buttons, and no press or release on the frame it comes back.
    if (!frame_.present) {
        frame_ = PadFrame{};
        mask_ = 0;
    }
    update();
    return true;
}

int Control::repeat(Repeat& state, uint32_t buttons, int firstDelay, int interval) const {
    if (!(held() & buttons)) return 0;
    if (pressed() & buttons) {
        state = {};
        return 1;
    }
    state.count += 8;
    int limit = state.running ? interval : firstDelay;
    if (state.count / 8 > limit) {
        state.count = 0;
        state.running = 1;
        return 1;
    }
    return 0;
}

void MenuControl::update() {
    const uint32_t h = held();
    const PadFrame& f = frame();
    stick = (int(f.stick) - 128) / 128.0f;

    // Long holds: signed counters per axis, more than 4 frames one way counts.
    verticalHeld = (h & (kUpBit | kDownBit)) ? verticalHeld - ((h & kUpBit) ? 1 : 0) + ((h & kDownBit) ? 1 : 0) : 0;
    horizontalHeld =
        (h & (kLeftBit | kRightBit)) ? horizontalHeld - ((h & kLeftBit) ? 1 : 0) + ((h & kRightBit) ? 1 : 0) : 0;
    for (bool& e : longHold) e = false;
    int v = verticalHeld < -4 ? -1 : verticalHeld > 4 ? 1 : 0;
    int x = horizontalHeld < -4 ? -1 : horizontalHeld > 4 ? 1 : 0;
    int direction = -1;
    if (v && x) direction = v < 0 ? (x < 0 ? kUpLeft : kUpRight) : (x < 0 ? kDownLeft : kDownRight);
    else if (v) direction = v < 0 ? kUp : kDown;
    else if (x) direction = x < 0 ? kLeft : kRight;
    if (direction >= 0) {
        if (!(lastLongHolds & (1u << direction))) longHold[direction] = true;
        lastLongHolds = kCovers[direction];
    }

    up = down = left = right = false;
    firstKey = firstKeyAlt = secondKey = secondKeyAlt = false;
    decide = cancel = false;
    decideCode = 0;
    hardUp = f.pressureUp > kHard;
    hardDown = f.pressureDown > kHard;
    hardLeft = f.pressureLeft > kHard;
    hardRight = f.pressureRight > kHard;

    // Pressing a direction hard repeats it every frame.
    auto fires = [&](int slot, uint32_t b, uint8_t pressure) {
        if ((h & b) && pressure >= kHard) {
            repeat(repeats_[slot], b, kFirstDelay, kInterval);  // keeps the repeat's state current
            return true;
        }
        return repeat(repeats_[slot], b, kFirstDelay, kInterval) != 0;
    };
    up = fires(0, kUpBit, f.pressureUp);
    // Down only while up is not held, so that up and down together move one way only.
    if (!up && !(h & kUpBit)) down = fires(1, kDownBit, f.pressureDown);
    left = fires(2, kLeftBit, f.pressureLeft);
    if (!left && !(h & kLeftBit)) right = fires(3, kRightBit, f.pressureRight);
    if (up || down || left || right) return;
    if (h & (kUpBit | kDownBit | kLeftBit | kRightBit)) return;

    const uint32_t p = pressed();
    decide = (p & decideMask) != 0;
    cancel = !decide && (p & kCancelBit);
    decideCode = decide ? 64 : cancel ? 128 : 0;

    firstKey = repeat(repeats_[4], kFirstKey, kFirstDelay, kInterval);
    if (!firstKey) firstKeyAlt = repeat(repeats_[5], kFirstKeyAlt, kFirstDelay, kInterval);
    if (h & (kFirstKey | kFirstKeyAlt)) return;
    secondKey = repeat(repeats_[6], kSecondKey, kFirstDelay, kInterval);
    if (!secondKey) secondKeyAlt = repeat(repeats_[7], kSecondKeyAlt, kFirstDelay, kInterval);
}

void MenuControl::sameFrame() {
    up = down = left = right = false;
    firstKey = firstKeyAlt = secondKey = secondKeyAlt = false;
    decide = cancel = false;
    decideCode = 0;
    for (bool& e : longHold) e = false;
}

void ControlBase::attachPads(PadSource* source) {
    menu.bind(source, 20);
    second.bind(source, 21);
    setFadeDone(false);
}

void ControlBase::detachPads() {
    second.unbind();
    menu.unbind();
}

int ControlBase::runFrame() {
    if (menu.held()) idleCount = 0;
    waitFields(1);
    // The windows that the game's ticks step take the frame's presses at their next step, which
    // may come after the game's next reading: the loop waits for that step first, so that no frame
    // goes by them unseen. The pads are read after the wait, so the screen's next step sees this
    // field. The game reads them once a tick: while it is slower than the fields the loop waits for
    // its next reading, so that a press is taken once (a second at most for both: then the
    // reading counts again, with nothing pressed).
    int field = 1;
    for (; menu.windowsBehind() && field < kReadingWait; ++field) waitFields(1);
    for (; !menu.refresh(field >= kReadingWait); ++field) waitFields(1);
    second.refresh();
    ++idleCount;
    if (idleLimit > 0 && idleLimit < idleCount) timedOut = 1;
    return idleCount;
}

void ControlBase::syncRender(RenderBase& renderer) const {
    renderer.idleFlag = idleCount > kIdleFlagFrames;
    renderer.syncFlag = 1;
}

void ControlBase::runPageFrames(PageManager& pages, RenderBase& renderer) {
    while (!pages.done) {
        pages.pad = menu.menuPad();
        syncRender(renderer);
        pages.step();
        if (pages.done) break;
        ControlBase::runFrame();
    }
}

void ControlBase::pauseOnCombo(RenderBase& renderer) {
    constexpr uint32_t kHold = 0x20000 | 0x4000 | 0x4, kPress = 0x200;
    auto combo = [this] { return (second.held() & kHold) == kHold && (second.pressed() & kPress); };
    if (!combo()) return;
    renderer.frozen = 1;
    do {
        waitFields(1);
        second.refresh();
    } while (!combo());
    waitFields(1);
    renderer.frozen = 0;
}

}  // namespace kzqx_menu
