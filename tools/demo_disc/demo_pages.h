// The demo disc's menu files: page binaries and link files built from the descriptions under
// pages/ (see page_builder/page_script.h), which the program carries inside itself.
#pragma once

#include <string>

#include "demo_files.h"

namespace demo_disc {

// A description built into the program: its file name under pages/ and its text.
struct PageText {
    const char* name;
    const char* text;
};
// Every description of pages/, from the file the build writes.
extern const PageText kPageTexts[];
extern const int kPageTextCount;

// Where each description's built file goes in the volume: a ".pmbdesc" becomes a page binary,
// a ".mbldesc" a link file. One more screen is one more description and one more line.
struct PageFile {
    const char* description;
    const char* volumePath;
};
extern const PageFile kPageFiles[];
extern const int kPageFileCount;

bool add_pages(DemoFiles& files, std::string& error);
// The memory-card screen's files for the game save: the icon.sys template and the save's icon.
void add_card_icons(DemoFiles& files);

}  // namespace demo_disc
