/*
 * Ties each part id to its category, kind and message ids in fixed tables, and turns kinds and
 * menu names back into ids. From a category, partKindsOf finds the list that partKindChecked
 * indexes by kind; kParts serves the opposite direction, with the id as its index. Texts are found
 * in two steps, from id to message id and from there to the parts messages, at each call. The
 * tables are constant; the one state that changes is the log of kinds already reported, which is
 * kept without a lock.
 */
#include "game/cars/car_parts.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/message_tables.h"

namespace {

// One row for each part id. The row does not store its id, since its position in kParts is the id.
struct PartRow {
    // A PartCategory value, which is also the index into kKinds.
    int category;
    // The position of this id in its category's list: id 33 has kind 3, and kLsdIds[3] is 33. Tyre
    // kinds jump from 9 to 12.
    int kind;
    const char* name;    // the parts message of its name
    // Often the same message as the name, but not always: part 27 is named by its weight stage and
    // has the plain "PTEXT_STAGE_1" as status.
    const char* status;  // and of its status
};
// A row of a sorted name table. The name is the search key, so its place among the rows matters.
struct PartNameEntry {
    const char* name;
    int id;
};

// Rows cannot be moved or inserted without renumbering: the id lists, both name tables and the
// ownership bits in saves all use these positions. A row left out at the end would be zero-filled,
// with null message ids.
const PartRow kParts[kPartIdCount] = {
    {0, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 0
    {0, 1, "PTEXT_BRAKE_SP", "PTEXT_BRAKE_SP"},  // 1
    {1, 0, "PTEXT_NOTHING", "PTEXT_NOTHING"},  // 2
    {1, 1, "PTEXT_BRAKE_CONTROLLER", "PTEXT_EQUIP"},  // 3
    {15, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 4
    {15, 1, "PTEXT_CLUTCH_1", "PTEXT_CLUTCH_1"},  // 5
    {15, 2, "PTEXT_CLUTCH_2", "PTEXT_CLUTCH_2"},  // 6
    {15, 3, "PTEXT_CLUTCH_3", "PTEXT_CLUTCH_3"},  // 7
    {10, 0, "PTEXT_NOTHING", "PTEXT_COMPUTER_NORMAL"},  // 8
    {10, 1, "PTEXT_COMPUTER", "PTEXT_COMPUTER_SPORTS"},  // 9
    {9, 0, "PTEXT_NO_MODIFY", "PTEXT_NO_MODIFY"},  // 10
    {9, 1, "PTEXT_DISPLACEMENT", "PTEXT_MODIFY"},  // 11
    {9, 2, "PTEXT_NOTHING", "PTEXT_MODIFY"},  // 12
    {8, 0, "PTEXT_NOTHING", "PTEXT_NO_MODIFY"},  // 13
    {8, 1, "PTEXT_ENGINE_BALANCE", "PTEXT_EQUIP"},  // 14
    {14, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 15
    {14, 1, "PTEXT_FLYWHEEL_1", "PTEXT_FLYWHEEL_1"},  // 16
    {14, 2, "PTEXT_FLYWHEEL_2", "PTEXT_FLYWHEEL_2"},  // 17
    {14, 3, "PTEXT_FLYWHEEL_3", "PTEXT_FLYWHEEL_3"},  // 18
    {17, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 19
    {17, 1, "PTEXT_GEAR_1", "PTEXT_GEAR_1"},  // 20
    {17, 2, "PTEXT_GEAR_2", "PTEXT_GEAR_2"},  // 21
    {17, 3, "PTEXT_GEAR_3", "PTEXT_GEAR_3"},  // 22
    {19, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 23
    {19, 1, "PTEXT_INTERCOOLER_1", "PTEXT_INTERCOOLER_1"},  // 24
    {19, 2, "PTEXT_INTERCOOLER_2", "PTEXT_INTERCOOLER_2"},  // 25
    {4, 0, "PTEXT_NO_MODIFY", "PTEXT_NO_MODIFY"},  // 26
    {4, 1, "PTEXT_LIGHT_WEIGHT_1", "PTEXT_STAGE_1"},  // 27
    {4, 2, "PTEXT_LIGHT_WEIGHT_2", "PTEXT_STAGE_2"},  // 28
    {4, 3, "PTEXT_LIGHT_WEIGHT_3", "PTEXT_STAGE_3"},  // 29
    {21, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 30
    {21, 1, "PTEXT_LSD_1", "PTEXT_LSD_1"},  // 31
    {21, 2, "PTEXT_LSD_2", "PTEXT_LSD_2"},  // 32
    {21, 3, "PTEXT_LSD_3", "PTEXT_LSD_3"},  // 33
    {21, 4, "PTEXT_LSD_4", "PTEXT_LSD_4"},  // 34
    {21, 5, "PTEXT_LSD_5", "PTEXT_LSD_5"},  // 35
    {20, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 36
    {20, 1, "PTEXT_MUFFLER_1", "PTEXT_MUFFLER_1"},  // 37
    {20, 2, "PTEXT_MUFFLER_2", "PTEXT_MUFFLER_2"},  // 38
    {20, 3, "PTEXT_MUFFLER_3", "PTEXT_MUFFLER_3"},  // 39
    {11, 0, "PTEXT_NOTHING", "PTEXT_NOTHING"},  // 40
    {11, 1, "PTEXT_NA_TUNE_1", "PTEXT_STAGE_1"},  // 41
    {11, 2, "PTEXT_NA_TUNE_2", "PTEXT_STAGE_2"},  // 42
    {11, 3, "PTEXT_NA_TUNE_3", "PTEXT_STAGE_3"},  // 43
    {7, 0, "PTEXT_NO_MODIFY", "PTEXT_NO_MODIFY"},  // 44
    {7, 1, "PTEXT_PORTPOLISH", "PTEXT_MODIFY"},  // 45
    {16, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 46
    {16, 1, "PTEXT_PROPELLERSHAFT", "PTEXT_PROPELLERSHAFT_1"},  // 47
    {5, 0, "PTEXT_NO_MODIFY", "PTEXT_NO_MODIFY"},  // 48
    {5, 1, "PTEXT_MODIFY", "PTEXT_MODIFY"},  // 49
    {18, 0, "PTEXT_NORMAL", "PTEXT_NORMAL"},  // 50
    {18, 1, "PTEXT_SUSPENSION_1", "PTEXT_SUSPENSION_1"},  // 51
    {18, 2, "PTEXT_SUSPENSION_2", "PTEXT_SUSPENSION_2"},  // 52
    {18, 3, "PTEXT_SUSPENSION_3", "PTEXT_SUSPENSION_3"},  // 53
    {22, 0, "PTEXT_NO_EQUIP", "PTEXT_NO_EQUIP"},  // 54
    {22, 1, "PTEXT_TCSC", "PTEXT_EQUIP"},  // 55
    {28, 0, "PTEXT_TIRE_NORMAL", "PTEXT_TIRE_NORMAL"},  // 56
    {28, 1, "PTEXT_TIRE_SPORTS", "PTEXT_TIRE_SPORTS"},  // 57
    {28, 2, "PTEXT_TIRE_SUPER_HARD", "PTEXT_TIRE_SUPER_HARD"},  // 58
    {28, 3, "PTEXT_TIRE_HARD", "PTEXT_TIRE_HARD"},  // 59
    {28, 4, "PTEXT_TIRE_MEDIUM_HARD", "PTEXT_TIRE_MEDIUM_HARD"},  // 60
    {28, 5, "PTEXT_TIRE_MEDIUM", "PTEXT_TIRE_MEDIUM"},  // 61
    {28, 6, "PTEXT_TIRE_MEDIUM_SOFT", "PTEXT_TIRE_MEDIUM_SOFT"},  // 62
    {28, 7, "PTEXT_TIRE_SOFT", "PTEXT_TIRE_SOFT"},  // 63
    {28, 8, "PTEXT_TIRE_SUPER_SOFT", "PTEXT_TIRE_SUPER_SOFT"},  // 64
    {28, 9, "PTEXT_TIRE_CONTROL", "PTEXT_TIRE_CONTROL"},  // 65
    {28, 12, "PTEXT_TIRE_DIRT", "PTEXT_TIRE_DIRT"},  // 66
    {29, 0, "PTEXT_TIRE_NORMAL", "PTEXT_TIRE_NORMAL"},  // 67
    {29, 1, "PTEXT_TIRE_SPORTS", "PTEXT_TIRE_SPORTS"},  // 68
    {29, 2, "PTEXT_TIRE_SUPER_HARD", "PTEXT_TIRE_SUPER_HARD"},  // 69
    {29, 3, "PTEXT_TIRE_HARD", "PTEXT_TIRE_HARD"},  // 70
    {29, 4, "PTEXT_TIRE_MEDIUM_HARD", "PTEXT_TIRE_MEDIUM_HARD"},  // 71
    {29, 5, "PTEXT_TIRE_MEDIUM", "PTEXT_TIRE_MEDIUM"},  // 72
    {29, 6, "PTEXT_TIRE_MEDIUM_SOFT", "PTEXT_TIRE_MEDIUM_SOFT"},  // 73
    {29, 7, "PTEXT_TIRE_SOFT", "PTEXT_TIRE_SOFT"},  // 74
    {29, 8, "PTEXT_TIRE_SUPER_SOFT", "PTEXT_TIRE_SUPER_SOFT"},  // 75
    {29, 9, "PTEXT_TIRE_CONTROL", "PTEXT_TIRE_CONTROL"},  // 76
    {29, 12, "PTEXT_TIRE_DIRT", "PTEXT_TIRE_DIRT"},  // 77
    {12, 0, "PTEXT_NOTHING", "PTEXT_NORMAL"},  // 78
    {12, 1, "PTEXT_TURBINE_KIT_1", "PTEXT_STAGE_1"},  // 79
    {12, 2, "PTEXT_TURBINE_KIT_2", "PTEXT_STAGE_2"},  // 80
    {12, 3, "PTEXT_TURBINE_KIT_3", "PTEXT_STAGE_3"},  // 81
    {12, 4, "PTEXT_TURBINE_KIT_4", "PTEXT_STAGE_4"},  // 82
    {23, 0, "PTEXT_NOTHING", "PTEXT_NOTHING"},  // 83
    {23, 1, "PTEXT_ASCC", "PTEXT_EQUIP"},  // 84
    {13, 0, "PTEXT_NO_EQUIP", "PTEXT_NORMAL"},  // 85
    {13, 1, "PTEXT_V_CT_DEF", "PTEXT_CONTROL"},  // 86
};

// Must stay in ascending byte order, because searchNames halves the range at each step. An
// underscore sorts after digits and before small letters, and a name comes before its own
// extensions, as "fly_light" before "fly_light_cr_mo". Tyre names give the front id. "tir_all"
// gives kPartAllTyres, 188, which is outside kParts and needs its own handling by callers. No name
// here leads to a kind 0 part.
const PartNameEntry kShopNames[] = {
    {"ayc_on", 35},
    {"bbl_on", 3},
    {"bkt_racing", 1},
    {"clt_high", 5},
    {"clt_triple", 7},
    {"clt_twin", 6},
    {"cpu_on", 9},
    {"dsp_on", 11},
    {"egb_on", 14},
    {"fly_cr_mo", 17},
    {"fly_light", 16},
    {"fly_light_cr_mo", 18},
    {"icl_racing_big", 25},
    {"icl_sports", 24},
    {"lsd_1", 31},
    {"lsd_15", 33},
    {"lsd_2", 32},
    {"lsd_variable", 34},
    {"muf_racing", 39},
    {"muf_semi_racing", 38},
    {"muf_sports", 37},
    {"nat_1", 41},
    {"nat_2", 42},
    {"nat_3", 43},
    {"prp_on", 47},
    {"ptp_on", 45},
    {"sms_on", 84},
    {"sus_racing", 53},
    {"sus_semi_racing", 52},
    {"sus_sports", 51},
    {"tbk_1", 79},
    {"tbk_2", 80},
    {"tbk_3", 81},
    {"tbk_4", 82},
    {"tcs_on", 55},
    {"tir_all", 188},
    {"tir_control", 65},
    {"tir_dirt", 66},
    {"tir_hard", 59},
    {"tir_medium", 61},
    {"tir_medium_hard", 60},
    {"tir_medium_soft", 62},
    {"tir_soft", 63},
    {"tir_sports", 57},
    {"tir_super_hard", 58},
    {"tir_super_soft", 64},
    {"tms_close", 20},
    {"tms_super_close", 21},
    {"tms_variable", 22},
    {"vcd_on", 86},
    {"wtr_1", 27},
    {"wtr_2", 28},
    {"wtr_3", 29},
};
// Catches a row lost or added by mistake when compiling; it does not check the order.
static_assert(sizeof kShopNames / sizeof kShopNames[0] == 53);
// Sorted by the same rule as kShopNames. Unlike the shop names, these include the stock parts and
// name front and rear tyres apart. Two names may share an id: "set_ayc_off" and "set_lsd_normal"
// both give 30.
const PartNameEntry kSettingNames[] = {
    {"set_asm_off", 83},
    {"set_asm_on", 84},
    {"set_ayc_off", 30},
    {"set_ayc_on", 35},
    {"set_brc_off", 2},
    {"set_brc_on", 3},
    {"set_brk_normal", 0},
    {"set_brk_racing", 1},
    {"set_clt_big", 5},
    {"set_clt_normal", 4},
    {"set_clt_triple", 7},
    {"set_clt_twin", 6},
    {"set_coo_1", 24},
    {"set_coo_2", 25},
    {"set_coo_normal", 23},
    {"set_cpu_off", 8},
    {"set_cpu_on", 9},
    {"set_fly_crmo", 17},
    {"set_fly_light", 16},
    {"set_fly_light_crmo", 18},
    {"set_fly_normal", 15},
    {"set_lsd_15way", 33},
    {"set_lsd_1way", 31},
    {"set_lsd_2way", 32},
    {"set_lsd_normal", 30},
    {"set_lsd_variable", 34},
    {"set_msn_close", 20},
    {"set_msn_normal", 19},
    {"set_msn_super_close", 21},
    {"set_msn_variable", 22},
    {"set_muf_normal", 36},
    {"set_muf_racing", 39},
    {"set_muf_semi_racing", 38},
    {"set_muf_sports", 37},
    {"set_nat_off", 40},
    {"set_nat_stage1", 41},
    {"set_nat_stage2", 42},
    {"set_nat_stage3", 43},
    {"set_shf_normal", 46},
    {"set_shf_propeller", 47},
    {"set_sus_normal", 50},
    {"set_sus_racing", 53},
    {"set_sus_semi_racing", 52},
    {"set_sus_sports", 51},
    {"set_tcs_off", 54},
    {"set_tcs_on", 55},
    {"set_tir_f_control", 65},
    {"set_tir_f_normal", 56},
    {"set_tir_f_racing_h", 59},
    {"set_tir_f_racing_m", 61},
    {"set_tir_f_racing_mh", 60},
    {"set_tir_f_racing_ms", 62},
    {"set_tir_f_racing_s", 63},
    {"set_tir_f_racing_sh", 58},
    {"set_tir_f_racing_ss", 64},
    {"set_tir_f_sports", 57},
    {"set_tir_r_control", 76},
    {"set_tir_r_normal", 67},
    {"set_tir_r_racing_h", 70},
    {"set_tir_r_racing_m", 72},
    {"set_tir_r_racing_mh", 71},
    {"set_tir_r_racing_ms", 73},
    {"set_tir_r_racing_s", 74},
    {"set_tir_r_racing_sh", 69},
    {"set_tir_r_racing_ss", 75},
    {"set_tir_r_sports", 68},
    {"set_tur_off", 78},
    {"set_tur_stage1", 79},
    {"set_tur_stage2", 80},
    {"set_tur_stage3", 81},
    {"set_tur_stage4", 82},
    {"set_vcd_off", 85},
    {"set_vcd_on", 86},
};
static_assert(sizeof kSettingNames / sizeof kSettingNames[0] == 73);

// In these lists the position is the kind and the first entry is the stock part, the one
// partKindChecked falls back to. They must agree with the kind column of kParts.
constexpr int kBrakeIds[] = {0, 1};
constexpr int kBrakeControllerIds[] = {2, 3};
constexpr int kLightweightIds[] = {26, 27, 28, 29};
constexpr int kRacingModifyIds[] = {48, 49};
constexpr int kPortPolishIds[] = {44, 45};
constexpr int kEngineBalanceIds[] = {13, 14};
constexpr int kDisplacementIds[] = {10, 11, 12};
constexpr int kComputerIds[] = {8, 9};
constexpr int kNaTuneIds[] = {40, 41, 42, 43};
constexpr int kTurbineIds[] = {78, 79, 80, 81, 82};
constexpr int kDrivetrainIds[] = {85, 86};
constexpr int kFlywheelIds[] = {15, 16, 17, 18};
constexpr int kClutchIds[] = {4, 5, 6, 7};
constexpr int kPropellerShaftIds[] = {46, 47};
constexpr int kGearIds[] = {19, 20, 21, 22};
constexpr int kSuspensionIds[] = {50, 51, 52, 53};
constexpr int kIntercoolerIds[] = {23, 24, 25};
constexpr int kMufflerIds[] = {36, 37, 38, 39};
constexpr int kLsdIds[] = {30, 31, 32, 33, 34, 35};
constexpr int kTcscIds[] = {54, 55};
constexpr int kAsccIds[] = {83, 84};
// Kinds 10 and 11 are the arcade sets (no part id); 13..24 the second set of 0..11.
constexpr int kFrontTireIds[] = {56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 88, 88, 66,
                                 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 88, 88};
// Each real id is the front tyre's plus 11, the same step addOwnedPart uses. The second set
// repeats the first, so kind 15 gives id 69, and partKind(69) gives 2, not 15: the way back does
// not restore a kind above 12.
constexpr int kRearTireIds[] = {67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 88, 88, 77,
                                67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 88, 88};

// N is deduced from the array, so the count cannot drift from the list. Only the pointer is kept,
// which is why the lists need static storage.
template <int N> constexpr PartKinds kindsOf(const int (&ids)[N], int noRow, const char* name) {
    return PartKinds{ids, N, noRow, name};
}

// Indexed by PartCategory, so the empty rows must stay to hold their places; null ids mark a
// category without part ids. The third value of a row is the id for a car that has no row in that
// table: the stock part, except for the racing modification, where it is kPartNone.
const PartKinds kKinds[] = {
    kindsOf(kBrakeIds, 0, "brake"),                    // 0
    kindsOf(kBrakeControllerIds, 2, "brake controller"),
    {nullptr, 0, kPartNone, nullptr},                  // steer
    {nullptr, 0, kPartNone, nullptr},                  // chassis
    kindsOf(kLightweightIds, 26, "lightweight"),
    kindsOf(kRacingModifyIds, kPartNone, "racing modification"),
    {nullptr, 0, kPartNone, nullptr},                  // engine
    kindsOf(kPortPolishIds, 44, "port polish"),
    kindsOf(kEngineBalanceIds, 13, "engine balance"),
    kindsOf(kDisplacementIds, 10, "displacement"),
    kindsOf(kComputerIds, 8, "computer"),              // 10
    kindsOf(kNaTuneIds, 40, "NA tune"),
    kindsOf(kTurbineIds, 78, "turbine"),
    kindsOf(kDrivetrainIds, 85, "drive train"),
    kindsOf(kFlywheelIds, 15, "flywheel"),
    kindsOf(kClutchIds, 4, "clutch"),
    kindsOf(kPropellerShaftIds, 46, "propeller shaft"),
    kindsOf(kGearIds, 19, "transmission"),
    kindsOf(kSuspensionIds, 50, "suspension"),
    kindsOf(kIntercoolerIds, 23, "intercooler"),
    kindsOf(kMufflerIds, 36, "muffler"),               // 20
    kindsOf(kLsdIds, 30, "LSD"),
    kindsOf(kTcscIds, 54, "TCSC"),
    kindsOf(kAsccIds, 83, "ASCC"),
    {nullptr, 0, kPartNone, nullptr},                  // wheel
    {nullptr, 0, kPartNone, nullptr},                  // tyre size
    {nullptr, 0, kPartNone, nullptr},                  // tyre force
    {nullptr, 0, kPartNone, nullptr},                  // tyre compound
    kindsOf(kFrontTireIds, 56, "front tyre"),
    kindsOf(kRearTireIds, 67, "rear tyre"),
};
// The number of categories, 30. It bounds partKindsOf and sizes the category names.
constexpr int kKindTables = int(sizeof kKinds / sizeof kKinds[0]);

// Which kinds past their table were logged: one entry per kinds table, 256 kinds each.
struct PartKindLog {
    // Null marks a free entry; the first kind logged for a table claims it.
    const PartKinds* table = nullptr;
    // 32 bytes of 8 bits, one bit for each kind from 0 to 255.
    uint8_t logged[32] = {};
};
// Thirty-two entries are enough for all 30 rows of kKinds.
PartKindLog partKindLog[32];

// The parts message of an id, by its id string.
const char* messageText(const char* id) {
    const KZQXRealTimeText& m = KZQXMSGDATABASEPARTS::message;
    // A plain search from the front, repeated at each call, so the order of the parts messages
    // does not matter here.
    for (int i = 0; i < m.count; ++i)
        if (std::strcmp(m.ids[i], id) == 0) return m.text(i);
    // An unknown id gives an empty string instead of null.
    return "";
}

// Binary search over the n rows from base. For "cpu_on" in the 53 shop names it tries row 26, then
// 13, then 6, where the name matches and id 9 is returned.
int searchNames(const PartNameEntry* base, int n, const char* key) {
    while (n > 0) {
        const int half = n / 2;
        const PartNameEntry& at = base[half];
        int difference = 0;
        for (int i = 0;; ++i) {
            // Bytes are compared as signed char, so the order does not depend on whether plain
            // char is signed on the platform. The tables must be sorted in this order.
            difference = int(static_cast<signed char>(key[i])) - int(static_cast<signed char>(at.name[i]));
            // Stopping at the key's end keeps the loop inside both strings. A key that is a prefix
            // sorts first: "tir_medium" against "tir_medium_hard" compares 0 with the underscore
            // and comes out negative.
            if (difference != 0 || key[i] == '\0') break;
        }
        if (difference == 0) return at.id;
        if (difference < 0) {
            // The key lies before the middle row, which is itself left out of the next range.
            n = half;
        } else {
            // The key lies after the middle row, so that row and all before it are dropped; n
            // shrinks by the same number.
            base += half + 1;
            n -= half + 1;
        }
    }
    // A name not found gives the same 88 as "no part", so callers cannot tell the two apart.
    return kPartNone;
}

}  // namespace

// The pointer leads into a static table, so it stays valid, and a category always gives the same
// address. partKindChecked relies on that to recognise a table in its log.
const PartKinds* partKindsOf(int category) {
    if (category < 0 || category >= kKindTables || !kKinds[category].ids) return nullptr;
    return &kKinds[category];
}

// The special ids 87, 88 and 188 give -1, so the result must be tested before it is used as an
// index.
int partCategory(int id) { return id >= 0 && id < kPartIdCount ? kParts[id].category : -1; }

int partKind(int id) { return id >= 0 && id < kPartIdCount ? kParts[id].kind : -1; }

// Reads the list at the given kind, and for a kind past its end reports it once and returns the
// first entry. The list must hold at least one id.
int partKindChecked(const PartKinds& kinds, unsigned kind) {
    // The kind is unsigned, so a negative value passed in becomes a very large one and takes the
    // fallback below.
    if (kind < unsigned(kinds.count)) return kinds.ids[kind];
    for (PartKindLog& entry : partKindLog) {
        // Entries are claimed from the front, so a table's own entry is met before a free one. If
        // all were taken by other tables, the fallback would go unreported.
        if (entry.table && entry.table != &kinds) continue;
        entry.table = &kinds;
        // Kinds from 255 up share the last bit, so only the first of them is logged for a table.
        const unsigned bit = kind < 255 ? kind : 255;
        // Kind 30 is bit 6 of byte 3.
        const uint8_t mask = uint8_t(1u << (bit & 7));
        if (!(entry.logged[bit >> 3] & mask)) {
            entry.logged[bit >> 3] |= mask;
            gamePrintf("PC: %s part kind %u past its %d kinds: the stock part instead\n", kinds.name, kind, kinds.count);
        }
        // Without this stop the loop would go on to claim the free entries that follow.
        break;
    }
    return kinds.ids[0];
}

const char* partText(const char* messageId) { return messageText(messageId); }

namespace {

// The text of one of a part's two messages; 88 (none) reads "nothing", other ids outside the
// table the first message.
const char* partMessage(int id, const char* PartRow::*message) {
    // Tested ahead of the range check, which would otherwise catch 88 and give it the first
    // message.
    if (id == kPartNone) return messageText("PTEXT_NOTHING");
    if (id < 0 || id >= kPartIdCount) return KZQXMSGDATABASEPARTS::message.text(0);
    // The member pointer selects the column, so name and status share one set of rules for odd
    // ids.
    return messageText(kParts[id].*message);
}

}  // namespace

const char* partName(int id) { return partMessage(id, &PartRow::name); }

// For part 55 this gives the "PTEXT_EQUIP" text, where partName gives that of "PTEXT_TCSC".
const char* partStatusName(int id) { return partMessage(id, &PartRow::status); }

const char* partCategoryName(int id) {
    // Indexed by category, in the same order as kKinds. Both tyre categories share one message.
    static const char* const kNames[kKindTables] = {
        "PTEXT_BRAKE", "PTEXT_BRAKE_CONTROLLER", nullptr, nullptr, "PTEXT_LIGHT_WEIGHT", "PTEXT_RACING_MODIFY",
        nullptr, "PTEXT_PORTPOLISH", "PTEXT_ENGINE_BALANCE", "PTEXT_DISPLACEMENT", "PTEXT_COMPUTER",
        "PTEXT_NA_TUNE", "PTEXT_TURBINE_KIT", nullptr, "PTEXT_FLYWHEEL", "PTEXT_CLUTCH", "PTEXT_PROPELLERSHAFT",
        "PTEXT_GEAR", "PTEXT_SUSPENSION", "PTEXT_INTERCOOLER", "PTEXT_MUFFLER", "PTEXT_LSD", "PTEXT_TCSC",
        "PTEXT_ASCC", nullptr, nullptr, nullptr, nullptr, "PTEXT_TIRE", "PTEXT_TIRE"};
    const int category = partCategory(id);
    // Rejecting -1 here keeps the index below in range. The two fallback strings are fixed and do
    // not come from the messages.
    if (category < 0 || (category >= kCatWheel && category <= kCatTireCompound)) return "error text";
    // Among the ids of kParts only the drive train, 85 and 86, meets a null entry and reads "no
    // text".
    return kNames[category] ? messageText(kNames[category]) : "no text";
}

// Null is answered with 88 here because searchNames reads the key without a check.
int partIdByName(const char* name) {
    return name ? searchNames(kShopNames, int(sizeof kShopNames / sizeof kShopNames[0]), name) : kPartNone;
}

// Does the same over the settings names; a name from the shop table is not found here, since these
// all start with "set_".
int settingPartIdByName(const char* name) {
    return name ? searchNames(kSettingNames, int(sizeof kSettingNames / sizeof kSettingNames[0]), name) : kPartNone;
}
