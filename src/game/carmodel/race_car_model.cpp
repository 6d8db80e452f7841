/*
 * Keeps one car's model file in memory and draws the car from it: body, shadows, tyres and lamp
 * flares. Either load call ends in attachModel, which takes the block over and makes its offsets
 * usable. Tyre and wheel files can then be loaded beside it; tyreBlock and wheelBlock choose
 * between such a file and the car file's own part, and setUpTyres builds the four wheels from that
 * choice, so it belongs after the loads and before the tyres are drawn. tick advances the state
 * the draws read, and beginInterpolatedDraw and endInterpolatedDraw shift part of it for one draw
 * and put it back. The draw calls return at once while no block is held.
 */
#include "game/carmodel/race_car_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/fast_math.h"
#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "game/carmodel/car_part_blocks.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_tyre_files.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "kernel/game_heap.h"

namespace {

// Degrees in a radian: poses hold radians, while the rvgRotate calls take degrees.
constexpr float kDegrees = 57.29578f;

// A pattern lights `pulses` times from the start of each period; the pulses begin `spacing` apart
// and last `width`. Kind 1 is lit for 0.25 of its 0.4 and its spacing exceeds the period, so a
// second pulse never starts. Kind 2 gives five pulses of 0.05 end to end, then stays dark from
// 0.25 to 0.9.
struct BlinkPattern {
    float period;
    int32_t pulses;
    float spacing, width;
};
constexpr BlinkPattern kBlink[2] = {{0.4f, 1, 0.5f, 0.25f}, {0.9f, 5, 0.05f, 0.05f}};

// Blink kinds 1 and 2; a kind whose low byte has bit 7 set, or any other, is steady.
int blinkKind(const uint8_t* lamp) {
    uint32_t kind = gl_bytes::get32(lamp, 108);
    return (kind == 1 || kind == 2) ? int(kind) : 0;
}

// The end of the body model set within the file: the nearest part after it, else the file's end.
CarModelFileRead g_reader = nullptr;

}  // namespace

// Has to be set before load is called with a path. The block the reader returns is later freed
// with gameHeapFree, so it must come from the game heap.
void setCarModelFileReader(CarModelFileRead reader) { g_reader = reader; }

// A model already held counts as success whatever the path, so release must come first to change
// cars.
bool RaceCarModel::load(const char* path) {
    if (block_) return true;
    if (!path || !path[0]) return false;
    if (!g_reader) {
        gamePrintf("PC: car model %s: no file reader, not loaded\n", path);
        return false;
    }
    uint32_t size = 0;
    uint8_t* block = g_reader(path, &size);
    if (!block) {
        gamePrintf("PC: car model %s: not read\n", path);
        return false;
    }
    return attachModel(block, size, path);
}

void RaceCarModel::setTyres(int32_t front, int32_t rear, bool rain) {
    frontTyre = front;
    rearTyre = rear;
    rainTyres = rain;
}

// The name is copied, so the caller's string need not outlive the call; a name too long for
// wheelName_ is cut short. `wheel` is either null or points at this object's own buffer, which is
// why copyModel goes through here rather than copying the pointer.
void RaceCarModel::setWheel(const char* name) {
    if (!name) {
        wheel = nullptr;
        wheelName_[0] = '\0';
        return;
    }
    std::strncpy(wheelName_, name, sizeof wheelName_ - 1);
    wheelName_[sizeof wheelName_ - 1] = '\0';
    wheel = wheelName_;
}

// Returns the lamp's level from 0 to 1. Kind 2 at time 0.12 with no phase: n is 2, the third
// pulse, t becomes 0.02 within it, u is 0.02 / 0.025 - 1 = -0.2 and the level is 0.96. Kind 1 at
// 0.3 is past its 0.25 width and gives 0.
float carLampBlink(int kind, float timer, float phase) {
    if (kind < 1 || kind > 2) return 1.0f;
    const BlinkPattern& b = kBlink[kind - 1];
    float t = timer + phase;
    // One subtraction is enough as long as the phase is no longer than a period, because tick
    // keeps the timer itself within one.
    if (t > b.period) t -= b.period;
    int n = int(t / b.spacing);
    if (n >= b.pulses) return 0.0f;
    t -= float(n) * b.spacing;
    if (t > b.width) return 0.0f;
    // u runs from -1 to 1 across the pulse, so the level is a parabola: dark at both ends and full
    // in the middle.
    float u = t / (b.width * 0.5f) - 1.0f;
    return 1.0f - u * u;
}

RaceCarModel::~RaceCarModel() { release(); }

