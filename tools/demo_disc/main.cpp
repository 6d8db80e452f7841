// kz8_demo_disc OUT.iso: writes the demo disc image, a small USA disc made by the project's own
// builders, for the launcher to install.
#include <cstdio>
#include <string>

#include "demo_disc.h"
#include "disc_builder/iso_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_demo_disc OUT.iso\n");
        return 2;
    }
    std::string image, error;
    if (!demo_disc::disc_image(image, error)) {
        std::fprintf(stderr, "kz8_demo_disc: the demo disc could not be made: %s\n", error.c_str());
        return 1;
    }
    if (!write_bytes(argv[1], image)) {
        std::fprintf(stderr, "kz8_demo_disc: %s could not be written\n", argv[1]);
        return 1;
    }
    std::printf("kz8_demo_disc: %s: %zu bytes\n", argv[1], image.size());
    return 0;
}
