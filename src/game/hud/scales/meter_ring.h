// The dashed scale ring of a round meter as a strip model: one strip of quads along the arc for
// each dash, the dashes from the red-zone value on in the red colour. Built into a buffer of the
// meter's own and drawn as a model, so that a frame costs one model draw a pass.
#pragma once

#include <cstdint>

class TStripBuilder;

struct MeterRingShape {
    float top = 1.0f, step = 0.1f;
    float startAngle = 0.0f, endAngle = 0.0f;  // degrees
    float redFrom = 0.0f;
    float inner = 0.95f, width = 0.03f;  // fractions of the radius
    float dashFraction = 0.75f;          // the part of each step drawn
};

// The dash count and the arc segments of one dash (0 dashes: nothing to build).
int meterRingDashes(const MeterRingShape& shape);
int meterRingSegments(const MeterRingShape& shape);

// Writes the ring into the builder and finishes the model; its head's offset from the builder's
// start, or -1 when it did not fit or there is nothing to draw.
int64_t meterRingBuild(TStripBuilder& builder, const MeterRingShape& shape, uint32_t markColour, uint32_t redColour);
