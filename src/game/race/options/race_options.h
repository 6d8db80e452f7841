// The gameplay options' start-up wiring: their hooks into the dynamics (the car multipliers,
// the surfaces' grip and resistance, the rev limiter), the car set-up around each car and the
// career's day step.
#pragma once

void installGameplayOptions();
