// kz8_make_music <data folder>: the sequenced menu music of a demo data folder, one song for the
// "main01" set that holds a held note over a silent sample, in music/music.inf, .ins and .seq.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "music_builder/music_builder.h"

namespace mb = music_builder;

namespace {

bool write(const std::filesystem::path& path, const mb::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kz8_make_music <data folder>\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "music";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const mb::DemoMusic music = mb::demoMusic();
    const bool ok = write(folder / "music.seq", music.seq) && write(folder / "music.ins", music.ins) &&
                    write(folder / "music.inf", music.inf);
    if (!ok) {
        std::fprintf(stderr, "kz8_make_music: could not write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
