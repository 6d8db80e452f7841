// A scripted controller for test runs: the first port's buttons (and the second's taps) played tick by tick from a
// script, so that presses land on the same ticks of the game however busy the machine is. The
// script waits for the game's own log lines to know where the game has got to. The menus read the
// pad in their own frames, which a busy machine does not keep in step with the ticks, so their
// presses and waits are counted in the menus' reads. Lines:
//   wait TEXT              until a line holding TEXT is logged (looked for from the last wait on)
//   hold BUTTON[+...] TEXT the buttons held until a line holding TEXT is logged (a wait that
//                          holds them: a race driven until its finish), then released
//   ticks N                N ticks pass
//   press BUTTON[+...] N   the buttons held for N ticks, then released
//   stick STICK[,...] N    the sticks held over all the way for N ticks, then let go to the middle
//   tap BUTTON[+...]       the buttons held until the menus have read them pressed, then released
//                          until the menus have read them released
//   tap2 BUTTON[+...]      the same on the second player's pad (the second port), as the menus
//                          read it
//   frames N               the menus read the pad N times
//   drive ACCEL BRAKE      from the next tick on, the player's car is driven on the keys as the
//                          player's look at the road asks (left or right pressed; the ACCEL
//                          buttons let go where it lifts off, BRAKE held where it brakes) on
//                          top of the script's own buttons, while the race's player drives it
//   drive off              the script's buttons alone again
//   shot                   a screenshot, as the screenshot key takes it
//   say TEXT               "input script: TEXT" in the log
// Buttons: up down left right cross circle square triangle start select l1 r1 l2 r2 l3 r3.
// Sticks: rightx- rightx+ righty- righty+ leftx- leftx+ lefty- lefty+ (- left or up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputScriptStep {
    enum Kind : uint8_t { kWait, kTicks, kPress, kShot, kSay, kTap, kFrames, kHold, kDrive, kStick };
    Kind kind = kTicks;
    uint16_t buttons = 0;  // the pad report's bits (set: pressed); a drive's accelerator (none: off)
    uint16_t brake = 0;    // a drive's brake
    uint8_t sticks = 0;    // a stick step's: bit 2a the report's stick byte 4 + a at 0, bit 2a + 1 at 255
    int32_t count = 0;
    uint8_t player = 1;  // a tap's pad: 1 the first port's, 2 the second's
    std::string text;

    bool waits() const { return kind == kWait || kind == kHold; }
};

// The steps of a script, or false with the line and the reason in error.
bool input_script_parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* error);

// What a tick brings: the buttons held through it, screenshots asked for and texts to log.
struct InputScriptTick {
    uint16_t buttons = 0;
    uint16_t buttons2 = 0;  // the second port's
    uint8_t sticks = 0;     // the first port's sticks held over (bits as a stick step's)
    int32_t shots = 0;
    std::vector<std::string> said;
    bool finished = false;  // the last step ended in this tick
};

// What the player sees of the road while the script drives: the arrow key to hold (1 left, -1
// right, 0 neither), whether to lift off the accelerator and whether to brake.
struct InputScriptLook {
    int steer = 0;
    bool lift = false;
    bool brake = false;
};

// A script being played. Not locked: its owner serialises log lines and ticks.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(std::vector<InputScriptStep> steps);
    // A line the game logged (any thread, under the owner's lock).
    void sawLine(const char* bytes, int length);
    // The menus read the first (or the second) player's pad and saw these buttons pressed.
    void sawMenuRead(uint16_t pressed, int player = 1);
    // One game tick, driven by the look while a drive step is on.
    InputScriptTick tick(const InputScriptLook& look = {});
    // A drive step is on: the next tick takes a look at the road.
    bool driving() const { return driveAccel_ != 0; }
    bool done() const { return next_ >= steps_.size() && !busy(); }
    size_t stepCount() const { return steps_.size(); }
    // The wait the script stands at, or null.
    const InputScriptStep* waiting() const;

private:
    enum TapPhase : uint8_t { kNoTap, kTapHeld, kTapReleased };
    void watchNext();
    bool busy() const { return left_ > 0 || tap_ != kNoTap || frames_ > 0; }

    std::vector<InputScriptStep> steps_;
    size_t next_ = 0;     // the next step to start
    int32_t left_ = 0;    // ticks left of the running step
    uint16_t held_ = 0;   // the running press's or tap's buttons
    uint8_t sticks_ = 0;  // the running stick step's sticks
    TapPhase tap_ = kNoTap;
    uint8_t tapPlayer_ = 1;
    int32_t frames_ = 0;  // menu reads left of the running step
    bool finishedSaid_ = false;
    uint16_t driveAccel_ = 0, driveBrake_ = 0;  // the drive step that is on
    size_t watch_ = 0;    // the wait step whose line is looked for
    bool watchSeen_ = false;
};
