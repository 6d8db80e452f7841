// The short name the graphics library's units give its one context record. Declared here once,
// not in each unit, so that units compiled together do not declare it twice.
#pragma once

#include "game/gl/gl_state.h"

namespace {

RvgContext& c = rvgContext;

}  // namespace