// Works on a copy, so the caller keeps its bytes unchanged. The allocation is rounded up to a
// multiple of 64 and the tail zeroed (100 bytes take 128, the last 28 zero), but the true size is
// what attachModel gets, so the padding is never taken for file data.
bool RaceCarModel::load(const uint8_t* bytes, uint32_t size, const char* name) {
    if (block_) return true;
    if (!bytes || !size) return false;
    uint32_t n = (size + 63) & ~63u;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, n));
    if (!block) {
        gamePrintf("PC: %s %s: no memory for %u bytes, not loaded\n", "car model", name ? name : "?", n);
        return false;
    }
    std::memcpy(block, bytes, size);
    std::memset(block + size, 0, n - size);
    return attachModel(block, size, name);
}

// Owns the block from the call on: it is either kept or freed here, and the caller must not free
// it after a failure. Whatever was held before is released first, even if the new block is then
// refused.
bool RaceCarModel::attachModel(uint8_t* block, uint32_t size, const char* name) {
    release();
    if (!block) return false;
    if (!CarModelFile::relocate(block, size, name)) {
        gameHeapFree(block);
        return false;
    }
    CarModelParts parts = CarModelFile(block, size).parts();
    if (parts.modelSet && !model_.setModel(block + parts.modelSet, carModelPartBytes(parts, parts.modelSet, size), true)) {
        // The file is refused whole: a body that cannot be drawn is no model.
        gamePrintf("PC: car model %s: its body model set is damaged, not used\n", name ? name : "?");
        gameHeapFree(block);
        return false;
    }
    // Set only after every check has passed, so a refused file leaves the object empty. A file
    // without a body model set gets this far too, since only a damaged set is refused.
    block_ = block;
    blockSize_ = size;
    return true;
}

// Picks the tyre number and, if it differs from the car file's own, asks for that tyre's file. The
// file is not in use on return: ownTyre_ turns true only in tyrePartLoaded, and until then
// tyreBlock keeps giving the car file's part.
void RaceCarModel::loadTyrePart(int32_t frontTyrePart, bool racingKinds) {
    if (ownTyre_ || !block_) return;
    const CarModelFile f = file();
    const uint32_t number = f.tyreNumber(frontTyrePart, racingKinds);
    tyreNumber = int32_t(number);
    // A buffer already held means a request is under way, so a second one is not started over it.
    if (number == f.ownTyreNumber() || tyreFile_) return;
    const CarModelParts parts = f.parts();
    // The console's buffer for a tyre file was the car file's own tyre part.
    const uint32_t limit = parts.wheel > parts.tyre && parts.tyre ? parts.wheel - parts.tyre : 0;
    tyreFileName(tyrePath_, sizeof tyrePath_, int32_t(number), false);
    tyreFile_ = carPartBuffer("tyre", tyrePath_, limit, "the car file's tyre part", &tyreFileSize_, &tyreFileBytes_);
    if (!tyreFile_) return;
    const CarPartFiles& files = carPartFiles();
    // Without a queue the callback is run by hand with no result, so the buffer is given up along
    // the same path as after a failed read.
    if (!files.queue) {
        tyrePartLoaded(this, nullptr);
        return;
    }
    files.queue(tyrePath_, tyreFile_, tyreFileSize_, tyrePartLoaded, this);
}

// Ends in one of two states: the file relocated and ownTyre_ set, or the buffer freed and its
// sizes zeroed, which lets a later loadTyrePart try again.
void RaceCarModel::tyrePartLoaded(void* user, void* result) {
    auto* m = static_cast<RaceCarModel*>(user);
    // With no buffer held there is nothing to finish.
    if (!m->tyreFile_) return;
    // A tyre file is a whole tyre block: its mark is checked as well as its offsets.
    if (!result || !relocateTyreBlock(m->tyreFile_, m->tyreFileBytes_, true, m->tyrePath_)) {
        if (!result) gamePrintf("PC: tyre %s: not read, the car file's own kept\n", m->tyrePath_);
        gameHeapFree(m->tyreFile_);
        m->tyreFile_ = nullptr;
        m->tyreFileSize_ = m->tyreFileBytes_ = 0;
        return;
    }
    m->ownTyre_ = true;
}

// The wheel's counterpart of loadTyrePart, chosen by name instead of number. A null name clears
// the wheel and loads nothing, and a name carPartPath refuses leaves the car file's wheel in use.
void RaceCarModel::loadWheelPart(const char* wheelName) {
    setWheel(wheelName);
    if (ownWheel_ || !block_ || wheelFile_ || !wheel) return;
    if (!carPartPath(wheelPath_, sizeof wheelPath_, "wheel/", wheelName_)) {
        gamePrintf("PC: wheel %s: not a wheel name, the car file's own kept\n", wheelName_);
        return;
    }
    const CarModelParts parts = file().parts();
    // The limit is measured from the wheel block itself, whereas the tyre's is the gap up to the
    // next part.
    const uint32_t limit = parts.wheel ? wheelBlockBytes(block_ + parts.wheel, blockSize_ - parts.wheel) : 0;
    wheelFile_ = carPartBuffer("wheel", wheelPath_, limit, "the car file's wheel part", &wheelFileSize_, &wheelFileBytes_);
    if (!wheelFile_) return;
    const CarPartFiles& files = carPartFiles();
    if (!files.queue) {
        wheelPartLoaded(this, nullptr);
        return;
    }
    files.queue(wheelPath_, wheelFile_, wheelFileSize_, wheelPartLoaded, this);
}

