// The option screen's five name tables, each row bound to the screen's working options: the
// items (switch pictures, value texts, gauges, the steering-type picture, the handicap bars,
// the button-assignment and calibration items, the play list), the sliders, the choices, the
// actions and the links.
#pragma once

#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/page_manager.h"

class GameOptions;

namespace kzqx_menu {

class OptionControl;

const FactoryRow* optionItemRows(int* count);
const SliderRow* optionSliderRows(int* count);
const ChoiceRow* optionChoiceRows(int* count);
const NamedRow<PageCallback>* optionActionRows(int* count);
const NamedRow<LinkRedirect>* optionLinkRows(int* count);

// A field as the screen reads it: the tyre-damage switches by their first byte, the assist mode
// (kOptionAssistMode) from the two assist switches, every other field as it is.
constexpr int kOptionAssistMode = -1;
int optionValue(const GameOptions& options, int field);

}  // namespace kzqx_menu
