/*
 * Checks the region setting and the units chosen from it. The first tests set a region through
 * RegionScope, or fill a UnitSettings of their own, and compare plain results. The later ones go
 * through global state: regionSelect stores the region and derives regionUnits and activeUnits,
 * while a unit fixed in the settings overrides the region's in activeUnits alone. A settings
 * change reaches activeUnits at the next units_refresh or regionSelect. Those settings outlive a
 * test, so each is put back to -1, the automatic choice.
 */
#include <gtest/gtest.h>

#include "files/settings/settings.h"
#include "game/database/region_units.h"
#include "region_scope.h"
#include "support/log_capture.h"

namespace {
}  // namespace

TEST(Region, LockTable) {
    // Rows: RegionLock 0..9; columns: regions JP, US, BR, FR, GR, IT, SP.
    const char* const locked[10] = {
        "0000000",  // 0: never
        "1101111",  // 1: unless UK
        "0010000",  // 2: in UK
        "1011111",  // 3: unless US
        "0100000",  // 4: in US
        "1100000",  // 5: unless Europe
        "0011111",  // 6: in Europe
        "0111111",  // 7: unless Japan
        "1000000",  // 8: in Japan
        "0000000",  // 9: never
    };
    // Each string is indexed by region, so lock 5, "1100000", must report a lock for regions 0 and
    // 1 and none for 2 to 6.
    for (int32_t lock = 0; lock < 10; ++lock) {
        for (int32_t region = 0; region < 7; ++region) {
            RegionScope r(region);
            EXPECT_EQ(region_lock_check(lock), locked[lock][region] == '1') << "lock " << lock << " region " << region;
        }
    }
}

TEST(Region, NamesAndTests) {
    const char* names[] = {"JP", "US", "BR", "FR", "GR", "IT", "SP"};
    for (int32_t region = 0; region < 7; ++region) {
        RegionScope r(region);
        EXPECT_STREQ(regionSetting.name(), names[region]);
        EXPECT_EQ(isEurope(), region >= 2);
        EXPECT_EQ(isUK(), region == 2);
    }
    // One past the named regions: there is no name to give, yet it still counts as Europe, as the
    // regions from 2 up do.
    RegionScope other(7);
    EXPECT_EQ(regionSetting.name(), nullptr);
    EXPECT_TRUE(isEurope());
    EXPECT_FALSE(isJapan() || isRegionUs() || isUK());
}

TEST(Units, ConversionsAsTheDisplaysShowThem) {
    UnitSettings u;
    u.select(0);
    // The cast drops the fraction: 280 PS is about 205.9 kW and shows as 205.
    EXPECT_EQ(int(u.powerFromPs(280.0f)), 205) << "280 PS is 205 kW";
    EXPECT_STREQ(u.powerUnit(), "kW");
    EXPECT_FLOAT_EQ(u.torqueFromKgfm(10.0f), 98.0f);
    EXPECT_FLOAT_EQ(u.speedFromMps(10.0f), 36.0f);
    // The second argument tells the unit of the number passed in: 1 for miles, converted to 161 km
    // here, and 0 for kilometres, left alone until miles are selected.
    EXPECT_EQ(u.convertDistance(100, 1), 161);
    EXPECT_EQ(u.convertDistance(100, 0), 100);
    u.select(2);
    EXPECT_NEAR(u.speedFromMps(10.0f), 22.37f, 0.005f);
    EXPECT_EQ(u.convertDistance(100, 0), 62);
    EXPECT_NEAR(u.powerFromPs(100.0f), 98.619f, 0.001f);
    EXPECT_STREQ(u.distanceUnit(), "miles");
    EXPECT_STREQ(u.speedUnit(), "mph");
    // Values outside the unit lists must give the placeholder texts and an unconverted speed, not
    // an index outside a table.
    u.system = 5;
    u.power = 9;
    u.torque = -1;
    EXPECT_STREQ(u.distanceUnit(), "DDD");
    EXPECT_STREQ(u.shortDistanceUnit(), "DDD");
    EXPECT_STREQ(u.speedUnit(), "VVV");
    EXPECT_STREQ(u.powerUnit(), "PPP");
    EXPECT_STREQ(u.torqueUnit(), "TTT");
    EXPECT_FLOAT_EQ(u.speedFromMps(10.0f), 10.0f);
}

