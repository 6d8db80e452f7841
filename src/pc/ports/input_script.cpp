/*
 * Turns a text script into a list of steps and plays them back as pad buttons and stick
 * directions, one tick at a time. The parser fills the list or reports the first bad line; the
 * player then walks it in tick. sawLine and sawMenuRead feed back lines of text and menu reads,
 * which let waits, taps and frame counts end. Two positions run through the list: next_ is the
 * step to run, watch_ the next step that waits for text, which may lie ahead.
 */
#include "pc/ports/input_script.h"

#include <algorithm>
#include <cstring>

namespace {

struct ButtonName {
    const char* name;
    int bit;  // in the pad report's button word
};
const ButtonName k_buttons[] = {{"select", 0},    {"l3", 1},      {"r3", 2},     {"start", 3},  {"up", 4},
                                {"right", 5},     {"down", 6},    {"left", 7},   {"l2", 8},     {"r2", 9},
                                {"l1", 10},       {"r1", 11},     {"triangle", 12}, {"circle", 13}, {"cross", 14},
                                {"square", 15}};
constexpr uint16_t kLeft = 1u << 7, kRight = 1u << 5;

// A whole decimal count from 1 to a million: longer holds and waits mean a broken script.
bool count_of(const std::string& word, int32_t* out) {
    // Seven characters hold a million and keep n at 9999999 or less, well inside int32_t. Leading
    // zeros count towards the length: "0000005" is 5, but one more zero is refused.
    if (word.empty() || word.size() > 7) return false;
    int32_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > 1000000) return false;
    *out = n;
    return true;
}

