#include "demo_pages.h"

#include <cstring>

#include "page_builder/page_builder.h"
#include "page_builder/page_script.h"

namespace demo_disc {

// The region's page binaries live in its folder, the demo's in US.
const PageFile kPageFiles[] = {
    // The career screen the game boots to: its link file and the binary of its root page.
    {"kz_mode.mbldesc", "menu/kz_mode.mbl"},
    {"kz_mode.pmbdesc", "menu/US/kz_mode1.pmb"},
    // The arcade menu: its link file, an empty common binary and its pages' binary.
    {"arcade.mbldesc", "menu/arcade.mbl"},
    {"arcade_common.pmbdesc", "menu/US/arcade1.pmb"},
    {"arcade.pmbdesc", "menu/US/arcade2.pmb"},
    // The race's pause menu.
    {"pause1.pmbdesc", "menu/US/pause1.pmb"},
};
const int kPageFileCount = int(sizeof(kPageFiles) / sizeof(kPageFiles[0]));

namespace {

const char* page_text(const char* name) {
    for (int i = 0; i < kPageTextCount; ++i) {
        if (std::strcmp(kPageTexts[i].name, name) == 0) return kPageTexts[i].text;
    }
    return nullptr;
}

bool ends_with(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

bool add_pages(DemoFiles& files, std::string& error) {
    for (int i = 0; i < kPageFileCount; ++i) {
        const std::string name = kPageFiles[i].description;
        const char* text = page_text(name.c_str());
        if (!text) {
            error = name + ": no such description in the program";
            return false;
        }
        std::vector<uint8_t> bytes;
        if (ends_with(name, ".pmbdesc")) {
            pagebuild::PageBinary binary;
            if (!pagebuild::parsePageScript(text, &binary, &error)) {
                error = name + ": " + error;
                return false;
            }
            bytes = pagebuild::build(binary);
        } else if (ends_with(name, ".mbldesc")) {
            std::vector<pagebuild::LinkPage> pages;
            if (!pagebuild::parseLinkScript(text, &pages, &error)) {
                error = name + ": " + error;
                return false;
            }
            bytes = pagebuild::build(pages);
        } else {
            error = name + ": neither a page binary's nor a link file's description";
            return false;
        }
        files.emplace_back(kPageFiles[i].volumePath, std::string(bytes.begin(), bytes.end()));
    }
    return true;
}

}  // namespace demo_disc
