/*
 * Loads one prize car into a slot of memory its caller owns and draws it through the show-room
 * view. carSlotNeed() tells how large a slot must be; load() then puts the model file at its start
 * and builds the tyres in the room behind the file's data. The slot must outlive the car, as the
 * car does not copy or free it.
 */
#include "game/menu/prizes/car_get_cars.h"

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_file.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/menu_model_switches.h"
#include "game/cars/car_information.h"
#include "game/database/name_code.h"
#include "game/file/file_load.h"
#include "game/menu/screens/car_get_turntable.h"
#include "game/menu/screens/menu_car.h"
#include "game/menu/screens/show_room_view.h"

namespace kzqx_menu {

namespace {

uint32_t roundTo64(uint32_t n) { return (n + 63u) & ~63u; }

// The model path of a known car and its file's size (0 none).
uint32_t modelFile(const char* code, char* path, uint32_t size) {
    CarInformation car;
    if (!code || !car.setCar(code)) return 0;
    const MenuCarServices& s = menuCarServices();
    // Set 2 is used when no service chooses one.
    const int set = s.carModelSet ? s.carModelSet() : 2;
    if (!s.modelPath || !s.modelPath(car.getModelCode(), set, path, size)) return 0;
    return s.fileSize ? s.fileSize(path) : 0;
}

}  // namespace

uint32_t carSlotNeed(const char* code) {
    char path[256];
    const uint32_t size = modelFile(code, path, sizeof path);
    return size ? roundTo64(size) + kMenuCarTyreBytes : 0;
}

TheCar::~TheCar() {
    if (model_) carModel.clearModel();
}

bool TheCar::load(const char* name, uint8_t* slot, uint32_t slotBytes) {
    // The old model is let go before its slot can be overwritten, and model_ stays null until the
    // new one is complete.
    if (model_) carModel.clearModel();
    model_ = nullptr;
    buffer = slot;
    if (!name || !showRoom.setupByCode(name)) {
        gamePrintf("PC: prize car %s is not in the car database\n", name ? name : "?");
        return false;
    }
    code = nameToCode(name);
    char path[256];
    const uint32_t size = modelFile(name, path, sizeof path);
    // The sum is made in 64 bits so that it cannot wrap and pass as small.
    if (size == 0 || !slot || uint64_t(roundTo64(size)) + kMenuCarTyreBytes > slotBytes) {
        gamePrintf("PC: prize car %s: no model file that fits its 0x%X-byte slot\n", name, slotBytes);
        return false;
    }
    if (!loadFile(path, slot, int32_t(roundTo64(size)), 0) || !CarModelFile::relocate(slot, size, path)) return false;
    const CarModelParts parts = CarModelFile(slot, size).parts();
    if (!parts.modelSet || !carModel.setModel(slot + parts.modelSet, carModelPartBytes(parts, parts.modelSet, size), true)) {
        gamePrintf("PC: prize car %s: its body model set is damaged, not shown\n", path);
        return false;
    }
    const CarModelFile file(slot, size);
    // The tyres start at the next multiple of 64 after the data: 100001 bytes put them at 100032.
    // A data size of 0 falls back to the whole file.
    const uint32_t dataEnd = roundTo64(file.dataSize() ? file.dataSize() : size);
    uint8_t* space = dataEnd < slotBytes ? slot + dataEnd : nullptr;
    buildMenuTyres(slot, size, false, nullptr, 0, showRoom, carModel, tyres, space, space ? slotBytes - dataEnd : 0);
    // Set last, so loaded() and draw() do not take a half-loaded car for a finished one.
    model_ = slot;
    return true;
}

void TheCar::draw(CarGetMenuCamera& camera, bool clearDepth, int lights, float ambientLevel, const void* floorShadow) {
    if (!model_) return;
    ShowRoomView view(&showRoom, &camera);
    // The screen lays its own pictures over the cars: each is drawn straight into the frame.
    view.passBuffers = false;
    view.floorShadow = floorShadow;
    // Thousandths to whole units, then halved: a length of 4200 gives 2.1.
    view.floorHalfLength = float(showRoom.spec().length) * 0.001f * 0.5f;
    view.floorHalfWidth = float(showRoom.spec().width) * 0.001f * 0.5f;
    view.clearDepth = clearDepth;
    view.lightCount = lights;
    view.ambientLevel = ambientLevel;
    // The begin and end calls must stay paired around the draw.
    menu_race_model_lod_begin(menu_race_model_on());
    view.draw(carModel, tyres, colour, colour, false, false, true, 1, 0, 1);
    menu_race_model_lod_end();
}

}  // namespace kzqx_menu
