// A line-based description of menu files for the command line (and the demo data):
//   page binaries:  page NAME | layer NAME | root|plain|object NAME LEFT BOTTOM WIDTH HEIGHT PRIORITY [key=value...]
//                   keys: colour=RRGGBBAA text=WORDS (underscores are spaces) font= style= textcolour=AABBGGRR
//                   class= flags=HEX image=N (texture N of the binary) focus=RRGGBBAA (a button's
//                   focus picture: the button in that colour, drawn in its place while focused)
//                   texture WIDTH HEIGHT RRGGBBAA RRGGBBAA: a checker picture's Tex1 set
//   link files:     page NAME BINARY FLAGS [return= import= leave=]
//                   link ITEM TARGET KIND [callback= slide= focus=]
//                   sub PARENT ITEM TARGET KIND [...]: a sub-link under the page's link of PARENT
// '#' starts a comment line. Errors name the line.
#pragma once

#include <string>
#include <vector>

#include "page_builder/page_builder.h"

namespace pagebuild {

bool parsePageScript(const std::string& text, PageBinary* out, std::string* error);
bool parseLinkScript(const std::string& text, std::vector<LinkPage>* out, std::string* error);

}  // namespace pagebuild