TEST(Units, RegionSelectChoosesTheRegionsUnits) {
    RegionScope keep(1);
    int32_t courseRegion = -1;
    // A lambda without captures can reach a static but not a local, hence this pointer. It points
    // into this test's frame, so the hook is cleared before the test returns.
    static int32_t* seen;
    seen = &courseRegion;
    region_set_course_region_hook([](int32_t index) { *seen = index; });
    struct Case {
        int32_t region;
        const char* speed;
        const char* power;
        const char* torque;
        int32_t course;
    } cases[] = {{0, "km/h", "PS", "kgf.m", 1}, {1, "mph", "HP", "ft.lb", 2}, {2, "km/h", "BHP", "kgf.m", 3},
                 {3, "km/h", "CV", "kgf.m", 4},  {4, "km/h", "PS", "kgf.m", 4},  {5, "km/h", "BHP", "kgf.m", 4},
                 {6, "km/h", "BHP", "kgf.m", 4}, {7, "km/h", "kW", "Nm", 4}};
    // The order matters for the last case: region 7 expects 4 because region 6 left it there.
    for (const Case& c : cases) {
        LogCapture log;
        regionSelect(c.region);
        EXPECT_EQ(regionSetting.value, c.region);
        EXPECT_STREQ(activeUnits.speedUnit(), c.speed) << c.region;
        EXPECT_STREQ(activeUnits.powerUnit(), c.power) << c.region;
        EXPECT_STREQ(activeUnits.torqueUnit(), c.torque) << c.region;
        EXPECT_EQ(courseRegion, c.course) << c.region << ": region 7 leaves the course region alone";
        EXPECT_TRUE(log.contains(std::string("PC: units: ") + c.speed + ", " + c.power + ", " + c.torque)) << log.text();
    }
    // A fixed power unit survives a region change: activeUnits shows kW while regionUnits still
    // holds the region's HP.
    settings_set_power_unit(4);
    regionSelect(1);
    EXPECT_STREQ(activeUnits.speedUnit(), "mph");
    EXPECT_STREQ(activeUnits.powerUnit(), "kW");
    EXPECT_STREQ(activeUnits.torqueUnit(), "ft.lb");
    EXPECT_STREQ(regionUnits.powerUnit(), "HP");
    settings_set_power_unit(-1);
    region_set_course_region_hook(nullptr);
}

TEST(RegionUnits, AUnitChangedInTheSettingsShowsFromTheNextFrameTick) {
    regionSelect(1);
    // Brings activeUnits up to date first, so that the refresh logged below has the torque change
    // alone to report.
    units_refresh();
    settings_set_torque_unit(2);
    EXPECT_STREQ(activeUnits.torqueUnit(), "ft.lb") << "until the frame tick";
    {
        LogCapture log;
        units_refresh();
        EXPECT_STREQ(activeUnits.torqueUnit(), "Nm");
        EXPECT_STREQ(activeUnits.speedUnit(), "mph");
        EXPECT_TRUE(log.contains("PC: units: mph, HP, Nm (the language's: mph, HP, ft.lb)")) << log.text();
    }
    {
        LogCapture log;
        units_refresh();
        EXPECT_FALSE(log.contains("PC: units:")) << "nothing changed since";
    }
    settings_set_torque_unit(-1);
    settings_set_speed_unit(0);
    units_refresh();
    EXPECT_STREQ(activeUnits.speedUnit(), "km/h");
    EXPECT_STREQ(activeUnits.torqueUnit(), "ft.lb") << "auto: the language's again";
    settings_set_speed_unit(-1);
    units_refresh();
}
