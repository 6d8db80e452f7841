// The showroom presets: short files leave the rest of their slot zero, longer ones give their
// first 320 bytes, and camera kinds pick their slots.
#include <gtest/gtest.h>

#include <cstring>

#include "game/menu/car/showroom_presets.h"
#include "kernel/game_heap.h"

namespace {

// Counts the fake reader's calls. The loader asks it for one file per slot and packs the answers
// into a single block of 320-byte slots, which the tests then read by byte offset or through the
// flag and float helpers.
int g_reads = 0;

// Slot 0: a 10-byte file; slot 1: a 400-byte file; slot 2: switches and a field of view; others
// missing.
void* fakeReader(const char* path, void* buffer, int32_t size, int* ownBlock) {
    ++g_reads;
    *ownBlock = 0;
    if (std::strcmp(path, showroomPresetFile(0)) == 0) {
        // Only 10 bytes are written, so the zeros expected from byte 10 on cannot come from the
        // reader.
        std::memset(buffer, 0x11, 10);
        return buffer;
    }
    if (std::strcmp(path, showroomPresetFile(1)) == 0) {
        // Too long for a slot, so the file comes back in a heap block of its own, flagged through
        // ownBlock.
        auto* block = static_cast<uint8_t*>(gameHeapAlloc(400));
        for (int i = 0; i < 400; ++i) block[i] = uint8_t(i);
        *ownBlock = 1;
        return block;
    }
    if (std::strcmp(path, showroomPresetFile(2)) == 0 && size >= 320) {
        auto* p = static_cast<uint8_t*>(buffer);
        p[4] = 0x5;  // lights 1 and 3
        float fov = 45.0f;
        // Float 75 starts at byte 316 and ends at 320, the slot's last four bytes, hence the size
        // check above.
        std::memcpy(p + 16 + 4 * 75, &fov, 4);
        return buffer;
    }
    return nullptr;
}

TEST(ShowroomPresets, SlotsFromShortLongAndMissingFiles) {
    // The heap must exist before the load, because the reader allocates from it.
    gameHeapInit();
    setShowroomFileReader(fakeReader);
    ASSERT_TRUE(loadShowroomPresets());
    const uint8_t* block = showroomPresets();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(g_reads, 11);
    EXPECT_EQ(block[9], 0x11);
    EXPECT_EQ(block[10], 0);
    EXPECT_EQ(block[319], 0);
    EXPECT_EQ(block[320], 0);
    // Byte 319 of the long file holds 319 mod 256 = 63, the last one that fits the slot.
    EXPECT_EQ(block[320 + 319], uint8_t(319));
    EXPECT_TRUE(showroomPresetFlag(block, 0, 2));
    EXPECT_FALSE(showroomPresetFlag(block, 1, 2));
    EXPECT_TRUE(showroomPresetFlag(block, 2, 2));
    EXPECT_FLOAT_EQ(showroomPresetFloat(block, 75, 2), 45.0f);
    for (int slot = 3; slot < 11; ++slot) EXPECT_EQ(block[slot * 320 + 4], 0) << slot;
    freeShowroomPresets();
    setShowroomFileReader(nullptr);
}

TEST(ShowroomPresets, CameraKinds) {
    // Kinds 1 and 2 share slot 1, kinds 3 and 11 take the slot one below their number, and kinds
    // outside the range fall back to slot 0.
    struct Case {
        int kind, slot;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {11, 10}, {12, 0}, {-1, 0}};
    for (const Case& c : cases) EXPECT_EQ(showroomPresetOf(c.kind), c.slot) << c.kind;
}

}  // namespace

#include <cstring>

#include "game/database/name_code.h"
#include "game/menu/car/menu_car_holder.h"

namespace {

TEST(MenuCarHolder, ShowsTheMenuStateCarAndKeepsItForAnUnknownCode) {
    kzqx_game::GameStatusHooks hooks;
    hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
        if (code != nameToCode("car_known")) return false;
        std::memset(car->equipment, 0x5A, sizeof car->equipment);
        std::memset(car->information, 0x11, sizeof car->information);
        return true;
    };
    // This hook is how setMenuCar below reaches the holder.
    hooks.menuCarShown = MenuCarHolder::show;
    kzqx_game::setGameStatusHooks(hooks);
    // Static, so the lambda can count without a capture.
    static int setups = 0;
    MenuCarHolder::setShowRoomSetup([](const kzqx_game::GarageCarRecord&, const uint8_t*) { ++setups; });
    MenuCarHolder* holder = MenuCarHolder::create();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->shownEquipment(), nullptr);

    kzqx_game::MenuState state{};
    state.reset();
    kzqx_game::GarageCar cell;
    cell.record.equipment[0] = 7;
    state.setMenuCar(&cell);
    ASSERT_NE(holder->shownEquipment(), nullptr);
    EXPECT_EQ(holder->shownEquipment()->equipment[0], 7);
    EXPECT_EQ(setups, 1);

    EXPECT_FALSE(holder->setCarByCode("car_unknown"));
    EXPECT_EQ(holder->shownEquipment()->equipment[0], 7);
    EXPECT_TRUE(holder->setCarByCode("car_known"));
    EXPECT_EQ(holder->shownEquipment()->equipment[0], 0x5A);
    // A new car's condition: cleared, the owned parts kept.
    EXPECT_EQ(holder->shownEquipment()->information[kzqx_game::kCarConditionOffset], 0);
    EXPECT_EQ(holder->shownEquipment()->information[0], 0x11);
    // Still one setup per car shown: the refused code added none.
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(holder->colorName(holder->colorCount()), nullptr);
    EXPECT_EQ(holder->colorName(-1), nullptr);

    // The setup callback, holder and hooks outlive the test unless cleared here.
    MenuCarHolder::setShowRoomSetup(nullptr);
    MenuCarHolder::destroyForTest();
    kzqx_game::setGameStatusHooks({});
}

}  // namespace
