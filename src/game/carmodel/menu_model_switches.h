// The switches that carry the menu-model settings to the drawing code: menu tyres and menu
// wheels on race cars ([Graphics] MenuTires, MenuWheels, MenuWheelsSpeed), with the speed at
// which a wheel shows its race wheel, and the race models shown in the menus ([Debug]
// MenuRaceModel, MenuRaceModelLod) with the level of detail they are drawn at.
#pragma once

#include <cstdint>

bool menu_tires_on();
bool menu_wheels_on();
int menu_wheels_speed();  // km/h
// Whether a wheel at a speed (km/h) shows its race wheel now, given whether it showed it last
// time: from MenuWheelsSpeed on, and down to 85 % of it once it did; never while that is 0 or
// less.
bool race_wheel_at_speed(bool raceWheelLast, float kmh);

// MenuRaceModel as 0 or 1.
int menu_race_model_on();
// The model set of the menu's car: 0 (the race set) while MenuRaceModel is on, else 2 (the menu set).
int menu_car_model_set();
// With a set flag, MenuRaceModelLod becomes the models' level-of-detail override and max(it, 0)
// the level in force; a clear flag does nothing. The end gives the choice back to the models
// when a level was in force.
void menu_race_model_lod_begin(int flag);
void menu_race_model_lod_end();
// The level of detail in force for menu race models, -1 when none.
int menu_race_model_lod();
