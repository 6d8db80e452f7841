/*
 * Describes the layout of the game's database records: which column sits at which byte, of what
 * type, and what it means. The layouts are written as compact strings and the meanings as a
 * separate list; on first use both are expanded into table descriptions that stay unchanged for
 * the rest of the run. Tables with a number and the race display tables without one end up in two
 * lists with an accessor each. Loaders, the CREATE TABLE builder and the field binder work from
 * these descriptions, and schema_check() tests that a layout covers its record without gap or
 * overlap.
 */
#include "game/database/table_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// One table as written by hand, before build_table() turns it into a TableDescription. The
// pointers are to string literals, so name and description are passed on without a copy, while the
// column list is parsed and its pieces are stored anew in the Catalogue. A new table needs a row
// in kTables, a column list that fills its record, and entries in kComments for the columns that
// the "*" entries do not explain.
struct TableSource {
    // Serves as the table's name in the database file and as the key that comment_for() compares
    // with kComments, letter case included. db_load_shared_tables() also tells RACE_MODE from the
    // other race display table by it, so a rename has to be made in all these places.
    const char* name;
    // The table's number: the numbered rows run from 0 to 35 in order. The two race display rows
    // carry 0xFFFFFFFF in place of a number, and catalogue() compares this field with
    // kNoTableIndex to choose the list a table goes into.
    uint32_t index;
    // Bytes in one record, padding included. For BRAKE the columns give 8 + 8 + 1 + 1 + 1 + 1 + 4
    // = 24. The column list does not set this number, so a change of layout has to change both;
    // schema_check() reports a difference.
    uint16_t recordSize;
    // Becomes the comment behind the table's name in db_schema_create_table(). It must stay on one
    // line: with a line break db_create_table() returns an empty text instead of a statement.
    const char* description;
    // Offsets are bytes from the start of the record, and the types are the names known to
    // type_by_name(). "WheelX1..6 u8 18..23" stands for six one-byte columns, WheelX1 at 18 to
    // WheelX6 at 23. Padding has to be written out as well, since schema_check() wants each byte
    // in exactly one entry. The separator is a semicolon and one blank; build_table() looks for
    // just that pair.
    const char* columns;  // "Name type offset", "Name1..k type a..b" or "padding n at o", joined by "; "
};

