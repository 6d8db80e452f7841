/*
 * Steps small programs of numbered operations that move, size, fade and close a menu object in
 * 1/60 s frames. Operator::run reads the operation at the holder's counter and hands it to
 * execute, which changes the Transitive, moves the counter and says whether the frame ends there.
 * What must last between frames (countdown, loop count, increments) lives in the holder, where
 * -128 in frames or repeat means not started; the operations themselves stay constant.
 */
#include "game/menu/framework/operator.h"

#include "game/gl/gl_matrix.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"

namespace kzqx_menu {

// Because this is noexcept, a null from the heap makes the whole new expression yield null without
// running the constructor, so whoever creates a holder has to test the pointer.
void* OperatorHolder::operator new(size_t size) noexcept { return menu_heap_alloc_once(uint32_t(size), 16); }
void OperatorHolder::operator delete(void* block) { menu_heap_free(block); }

// The position moves by the velocity just updated and damped, not by the old one. Damping is a
// rate per second: 30 halves the velocity at each step and 60 cancels it. The acceleration is
// cleared because callers add it up anew before each step.
void springStep(Motion& m, float damping) {
    m.velocity = m.acceleration / 60.0f + m.velocity;
    m.velocity = m.velocity - m.velocity * damping / 60.0f;
    m.acceleration = 0;
    m.position = m.position + m.velocity / 60.0f;
}

float approach(float position, float target, float rate) { return position + (target - position) * rate; }

namespace {

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

void setX(Drawable* t, float v) { t->x = {0, 0, v}; }
void setY(Drawable* t, float v) { t->y = {0, 0, v}; }

enum Step { Apply, Finish };

// A timed operation of N = trunc(seconds x 60) frames: applies on its first N executions and
// finishes on the next. `first` tells the caller to set up its increments.
Step timed(OperatorHolder* s, float seconds, bool* first = nullptr) {
    if (first) *first = s->frames == -128;
    // A length of 0.15 s gives 9 frames: nine calls apply and the tenth finishes. Under 1/60 s the
    // count is 0 and the first call already finishes.
    if (s->frames == -128) s->frames = int32_t(seconds * 60.0f);
    if (s->frames > 0) {
        --s->frames;
        return Apply;
    }
    // Put back to not started before the program moves on, so that the next timed operation, or
    // this one in a loop, sets its own length.
    s->frames = -128;
    ++s->counter;
    return Finish;
}

void fadeCorner(Transitive* t, int corner, const float* rates) {
    if (corner < 0 || corner > 3) return;
    for (int k = 0; k < 4; ++k) t->corners[corner][k] = clamp01(t->corners[corner][k] + rates[k] / 60.0f);
}

int execute(OperatorHolder* s, const Operation& op, Transitive* t) {
    const float* f = op.f;
    switch (op.code) {
    case 0:
        ++s->counter;
        break;
    case 1:
        s->counter += op.a;
        break;
    case 2:
        // b counts the jumps, so the steps looped over run b + 1 times: with b = 2 the count goes
        // 1, 0, -1, jumping twice and then going on. The holder has one count, so a loop inside
        // another would disturb it.
        if (s->repeat == -128) s->repeat = op.b;
        if (--s->repeat < 0) {
            s->repeat = -128;
            ++s->counter;
        } else {
            s->counter += op.a;
        }
        break;
    case 3:
        // The holder may not be in the list yet (the first run of addOperation): it stays and
        // the end runs again next frame.
        t->endOperation(s->holderId);
        return 1;
    case 4:
        s->counter = 0;
        break;
    case 5:
        timed(s, f[0]);
        break;
    case 6:
        t->terminate();
        return 1;  // the counter stays: a go-on here would spin for ever
    case 7:
        setX(t, f[0]);
        setY(t, f[1]);
        t->width = f[2];
        t->height = f[3];
        ++s->counter;
        break;
    case 8:
        setX(t, rvgRandomRange(f[0], f[1]));
        setY(t, rvgRandomRange(f[2], f[3]));
        ++s->counter;
        break;
    case 9:
        if (timed(s, f[2]) == Apply) {
            t->x.position += f[0] / 60.0f;
            t->y.position += f[1] / 60.0f;
        }
        break;
    case 10: {
        if (s->frames == -128) {
            if (t->x.position == f[0] && t->y.position == f[1]) {
                ++s->counter;
                break;
            }
            if (f[2] == 0) {
                setX(t, f[0]);
                setY(t, f[1]);
                ++s->counter;
                break;
            }
            int n = int32_t(f[2] * 60.0f);
            // Fixed once at the start from the distance. n is 0 for a time under one frame, where
            // timed finishes at once and the target is set directly.
            s->scratch[0] = n ? (f[0] - t->x.position) / float(n) : 0;
            s->scratch[1] = n ? (f[1] - t->y.position) / float(n) : 0;
        }
        if (timed(s, f[2]) == Apply) {
            t->x.position += s->scratch[0];
            t->y.position += s->scratch[1];
        } else {
            // Setting the target outright removes the rounding gathered by the added steps.
            setX(t, f[0]);
            setY(t, f[1]);
        }
        break;
    }
    case 11:
        t->width *= f[0];
        t->height *= f[1];
        ++s->counter;
        break;
    case 12:
        t->programHook1();
        ++s->counter;
        break;
    case 13:
        if (timed(s, f[2]) == Apply) {
            t->width += f[0] / 60.0f;
            t->height += f[1] / 60.0f;
        }
        break;
    case 14:
        if (s->frames == -128) {
            if (t->width == f[0] && t->height == f[1]) {
                ++s->counter;
                break;
            }
            s->scratch[0] = (f[0] - t->width) / 60.0f;
            s->scratch[1] = (f[1] - t->height) / 60.0f;
        }
        if (timed(s, f[2]) == Apply) {
            t->width += s->scratch[0];
            t->height += s->scratch[1];
        } else {
            t->width = f[0];
            t->height = f[1];
        }
        break;
    case 15:
        if (s->frames == -128) {
            // The factor applies to the size at the start: a width of 100 with 1.5 over 0.5 s
            // grows by 50 / 30 a frame. Working it out again each frame would compound the growth.
            float dw = t->width * f[0] - t->width, dh = t->height * f[1] - t->height;
            int n = int32_t(f[2] * 60.0f);
            if ((dw == 0 && dh == 0) || f[2] == 0 || n == 0) {
                ++s->counter;
                break;
            }
            s->scratch[0] = dw / float(n);
            s->scratch[1] = dh / float(n);
        }
        if (timed(s, f[2]) == Apply) {
            t->width += s->scratch[0];
            t->height += s->scratch[1];
        }
        break;
    case 16:
        if (s->frames == -128) {
            s->scratch[0] = f[0];
            s->scratch[1] = f[1];
            s->scratch[2] = f[2];
            s->scratch[3] = f[3];
        }
        if (timed(s, f[4]) == Apply) {
            // The pull is the stiffness times the distance left. With 600 and damping 30, from
            // rest at 448 towards 0, the first step gives a velocity of -4480, damped to -2240,
            // and a move of about 37.3. Finishing does not snap to the target, so the time has to
            // let the spring settle.
            t->x.acceleration += (s->scratch[0] - t->x.position) * s->scratch[2];
            springStep(t->x, s->scratch[3]);
            t->y.acceleration += (s->scratch[1] - t->y.position) * s->scratch[2];
            springStep(t->y, s->scratch[3]);
        }
        break;
    case 17:
        if (s->frames == -128) {
            s->scratch[0] = f[0];
            s->scratch[1] = f[1];
            s->scratch[2] = f[2];
        }
        if (timed(s, f[3]) == Apply) {
            t->x.position = approach(t->x.position, s->scratch[0], s->scratch[2]);
            t->y.position = approach(t->y.position, s->scratch[1], s->scratch[2]);
        }
        break;
    case 18:
        t->setColour(f[0], f[1], f[2], f[3]);
        ++s->counter;
        break;
    case 19:
        if (op.a >= 0 && op.a < 4)
            for (int k = 0; k < 4; ++k) t->corners[op.a][k] = f[k];
        ++s->counter;
        break;
    case 20:
        if (timed(s, f[4]) == Apply)
            for (int c = 0; c < 4; ++c) fadeCorner(t, c, f);
        break;
    case 21:
        if (timed(s, f[4]) == Apply) fadeCorner(t, op.a, f);
        break;
    case 22:
        if (timed(s, f[4]) == Apply) {
            fadeCorner(t, op.a, f);
            fadeCorner(t, op.b, f);
        }
        break;
    case 23:
        if (s->frames == -128 && f[4] != 0)
            for (int k = 0; k < 4; ++k) s->scratch[k] = (f[k] - t->corners[0][k]) / f[4] / 60.0f;
        if (timed(s, f[4]) == Apply) {
            // Corner 0 leads and the others copy it, so a gradient takes on its colour in the
            // first frame.
            for (int k = 0; k < 4; ++k) t->corners[0][k] = clamp01(t->corners[0][k] + s->scratch[k]);
            for (int c = 1; c < 4; ++c)
                for (int k = 0; k < 4; ++k) t->corners[c][k] = t->corners[0][k];
        } else {
            t->setColour(f[0], f[1], f[2], f[3]);
        }
        break;
    case 24:
        t->alpha = f[0];
        ++s->counter;
        break;
    case 25:
        if (timed(s, f[1]) == Apply) t->alpha = clamp01(t->alpha + f[0] / 60.0f);
        break;
    case 26:
        t->blurX = f[0];
        t->blurY = f[1];
        ++s->counter;
        break;
    case 27:
        if (timed(s, f[2]) == Apply) {
            t->blurX = clamp01(t->blurX + f[0] / 60.0f);
            t->blurY = clamp01(t->blurY + f[1] / 60.0f);
        }
        break;
    case 28:
        for (int k = 0; k < 4; ++k) t->extra[k] = f[k];
        ++s->counter;
        break;
    case 29:
        if (timed(s, f[4]) == Apply)
            for (int k = 0; k < 4; ++k) t->extra[k] += 4.0f * f[k] / 60.0f;
        break;
    case 30:
        if (op.call) op.call(t);
        ++s->counter;
        break;
    case 31:
        // op still refers to the old program's array, so its own yield is what gets returned below
        // after the switch.
        s->program = op.program;
        s->counter = 0;
        if (!s->program) return 1;
        break;
    case 32:
        t->programHook2();
        ++s->counter;
        break;
    case 33:
        t->programHook3();
        ++s->counter;
        break;
    default:
        return 1;  // no such operation: the program stops here
    }
    // Zero lets run go on to the next operation in the same frame. A timed operation needs a
    // non-zero yield, or all its frames would be used up in one run.
    return op.yield;
}

}  // namespace

int Operator::run(OperatorHolder* s, Transitive* t) {
    if (!s->program) return 0;
    // Programs are the code's own data and every cycle yields; the bound only keeps a faulty
    // program from hanging the menu thread.
    for (int guard = 0; guard < 100000; ++guard) {
        const Operation& op = s->program[s->counter];
        if (execute(s, op, t)) return 1;
    }
    return 1;
}

namespace programs {

namespace {
constexpr Operation op(int code, float f0 = 0, float f1 = 0, float f2 = 0, float f3 = 0, float f4 = 0, int yield = 1,
                       int a = 0) {
    return Operation{code, a, 0, {f0, f1, f2, f3, f4, 0}, yield, nullptr, nullptr};
}
constexpr Operation kEnd = op(3);
constexpr Operation kTerminate = op(6);

void raiseFadeDone(Transitive*) { setFadeDone(true); }
}  // namespace

const Operation defaultClosing[] = {op(5, 0.15f), kTerminate};
const Operation itemFadeIn[] = {op(25, 2.5f, 0.4f), kEnd};
const Operation itemFadeOut[] = {op(25, -20.0f / 3.0f, 0.15f), kTerminate};
// The fourth component rises by 1 in 6 frames and falls by 1 in 24. The last step, at index 2,
// jumps by -2 to index 0 without yielding, so the pulse goes round with no extra frame.
const Operation pulsingItem[] = {op(20, 0, 0, 0, 10, 0.1f), op(20, 0, 0, 0, -2.5f, 0.4f), op(1, 0, 0, 0, 0, 0, 0, -2)};
const Operation layerSlideIn[] = {op(16, 0, 0, 600, 30, 0.5f), kEnd};
const Operation layerSlideOut1[] = {op(16, 0, 448, 600, 30, 0.5f), kTerminate};
const Operation layerSlideOut2[] = {op(16, 0, -448, 600, 30, 0.5f), kTerminate};
const Operation layerSlideOut3[] = {op(16, 640, 0, 600, 30, 0.5f), kTerminate};
const Operation layerSlideOut4[] = {op(16, -640, 0, 600, 30, 0.5f), kTerminate};
const Operation pageFadeIn[] = {op(18, 0, 0, 0, 1, 0, 0), op(20, 0, 0, 0, -2, 0.5f), kTerminate};
// The fourth component starts at 0 and reaches 1 after 15 frames, and only then is the flag
// raised; the object stays for a wait of 6 more frames before it is terminated.
const Operation pageFadeOut[] = {op(18, 0, 0, 0, 0, 0, 0), op(20, 0, 0, 0, 4, 0.25f),
                                 Operation{30, 0, 0, {}, 0, raiseFadeDone, nullptr}, op(5, 0.1f), kTerminate};

}  // namespace programs

}  // namespace kzqx_menu
