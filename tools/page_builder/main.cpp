// kz8_make_page pmb|mbl DESCRIPTION OUTPUT: builds a page binary or a link file from a
// description (see page_script.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "page_builder/page_script.h"

// Returns 2 for a wrong argument count or an unknown kind, and 1 when reading, parsing or writing
// fails. The kind is looked at only after the description has been read, so an unreadable file is
// reported first.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: kz8_make_page pmb|mbl DESCRIPTION OUTPUT\n");
        return 2;
    }
    std::string kind = argv[1];
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "kz8_make_page: cannot read %s\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    std::vector<uint8_t> bytes;
    if (kind == "pmb") {
        pagebuild::PageBinary binary;
        if (!pagebuild::parsePageScript(text.str(), &binary, &error)) {
            std::fprintf(stderr, "kz8_make_page: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        bytes = pagebuild::build(binary);
    } else if (kind == "mbl") {
        std::vector<pagebuild::LinkPage> pages;
        if (!pagebuild::parseLinkScript(text.str(), &pages, &error)) {
            std::fprintf(stderr, "kz8_make_page: %s: %s\n", argv[2], error.c_str());
            return 1;
        }
        bytes = pagebuild::build(pages);
    } else {
        std::fprintf(stderr, "kz8_make_page: unknown kind %s\n", kind.c_str());
        return 2;
    }
    // Opened only once parsing and building are done, so a faulty description leaves an existing
    // output file as it was.
    std::ofstream out(argv[3], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Flushing here brings out write errors still held back by buffering, before the size is
    // reported as a success.
    if (!out.flush()) {
        std::fprintf(stderr, "kz8_make_page: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("kz8_make_page: %s: %zu bytes\n", argv[3], bytes.size());
    return 0;
}