// Column lists in offset order.
const TableSource kTables[] = {
    {"BRAKE", 0, 24, "brake parts per car: front, rear and handbrake torque; kind 0 standard brakes, 1 racing kit",
     "Label label 0; Car code 8; Kind u8 16; BrakeTorqueF u8 17; BrakeTorqueR u8 18; HandbrakeTorque u8 19; Price s32 20"},
    {"BRAKECONTROLLER", 1, 32, "brake balance controllers: the ranges and default levels of the front and rear setting; kind 0 none, 1 fitted",
     "Label label 0; Car code 8; Kind u8 16; ABSMaxLevelF u8 17; ABSMinF u8 18; ABSMaxF u8 19; ABSDefaultF u8 20; ABSMaxLevelR u8 21; ABSMinR u8 22; ABSMaxR u8 23; ABSDefaultR u8 24; padding 3 at 25; Price s32 28"},
    {"STEER", 2, 64, "steering: maximum lock and three curves of lock limit against speed (wheel controller, pad, dirt courses)",
     "Label label 0; Car code 8; Kind u8 16; SteerLock u8 17; WheelX1..6 u8 18..23; WheelY1..6 u8 24..29; PadX1..6 u8 30..35; PadY1..6 u8 36..41; DirtX1..6 u8 42..47; DirtY1..6 u8 48..53; padding 6 at 54; Price s32 60"},
    {"CHASSIS", 3, 32, "chassis: size, weight and its front share, yaw inertia, centre of gravity height, grip per axle",
     "Label label 0; Car code 8; FrontWeight u8 16; AdjustableDownforce u8 17; GripF u16 18; Length u16 20; Height u16 22; Wheelbase u16 24; Weight u16 26; YawInertia u8 28; CgHeight u8 29; GripR u16 30"},
    {"LIGHTWEIGHT", 4, 24, "weight reduction stages 1 to 3: the weight and yaw inertia left after each",
     "Label label 0; Car code 8; Kind u8 16; YawInertiaRate u8 17; WeightRate u16 18; Price s32 20"},
    {"RACINGMODIFY", 5, 72, "the body a car uses (kind 0 standard, 1 racing modification): model, body size, aerodynamic settings, tracks",
     "Label label 0; Car code 8; Kind u8 16; ClFMin u8 17; ClFMax u8 18; ClFDefault u8 19; Price s32 20; Model code 24; BodyFront f32 32; BodyRear f32 36; BodyWidth f32 40; BodyHeight f32 44; WeightRate u16 48; TreadF u16 50; TreadR u16 52; Width u16 54; YawInertiaRate u8 56; Cd u8 57; ClRMin u8 58; ClRMax u8 59; ClRDefault u8 60; WheelOffsetF s8 61; WheelOffsetR s8 62; SwingArmF u8 63; SwingArmR u8 64; padding 3 at 65; FrontalArea f32 68"},
    {"ENGINE", 6, 88, "engines: spec sheet texts, sound number, torque curve of up to 16 points, idle, clutch, shift and rev-limit speeds",
     "Label label 0; Car code 8; EngineType text 16; Cam text 18; Aspiration text 20; SoundNum u16 22; Torque1..16 u16 24..54; Displacement str 56; MaxPower u16 58; MaxPowerRpm text 60; MaxTorque u16 62; MaxTorqueRpm text 64; TorqueMul u8 66; ClutchMeetRpm u8 67; IdleRpm u8 68; RevLimit u8 69; ShiftLimit u8 70; Rpm1..16 u8 71..86; TorquePoints u8 87"},
    {"PORTPOLISH", 7, 24, "port polishing: scales the torque at the top and bottom of the rev range",
     "Label label 0; Car code 8; Kind u8 16; TorqueTopRate u8 17; TorqueBottomRate u8 18; padding 1 at 19; Price s32 20"},
    {"ENGINEBALANCE", 8, 32, "engine balancing: moves the torque curve's rev points and the rev limit up and scales the torque",
     "Label label 0; Car code 8; Kind u8 16; CurveRpmAdd u8 17; RevLimitAdd u8 18; TorqueTopRate u8 19; TorqueBottomRate u8 20; padding 7 at 21; Price s32 28"},
    {"DISPLACEMENT", 9, 24, "displacement increase: scales the torque at the top and bottom of the rev range",
     "Label label 0; Car code 8; Kind u8 16; TorqueTopRate u8 17; TorqueBottomRate u8 18; padding 1 at 19; Price s32 20"},
    {"COMPUTER", 10, 24, "engine computer: scales the torque at the top and bottom of the rev range",
     "Label label 0; Car code 8; Kind u8 16; TorqueTopRate u8 17; TorqueBottomRate u8 18; padding 1 at 19; Price s32 20"},
    {"NATUNE", 11, 32, "naturally aspirated tuning stages 1 to 3: moves rev points and the rev limit up and scales the torque",
     "Label label 0; Car code 8; Kind u8 16; CurveRpmAdd u8 17; RevLimitAdd u8 18; TorqueTopRate u8 19; TorqueBottomRate u8 20; padding 7 at 21; Price s32 28"},
    {"TURBINEKIT", 12, 40, "turbo kits (kind 0 the car's own state, stages 1 to 4): boost limit, two turbo stages, rev and torque changes",
     "Label label 0; Car code 8; Kind u8 16; Wastegate u8 17; Boost1 u8 18; PeakRpm1 u8 19; Response1 u8 20; Boost2 u8 21; PeakRpm2 u8 22; Response2 u8 23; RevLimitAdd u8 24; ShiftLimitAdd u8 25; padding 1 at 26; TorqueBottomRate u8 27; TorqueTopRate u16 28; padding 6 at 30; Price s32 36"},
    {"DRIVETRAIN", 13, 40, "drive trains (kind 0 standard, 1 viscous coupling): layout, four-wheel-drive system, engine braking, rotating inertias",
     "Label label 0; Car code 8; Kind u8 16; Param4WDMin u8 17; Param4WDMax u8 18; Param4WDDefault u8 19; DriveType u8 20; Type4WD u8 21; EngineBrake u16 22; WheelInertiaF u16 24; WheelInertiaR u16 26; ShaftInertiaF u16 28; ShaftInertiaR u16 30; FlywheelInertia u16 32; padding 2 at 34; Price s32 36"},
    {"FLYWHEEL", 14, 32, "lightened flywheels: scale engine braking and the flywheel and wheel inertias",
     "Label label 0; Car code 8; Kind u8 16; EngineBrakeRate u8 17; FlywheelInertiaRate u8 18; WheelInertiaRateF u8 19; WheelInertiaRateR u8 20; padding 7 at 21; Price s32 28"},
    {"CLUTCH", 15, 32, "clutches: scale engine braking and inertias, clutch torque",
     "Label label 0; Car code 8; Kind u8 16; EngineBrakeRate u8 17; FlywheelInertiaRate u8 18; WheelInertiaRateF u8 19; WheelInertiaRateR u8 20; ClutchTorque u8 21; padding 6 at 22; Price s32 28"},
    {"PROPELLERSHAFT", 16, 32, "propeller shafts: scale engine braking and the wheel and shaft inertias",
     "Label label 0; Car code 8; Kind u8 16; EngineBrakeRate u8 17; WheelInertiaRateF u8 18; WheelInertiaRateR u8 19; ShaftInertiaRateF u8 20; ShaftInertiaRateR u8 21; padding 6 at 22; Price s32 28"},
    {"GEAR", 17, 48, "transmissions (kind 0 standard, 1 close, 2 super close, 3 fully adjustable): gear count, default ratios, final gear and top-speed setting ranges",
     "Label label 0; Car code 8; Kind u8 16; GearCount u8 17; GearRatioR u16 18; GearRatio1..7 u16 20..32; FinalGearDefault u16 34; FinalGearMax u16 36; FinalGearMin u16 38; GearFlag u8 40; MaxSpeedDefault u8 41; MaxSpeedMin u8 42; MaxSpeedMax u8 43; Price s32 44"},
    {"SUSPENSION", 18, 128, "suspension per car and grade: setting ranges, standard settings and fixed geometry and damper data",
     "Label label 0; Car code 8; Kind u8 16; CamberFMin u8 17; CamberFMax u8 18; CamberFDefault u8 19; CamberRMin u8 20; CamberRMax u8 21; CamberRDefault u8 22; ToeFMin u8 23; ToeFMax u8 24; ToeFDefault u8 25; ToeRMin u8 26; ToeRMax u8 27; ToeRDefault u8 28; BumpTravelF u8 29; BumpTravelR u8 30; ReboundTravelF u8 31; ReboundTravelR u8 32; SpringRateFMin u8 33; SpringRateFMax u8 34; SpringRateFDefault u8 35; SpringRateRMin u8 36; SpringRateRMax u8 37; SpringRateRDefault u8 38; LeverRatioF u8 39; LeverRatioR u8 40; BumpRubberF u8 41; BumpRubberR u8 42; DamperFBoundLevels u8 43; DamperFBound1Min u8 44; DamperFBound1Max u8 45; DamperFBound1Default u8 46; DamperFBound2Min u8 47; DamperFBound2Max u8 48; DamperFBound2Default u8 49; DamperFReboundLevels u8 50; DamperFRebound1Min u8 51; DamperFRebound1Max u8 52; DamperFRebound1Default u8 53; DamperFRebound2Min u8 54; DamperFRebound2Max u8 55; DamperFRebound2Default u8 56; DamperRBoundLevels u8 57; DamperRBound1Min u8 58; DamperRBound1Max u8 59; DamperRBound1Default u8 60; DamperRBound2Min u8 61; DamperRBound2Max u8 62; DamperRBound2Default u8 63; DamperRReboundLevels u8 64; DamperRRebound1Min u8 65; DamperRRebound1Max u8 66; DamperRRebound1Default u8 67; DamperRRebound2Min u8 68; DamperRRebound2Max u8 69; DamperRRebound2Default u8 70; StabilizerFLevels u8 71; StabilizerFMin u8 72; StabilizerFMax u8 73; StabilizerFDefault u8 74; StabilizerRLevels u8 75; StabilizerRMin u8 76; StabilizerRMax u8 77; StabilizerRDefault u8 78; SpringRateVol u8 79; RideHeightFMin u16 80; RideHeightFMax u16 82; RideHeightFDefault u16 84; RideHeightRMin u16 86; RideHeightRMax u16 88; RideHeightRDefault u16 90; UnsprungMassF u8 92; UnsprungMassR u8 93; CamberGainF s8 94; CamberGainR s8 95; CamberGripFX1..4 u8 96..99; CamberGripFY1..4 u8 100..103; CamberGripRX1..4 u8 104..107; CamberGripRY1..4 u8 108..111; DamperFBoundV1 u8 112; DamperFBoundV2 u8 113; DamperFReboundV1 u8 114; DamperFReboundV2 u8 115; DamperRBoundV1 u8 116; DamperRBoundV2 u8 117; DamperRReboundV1 u8 118; DamperRReboundV2 u8 119; BumpRubberTouchF u8 120; BumpRubberTouchR u8 121; BumpRubberDampF u8 122; BumpRubberDampR u8 123; Price s32 124"},
    {"INTERCOOLER", 19, 24, "intercoolers per car and grade: torque-curve scale factors and price",
     "Label label 0; Car code 8; Kind u8 16; TorqueTopRate u8 17; TorqueBottomRate u8 18; padding 1 at 19; Price s32 20"},
    {"MUFFLER", 20, 24, "exhausts per car and grade: torque-curve scale factors and price",
     "Label label 0; Car code 8; Kind u8 16; TorqueTopRate u8 17; TorqueBottomRate u8 18; padding 1 at 19; Price s32 20"},
    {"LSD", 21, 48, "limited-slip differentials per car and grade: differential type and setting ranges per axle",
     "Label label 0; Car code 8; Kind u8 16; DiffTypeF u8 17; InitialFDefault u8 18; InitialFMin u8 19; InitialFMax u8 20; AccelFDefault u8 21; AccelFMin u8 22; AccelFMax u8 23; DecelFDefault u8 24; DecelFMin u8 25; DecelFMax u8 26; DiffTypeR u8 27; InitialRDefault u8 28; InitialRMin u8 29; InitialRMax u8 30; AccelRDefault u8 31; AccelRMin u8 32; AccelRMax u8 33; DecelRDefault u8 34; DecelRMin u8 35; DecelRMax u8 36; padding 7 at 37; Price s32 44"},
    {"TCSC", 22, 32, "traction control: level range, throttle cut and fade values",
     "Label label 0; Car code 8; Kind u8 16; TCSDefault u8 17; TCSLevels u8 18; ThrottleGain u8 19; FadeGain u8 20; TCSMin u8 21; TCSMax u8 22; FadeStart u8 23; padding 4 at 24; Price s32 28"},
    {"ASCC", 23, 48, "stability control: four assist level ranges, slip thresholds and axle masks",
     "Label label 0; Car code 8; Kind u8 16; VSCParam1Levels u8 17; VSCParam1Default u8 18; VSCParam2 u8 19; VSCParam1Min u8 20; VSCParam1Max u8 21; VSCBrakeOn u8 22; VSCBrakeOff u8 23; VSCParamBLevels u8 24; VSCParamBMin u8 25; VSCParamBMax u8 26; VSCParamBDefault u8 27; VUCBrakeOn u8 28; VUCBrakeOff u8 29; VUCParam1Levels u8 30; VUCParam1Min u8 31; VUCParam1Max u8 32; VUCParam1Default u8 33; VUCParam2 u8 34; VUCParamBLevels u8 35; VUCParamBMin u8 36; VUCParamBMax u8 37; VUCParamBDefault u8 38; padding 5 at 39; Price s32 44"},
    {"WHEEL", 24, 16, "aftermarket wheels: price and wheel model code",
     "Label label 0; Price s32 8; Filename str 12; padding 2 at 14"},
    {"TIRESIZE", 25, 16, "tyre sizes (rim, profile, width) used by the tyre rows",
     "Label label 0; Rim u8 8; Profile u8 9; Width u8 10; padding 5 at 11"},
    {"TIREFORCEVOL", 26, 24, "grip percentages per ground surface, used by the tyre rows",
     "Label label 0; ForceVolTA u8 8; ForceVolGU u8 9; ForceVolGR u8 10; ForceVolSA u8 11; ForceVolGV u8 12; ForceVolDT u8 13; ForceVolWT u8 14; ForceVolSF u8 15; ForceVolWD u8 16; ForceVolHT u8 17; ForceVolWR u8 18; ForceVolWH u8 19; ForceVolWG u8 20; padding 3 at 21"},
    {"TIRECOMPOUND", 27, 88, "tyre compound physics: grip, the load, slip, slip-angle and drag curves, wear",
     "Label label 0; Mu u8 8; SideForceMaxAngle u8 9; WeightGripX1..4 u8 10..13; WeightGripY1..4 u8 14..17; SideForceX1..8 u8 18..25; SideForceY1..8 u8 26..33; SlipMuAX1..6 u8 34..39; SlipMuAY1..6 u8 40..45; SideMuAY1..6 u8 46..51; SlipMuBX1..6 u8 52..57; SlipMuBY1..6 u8 58..63; SideMuBY1..6 u8 64..69; CorneringDragX1..6 u8 70..75; CorneringDragY1..6 u8 76..81; TireWear u8 82; SlipVelocityModel u8 83; LatVelocityModel u8 84; NoFrictionCircle u8 85; padding 2 at 86"},
    {"FRONTTIRE", 28, 96, "front tyres per car and kind: size, compound and the grip-per-surface rows per surface class, price",
     "Label label 0; Car code 8; Kind u8 16; padding 3 at 17; Price s32 20; TireSize code 24; TireCompound1..4 code 32..56; TireForceVol1..4 code 64..88"},
    {"REARTIRE", 29, 96, "rear tyres, as FRONTTIRE",
     "Label label 0; Car code 8; Kind u8 16; padding 3 at 17; Price s32 20; TireSize code 24; TireCompound1..4 code 32..56; TireForceVol1..4 code 64..88"},
    {"CAR", 30, 264, "the cars: the codes of their standard parts, maker and brand, names per region, price, shop flags, region lock",
     "Label label 0; Brake code 8; BrakeController code 16; Steer code 24; Chassis code 32; Lightweight code 40; RacingModify code 48; Engine code 56; PortPolish code 64; EngineBalance code 72; Displacement code 80; Computer code 88; NATune code 96; TurbineKit code 104; Drivetrain code 112; Flywheel code 120; Clutch code 128; PropellerShaft code 136; LSD code 144; Gear code 152; Suspension code 160; Intercooler code 168; Muffler code 176; FrontTire code 184; RearTire code 192; ASCC code 200; TCSC code 208; Wheel code 216; Maker u16 224; Brand u16 226; Name1 text 228; Name2 text 230; ShortName str 232; Year u16 234; Price s32 236; ShopFlags u8 240; CarType u8 241; Name1JP text 242; Name2JP text 244; SteerType u8 246; RegionLock u8 247; UnkF8 s32 248; UnkFC s32 252; Name1UK text 256; Name2UK text 258; MakerName text 260; padding 2 at 262"},
    {"ENEMY_CARS", 31, 272, "the opponent cars of the races: a car with its parts and settings",
     "Label label 0; Car code 8; Brake code 16; BrakeController code 24; Steer code 32; Chassis code 40; Lightweight code 48; RacingModify code 56; Engine code 64; PortPolish code 72; EngineBalance code 80; Displacement code 88; Computer code 96; NATune code 104; TurbineKit code 112; Drivetrain code 120; Flywheel code 128; Clutch code 136; PropellerShaft code 144; LSD code 152; Gear code 160; Suspension code 168; Intercooler code 176; Muffler code 184; FrontTire code 192; RearTire code 200; ASCC code 208; TCSC code 216; Wheel code 224; LSDInitialF u8 232; LSDAccelF u8 233; LSDDecelF u8 234; LSDInitialR u8 235; LSDAccelR u8 236; LSDDecelR u8 237; MaxSpeed u8 238; padding 1 at 239; Bound1F u8 240; Bound2F u8 241; Rebound1F u8 242; Rebound2F u8 243; Bound1R u8 244; Bound2R u8 245; Rebound1R u8 246; Rebound2R u8 247; DownforceF u8 248; DownforceR u8 249; CamberF u8 250; CamberR u8 251; ToeF u8 252; ToeR u8 253; StabilizerF u8 254; StabilizerR u8 255; RideHeightF u16 256; RideHeightR u16 258; SpringRateF u16 260; SpringRateR u16 262; TCSCLevel u8 264; ASCCLevel u8 265; TorqueGain u16 266; FinalGear u16 268; padding 2 at 270"},
    {"EVENT", 32, 504, "the races: course, up to 32 opponents and their colours, allowed cars, rules, computer-driver and tyre-wear values, target times, prizes, entry conditions",
     "Label label 0; Course code 8; Opponent1..32 code 16..264; OpponentColor1..32 s32 272..396; Regulation code 400; LaunchSpeed u8 408; Laps u8 409; LicenseType u8 410; NeedLicense u8 411; EnemyMuVolumeF_RWD u8 412; EnemyMuVolumeF_FWD u8 413; EnemyMuVolumeF_4WD u8 414; EnemyMuVolumeF_GTR u8 415; EnemyMuVolumeR_RWD u8 416; EnemyMuVolumeR_FWD u8 417; EnemyMuVolumeR_4WD u8 418; EnemyMuVolumeR_GTR u8 419; EnemySkillA_RWD u8 420; EnemySkillA_FWD u8 421; EnemySkillA_4WD u8 422; EnemySkillA_GTR u8 423; EnemySkillB_RWD u8 424; EnemySkillB_FWD u8 425; EnemySkillB_4WD u8 426; EnemySkillB_GTR u8 427; EnemySkillC_RWD u8 428; EnemySkillC_FWD u8 429; EnemySkillC_4WD u8 430; EnemySkillC_GTR u8 431; EnemySkillC2_RWD u8 432; EnemySkillC2_FWD u8 433; EnemySkillC2_4WD u8 434; EnemySkillC2_GTR u8 435; EnemyDtMasterVolume u8 436; NumEntries u8 437; EnemyBoostType u8 438; FastEnemyRestrainMax u8 439; FastEnemyRestrainThreshold1 u8 440; FastEnemyRestrainThreshold2 u8 441; SlowEnemyBoostThreshold1 u8 442; SlowEnemyBoostThreshold2 u8 443; SlowEnemyBoostMax u8 444; TwMaxTireWear u8 445; TwMaxTireGripDown u8 446; TwPitTireGripDown u8 447; TwInitialTireWear u8 448; TwInitialTireGripDown u8 449; TwTerminalTireWear u8 450; TwTerminalTireGripDown u8 451; GoldTimeMin u8 452; GoldTimeSec u8 453; GoldTimeMs u16 454; SilverTimeMin u8 456; SilverTimeSec u8 457; SilverTimeMs u16 458; BronzeTimeMin u8 460; BronzeTimeSec u8 461; BronzeTimeMs u16 462; padding 2 at 464; NeedTire u8 466; TrophyType u8 467; Prize1..6 u16 468..478; TwGoodTireWear u8 480; TwGoodTireGripDown u8 481; SeriesChampBonus u16 482; LimitTime u8 484; Difficulty u8 485; LaunchPoint s16 486; RaceMode code 488; Name str 496; CountDown u8 498; StartAction u8 499; NeedTuning u8 500; NeedAspiration u8 501; NeedDrivetrain u8 502; padding 1 at 503"},
    {"REGULATIONS", 33, 264, "the allowed-car lists of the races: up to 32 cars each",
     "Label label 0; Car1..32 code 8..256"},
    {"COURSE", 34, 16, "the courses: surface kind, file and picture name, display name",
     "Label label 0; SurfaceType u8 8; padding 1 at 9; Filename str 10; DisplayName text 12; Unk0E str 14"},
    {"ARCADE_CAR", 35, 272, "preset cars for the arcade and demo modes: a car with its parts and settings (looked up before CAR)",
     "Label label 0; Car code 8; Brake code 16; BrakeController code 24; Steer code 32; Chassis code 40; Lightweight code 48; RacingModify code 56; Engine code 64; PortPolish code 72; EngineBalance code 80; Displacement code 88; Computer code 96; NATune code 104; TurbineKit code 112; Drivetrain code 120; Flywheel code 128; Clutch code 136; PropellerShaft code 144; LSD code 152; Gear code 160; Suspension code 168; Intercooler code 176; Muffler code 184; FrontTire code 192; RearTire code 200; ASCC code 208; TCSC code 216; Wheel code 224; LSDInitialF u8 232; LSDAccelF u8 233; LSDDecelF u8 234; LSDInitialR u8 235; LSDAccelR u8 236; LSDDecelR u8 237; MaxSpeed u8 238; padding 1 at 239; Bound1F u8 240; Bound2F u8 241; Rebound1F u8 242; Rebound2F u8 243; Bound1R u8 244; Bound2R u8 245; Rebound1R u8 246; Rebound2R u8 247; DownforceF u8 248; DownforceR u8 249; CamberF u8 250; CamberR u8 251; ToeF u8 252; ToeR u8 253; StabilizerF u8 254; StabilizerR u8 255; RideHeightF u16 256; RideHeightR u16 258; SpringRateF u16 260; SpringRateR u16 262; TCSCLevel u8 264; ASCCLevel u8 265; TorqueGain u16 266; FinalGear u16 268; padding 2 at 270"},
    {"RACE_MODE", 0xFFFFFFFF, 272, "one race mode's head-up display: the list of RACE_DETAIL objects it shows",
     "Label label 0; Id u8 8; MusicPlay u8 9; SoundPlay u8 10; MusicReplay u8 11; SoundReplay u8 12; MusicDemo u8 13; SoundDemo u8 14; padding 1 at 15; Detail1..32 code 16..264"},
    {"RACE_DETAIL", 0xFFFFFFFF, 40, "one object of a head-up display: what it shows, in which view, where, how large and how it is anchored",
     "Label label 0; Type u16 8; SubType u16 10; AlignY u16 12; padding 4 at 14; AlignX u16 18; padding 4 at 20; Mode s16 24; X s16 26; Y s16 28; Width s16 30; Height s16 32; padding 6 at 34"},
};

