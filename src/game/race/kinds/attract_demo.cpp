/*
 * Steps a wrapping index through the demo list to an entry the licence allows, then pairs it with
 * a race of the same course kind.
 */
#include "game/race/kinds/attract_demo.h"

AttractDemoChoice attractDemoChoose(const std::vector<AttractDemoEntry>& entries, int32_t& demoIndex, bool licenceS,
                                    int (*courseKind)(const char*), int (*raceCourseKind)(const char*)) {
    AttractDemoChoice choice;
    const int n = int(entries.size());
    const int level = licenceS ? 1 : 0;
    int index = demoIndex;
    int c = -1;
    for (int tried = 0; tried < n; ++tried) {
        // With three entries and index 2 this tries 0, 1, then 2 itself.
        index = index < 0 ? 0 : (index + 1) % n;
        if (entries[size_t(index)].requirement <= level) {
            c = index;
            break;
        }
    }
    if (c < 0) return choice;
    demoIndex = c;
    choice.shown = c;
    const int kind = courseKind ? courseKind(entries[size_t(c)].course) : 0;
    int e = c;
    for (int tried = 0; tried < n; ++tried) {
        // Starts at c itself; with no match e ends one before c, wrapping round.
        e = (c + tried) % n;
        if (raceCourseKind && raceCourseKind(entries[size_t(e)].race) == kind) break;
    }
    choice.entry = e;
    return choice;
}

int32_t& attractDemoIndex() {
    static int32_t index = -1;
    return index;
}
