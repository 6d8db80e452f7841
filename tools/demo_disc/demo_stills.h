// The demo disc's arcade stills, "stream/course.ipic": an archive of the console's coded still
// pictures, one a course of the arcade's course page (named by its course code) and one a class
// of its class page (named by the class page's name).
#pragma once

#include <string>
#include <vector>

#include "demo_files.h"

namespace demo_disc {

void add_course_stills(DemoFiles& files);

// An "ipum" picture of intra macroblocks, each 8 x 8 block flat at its DC value: `luma` one value
// a luma block (four a macroblock, in order), `cb` and `cr` one a macroblock; width and height
// whole macroblocks.
std::string still_picture(int width, int height, const std::vector<int>& luma, const std::vector<int>& cb,
                          const std::vector<int>& cr);

}  // namespace demo_disc
