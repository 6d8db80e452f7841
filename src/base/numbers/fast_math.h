// Single-precision approximations that camera paths, car physics and replays are computed
// with: their constants and reductions are fixed, so results match the console's and are the
// same in every build (SSE arithmetic, no contraction).
#pragma once

float floatModulo(int flag, float a, float b);
float fastSin(float x);
float fastCos(float x);
void fastSinCos(float x, float* sine, float* cosine);
float fastTan(float x);
float fast_atan(float x);
float fastAtan2(float y, float x);
float fastExp(float x);
float fastLog(float x);
float fastPow(float a, float b);