// Same outcomes as tyrePartLoaded: ownWheel_ set on a relocated file, or the buffer dropped and
// the car file's wheel kept.
void RaceCarModel::wheelPartLoaded(void* user, void* result) {
    auto* m = static_cast<RaceCarModel*>(user);
    if (!m->wheelFile_) return;
    if (!result || !relocateWheelBlock(m->wheelFile_, m->wheelFileBytes_, m->wheelPath_)) {
        if (!result) gamePrintf("PC: wheel %s: not read, the car file's own kept\n", m->wheelPath_);
        gameHeapFree(m->wheelFile_);
        m->wheelFile_ = nullptr;
        m->wheelFileSize_ = m->wheelFileBytes_ = 0;
        return;
    }
    m->ownWheel_ = true;
}

// A separately loaded tyre wins over the car file's part. The pointer stays owned by this object
// and is good only until release; null comes with a size of 0.
uint8_t* RaceCarModel::tyreBlock(uint32_t* bytes) const {
    *bytes = 0;
    if (ownTyre_ && tyreFile_) {
        *bytes = tyreFileBytes_;
        return tyreFile_;
    }
    if (!block_) return nullptr;
    const CarModelParts parts = file().parts();
    if (!parts.tyre) return nullptr;
    *bytes = carModelPartBytes(parts, parts.tyre, blockSize_);
    return block_ + parts.tyre;
}

// Chooses as tyreBlock does, but the car file's wheel part is taken to run to the end of the file,
// so its size is an upper bound that wheelBlockBytes narrows.
uint8_t* RaceCarModel::wheelBlock(uint32_t* bytes) const {
    *bytes = 0;
    if (ownWheel_ && wheelFile_) {
        *bytes = wheelFileBytes_;
        return wheelFile_;
    }
    if (!block_) return nullptr;
    const CarModelParts parts = file().parts();
    if (!parts.wheel) return nullptr;
    *bytes = blockSize_ - parts.wheel;
    return block_ + parts.wheel;
}

// Each block is passed to its forget call while its memory still exists, and only then freed. The
// flags are cleared with the pointers, so tyreBlock and wheelBlock fall back to the car file's
// parts.
void RaceCarModel::freeParts() {
    if (tyreFile_) {
        tyreBlockForget(tyreFile_, tyreFileBytes_);
        gameHeapFree(tyreFile_);
    }
    if (wheelFile_) {
        wheelBlockForget(wheelFile_, wheelFileBytes_);
        gameHeapFree(wheelFile_);
    }
    tyreFile_ = wheelFile_ = nullptr;
    tyreFileSize_ = tyreFileBytes_ = wheelFileSize_ = wheelFileBytes_ = 0;
    ownTyre_ = ownWheel_ = false;
}

// Makes this object a separate copy with its own block. Colour, tyre choice and wheel name are
// taken even if the other has no model, in which case the result is false.
bool RaceCarModel::copyModel(const RaceCarModel& other) {
    if (&other == this) return hasModel();
    release();
    colour = other.colour;
    setTyres(other.frontTyre, other.rearTyre, other.rainTyres);
    setWheel(other.wheel);
    if (!other.block_) return false;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, other.blockSize_));
    if (!block) {
        gamePrintf("PC: car model copy: no memory for %u bytes\n", other.blockSize_);
        return false;
    }
    std::memcpy(block, other.block_, other.blockSize_);
    // The copy's offsets are already its own; its body set is relocated to the new place.
    if (!attachModel(block, other.blockSize_, "copy")) return false;
    // Has to follow attachModel, whose release sets tyreNumber to -1 and frees the separate parts;
    // anything copied earlier would be lost.
    tyreNumber = other.tyreNumber;
    // The separately loaded parts are copied too; a copy that finds no memory falls back to the
    // car file's own part.
    if (other.ownTyre_) {
        tyreFile_ = carPartCopy("tyre", other.tyreFile_, other.tyreFileSize_);
        if (tyreFile_) {
            tyreFileSize_ = other.tyreFileSize_;
            tyreFileBytes_ = other.tyreFileBytes_;
            tyreBlockMove(tyreFile_, tyreFileBytes_, 0);
            ownTyre_ = true;
        }
    }
    // As with the tyre, only a part whose load has finished is copied; one still being read leaves
    // the copy with the car file's wheel.
    if (other.ownWheel_) {
        wheelFile_ = carPartCopy("wheel", other.wheelFile_, other.wheelFileSize_);
        if (wheelFile_) {
            wheelFileSize_ = other.wheelFileSize_;
            wheelFileBytes_ = other.wheelFileBytes_;
            wheelBlockMove(wheelFile_, wheelFileBytes_, 0);
            ownWheel_ = true;
        }
    }
    // The menu tyre file is shared: one more use of it.
    if (other.menuTyre_) {
        menu_tyre_ref(other.menuTyre_);
        menuTyre_ = other.menuTyre_;
        menuTyreSize_ = other.menuTyreSize_;
        menuTyreState_ = 1;
    }
    if (other.menuWheel_) {
        menuWheel_ = carPartCopy("menu wheel", other.menuWheel_, other.menuWheelSize_);
        if (menuWheel_) {
            menuWheelSize_ = other.menuWheelSize_;
            menuWheelState_ = 1;
            wheelBlockMove(menuWheel_, menuWheelSize_, 0);
        }
    }
    return true;
}

