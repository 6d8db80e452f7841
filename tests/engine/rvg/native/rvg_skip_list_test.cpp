#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/rvg/exec/rvg_skip_list.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

TEST(SkipList, WordsBetweenCommasTurnCategoriesOn) {
    struct Case {
        const char* value;
        bool on, local, envmtx, envmap, lights, constant, ad, alpha, self;
    };
    const Case cases[] = {
        {nullptr, false, false, false, false, false, false, false, false, false},
        {"", false, false, false, false, false, false, false, false, false},
        {"envmap,alpha", true, false, false, true, false, false, false, true, false},
        // A word that names no category turns the list on and leaves everything in.
        {"envma", true, false, false, false, false, false, false, false, false},
        {"local,envmtx,lights,const,ad,self", true, true, true, false, true, true, true, false, true},
        // Whole words only: "adx" is not "ad", nor " self" "self".
        {"adx, self", true, false, false, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const RvgSkipList l = rvg_skip_list_parse(c.value);
        EXPECT_EQ(l.on, c.on);
        EXPECT_EQ(l.local, c.local);
        EXPECT_EQ(l.envmtx, c.envmtx);
        EXPECT_EQ(l.envmap, c.envmap);
        EXPECT_EQ(l.lights, c.lights);
        EXPECT_EQ(l.constant, c.constant);
        EXPECT_EQ(l.ad, c.ad);
        EXPECT_EQ(l.alpha, c.alpha);
        EXPECT_EQ(l.self, c.self);
    }
}

TEST(SkipList, DrawsLeftOutByTheirCategory) {
    struct Case {
        const char* list;
        RvgSkipDraw draw;
        bool skipped;
    };
    // part, light kind, C = Ad, alpha alone, depth as frame, self-textured
    const Case cases[] = {
        {"local", {true, 4, false, false, false, false}, true},
        {"local", {true, 5, false, false, false, false}, false},
        {"envmtx", {true, 5, false, false, false, false}, true},
        {"envmap", {true, 6, false, false, false, false}, true},
        {"const", {true, 7, false, false, false, false}, true},
        {"lights", {true, 1, false, false, false, false}, true},
        {"lights", {true, 3, false, false, false, false}, true},
        {"lights", {true, 4, false, false, false, false}, false},
        {"lights", {true, 8, false, false, false, false}, false},  // the flare glow is no lights program
        // A GS draw has no lighting program.
        {"envmap", {false, 6, false, false, false, false}, false},
        {"ad", {false, 0, true, false, false, false}, true},
        {"ad", {true, 1, true, false, false, false}, true},
        {"alpha", {false, 0, false, true, false, false}, true},
        {"alpha", {false, 0, false, true, true, false}, false},  // a depth frame writes no alpha
        {"self", {false, 0, false, false, false, true}, true},
        {"self", {false, 0, true, true, false, false}, false},
        {"", {true, 4, true, true, false, true}, false},  // the list is off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(rvg_skip_match(rvg_skip_list_parse(c.list), c.draw), c.skipped);
    }
}

// The process's own list is read from KZ8PC_RVG_SKIP once, at its first use, and says so; the
// draws it names are left out. In a program of its own, so that nothing has read the list before.
TEST(SkipList, TheProcessListComesFromTheSettingOnceAndSaysSo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_env("KZ8PC_RVG_SKIP", "ad,self");
            LogCapture log;
            const bool on = rvg_skip_list();
            set_env("KZ8PC_RVG_SKIP", "alpha");  // read once: no longer looked at
            const bool ad = rvg_skip_match(RvgSkipDraw{false, 0, true, false, false, false});
            const bool self = rvg_skip_match(RvgSkipDraw{false, 0, false, false, false, true});
            const bool alpha = rvg_skip_match(RvgSkipDraw{false, 0, false, true, false, false});
            const bool said =
                log.contains("rvg: KZ8PC_RVG_SKIP=ad,self: those draws are left out (a debug aid)") && log.lines().size() == 1;
            std::exit(on && ad && self && !alpha && said ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