// What each column means, with unit and scale. A "#" in a name stands for the number at the end
// of a column of a numbered run, and is replaced by it in the comment. Entries for "*" hold for
// every table that has no entry of its own.
struct CommentSource {
    // A table's name, or "*" for the entries that serve as a fallback. TURBINEKIT has its own
    // TorqueTopRate entry because its column is 16 bits wide, while PORTPOLISH and MUFFLER get the
    // common one.
    const char* table;
    // Either a full column name or one with "#" for its first run of digits: "Boost#" serves
    // Boost1 and Boost2, and "DamperFBound#Min" has the number in the middle. A full name wins
    // over a "#" entry of the same table, which leaves room for a single member of a run to be
    // described apart.
    const char* column;
    // Ends up behind "--" in the CREATE TABLE text, so it must not hold a line break. A "#" in it
    // becomes the number only when the entry was found through a "#" name; in the Label entry,
    // which is found by its full name, the character stays as written.
    const char* comment;
};

// Searched from top to bottom, and the first match within a scope is taken, so a second entry for
// the same table and column would have no effect. The order of different entries does not matter,
// nor does the place of the "*" entries among the others, because the table's own scope is
// searched completely before the common one. A column without any entry is not an error: its own
// name becomes its comment.
const CommentSource kComments[] = {
    {"*", "Label", "the row's own code: its label, or # and 16 hex digits when no label is known"},
    {"*", "Car", "the CAR row this row belongs to"},
    {"*", "Kind", "the grade within the part category (the part id is the category's first id plus it)"},
    {"*", "Price", "shop price in credits (0 when never sold)"},
    {"*", "TorqueTopRate", "percent scaling the torque factor at the curve's last speed point"},
    {"*", "TorqueBottomRate", "percent scaling the torque factor at the curve's first speed point"},
    {"*", "CurveRpmAdd", "added to every torque curve point speed, x 100 rpm"},
    {"*", "RevLimitAdd", "added to the rev limit, x 100 rpm"},
    {"*", "EngineBrakeRate", "percent scaling the drive train's engine braking"},
    {"*", "FlywheelInertiaRate", "percent scaling the drive train's flywheel inertia"},
    {"*", "WheelInertiaRateF", "percent scaling the drive train's front wheel inertia"},
    {"*", "WheelInertiaRateR", "percent scaling the drive train's rear wheel inertia"},
    {"*", "ShaftInertiaRateF", "percent scaling the drive train's front drive shaft inertia"},
    {"*", "ShaftInertiaRateR", "percent scaling the drive train's propeller shaft inertia"},
    {"*", "YawInertiaRate", "yaw inertia, percent of the value before"},
    {"*", "WeightRate", "weight, per mille of the chassis weight"},
    // BRAKE
    {"BRAKE", "Kind", "0 standard brakes, 1 racing brake kit"},
    {"BRAKE", "BrakeTorqueF", "front axle brake torque, x 10 kgf m"},
    {"BRAKE", "BrakeTorqueR", "rear axle brake torque, x 10 kgf m"},
    {"BRAKE", "HandbrakeTorque", "handbrake torque, x 10 kgf m"},
    // BRAKECONTROLLER
    {"BRAKECONTROLLER", "Kind", "0 none, 1 brake balance controller"},
    {"BRAKECONTROLLER", "ABSMaxLevelF", "number of levels of the front setting (levels 1 to it)"},
    {"BRAKECONTROLLER", "ABSMinF", "front value at level 1, x 0.1"},
    {"BRAKECONTROLLER", "ABSMaxF", "front value at the top level, x 0.1"},
    {"BRAKECONTROLLER", "ABSDefaultF", "starting level of both axles (clamped to 1 to the level count)"},
    {"BRAKECONTROLLER", "ABSMaxLevelR", "number of levels of the rear setting"},
    {"BRAKECONTROLLER", "ABSMinR", "rear value at level 1, x 0.1"},
    {"BRAKECONTROLLER", "ABSMaxR", "rear value at the top level, x 0.1"},
    {"BRAKECONTROLLER", "ABSDefaultR", "rear starting level, equal to ABSDefaultF, not read by the game"},
    // STEER
    {"STEER", "Car", "the CAR row, or the code of 00000 for steering shared by many cars"},
    {"STEER", "Kind", "0 in every row (steering has no part id)"},
    {"STEER", "SteerLock", "maximum steering lock, degrees"},
    {"STEER", "WheelX#", "steering wheel curve point #: speed, km/h"},
    {"STEER", "WheelY#", "steering wheel curve point #: lock limit, x 0.2 degrees"},
    {"STEER", "PadX#", "pad curve point #: speed, km/h"},
    {"STEER", "PadY#", "pad curve point #: lock limit, x 0.2 degrees"},
    {"STEER", "DirtX#", "dirt course curve point #: speed, km/h (DirtX6 0: built-in dirt curve)"},
    {"STEER", "DirtY#", "dirt course curve point #: lock limit, x 0.2 degrees"},
    {"STEER", "Price", "0 in every row"},
    // CHASSIS
    {"CHASSIS", "FrontWeight", "share of the weight on the front axle, percent"},
    {"CHASSIS", "AdjustableDownforce", "1 when the standard body has an adjustable wing (not read by the game)"},
    {"CHASSIS", "GripF", "front axle grip, per mille"},
    {"CHASSIS", "GripR", "rear axle grip, per mille"},
    {"CHASSIS", "Length", "length, mm"},
    {"CHASSIS", "Height", "height, mm"},
    {"CHASSIS", "Wheelbase", "wheelbase, mm"},
    {"CHASSIS", "Weight", "weight, kg, before weight reduction and body changes"},
    {"CHASSIS", "YawInertia", "yaw inertia, x 100 (0 means 6000)"},
    {"CHASSIS", "CgHeight", "centre of gravity above the ride height, mm"},
    // LIGHTWEIGHT
    {"LIGHTWEIGHT", "Kind", "stage 1 to 3"},
    // RACINGMODIFY
    {"RACINGMODIFY", "Kind", "0 the standard body, 1 the racing modification"},
    {"RACINGMODIFY", "ClFMin", "front downforce setting, lowest (x 0.01 x frontal area)"},
    {"RACINGMODIFY", "ClFMax", "front downforce setting, highest"},
    {"RACINGMODIFY", "ClFDefault", "front downforce setting, default"},
    {"RACINGMODIFY", "ClRMin", "rear downforce setting, lowest"},
    {"RACINGMODIFY", "ClRMax", "rear downforce setting, highest"},
    {"RACINGMODIFY", "ClRDefault", "rear downforce setting, default"},
    {"RACINGMODIFY", "Price", "0 in every row"},
    {"RACINGMODIFY", "Model", "code of the car model's name (model file, key of carcolor.db)"},
    {"RACINGMODIFY", "BodyFront", "body length ahead of the wheelbase centre, mm (0: half the chassis length)"},
    {"RACINGMODIFY", "BodyRear", "body length behind the wheelbase centre, mm (0: half the chassis length)"},
    {"RACINGMODIFY", "BodyWidth", "body width for the physics, mm"},
    {"RACINGMODIFY", "BodyHeight", "body height for the physics, mm"},
    {"RACINGMODIFY", "WeightRate", "weight, per mille of the chassis weight (1000 in every row)"},
    {"RACINGMODIFY", "TreadF", "front track, mm"},
    {"RACINGMODIFY", "TreadR", "rear track, mm"},
    {"RACINGMODIFY", "Width", "width shown on the car's data sheet, mm"},
    {"RACINGMODIFY", "YawInertiaRate", "yaw inertia, percent of the chassis value"},
    {"RACINGMODIFY", "Cd", "drag coefficient x 100"},
    {"RACINGMODIFY", "WheelOffsetF", "front wheel offset, mm, signed"},
    {"RACINGMODIFY", "WheelOffsetR", "rear wheel offset, mm, signed"},
    {"RACINGMODIFY", "SwingArmF", "front suspension swing arm, percent"},
    {"RACINGMODIFY", "SwingArmR", "rear suspension swing arm, percent"},
    {"RACINGMODIFY", "FrontalArea", "frontal area, square metres (0: width x height)"},
    // ENGINE
    {"ENGINE", "EngineType", "cylinder layout text (L6, V8)"},
    {"ENGINE", "Cam", "valve train text (DOHC, OHV)"},
    {"ENGINE", "Aspiration", "aspiration text (NA, TURBO)"},
    {"ENGINE", "SoundNum", "engine sound number (names the sound file, five digits)"},
    {"ENGINE", "Torque#", "torque curve point #, x 0.01 kgf m"},
    {"ENGINE", "Displacement", "displacement text (such as 2568cc)"},
    {"ENGINE", "MaxPower", "catalogue maximum power, PS (spec sheet only)"},
    {"ENGINE", "MaxPowerRpm", "speed of the maximum power, text (spec sheet only)"},
    {"ENGINE", "MaxTorque", "catalogue maximum torque, x 0.01 kgf m (spec sheet only)"},
    {"ENGINE", "MaxTorqueRpm", "speed of the maximum torque, text (spec sheet only)"},
    {"ENGINE", "TorqueMul", "torque multiplier for the whole curve, percent"},
    {"ENGINE", "ClutchMeetRpm", "speed above which the clutch bites, x 10 rpm"},
    {"ENGINE", "IdleRpm", "idle speed, x 10 rpm"},
    {"ENGINE", "RevLimit", "rev limiter, x 100 rpm (0: the last curve point)"},
    {"ENGINE", "ShiftLimit", "automatic upshift speed, x 100 rpm"},
    {"ENGINE", "Rpm#", "engine speed of torque curve point #, x 100 rpm"},
    {"ENGINE", "TorquePoints", "number of curve points used, 6 to 16"},
    // PORTPOLISH, DISPLACEMENT, COMPUTER, ENGINEBALANCE, NATUNE
    {"PORTPOLISH", "Kind", "1 port polishing"},
    {"DISPLACEMENT", "Kind", "1 displacement increase"},
    {"COMPUTER", "Kind", "1 tuned engine computer"},
    {"ENGINEBALANCE", "Kind", "1 engine balancing"},
    {"NATUNE", "Kind", "stage 1 to 3"},
    // TURBINEKIT
    {"TURBINEKIT", "Kind", "0 the car's own state, 1 to 4 the stage"},
    {"TURBINEKIT", "Wastegate", "boost limit, x 0.1 (0: not turbocharged)"},
    {"TURBINEKIT", "Boost#", "default boost of turbo stage #, x 0.1 (0 in stage 2: no second stage)"},
    {"TURBINEKIT", "PeakRpm#", "peak speed of turbo stage #, x 100 rpm"},
    {"TURBINEKIT", "Response#", "response of turbo stage #, x 0.1"},
    {"TURBINEKIT", "ShiftLimitAdd", "added to the automatic upshift speed, x 100 rpm"},
    {"TURBINEKIT", "TorqueTopRate", "percent scaling the torque factor at the curve's last point (16-bit)"},
    // DRIVETRAIN
    {"DRIVETRAIN", "Kind", "0 standard, 1 variable centre differential"},
    {"DRIVETRAIN", "Param4WDMin", "four-wheel-drive torque split, lowest, x 0.01"},
    {"DRIVETRAIN", "Param4WDMax", "four-wheel-drive torque split, highest, x 0.01"},
    {"DRIVETRAIN", "Param4WDDefault", "four-wheel-drive torque split, default, x 0.01"},
    {"DRIVETRAIN", "DriveType", "0 FR, 1 FF, 2 4WD, 3 MR, 4 RR"},
    {"DRIVETRAIN", "Type4WD", "four-wheel-drive system: 0 front-biased, 1 centre differential, 2 split, 3 speed-sensing, 4 steering-sensing (254 on 2WD)"},
    {"DRIVETRAIN", "EngineBrake", "engine friction torque at the top curve speed, x 0.1 kgf m"},
    {"DRIVETRAIN", "WheelInertiaF", "front wheel inertia, x 0.01"},
    {"DRIVETRAIN", "WheelInertiaR", "rear wheel inertia, x 0.01"},
    {"DRIVETRAIN", "ShaftInertiaF", "front drive shaft inertia, x 0.01"},
    {"DRIVETRAIN", "ShaftInertiaR", "propeller shaft inertia, x 0.01"},
    {"DRIVETRAIN", "FlywheelInertia", "flywheel inertia, x 0.001"},
    // FLYWHEEL, CLUTCH, PROPELLERSHAFT
    {"FLYWHEEL", "Kind", "0 standard, 1 sports, 2 semi-racing, 3 racing"},
    {"CLUTCH", "Kind", "0 standard, 1 sports, 2 twin plate, 3 triple plate"},
    {"CLUTCH", "ClutchTorque", "static clutch torque (not used by the physics)"},
    {"PROPELLERSHAFT", "Kind", "0 standard, 1 carbon"},
    // GEAR
    {"GEAR", "Kind", "0 standard, 1 close, 2 super close, 3 fully adjustable"},
    {"GEAR", "GearCount", "number of forward gears (2: continuously variable)"},
    {"GEAR", "GearRatioR", "reverse gear ratio, x 0.001"},
    {"GEAR", "GearRatio#", "gear # ratio, x 0.001 (64537: no such gear)"},
    {"GEAR", "FinalGearDefault", "final drive ratio, default, x 0.001"},
    {"GEAR", "FinalGearMax", "final drive ratio, highest, x 0.001"},
    {"GEAR", "FinalGearMin", "final drive ratio, lowest, x 0.001"},
    {"GEAR", "GearFlag", "not 0: ratios from the top-speed setting"},
    {"GEAR", "MaxSpeedDefault", "top-speed setting, default, x 10 km/h"},
    {"GEAR", "MaxSpeedMin", "top-speed setting, lowest, x 10 km/h"},
    {"GEAR", "MaxSpeedMax", "top-speed setting, highest, x 10 km/h"},
    // SUSPENSION
    {"SUSPENSION", "Kind", "0 standard, 1 sports, 2 semi-racing, 3 fully adjustable"},
    {"SUSPENSION", "CamberFMin", "front negative camber, lowest, x 0.1 degree"},
    {"SUSPENSION", "CamberFMax", "front negative camber, highest, x 0.1 degree"},
    {"SUSPENSION", "CamberFDefault", "front negative camber, default, x 0.1 degree"},
    {"SUSPENSION", "CamberRMin", "rear negative camber, lowest, x 0.1 degree"},
    {"SUSPENSION", "CamberRMax", "rear negative camber, highest, x 0.1 degree"},
    {"SUSPENSION", "CamberRDefault", "rear negative camber, default, x 0.1 degree"},
    {"SUSPENSION", "ToeFMin", "front toe, lowest (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "ToeFMax", "front toe, highest (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "ToeFDefault", "front toe, default (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "ToeRMin", "rear toe, lowest (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "ToeRMax", "rear toe, highest (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "ToeRDefault", "rear toe, default (128 zero, 0.5 mm a unit)"},
    {"SUSPENSION", "BumpTravelF", "front compression stroke, mm"},
    {"SUSPENSION", "BumpTravelR", "rear compression stroke, mm"},
    {"SUSPENSION", "ReboundTravelF", "front extension stroke, mm"},
    {"SUSPENSION", "ReboundTravelR", "rear extension stroke, mm"},
    {"SUSPENSION", "SpringRateFMin", "front spring rate, lowest, x 0.1 kgf/mm"},
    {"SUSPENSION", "SpringRateFMax", "front spring rate, highest, x 0.1 kgf/mm"},
    {"SUSPENSION", "SpringRateFDefault", "front spring rate, default, x 0.1 kgf/mm"},
    {"SUSPENSION", "SpringRateRMin", "rear spring rate, lowest, x 0.1 kgf/mm"},
    {"SUSPENSION", "SpringRateRMax", "rear spring rate, highest, x 0.1 kgf/mm"},
    {"SUSPENSION", "SpringRateRDefault", "rear spring rate, default, x 0.1 kgf/mm"},
    {"SUSPENSION", "LeverRatioF", "front motion ratio, percent"},
    {"SUSPENSION", "LeverRatioR", "rear motion ratio, percent"},
    {"SUSPENSION", "BumpRubberF", "front bump rubber stiffness, x 10000 kgf (quadratic)"},
    {"SUSPENSION", "BumpRubberR", "rear bump rubber stiffness, x 10000 kgf (quadratic)"},
    {"SUSPENSION", "BumpRubberTouchF", "stroke where the front bump rubber is reached, mm"},
    {"SUSPENSION", "BumpRubberTouchR", "stroke where the rear bump rubber is reached, mm"},
    {"SUSPENSION", "BumpRubberDampF", "front bump rubber damping, x 10 kgf"},
    {"SUSPENSION", "BumpRubberDampR", "rear bump rubber damping, x 10 kgf"},
    {"SUSPENSION", "DamperFBoundLevels", "front bound damper: number of levels"},
    {"SUSPENSION", "DamperFReboundLevels", "front rebound damper: number of levels"},
    {"SUSPENSION", "DamperRBoundLevels", "rear bound damper: number of levels"},
    {"SUSPENSION", "DamperRReboundLevels", "rear rebound damper: number of levels"},
    {"SUSPENSION", "DamperFBound#Min", "front bound damper force, stage # (1 slow, 2 fast), at level 1"},
    {"SUSPENSION", "DamperFBound#Max", "front bound damper force, stage # (1 slow, 2 fast), at the top level"},
    {"SUSPENSION", "DamperFBound#Default", "front bound damper force, stage # (1 slow, 2 fast), standard level"},
    {"SUSPENSION", "DamperFRebound#Min", "front rebound damper force, stage # (1 slow, 2 fast), at level 1"},
    {"SUSPENSION", "DamperFRebound#Max", "front rebound damper force, stage # (1 slow, 2 fast), at the top level"},
    {"SUSPENSION", "DamperFRebound#Default", "front rebound damper force, stage # (1 slow, 2 fast), standard level"},
    {"SUSPENSION", "DamperRBound#Min", "rear bound damper force, stage # (1 slow, 2 fast), at level 1"},
    {"SUSPENSION", "DamperRBound#Max", "rear bound damper force, stage # (1 slow, 2 fast), at the top level"},
    {"SUSPENSION", "DamperRBound#Default", "rear bound damper force, stage # (1 slow, 2 fast), standard level"},
    {"SUSPENSION", "DamperRRebound#Min", "rear rebound damper force, stage # (1 slow, 2 fast), at level 1"},
    {"SUSPENSION", "DamperRRebound#Max", "rear rebound damper force, stage # (1 slow, 2 fast), at the top level"},
    {"SUSPENSION", "DamperRRebound#Default", "rear rebound damper force, stage # (1 slow, 2 fast), standard level"},
    {"SUSPENSION", "StabilizerFLevels", "front anti-roll bar: number of levels"},
    {"SUSPENSION", "StabilizerFMin", "front anti-roll bar at level 1, x 10 kgf"},
    {"SUSPENSION", "StabilizerFMax", "front anti-roll bar at the top level, x 10 kgf"},
    {"SUSPENSION", "StabilizerFDefault", "front anti-roll bar, standard level"},
    {"SUSPENSION", "StabilizerRLevels", "rear anti-roll bar: number of levels"},
    {"SUSPENSION", "StabilizerRMin", "rear anti-roll bar at level 1, x 10 kgf"},
    {"SUSPENSION", "StabilizerRMax", "rear anti-roll bar at the top level, x 10 kgf"},
    {"SUSPENSION", "StabilizerRDefault", "rear anti-roll bar, standard level"},
    {"SUSPENSION", "SpringRateVol", "1 only in one car's rows, not read by the game"},
    {"SUSPENSION", "RideHeightFMin", "front ride height, lowest, mm"},
    {"SUSPENSION", "RideHeightFMax", "front ride height, highest, mm"},
    {"SUSPENSION", "RideHeightFDefault", "front ride height, default, mm"},
    {"SUSPENSION", "RideHeightRMin", "rear ride height, lowest, mm"},
    {"SUSPENSION", "RideHeightRMax", "rear ride height, highest, mm"},
    {"SUSPENSION", "RideHeightRDefault", "rear ride height, default, mm"},
    {"SUSPENSION", "UnsprungMassF", "front unsprung mass per wheel, x 0.25 kg"},
    {"SUSPENSION", "UnsprungMassR", "rear unsprung mass per wheel, x 0.25 kg"},
    {"SUSPENSION", "CamberGainF", "front camber change over the stroke, degrees per metre, signed"},
    {"SUSPENSION", "CamberGainR", "rear camber change over the stroke, degrees per metre, signed"},
    {"SUSPENSION", "CamberGripFX#", "front camber grip point #: camber, (128 - value) / 8 degrees"},
    {"SUSPENSION", "CamberGripFY#", "front camber grip point #: grip factor, value / 200"},
    {"SUSPENSION", "CamberGripRX#", "rear camber grip point #: camber, (128 - value) / 8 degrees"},
    {"SUSPENSION", "CamberGripRY#", "rear camber grip point #: grip factor, value / 200"},
    {"SUSPENSION", "DamperFBoundV#", "front bound damper speed point # (1 slow, 2 fast), percent"},
    {"SUSPENSION", "DamperFReboundV#", "front rebound damper speed point # (1 slow, 2 fast), percent"},
    {"SUSPENSION", "DamperRBoundV#", "rear bound damper speed point # (1 slow, 2 fast), percent"},
    {"SUSPENSION", "DamperRReboundV#", "rear rebound damper speed point # (1 slow, 2 fast), percent"},
    // INTERCOOLER, MUFFLER, LSD
    {"INTERCOOLER", "Kind", "1 sports, 2 racing"},
    {"MUFFLER", "Kind", "1 sports, 2 semi-racing, 3 racing"},
    {"LSD", "Kind", "0 standard, 1 one-way, 2 two-way, 3 1.5-way, 4 fully adjustable, 5 active yaw control"},
    {"LSD", "DiffTypeF", "front differential type: a letter of frnmhvyt or its position 0 to 7 (n open)"},
    {"LSD", "DiffTypeR", "rear differential type: a letter of frnmhvyt or its position 0 to 7 (n open)"},
    {"LSD", "InitialFDefault", "front initial torque, standard"},
    {"LSD", "InitialFMin", "front initial torque, lowest"},
    {"LSD", "InitialFMax", "front initial torque, highest"},
    {"LSD", "AccelFDefault", "front acceleration sensitivity, standard"},
    {"LSD", "AccelFMin", "front acceleration sensitivity, lowest"},
    {"LSD", "AccelFMax", "front acceleration sensitivity, highest"},
    {"LSD", "DecelFDefault", "front deceleration sensitivity, standard"},
    {"LSD", "DecelFMin", "front deceleration sensitivity, lowest"},
    {"LSD", "DecelFMax", "front deceleration sensitivity, highest"},
    {"LSD", "InitialRDefault", "rear initial torque, standard"},
    {"LSD", "InitialRMin", "rear initial torque, lowest"},
    {"LSD", "InitialRMax", "rear initial torque, highest"},
    {"LSD", "AccelRDefault", "rear acceleration sensitivity, standard"},
    {"LSD", "AccelRMin", "rear acceleration sensitivity, lowest"},
    {"LSD", "AccelRMax", "rear acceleration sensitivity, highest"},
    {"LSD", "DecelRDefault", "rear deceleration sensitivity, standard"},
    {"LSD", "DecelRMin", "rear deceleration sensitivity, lowest"},
    {"LSD", "DecelRMax", "rear deceleration sensitivity, highest"},
    // TCSC
    {"TCSC", "Car", "the code of 00000 in every row"},
    {"TCSC", "Kind", "0 in every row"},
    {"TCSC", "Price", "0 in every row"},
    {"TCSC", "TCSDefault", "standard traction control level (clamped to 1 to the level count)"},
    {"TCSC", "TCSLevels", "level count (1: not adjustable)"},
    {"TCSC", "ThrottleGain", "throttle-cut gain, x 0.1 (0: no throttle cut)"},
    {"TCSC", "FadeGain", "slope of the slip target's fading with lateral grip use, x 0.1"},
    {"TCSC", "TCSMin", "slip target at level 1, x 0.01"},
    {"TCSC", "TCSMax", "slip target at the top level, x 0.01"},
    {"TCSC", "FadeStart", "lateral grip use where the fading starts, x 0.01"},
    // ASCC
    {"ASCC", "Car", "the code of 00000 in every row"},
    {"ASCC", "Price", "0 in every row"},
    {"ASCC", "VSCParam1Levels", "oversteer brake gain: level count"},
    {"ASCC", "VSCParam1Default", "oversteer brake gain: standard level"},
    {"ASCC", "VSCParam1Min", "oversteer brake gain at level 1, x 0.01"},
    {"ASCC", "VSCParam1Max", "oversteer brake gain at the top level, x 0.01"},
    {"ASCC", "VSCParam2", "oversteer threshold of the braking aid, x 0.01"},
    {"ASCC", "VSCBrakeOn", "axles of the oversteer aid with the brake pressed (bit 0 front, bit 1 rear)"},
    {"ASCC", "VSCBrakeOff", "axles of the oversteer aid with the brake released (bit 0 front, bit 1 rear)"},
    {"ASCC", "VSCParamBLevels", "oversteer anti-lock gain: level count"},
    {"ASCC", "VSCParamBMin", "oversteer anti-lock gain at level 1, x 0.01"},
    {"ASCC", "VSCParamBMax", "oversteer anti-lock gain at the top level, x 0.01"},
    {"ASCC", "VSCParamBDefault", "oversteer anti-lock gain: standard level"},
    {"ASCC", "VUCBrakeOn", "axles of the understeer aid with the brake pressed (bit 0 front, bit 1 rear)"},
    {"ASCC", "VUCBrakeOff", "axles of the understeer aid with the brake released (bit 0 front, bit 1 rear)"},
    {"ASCC", "VUCParam1Levels", "understeer brake gain: level count"},
    {"ASCC", "VUCParam1Min", "understeer brake gain at level 1, x 0.01"},
    {"ASCC", "VUCParam1Max", "understeer brake gain at the top level, x 0.01"},
    {"ASCC", "VUCParam1Default", "understeer brake gain: standard level"},
    {"ASCC", "VUCParam2", "understeer threshold, x 0.01"},
    {"ASCC", "VUCParamBLevels", "understeer anti-lock gain: level count"},
    {"ASCC", "VUCParamBMin", "understeer anti-lock gain at level 1, x 0.01"},
    {"ASCC", "VUCParamBMax", "understeer anti-lock gain at the top level, x 0.01"},
    {"ASCC", "VUCParamBDefault", "understeer anti-lock gain: standard level"},
    // WHEEL, TIRESIZE, TIREFORCEVOL
    {"WHEEL", "Price", "shop price in credits (100 in every row)"},
    {"WHEEL", "Filename", "the wheel model's name"},
    {"TIRESIZE", "Rim", "rim diameter, inches"},
    {"TIRESIZE", "Profile", "profile (sidewall height over tread width), x 5 percent"},
    {"TIRESIZE", "Width", "tread width, x 5 mm"},
    {"TIREFORCEVOL", "ForceVolTA", "grip on surface 0, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolGU", "grip on surface 1 (kerbs), percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolGR", "grip on surface 2, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolSA", "grip on surface 3, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolGV", "grip on surface 4, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolDT", "grip on surface 5, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolWT", "grip on surface 6, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolSF", "grip on surface 7, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolWD", "grip on surface 8, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolHT", "grip on surface 9, percent (0 means 100)"},
    {"TIREFORCEVOL", "ForceVolWR", "grip on surface 12, percent (0: surface 0's value)"},
    {"TIREFORCEVOL", "ForceVolWH", "grip on surface 13, percent (0: surface 1's value)"},
    {"TIREFORCEVOL", "ForceVolWG", "grip on surface 14, percent (0: surface 9's value)"},
    // TIRECOMPOUND
    {"TIRECOMPOUND", "Mu", "grip, percent (0 means 100)"},
    {"TIRECOMPOUND", "SideForceMaxAngle", "slip angle of the lateral force curve's full scale, degrees (0 means 45)"},
    {"TIRECOMPOUND", "WeightGripX#", "load curve point #: load, x 20 kgf"},
    {"TIRECOMPOUND", "WeightGripY#", "load curve point #: grip factor, value / 200"},
    {"TIRECOMPOUND", "SideForceX#", "lateral force curve point #: slip angle, value / 255 of full scale"},
    {"TIRECOMPOUND", "SideForceY#", "lateral force curve point #: force factor, value / 200"},
    {"TIRECOMPOUND", "SlipMuAX#", "negative slip curve point #: slip ratio, value / 255"},
    {"TIRECOMPOUND", "SlipMuAY#", "negative slip curve point #: longitudinal grip, value / 200"},
    {"TIRECOMPOUND", "SideMuAY#", "negative slip curve point #: second grip curve, value / 200"},
    {"TIRECOMPOUND", "SlipMuBX#", "positive slip curve point #: slip ratio, value / 255"},
    {"TIRECOMPOUND", "SlipMuBY#", "positive slip curve point #: longitudinal grip, value / 200"},
    {"TIRECOMPOUND", "SideMuBY#", "positive slip curve point #: second grip curve, value / 200"},
    {"TIRECOMPOUND", "CorneringDragX#", "drag curve point #: slip angle, value / 255 of 90 degrees"},
    {"TIRECOMPOUND", "CorneringDragY#", "drag curve point #: force along the wheel, value / 200"},
    {"TIRECOMPOUND", "TireWear", "wear rate, x 0.01"},
    {"TIRECOMPOUND", "SlipVelocityModel", "1: slip ratio taken as slip velocity (enhanced physics only)"},
    {"TIRECOMPOUND", "LatVelocityModel", "not 0: lateral force over lateral velocity (enhanced physics only)"},
    {"TIRECOMPOUND", "NoFrictionCircle", "1: no friction circle with the drag (enhanced physics only)"},
    // FRONTTIRE, REARTIRE
    {"FRONTTIRE", "Kind", "tyre kind: 0 normal, 1 sports, 2 to 8 racing, 9 control, 10 and 11 arcade, 12 dirt, 13 to 24 second set"},
    {"REARTIRE", "Kind", "tyre kind: 0 normal, 1 sports, 2 to 8 racing, 9 control, 10 and 11 arcade, 12 dirt, 13 to 24 second set"},
    {"FRONTTIRE", "Price", "shop price in credits of the pair"},
    {"REARTIRE", "Price", "not read (the front row prices the pair)"},
    {"*", "TireSize", "the TIRESIZE row"},
    {"*", "TireCompound#", "TIRECOMPOUND row of compound slot # (the fourth equals the third, not read)"},
    {"*", "TireForceVol#", "TIREFORCEVOL row going with compound # (the fourth equals the third, not read)"},
    // CAR
    {"CAR", "Label", "the car's code (the code of its ShortName)"},
    {"*", "Brake", "standard brake part (0 none)"},
    {"*", "BrakeController", "brake controller part (0 none)"},
    {"*", "Steer", "steering row"},
    {"*", "Chassis", "chassis row"},
    {"*", "Lightweight", "weight reduction part (0 none)"},
    {"*", "RacingModify", "body row"},
    {"*", "Engine", "engine row"},
    {"*", "PortPolish", "port polish part (0 none)"},
    {"*", "EngineBalance", "engine balancing part (0 none)"},
    {"*", "Displacement", "displacement increase part (0 none)"},
    {"*", "Computer", "engine computer part (0 none)"},
    {"*", "NATune", "NA tuning part (0 none)"},
    {"*", "TurbineKit", "turbo kit part (its Wastegate decides whether the engine is turbocharged)"},
    {"*", "Drivetrain", "drive train row"},
    {"*", "Flywheel", "flywheel part"},
    {"*", "Clutch", "clutch part"},
    {"*", "PropellerShaft", "propeller shaft part"},
    {"*", "LSD", "limited-slip differential part"},
    {"*", "Gear", "transmission part"},
    {"*", "Suspension", "suspension part"},
    {"*", "Intercooler", "intercooler part (0 none)"},
    {"*", "Muffler", "exhaust part (0 none)"},
    {"*", "FrontTire", "front tyre row"},
    {"*", "RearTire", "rear tyre row"},
    {"*", "ASCC", "stability control row (0 none)"},
    {"*", "TCSC", "traction control row (0 none)"},
    {"*", "Wheel", "wheel row (0: the car's own wheel)"},
    {"CAR", "Maker", "index into the 46 maker names"},
    {"CAR", "Brand", "index into the 52 brand names"},
    {"CAR", "Name1", "first part of the name (US and continental Europe)"},
    {"CAR", "Name2", "second part of the name (US and continental Europe)"},
    {"CAR", "Name1JP", "first part of the name (Japan)"},
    {"CAR", "Name2JP", "second part of the name (Japan)"},
    {"CAR", "Name1UK", "first part of the name (UK)"},
    {"CAR", "Name2UK", "second part of the name (UK)"},
    {"CAR", "ShortName", "the car's label as text (also names the car icons)"},
    {"CAR", "Year", "model year (0 none; not read by the game)"},
    {"CAR", "ShopFlags", "bit 0 not sold new, bit 1 not at the used-car shop and not sellable, bit 2 wheels fixed"},
    {"CAR", "CarType", "0 road car, 1 race car, 2 rally car"},
    {"CAR", "SteerType", "1 for the formula cars, else 0"},
    {"CAR", "RegionLock", "0 everywhere, 1 only UK, 2 not UK, 3 only US, 4 not US, 5 only Europe, 6 not Europe, 7 only Japan, 8 not Japan"},
    {"CAR", "UnkF8", "0 in every row, unused"},
    {"CAR", "UnkFC", "0 in every row, unused"},
    {"CAR", "MakerName", "the maker's name as shown in the garage"},
    // ENEMY_CARS and ARCADE_CAR
    {"*", "LSDInitialF", "front differential initial torque setting"},
    {"*", "LSDAccelF", "front differential acceleration setting"},
    {"*", "LSDDecelF", "front differential deceleration setting"},
    {"*", "LSDInitialR", "rear differential initial torque setting"},
    {"*", "LSDAccelR", "rear differential acceleration setting"},
    {"*", "LSDDecelR", "rear differential deceleration setting"},
    {"*", "MaxSpeed", "top-speed setting of the transmission, x 10 km/h"},
    {"*", "Bound#F", "front bound damper level, stage # (1 slow, 2 fast)"},
    {"*", "Rebound#F", "front rebound damper level, stage # (1 slow, 2 fast)"},
    {"*", "Bound#R", "rear bound damper level, stage # (1 slow, 2 fast)"},
    {"*", "Rebound#R", "rear rebound damper level, stage # (1 slow, 2 fast)"},
    {"*", "DownforceF", "front downforce setting (within the body's range)"},
    {"*", "DownforceR", "rear downforce setting (within the body's range)"},
    {"*", "CamberF", "front camber setting, x 0.1 degree"},
    {"*", "CamberR", "rear camber setting, x 0.1 degree"},
    {"*", "ToeF", "front toe setting (128 zero)"},
    {"*", "ToeR", "rear toe setting (128 zero)"},
    {"*", "StabilizerF", "front anti-roll bar level"},
    {"*", "StabilizerR", "rear anti-roll bar level"},
    {"*", "RideHeightF", "front ride height, mm"},
    {"*", "RideHeightR", "rear ride height, mm"},
    {"*", "SpringRateF", "front spring rate, x 0.1 kgf/mm"},
    {"*", "SpringRateR", "rear spring rate, x 0.1 kgf/mm"},
    {"*", "TCSCLevel", "traction control level"},
    {"*", "ASCCLevel", "stability control level"},
    {"*", "TorqueGain", "torque multiplier, x 0.001 (not 0 replaces the engine's TorqueMul)"},
    {"*", "FinalGear", "final drive ratio, x 0.001"},
    // EVENT
    {"EVENT", "Label", "the race's code (the code of its name)"},
    {"EVENT", "Course", "the COURSE row"},
    {"EVENT", "Opponent#", "ENEMY_CARS row of opponent # (the code of - ends the list)"},
    {"EVENT", "OpponentColor#", "colour code of opponent # in carcolor.db, signed (-1 none)"},
    {"EVENT", "Regulation", "REGULATIONS row of the allowed cars (the code of - allows any car)"},
    {"EVENT", "LaunchSpeed", "start speed, km/h (not 0: rolling start)"},
    {"EVENT", "Laps", "number of laps"},
    {"EVENT", "LicenseType", "0 not a licence test, 2 ends at the first finish line, 3 laps are sections"},
    {"EVENT", "NeedLicense", "licence needed: 0 none, 1 B, 2 A, 3 IB, 4 IA, 5 S, 6 R"},
    {"EVENT", "EnemyMuVolumeF_RWD", "computer drivers' front tyre grip (RWD cars), percent"},
    {"EVENT", "EnemyMuVolumeF_FWD", "computer drivers' front tyre grip (FWD cars), percent"},
    {"EVENT", "EnemyMuVolumeF_4WD", "computer drivers' front tyre grip (4WD cars), percent"},
    {"EVENT", "EnemyMuVolumeF_GTR", "computer drivers' front tyre grip (GTR class), percent"},
    {"EVENT", "EnemyMuVolumeR_RWD", "computer drivers' rear tyre grip (RWD cars), percent"},
    {"EVENT", "EnemyMuVolumeR_FWD", "computer drivers' rear tyre grip (FWD cars), percent"},
    {"EVENT", "EnemyMuVolumeR_4WD", "computer drivers' rear tyre grip (4WD cars), percent"},
    {"EVENT", "EnemyMuVolumeR_GTR", "computer drivers' rear tyre grip (GTR class), percent"},
    {"EVENT", "EnemySkillA_RWD", "computer drivers' skill A (RWD cars), percent"},
    {"EVENT", "EnemySkillA_FWD", "computer drivers' skill A (FWD cars), percent"},
    {"EVENT", "EnemySkillA_4WD", "computer drivers' skill A (4WD cars), percent"},
    {"EVENT", "EnemySkillA_GTR", "computer drivers' skill A (GTR class), percent"},
    {"EVENT", "EnemySkillB_RWD", "computer drivers' skill B (RWD cars), percent"},
    {"EVENT", "EnemySkillB_FWD", "computer drivers' skill B (FWD cars), percent"},
    {"EVENT", "EnemySkillB_4WD", "computer drivers' skill B (4WD cars), percent"},
    {"EVENT", "EnemySkillB_GTR", "computer drivers' skill B (GTR class), percent"},
    {"EVENT", "EnemySkillC_RWD", "computer drivers' skill C (RWD cars), percent"},
    {"EVENT", "EnemySkillC_FWD", "computer drivers' skill C (FWD cars), percent"},
    {"EVENT", "EnemySkillC_4WD", "computer drivers' skill C (4WD cars), percent"},
    {"EVENT", "EnemySkillC_GTR", "computer drivers' skill C (GTR class), percent"},
    {"EVENT", "EnemySkillC2_RWD", "percent, 0 in every row"},
    {"EVENT", "EnemySkillC2_FWD", "percent, 0 in every row"},
    {"EVENT", "EnemySkillC2_4WD", "percent, 0 in every row"},
    {"EVENT", "EnemySkillC2_GTR", "percent, 0 in every row"},
    {"EVENT", "EnemyDtMasterVolume", "time scale of the computer cars, percent (0 means 100)"},
    {"EVENT", "NumEntries", "cars in the race"},
    {"EVENT", "EnemyBoostType", "help for slow cars (0xFF none; 0 in every row)"},
    {"EVENT", "FastEnemyRestrainMax", "braking of a car ahead of the reference car, percent"},
    {"EVENT", "FastEnemyRestrainThreshold1", "distance ahead where the braking starts, m"},
    {"EVENT", "FastEnemyRestrainThreshold2", "distance of the full braking, x 10 m"},
    {"EVENT", "SlowEnemyBoostThreshold1", "distance behind where the boost starts, m"},
    {"EVENT", "SlowEnemyBoostThreshold2", "distance of the full boost, x 10 m"},
    {"EVENT", "SlowEnemyBoostMax", "boost of a car behind the reference car, percent"},
    {"EVENT", "TwMaxTireWear", "maximum tyre wear (not 0 turns tyre wear on)"},
    {"EVENT", "TwMaxTireGripDown", "grip loss at maximum wear"},
    {"EVENT", "TwPitTireGripDown", "grip of fresh tyres from the pits"},
    {"EVENT", "TwInitialTireWear", "initial tyre wear"},
    {"EVENT", "TwInitialTireGripDown", "initial grip loss"},
    {"EVENT", "TwTerminalTireWear", "terminal tyre wear"},
    {"EVENT", "TwTerminalTireGripDown", "terminal grip loss"},
    {"EVENT", "TwGoodTireWear", "good tyre wear (the game uses 4 when tyre wear is on)"},
    {"EVENT", "TwGoodTireGripDown", "good tyre grip loss (the game uses 0 when tyre wear is on)"},
    {"EVENT", "GoldTimeMin", "gold target time, minutes"},
    {"EVENT", "GoldTimeSec", "gold target time, seconds"},
    {"EVENT", "GoldTimeMs", "gold target time, milliseconds"},
    {"EVENT", "SilverTimeMin", "silver target time, minutes"},
    {"EVENT", "SilverTimeSec", "silver target time, seconds"},
    {"EVENT", "SilverTimeMs", "silver target time, milliseconds"},
    {"EVENT", "BronzeTimeMin", "bronze target time, minutes"},
    {"EVENT", "BronzeTimeSec", "bronze target time, seconds"},
    {"EVENT", "BronzeTimeMs", "bronze target time, milliseconds"},
    {"EVENT", "NeedTire", "tyre rule 0 to 9 (0 any tyres, 9 dirt tyres owned)"},
    {"EVENT", "TrophyType", "the trophy shown on the prize screen"},
    {"EVENT", "Prize#", "prize money for place #, hundreds of credits"},
    {"EVENT", "SeriesChampBonus", "championship bonus, hundreds of credits"},
    {"EVENT", "LimitTime", "time limit, minutes (0 none)"},
    {"EVENT", "Difficulty", "the league the race counts toward"},
    {"EVENT", "LaunchPoint", "start point along the racing line, m, signed"},
    {"EVENT", "RaceMode", "a RACE_MODE row (not used by the game)"},
    {"EVENT", "Name", "the race's code as text"},
    {"EVENT", "CountDown", "countdown seconds when StartAction is 0"},
    {"EVENT", "StartAction", "0 the row's countdown, 1 4 s with music, 2 10 s with music, 3 no countdown"},
    {"EVENT", "NeedTuning", "0 any, 1 racing car, 2 tuned, 3 normal"},
    {"EVENT", "NeedAspiration", "0 any, 1 naturally aspirated, 2 turbo"},
    {"EVENT", "NeedDrivetrain", "0 any, 1 FF, 2 FR, 3 4WD, 4 MR, 5 RR"},
    // REGULATIONS, COURSE
    {"REGULATIONS", "Label", "the list's code"},
    {"REGULATIONS", "Car#", "allowed CAR row # (the code of ----- ends the list)"},
    {"COURSE", "SurfaceType", "0 tarmac, 1 wet, 2 dirt"},
    {"COURSE", "Filename", "the course's label (base name of its file and menu pictures)"},
    {"COURSE", "DisplayName", "the name shown in the menus"},
    {"COURSE", "Unk0E", "the same one-letter text in every row, unused"},
    // RACE_MODE, RACE_DETAIL
    {"RACE_MODE", "Label", "the mode's name, by which races ask for it"},
    {"RACE_MODE", "Id", "the mode's number"},
    {"RACE_MODE", "MusicPlay", "1 in every mode, not read by the game"},
    {"RACE_MODE", "SoundPlay", "1 in every mode, not read by the game"},
    {"RACE_MODE", "MusicReplay", "1 in every mode, not read by the game"},
    {"RACE_MODE", "SoundReplay", "1 in every mode, not read by the game"},
    {"RACE_MODE", "MusicDemo", "1 in every mode, not read by the game"},
    {"RACE_MODE", "SoundDemo", "1 in every mode, not read by the game"},
    {"RACE_MODE", "Detail#", "RACE_DETAIL row # in drawing order (the code of (Null) ends the list)"},
    {"RACE_DETAIL", "Label", "the object's code"},
    {"RACE_DETAIL", "Type", "what the object shows (0 nothing, 1 position ... 26 title)"},
    {"RACE_DETAIL", "SubType", "the variant within the type"},
    {"RACE_DETAIL", "AlignY", "0 top, 1 bottom, 2 middle (low byte read)"},
    {"RACE_DETAIL", "AlignX", "0 left, 1 right, 2 middle, plus 4 to follow the screen's side (low byte read)"},
    {"RACE_DETAIL", "Mode", "the view: 0 first onboard camera, 1 any other, 127 every view"},
    {"RACE_DETAIL", "X", "position on the 640 x 448 screen, x"},
    {"RACE_DETAIL", "Y", "position on the 640 x 448 screen, y"},
    {"RACE_DETAIL", "Width", "size for anchoring, width (by type)"},
    {"RACE_DETAIL", "Height", "size for anchoring, height (by type)"},
};

// Owns all that the table descriptions point to. The descriptions hold bare pointers into texts
// and columns, so those two must live as long as any description is in use and must not lose or
// replace elements. A copy of this struct would still point into the one it was made from, which
// is why build_table() fills the single static object by reference.
struct Catalogue {
    // Column names and comments, two strings for each column that is not padding, so BRAKE with
    // its 7 columns adds 14. A deque leaves its elements in place when it grows at the end. In a
    // vector the strings would move, and the characters of short strings, often stored inside the
    // string object itself, would move with them and leave earlier pointers dangling.
    std::deque<std::string> texts;
    // One array per table. The deque keeps each inner vector where it is while later tables are
    // added, so both the reference build_table() works through and the data pointer it finally
    // stores stay valid.
    std::deque<std::vector<ColumnDescription>> columns;
    // The numbered tables, in the order of kTables. This may be a plain vector although it
    // reallocates while it is filled: a description is moved as a whole, and its pointers lead to
    // the two deques or to literals, never into this vector.
    std::vector<TableDescription> tables;
    std::vector<TableDescription> modeTables;
};

// Translates a type word of a column list into the enumeration. The position in the array is cast
// directly to ColumnType, so the words must stand in the order of the enumerators: "label" gives
// 0, "u16" gives 4 and "text" gives 10. A value inserted into the enumeration has to be inserted
// here at the same place. Padding has no word, because build_table() recognises it before it asks
// for a type.
ColumnType type_by_name(const std::string& name) {
    static const char* const names[] = {"label", "code", "u8", "s8", "u16", "s16", "u32", "s32", "f32", "str", "text"};
    // The bound is the number of words above and has to grow with them, or the new last word would
    // never be found and its first use would end in the abort below.
    for (int i = 0; i < 11; ++i) {
        if (name == names[i]) return ColumnType(i);
    }
    std::abort();  // the lists above are fixed; a typo is a build fault
}

// The comment of a column: the table's own entry, else the common one; for a numbered column,
// also the entry with "#" in place of its number.
std::string comment_for(const char* table, const std::string& column) {
    // Stays empty for a column without digits; the second search below uses that as its sign that
    // there is no numbered form to look for.
    std::string number;
    std::string pattern = column;
    // Only the first run of digits counts. In EnemySkillC2_4WD that is the 2, not the 4, which
    // gives the pattern "EnemySkillC#_4WD". Names whose digits are no running number, such as
    // Param4WDMin, are taken through the same steps but are found by their full name before the
    // pattern is tried.
    size_t digits = column.find_first_of("0123456789");
    if (digits != std::string::npos) {
        size_t end = column.find_first_not_of("0123456789", digits);
        number = column.substr(digits, end == std::string::npos ? std::string::npos : end - digits);
        // For DamperFBound2Max the digits start at 12 and end at 13, so number is "2" and the
        // pattern is "DamperFBound#Max". For Torque16 nothing follows the digits: number is "16",
        // the pattern is "Torque#" and the tail is empty.
        pattern = column.substr(0, digits) + "#" + (end == std::string::npos ? "" : column.substr(end));
    }
    // Gives four steps in falling priority: the table's full name, the table's "#" form, the
    // common full name, the common "#" form. A table's "#" entry therefore beats even a common
    // entry that names the column in full. For TireCompound4 in FRONTTIRE the first three steps
    // find nothing and the common "TireCompound#" supplies the text.
    for (const char* scope : {table, "*"}) {
        for (const CommentSource& c : kComments) {
            if (std::strcmp(c.table, scope) != 0) continue;
            // Returned as written, without replacing any "#". This is what keeps "# and 16 hex
            // digits" intact in the comment on Label.
            if (column == c.column) return c.comment;
        }
        // A second pass instead of a second test in the loop above, because a full name further
        // down the list has to win over a "#" entry further up. In a single pass the order of
        // kComments would decide between them.
        for (const CommentSource& c : kComments) {
            // A column without digits has itself as its pattern, which the pass above has already
            // looked for, so it is left out here.
            if (std::strcmp(c.table, scope) != 0 || number.empty() || pattern != c.column) continue;
            std::string text = c.comment;
            // Replaces each "#" and goes on behind the inserted number, so text already written is
            // not searched again. "torque curve point #, x 0.01 kgf m" becomes "torque curve point
            // 16, x 0.01 kgf m" for Torque16.
            for (size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + number.size())) {
                text.replace(at, 1, number);
            }
            return text;
        }
    }
    // The name alone stands in for a missing description, so the comment in the CREATE TABLE text
    // is not empty and a new column works before anyone has described it.
    return column;
}

// Parses one column list from left to right and appends the finished description to into. Each
// entry is tried as padding, then as a single column, then as a run that is expanded into its
// members. The STEER list has 12 entries: four single columns, six runs of six, one padding and
// the price, which makes 42 columns. Malformed entries and unknown types abort, since the lists
// are compiled in and cannot be mended at run time.
void build_table(Catalogue& cat, const TableSource& source, std::vector<TableDescription>& into) {
    // The vector is created inside the catalogue before it is filled, so the finished array
    // already has its final home and need not be copied or moved there.
    std::vector<ColumnDescription>& columns = cat.columns.emplace_back();
    // Moves a string into the catalogue and returns a pointer that stays good as long as the
    // catalogue does. The names and comments made below are temporaries, so a pointer taken from
    // them directly would dangle at the end of the statement.
    auto keep = [&](std::string text) { return cat.texts.emplace_back(std::move(text)).c_str(); };
    std::string list = source.columns;
    size_t from = 0;
    while (from < list.size()) {
        // In "Label label 0; Car code 8" the first separator is found at 13: the entry is "Label
        // label 0" and the next search starts at 15.
        size_t end = list.find("; ", from);
        std::string entry = list.substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Moves on before the entry is parsed, so that the continue statements below cannot repeat
        // it. The last entry has no separator behind it; from is then set to the end of the list,
        // which ends the loop.
        from = end == std::string::npos ? list.size() : end + 2;
        // The sizes belong to the widths in the scan below, which are one smaller to leave room
        // for the terminating zero. They have to be changed as pairs.
        char name[64], type[16], at[32];
        unsigned size = 0, offset = 0;
        // Has to be tried first: "padding 3 at 25" also consists of three words and more, so the
        // general scan would take "padding" as a name and "3" as a type, and type_by_name() would
        // abort. An ordinary entry fails on the literal word and leaves the two numbers at 0.
        if (std::sscanf(entry.c_str(), "padding %u at %u", &size, &offset) == 2) {
            // Padding carries no name and no description, and it is the one kind of entry whose
            // size comes from the text instead of column_width(). Code that walks the columns must
            // test the type before it uses the name, as db_schema_create_table() does.
            columns.push_back({nullptr, ColumnType::Padding, uint16_t(offset), size, nullptr});
            continue;
        }
        // The third word is kept as text because it may be one offset, "17", or a pair, "18..23".
        if (std::sscanf(entry.c_str(), "%63s %15s %31s", name, type, at) != 3) std::abort();
        ColumnType t = type_by_name(type);
        std::string n = name;
        size_t dots = n.find("..");
        if (dots == std::string::npos) {
            // A plain column: the third word is its offset, and its size follows from its type.
            // The comment is looked up under the table's own name, so two tables can share a
            // column name and still describe it differently.
            columns.push_back({keep(n), t, uint16_t(std::atoi(at)), column_width(t), keep(comment_for(source.name, n))});
            continue;
        }
        // "X1..k type a..b": k columns X1..Xk one width apart
        std::string stem = n.substr(0, dots);
        while (!stem.empty() && stem.back() >= '0' && stem.back() <= '9') stem.pop_back();
        // With "WheelX1..6" the stem is "WheelX", so the text behind it is "1..6", and atoi()
        // stops at the first dot and gives 1. All trailing digits were stripped from the stem, so
        // a run may also start at a number of several digits.
        int first = std::atoi(n.c_str() + stem.size());
        // Skips the two dots: in "WheelX1..6" they are at 7, so reading starts at 9 and gives 6. A
        // last number smaller than the first would produce no column at all.
        int last = std::atoi(n.c_str() + dots + 2);
        // Reads only the first offset of the pair, since atoi() stops at the dot. The second one
        // is there for the reader and is not compared with the result; if it disagrees with the
        // count and the type, the computed offsets are the ones used.
        unsigned o = unsigned(std::atoi(at));
        // Members follow each other without a gap, one type width apart. OpponentColor1..32 of
        // type s32 starts at 272 and puts its last member at 272 + 31 * 4 = 396, the end named in
        // the list. Members spaced further apart cannot be written as a run and need entries of
        // their own.
        for (int k = first; k <= last; ++k, o += column_width(t)) {
            std::string column = stem + std::to_string(k);
            // The lookup uses the full member name, such as PadX3, so an entry for one member
            // alone would be honoured before the shared "PadX#" entry.
            columns.push_back({keep(column), t, uint16_t(o), column_width(t), keep(comment_for(source.name, column))});
        }
    }
    // The data pointer is taken here, after the last push_back, because growth moves the array.
    // Nothing may be added to this vector afterwards. The count includes padding entries, so it
    // can be larger than the number of database columns: BRAKECONTROLLER has 13 entries here and
    // 12 in its CREATE TABLE text.
    into.push_back({source.name, source.index, source.recordSize, source.description, columns.data(), int32_t(columns.size())});
}

// Builds the catalogue on the first call from any thread and returns the same object from then on.
// Threads that arrive during the build wait for it to finish. Afterwards the function hands it out
// as const and nothing here changes it, so readers take no lock.
const Catalogue& catalogue() {
    static Catalogue cat;
    // Needed besides the static object: the language makes the construction of cat happen once,
    // but that only yields an empty catalogue, and the filling is a step of its own.
    static std::once_flag once;
    std::call_once(once, [] {
        for (const TableSource& source : kTables) {
            // Both kinds share the text and column storage and differ only in the list that
            // receives the description. Within each list the order of kTables is kept.
            build_table(cat, source, source.index == kNoTableIndex ? cat.modeTables : cat.tables);
        }
    });
    return cat;
}

}  // namespace

const std::vector<TableDescription>& db_table_schemas() { return catalogue().tables; }
// The tables that are looked up by name instead of by number. db_load_shared_tables() walks this
// list, files the table named RACE_MODE as the race modes and whatever else it meets as the race
// details, so a third table in this list would need a branch there.
const std::vector<TableDescription>& db_mode_table_schemas() { return catalogue().modeTables; }

// Bytes a value of this type takes in a record. build_table() uses it both as the size of a column
// and as the step between members of a run, and schema_check() uses it to count coverage, so a
// wrong width here shifts every run of that type.
uint32_t column_width(ColumnType type) {
    switch (type) {
        case ColumnType::Label:
        case ColumnType::Code:
            // Labels and codes are both 64-bit values in the record; they become text only in the
            // database, where db_bind_field() reads the 8 bytes and looks up a label.
            return 8;
        case ColumnType::U8:
        case ColumnType::S8:
            return 1;
        case ColumnType::U16:
        case ColumnType::S16:
        case ColumnType::Str:
        case ColumnType::Text:
            // The record does not hold the string itself but a 16-bit index into a string list,
            // whatever the length of the text. That is why the text of a Str or Text column can
            // change without a change to the record layout.
            return 2;
        default:
            // For U32, S32 and F32. Padding would get 4 here too, which is meaningless for it, so
            // callers handle padding first and use the size stored with the column.
            return 4;
    }
}

// Tests that the columns of a table cover its record exactly: each byte in one column, none beyond
// the end. It counts columns per byte, which finds gaps, overlaps and overruns without relying on
// the order of the columns. The first problem found is described in error and ends the check; on
// success error is not touched. Types and comments are not examined, so two neighbouring columns
// of equal width with their names swapped would pass.
bool schema_check(const TableDescription& table, std::string& error) {
    // One counter per record byte, all starting at 0. The size comes from the table's own
    // recordSize, so the columns are measured against a number that was not derived from them.
    std::vector<int> covered(table.recordSize, 0);
    for (int c = 0; c < table.columnCount; ++c) {
        const ColumnDescription& column = table.columns[c];
        // Padding takes part in the count with its stored size; without it the gaps that the lists
        // declare on purpose would be reported as missing bytes.
        uint32_t width = column.type == ColumnType::Padding ? column.size : column_width(column.type);
        for (uint32_t b = 0; b < width; ++b) {
            // Widened to 32 bits before adding, so an offset near the 16-bit limit cannot wrap
            // round to the start of the record and be counted there.
            uint32_t at = uint32_t(column.offset) + b;
            // Tested before the counter is touched, since at is also the index into covered. If
            // Price in BRAKE stood at 21, its bytes would be 21 to 24, and 24 is outside a record
            // of 24 bytes: "BRAKE.Price runs past the record". Padding has no name and is reported
            // as "pad".
            if (at >= table.recordSize) {
                error = std::string(table.name) + "." + (column.name ? column.name : "pad") + " runs past the record";
                return false;
            }
            ++covered[at];
        }
    }
    // Runs after all columns are counted, because a byte that looks free halfway through may still
    // be covered by a later column.
    for (uint32_t at = 0; at < table.recordSize; ++at) {
        if (covered[at] != 1) {
            char text[80];
            // The count tells the two faults apart. If HandbrakeTorque were left out of BRAKE, the
            // text would be "BRAKE: byte 0x13 is in 0 columns", a gap; if it were placed at 18
            // instead of 19, byte 0x12 would be in 2 columns, an overlap, and would be reported
            // before the gap at 0x13.
            std::snprintf(text, sizeof text, ": byte 0x%X is in %d columns", at, covered[at]);
            error = std::string(table.name) + text;
            return false;
        }
    }
    return true;
}
