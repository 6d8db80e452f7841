// kz8_demo_card FOLDER: puts the demo card's game save (licence B's first seven tests run), its
// best-lap record and another program's save into FOLDER, a memory card's save folder.
#include <cstdio>
#include <string>

#include "demo_card.h"
#include "demo_other_save.h"
#include "demo_track.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_demo_card CARD_FOLDER\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!fixtures::write_demo_card(folder)) {
        std::fprintf(stderr, "kz8_demo_card: %s could not be written\n", folder.c_str());
        return 1;
    }
    std::printf("kz8_demo_card: %s/%s, %s/%s and %s/%s written\n", folder.c_str(), fixtures::kDemoCardGameSave,
                folder.c_str(), fixtures::demo_track_folder().c_str(), folder.c_str(), fixtures::kDemoOtherSaveFolder);
    return 0;
}
