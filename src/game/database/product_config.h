// The game's product configuration: which cars, courses, events, demos, prices and prize cars
// this edition offers. It is made once from a `.gcf` image that is checked whole first; the
// answers come from the checked rows, in the file's order, so that the 32-bit and 64-bit
// builds answer alike and a damaged file is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"

class ProductConfig {
public:
    static void load();
    static ProductConfig* instance();
    // A configuration from a `.gcf` image; a refused image gives one with no sections.
    static ProductConfig* fromImage(const void* bytes, size_t size, bool unlockArcade);
    static void resetForTest();

    bool hasSection(int32_t kind) const;

    int idleSeconds() const;
    int demoTimeLimit() const;

    int categoryCarCount(const char* category) const;
    const char* categoryCar(int index, const char* category) const;
    const char* categoryCarRace(int index, const char* category) const;
    bool isCategoryCarSelectable(int index, const char* category) const;
    int categoryCarLevel(int index, const char* category) const;
    int categoryCarRaceStep(int index, const char* category) const;

    int courseCount(const char* list) const;
    const char* courseName(int index, const char* list) const;
    bool isCourseAvailable(int index, const char* list) const;
    int courseLevel(int index, const char* list) const;
    int courseLength(int index, const char* list) const;
    int courseIndex(const char* course, const char* list) const;
    int courseMaxLevel(const char* list) const;
    int courseListLevel(const char* list) const;

    int demoCount() const;
    const char* demoRace(int index) const;
    const char* demoCourse(int index) const;
    const char* demoShopCar(int index) const;
    int demoShopCarPosition(int index) const;
    int demoRequirement(int index) const;

    int cardDemoCount() const;
    const char* cardDemoName(int index) const;
    int cardDemoLevel(int index) const;

    int eventCount() const;
    const char* eventName(int index) const;
    int eventIndex(const char* event) const;
    bool hasEvent(const char* event) const;
    int eventRequirement(const char* event) const;

    int bestTimeCount() const;
    const char* bestTimeCourse(int index) const;
    int bestTimeIndex(const char* course) const;

    int servicePrice(const char* service) const;

    int prizeSetCount() const;
    const char* prizeSetName(int index) const;
    int prizeSetIndex(const char* set) const;
    int prizeCarCount(const char* set) const;
    const char* prizeCar(const char* set, int index, int* replaced = nullptr) const;
    int prizeCarColor(const char* set, int index) const;
    int prizeCarWeight(const char* set, int index) const;
    int singleCarPrizeSetCount() const;

    static const char* regionalCarCode(const char* carCode, int* replaced = nullptr);

    void unlockArcade();

private:
    struct List {
        std::string name;
        std::vector<size_t> rows;
    };
    struct Section {
        bool present = false;
        std::vector<size_t> rows;  // flat lists
        std::vector<List> lists;   // named lists
    };

    ProductConfig() = default;
    const Section& section(int32_t kind) const;
    Section& section(int32_t kind);
    const List* namedList(int32_t kind, const char* name) const;
    const List* sortedList(const char* name) const;
    int flatSearch(int32_t kind, const char* name) const;
    const GcfNamedValue* named(int32_t kind, int index) const;

    GcfConfig rows_;
    bool general_ = false;
    Section cars_, courses_, events_, bestTimes_, services_, demos_, cardDemos_, prizes_;
};

// The product configuration's path for the game's language: gameconf/product.gcf, or its _us or
// _eu variant for other languages when that file or its SQLite form is in the game data.
const char* product_config_path();
// A `.gcf` image made from the SQLite form beside the path (sections it lacks taken from the
// `.gcf`), or false when the `.gcf` is to be read instead.
bool product_config_load(const char* path, std::vector<uint8_t>& image);