// Can be called on an empty object and more than once. The body set lies inside the block, so
// model_ lets go of it before the block is freed.
void RaceCarModel::release() {
    if (block_) {
        model_.clearModel();
        uint32_t bytes = 0;
        const CarModelParts parts = file().parts();
        // While ownTyre_ is set, tyreBlock would return the separate file, which freeParts forgets
        // itself. This test therefore needs the flag as it was, so freeParts must run later.
        if (parts.tyre && !ownTyre_)
            if (uint8_t* t = tyreBlock(&bytes)) tyreBlockForget(t, bytes);
        // Addressed straight from block_, so the car file's wheel part is forgotten even when a
        // separate wheel is in use.
        if (parts.wheel) wheelBlockForget(block_ + parts.wheel, blockSize_ - parts.wheel);
        gameHeapFree(block_);
    }
    freeParts();
    freeMenuWheel();
    freeMenuTyre();
    freeCockpitMenuModel();
    block_ = nullptr;
    blockSize_ = 0;
    if (tyreSpace_) gameHeapFree(tyreSpace_);
    tyreSpace_ = nullptr;
    // The packets were set up with the work space just freed, so they go with it.
    for (auto& t : tyres_) t.clearPackets();
    tyreNumber = -1;
}

// Returns whether a line was logged. A texture set counts as animated when the word at byte 36 is
// not zero. Animation tracks are reported but do not by themselves cause a line.
bool RaceCarModel::logEnhancements(int specialKind) const {
    if (!block_) return false;
    void* set = model_.modelSet;
    int animated = 0;
    for (int i = 0; i < modelSetTextureSetCount(set); ++i) {
        const uint8_t* t = static_cast<const uint8_t*>(modelSetTextureSet(set, i));
        uint32_t palette = 0;
        if (t) std::memcpy(&palette, t + 36, 4);
        if (palette) ++animated;
    }
    uint32_t n = 0;
    const uint8_t* lamps = file().lamps(0, n);
    int blinking = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (gl_bytes::get32(lamps + CarModelFile::kLampBytes * i, 108) != 0) ++blinking;
    if (specialKind == 0 && animated == 0 && blinking == 0) return false;
    gamePrintf("[enhanced] car model: kind %d, animated textures %d, tracks %s, blinking lamps %d\n", specialKind,
               animated, modelSetHasAnimations(set) ? "yes" : "no", blinking);
    return true;
}

