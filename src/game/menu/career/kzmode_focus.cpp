// The career pages' start focus after a race or test, and their earned buttons.
#include <cstring>

#include "game/database/product_config.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/save/game_status.h"
#include "kernel/static_init.h"

namespace kzqx_menu {

using kzqx_game::GameStatus;

namespace {

// The race code is read once: emptied, so that a later visit starts from the page history.
// Without a race code the history decides.
bool takeRaceCode(CareerContext* c, char* code, size_t capacity) {
    // A null context, a missing status and an empty race id all return false and leave `code`
    // unwritten, so callers must return before they read it. On true the code has at least one
    // character, which keeps the callers' `strlen(code) - 1` from wrapping below zero.
    GameStatus* s = c ? c->sources.status : nullptr;
    if (!s || !s->menuState.raceId[0]) return false;
    // The length is capped so that the terminator fits: with a 64-byte buffer at most 63
    // characters are copied. A longer id would lose its end, and the end is what the focus rules
    // read.
    size_t length = strnlen(s->menuState.raceId, capacity - 1);
    std::memcpy(code, s->menuState.raceId, length);
    code[length] = 0;
    // The id is cleared after the copy is complete; clearing it first would leave nothing to copy.
    s->menuState.setRaceId("");
    return true;
}

// Test codes count from 1 and buttons from 0, so a code ending in '3' focuses button 2. A last
// character outside '1' to '8' falls back to the first button, while -1 means that there was no
// race code at all.
int focusLicenceTest(void* context, PageManager*) {
    char code[64];
    if (!takeRaceCode(static_cast<CareerContext*>(context), code, sizeof code)) return -1;
    char last = code[std::strlen(code) - 1];
    return last >= '1' && last <= '8' ? last - '1' : 0;
}

// Unlike the licence rule, the last digit is the button index as it stands: a code ending in '2'
// focuses button 2. Characters that sort before '0' would give a negative number and are turned
// into 0.
int focusLastDigit(void* context, PageManager*) {
    char code[64];
    if (!takeRaceCode(static_cast<CareerContext*>(context), code, sizeof code)) return -1;
    int n = code[std::strlen(code) - 1] - '0';
    return n < 0 ? 0 : n;
}

// A championship's race code was stored with its last character raised by one.
int focusLastTwoDigits(void* context, PageManager*) {
    // The race code is taken first, and its success also proves that `c` and its status are not
    // null, which the later read of `eventMode` relies on.
    auto* c = static_cast<CareerContext*>(context);
    char code[64];
    if (!takeRaceCode(c, code, sizeof code)) return -1;
    size_t length = std::strlen(code);
    // A code of one character has no tens digit, so '0' stands in and the tens add nothing.
    char second = length >= 2 ? code[length - 2] : '0';
    // The characters are subtracted rather than parsed because a raised '9' is stored as ':'. ':'
    // - '0' is 10, so an ending of "0:" still gives 10, where a digit parser would stop at the
    // colon.
    int n = 10 * (second - '0') + (code[length - 1] - '0');
    // In event mode 2 the stored character already contains the added one, so the number is used
    // directly; otherwise the one is added here. Both ways agree: after "09", mode 2 holds "0:"
    // and gives 10, and the other modes hold "09" and give 9 + 1 = 10.
    int index = c->sources.status->menuState.eventMode == 2 ? n : n + 1;
    return index < 0 ? 0 : index;
}

// The root page ignores the race code and leaves it in place for the page that it belongs to. Its
// focus comes from the context, with 0 when there is no context.
int focusRoot(void* context, PageManager*) { return context ? static_cast<CareerContext*>(context)->rootFocus : 0; }

}  // namespace

namespace {
// The function in a row must suit the way the page's race codes end: one digit, two digits or a
// licence test number. A new page needs its row here, the count raised in the header, and a name
// that starts with one of the prefixes passed by the registration functions below.
const NamedRow<InitialFocus> kStartFocusRows[kCareerStartFocusPages] = {
    {"lc/lc_a", focusLicenceTest},
    {"lc/lc_b", focusLicenceTest},
    {"lc/lc_d", focusLicenceTest},
    {"lc/lc_ia", focusLicenceTest},
    {"lc/lc_ib", focusLicenceTest},
    {"lc/lc_s", focusLicenceTest},
    {"r/amateur/g_4wd_n", focusLastDigit},
    {"r/amateur/g_80sports_n", focusLastDigit},
    {"r/amateur/galtezza_n", focusLastTwoDigits},
    {"r/amateur/gboxer_n", focusLastDigit},
    {"r/amateur/gdeu_touring_n", focusLastTwoDigits},
    {"r/amateur/gdream_n", focusLastTwoDigits},
    {"r/amateur/geurope_n", focusLastTwoDigits},
    {"r/amateur/gevolution_n", focusLastDigit},
    {"r/amateur/gff_n", focusLastDigit},
    {"r/amateur/gfr_n", focusLastDigit},
    {"r/amateur/ggtr_n", focusLastDigit},
    {"r/amateur/gjapan_n", focusLastTwoDigits},
    {"r/amateur/gjgtc_n", focusLastTwoDigits},
    {"r/amateur/gkzallstar_n", focusLastTwoDigits},
    {"r/amateur/gkzworld_n", focusLastTwoDigits},
    {"r/amateur/gmercedes_n", focusLastDigit},
    {"r/amateur/gmr_n", focusLastDigit},
    {"r/amateur/gna_n", focusLastDigit},
    {"r/amateur/gstar_n", focusLastDigit},
    {"r/amateur/gtt_n", focusLastTwoDigits},
    {"r/amateur/gturbo_n", focusLastDigit},
    {"r/amateur/gtype_r_n", focusLastTwoDigits},
    {"r/amateur/gusa_n", focusLastTwoDigits},
    {"r/beginner/g_4wd_e", focusLastDigit},
    {"r/beginner/g_80sports_e", focusLastDigit},
    {"r/beginner/galtezza_e", focusLastTwoDigits},
    {"r/beginner/gbeetle_e", focusLastTwoDigits},
    {"r/beginner/gclubman_e", focusLastDigit},
    {"r/beginner/gevolution_e", focusLastDigit},
    {"r/beginner/gff_e", focusLastDigit},
    {"r/beginner/gfr_e", focusLastDigit},
    {"r/beginner/gkcar_e", focusLastDigit},
    {"r/beginner/gkzworld_e", focusLastTwoDigits},
    {"r/beginner/gmercedes_e", focusLastDigit},
    {"r/beginner/gmr_e", focusLastDigit},
    {"r/beginner/gna_e", focusLastDigit},
    {"r/beginner/gspider_e", focusLastDigit},
    {"r/beginner/gstar_e", focusLastDigit},
    {"r/beginner/gsunday_e", focusLastDigit},
    {"r/beginner/gtt_e", focusLastTwoDigits},
    {"r/beginner/gturbo_e", focusLastDigit},
    {"r/beginner/gtype_r_e", focusLastTwoDigits},
    {"r/beginner/gvitz_e", focusLastTwoDigits},
    {"r/dirt/dr_route5wet_a", focusLastDigit},
    {"r/dirt/dr_smokymt_a", focusLastDigit},
    {"r/dirt/dr_swiss_a", focusLastDigit},
    {"r/dirt/dr_tahiticircuit_a", focusLastDigit},
    {"r/dirt/dr_tahitimaze_a", focusLastDigit},
    {"r/dirt/droute5wet_a", focusLastDigit},
    {"r/dirt/dsmokymt_a", focusLastDigit},
    {"r/dirt/dswiss_a", focusLastDigit},
    {"r/dirt/dtahiticircuit_a", focusLastDigit},
    {"r/dirt/dtahitimaze_a", focusLastDigit},
    {"r/end/eakasaka_n", focusLastDigit},
    {"r/end/egrandvalley300_n", focusLastDigit},
    {"r/end/elaguna200_n", focusLastDigit},
    {"r/end/emonaco_n", focusLastDigit},
    {"r/end/eroadster_n", focusLastDigit},
    {"r/end/erome2h_n", focusLastDigit},
    {"r/end/eroute11_n", focusLastDigit},
    {"r/end/eseattle100_n", focusLastDigit},
    {"r/end/essw150_n", focusLastDigit},
    {"r/end/etrialmt2h_n", focusLastDigit},
    {"r/pro/g_4wd_h", focusLastDigit},
    {"r/pro/gboxer_h", focusLastDigit},
    {"r/pro/gbritish_h", focusLastDigit},
    {"r/pro/gclio_h", focusLastTwoDigits},
    {"r/pro/gdream_h", focusLastTwoDigits},
    {"r/pro/gelise_h", focusLastTwoDigits},
    {"r/pro/gf1_h", focusLastTwoDigits},
    {"r/pro/gff_h", focusLastDigit},
    {"r/pro/gfr_h", focusLastDigit},
    {"r/pro/ggtr_h", focusLastDigit},
    {"r/pro/gitaly_h", focusLastDigit},
    {"r/pro/gjgtc_h", focusLastTwoDigits},
    {"r/pro/gkzallstar_h", focusLastTwoDigits},
    {"r/pro/gkzworld_h", focusLastTwoDigits},
    {"r/pro/gmr_h", focusLastDigit},
    {"r/pro/gna_h", focusLastDigit},
    {"r/pro/gquillon_h", focusLastTwoDigits},
    {"r/pro/gspider_h", focusLastDigit},
    {"r/pro/gturbo_h", focusLastDigit},
    {"r/pro/gtuscan_h", focusLastTwoDigits},
    {"r/pro/gvitz_h", focusLastTwoDigits},
    {"r/pro/gwind_h", focusLastDigit},
    {"root", focusRoot},
};
}  // namespace

// Filled by the seven functions below, which pick their rows out of `kStartFocusRows` by name
// prefix. A row whose prefix none of them names does not reach the table.
NamedRows<NamedRow<InitialFocus>, kCareerStartFocusPages> careerStartFocusTable;

// The pages' first focus, by the career's areas.
void T066_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"lc/"}); }
void T067_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"r/beginner/"}); }
void T081_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"r/amateur/"}); }
void T082_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"r/pro/"}); }
void T083_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"r/end/"}); }
void T084_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"r/dirt/"}); }
// The prefix picks a single row, the last one, since no other page name starts with "root".
void T096_static_init() { careerStartFocusTable.addStartingWith(kStartFocusRows, {"root"}); }

