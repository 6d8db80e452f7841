// A race car's menu wheel: loaded from the aftermarket wheel's menu file or from the car's menu
// model file, and chosen while driving for the slow wheels, with the brake fit made again when a
// wheel's wheel changes.
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_model_switches.h"
#include "game/carmodel/menu_tyre_files.h"
#include "game/carmodel/race_car_model.h"
#include "kernel/game_heap.h"

void RaceCarModel::loadMenuWheel(const char* menuCarPath) {
    if (menuWheelState_ != 0 || !block_) return;
    // The state is 2 before anything can fail, so each failing return below leaves it there and a
    // later call stops at the first test. A wheel in place turns it to 1, and freeMenuWheel sets
    // it back to 0.
    menuWheelState_ = 2;
    const CarPartFiles& files = carPartFiles();
    uint32_t bytes = 0;
    // A kept wheel name decides alone: when its file is missing or bad the function returns,
    // without falling back on the car's menu file.
    if (wheelName_[0]) {
        char path[96];
        const bool named = carPartPath(path, sizeof path, "menu/wheel/", wheelName_);
        if (!named || !files.size || !files.size(path, &bytes)) {
            gamePrintf("PC: menu wheel %s: not found, the race wheel drawn\n", named ? path : wheelName_);
            return;
        }
        uint8_t* file = files.load ? files.load(path, &bytes) : nullptr;
        // The file's own size must hold the header, and the block's size must lie within it.
        if (!file || bytes < 32 || std::memcmp(file, "KZTW", 4) != 0 || !relocateWheelBlock(file, bytes, path)) {
            gamePrintf("PC: menu wheel %s: not read (or not a wheel file), the race wheel drawn\n", path);
            if (file) gameHeapFree(file);
            return;
        }
        menuWheel_ = file;
        menuWheelSize_ = bytes;
        menuWheelState_ = 1;
        gamePrintf("PC: menu wheel %s: %u bytes\n", path, bytes);
        return;
    }
    const char* path = menuCarPath ? menuCarPath : "";
    if (!menuCarPath || !files.size || !files.size(path, &bytes)) {
        gamePrintf("PC: menu wheel of %s: no menu file, the race wheel drawn\n", path);
        return;
    }
    uint8_t* file = files.load ? files.load(path, &bytes) : nullptr;
    if (!file) {
        gamePrintf("PC: menu wheel of %s: not read, the race wheel drawn\n", path);
        return;
    }
    // The file is not relocated: its wheel part's place is its address less the file's base.
    uint32_t off = 0, size = 0;
    // 24 bytes are enough for the words read here: the file's base address at 0 and the wheel
    // part's address at 16, where 0 means there is no part.
    bool usable = bytes >= 24 && gl_bytes::get32(file, 16) != 0;
    if (usable) {
        off = gl_bytes::get32(file, 16) - gl_bytes::get32(file, 0);
        // With a base of 0x100000 and a part at 0x100400, off is 0x400. A part address below the
        // base wraps to a large number and fails off <= bytes, which has to be tested before bytes
        // - off so that the subtraction can't wrap. The 32 bytes left over cover the part's
        // header, so its mark and its size word can be read.
        usable = off >= 24 && off % 4 == 0 && off <= bytes && bytes - off >= 32 && std::memcmp(file + off, "KZTW", 4) == 0;
    }
    if (usable) {
        // The part gives its own size at 12. In a file of 0x5000 bytes with the part at 0x4000, a
        // size above 0x1000 would make the copy below read past the file.
        size = gl_bytes::get32(file + off, 12);
        usable = size >= 32 && size <= bytes - off;
    }
    if (!usable) {
        gamePrintf("PC: menu wheel of %s: no wheel part, the race wheel drawn\n", path);
        gameHeapFree(file);
        return;
    }
    // The part gets a block of its own, so that the rest of the menu file can be freed and
    // freeMenuWheel has a block start to give back to the heap.
    auto* part = static_cast<uint8_t*>(gameHeapMemalign(64, size));
    if (!part) {
        gamePrintf("PC: menu wheel of %s: no memory for %u bytes, the race wheel drawn\n", path, size);
        gameHeapFree(file);
        return;
    }
    std::memcpy(part, file + off, size);
    gameHeapFree(file);
    // menuWheel_ is set after this succeeds, so a part that fails is freed here and the model
    // never points at it.
    if (!relocateWheelBlock(part, size, path)) {
        gamePrintf("PC: menu wheel of %s: no wheel part, the race wheel drawn\n", path);
        gameHeapFree(part);
        return;
    }
    menuWheel_ = part;
    menuWheelSize_ = size;
    menuWheelState_ = 1;
    gamePrintf("PC: menu wheel of %s: %u bytes\n", path, size);
}