// sizes[0] is for the front axle and sizes[1] for the rear; wheels 0 and 1 are front, 2 and 3
// rear. The blocks are read as they stand now, so a tyre or wheel file that arrives later needs
// another call. The work space is kept between calls and reused.
void RaceCarModel::setUpTyres(const float sizes[2][3], int specialKind) {
    if (!block_) return;
    logEnhancements(specialKind);
    if (!tyreSpace_) tyreSpace_ = static_cast<uint8_t*>(gameHeapMemalign(64, kTyreWorkSpace));
    if (!tyreSpace_) {
        gamePrintf("PC: car model tyres: no memory for their work space (0x%x bytes)\n", unsigned(kTyreWorkSpace));
        return;
    }
    CarModelFile f = file();
    TyreBlockInfo tyre;
    uint32_t bytes = 0;
    if (const uint8_t* t = tyreBlock(&bytes)) tyreBlockRead(t, bytes, false, tyre);
    WheelBlockInfo wheel;
    // A wheel block shorter than its usable 32 bytes is not read (relocation kept it in the file).
    if (uint8_t* w = wheelBlock(&bytes); w && wheelBlockBytes(w, bytes)) {
        wheel.flags = wheelBlockFlags(w, bytes);
        wheel.modelSet = wheelBlockModelSet(w, bytes);
        wheel.present = true;
    }
    for (int i = 0; i < 4; ++i) {
        RaceTireModel& t = tyres_[i];
        t.index = i;
        t.tyre = tyre;
        t.wheel = wheel;
        t.colour = uint32_t(colour);
        CarBrakeRecord b = f.brake(i < 2 ? 0 : 1);
        t.setBrakeRecord(b.discRadius, b.discOffset, b.caliperAngle, b.disc, b.caliper);
        const float* s = sizes[i < 2 ? 0 : 1];
        t.setSize(s[0], s[1], s[2]);
        t.menuWheel = WheelBlockInfo();
        // The front and rear wheels are fitted against their wheel and the menu wheel; the
        // other side of each axle has the same brake and wheels.
        if (i & 1) {
            t.copyBrakeFit(tyres_[i - 1]);
        } else {
            const WheelBlockInfo menu = menuWheelInfo(i);
            t.fitBrake(menu.present ? &menu : nullptr);
        }
    }
    // The packets are readied for drawing only if setUpRaceTyres succeeded in the work space.
    if (setUpRaceTyres(tyres_, tyreSpace_, kTyreWorkSpace)) setUpTyrePacketsForDrawing(tyres_, tyreSpace_);
    buildMenuTyrePackets();
}

// Meant for one call per 1/60 step, since the blink timers advance by that fixed amount.
void RaceCarModel::tick(const CarModelTick& t) {
    if (!block_) return;
    model_.setBrake(t.brake > 0.0f);
    // Maps -1..1 to the model's 0..1, so a wheel value of 0 becomes 0.5. beginInterpolatedDraw
    // must use the same mapping.
    for (int i = 0; i < 4; ++i) model_.wheel[i] = t.wheelAnimation[i] * 0.5f + 0.5f;
    model_.dirt = t.cleanCars ? 0.0f : t.dirt;
    model_.steeringWheel = t.steeringWheel;
    const int k = t.specialKind;
    // Only these four kinds take the wing value; for others it is held at 0.
    model_.wing = (k == 2 || k == 8 || k == 9 || k == 10) ? t.wing : 0.0f;
    // Comes before stepAnimations, so a newly chosen face has its animation reset first and
    // stepped in the same tick.
    if (k == 1) tickPodFace(t);
    model_.stepAnimations();
    // Timer 0 serves blink kind 1 and timer 1 kind 2. Their wraps at 0.4 and 0.9 must match the
    // periods in kBlink and in beginInterpolatedDraw. Subtracting the period instead of zeroing
    // keeps the remainder, so the rhythm does not drift.
    blinkTimer[0] += 1.0f / 60.0f;
    if (blinkTimer[0] > 0.4f) blinkTimer[0] -= 0.4f;
    blinkTimer[1] += 1.0f / 60.0f;
    if (blinkTimer[1] > 0.9f) blinkTimer[1] -= 0.9f;
}

// Several of the 16 states share one of five drawn faces: 1 to 3 give face 4, 4 to 6 give face 1,
// 10 gives face 3. The mask keeps any state inside the table.
int carPodFaceDrawn(int state) {
    static constexpr uint8_t kFaces[16] = {0, 4, 4, 4, 1, 1, 1, 2, 2, 2, 3, 0, 0, 0, 0, 0};
    return kFaces[state & 15];
}

// podFace packs two states: the low four bits are the face now, the high bits the one coming in.
// With 0x52, state 2 (drawn face 4) fades out and state 5 (drawn face 1) fades in. A transition
// count of 6 gives 18 / 24 = 0.75 of the old face, and 30 gives 6 / 12 = 0.5 of the new.
void RaceCarModel::tickPodFace(const CarModelTick& t) {
    CarModel& m = model_;
    const int c = t.podTransition;
    // The face now fades out over the first 24 counts, the face coming in over the next 12.
    if (c < 25) {
        m.face = carPodFaceDrawn(t.podFace & 15);
        m.faceValue = float(24 - c) / 24.0f;
    } else {
        m.face = carPodFaceDrawn(t.podFace >> 4);
        m.faceValue = float(c - 24) / 12.0f;
    }
    // Centred at 0.5 and running against podEye: 30 gives 0 and -30 gives 1.
    m.faceEyeX = 0.5f - float(t.podEye) / 60.0f;
    // The phase swings the eyes up and down: 0 at 0, 24 and 48, +12 at 12, -12 at 36.
    const int f = t.podEyePhase;
    const int g = f > 36 ? f - 48 : f < 13 ? f : 24 - f;
    // Brings -12..12 to 0..1, with 0.5 at rest.
    m.faceEyeY = float(g) / 24.0f + 0.5f;
    // The animation follows the state, not the drawn face, so going from state 4 to 5 restarts it
    // although both draw face 1.
    m.faceNumber = t.podFace & 15;
    if (m.faceNumber != m.animationId) {
        gamePrintf("[enhanced] pod: face %d -> %d\n", m.animationId, m.faceNumber);
        m.resetAnimations(m.faceNumber);
        m.animationId = m.faceNumber;
    }
}