namespace {

// Null for a null context, for a missing status and when the status has no current car.
kzqx_game::GarageCar* enableCurrentCar(void* context) {
    auto* c = static_cast<CareerContext*>(context);
    return c && c->sources.status ? c->sources.status->currentCar() : nullptr;
}
// A missing car or a missing `ownsPart` source counts as not owned, so the button stays closed.
// `c` is read after `car` is tested, and a non-null car implies a non-null context.
bool enableOwns(void* context, int part) {
    auto* c = static_cast<CareerContext*>(context);
    kzqx_game::GarageCar* car = enableCurrentCar(context);
    return car && c->sources.ownsPart && c->sources.ownsPart(car, part);
}

// A professional event opens once licence S is done when the event asks for it.
int proEventOpen(CareerContext* c, const char* event) {
    // Without a status there is no licence to look at, so the event stays closed.
    if (!c || !c->sources.status) return 0;
    // A missing config or event name gives requirement 0, which leaves the event open.
    int requirement = c->sources.config && event ? c->sources.config->eventRequirement(event) : 0;
    // The licence counts as 1 or 0 and is compared with the requirement: requirement 0 opens for
    // everyone, while requirement 1 gives 0 >= 1 without the licence and stays closed.
    return (c->sources.status->hasLicenceS() ? 1 : 0) >= requirement;
}
// The weight reduction stages need the stage before them; the last button is never open.
int otherPartsOpen(CareerContext* c, int index) {
    switch (index) {
    // The part asked for is the one of the stage before: part 27 for button 1 and part 28 for
    // button 2. Button 0 falls to the default and is open from the start.
    case 1: return enableOwns(c, 27);
    case 2: return enableOwns(c, 28);
    case 7: return 0;
    default: return 1;
    }
}

// The link's item name is the event's name in the requirement lookup, so one function can serve
// the whole page.
int enableProEvent(void* context, LinkRecord link) {
    return proEventOpen(static_cast<CareerContext*>(context), link ? link.itemName() : nullptr);
}
// A test receives the context and the link but not its button's position, so the position is fixed
// as a template argument.
template <int I>
int enableOtherParts(void* context, LinkRecord) {
    return otherPartsOpen(static_cast<CareerContext*>(context), I);
}

const AvailabilityTest kProTests[25] = {
    enableProEvent, enableProEvent, enableProEvent, enableProEvent, enableProEvent,
    enableProEvent, enableProEvent, enableProEvent, enableProEvent, enableProEvent,
    enableProEvent, enableProEvent, enableProEvent, enableProEvent, enableProEvent,
    enableProEvent, enableProEvent, enableProEvent, enableProEvent, enableProEvent,
    enableProEvent, enableProEvent, enableProEvent, enableProEvent, enableProEvent,
};
// The template number must equal the place in the array, because `otherPartsOpen` chooses its rule
// by that number.
const AvailabilityTest kOtherPartsTests[8] = {enableOtherParts<0>, enableOtherParts<1>, enableOtherParts<2>,
                                              enableOtherParts<3>, enableOtherParts<4>, enableOtherParts<5>,
                                              enableOtherParts<6>, enableOtherParts<7>};

}  // namespace

