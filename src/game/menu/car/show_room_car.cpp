/*
 * Turns a car's equipment into a build sheet, the sheet into dynamics parameters and those into
 * engine figures, then gives them as whole numbers for display. Both set-up paths store spec_ and
 * end in build(), on which the computed figures and the wheel places depend. The catalogue's
 * figures are kept beside the computed ones, and the power, torque and top speed getters choose
 * between the two on each call.
 */
#include "game/menu/car/show_room_car.h"

#include <cstring>

#include "game/cars/car_information.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_rest_pose.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/menu/car/menu_car_data.h"

namespace {

constexpr int kMaxPower = 58, kMaxTorque = 62;  // ENGINE columns: PS, hundredths of a kgf.m

uint8_t hundreds(float rpm) {
    // The part below a hundred is dropped: 6850 rpm gives 68. A speed that does not fit the byte,
    // from 25600 rpm up, gives 0, which stands for no figure.
    const float h = rpm / 100.0f;
    return h > 0 && h < 256.0f ? uint8_t(h) : 0;
}

// The whole number of a figure, a catalogue one lifted by 0.1 so that a converted round figure
// is not lost to the float below it.
int whole(float v, bool catalogue) {
    // For example 279.99997 would truncate to 279; lifted to 280.09997 it gives 280.
    if (catalogue) v += 0.1f;
    // Converting a float outside int's range is undefined, so such a value gives 0. A NaN fails
    // both comparisons and gives 0 too.
    return v > -2.0e9f && v < 2.0e9f ? int(v) : 0;
}

}  // namespace

void ShowRoomCar::SetupShowRoomCar(const CarEquipments& equipments, const dynamics::CarCondition* condition) {
    dynamics::CarPartsSpecSource source(equipments, equipments.carCode, equipments.parts, equipments.settings);
    spec_ = dynamics::CarSpec{};
    dynamics::carSpecFromEquipment(spec_, source, false, 0, false, nullptr, 0);
    // Cleared first so that a car without an engine record does not keep the previous car's
    // figures. The top speed is not filled here, so topSpeedKmh() falls back to the computed one.
    catalogue = ShowRoomCatalogue{};
    if (const uint8_t* engine = equipments.getEngineRecord()) {
        catalogue.power = read_u16_le(engine + kMaxPower);
        // Hundredths become tenths with the rest dropped: 2843 gives 284, that is 28.4 kgf.m.
        catalogue.torque = uint16_t(read_u16_le(engine + kMaxTorque) / 10);
        catalogue.powerRpm = hundreds(kzqx_menu::menuEngineSpeed(equipments.getMaxPowerRpmText()));
        catalogue.torqueRpm = hundreds(kzqx_menu::menuEngineSpeed(equipments.getMaxTorqueRpmText()));
    }
    build(condition);
}

// Leaves the catalogue figures alone; they are a public member that the caller sets, before or
// after this call, since build() does not read them.
void ShowRoomCar::setupFromSpec(const dynamics::CarSpec& spec, const dynamics::CarCondition* condition) {
    spec_ = spec;
    build(condition);
}

void ShowRoomCar::build(const dynamics::CarCondition* condition) {
    // Declared at function level because condition may point to it until the last call below.
    const dynamics::CarCondition fresh;
    if (!condition) condition = &fresh;
    params_ = dynamics::CarDynamicsParams{};
    figures = dynamics::CarEngineFigures{};
    // Only a sheet marked 9 is built. The parameters and figures were cleared above, so for other
    // sheets the getters do not show the previous car's computed values.
    built_ = spec_.marker == 9;
    if (!built_) return;  // rows that make no build sheet: no figures (the build logged it)
    const dynamics::CarParamsRace menus{};
    dynamics::carParamsFromSpec(params_, spec_, 0, menus, condition);
    dynamics::carPerformanceFigures(params_.engine, figures, condition);
    // The hybrid's figure counts its electric motors too.
    if (spec_.layout == dynamics::kLayout4WD && spec_.type4WD == 5) dynamics::hybridPowerFigure(figures);
}

