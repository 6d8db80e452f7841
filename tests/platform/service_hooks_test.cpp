// The service hooks' registry: which hooks are still at their stand-ins, and the start-up report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/log/service_hooks.h"
#include "support/log_capture.h"

namespace {

int hooksStandInA() { return 1; }
int hooksGameA() { return 2; }
void hooksGameB(int) {}

struct HooksTestTable {
    int (*first)() = hooksStandInA;
    int data = 0;  // not a hook: never compared
    void (*second)(int) = nullptr;
};
// Only this copy is changed by the test; the const one below keeps the initial values to compare
// with.
HooksTestTable gHooksInUse;
const HooksTestTable kHooksStandIns;
using HooksTestSlot = int (*)();
HooksTestSlot gHooksSlot = nullptr;
const HooksTestSlot kHooksNoSlot = nullptr;

// Listed with second before first, so the sorted names the test expects cannot come from the order
// given here.
const service_hook kHooksTestNames[] = {
    KZ8_SERVICE_HOOK(HooksTestTable, second, "zz.test.second"),
    KZ8_SERVICE_HOOK(HooksTestTable, first, "zz.test.first"),
};
const service_hook kHooksSlotNames[] = {service_hook_slot<HooksTestSlot>("zz.slot")};
// The function hands out the address of the live table, so values assigned after the registration
// are seen by the next report.
const service_hook_table kHooksTestTable =
    service_hook_table_of([]() -> const void* { return &gHooksInUse; }, &kHooksStandIns, kHooksTestNames);
const service_hook_table kHooksSlotTable =
    service_hook_table_of([]() -> const void* { return &gHooksSlot; }, &kHooksNoSlot, kHooksSlotNames);

// The hooks at their defaults whose names start with "zz.", in the order given.
std::vector<std::string> hooksOfTest() {
    const char* names[512] = {};
    // The loop below stops at 512 as well as at n, so a count above the array's size never reads
    // past it.
    const int n = service_hooks_at_default(names, 512);
    std::vector<std::string> ours;
    for (int i = 0; i < n && i < 512; ++i) {
        EXPECT_NE(names[i], nullptr) << "name " << i << " of " << n;
        // Other hooks of the program may be at default too; the prefix keeps them out of the
        // expected lists.
        if (names[i] && std::string(names[i]).rfind("zz.", 0) == 0) ours.push_back(names[i]);
    }
    return ours;
}

// The report's summary: hooks at default and hooks registered.
std::pair<int, int> hooksSummary(const LogCapture& log) {
    // Stays at -1 for both numbers when no summary line is found, which the ASSERT_GE on the
    // registered count catches.
    int atDefault = -1, registered = -1;
    for (const std::string& line : log.lines())
        if (std::sscanf(line.c_str(), "hooks: %d at default of %d", &atDefault, &registered) == 2) break;
    return {atDefault, registered};
}

}  // namespace

TEST(ServiceHooks, NamesTheHooksStillAtTheirStandInsInNameOrder) {
    LogCapture before;
    service_hooks_report();
    // Taken before the test's own tables are added, as the later counts are this base plus the
    // test's hooks.
    const std::pair<int, int> base = hooksSummary(before);
    ASSERT_GE(base.second, 0);
    EXPECT_LE(base.first, base.second);

    ASSERT_TRUE(service_hooks_add(&kHooksTestTable));
    ASSERT_TRUE(service_hooks_add(&kHooksSlotTable));
    EXPECT_EQ(hooksOfTest(), (std::vector<std::string>{"zz.slot", "zz.test.first", "zz.test.second"}));

    // The first case sets first and leaves second and slot null, so two names remain. Data goes
    // between 0 and 7 without changing any list.
    const struct {
        int (*first)();
        int data;
        void (*second)(int);
        HooksTestSlot slot;
        std::vector<std::string> atDefault;
    } cases[] = {
        {hooksGameA, 0, nullptr, nullptr, {"zz.slot", "zz.test.second"}},
        {hooksStandInA, 7, hooksGameB, nullptr, {"zz.slot", "zz.test.first"}},
        {hooksGameA, 7, hooksGameB, hooksGameA, {}},
        {hooksStandInA, 0, nullptr, hooksGameA, {"zz.test.first", "zz.test.second"}},
    };
    for (const auto& c : cases) {
        gHooksInUse.first = c.first;
        gHooksInUse.data = c.data;
        gHooksInUse.second = c.second;
        gHooksSlot = c.slot;
        EXPECT_EQ(hooksOfTest(), c.atDefault);

        LogCapture log;
        const int reported = service_hooks_report();
        // The return value covers the whole registry: with two of the test's hooks at default it
        // is the base's count plus 2.
        EXPECT_EQ(reported, base.first + int(c.atDefault.size()));
        const std::vector<std::string> lines = log.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("hooks: at default: ", 0) == 0; }),
                  reported);
        for (const std::string& name : c.atDefault)
            EXPECT_TRUE(log.contains("hooks: at default: " + name + "\n")) << name << "\n" << log.text();
        for (const char* name : {"zz.slot", "zz.test.first", "zz.test.second"}) {
            const bool listed = std::find(c.atDefault.begin(), c.atDefault.end(), name) != c.atDefault.end();
            EXPECT_EQ(log.contains(std::string("hooks: at default: ") + name + "\n"), listed) << name;
        }
        // Three more registered than in the base: two from the table and one slot, whether or not
        // they are at default.
        EXPECT_EQ(hooksSummary(log), std::make_pair(reported, base.second + 3));
    }
    gHooksInUse = HooksTestTable();
    gHooksSlot = nullptr;
}
