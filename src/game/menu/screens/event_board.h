// The career's event boards: which events of a race-class page are open, the result marks of
// the player's places, the course pictures, and on the entry page the race's entry rules marked
// as met or broken by the current car; also the licence marks of the licence centre and home.
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_layout.h"

class ProductConfig;
namespace kzqx_game {
class GameStatus;
}

namespace kzqx_menu {

struct CareerSources;
struct EventRules;

// The colour word of a rule mark the current car breaks (R 0xFF, G 0x40, B 0x40, A 0x80).
constexpr uint32_t kViolationColour = 0x804040FFu;

// An event is open when the S licence state reaches its requirement.
bool careerEventOpen(const ProductConfig* config, kzqx_game::GameStatus* status, const char* code);
// The result mark of a race: 0 for none, else 1 to 6 ("mark_%d").
int eventMarkNumber(int result);

// The races a board shows from a code: the first number (its last two digits), one past the
// last existing race of the series, and whether the races run in turn (a series).
struct EventSeries {
    int first = 0, end = 0, series = 0;
    int count() const { return end - first; }
};
EventSeries eventSeries(const ProductConfig* config, const char* code);

// Where the board's pictures go, relative to the board's centre: the centre of each race's
// picture, whether it is the arrow frame, and where its mark goes.
struct EventBoardSlot {
    float centre = 0, markX = 0;
    bool arrow = false;
};
// Fills at most `room` slots; returns the count laid out.
int layOutEventBoard(const EventSeries& series, float frameWidth, float arrowWidth, EventBoardSlot* out, int room);

// The rule marks of the entry page.
enum RuleMark : int { kRuleLicenceMark, kRuleTyre, kRuleTuning, kRuleAspiration, kRuleDrivetrain, kRuleCar, kRulePower };
// The picture of a rule mark for the race's rules (carListed: the race has an allowed-car list).
const char* rulePicture(int mark, const EventRules& rules, bool carListed);
// Whether the current car breaks the rule: regulationBits are a RegurationResult's bits of the
// car against the race, licenceComplete whether the licence the rule names is complete.
bool ruleViolated(int mark, const EventRules& rules, bool hasCar, uint32_t regulationBits, bool licenceComplete);

// The licence pictures: of the highest complete road licence (none: null, or "license_no" for
// the player's licence), the licence a series needs, the licence a race violates.
const char* licenceMarkPicture(int highest);
const char* userLicencePicture(int highest);
const char* needLicencePicture(int needLicence);
const char* violatedLicencePicture(int needLicence);

// A board of an event series: the frames and the marks of each race.
class EventStatusObject : public Item {
public:
    EventStatusObject(const CareerSources& sources, const char* code, PageLayout* layout, ItemRecord record);
    ~EventStatusObject() override;
    void update() override;
    void draw() override;

    char code[16] = {};
    EventSeries races;
    Item* marks[6] = {};
    Item* frame = nullptr;
    Item* frameArrow = nullptr;

private:
    const CareerSources& sources_;
};

// A button's result mark and course picture, drawn over the button.
class EventStatusButtonObject : public Transitive {
public:
    EventStatusButtonObject(Button* button, Item* mark, Item* course);
    ~EventStatusButtonObject() override;
    void update() override;
    void draw() override;

    Button* button;
    Item* mark;
    Item* course;
};

// Covers the buttons of events that are not open yet.
class EventHider : public Item {
public:
    EventHider(ButtonList* list, const CareerSources& sources, PageLayout* layout, ItemRecord record);
    void draw() override;

    ButtonList* list;

private:
    const CareerSources& sources_;
};

// The event-board and licence-mark rows of the career item table (context: the career
// screen's KzmodeControl).
const FactoryRow* eventBoardRows(int* count);

}  // namespace kzqx_menu
