// The car-won screens' test set-up: a data folder of made-up car files ("good" loads, "broken"
// has a damaged model set, "missing" has no model file), their rows in the car and colour
// databases, the game heap as the game's memory, and the menus' files read from memory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "console_images.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/menu/screens/menu_car.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "model_set_builder/model_set_builder.h"

namespace cargettest {

// A lit body of one material whose ambient part is 0.5; its emission of 0.25 is the brake lamps'
// glow, which the brake's level scales.
inline std::vector<uint8_t> bodySet(uint32_t address) {
    modelsetbuild::Spec s;
    s.streams = {{4, 0, 0}};
    modelsetbuild::Packet lit{{1u << 9}};
    lit.lighting = 1;
    s.packets = {lit};
    s.materials = 1;
    s.materialValues = {0.5f, 0.5f, 0.5f, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.25f, 0.25f, 0.25f, 1, 1};
    s.materialFlags = {1};
    return modelsetbuild::build(s, address);
}
// A stream that reads past the set's end.
inline std::vector<uint8_t> damagedSet(uint32_t address) {
    modelsetbuild::Spec s;
    s.streams = {{4, 0, 8, 0xFE, 0}};
    s.packets.resize(1, modelsetbuild::Packet{{0}});
    return modelsetbuild::build(s, address);
}

inline std::string carFile(std::vector<uint8_t> (*set)(uint32_t)) {
    carmodelbuild::Spec s;
    s.modelSet = set;
    const std::vector<uint8_t> v = carmodelbuild::build(s);
    return std::string(v.begin(), v.end());
}

// Each car's body names a model of its own name; the model's file is "menu/cars/<model>".
inline bool modelPath(uint64_t code, int set, char* out, uint32_t size) {
    for (const char* m : {"m_good", "m_broken", "m_missing"}) {
        if (code == nameToCode(m)) {
            std::snprintf(out, size, "%s%s", set == 0 ? "cars/day/" : "menu/cars/", m);
            return true;
        }
    }
    return false;
}
inline int menuModelSet() { return 2; }

class CarGetCarsTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        saved_ = kzqx_menu::menuCarServices();
        kzqx_menu::MenuCarServices& s = kzqx_menu::menuCarServices();
        s.modelPath = modelPath;
        s.carModelSet = menuModelSet;
        // Three cars whose bodies are the models "m_good", "m_broken" and "m_missing".
        std::vector<fixtures::Record> cars, bodies;
        for (const char* name : {"good", "broken", "missing"}) {
            const std::string body = std::string("b_") + name, model = std::string("m_") + name;
            fixtures::Record car(264);
            car.u64(0, nameToCode(name)).u64(8 + 8 * 5, nameToCode(body.c_str()));
            cars.push_back(car);
            fixtures::Record b(72);
            b.u64(0, nameToCode(body.c_str())).u64(24, nameToCode(model.c_str())).u16(54, 1785);
            bodies.push_back(b);
        }
        sortByCode(cars);
        sortByCode(bodies);
        database_ = fixtures::paramdb_with({{5, fixtures::table_block(2087, 5, 72, bodies)},
                                            {30, fixtures::table_block(2087, 30, 264, cars)}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
        colours_ = fixtures::carcolor({{nameToCode("m_good"), 4, {0x501}}, {nameToCode("m_broken"), 4, {0x501}},
                                       {nameToCode("m_missing"), 4, {0x501}}},
                                      {{0x501, 1, 1, 0x80C0C0C0u}});
        colourNames_ = fixtures::string_file({"", "Silver"});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
        good_ = carFile(bodySet);
        put("menu/cars/m_good", good_);
        put("menu/cars/m_broken", carFile(damagedSet));
        // The car-won screen's picture set (its floor shadows are not drawn).
        put("menu/prize_get.img", std::string(64, '\0'));
        start_files();
        gameHeapInit();
        uint32_t heapSize = 0;
        void* gameMemory = game_heap(&heapSize);
        rvg_game_memory_set(gameMemory, heapSize);
    }
    void TearDown() override {
        globalCarDataBase.paramdb = nullptr;
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
        kzqx_menu::menuCarServices() = saved_;
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        LoadsTest::TearDown();
    }

    static void sortByCode(std::vector<fixtures::Record>& rows) {
        std::sort(rows.begin(), rows.end(), [](const fixtures::Record& a, const fixtures::Record& b) {
            uint64_t x, y;
            std::memcpy(&x, a.bytes.data(), 8);
            std::memcpy(&y, b.bytes.data(), 8);
            return x < y;
        });
    }

    std::string database_, colours_, colourNames_, good_;
    kzqx_menu::MenuCarServices saved_;
};

// The menus' files from memory: the car-won screen's link file and page.
inline std::map<std::string, std::vector<uint8_t>>& menuFiles() {
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}
inline std::vector<std::string>& menuReads() {
    static std::vector<std::string> reads;
    return reads;
}
inline uint8_t* readMenu(const char* path, uint32_t* size) {
    menuReads().push_back(path);
    auto it = menuFiles().find(path);
    if (it == menuFiles().end()) return nullptr;
    auto* block = static_cast<uint8_t*>(gameHeapAlloc(it->second.size() + 1));
    std::memcpy(block, it->second.data(), it->second.size());
    *size = uint32_t(it->second.size());
    return block;
}

}  // namespace cargettest
