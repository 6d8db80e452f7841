/*
 * Copies three font images linked into the program into the disc's file list under their volume
 * paths.
 */
#include "demo_fonts.h"

// Written by kz8_make_fonts into the build folder.
extern const unsigned char kDemoSystemFont[];
extern const unsigned kDemoSystemFont_size;
extern const unsigned char kDemoMenuFont[];
extern const unsigned kDemoMenuFont_size;
extern const unsigned char kDemoKanjiFont[];
extern const unsigned kDemoKanjiFont_size;

namespace demo_disc {

void add_fonts(DemoFiles& files) {
    // The length is passed because font data may hold zero bytes, and sizeof cannot give it for
    // arrays declared without a bound.
    auto bytes = [](const unsigned char* p, unsigned n) { return std::string(reinterpret_cast<const char*>(p), n); };
    files.emplace_back("font/system.fnt", bytes(kDemoSystemFont, kDemoSystemFont_size));
    files.emplace_back("font/menu.fnt", bytes(kDemoMenuFont, kDemoMenuFont_size));
    files.emplace_back("font/system.kf", bytes(kDemoKanjiFont, kDemoKanjiFont_size));
}

}  // namespace demo_disc
