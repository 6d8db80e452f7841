// The GL-like matrix interface over the library's vector-unit context: three modes (0 the
// model-view, 1 the projection, 2 the texture matrix), a stack per mode, transforms applied
// before the current matrix, and the screen transform to 12.4 fixed-point screen space.
#pragma once

#include <cstdint>

void rvgMatrixMode(int mode);
void rvgPushMatrix();
void rvgPopMatrix();
void rvgGetMatrix(float* out);
void rvgLoadMatrix(const float* m);
void rvgLoadIdentity();
void rvgMultMatrix(const float* m);
void rvgMultMatrixReverse(const float* m);
void rvgInvertMatrix();
void rvgIdentityRotation();
void rvgClearTranslation();

void rvgTranslate(float x, float y, float z);
void rvgScale(float x, float y, float z);
void rvgPixelRatio(float k);
void rvgRotateX(float degrees);
void rvgRotateY(float degrees);
void rvgRotateZ(float degrees);
void rvgRotate(float degrees, float x, float y, float z);
void rvgFrustum(float left, float right, float bottom, float top, float near, float far, float focal);
void rvgOrtho(float left, float right, float bottom, float top, float near, float far);
void rvgLookAt(float ex, float ey, float ez, float cx, float cy, float cz, float ux, float uy, float uz);
void rvgReflect(float px, float py, float pz, float nx, float ny, float nz);
void rvgDepthShift(float d);

void rvgTransformVector(float* out, const float* v);
int rvgBoxClipTest(const float* a, const float* b);

void rvgRebuildMatrices();
void rvgRebuildIfChanged();
void rvgSyncScreenMatrix();
void rvgCopyScreenRows();
void rvgModelScale(float x, float y, float z);
void rvgWorldScale(int on, float x, float y, float z);
bool rvgWorldScaleSet();
bool rvgWorldMirrored();
// The general inverse while a world scale is set (the matrices then carry scale), else the
// rigid one; and the first three rows made unit length while a world scale is set.
void vu_matrix_inverse_scaled(float (*out)[4], const float (*m)[4]);
void vu_normalise_scaled(float (*m)[4]);
void rvgProjectionClip(float distance);
// Moves the depth transform by the projected depth difference that an eye-space offset a makes
// at the point (x, y, z).
void rvgDepthBiasAt(float a, float x, float y, float z);

void rvgSinCos(float degrees, float* sine, float* cosine);
float rvgCos(float degrees);

float rvgRandom();
void rvgSeedRandom(uint32_t a, uint32_t b);
float rvgRandomRange(float lo, float hi);
void rvgSeedRandomRange(uint32_t s);