// Moves the wheels, steering and blink timers to a moment between ticks for one draw. `save` holds
// an integer flag in slot 0, the wheels in 1 to 4, the steering in 5 and the timers in 6 and 7.
// Every call needs its endInterpolatedDraw, or the next tick would continue from the shifted
// timers.
void RaceCarModel::beginInterpolatedDraw(float save[8], float o, const CarModelAt* at) {
    int32_t flag = 0;
    if (o == 0.0f || !at || !block_) {
        std::memcpy(&save[0], &flag, 4);
        return;
    }
    flag = 1;
    std::memcpy(&save[0], &flag, 4);
    for (int i = 0; i < 4; ++i) {
        save[1 + i] = model_.wheel[i];
        model_.wheel[i] = at->wheelAnimation[i] * 0.5f + 0.5f;
    }
    save[5] = model_.steeringWheel;
    model_.steeringWheel = at->steeringWheel;
    // The blink timers run back by the offset, within their patterns' periods.
    const float periods[2] = {0.4f, 0.9f};
    for (int k = 0; k < 2; ++k) {
        save[6 + k] = blinkTimer[k];
        float t = blinkTimer[k] + o;
        // A timer of 0.005 with an offset of -0.01 becomes -0.005 and wraps to 0.395, near the end
        // of the previous cycle.
        if (t < 0.0f) t += periods[k];
        blinkTimer[k] = t;
    }
    // Only while no numbered animation is chosen; once tickPodFace has set animationId the set's
    // time is left alone.
    if (model_.animationId < 0 && model_.modelSet) setModelSetAnimationTime(model_.modelSet, o);
}

void RaceCarModel::endInterpolatedDraw(const float save[8]) {
    int32_t flag;
    std::memcpy(&flag, &save[0], 4);
    // A zero flag means begin changed nothing and left the other slots unwritten, so they must not
    // be read back.
    if (!flag) return;
    for (int i = 0; i < 4; ++i) model_.wheel[i] = save[1 + i];
    model_.steeringWheel = save[5];
    blinkTimer[0] = save[6];
    blinkTimer[1] = save[7];
    if (model_.animationId < 0 && model_.modelSet) setModelSetAnimationTime(model_.modelSet, 0.0f);
}

// With interpolation on, a draw exactly at the tick (offset 0) steps nothing; with it off, the
// step is made at offset 0.
void RaceCarModel::stepInterpolatedAnimations(bool on, float o) {
    if (on && o == 0.0f) return;
    if (block_ && model_.modelSet) stepModelSetPaletteAnims(model_.modelSet, model_.animationId, on ? o : 0.0f);
}

// Hands each lamp to the sink with a level and a flag: list 0 blinks or is steady, list 2 follows
// the brakes, and list 1 is always full. The flag is 0 only for list 1, which is how
// drawLampReflections tells those lamps apart. States other than 2 and 3 give no lamps.
void RaceCarModel::addLampFlares(int state, CarLampSink sink, void* user) const {
    if (!block_ || !sink || (state != 2 && state != 3)) return;
    CarModelFile f = file();
    uint32_t n = 0;
    const uint8_t* list = f.lamps(0, n);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* lamp = list + CarModelFile::kLampBytes * i;
        int kind = blinkKind(lamp);
        // The timer is the one for the lamp's kind, and the phase stored at byte 112 lets lamps of
        // one kind blink out of step.
        float level = kind ? carLampBlink(kind, blinkTimer[kind - 1], gl_bytes::getFloat(lamp, 112)) : 1.0f;
        sink(user, lamp, level, 1);
    }
    const float b = model_.brakeLevel();
    if (b > 0.0f) {
        list = f.lamps(2, n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* lamp = list + CarModelFile::kLampBytes * i;
            // Bit 0 of the word at byte 104 marks a lamp that follows the brake level as it
            // changes; the others are fully lit while the brake is on and get no call once it is
            // off.
            if (gl_bytes::get32(lamp, 104) & 1) sink(user, lamp, b, 1);
            else if (model_.brakeOn) sink(user, lamp, 1.0f, 1);
        }
    }
    list = f.lamps(1, n);
    for (uint32_t i = 0; i < n; ++i) sink(user, list + CarModelFile::kLampBytes * i, 1.0f, 0);
}

