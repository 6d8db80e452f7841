// The quick menu a race shows when it has ended: retry, replay, the records, exit and the
// rest. The race runner fills a context, runs the menu over the race picture and acts on the
// action code the menu hands back; the page files choose the buttons, the program fixes what
// each named button and text item does and when a button can be used.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/item.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"

class RacePS2Base;
class RaceDataBase;

struct QuickMenuRow {
    uint64_t carCode;
    int32_t points;
    uint32_t time;
    int32_t highlight;
    int32_t spare;
};

struct QuickMenuRankRow {
    uint32_t time;
    const char* name;
    int32_t highlight;
    float speed;  // metres per second
};

struct QuickMenuContext {
    static constexpr int kListRows = 6;
    static constexpr int kRankRows = 12;
    static constexpr int kAllRows = 32;

    // The runner's reset before its race: every flag off, no times, no rows.
    void reset();

    int32_t result = 1;
    int32_t exitLocked = 0;
    int32_t settingLocked = 0;
    int32_t sessionLocked = 0;
    int32_t answer = 0;
    int32_t runnerWord1 = 0;
    int32_t loggerAvailable = 0;
    int32_t ghostSaveAvailable = 0;
    int32_t replayAvailable = 0;
    uint32_t bestTime = 0;
    int32_t runnerWord2 = 0;
    int32_t laps = -1;
    int32_t session = -1;
    RaceDataBase* raceData = nullptr;
    QuickMenuRow listRows[kListRows] = {};
    QuickMenuRankRow rankRows[kRankRows] = {};
    int32_t ghostLoadLocked = 0;
    int32_t demoLocked = 0;
    QuickMenuRow allRows[kAllRows] = {};
    int32_t allRowCount = 0;
};

// The action codes the menu hands back.
enum QuickMenuAction : int {
    kQuickExit = 1,
    kQuickReplay = 2,
    kQuickTryAgain = 3,
    kQuickCarSettings = 4,
    kQuickFreeRun = 5,
    kQuickStart = 6,
    kQuickNextSession = 7,
    kQuickOptions = 8,
    kQuickSaveReplay = 9,
    kQuickLoadGhost = 10,
    kQuickSaveGhost = 11,
    kQuickLoadSetting = 12,
    kQuickSaveSetting = 13,
    kQuickDataLogger = 14,
    kQuickDemonstration = 15,
    kQuickSaveGame = 16,
    kQuickRecords = 17,
};

// The context of the menu running now (set by the runner around the screen).
extern QuickMenuContext* currentQuickMenuContext;

// Whether the button of a link may be used, by its item name.
int quickMenuButtonAvailable(void* context, kzqx_menu::LinkRecord link);
int quickMenuNameAvailable(const QuickMenuContext& context, const char* itemName);
// The page callback of that name applied to the context; false for a name the menu lacks.
bool quickMenuApplyCallback(QuickMenuContext& context, const char* name);
// The text of a named text item from the context; false for a name the menu does not fill.
// highlight: the row's highlight flag (0 for items without one).
bool quickMenuItemText(const QuickMenuContext& context, const char* name, char* out, size_t size, int* highlight);
// The page's text items' factory rows (sorted by name).
const kzqx_menu::FactoryRow* quickMenuItemRows(int* count);
// A list row's car name ("---" for an empty row or a car without a name) and points.
void quickMenuCarNameText(char* out, size_t size, uint64_t code);
void quickMenuPointsText(char* out, size_t size, int points);
// The packed colour of a highlighted row's texts.
constexpr uint32_t kQuickMenuHighlight = 0x800080FF;

namespace kzqx_menu {

// A text item of the quick menu with the buffer its text is written into.
class ShortMenuText : public Item {
public:
    ShortMenuText(ItemRecord record, const PageLayout* layout) : Item(record, layout) {}
    char buffer[120] = {};
};

class ShortmenuRender : public RenderBase {
public:
    // The race behind the menu is ticked first and its picture drawn under the menu.
    void tick() override;
    void draw(FrameBuffer* frame) override;

    RacePS2Base* pictureSource = nullptr;
    int32_t tickRace = 1;
    // The licence menu's race, drawn in an inset once it has been ticked (the licence menu
    // ticks it itself), and nothing at all drawn while the page is not built yet.
    RacePS2Base* insetRace = nullptr;
    int32_t insetReady = 0;
    int32_t hidden = 0;
};

class ShortmenuControl : public ControlBase {
public:
    ShortmenuControl() = default;
    ~ShortmenuControl() override;
    // False (logged) when the link file is missing: the screen is then not run.
    bool load(const char* linkFile);
    void useHeap(void* block, uint32_t size);
    void releaseHeap();
    void run(const char* page, const char* importPage);
    void unload();

    ShortmenuRender render;
    PageManager pages;
    void* heapBlock = nullptr;
    const char* subPage = nullptr;

protected:
    void begin();
    void end();
    // The sub page, when one is set, opened over the page just built.
    void openSubPage();
    // One frame's step of the pages; false once they are done.
    bool stepPage();
};

// The licence tests' quick menu: the licence race plays in an inset beside the menu, started
// again each time it ends, in the start mode (a replay of the last run or of the test's demo run)
// for as long as the menu stays open.
class ShortmenuLicenseControl : public ShortmenuControl {
public:
    void run(const char* page, const char* importPage);

    int32_t musicTrack = 0;
    int32_t startMode = 2;
    int32_t licenceMark = 0;

private:
    void stepRace();
};

// The licence variant of runQuickMenu: the race played in the inset (as a replay), `text` the
// page imported by the root page (the licence test's race id in lower case), `subPage` as
// runQuickMenu's, `flag` the licence mark.
int runShortmenuLicense(QuickMenuContext& context, const char* linkFile, int musicTrack, RacePS2Base* race,
                        const char* text, const char* subPage, int flag);

}  // namespace kzqx_menu

// One quick menu of a runner: the link file's page "root" over the race (null: none) with the
// given context; returns the action code. A sub page (the ghost question "ghost_dlg") opens over
// the root page at once; a link file without it shows the root page alone.
int runQuickMenu(QuickMenuContext& context, const char* linkFile, int musicTrack, RacePS2Base* race,
                 const char* subPage = nullptr);
