// A race organisation of made-up cars on the synthetic 3000 m loop (checkpoints at 1000 m and
// 2000 m, the racing lines and pit line of the course builder, no road marked as pit lane), with
// the conductor's services pointed at test doubles: every entry gets the made-up car's CarSpec,
// display events are logged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../dynamics/car_spec_fixture.h"
#include "base/memory/unit_arena.h"
#include "course_builder/course_builder.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/course_files_fake.h"
#include "game/flow/race_memory.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"
#include "kernel/game_heap.h"

struct DisplayEventLog {
    int kind, car, a, b;
};

inline std::vector<DisplayEventLog>& displayEvents() {
    static std::vector<DisplayEventLog> log;
    return log;
}

inline MadeUpRows& fixtureRows() {
    static MadeUpRows rows;
    return rows;
}

class RaceFixture {
public:
    static constexpr uint32_t kUnit = 13631488, kBlock = 13631616;

    // edit: a change to the course before it is built.
    explicit RaceFixture(void (*edit)(coursebuild::Course&) = nullptr) {
        dynamics::carGlobalParamsReset();
        conductorServicesReset();
        displayEvents().clear();
        fixtureRows() = MadeUpRows{};
        ConductorServices& s = conductorServices();
        s.entrySpec = [](const RaceEntryCar&, int, int, dynamics::CarSpec& spec) {
            spec = specFromRows(fixtureRows());
            fitRoadTyres(spec);
            fitSuspension(spec);
            return true;
        };
        s.displayEvent = [](RaceOrganization&, int kind, int car, int a, int b) {
            displayEvents().push_back({kind, car, a, b});
        };
        courseFilesReset();
        void* block = gameHeapAlloc(kBlock);
        gameHeapFree(raceCourseArena().attachBlock(block, kBlock, kUnit));
        coursebuild::Course c = coursebuild::loop(1000.0f, 500.0f);
        coursebuild::addLoopLines(c, 1000.0f, 500.0f);
        coursebuild::roadSideWalls(c);
        // The road is tarmac (smooth, no bumps). No stretch of it is pit lane:
        // the pit-lane tests put their cars in it.
        for (coursebuild::Section& s : c.sections) {
            for (coursebuild::Triangle& t : s.triangles) t.second &= ~1, t.surface = 0;
        }
        std::erase_if(c.markers, [](const coursebuild::Marker& m) { return m.key == 1; });
        c.markers.push_back({2, 1, 1000.0f});
        c.markers.push_back({2, 1, 2000.0f});
        if (edit) edit(c);
        coursebuild::Options options;
        options.base = 0x00C00000;
        files.add("courses/US", "loop", coursebuild::build(c, options));
        courseRegionFolderFrom(files);
        organization.setEntries(&entries);
        organization.setCourse(&course);  // the organisation owns both
        organization.courseCode = nameToCode("loop");
        course.load(organization.courseCode);
    }
    ~RaceFixture() {
        course.freeData();
        if (void* block = raceCourseArena().detachBlock()) gameHeapFree(block);
        courseFilesReset();
        conductorServicesReset();
    }

    // n entries, entry 0 the player's.
    void addCars(int n) {
        for (int i = 0; i < n; ++i) {
            RaceEntryCar* e = new RaceEntryCar();  // the entry list owns it
            cars.push_back(e);
            e->information.inputId = i == 0 ? 256 : 0;
            e->startNumber = i;
            entries.add(e);
        }
    }

    // Starts the conductor as a race object's start does.
    void start(DynamicsConductor& conductor, int mode = 0) {
        organization.reset();
        conductor.setOrganization(&organization);
        conductor.count = entries.count;
        for (int i = 0; i < entries.count; ++i) entries.at(i)->dynamics = &conductor.car(i);
        conductor.initialize(mode);
    }

    FakeCourseFiles files;
    RaceCourse& course = *new RaceCourse();
    RaceEntryPS2& entries = *new RaceEntryPS2();
    RaceOrganization organization;
    std::vector<RaceEntryCar*> cars;
};