void RaceCarModel::drawLampReflections(CarLampSink sink, void* user) const {
    if (!block_ || !sink) return;
    // The same lists as the flares, whatever the car's state; the always-lit lamps dimmer.
    struct Dim {
        CarLampSink sink;
        void* user;
    } dim{sink, user};
    // State 2 is passed only to get through the check in addLampFlares. The wrapper replaces the
    // level with 0.3 where the flag is 0; `dim` can live on the stack because the sink is called
    // before addLampFlares returns.
    addLampFlares(2, [](void* u, const uint8_t* lamp, float level, int flag) {
        auto* d = static_cast<Dim*>(u);
        d->sink(d->user, lamp, flag ? level : 0.3f, flag);
    }, &dim);
}

// Applies to the current matrix, so callers push first and pop afterwards. A model point is rolled
// first, then pitched, turned by the yaw and moved last. mirrorAcrossGround repeats this order and
// the negated roll, and the two must stay alike.
void RaceCarModel::poseTransform(const CarModelPose& p) {
    rvgTranslate(p.position[0], p.position[1], p.position[2]);
    rvgRotateY(p.yaw * kDegrees);
    rvgRotateX(p.pitch * kDegrees);
    rvgRotateZ(-p.roll * kDegrees);
}

void RaceCarModel::drawBody(const CarModelPose* pose) {
    if (!block_) return;
    model_.setColour(colour);
    // Seen from inside, the cockpit menu model's body stands in for the race body.
    void* const raceSet = model_.modelSet;
    const int32_t raceColours = model_.colourCount;
    // model_ draws whatever set it holds, so the menu body is swapped in with its own colour
    // count.
    if (useCockpitMenuModel && cockpitSet_ && raceSet) {
        model_.modelSet = cockpitSet_;
        model_.colourCount = cockpitColours_;
    }
    rvgPushMatrix();
    // Dirt dulls the body's shine.
    rvgMaterialLevel(0, 1.0f - model_.dirt);
    if (pose) poseTransform(*pose);
    model_.drawBody();
    // The material level is not part of the matrix stack, so it is put back by hand; otherwise
    // later drawing would be dulled too.
    rvgMaterialLevel(0, 1.0f);
    rvgPopMatrix();
    // Restored on every draw, so that ticks, animations and release go on working with the race
    // set.
    model_.modelSet = raceSet;
    model_.colourCount = raceColours;
}

void RaceCarModel::drawShadow(const CarModelPose& ground, const float tint[4]) {
    if (!block_) return;
    rvgPushMatrix();
    poseTransform(ground);
    model_.drawShadowModel(tint);
    rvgPopMatrix();
}

void RaceCarModel::drawGroundShadow(const CarModelPose& ground) {
    if (!block_) return;
    rvgPushMatrix();
    poseTransform(ground);
    model_.drawGroundShadowModel();
    rvgPopMatrix();
}

void RaceCarModel::drawLightShadow(const CarModelPose& ground, const float tint[4], const float light[3],
                                   float strength) {
    if (!block_) return;
    rvgPushMatrix();
    poseTransform(ground);
    model_.drawLightShadowModel(tint, light, strength);
    rvgPopMatrix();
}

namespace {

// Expects the body's pose on the matrix already, so the offsets are in the car's frame: the front
// wheels half a wheelbase forward, the rear ones the same distance back.
void placeWheel(const CarWheelsDraw& w, int i) {
    const CarWheelDraw& d = w.wheel[i];
    rvgTranslate(d.lateral, d.drop, i < 2 ? w.halfWheelbase : -w.halfWheelbase);
}

// The wheel centre's place on the screen (in pixels from the centre), held to the screen.
void wheelOnScreen(float out[2]) {
    // Brings the combined matrix up to date with the wheel's transforms before it is read
    // directly.
    rvgSyncScreenMatrix();
    const float (*m)[4] = rvgVu.combined;
    float v[4];
    // The last row alone is the transformed origin, which is the wheel's centre.
    for (int j = 0; j < 4; ++j) v[j] = m[3][j];
    float x = 0, y = 0;
    // A centre with w at or below zero is not in front of the eye and cannot be divided, so it
    // counts as the middle of the screen.
    if (v[3] > 0.0f) {
        x = std::clamp(v[0] / v[3], -1.0f, 1.0f);
        y = std::clamp(v[1] / v[3], -1.0f, 1.0f);
    }
    // Half of a 640 by 448 screen: 0.5 across becomes 160 pixels.
    out[0] = x * 320.0f;
    out[1] = y * 224.0f;
}

}  // namespace

void RaceCarModel::drawTyres(const CarWheelsDraw& w) {
    if (!block_) return;
    rvgPushMatrix();
    poseTransform(w.body);
    for (int i = 0; i < 4; ++i) {
        rvgPushMatrix();
        placeWheel(w, i);
        tyres_[i].drawFar(w.wheel[i].steer, w.wheel[i].camber, w.wheel[i].spin);
        rvgPopMatrix();
    }
    rvgPopMatrix();
}