void ShowRoomCar::setupParams() {
    // Without a sheet marked 9 nothing is touched. Otherwise the condition given at set-up is
    // replaced by a new car's.
    if (spec_.marker == 9) build(nullptr);
}

bool ShowRoomCar::setupByCode(const char* code) {
    if (!code) return false;
    CarInformation car;
    // An unknown code returns before any member changes, so the previous car stays.
    if (!car.setCar(code)) return false;
    SetupShowRoomCar(car, nullptr);
    return true;
}

int ShowRoomCar::powerIn(const UnitSettings* units, int* rpmOut, bool catalogue) const {
    const bool fromCatalogue = catalogue && this->catalogue.power != 0;
    // A catalogue power of 0 means none, so the computed maximum is used even when the catalogue
    // was asked for. The rpm is taken from the same source as the power, so the pair belongs
    // together.
    const float ps = fromCatalogue ? float(this->catalogue.power) : figures.maxPower;
    if (rpmOut) *rpmOut = fromCatalogue ? this->catalogue.powerRpm * 100 : figures.maxPowerRpm;
    return whole(units ? units->powerFromPs(ps) : ps, fromCatalogue);
}

int ShowRoomCar::power(int* rpmOut, bool catalogue) const { return powerIn(nullptr, rpmOut, catalogue); }
int ShowRoomCar::powerInUnits(int* rpmOut, bool catalogue) const { return powerIn(&activeUnits, rpmOut, catalogue); }
int ShowRoomCar::powerInLanguageUnits(int* rpmOut, bool catalogue) const {
    return powerIn(&regionUnits, rpmOut, catalogue);
}

int ShowRoomCar::torqueIn(const UnitSettings* units, int* rpmOut, bool catalogue) const {
    const bool fromCatalogue = catalogue && this->catalogue.torque != 0;
    // Both sources are brought to tenths of a kgf.m before the unit conversion, so the result is
    // in tenths of the target unit.
    const float tenths = fromCatalogue ? float(this->catalogue.torque) : figures.maxTorque * 10.0f;
    if (rpmOut) *rpmOut = fromCatalogue ? this->catalogue.torqueRpm * 100 : figures.maxTorqueRpm;
    return whole(units ? units->torqueFromKgfm(tenths) : tenths, fromCatalogue);
}

int ShowRoomCar::torqueInUnits(int* rpmOut, bool catalogue) const { return torqueIn(&activeUnits, rpmOut, catalogue); }
int ShowRoomCar::torqueInLanguageUnits(int* rpmOut, bool catalogue) const {
    return torqueIn(&regionUnits, rpmOut, catalogue);
}

int ShowRoomCar::topSpeedKmh(bool catalogue) const {
    if (catalogue && this->catalogue.topSpeed != 0) return this->catalogue.topSpeed;
    // From m/s to km/h: 50 m/s gives 180.
    return whole(params_.topSpeed * 3.6f, false);
}

uint32_t ShowRoomCar::driveTypeCode() const {
    // Indexed by the sheet's layout number, so the order must follow the layout constants. The
    // characters are shifted into place by hand, which makes 'FR' 0x4652 whatever the compiler
    // does with multi-character literals.
    static const uint32_t kCodes[5] = {'F' << 8 | 'R', 'F' << 8 | 'F', '4' << 16 | 'W' << 8 | 'D', 'M' << 8 | 'R',
                                       'R' << 8 | 'R'};
    return spec_.layout < 5 ? kCodes[spec_.layout] : 0;
}

float ShowRoomCar::wheelX(int i) const { return dynamics::carRestWheelX(params_, i); }
float ShowRoomCar::wheelHeight(int i) const { return dynamics::carRestWheelHeight(params_, i); }
float ShowRoomCar::wheelZ(int i) const { return dynamics::carRestWheelZ(params_, i); }
float ShowRoomCar::wheelSteer(int i) const { return dynamics::carRestWheelSteer(params_, i); }
float ShowRoomCar::wheelCamber(int i) const { return dynamics::carRestWheelCamber(params_, i); }
float ShowRoomCar::bodyHeight(float r, float* pitchOut) const { return dynamics::carRestBodyHeight(params_, r, pitchOut); }
