/*
 * Checks how the race displays share one picture pack and one font, and how each display notices a
 * change of the HUD settings. The fixture swaps the real loads for recording ones, which count
 * their calls in a global and hand out a small pack built in memory. Acquires and releases are
 * then compared with those counts and with the log. The last test needs no pack and works on the
 * settings alone.
 */
#include "game/hud/display/race_display_shared.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/database/region_units.h"
#include "game/hud/objects/hud_pictures.h"
#include "log_capture.h"
#include "files/settings/settings.h"

namespace {

// A loaded picture pack as the loader leaves it: records sorted by name, each image's offset
// already resolved. The pictures are never drawn here, only looked up.
std::string sharedTestPack(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    // A 16-byte header, a 64-byte record per name, then 16 bytes of image per name. Four names
    // give 336 bytes, with the images starting at 272.
    std::string pack(16 + 80 * names.size(), '\0');
    const uint32_t count = uint32_t(names.size()), images = uint32_t(16 + 64 * names.size());
    std::memcpy(&pack[8], &count, 4);
    std::memcpy(&pack[12], &images, 4);
    for (size_t i = 0; i < names.size(); ++i) {
        // No terminator is copied; the zero fill supplies it. A name must stay below 60 bytes,
        // since the image offset sits at byte 60 of the record.
        std::memcpy(&pack[16 + 64 * i], names[i].c_str(), names[i].size());
        const uint32_t image = images + uint32_t(16 * i);  // each its own image
        std::memcpy(&pack[16 + 64 * i + 60], &image, 4);
    }
    return pack;
}

struct SharedLoadsSeen {
    std::vector<std::string> packs, fonts;
    int packsFreed = 0, fontsUnloaded = 0;
    // Owns the bytes the fake load hands out, so it must not be reassigned while a display still
    // holds the pack.
    std::string pack;
    bool packLoads = true;
};
SharedLoadsSeen gSharedSeen;

void* sharedTestLoadPack(const char* path) {
    gSharedSeen.packs.push_back(path);
    return gSharedSeen.packLoads ? &gSharedSeen.pack[0] : nullptr;
}
void sharedTestFreePack(void*) { ++gSharedSeen.packsFreed; }
int sharedTestLoadFont(const char* path) {
    gSharedSeen.fonts.push_back(path);
    return 3;
}
void sharedTestUnloadFont(int slot) {
    EXPECT_EQ(slot, 3);
    ++gSharedSeen.fontsUnloaded;
}
const HudSharedLoads kSharedTestLoads = {sharedTestLoadPack, sharedTestFreePack, sharedTestLoadFont, sharedTestUnloadFont};

class HudShared : public ::testing::Test {
protected:
    void SetUp() override {
        gSharedSeen = SharedLoadsSeen{};
        gSharedSeen.pack = sharedTestPack({"00no_texture", "car_pointer", "replay_sign_car", "rev_14"});
        setHudSharedLoads(&kSharedTestLoads);
        region_ = regionSetting.value;
    }
    // The releases come before the loads are reset, because the last one frees through the
    // functions installed in SetUp. The loop also covers a test that ends with a display still
    // acquired.
    void TearDown() override {
        while (hudSharedUsers() > 0) hudSharedRelease();
        setHudSharedLoads(nullptr);
        regionSetting.value = region_;
    }
    int32_t region_ = 1;
};

TEST_F(HudShared, TheFirstDisplayLoadsThePackAndFontAndTheLastReleasesThem) {
    regionSetting.value = 0;
    hudSharedAcquire();
    hudSharedAcquire();
    EXPECT_EQ(gSharedSeen.packs, (std::vector<std::string>{"race/JP/display.imgs"}));
    EXPECT_EQ(gSharedSeen.fonts, (std::vector<std::string>{"font/menu.fnt"}));
    EXPECT_EQ(hudPicturePack(), &gSharedSeen.pack[0]) << "the objects look their pictures up in it";
    EXPECT_TRUE(hudFontLoaded());
    hudSharedRelease();
    EXPECT_EQ(gSharedSeen.packsFreed, 0);
    EXPECT_EQ(gSharedSeen.fontsUnloaded, 0);
    hudSharedRelease();
    EXPECT_EQ(gSharedSeen.packsFreed, 1);
    EXPECT_EQ(gSharedSeen.fontsUnloaded, 1);
    EXPECT_EQ(hudPicturePack(), nullptr);
    EXPECT_FALSE(hudFontLoaded());
    hudSharedRelease();
    EXPECT_EQ(gSharedSeen.packsFreed, 1) << "a release without a display frees nothing";
}

TEST_F(HudShared, TheLoadReportsEachPictureThatChangesTheDrawing) {
    regionSetting.value = 1;
    LogCapture log;
    hudSharedAcquire();
    EXPECT_TRUE(log.contains("hud: display.imgs car_pointer: found")) << log.text();
    EXPECT_TRUE(log.contains("hud: display.imgs replay_sign_car: found"));
    EXPECT_TRUE(log.contains("hud: display.imgs rev_14: found"));
    EXPECT_TRUE(log.contains("hud: display.imgs revb_14: missing, the 18,000 rpm dial (remote)"));
    EXPECT_TRUE(log.contains("hud: display.imgs replay_sign_kzforce: missing, KZ8's steering display"));
    EXPECT_TRUE(log.contains("hud: display.imgs kz_qline_logo_mini: missing, kz_logo_mini"));
    EXPECT_TRUE(log.contains("[enhanced] heap: "));
    size_t lines = 0;
    // Each match adds 1, so this counts every picture's line, including those not checked by name
    // above.
    for (const std::string& line : log.lines()) lines += line.find("hud: display.imgs") != std::string::npos;
    EXPECT_EQ(lines, 9u);
    // Brings the users back to zero; otherwise the next acquire would only add a user and never
    // try the failing load.
    hudSharedRelease();

    gSharedSeen.packLoads = false;
    LogCapture missing;
    hudSharedAcquire();
    EXPECT_TRUE(missing.contains("hud: race/US/display.imgs not loaded")) << missing.text();
    EXPECT_FALSE(missing.contains("display.imgs car_pointer"));
    EXPECT_EQ(hudPictureOrNull("car_pointer"), nullptr);
}

TEST(HudLayoutBits, ADisplaySeesEachChangeOfTheSettingsOnceAndANewDisplayNone) {
    const bool split = settings_split_hud(), single = settings_single_hud();
    // Only the addresses matter, as each stands for one display; the values are never set or read.
    int displays[10];
    for (int& d : displays) EXPECT_FALSE(layoutBitsChanged(&d)) << "first look";
    EXPECT_FALSE(layoutBitsChanged(&displays[0]));
    settings_set_single_hud(!single);
    // Bit 1 follows the single HUD setting, which has just been flipped: if it was off, the bit
    // now reads 2.
    EXPECT_EQ(hudSettingsBits() & 2, single ? 0 : 2);
    EXPECT_TRUE(layoutBitsChanged(&displays[0]));
    EXPECT_FALSE(layoutBitsChanged(&displays[0])) << "seen";
    settings_set_split_hud(!split);
    EXPECT_TRUE(layoutBitsChanged(&displays[0]));
    settings_set_single_hud(single);
    settings_set_split_hud(split);
    // The array is about to go out of scope, and a later display at the same address must count as
    // new.
    for (int& d : displays) layoutBitsForget(&d);
}

}  // namespace