// Names joined by sep, each turned into its bit by find (-1: no such name); false for a word with
// a name that is none.
template <class Find>
bool bits_of(const std::string& word, char sep, Find find, uint32_t* out) {
    uint32_t bits = 0;
    size_t start = 0;
    for (;;) {
        size_t end = word.find(sep, start);
        // An empty name, as in "up+" or "up++l1", reaches find and fails there. A repeated name
        // just sets its bit again; "l1+cross" gives bits 10 and 14, 0x4400.
        const int bit = find(word.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (bit < 0) return false;
        bits |= 1u << bit;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    *out = bits;
    return true;
}

bool buttons_of(const std::string& word, uint16_t* out) {
    uint32_t bits = 0;
    const bool ok = bits_of(word, '+', [](const std::string& name) {
        for (const ButtonName& b : k_buttons)
            if (name == b.name) return b.bit;
        return -1;
    }, &bits);
    if (ok) *out = uint16_t(bits);
    return ok;
}

// The sticks in the report's order (right x, right y, left x, left y), "-" towards 0.
const char* const k_sticks[8] = {"rightx-", "rightx+", "righty-", "righty+", "leftx-", "leftx+", "lefty-", "lefty+"};

bool sticks_of(const std::string& word, uint8_t* out) {
    uint32_t bits = 0;
    const bool ok = bits_of(word, ',', [](const std::string& name) {
        // The index in k_sticks is the bit: "rightx-,lefty+" gives bits 0 and 7, 0x81.
        for (int i = 0; i < 8; ++i)
            if (name == k_sticks[i]) return i;
        return -1;
    }, &bits);
    if (ok) *out = uint8_t(bits);
    return ok;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

}  // namespace

bool input_script_parse(const std::string& text, std::vector<InputScriptStep>* steps, std::string* error) {
    steps->clear();
    size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        // Blank lines and # lines are counted too, so an error names the line as an editor shows
        // it.
        ++number;
        if (line.empty() || line[0] == '#') continue;
        size_t space = line.find_first_of(" \t");
        std::string word = line.substr(0, space);
        std::string rest = space == std::string::npos ? std::string() : trimmed(line.substr(space));
        InputScriptStep step;
        bool ok = true;
        if (word == "wait" || word == "say") {
            step.kind = word == "wait" ? InputScriptStep::kWait : InputScriptStep::kSay;
            step.text = rest;
            // An empty text to wait for would match the first line seen, so it is refused.
            ok = !rest.empty();
        } else if (word == "hold") {
            step.kind = InputScriptStep::kHold;
            // The first word is the buttons; the rest, inner spaces included, is the text to wait
            // for.
            size_t gap = rest.find_first_of(" \t");
            step.text = gap == std::string::npos ? std::string() : trimmed(rest.substr(gap));
            ok = !step.text.empty() && buttons_of(rest.substr(0, gap), &step.buttons);
        } else if (word == "drive") {
            step.kind = InputScriptStep::kDrive;
            size_t gap = rest.find_first_of(" \t");
            if (rest != "off")
                ok = gap != std::string::npos && buttons_of(rest.substr(0, gap), &step.buttons) &&
                     buttons_of(trimmed(rest.substr(gap)), &step.brake);
        } else if (word == "ticks") {
            step.kind = InputScriptStep::kTicks;
            ok = count_of(rest, &step.count);
        } else if (word == "press") {
            step.kind = InputScriptStep::kPress;
            size_t gap = rest.find_first_of(" \t");
            ok = gap != std::string::npos && buttons_of(rest.substr(0, gap), &step.buttons) &&
                 count_of(trimmed(rest.substr(gap)), &step.count);
        } else if (word == "stick") {
            step.kind = InputScriptStep::kStick;
            size_t gap = rest.find_first_of(" \t");
            ok = gap != std::string::npos && sticks_of(rest.substr(0, gap), &step.sticks) &&
                 count_of(trimmed(rest.substr(gap)), &step.count);
        } else if (word == "tap" || word == "tap2") {
            step.kind = InputScriptStep::kTap;
            step.player = word == "tap2" ? 2 : 1;
            ok = buttons_of(rest, &step.buttons);
        } else if (word == "frames") {
            step.kind = InputScriptStep::kFrames;
            ok = count_of(rest, &step.count);
        } else if (word == "shot") {
            step.kind = InputScriptStep::kShot;
            ok = rest.empty();
        } else {
            ok = false;
        }
        // One bad line empties the list, so a caller never gets half a script. error may be null.
        if (!ok) {
            if (error) *error = "line " + std::to_string(number) + ": \"" + line + "\" is not a script step";
            steps->clear();
            return false;
        }
        steps->push_back(step);
    }
    return true;
}

InputScriptPlayer::InputScriptPlayer(std::vector<InputScriptStep> steps) : steps_(std::move(steps)) { watchNext(); }

// Looks ahead past steps that don't wait, so text that arrives while an earlier step still plays
// is not lost: for "press cross 10" then "wait ready", a "ready" in tick 3 already counts when the
// press ends.
void InputScriptPlayer::watchNext() {
    while (watch_ < steps_.size() && !steps_[watch_].waits()) ++watch_;
    watchSeen_ = false;
}

void InputScriptPlayer::sawLine(const char* bytes, int length) {
    if (watchSeen_ || watch_ >= steps_.size() || length <= 0) return;
    const std::string& text = steps_[watch_].text;
    const char* end = bytes + length;
    // A plain byte search within one call, so text split over two calls isn't found. The match may
    // stand anywhere in the line.
    watchSeen_ = std::search(bytes, end, text.begin(), text.end()) != end;
}

void InputScriptPlayer::sawMenuRead(uint16_t pressed, int player) {
    // Frames count the first player's reads; a tap is read on its own player's pad.
    if (player == 1 && frames_ > 0) --frames_;
    // A tap takes at least two reads to end: one with all its buttons down, then one with none of
    // them. tick stops sending the buttons after the first, which lets the release be seen.
    if (player != tapPlayer_) return;
    if (tap_ == kTapHeld && (pressed & held_) == held_) tap_ = kTapReleased;
    else if (tap_ == kTapReleased && !(pressed & held_)) {
        tap_ = kNoTap;
        held_ = 0;
    }
}

const InputScriptStep* InputScriptPlayer::waiting() const {
    if (busy() || next_ >= steps_.size() || !steps_[next_].waits()) return nullptr;
    return &steps_[next_];
}

InputScriptTick InputScriptPlayer::tick(const InputScriptLook& look) {
    InputScriptTick t;
    // Steps without length run at the start of the tick until one that takes ticks.
    while (!busy() && next_ < steps_.size()) {
        const InputScriptStep& s = steps_[next_];
        if (s.waits()) {
            // A waiting step is reached only when next_ equals watch_, so watchSeen_ speaks of
            // this very step. Until its text is seen, its buttons go out each tick and the loop
            // ends here.
            if (!watchSeen_) {
                t.buttons = s.buttons;
                break;
            }
            ++next_;
            ++watch_;
            watchNext();
        } else if (s.kind == InputScriptStep::kShot) {
            ++t.shots;
            ++next_;
        } else if (s.kind == InputScriptStep::kDrive) {
            driveAccel_ = s.buttons;
            driveBrake_ = s.brake;
            ++next_;
        } else if (s.kind == InputScriptStep::kSay) {
            t.said.push_back(s.text);
            ++next_;
        } else if (s.kind == InputScriptStep::kTap) {
            tap_ = kTapHeld;
            held_ = s.buttons;
            tapPlayer_ = s.player;
            ++next_;
        } else if (s.kind == InputScriptStep::kFrames) {
            frames_ = s.count;
            ++next_;
        } else {
            // Ticks, press and stick share this branch: the count runs down while only the
            // matching mask is sent, and ticks sends neither.
            left_ = s.count;
            held_ = s.kind == InputScriptStep::kPress ? s.buttons : 0;
            sticks_ = s.kind == InputScriptStep::kStick ? s.sticks : 0;
            ++next_;
        }
    }
    if (left_ > 0) {
        t.buttons = held_;
        t.sticks = sticks_;
        // The last counted tick still sends its input, as t was filled before the clearing: a
        // count of 3 sends it in exactly three ticks.
        if (--left_ == 0) held_ = 0, sticks_ = 0;
    } else if (tap_ == kTapHeld) {
        (tapPlayer_ == 2 ? t.buttons2 : t.buttons) = held_;
    }
    // look corrects what the script sends: after "drive cross square", a held cross (0x4000) with
    // look.brake becomes square (0x8000), and look.steer above 0 adds left (0x8080).
    if (driving()) {
        if (look.lift || look.brake) t.buttons = uint16_t(t.buttons & ~driveAccel_);
        if (look.brake) t.buttons = uint16_t(t.buttons | driveBrake_);
        if (look.steer) t.buttons = uint16_t(t.buttons | (look.steer > 0 ? kLeft : kRight));
    }
    // finished is true in one tick only; finishedSaid_ holds it back after that.
    t.finished = !finishedSaid_ && done();
    finishedSaid_ = finishedSaid_ || t.finished;
    return t;
}