AvailabilityRow careerEnableTable[kCareerEnablePages];

// The pages whose buttons open one by one: the professional events and the other parts.
void T104_static_init() {
    // The counts repeat the sizes of the test arrays and must change with them.
    // `careerButtonEnabled` tests for the same two page names as literals, so a renamed page has
    // to be changed there too.
    careerEnableTable[0] = {"r/pro/pro", kProTests, 25};
    careerEnableTable[1] = {"ts/ts_ot", kOtherPartsTests, 8};
}

namespace {
// Within this file these objects are the one use of the registration functions; a new function
// needs its own object here beside it.
const static_init_unit kT066Unit(T066_static_init, 0x1423A8, "T066_static_init");
const static_init_unit kT067Unit(T067_static_init, 0x1426A8, "T067_static_init");
const static_init_unit kT081Unit(T081_static_init, 0x161930, "T081_static_init");
const static_init_unit kT082Unit(T082_static_init, 0x166B30, "T082_static_init");
const static_init_unit kT083Unit(T083_static_init, 0x167118, "T083_static_init");
const static_init_unit kT084Unit(T084_static_init, 0x169428, "T084_static_init");
const static_init_unit kT096Unit(T096_static_init, 0x127BB0, "T096_static_init");
const static_init_unit kT104Unit(T104_static_init, 0x1377D8, "T104_static_init");
}  // namespace

// The first row with a matching name decides. For the race and licence pages the call uses up the
// race code, so a second call for the same visit returns -1. The page manager may be null here
// because none of the focus functions reads it.
int careerStartFocus(CareerContext* context, const char* page) {
    if (!page) return -1;
    for (const auto& row : careerStartFocusTable)
        if (compareNames(row.name, page) == 0) return row.function(context, nullptr);
    return -1;
}

// The same rules as the enable table, reached by page name and index rather than through a link;
// for the professional page `value` is the event's name and `index` is not used.
int careerButtonEnabled(CareerContext* context, const char* page, int index, const char* value) {
    if (!page) return 1;
    if (std::strcmp(page, "r/pro/pro") == 0) return proEventOpen(context, value);
    // Indices from 8 up are treated as 7, the closed button; passed on unchanged they would reach
    // the default case and count as open.
    if (std::strcmp(page, "ts/ts_ot") == 0) return otherPartsOpen(context, index < 8 ? index : 7);
    return 1;
}

}  // namespace kzqx_menu
