// Two flat shapes drawn through the graphics library as one strip of four vertices from the
// tail of the frame's packet space.
#pragma once

namespace gameutil {

// A band one unit high from the first point to the second.
void drawThickLine(float x1, float y1, float z1, float x2, float y2, float z2, float width);
void drawRectangle(float centreX, float centreY, float width, float height);

}  // namespace gameutil
