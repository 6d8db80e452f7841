// Stand-ins for the console units' initialisers until their units are built: each is
// registered at load under its unit's console address and does nothing yet.
#include "platform/static_init.h"

namespace {
// Ties a function to its console address by construction alone: defining a global of this type is
// what registers the function, with no call from elsewhere. Nothing in this file uses the objects
// by name afterwards, but removing one removes its registration.
struct registration {
    // static_init_register gets the address of this member, so the record is part of the object
    // and shares its lifetime. The objects below stand at namespace scope: their storage is zeroed
    // before the constructor runs and the address stays valid for the rest of the run. A local or
    // temporary registration would not give that.
    static_init_record record;
    registration(void (*initialiser)(), uint32_t console_address, const char* name) {
        static_init_register(&record, initialiser, console_address, name);
    }
};
}  // namespace

void race_link_battle_static_init() {}
void race_split_battle_static_ctor() {}
void T113_static_init() {}
void T111_static_init() {}
void T104_static_init() {}
void T097_static_init() {}
void T096_static_init() {}
void T091_static_init() {}
void T084_static_init() {}
void T083_static_init() {}
void T082_static_init() {}
void T081_static_init() {}
void T070_static_init() {}
void T069_static_init() {}
void T067_static_init() {}
void T066_static_init() {}
void T065_static_init() {}
void T064_static_init() {}
void T063_static_init() {}
void T061_static_init() {}
void T060_static_init() {}
void T059_static_init() {}
void T058_static_init() {}
void T057_static_init() {}
void T056_static_init() {}
void T055_static_init() {}
void T049_static_init() {}
void T048_static_init() {}
void T045_static_init() {}
void T044_static_init() {}
void T037_static_init() {}
void T036_static_init() {}
void T030_static_init() {}
void T029_static_init() {}
void T028_static_init() {}
void T027_static_init() {}
void T019_static_init() {}
void T016_static_init() {}

namespace {
// Objects in one source file are constructed in the order of their definitions, so registration
// runs from this line down to g_T016_static_init. Against globals in other source files the
// language fixes no order.
registration g_race_link_battle_static_init(race_link_battle_static_init, 0x186728, "race_link_battle_static_init");
registration g_race_split_battle_static_ctor(race_split_battle_static_ctor, 0x184718, "race_split_battle_static_ctor");
registration g_T113_static_init(T113_static_init, 0x12D8C0, "T113_static_init");
registration g_T111_static_init(T111_static_init, 0x12C8A8, "T111_static_init");
// The list follows falling T numbers, not addresses: T104 at 0x1377D8 comes after T111 at
// 0x12C8A8.
registration g_T104_static_init(T104_static_init, 0x1377D8, "T104_static_init");
registration g_T097_static_init(T097_static_init, 0x1286B8, "T097_static_init");
registration g_T096_static_init(T096_static_init, 0x127BB0, "T096_static_init");
registration g_T091_static_init(T091_static_init, 0x1734C8, "T091_static_init");
registration g_T084_static_init(T084_static_init, 0x169428, "T084_static_init");
registration g_T083_static_init(T083_static_init, 0x167118, "T083_static_init");
registration g_T082_static_init(T082_static_init, 0x166B30, "T082_static_init");
registration g_T081_static_init(T081_static_init, 0x161930, "T081_static_init");
registration g_T070_static_init(T070_static_init, 0x14E880, "T070_static_init");
registration g_T069_static_init(T069_static_init, 0x14C548, "T069_static_init");
registration g_T067_static_init(T067_static_init, 0x1426A8, "T067_static_init");
registration g_T066_static_init(T066_static_init, 0x1423A8, "T066_static_init");
registration g_T065_static_init(T065_static_init, 0x141F10, "T065_static_init");
registration g_T064_static_init(T064_static_init, 0x140C20, "T064_static_init");
registration g_T063_static_init(T063_static_init, 0x140028, "T063_static_init");
registration g_T061_static_init(T061_static_init, 0x13F648, "T061_static_init");
registration g_T060_static_init(T060_static_init, 0x13B088, "T060_static_init");
registration g_T059_static_init(T059_static_init, 0x13A6E0, "T059_static_init");
registration g_T058_static_init(T058_static_init, 0x139CA0, "T058_static_init");
registration g_T057_static_init(T057_static_init, 0x138EE0, "T057_static_init");
registration g_T056_static_init(T056_static_init, 0x138790, "T056_static_init");
registration g_T055_static_init(T055_static_init, 0x1372A8, "T055_static_init");
registration g_T049_static_init(T049_static_init, 0x1191B0, "T049_static_init");
registration g_T048_static_init(T048_static_init, 0x1174B0, "T048_static_init");
registration g_T045_static_init(T045_static_init, 0x11C628, "T045_static_init");
registration g_T044_static_init(T044_static_init, 0x11B6B8, "T044_static_init");
registration g_T037_static_init(T037_static_init, 0x126C30, "T037_static_init");
registration g_T036_static_init(T036_static_init, 0x123270, "T036_static_init");
registration g_T030_static_init(T030_static_init, 0x111098, "T030_static_init");
registration g_T029_static_init(T029_static_init, 0x10FE58, "T029_static_init");
registration g_T028_static_init(T028_static_init, 0x10FD18, "T028_static_init");
registration g_T027_static_init(T027_static_init, 0x10F808, "T027_static_init");
registration g_T019_static_init(T019_static_init, 0x104EF0, "T019_static_init");
// The compiler cannot check the address or the text against the function, so an edit to an entry
// must keep all three in step. The text is a string literal, so its pointer stays valid throughout
// the run.
registration g_T016_static_init(T016_static_init, 0x1031D8, "T016_static_init");
}  // namespace
