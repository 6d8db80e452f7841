// Sine, cosine, tangent, arc tangents, arc sine and hypotenuse in single precision, worked out
// from additions, multiplications, divisions and square roots in double precision alone. The C
// libraries' own functions differ in their last bits from one library to the next (and with the
// rounding mode), which sends a race that depends on them another way in every build; these give
// the same bits in every build and within a unit in the last place of the true value. Non-numbers
// give a non-number; the special values follow the C library's rules.
#pragma once

float exactSin(float x);
float exactCos(float x);
float exactTan(float x);
float exactAtan(float x);
float exactAtan2(float y, float x);
float exactAsin(float x);
float exactHypot(float x, float y);
