// A scripted controller for test runs: the first port's buttons played tick by tick from a
// script, so that presses land on the same ticks of the game however busy the machine is. The
// script waits for the game's own log lines to know where the game has got to. Lines:
//   wait TEXT              until a line holding TEXT is logged (looked for from the last wait on)
//   ticks N                N ticks pass
//   press BUTTON[+...] N   the buttons held for N ticks, then released
//   shot                   a screenshot, as the screenshot key takes it
//   say TEXT               "input script: TEXT" in the log
// Buttons: up down left right cross circle square triangle start select l1 r1 l2 r2 l3 r3.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InputScriptStep {
    enum Kind : uint8_t { kWait, kTicks, kPress, kShot, kSay };
    Kind kind = kTicks;
    uint16_t buttons = 0;  // the pad report's bits (set: pressed)
    int32_t count = 0;
    std::string text;
};

// The steps of a script, or false with the line and the reason in error.
bool input_script_parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* error);

// What a tick brings: the buttons held through it, screenshots asked for and texts to log.
struct InputScriptTick {
    uint16_t buttons = 0;
    int32_t shots = 0;
    std::vector<std::string> said;
    bool finished = false;  // the last step ended in this tick
};

// A script being played. Not locked: its owner serialises log lines and ticks.
class InputScriptPlayer {
public:
    explicit InputScriptPlayer(std::vector<InputScriptStep> steps);
    // A line the game logged (any thread, under the owner's lock).
    void sawLine(const char* bytes, int length);
    // One game tick.
    InputScriptTick tick();
    bool done() const { return next_ >= steps_.size() && left_ == 0; }
    size_t stepCount() const { return steps_.size(); }
    // The wait the script stands at, or null.
    const InputScriptStep* waiting() const;

private:
    void watchNext();

    std::vector<InputScriptStep> steps_;
    size_t next_ = 0;     // the next step to start
    int32_t left_ = 0;    // ticks left of the running step
    uint16_t held_ = 0;   // the running press's buttons
    size_t watch_ = 0;    // the wait step whose line is looked for
    bool watchSeen_ = false;
};