void RaceCarModel::drawShowRoomTyres(const CarWheelsDraw& rest) {
    if (!block_) return;
    rvgPushMatrix();
    poseTransform(rest.body);
    for (int i = 0; i < 4; ++i) {
        const CarWheelDraw& d = rest.wheel[i];
        rvgPushMatrix();
        placeWheel(rest, i);
        // The far prism marks the tyre in the icon's alpha; the tyre itself is drawn still.
        rvgColorMask(0, 0, 0, 1);
        tyres_[i].drawFar(d.steer, d.camber, 0);
        // Colour writing has to be back on before the tyre itself is drawn.
        rvgColorMask(1, 1, 1, 1);
        tyres_[i].draw(0, d.steer, d.camber, 0, 0, 0, 0);
        rvgPopMatrix();
    }
    rvgPopMatrix();
}

// Call it once a frame for a car, because the blur length comes from the movement since the
// previous call. The first call has no earlier positions and draws with a step of 0.
void RaceCarModel::drawTyresBlurred(const CarWheelsDraw& w, int blurIndex, float brakeGlowScale, int levelRequest) {
    if (!block_) return;
    const int blurMode = tyreBlurMode(blurIndex);
    rvgPushMatrix();
    poseTransform(w.body);
    for (int i = 0; i < 4; ++i) {
        const CarWheelDraw& d = w.wheel[i];
        rvgPushMatrix();
        placeWheel(w, i);
        // The blur reaches back by how far the wheel moved on the screen since the last draw.
        float screen[2];
        wheelOnScreen(screen);
        float step = 0;
        if (screenKnown_ && w.spinAt) {
            float dx = screen[0] - lastScreen_[i][0], dy = screen[1] - lastScreen_[i][1];
            // This distance sets the time handed to spinAt, exp(moved * k2) * k1, and the step is
            // the spin at that time less the present one. A spin 30 degrees lower gives -30 /
            // 57.3, about -0.52 radians.
            float moved = std::sqrt(dx * dx + dy * dy);
            // The spins are in degrees; the blur takes its step in radians.
            step = (w.spinAt(w.user, i, fastExp(moved * w.k2) * w.k1) - d.spin) / kDegrees;
        }
        lastScreen_[i][0] = screen[0];
        lastScreen_[i][1] = screen[1];
        chooseWheel(i, d.speed);
        // Heat is squared, so the glow comes up late: half heat gives a quarter of brakeGlowScale.
        tyres_[i].draw(levelRequest, d.steer, d.camber, d.spin, d.brakeHeat * d.brakeHeat * brakeGlowScale, blurMode,
                       step);
        rvgPopMatrix();
    }
    // Set only after the loop, when all four wheels have a stored position to compare with.
    screenKnown_ = true;
    rvgPopMatrix();
}

// Multiplies the current matrix by a reflection in the ground plane, so the caller pushes and pops
// around it. Reflecting also reverses the winding of triangles, which matters to anything that
// culls faces.
void RaceCarModel::mirrorAcrossGround(const CarModelPose& g) {
    // N: the ground plane's up axis, the Y axis of the rotation (yaw, pitch, -roll).
    rvgPushMatrix();
    // The matrix stack serves as a calculator here: the rotation is built from identity, read
    // through rvgTransformVector and popped, leaving the caller's matrix as it was.
    rvgLoadIdentity();
    rvgRotateY(g.yaw * kDegrees);
    rvgRotateX(g.pitch * kDegrees);
    rvgRotateZ(-g.roll * kDegrees);
    const float up[4] = {0, 1, 0, 0};
    float n[4];
    rvgTransformVector(n, up);
    rvgPopMatrix();
    const float* P = g.position;
    // The plane's distance from the origin along n, which has length 1 because it is a rotated
    // unit axis. A point x goes to x - 2(n.x)n + 2 pn n. On level ground at height 2, n is (0, 1,
    // 0) and pn is 2, so y becomes 4 - y and a point at 3 lands at 1.
    float pn = P[0] * n[0] + P[1] * n[1] + P[2] * n[2];
    const float m[16] = {1 - 2 * n[0] * n[0], -2 * n[0] * n[1], -2 * n[0] * n[2], 0,
                         -2 * n[1] * n[0], 1 - 2 * n[1] * n[1], -2 * n[1] * n[2], 0,
                         -2 * n[2] * n[0], -2 * n[2] * n[1], 1 - 2 * n[2] * n[2], 0,
                         2 * pn * n[0], 2 * pn * n[1], 2 * pn * n[2], 1};
    rvgMultMatrix(m);
}
