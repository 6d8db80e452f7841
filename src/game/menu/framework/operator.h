// Operator programs: the small fixed-size programs that animate a Transitive once per frame
// (fades, slides, springs, waits, closing). Programs are static data of the code, never read
// from files; a pointer argument has a field of its own so that a record is the same on 32-
// and 64-bit builds.
#pragma once

#include <cstdint>

#include "game/menu/framework/menu_object.h"

namespace kzqx_menu {

struct Operation {
    int32_t code;
    int32_t a;  // a signed step offset or a corner index
    int32_t b;  // a repeat count or a second corner index
    float f[6];
    int32_t yield;
    void (*call)(Transitive*);  // operation 30
    const Operation* program;   // operation 31
};

class OperatorHolder : public pCell {
public:
    OperatorHolder(const Operation* program, int id) : program(program), id(id), holderId(id) {}
    // From the menu heap, asked once: null when it has no block (the heap's list is logged).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    const Operation* program;
    int32_t id;
    int32_t counter = 0;
    int32_t repeat = -128;
    int32_t frames = -128;
    float scratch[4] = {};
    int32_t holderId;
};

namespace Operator {
// Runs operations until one yields; 0 without a program.
int run(OperatorHolder* state, Transitive* target);
}

// One 1/60 s spring step of an axis.
void springStep(Motion& m, float damping);
float approach(float position, float target, float rate);

// The framework's own programs.
namespace programs {
extern const Operation defaultClosing[];
extern const Operation itemFadeIn[];
extern const Operation itemFadeOut[];
extern const Operation pulsingItem[];
extern const Operation layerSlideIn[];
extern const Operation layerSlideOut1[];
extern const Operation layerSlideOut2[];
extern const Operation layerSlideOut3[];
extern const Operation layerSlideOut4[];
extern const Operation pageFadeIn[];
extern const Operation pageFadeOut[];
}  // namespace programs

}  // namespace kzqx_menu