// The wheel block is forgotten while its bytes are still there, then freed. The tyres hold the
// block's model set in menuWheel and compare against it in fitWheel, so both are cleared too, or a
// later wheel at the same address could pass for the one already fitted.
void RaceCarModel::freeMenuWheel() {
    if (menuWheel_) {
        wheelBlockForget(menuWheel_, menuWheelSize_);
        gameHeapFree(menuWheel_);
    }
    menuWheel_ = nullptr;
    menuWheelSize_ = 0;
    menuWheelState_ = 0;
    std::memset(fast_, 0, sizeof fast_);
    for (auto& t : tyres_) {
        t.menuWheel = WheelBlockInfo();
        t.fitWheel = nullptr;
    }
}

// The index is not used, because one loaded block serves all four wheels. Without a block the
// caller gets a default WheelBlockInfo.
WheelBlockInfo RaceCarModel::menuWheelInfo(int) const {
    WheelBlockInfo w;
    if (!menuWheel_) return w;
    w.flags = wheelBlockFlags(menuWheel_, menuWheelSize_);
    w.modelSet = wheelBlockModelSet(menuWheel_, menuWheelSize_);
    w.present = true;
    return w;
}

// Meant to be called for each draw: the brake fit is redone when the wanted wheel differs from the
// fitted one, not on each call. Going through the wheels in rising order lets wheel 1 find wheel
// 0's new fit, and wheel 3 that of wheel 2; in another order the odd wheel makes its own.
void RaceCarModel::chooseWheel(int i, float speed) {
    if (i < 0 || i > 3 || !block_) return;
    RaceTireModel& t = tyres_[i];
    bool useMenu = false;
    if (menuWheel_ && menu_wheels_on()) {
        // The speed goes from m/s to km/h, so 10 becomes 36. The last answer goes in with it,
        // which lets the switch depend on which wheel is showing now; fast_ keeps that answer for
        // each wheel between calls.
        fast_[i] = race_wheel_at_speed(fast_[i] != 0, speed * 3.6f) ? 1 : 0;
        useMenu = !fast_[i];
    }
    t.menuWheel = useMenu ? menuWheelInfo(i) : WheelBlockInfo();
    // A null here stands for the race wheel, both in want and in fitWheel.
    const void* want = useMenu ? t.menuWheel.modelSet : nullptr;
    if (t.fitWheel == want) return;
    // The odd wheel of an axle takes the even one's fit when it was made for the same wheels.
    if ((i & 1) && tyres_[i - 1].fitWheel == want && tyres_[i - 1].wheel.modelSet == t.wheel.modelSet)
        t.copyBrakeFit(tyres_[i - 1]);
    else
        t.fitBrake(useMenu ? &t.menuWheel : nullptr);
}

void RaceCarModel::loadMenuTyre() {
    if (menuTyreState_ != 0 || !block_) return;
    menuTyreState_ = 2;
    // Zero is a valid tyre number; a negative one, the initial value, means the car has none.
    const int32_t number = tyreNumber >= 0 ? tyreNumber : int32_t(file().ownTyreNumber());
    uint32_t bytes = 0;
    uint8_t* block = menu_tyre_read(number, &bytes);
    if (!block) return;
    menuTyre_ = block;
    menuTyreSize_ = bytes;
    menuTyreState_ = 1;
}

// The race tyre and wheel of tyre 0 must be present already, so a call before they are set up does
// nothing. The work space is allocated once and reused by later calls, until freeMenuTyre gives it
// back.
void RaceCarModel::buildMenuTyrePackets() {
    if (!menuTyre_ || !block_ || !tyres_[0].wheel.present || !tyres_[0].tyre.present) return;
    if (!menuTyreSpace_) menuTyreSpace_ = static_cast<uint8_t*>(gameHeapMemalign(64, kTyreWorkSpace));
    if (!menuTyreSpace_) {
        gamePrintf("PC: menu tyres: no memory for their work space (0x%x bytes), the race tyres drawn\n",
                   unsigned(kTyreWorkSpace));
        return;
    }
    TyreBlockInfo menu;
    if (!tyreBlockRead(menuTyre_, menuTyreSize_, true, menu)) return;
    setUpMenuTyres(tyres_, menu, menuTyreSpace_, kTyreWorkSpace);
}

// The packets were built in this car's work space, so the tyres drop them before that space is
// freed.
void RaceCarModel::freeMenuTyre() {
    for (auto& t : tyres_) t.clearMenuPackets();
    // The file is shared with the other cars on the same tyre: this car's use ends.
    menu_tyre_release(menuTyre_);
    if (menuTyreSpace_) gameHeapFree(menuTyreSpace_);
    menuTyre_ = menuTyreSpace_ = nullptr;
    menuTyreSize_ = 0;
    menuTyreState_ = 0;
}
